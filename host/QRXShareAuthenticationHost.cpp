/*
 * Runs one browser sign-in at a time for a sharing output and hands the outcome back through the
 * output's callback. m_pending describes the running sign-in, and the flow's result, a redirect,
 * the timer, a cancellation and a failure all end in finish(). Tokens tell sign-ins apart there,
 * so a late result from an earlier one is dropped. Requests and flow results that arrive on
 * another thread are passed to the main thread before they touch this state. When an output
 * reports success, the profile concerned is saved through the profile manager.
 */
#include "QRXShareAuthenticationHost.h"

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>
#include <QRXSharing/QRXSharingProfileManager.h>
#include <QRXSharing/QRXSharingRedirectRegistry.h>

#include <QPointer>

namespace qrx::host {

QRX_DEFINE_CLASS(QRXShareAuthenticationHost)

namespace {
// 600000 ms, which is ten minutes; setSignInTimeout() replaces it.
constexpr int kDefaultSignInTimeoutMs = 10 * 60 * 1000;
}

QRXShareAuthenticationHost::QRXShareAuthenticationHost(QRXSharingProfileManager &profiles, QObject *parent)
    : QRXShareAuthenticationHost(profiles, QRXSharingRedirectRegistry::shared(), parent)
{
}

QRXShareAuthenticationHost::QRXShareAuthenticationHost(QRXSharingProfileManager &profiles,
                                                       const QRXSharingRedirectRegistry &redirects, QObject *parent)
    : QObject(parent)
    , m_profiles(profiles)
    , m_redirects(redirects)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kDefaultSignInTimeoutMs);
    // The timer needs no token of its own: finish() stops it and a new sign-in restarts it, so
    // when it fires m_pending is the sign-in it was started for.
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        finish(m_pending.token, std::nullopt, cancelledError(QStringLiteral("The sign-in was not completed in time.")));
    });
}

QRXShareAuthenticationHost::~QRXShareAuthenticationHost()
{
    // Answers a waiting output before the host goes, since queued results that run later find
    // their QPointer null and are dropped.
    cancelSignIn();
}

QRXError QRXShareAuthenticationHost::cancelledError(const QString &reason)
{
    return QRXError::withDescription(QString::fromLatin1(ErrorDomain), CancelledErrorCode,
                                     QStringLiteral("The sign-in was cancelled."), reason);
}

void QRXShareAuthenticationHost::authenticationRequiredForProfile(const QRXProfilePtr &profile, Callback callbackHandler)
{
    if (!QRXMainQueue::isMainThread()) {
        QPointer<QRXShareAuthenticationHost> self(this);
        // The host may be destroyed before the queued call runs, hence the QPointer test inside
        // it. Profile and callback are captured by copy so that they last until then.
        QRXMainQueue::async([self, profile, callbackHandler] {
            if (self)
                self->authenticationRequiredForProfile(profile, callbackHandler);
        });
        return;
    }
    if (m_pending.callback)
        finish(m_pending.token, std::nullopt, cancelledError(QStringLiteral("Another sign-in started.")));

    // A null profile gives a null flow as well, so it gets the same answer as a profile type
    // without a sign-in flow.
    auto *flow = dynamic_cast<QRXSharingProfileAuthFlowProtocol *>(profile.get());
    if (!flow) {
        if (callbackHandler)
            callbackHandler(std::nullopt, QRXError::withDescription(QString::fromLatin1(ErrorDomain), -1,
                                                                    QStringLiteral("This destination has no sign-in.")));
        return;
    }
    const quint64 token = m_nextToken++;
    // Filled before signInStarted is emitted, because a slot may call failSignIn() at once and
    // that needs a waiting sign-in to end.
    m_pending = Pending{token, profile, std::move(callbackHandler), nullptr};
    m_timeout.start();
    Q_EMIT signInStarted();
    if (m_pending.token != token)
        return;   // it ended at once (its redirect cannot arrive): no browser is opened for it

    QPointer<QRXShareAuthenticationHost> self(this);
    QRXObjectPtr session = flow->authFlowWithCompletionHandler(
        [self, token](std::optional<QVariantMap> userInfo, std::optional<QRXError> error) {
            // Flows may finish on any thread; the callback is handed over on the main thread.
            QRXMainQueue::async([self, token, userInfo = std::move(userInfo), error = std::move(error)] {
                if (self)
                    self->finish(token, userInfo, error);
            });
        });
    // The sign-in may have ended or been replaced while the flow was starting. Its session must
    // not be stored in another sign-in's record, so it is then released on return.
    if (m_pending.token == token)
        m_pending.session = std::move(session);
}

bool QRXShareAuthenticationHost::handleRedirect(const QUrl &url)
{
    if (!m_pending.callback)
        return false;
    // The waiting sign-in's output consumes the redirect when the sign-in asked for it; what it
    // answers is the sign-in's outcome.
    const quint64 token = m_pending.token;
    QPointer<QRXShareAuthenticationHost> self(this);
    const auto answer = [self, token](std::optional<QVariantMap> userInfo, std::optional<QRXError> error) {
        if (QRXMainQueue::isMainThread()) {
            if (self)
                self->finish(token, std::move(userInfo), std::move(error));
            return;
        }
        QRXMainQueue::async([self, token, userInfo = std::move(userInfo), error = std::move(error)] {
            if (self)
                self->finish(token, userInfo, error);
        });
    };
    return m_redirects.dispatch(url, m_pending.profile, answer);
}

void QRXShareAuthenticationHost::cancelSignIn()
{
    if (m_pending.callback)
        finish(m_pending.token, std::nullopt, cancelledError(QStringLiteral("The sign-in was abandoned.")));
}

void QRXShareAuthenticationHost::failSignIn(const QString &reason)
{
    if (m_pending.callback)
        finish(m_pending.token, std::nullopt,
               QRXError::withDescription(QString::fromLatin1(ErrorDomain), FailedErrorCode,
                                         QStringLiteral("The sign-in cannot finish."), reason));
}

void QRXShareAuthenticationHost::finish(quint64 token, std::optional<QVariantMap> userInfo, std::optional<QRXError> error)
{
    if (!m_pending.callback || m_pending.token != token)
        return;   // already answered: the output hears once
    // The record is emptied and the timer stopped before the callback runs, because the callback
    // may request another sign-in whose state and timer must survive. The local keeps the flow's
    // session alive until this method returns.
    Pending done = std::move(m_pending);
    m_pending = Pending{};
    m_timeout.stop();
    // Set whatever the outcome, and before the callback, so that a success report made from inside
    // the callback still finds its profile although m_pending is already empty.
    m_lastSignedIn = done.profile;
    done.callback(std::move(userInfo), error);
    Q_EMIT signInFinished(!error, error ? error->localizedDescription() : QString());
}

void QRXShareAuthenticationHost::authenticationSucceededForProfileDict(const QVariantMap &)
{
    // The dictionary is the profile's own serialisation: storing the profile stores it.
    const QRXProfilePtr lastSignedIn = m_lastSignedIn.lock();
    // The running sign-in's profile comes first, then the one whose sign-in ended last if it is
    // still alive, then the one being edited.
    const QRXProfilePtr profile = m_pending.profile ? m_pending.profile : lastSignedIn ? lastSignedIn : m_editedProfile;
    if (profile && m_profiles.updateProfile(profile)) {
        if (const std::optional<QRXError> error = m_profiles.saveProfile(profile)) {
            Q_EMIT signInFinished(false, QStringLiteral("Signed in, but the profile was not saved: %1 %2")
                                             .arg(error->localizedDescription(), error->localizedFailureReason()));
            return;
        }
    }
    Q_EMIT signInFinished(true, QStringLiteral("Signed in."));
}

void QRXShareAuthenticationHost::authenticationFailedForProfile(const QRXProfilePtr &, const QRXError &error)
{
    Q_EMIT signInFinished(false, error.localizedDescription());
}

} // namespace qrx::host
