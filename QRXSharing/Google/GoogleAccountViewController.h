#pragma once

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QObject>
#include <QWidget>

#include <memory>

namespace qrx {

class GoogleAccountProfile;

// What the settings views of the Google outputs share: the view the host embeds (owned until the
// host's window takes it down), the host's authentication delegate (held weakly), and the sign-in
// through the host. The host runs the profile's browser sign-in and hands the redirect back; a
// failure goes to the output's signInFailed() and then to the host unless it was a cancellation,
// a success to the output's signInSucceeded() and afterSignIn(), and the output tells the host in
// its own time. Main thread.
class GoogleAccountViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT

public:
    ~GoogleAccountViewController() override;

    QWidget *prefsView() override { return m_view; }
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override;
    QRXAuthDelegatePtr authDelegate() const override { return m_authDelegate.lock(); }
    void setAuthDelegate(const QRXAuthDelegatePtr &authDelegate) override { m_authDelegate = authDelegate; }

protected:
    // When the host hands a sign-in back without an error, the sign-in counts as done: at once, or
    // only when the profile then holds an authorization (without one it counts as cancelled).
    enum class SignedIn { withoutError, withAuthorization };

    GoogleAccountViewController(const QRXAuthDelegatePtr &authDelegate, SignedIn signedIn);

    // The profile shown; none when the view was given a profile of another output.
    virtual std::shared_ptr<GoogleAccountProfile> accountProfile() const = 0;

    // Asks the host to sign the shown profile in; nothing without a delegate or a profile.
    void signInThroughHost();
    // The sign-in failed or was cancelled; the host hears of it afterwards.
    virtual void signInFailed() = 0;
    // The sign-in succeeded: afterSignIn() is queued on the main queue, then this runs at once.
    virtual void signInSucceeded() {}
    // Queued after a sign-in; runs only while the view lives and still shows the profile that
    // signed in.
    virtual void afterSignIn() = 0;

    // Tells the host of a failed sign-in; a cancelled one (code -3) is dropped.
    void notifyOfAuthFlowError(const QRXError &error);
    // Tells the host of a sign-in, with the profile's dictionary form.
    void notifyOfAuthFlowSuccess();

private:
    std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> m_authDelegate;
    const SignedIn m_signedIn;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

} // namespace qrx
