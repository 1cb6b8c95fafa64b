/*
 * Describes the YouTube output to the host: its texts and icon, the file types it takes, and the
 * classes that do the work. It holds no state of its own; the host gets the share handler,
 * settings view and profile through the class objects returned here.
 */
#include "YouTubePlugin.h"

#include "YouTubeProfile.h"
#include "YouTubePublicShareHandler.h"
#include "YouTubeStrings.h"
#include "YouTubeViewController.h"

#include <QRXSharing/Google/GoogleSignInFlow.h>

namespace qrx {

QRX_DEFINE_CLASS(YouTubePlugin)

QString YouTubePlugin::humanReadableDescription() const
{
    return youtube::tr("Upload the video capture to your YouTube account.");
}

QString YouTubePlugin::pluginName() const
{
    return youtube::tr("YouTube");
}

QString YouTubePlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(youtube::kBundleIdentifier));
}

QImage YouTubePlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-YouTube"));
}

const QRXClass &YouTubePlugin::shareHandlerClass() const
{
    return YouTubePublicShareHandler::staticClass();
}

const QRXProfileViewControllerClass *YouTubePlugin::profileViewControllerClass() const
{
    // The address of a static class object, so the pointer is never null and stays valid.
    return &YouTubeViewController::staticClass();
}

const QRXProfileClass &YouTubePlugin::profileClass() const
{
    return YouTubeProfile::staticClass();
}

QSet<QString> YouTubePlugin::setOfSupportedUTITypes() const
{
    // Only MPEG-4 and QuickTime movies are listed; still images are not.
    return {QStringLiteral("public.mpeg-4"), QStringLiteral("com.apple.quicktime-movie")};
}

QList<QRXSharingRedirectRoute> YouTubePlugin::redirectRoutes() const
{
    // The route belongs to the shared Google sign-in flow, which YouTubeProfile's sign-in relies
    // on.
    return {GoogleSignInFlow::redirectRoute()};
}

} // namespace qrx
