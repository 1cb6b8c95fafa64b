#pragma once

#include <QRXSharing/Platform/QRXError.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qrx {

// One entry of the user's Dropbox as the service describes it. Only files carry a
// server-modified time.
struct DropboxMetadata
{
    QString name;
    QString pathLower;
    QString pathDisplay;
    std::optional<QString> serverModified;
};

// One page of a folder listing.
struct DropboxListPage
{
    QList<DropboxMetadata> entries;
    bool hasMore = false;
    QString cursor;
};

// The service's typed refusal of one call: its summary and the chain of ".tag" values of the error
// ({"path", "conflict", "folder"} for a folder that exists already).
struct DropboxRouteError
{
    QString summary;
    QStringList tags;

    // A write error of kind "conflict": something already exists at the path.
    bool isWriteConflict() const { return tags.size() >= 2 && tags.at(1) == QLatin1String("conflict"); }
};

// The answer to one call: the result exactly on success; otherwise a route error (the service
// refused this call) or a request error (transport, authorization or any other failure).
template <class T>
struct DropboxReply
{
    std::optional<T> result;
    std::optional<DropboxRouteError> routeError;
    std::optional<QRXError> requestError;
};

// Bytes of a file on disk that a request streams as its body.
struct DropboxFileRange
{
    QString filePath;
    quint64 offset = 0;
    quint64 length = 0;
};

// Names a running upload session and the offset at which its next data goes.
struct DropboxSessionCursor
{
    QString sessionId;
    quint64 offset = 0;
};

// Where and how an uploaded file is stored; the write mode is always "overwrite". Unset flags are
// left out of the request.
struct DropboxCommitInfo
{
    QString path;
    std::optional<bool> autorename;
    std::optional<bool> mute;
    bool strictConflict = false;
};

// The authorized client of one linked account: one operation per call of the service. Every
// operation returns at once and answers exactly once, on the main thread; progress callbacks run
// there too. Upload bodies stream from disk.
class DropboxUserClient
{
public:
    template <class T>
    using Completion = std::function<void(DropboxReply<T>)>;
    // (bytes of the last step, bytes sent so far, bytes expected in all)
    using Progress = std::function<void(qint64 bytesWritten, qint64 totalBytesWritten, qint64 totalBytesExpected)>;

    virtual ~DropboxUserClient() = default;

    virtual QString accountId() const = 0;
    // Whether the client holds a token to make calls with.
    virtual bool isAuthorized() const = 0;

    virtual void createFolder(const QString &path, Completion<DropboxMetadata> completion) = 0;
    // The account's display name.
    virtual void getCurrentAccount(Completion<QString> completion) = 0;
    // The folder's entries ("" is the root), page by page.
    virtual void listFolder(const QString &pathLower, Completion<DropboxListPage> completion) = 0;
    virtual void listFolderContinue(const QString &cursor, Completion<DropboxListPage> completion) = 0;

    // A whole file in one request.
    virtual void upload(const DropboxCommitInfo &commit, const DropboxFileRange &data, Progress progress,
                        Completion<DropboxMetadata> completion) = 0;
    // Upload sessions: start with the first chunk (the result is the session id), append further
    // chunks at the cursor, finish with the last data and the commit.
    virtual void uploadSessionStart(const DropboxFileRange &data, Progress progress, Completion<QString> completion) = 0;
    virtual void uploadSessionAppend(const DropboxSessionCursor &cursor, const DropboxFileRange &data, Progress progress,
                                     Completion<bool> completion) = 0;
    virtual void uploadSessionFinish(const DropboxSessionCursor &cursor, const DropboxCommitInfo &commit,
                                     const DropboxFileRange &data, Completion<DropboxMetadata> completion) = 0;

    // A shared link to the path; the result is its URL.
    virtual void createSharedLink(const QString &path, Completion<QString> completion) = 0;
};

} // namespace qrx
