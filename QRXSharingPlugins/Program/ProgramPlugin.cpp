/*
 * Describes the open-with-application output to its host: display texts and icon, and the classes
 * that share, configure and store a destination. It holds no state of its own.
 */
#include "ProgramPlugin.h"

#include "ProgramProfile.h"
#include "ProgramProfileViewController.h"
#include "ProgramShareHandler.h"
#include "ProgramStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(ProgramPlugin)

QString ProgramPlugin::humanReadableDescription() const
{
    return program::tr("Share the capture to the selected application.");
}

QString ProgramPlugin::pluginName() const
{
    return program::tr("Application");
}

QString ProgramPlugin::bundleIdentifier() const
{
    // The identifier bypasses the string table, so it is the same in every language.
    return QString::fromLatin1(NEVER_TRANSLATE(program::kBundleIdentifier));
}

QImage ProgramPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Program"));
}

const QRXClass &ProgramPlugin::shareHandlerClass() const
{
    return ProgramShareHandler::staticClass();
}

const QRXProfileViewControllerClass *ProgramPlugin::profileViewControllerClass() const
{
    return &ProgramProfileViewController::staticClass();
}

const QRXProfileClass &ProgramPlugin::profileClass() const
{
    return ProgramProfile::staticClass();
}

QSet<QString> ProgramPlugin::setOfSupportedUTITypes() const
{
    // This is the base type for files; ProgramShareHandler later tests the capture's extension
    // against the application.
    return {QStringLiteral("public.item")};
}

} // namespace qrx
