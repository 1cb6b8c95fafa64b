/*
 * Answers the sharing framework's questions about the mail output: its texts, icon and accepted
 * type, and the class objects of its share handler, settings view and profile. It holds no state
 * and sends nothing itself; the share handler does the sending.
 */
#include "EmailPlugin.h"

#include "EmailProfile.h"
#include "EmailShareHandler.h"
#include "EmailStrings.h"
#include "EmailViewController.h"

namespace qrx {

QRX_DEFINE_CLASS(EmailPlugin)

QString EmailPlugin::humanReadableDescription() const
{
    return email::tr("Insert the image capture into a new email message.");
}

QString EmailPlugin::pluginName() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(email::kOutlookName));
}

QString EmailPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(email::kBundleIdentifier));
}

QImage EmailPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Email"));
}

const QRXClass &EmailPlugin::shareHandlerClass() const
{
    return EmailShareHandler::staticClass();
}

const QRXProfileViewControllerClass *EmailPlugin::profileViewControllerClass() const
{
    return &EmailViewController::staticClass();
}

const QRXProfileClass &EmailPlugin::profileClass() const
{
    return EmailProfile::staticClass();
}

QSet<QString> EmailPlugin::setOfSupportedUTITypes() const
{
    // public.item is macOS's base type for files and folders, so a capture in whatever file format
    // conforms to it.
    return {QStringLiteral("public.item")};
}

} // namespace qrx
