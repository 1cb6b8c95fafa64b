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
//
// A client of a linked account takes its token for every call from DropboxTokenStore (refreshed
// when it is about to expire), and when the service refuses a token as expired it renews it and
// repeats the call once. A sign-in that cannot be renewed fails the call with
// DropboxTokenStore::signedOutError(). A client with a fixed token uses that one as it is.
class DropboxHTTPClient : public DropboxUserClient
{
public:
    enum class Tokens { fixed, ofLinkedAccount };

    DropboxHTTPClient(QString accountId, QString accessToken, Tokens tokens = Tokens::fixed);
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
        bool expiredAccessToken = false;   // refused with 401 "expired_access_token"
    };

private:
    using RawCompletion = std::function<void(RawReply)>;
    // Sends one call with a token and hands its outcome on.
    using Send = std::function<void(const QByteArray &token, RawCompletion completion)>;

    void rpc(const QString &route, const std::optional<QJsonObject> &argument, RawCompletion completion);
    void content(const QString &route, const QJsonObject &argument, const DropboxFileRange &data, Progress progress,
                 RawCompletion completion);
    // Runs a call with the right token: the account's fresh one (renewed once after an expired
    // refusal, then the call is repeated), or the fixed one.
    void authorized(Send send, RawCompletion completion);

    QString m_accountId;
    QString m_accessToken;
    Tokens m_tokens;
};

} // namespace qrx
