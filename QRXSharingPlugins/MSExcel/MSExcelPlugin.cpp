/*
 * Describes the Excel output to the plugin framework: the texts and icon to show, and the classes
 * that carry out a share and hold its profile. It keeps no state and starts no share itself.
 */
#include "MSExcelPlugin.h"

#include "MSExcelProfile.h"
#include "MSExcelShareHandler.h"
#include "MSExcelStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(MSExcelPlugin)

QString MSExcelPlugin::humanReadableDescription() const
{
    return msexcel::tr("Insert the image capture into a Microsoft Excel workbook.");
}

QString MSExcelPlugin::pluginName() const
{
    return msexcel::tr("Microsoft Excel");
}

QString MSExcelPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(msexcel::kBundleIdentifier));
}

QImage MSExcelPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-MSExcel"));
}

const QRXClass &MSExcelPlugin::shareHandlerClass() const
{
    return MSExcelShareHandler::staticClass();
}

const QRXProfileViewControllerClass *MSExcelPlugin::profileViewControllerClass() const
{
    // Null because this output has no settings to edit.
    return nullptr;
}

const QRXProfileClass &MSExcelPlugin::profileClass() const
{
    return MSExcelProfile::staticClass();
}

QSet<QString> MSExcelPlugin::setOfSupportedUTITypes() const
{
    // PNG, JPEG and other image types conform to this type identifier.
    return {QStringLiteral("public.image")};
}

} // namespace qrx
