/*
 * Tells the host what makes up the Panopto output: its names, icon, accepted movie types, and the
 * classes for sharing, profiles and their view, given as class objects rather than instances. The
 * redirect route is the one part that acts: it passes the sign-in address to the shared PanoptoAPI
 * and reports the outcome.
 */
#include "PanoptoPlugin.h"

#include "PanoptoAPI.h"
#include "PanoptoConstants.h"
#include "PanoptoProfile.h"
#include "PanoptoProfileViewController.h"
#include "PanoptoShareHandler.h"
#include "PanoptoStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(PanoptoPlugin)

QString PanoptoPlugin::humanReadableDescription() const
{
    return panopto::tr("Sends captures to Panopto");
}

QString PanoptoPlugin::pluginName() const
{
    return panopto::tr("Panopto");
}

QString PanoptoPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(panopto::kBundleIdentifier));
}

QImage PanoptoPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Panopto"));
}

const QRXClass &PanoptoPlugin::shareHandlerClass() const
{
    return PanoptoShareHandler::staticClass();
}

const QRXProfileViewControllerClass *PanoptoPlugin::profileViewControllerClass() const
{
    return &PanoptoProfileViewController::staticClass();
}

const QRXProfileClass &PanoptoPlugin::profileClass() const
{
    return PanoptoProfile::staticClass();
}

QSet<QString> PanoptoPlugin::setOfSupportedUTITypes() const
{
    return {QStringLiteral("public.mpeg-4"), QStringLiteral("com.apple.quicktime-movie")};
}

QList<QRXSharingRedirectRoute> PanoptoPlugin::redirectRoutes() const
{
    // The API object completes its own sign-in from the redirect; the output hears only after that,
    // and reads the account again.
    QRXSharingRedirectRoute route;
    // This must stay the URI that PanoptoProfile starts the sign-in with, or the route would not
    // match the redirect that comes back.
    route.address = [] { return QUrl(PanoptoConstants::framixRedirectUri()); };
    route.consume = [](const QUrl &redirect, const QRXSharingRedirectRoute::Answer &answer) {
        // answer is captured by copy, so it stays valid even if the completion runs after
        // consume() has returned. Its first argument is empty on success too; the error alone
        // tells the outcome.
        PanoptoAPI::shared()->parseUrl(redirect, PanoptoConstants::framixRedirectUri(),
                                       [answer](const std::optional<QRXError> &error) { answer(std::nullopt, error); });
    };
    return {route};
}

} // namespace qrx
