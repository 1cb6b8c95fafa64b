/*
 * Describes the Lessora output: its texts and icon, the file types it takes and the classes that
 * serve it. The share handler, settings view and profile are handed over as class objects, so no
 * instance of them is made here.
 */
#include "LessoraPlugin.h"

#include "LessoraProfile.h"
#include "LessoraProfileViewController.h"
#include "LessoraShareHandler.h"
#include "LessoraStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(LessoraPlugin)

QString LessoraPlugin::humanReadableDescription() const
{
    return lessora::tr("Upload the capture to Lessora for image or video hosting.");
}

QString LessoraPlugin::pluginName() const
{
    return lessora::tr("Lessora");
}

QString LessoraPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(lessora::kBundleIdentifier));
}

QImage LessoraPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Lessora"));
}

const QRXClass &LessoraPlugin::shareHandlerClass() const
{
    return LessoraShareHandler::staticClass();
}

// The address of the class object itself, so the caller must not delete it.
const QRXProfileViewControllerClass *LessoraPlugin::profileViewControllerClass() const
{
    return &LessoraProfileViewController::staticClass();
}

const QRXProfileClass &LessoraPlugin::profileClass() const
{
    return LessoraProfile::staticClass();
}

// Still images and GIF plus MPEG-4 video, matching the image or video promise in the description.
QSet<QString> LessoraPlugin::setOfSupportedUTITypes() const
{
    return {QStringLiteral("public.png"), QStringLiteral("public.jpeg"), QStringLiteral("com.compuserve.gif"),
            QStringLiteral("public.mpeg-4")};
}

} // namespace qrx
