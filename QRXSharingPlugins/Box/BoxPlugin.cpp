/*
 * Describes the Box service to the host: its texts and icon, the classes for sharing, profiles and
 * the profile view, and the redirect that ends a sign-in.
 */
#include "BoxPlugin.h"

#include "BoxConstants.h"
#include "BoxProfile.h"
#include "BoxProfileViewController.h"
#include "BoxShareHandler.h"
#include "BoxStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(BoxPlugin)

QString BoxPlugin::humanReadableDescription() const
{
    return box::tr("Upload the capture to Box for image or video hosting.");
}

QString BoxPlugin::pluginName() const
{
    return box::tr("Box");
}

QString BoxPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(box::kBundleIdentifier));
}

QImage BoxPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Box"));
}

const QRXClass &BoxPlugin::shareHandlerClass() const
{
    return BoxShareHandler::staticClass();
}

const QRXProfileViewControllerClass *BoxPlugin::profileViewControllerClass() const
{
    return &BoxProfileViewController::staticClass();
}

const QRXProfileClass &BoxPlugin::profileClass() const
{
    return BoxProfile::staticClass();
}

// public.item is the base type of files and folders, so the set is not limited to images and
// videos.
QSet<QString> BoxPlugin::setOfSupportedUTITypes() const
{
    return {QStringLiteral("public.item")};
}

// The address is built when the function is called, not when the route is made. It must equal the
// redirect_uri that authUrl sends.
QList<QRXSharingRedirectRoute> BoxPlugin::redirectRoutes() const
{
    return {QRXSharingRedirectRoute::handingBack([] { return QUrl(BoxConstants::redirectUrl()); })};
}

} // namespace qrx
