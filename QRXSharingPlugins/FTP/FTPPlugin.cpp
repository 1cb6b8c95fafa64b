/*
 * Describes the FTP output to the plugin framework: its texts, its icon and supported type, and
 * the static class objects of its share handler, settings view and profile.
 */
#include "FTPPlugin.h"

#include "FTPProfile.h"
#include "FTPShareHandler.h"
#include "FTPStrings.h"
#include "FTPViewController.h"

namespace qrx {

QRX_DEFINE_CLASS(FTPPlugin)

QString FTPPlugin::humanReadableDescription() const
{
    return ftp::tr("Send the capture to an FTP server using file transfer protocol.");
}

QString FTPPlugin::pluginName() const
{
    return ftp::tr("FTP");
}

QString FTPPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(ftp::kBundleIdentifier));
}

QImage FTPPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-FTP"));
}

const QRXClass &FTPPlugin::shareHandlerClass() const
{
    return FTPShareHandler::staticClass();
}

// Given as a pointer, unlike the other two class getters; here it is never null, being the address
// of a static class.
const QRXProfileViewControllerClass *FTPPlugin::profileViewControllerClass() const
{
    return &FTPViewController::staticClass();
}

const QRXProfileClass &FTPPlugin::profileClass() const
{
    return FTPProfile::staticClass();
}

QSet<QString> FTPPlugin::setOfSupportedUTITypes() const
{
    return {QStringLiteral("public.item")};
}

} // namespace qrx
