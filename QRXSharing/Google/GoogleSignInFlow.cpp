/*
 * Holds one browser sign-in at a time and ties the redirect that the host hands back to it. When
 * the session ends, its callback tells whoever started it, then clears the session and answers
 * whoever called complete().
 */
#include "GoogleSignInFlow.h"

#include "GoogleSettings.h"

namespace qrx {

GoogleSignInFlow::GoogleSignInFlow()
    : m_state(std::make_shared<State>())
{
}

QRXObjectPtr GoogleSignInFlow::start(const QStringList &scopes, Finished finished)
{
    // Cancelling runs the old callback at once, which clears the stored session. It must come
    // before the new session is stored, or it would clear that one.
    if (m_state->session)
        GoogleOAuthClient::cancelSignIn(m_state->session);
    std::weak_ptr<State> weak = m_state;
    GoogleSignInSessionPtr session = GoogleOAuthClient::present(
        scopes, [weak, finished = std::move(finished)](GoogleAuthorizationPtr authorization, std::optional<QRXError> error) {
            finished(authorization, error);
            // The flow may be gone by now; the weak pointer lets the starter still hear the
            // result.
            std::shared_ptr<State> state = weak.lock();
            if (!state)
                return;
            state->session.reset();
            if (Waiting waiting = std::exchange(state->waiting, nullptr))
                waiting(error);
        });
    m_state->session = session;
    return session;
}

bool GoogleSignInFlow::isRunning() const
{
    return bool(m_state->session);
}

bool GoogleSignInFlow::awaitsRedirect(const QUrl &redirect) const
{
    return m_state->session && m_state->session->matches(redirect);
}

void GoogleSignInFlow::complete(const std::optional<QVariantMap> &userInfo, Waiting waiting)
{
    const std::optional<QUrl> redirect = GoogleOAuthClient::redirectFromUserInfo(userInfo);
    // Nothing to complete is answered without an error.
    if (!redirect || !m_state->session) {
        if (waiting)
            waiting(std::nullopt);
        return;
    }
    // Stored first because completeSignIn() can finish before it returns, for example on a wrong
    // state.
    m_state->waiting = std::move(waiting);
    GoogleOAuthClient::completeSignIn(m_state->session, *redirect);
}

QRXSharingRedirectRoute GoogleSignInFlow::redirectRoute()
{
    return QRXSharingRedirectRoute::handingBack([] { return QUrl(GoogleSettings::redirectURL()); });
}

} // namespace qrx
