/*
 * Describes the Word output to the plugin framework: what to show for it, and which handler and
 * profile classes to use. Every answer is fixed, so the object holds no state.
 */
#include "MSWordPlugin.h"

#include "MSWordProfile.h"
#include "MSWordShareHandler.h"
#include "MSWordStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(MSWordPlugin)

QString MSWordPlugin::humanReadableDescription() const
{
    return msword::tr("Insert the image capture into a Microsoft Word document.");
}

QString MSWordPlugin::pluginName() const
{
    return msword::tr("Microsoft Word");
}

QString MSWordPlugin::bundleIdentifier() const
{
    // An identifier must be the same in every language, so it bypasses the string table.
    return QString::fromLatin1(NEVER_TRANSLATE(msword::kBundleIdentifier));
}

QImage MSWordPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-MSWord"));
}

const QRXClass &MSWordPlugin::shareHandlerClass() const
{
    return MSWordShareHandler::staticClass();
}

const QRXProfileViewControllerClass *MSWordPlugin::profileViewControllerClass() const
{
    // Null since there are no settings to show.
    return nullptr;
}

const QRXProfileClass &MSWordPlugin::profileClass() const
{
    return MSWordProfile::staticClass();
}

QSet<QString> MSWordPlugin::setOfSupportedUTITypes() const
{
    return {QStringLiteral("public.image")};
}

} // namespace qrx
