#pragma once

#include "GoogleOAuthClient.h"

#include <QRXSharing/PluginFramework/QRXSharingRedirectRoute.h>
#include <QRXSharing/PluginFramework/QRXSharingTypes.h>

namespace qrx {

// The browser sign-in of one Google profile, as both Google outputs run it: start() opens the
// authorize page and returns the sign-in in progress for the host to keep; the host's hand-back
// (the redirect under "response") goes to complete(), which finishes the sign-in and then reports
// to whoever waits for it.
class GoogleSignInFlow
{
public:
    using Finished = std::function<void(GoogleAuthorizationPtr authorization, std::optional<QRXError> error)>;
    using Waiting = std::function<void(std::optional<QRXError> error)>;

    GoogleSignInFlow();

    // `finished` runs once, when the sign-in ends (signed in, failed or cancelled).
    QRXObjectPtr start(const QStringList &scopes, Finished finished);
    // The host's hand-back. With the redirect of the running sign-in: `waiting` runs once the
    // sign-in has ended, with its error. Without one (the sign-in has already ended by itself, or
    // none is running) it runs at once with no error.
    void complete(const std::optional<QVariantMap> &userInfo, Waiting waiting);
    bool isRunning() const;
    // The redirect answers the running sign-in: it carries its state.
    bool awaitsRedirect(const QUrl &redirect) const;

    // The redirect of the Google sign-in (the client id's own scheme), which the host hands back
    // under "response".
    static QRXSharingRedirectRoute redirectRoute();

private:
    struct State
    {
        GoogleSignInSessionPtr session;
        Waiting waiting;
    };
    std::shared_ptr<State> m_state;
};

} // namespace qrx
