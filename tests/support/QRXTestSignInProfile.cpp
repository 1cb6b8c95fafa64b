/*
 * Simulates a browser sign-in by keeping a random state and matching redirects against it.
 */
#include "QRXTestSignInProfile.h"

#include <QUrlQuery>
#include <QUuid>

namespace qrx::test {

QRX_DEFINE_CLASS(QRXTestSignInProfile)

QRXObjectPtr QRXTestSignInProfile::authFlowWithCompletionHandler(QRXAuthCompletion completion)
{
    ++flowsStarted;
    // Id128 gives 32 hex digits without braces or dashes. A second sign-in replaces the state, so
    // redirects made for the first no longer match.
    state = QUuid::createUuid().toString(QUuid::Id128);
    pendingCompletion = std::move(completion);
    return nullptr;
}

bool QRXTestSignInProfile::awaitsRedirect(const QUrl &redirect) const
{
    return !state.isEmpty() && QRXSharingRedirectRoute::lastQueryValue(redirect, u"state") == state;
}

QUrl QRXTestSignInProfile::redirect(const QString &address, const QString &code) const
{
    QUrl url(address);
    url.setQuery(QUrlQuery{{QStringLiteral("code"), code}, {QStringLiteral("state"), state}});
    return url;
}

QRXSharingRedirectRoute QRXTestSignInProfile::route(const QString &address)
{
    // The address is captured by value because the route can outlive the argument.
    QRXSharingRedirectRoute made = QRXSharingRedirectRoute::handingBack([address] { return QUrl(address); });
    made.profileClass = &staticClass();
    return made;
}

} // namespace qrx::test
