/*
 * Each request override takes the same path: it appends a Call to calls, builds a DropboxReply
 * from the public fields, and passes it to answer() or transfer(), which queue the completion. The
 * reply is fixed when the request is made, so a field changed afterwards affects later requests
 * only. Tests therefore set the fields first, issue the request, let the event loop run and then
 * read calls or operations(). No lock guards this state, so requests and reads belong on one
 * thread.
 */
#pragma once

#include <QRXSharingPlugins/Dropbox/DropboxClient.h>

#include <QRXSharing/Platform/QRXMainQueue.h>

#include <QList>

#include <memory>

namespace qrx::test {

// A stand-in for an account's client: records every call and answers each on the main queue with
// what the test set (success unless told otherwise). Uploads report one progress step at their end.
class DropboxFakeClient : public DropboxUserClient
{
public:
    // Filled by position in the overrides, so the member order matters. Members that an operation
    // has no value for stay default-constructed, and "continue" stores its cursor string in path.
    struct Call
    {
        QString operation;          // "createFolder", "upload", "start", "append", "finish", "link", ...
        QString path;
        DropboxFileRange data;
        DropboxSessionCursor cursor;
        DropboxCommitInfo commit;
    };

    // These two getters leave no entry in calls, so a test can expect an empty list even after
    // code has checked the account or its authorization.
    QString accountId() const override { return id; }
    bool isAuthorized() const override { return authorized; }

    void createFolder(const QString &path, Completion<DropboxMetadata> completion) override
    {
        calls.append({QStringLiteral("createFolder"), path, {}, {}, {}});
        DropboxReply<DropboxMetadata> reply;
        // The conflict wins if both switches are set. It is reported as a route error, whereas
        // failFolder gives a request error, so callers can be tested on telling the two apart.
        if (folderConflict)
            reply.routeError = DropboxRouteError{QStringLiteral("path/conflict/folder/.."),
                                                 {QStringLiteral("path"), QStringLiteral("conflict"), QStringLiteral("folder")}};
        else if (failFolder)
            reply.requestError = QRXError(QStringLiteral("Test"), 500);
        else
            reply.result = DropboxMetadata{QStringLiteral("Velmarine"), path.toLower(), createdDisplayPath.isEmpty() ? path : createdDisplayPath, {}};
        answer(completion, reply);
    }
    void getCurrentAccount(Completion<QString> completion) override
    {
        calls.append({QStringLiteral("account"), {}, {}, {}, {}});
        DropboxReply<QString> reply;
        // An empty display name doubles as the switch that makes this request fail.
        if (displayName.isEmpty())
            reply.requestError = QRXError(QStringLiteral("Test"), 500);
        else
            reply.result = displayName;
        answer(completion, reply);
    }
    // To set up a listing of several pages, store the first under the folder's path and the next
    // under the cursor the caller will send to listFolderContinue(). Both requests look up the
    // same map.
    void listFolder(const QString &pathLower, Completion<DropboxListPage> completion) override
    {
        calls.append({QStringLiteral("list"), pathLower, {}, {}, {}});
        answer(completion, pageFor(pathLower));
    }
    void listFolderContinue(const QString &cursor, Completion<DropboxListPage> completion) override
    {
        calls.append({QStringLiteral("continue"), cursor, {}, {}, {}});
        answer(completion, pageFor(cursor));
    }
    // Only the range is recorded and its length reported; no file bytes are read here. The success
    // reply prepared here is replaced in transfer() when uploadError is set.
    void upload(const DropboxCommitInfo &commit, const DropboxFileRange &data, Progress progress,
                Completion<DropboxMetadata> completion) override
    {
        calls.append({QStringLiteral("upload"), commit.path, data, {}, commit});
        transfer(data, progress, completion, metadataReply(commit.path));
    }
    void uploadSessionStart(const DropboxFileRange &data, Progress progress, Completion<QString> completion) override
    {
        calls.append({QStringLiteral("start"), {}, data, {}, {}});
        DropboxReply<QString> reply;
        // Every session gets this same id, so tests running several uploads can't tell them apart
        // by it.
        reply.result = QStringLiteral("session-1");
        transfer(data, progress, completion, reply);
    }
    // The cursor is recorded but not checked against earlier pieces, so a wrong offset still
    // succeeds here; a test has to compare the recorded cursors and ranges itself.
    void uploadSessionAppend(const DropboxSessionCursor &cursor, const DropboxFileRange &data, Progress progress,
                             Completion<bool> completion) override
    {
        calls.append({QStringLiteral("append"), {}, data, cursor, {}});
        DropboxReply<bool> reply;
        reply.result = true;
        transfer(data, progress, completion, reply);
    }
    void uploadSessionFinish(const DropboxSessionCursor &cursor, const DropboxCommitInfo &commit,
                             const DropboxFileRange &data, Completion<DropboxMetadata> completion) override
    {
        calls.append({QStringLiteral("finish"), commit.path, data, cursor, commit});
        // Finishing has no progress callback, so an empty one is passed and transfer() skips that
        // step.
        transfer(data, {}, completion, metadataReply(commit.path));
    }
    void createSharedLink(const QString &path, Completion<QString> completion) override
    {
        calls.append({QStringLiteral("link"), path, {}, {}, {}});
        DropboxReply<QString> reply;
        if (link.isEmpty())
            reply.requestError = QRXError(QStringLiteral("Test"), 409);
        else
            reply.result = link;
        answer(completion, reply);
    }

    QStringList operations() const
    {
        QStringList names;
        for (const Call &call : calls)
            names.append(call.operation);
        return names;
    }

    QString id = QStringLiteral("dbid:FAKE");
    bool authorized = true;
    bool folderConflict = false;
    bool failFolder = false;
    // While empty, a created folder is reported under the path that was requested.
    QString createdDisplayPath;
    QString displayName = QStringLiteral("Ann Smith");
    QString link = QStringLiteral("https://db.example/s/abc?dl=0");
    std::optional<QRXError> uploadError;   // every upload request fails with it
    QMap<QString, DropboxListPage> pages;  // by path or cursor
    QList<Call> calls;

private:
    // For "/Velmarine/a.txt" this yields the name "a.txt", the lowercase path "/velmarine/a.txt"
    // and the path as given. A path ending in a slash would yield an empty name.
    DropboxReply<DropboxMetadata> metadataReply(const QString &path) const
    {
        DropboxReply<DropboxMetadata> reply;
        reply.result = DropboxMetadata{path.section(QLatin1Char('/'), -1), path.toLower(), path, QStringLiteral("2026")};
        return reply;
    }
    DropboxReply<DropboxListPage> pageFor(const QString &key) const
    {
        DropboxReply<DropboxListPage> reply;
        // The lookup is explicit because value() returns a default-constructed page for an unknown
        // key, which would pass for a successful reply and hide a wrong path or cursor.
        if (pages.contains(key))
            reply.result = pages.value(key);
        else
            reply.requestError = QRXError(QStringLiteral("Test"), 404);
        return reply;
    }
    template <class T>
    void transfer(const DropboxFileRange &data, const Progress &progress, const Completion<T> &completion, DropboxReply<T> reply)
    {
        if (uploadError) {
            // The prepared result is dropped so that a failed reply carries the error alone.
            reply.result.reset();
            reply.requestError = uploadError;
        }
        const qint64 length = static_cast<qint64>(data.length);
        // Everything is captured by value and the fake itself is not captured, so the queued block
        // still works after the caller has returned or the fake is gone. Progress runs before the
        // completion, with the full length even when uploadError makes the reply a failure.
        QRXMainQueue::async([progress, completion, reply, length] {
            if (progress)
                progress(length, length, length);
            completion(reply);
        });
    }
    template <class T>
    static void answer(const Completion<T> &completion, const DropboxReply<T> &reply)
    {
        QRXMainQueue::async([completion, reply] { completion(reply); });
    }
};

} // namespace qrx::test
