#pragma once

#include "PanoptoAccount.h"
#include "PanoptoError.h"

#include <QRXSharing/HTTP/HTTPSession.h>

#include <QDateTime>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qrx {

class HTTPClient;
class PanoptoJWT;
class RetryWithNewAccountInfoRequestProtocol;
struct TokenResponse;

// The Panopto output's connection to the service: the one signed-in account of the process (kept
// in the keychain under "Panopto Account"), the PKCE sign-in through the central sign-in page,
// the token refresh, and the publish pipeline. Every request goes through its one HTTP client, so
// it runs one request, and one publish, at a time.
//
// The host calls it on the main thread. Answers arrive on the network manager's thread (the main
// thread for the shared session), and completions run there.
class PanoptoAPI : public std::enable_shared_from_this<PanoptoAPI>
{
public:
    // The host's completions get an error object: a PanoptoError in the domain
    // "QRXSharing.PanoptoError", the HTTP layer's failures, or a transport error.
    using AuthCompletion = std::function<void(const std::optional<QRXError> &error)>;
    using UploadCompletion = std::function<void(const std::optional<QString> &link, const std::optional<QRXError> &error)>;
    using Progress = std::function<void(double fraction)>;
    // Inside the output failures keep their kind.
    using FailureCompletion = std::function<void(std::optional<PanoptoFailure>)>;

    // The process's instance, made on first use (it then reads the stored account).
    static std::shared_ptr<PanoptoAPI> shared();

    // A separate instance over its own network manager; it reads the stored account.
    explicit PanoptoAPI(QNetworkAccessManager *session = HTTPSession::shared());
    ~PanoptoAPI();

    PanoptoAPI(const PanoptoAPI &) = delete;
    PanoptoAPI &operator=(const PanoptoAPI &) = delete;

    std::optional<PanoptoAccount> account() const;
    void setAccount(const std::optional<PanoptoAccount> &account);
    bool isAuthenticated() const { return account().has_value(); }
    // Called on every sign-in, refresh and sign-out; nothing inside the framework sets it.
    std::function<void()> authenticationCompletion() const;
    void setAuthenticationCompletion(std::function<void()> completion);

    // --- Sign-in -------------------------------------------------------------------------------

    // Starts a sign-in in the default browser, returning to `clientRedirect`. Nothing is reported;
    // the sign-in ends when the host hands the redirect to parseUrl().
    void authenticate(const QString &clientRedirect);
    // Whether the URL is the redirect of the sign-in started here and not yet answered: its
    // fragment carries that sign-in's "state".
    bool awaitsRedirect(const QUrl &url) const;
    // Reads the redirect of a sign-in started here: its fragment must carry the sign-in's "state",
    // "code" and "access_token". A redirect with the state answers the sign-in: its state and
    // verifier are used up, so the same redirect is not taken twice. False (after the completion
    // got authenticationFailed) without the state, code or access token; true when the code
    // exchange was started. The completion runs exactly once.
    bool parseUrl(const QUrl &url, const QString &redirectUri, AuthCompletion completionHandler);
    // The code exchange for a code and access token the caller already holds, with the verifier of
    // the sign-in started last (used up by it). The client's credentials go only to the configured
    // sign-in host: the access token's site must be that host, else the sign-in fails.
    void authenticate(const QString &authCode, const QString &accessToken, const QString &redirectUri,
                      AuthCompletion completionHandler);
    // Forgets the account and deletes its keychain item, then calls authenticationCompletion.
    void signOut();

    // The site of a token: its "aud" claim as a URL with an empty path; none when absent, not a
    // string, or not a site credentials may be sent to (HTTPS, or plain HTTP to this machine).
    static std::optional<QUrl> getBaseUrlFromToken(const PanoptoJWT &token);

    // The token refresh after an HTTPResponseError. No account: notSignedIn; a status other than
    // 401/403: the error unchanged; a refresh refused with 400/401/403: signed out and
    // authenticationFailed; other refresh failures unchanged.
    void handleErrorResponse(const PanoptoFailure &error, FailureCompletion completionHandler);
    void handleTokenResponse(const TokenResponse &tokenResponse, FailureCompletion completionHandler);

    void saveAccount();
    void loadAccount();
    void deleteAccount();
    void notifyAuthenticationListeners();

    // The PKCE verifier of the sign-in started last, until a redirect or a code exchange uses it.
    std::optional<QString> codeVerifier() const;
    // Whether the site is the configured sign-in host (host and port; PanoptoConstants::signInHost).
    static bool isSignInHost(const QUrl &site);

    // --- Publishing ----------------------------------------------------------------------------

    // Publishes the video (with a manifest and an optional captions file) to the account's site
    // and hands back the viewer link (empty when the site finished without naming the session).
    // Exactly one completion. While a publish runs, another fails with networkTaskInProgress.
    // The wait for the site to process the video is bounded (PanoptoConstants::statusPollingLimit);
    // past it the publish fails with a timed-out error (URL-loading domain) that says so.
    void upload(const QUrl &fileUrl, const QString &title, const QString &description,
                const std::optional<QUrl> &captionsFile, UploadCompletion completion, Progress progress);
    void uploadWithFilepath(const QString &filepath, const QString &title, const QString &description,
                            const std::optional<QUrl> &captionsFile, UploadCompletion completion, Progress progress);
    // Cancels the running publish at any step, the wait between two status polls included: it ends
    // once, with the transport's cancellation error, and sends nothing more.
    void cancelUpload();

    std::optional<QString> sessionId() const;
    std::optional<QString> uploadTarget() const;

    // The manifest's text: titles, descriptions and file names are XML-escaped.
    static QString manifestContents(const QString &filename, const QString &title, const QString &description,
                                    const std::optional<QString> &captionsFilename, const QDateTime &date);
    // Writes "ucs.xml" into the folder (replacing an earlier one); none when that fails.
    static std::optional<QUrl> createManifest(const QString &folder, const QString &filename, const QString &title,
                                              const QString &description, const std::optional<QString> &captionsFilename);
    // The folder id of a folder answer: the text of its first "a:Id" element in document order.
    // invalidResponseError when the body is not XML; folderNotFound without a non-empty id.
    static PanoptoResult<QString> getFolderIdFromXmlData(const QByteArray &data);
    // What a failed request reports when its credentials are not to be renewed (no HTTP status,
    // signed out, or a status other than 401 and 403); none when they are.
    std::optional<PanoptoFailure> failureWithoutRenewal(const PanoptoFailure &failure) const;
    // The viewer link of a session of the account's site.
    QString shareUrl(const QString &sessionId) const;

    // The pause between two status polls.
    static constexpr int pollIntervalMs = 1000;

private:
    void exchangeCode(const QString &authCode, const QString &accessToken, const QString &redirectUri,
                      const std::optional<QString> &verifier, FailureCompletion completion);
    // The state of the started sign-in, and a redirect fragment's pairs.
    bool isPendingState(const std::optional<QString> &state) const;
    struct RedirectFragment
    {
        std::optional<QString> code;
        std::optional<QString> accessToken;
        std::optional<QString> state;
    };
    static std::optional<RedirectFragment> readFragment(const QUrl &url);

    struct PublishRun;
    using Finish = std::function<void(PanoptoResult<QString>)>;
    void runPipeline(const QUrl &fileUrl, const QString &title, const QString &description,
                     const std::optional<QUrl> &captionsFile, std::shared_ptr<PublishRun> run, Progress progress);
    void getFolderId(std::function<void(PanoptoResult<QString>)> completion);
    void doFolderIdRequest(const QString &authCookie, std::function<void(PanoptoResult<QString>)> completion);
    void endPanoptoSession(const QString &folderId, std::shared_ptr<PublishRun> run);
    void getUploadStatus(std::shared_ptr<PublishRun> run);
    template <class Response, class Request>
    void doRetryableRequest(std::shared_ptr<Request> request, std::function<void(PanoptoResult<Response>)> completion);

    mutable QMutex m_mutex;
    std::optional<PanoptoAccount> m_account;
    std::function<void()> m_authenticationCompletion;
    std::optional<QString> m_codeVerifier;
    std::optional<QString> m_state;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_uploadTarget;
    // The one-publish latch, and the publish that holds it.
    std::atomic<bool> m_publishing{false};
    std::weak_ptr<PublishRun> m_run;

    QPointer<QNetworkAccessManager> m_session;
    std::shared_ptr<HTTPClient> m_httpClient;
};

} // namespace qrx
