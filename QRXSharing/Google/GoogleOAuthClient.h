#pragma once

#include "GoogleAuthorization.h"

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>

#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

// A browser sign-in in progress: the request's state and code verifier, waiting for the
// authorization server's redirect, which the host hands back (see completeSignIn).
class GoogleSignInSession : public QRXObject
{
public:
    using Callback = std::function<void(GoogleAuthorizationPtr authorization, std::optional<QRXError> error)>;

    QRX_OBJECT(GoogleSignInSession)

public:

    const QString &state() const { return m_state; }
    const QStringList &scopes() const { return m_scopes; }
    // The redirect answers this sign-in: it carries its state.
    bool matches(const QUrl &redirect) const;

private:
    friend class GoogleOAuthClient;
    QString m_state;
    QString m_codeVerifier;
    QStringList m_scopes;
    Callback m_callback;
};

using GoogleSignInSessionPtr = std::shared_ptr<GoogleSignInSession>;

// The OAuth 2.0 / OpenID Connect client of the Google outputs: the browser sign-in with an
// authorization code (state and PKCE checked), the code exchange, the account's e-mail address and
// user id, and the token refresh. Addresses and client values come from GoogleSettings. The
// client secret, codes and tokens are never logged.
class GoogleOAuthClient
{
public:
    static constexpr char errorDomain[] = "GoogleOAuthClientErrorDomain";
    // A sign-in the user cancelled (or abandoned).
    static constexpr int cancelledErrorCode = -3;

    static const QStringList &openIDScopes();

    // The authorize page for a new sign-in with these scopes.
    static QUrl authorizationURL(const GoogleSignInSession &session);
    // Starts a sign-in: opens the authorize page in the browser and returns at once. The callback
    // runs once, from completeSignIn.
    static GoogleSignInSessionPtr present(const QStringList &scopes, GoogleSignInSession::Callback callback);
    // The host's hand-back of the redirect: checks its state, exchanges the code, reads the account
    // and calls the session's callback. A redirect without a code (the user declined) gives a
    // cancellation; one with another state an error. The callback runs at most once.
    static void completeSignIn(const GoogleSignInSessionPtr &session, const QUrl &redirect);
    // Gives up a sign-in: its callback runs with a cancellation.
    static void cancelSignIn(const GoogleSignInSessionPtr &session);

    // A new access token from the refresh token, kept in the authorization; the error when the
    // server refuses.
    static void refresh(const GoogleAuthorizationPtr &authorization,
                        std::function<void(std::optional<QRXError>)> completion);

    // The redirect URL out of the host's hand-back ({"response": URL}), or none.
    static std::optional<QUrl> redirectFromUserInfo(const std::optional<QVariantMap> &userInfo);

    static QRXError cancelledError();

private:
    static void finish(const GoogleSignInSessionPtr &session, GoogleAuthorizationPtr authorization,
                       std::optional<QRXError> error);
};

} // namespace qrx
