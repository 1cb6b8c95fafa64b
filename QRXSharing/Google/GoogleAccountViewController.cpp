/*
 * Takes a sign-in from the settings view to the host and back. signInThroughHost() gives the
 * profile to the host's delegate; the reply moves to the main queue, passes through the profile's
 * completeAuth() and ends in the output's failure or success hooks. The view may close at any
 * step, so the callbacks hold it through a QPointer, but they hold the profile strongly so that
 * the sign-in can still finish without the view.
 */
#include "GoogleAccountViewController.h"

#include "GoogleAccountProfile.h"
#include "GoogleOAuthClient.h"

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <QPointer>

namespace qrx {

GoogleAccountViewController::GoogleAccountViewController(const QRXAuthDelegatePtr &authDelegate, SignedIn signedIn)
    : m_authDelegate(authDelegate)
    , m_signedIn(signedIn)
    , m_view(new QWidget)
{
}

GoogleAccountViewController::~GoogleAccountViewController() = default;

QRXProfilePtr GoogleAccountViewController::profile()
{
    return accountProfile();
}

void GoogleAccountViewController::signInThroughHost()
{
    const QRXAuthDelegatePtr delegate = m_authDelegate.lock();
    const std::shared_ptr<GoogleAccountProfile> profile = accountProfile();
    if (!delegate || !profile)
        return;
    QPointer<GoogleAccountViewController> self(this);
    // Copied out so that the callbacks can read it after the view is gone.
    const bool needsAuthorization = m_signedIn == SignedIn::withAuthorization;
    delegate->authenticationRequiredForProfile(profile, [self, profile, needsAuthorization](std::optional<QVariantMap> userInfo,
                                                                                            std::optional<QRXError> error) {
        QRXMainQueue::async([self, profile, needsAuthorization, userInfo = std::move(userInfo), error = std::move(error)] {
            auto failed = [self](const QRXError &failure) {
                if (!self)
                    return;
                self->signInFailed();
                self->notifyOfAuthFlowError(failure);
            };
            if (error) {
                failed(*error);
                return;
            }
            profile->completeAuth(userInfo, [self, profile, needsAuthorization, failed](std::optional<QRXError> signInError) {
                // An error-free reply that leaves no authorization turns into a cancellation here:
                // signInFailed() still runs, but notifyOfAuthFlowError() keeps it from the host.
                if (signInError || (needsAuthorization && !profile->authToken())) {
                    failed(signInError.value_or(GoogleOAuthClient::cancelledError()));
                    return;
                }
                if (!self)
                    return;
                // Both tests belong inside the block, because the view can close or be given
                // another profile while the block waits in the queue.
                QRXMainQueue::async([self, profile] {
                    if (self && self->accountProfile() == profile)
                        self->afterSignIn();
                });
                self->signInSucceeded();
            });
        });
    });
}

void GoogleAccountViewController::notifyOfAuthFlowError(const QRXError &error)
{
    if (error.code() == GoogleOAuthClient::cancelledErrorCode)
        return;
    if (const QRXAuthDelegatePtr delegate = m_authDelegate.lock())
        delegate->authenticationFailedForProfile(accountProfile(), error);
}

// Call this only while a profile is shown, as in afterSignIn(), which runs only when
// accountProfile() is the one that signed in.
void GoogleAccountViewController::notifyOfAuthFlowSuccess()
{
    if (const QRXAuthDelegatePtr delegate = m_authDelegate.lock())
        delegate->authenticationSucceededForProfileDict(accountProfile()->serializeToDictionary());
}

} // namespace qrx
