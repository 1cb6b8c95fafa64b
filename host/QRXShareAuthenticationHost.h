#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <QObject>
#include <QTimer>
#include <QUrl>

namespace qrx {
class QRXSharingProfileManager;
class QRXSharingRedirectRegistry;
}

namespace qrx::host {

// The host's side of sign-in. When an output needs a signed-in account, it runs the profile's
// sign-in flow and calls the output back exactly once: with what the output answers when the
// redirect its sign-in asked for reaches the host (handleRedirect, through the redirect registry),
// with the flow's own result when the flow reports one, with a cancellation error (code -3) when
// the sign-in is abandoned or times out, or with a failure (code -1) when the redirect can no
// longer reach the host (failSignIn). Redirects the sign-in did not ask for leave it waiting.
// Profiles that an output reports as signed in are stored. Main thread.
class QRXShareAuthenticationHost : public QObject, public QRXSharingAuthenticationFlowSessionDelegateProtocol
{
    Q_OBJECT
    QRX_OBJECT(QRXShareAuthenticationHost)

public:
    static constexpr char ErrorDomain[] = "QRXShareHostErrorDomain";
    static constexpr int CancelledErrorCode = -3;
    static constexpr int FailedErrorCode = -1;

    // Redirects go to the outputs through the process's redirect registry, or through `redirects`.
    explicit QRXShareAuthenticationHost(QRXSharingProfileManager &profiles, QObject *parent = nullptr);
    QRXShareAuthenticationHost(QRXSharingProfileManager &profiles, const QRXSharingRedirectRegistry &redirects,
                               QObject *parent = nullptr);
    ~QRXShareAuthenticationHost() override;

    void authenticationSucceededForProfileDict(const QVariantMap &profileDict) override;
    void authenticationFailedForProfile(const QRXProfilePtr &profile, const QRXError &error) override;
    void authenticationRequiredForProfile(const QRXProfilePtr &profile, Callback callbackHandler) override;

    // A redirect to one of the host's schemes; true when it answers the waiting sign-in (the
    // sign-in's output accepts it and its profile awaits it), which it then ends. Any other
    // redirect is refused and the sign-in goes on waiting.
    bool handleRedirect(const QUrl &url);
    // Gives up the waiting sign-in, as the user closing its window does.
    void cancelSignIn();
    // Ends the waiting sign-in with a failure whose reason is `reason`: its redirect cannot arrive.
    void failSignIn(const QString &reason);
    bool isWaitingForSignIn() const { return bool(m_pending.callback); }

    // How long a sign-in may take before it counts as abandoned.
    void setSignInTimeout(int milliseconds) { m_timeout.setInterval(milliseconds); }
    // The profile whose settings the user is editing; sign-in reports without a running sign-in
    // belong to it.
    void setEditedProfile(const QRXProfilePtr &profile) { m_editedProfile = profile; }

Q_SIGNALS:
    void signInStarted();
    void signInFinished(bool succeeded, const QString &message);

private:
    struct Pending
    {
        quint64 token = 0;
        QRXProfilePtr profile;
        Callback callback;
        QRXObjectPtr session;   // what the flow returned, kept until the sign-in ends
    };
    void finish(quint64 token, std::optional<QVariantMap> userInfo, std::optional<QRXError> error);
    static QRXError cancelledError(const QString &reason);

    QRXSharingProfileManager &m_profiles;
    const QRXSharingRedirectRegistry &m_redirects;
    Pending m_pending;
    quint64 m_nextToken = 1;
    QTimer m_timeout;
    std::weak_ptr<QRXSharingProfileProtocol> m_lastSignedIn;   // the share that owns it decides how long it lives
    QRXProfilePtr m_editedProfile;
};

} // namespace qrx::host
