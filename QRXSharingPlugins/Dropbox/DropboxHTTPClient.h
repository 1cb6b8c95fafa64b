#pragma once

#include "DropboxClient.h"

#include <QJsonObject>
#include <QUrl>

#include <memory>

namespace qrx {

// The authorized client of one account over the service's HTTP API: calls are JSON requests to the
// API host, uploads stream their file range to the content host (through HTTPClient's file
// transport), with their arguments in the "Dropbox-API-Arg" header. Addresses come from
// DropboxSettings; plain HTTP is used only towards a loopback address and TLS certificates are
// always verified. The token goes only into the "Authorization" header and is never logged.
// Operations may be called from any thread; replies and progress arrive on the main thread.
class DropboxHTTPClient : public DropboxUserClient
{
public:
    DropboxHTTPClient(QString accountId, QString accessToken);
    ~DropboxHTTPClient() override;

    QString accountId() const override { return m_accountId; }
    bool isAuthorized() const override { return !m_accessToken.isEmpty(); }

    void createFolder(const QString &path, Completion<DropboxMetadata> completion) override;
    void getCurrentAccount(Completion<QString> completion) override;
    void listFolder(const QString &pathLower, Completion<DropboxListPage> completion) override;
    void listFolderContinue(const QString &cursor, Completion<DropboxListPage> completion) override;
    void upload(const DropboxCommitInfo &commit, const DropboxFileRange &data, Progress progress,
                Completion<DropboxMetadata> completion) override;
    void uploadSessionStart(const DropboxFileRange &data, Progress progress, Completion<QString> completion) override;
    void uploadSessionAppend(const DropboxSessionCursor &cursor, const DropboxFileRange &data, Progress progress,
                             Completion<bool> completion) override;
    void uploadSessionFinish(const DropboxSessionCursor &cursor, const DropboxCommitInfo &commit,
                             const DropboxFileRange &data, Completion<DropboxMetadata> completion) override;
    void createSharedLink(const QString &path, Completion<QString> completion) override;

    // The header form of an argument: compact JSON with every character outside ASCII written as
    // a \u escape, since header values carry ASCII only.
    static QByteArray headerArgument(const QJsonObject &argument);
    // A URL the client may send to: HTTPS anywhere, plain HTTP to loopback only.
    static std::optional<QUrl> endpointURL(const QString &text);

    // One call's raw outcome: the body of a success, or the reply's failure.
    struct RawReply
    {
        std::optional<QJsonObject> body;
        std::optional<DropboxRouteError> routeError;
        std::optional<QRXError> requestError;
    };

private:
    void rpc(const QString &route, const std::optional<QJsonObject> &argument, std::function<void(RawReply)> completion);
    void content(const QString &route, const QJsonObject &argument, const DropboxFileRange &data, Progress progress,
                 std::function<void(RawReply)> completion);

    QString m_accountId;
    QString m_accessToken;
};

} // namespace qrx
