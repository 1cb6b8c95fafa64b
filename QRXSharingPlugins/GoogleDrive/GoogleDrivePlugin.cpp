/*
 * Describes the Google Drive output to the host: its texts and icon, and the classes the host uses
 * for the profile, its settings view and the share itself. It holds no state of its own.
 */
#include "GoogleDrivePlugin.h"

#include "GoogleDriveProfile.h"
#include "GoogleDriveShareHandler.h"
#include "GoogleDriveStrings.h"
#include "GoogleDriveViewController.h"

#include <QRXSharing/Google/GoogleSignInFlow.h>

namespace qrx {

QRX_DEFINE_CLASS(GoogleDrivePlugin)

QString GoogleDrivePlugin::humanReadableDescription() const
{
    return googledrive::tr("Upload the capture to Google Drive for image or video hosting.");
}

QString GoogleDrivePlugin::pluginName() const
{
    return googledrive::tr("Google Drive");
}

QString GoogleDrivePlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(googledrive::kBundleIdentifier));
}

QImage GoogleDrivePlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-GoogleDrive"));
}

const QRXClass &GoogleDrivePlugin::shareHandlerClass() const
{
    return GoogleDriveShareHandler::staticClass();
}

// Returned as a pointer, unlike the other two classes, which are references and so cannot be
// absent.
const QRXProfileViewControllerClass *GoogleDrivePlugin::profileViewControllerClass() const
{
    return &GoogleDriveViewController::staticClass();
}

const QRXProfileClass &GoogleDrivePlugin::profileClass() const
{
    return GoogleDriveProfile::staticClass();
}

QSet<QString> GoogleDrivePlugin::setOfSupportedUTITypes() const
{
    return {QStringLiteral("public.item")};
}

QList<QRXSharingRedirectRoute> GoogleDrivePlugin::redirectRoutes() const
{
    // The route comes from the same sign-in flow class that GoogleDriveProfile runs, so the
    // redirects the host accepts match the ones awaitsRedirect tests.
    return {GoogleSignInFlow::redirectRoute()};
}

} // namespace qrx
