/*
 * Describes the Pages output to the plugin framework: its texts, its icon, and the classes for its
 * share handler and profile.
 */
#include "PagesPlugin.h"

#include "PagesProfile.h"
#include "PagesShareHandler.h"
#include "PagesStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(PagesPlugin)

QString PagesPlugin::humanReadableDescription() const
{
    return pages::tr("Insert the image or video into a Pages document.");
}

QString PagesPlugin::pluginName() const
{
    return pages::tr("Pages");
}

QString PagesPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(pages::kBundleIdentifier));
}

QImage PagesPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Pages"));
}

// Gives the class itself; no handler is created here.
const QRXClass &PagesPlugin::shareHandlerClass() const
{
    return PagesShareHandler::staticClass();
}

// Null stands for an output without a settings view.
const QRXProfileViewControllerClass *PagesPlugin::profileViewControllerClass() const
{
    return nullptr;
}

const QRXProfileClass &PagesPlugin::profileClass() const
{
    return PagesProfile::staticClass();
}

// The type is broad enough to cover files other than images and videos, so it does not narrow the
// choice.
QSet<QString> PagesPlugin::setOfSupportedUTITypes() const
{
    return {QStringLiteral("public.item")};
}

} // namespace qrx
