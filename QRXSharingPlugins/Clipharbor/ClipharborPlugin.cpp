/*
 * Describes the Clipharbor output to the plug-in host: its display texts, identifier and icon, and
 * the media types it takes. Three accessors hand out static class objects for the share handler,
 * the view controller and the profile, so the host gets the types it needs from this one object.
 * Nothing here keeps state or does any sharing work.
 */
#include "ClipharborPlugin.h"

#include "ClipharborProfile.h"
#include "ClipharborShareHandler.h"
#include "ClipharborStrings.h"
#include "ClipharborViewController.h"

namespace qrx {

QRX_DEFINE_CLASS(ClipharborPlugin)

QString ClipharborPlugin::humanReadableDescription() const
{
    return clipharbor::tr("Upload the capture to Velmarine\u2019s hosting service which provides a URL or embed code for "
                          "quick sharing.");
}

QString ClipharborPlugin::pluginName() const
{
    return clipharbor::tr("Clipharbor");
}

QString ClipharborPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(clipharbor::kBundleIdentifier));
}

QImage ClipharborPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Clipharbor"));
}

const QRXClass &ClipharborPlugin::shareHandlerClass() const
{
    return ClipharborShareHandler::staticClass();
}

const QRXProfileViewControllerClass *ClipharborPlugin::profileViewControllerClass() const
{
    return &ClipharborViewController::staticClass();
}

const QRXProfileClass &ClipharborPlugin::profileClass() const
{
    return ClipharborProfile::staticClass();
}

QSet<QString> ClipharborPlugin::setOfSupportedUTITypes() const
{
    return {QStringLiteral("public.png"), QStringLiteral("public.jpeg"), QStringLiteral("public.mpeg-4"),
            QStringLiteral("com.compuserve.gif")};
}

} // namespace qrx
