/*
 * Answers the requests of a whole publish with fixed successes, so that a test only has to replace
 * the one answer it cares about. The constructor registers the routes, and the store and status
 * handlers share one State through a shared pointer, which keeps them working even after this
 * object is gone. Building another instance on the same server registers the same paths again with
 * a State of its own. Stored bytes and status answers belong to one instance, while the request
 * list comes from the server and is common to them all.
 */
#pragma once

#include <tests/support/QRXLoopbackServer.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>

namespace qrx::test {

// A Panopto site and its upload store on one loopback server: the legacy login, the SOAP folder
// lookup, the session-upload resource and an S3-like multipart store under "/store/up".
class PanoptoFakeSite
{
public:
    // Written by the route handlers and read or reset by the test, so both sides hold the mutex
    // while they touch it.
    struct State
    {
        QMutex mutex;
        // Status answers in turn; the last one repeats.
        QList<QRXLoopbackResponse> statusAnswers;
        // Status requests answered since the last setStatusAnswers; selects the next answer.
        qsizetype statusCalls = 0;
        // Bytes stored per object name, in arrival order of the parts.
        QMap<QString, QByteArray> objects;
    };

    // The server is kept by reference and must outlive this object.
    explicit PanoptoFakeSite(QRXLoopbackServer &server) : m_server(server), m_state(std::make_shared<State>())
    {
        server.route("GET", QStringLiteral("/Panopto/api/v1/auth/legacyLogin"),
                     QRXLoopbackResponse::withStatus(200).header("Set-Cookie", ".ASPXAUTH=cookie-1; path=/; HttpOnly"));
        server.route("POST", QStringLiteral("/Panopto/PublicAPI/4.6/SessionManagement.svc"),
                     QRXLoopbackResponse::withStatus(200, folderAnswer("folder-1"), "text/xml; charset=utf-8"));
        // The upload target points back at this same server, so the file requests that follow land
        // on the store routes below.
        server.route("POST", QStringLiteral("/Panopto/PublicAPI/REST/sessionUpload"),
                     QRXLoopbackResponse::json(200, QJsonDocument(QJsonObject{
                                                        {QStringLiteral("ID"), QStringLiteral("upload-1")},
                                                        {QStringLiteral("UploadTarget"), server.url(QStringLiteral("/store/up")).toString()},
                                                        {QStringLiteral("FolderId"), QStringLiteral("folder-1")},
                                                        {QStringLiteral("SessionId"), QJsonValue::Null}})));
        server.route("PUT", QStringLiteral("/Panopto/PublicAPI/REST/sessionUpload/upload-1"),
                     QRXLoopbackResponse::json(200, statusAnswer(1, {})));
        // By default the first poll already brings a session id, so a publish ends after one
        // status request.
        setStatusAnswers({QRXLoopbackResponse::json(200, statusAnswer(2, QStringLiteral("session-9")))});
        // The handlers capture this copy of the pointer and not the object itself, which may be
        // destroyed before the server.
        auto state = m_state;
        server.route("GET", QStringLiteral("/Panopto/PublicAPI/REST/sessionUpload/upload-1"),
                     [state](const QRXLoopbackRequest &) {
                         QMutexLocker locker(&state->mutex);
                         // With three answers the calls get index 0, 1, 2 and then 2 again. The
                         // list must hold at least one answer, or the index would be -1.
                         const qsizetype index = qMin(state->statusCalls++, state->statusAnswers.size() - 1);
                         return state->statusAnswers.at(index);
                     });
        server.route("POST", QStringLiteral("/store/up/*"), [](const QRXLoopbackRequest &request) {
            // Create and complete are both a POST to the object's path; only the create request
            // carries the "uploads" query item.
            if (request.query.hasQueryItem(QStringLiteral("uploads")))
                return QRXLoopbackResponse::withStatus(200, createAnswer("bucket-1", "id-1", "key-1"), "application/xml");
            return QRXLoopbackResponse::withStatus(200, "<CompleteMultipartUploadResult/>", "application/xml");
        });
        server.route("PUT", QStringLiteral("/store/up/*"), [state](const QRXLoopbackRequest &request) {
            QMutexLocker locker(&state->mutex);
            // The key is the last path segment, such as ucs.xml. Parts are appended as they come,
            // without a look at their number, and uploading the same name again makes the object
            // longer.
            state->objects[request.path.section(QLatin1Char('/'), -1)] += request.body;
            // Part 2 gets "etag-2", with the quotes as part of the header value.
            return QRXLoopbackResponse::withStatus(200).header(
                "ETag", "\"etag-" + request.query.queryItemValue(QStringLiteral("partNumber")).toUtf8() + "\"");
        });
    }

    // The id is inserted without escaping, so it must be valid XML text. An empty id gives an
    // empty Id element, which stands for a user without a folder.
    static QByteArray folderAnswer(const QByteArray &id)
    {
        return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
               "<GetPersonalFolderForUserResponse xmlns=\"http://tempuri.org/\">"
               "<GetPersonalFolderForUserResult xmlns:a=\"http://example.org/folders\">"
               "<a:Id>" + id + "</a:Id><a:Name>Mine</a:Name></GetPersonalFolderForUserResult>"
               "</GetPersonalFolderForUserResponse></s:Body></s:Envelope>";
    }

    static QByteArray createAnswer(const QByteArray &bucket, const QByteArray &uploadId, const QByteArray &key)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><InitiateMultipartUploadResult><Bucket>" + bucket
             + "</Bucket><Key>" + key + "</Key><UploadId>" + uploadId + "</UploadId></InitiateMultipartUploadResult>";
    }

    // With nullopt the SessionId key is left out entirely; it is not written as null.
    static QJsonDocument statusAnswer(qint64 state, const std::optional<QString> &sessionId)
    {
        QJsonObject object{{QStringLiteral("UploadTarget"), QStringLiteral("t")},
                           {QStringLiteral("FolderId"), QStringLiteral("folder-1")},
                           {QStringLiteral("State"), state}};
        if (sessionId)
            object.insert(QStringLiteral("SessionId"), *sessionId);
        return QJsonDocument(object);
    }

    // Setting the count back to 0 makes the next poll start at the first of the new answers.
    void setStatusAnswers(QList<QRXLoopbackResponse> answers)
    {
        QMutexLocker locker(&m_state->mutex);
        m_state->statusAnswers = std::move(answers);
        m_state->statusCalls = 0;
    }

    // Returns a copy taken under the lock, so later parts do not change what the caller holds.
    QMap<QString, QByteArray> objects() const
    {
        QMutexLocker locker(&m_state->mutex);
        return m_state->objects;
    }

    // The recorded requests' "METHOD path" in order.
    QStringList calls() const
    {
        // Built from the server's record, so it also shows requests answered by routes a test
        // added or by another instance, and it starts anew after clearRequests.
        QStringList list;
        for (const QRXLoopbackRequest &request : m_server.requests())
            list << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
        return list;
    }

private:
    QRXLoopbackServer &m_server;
    std::shared_ptr<State> m_state;
};

} // namespace qrx::test
