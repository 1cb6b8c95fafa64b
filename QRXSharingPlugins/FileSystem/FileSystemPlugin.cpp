/*
 * Describes the save-to-file output to the host: its texts, identifier and icon, and the class
 * objects of its share handler, settings controller and profile. No state is kept between calls;
 * the work itself is done by the classes named here.
 */
#include "FileSystemPlugin.h"

#include "FileSystemProfile.h"
#include "FileSystemProfileViewController.h"
#include "FileSystemShareHandler.h"
#include "FileSystemStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(FileSystemPlugin)

QString FileSystemPlugin::humanReadableDescription() const
{
    return filesystem::tr("Save captures to a local file.");
}

QString FileSystemPlugin::pluginName() const
{
    return filesystem::tr("File");
}

QString FileSystemPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(filesystem::kBundleIdentifier));
}

QImage FileSystemPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-FileSystem"));
}

const QRXClass &FileSystemPlugin::shareHandlerClass() const
{
    return FileSystemShareHandler::staticClass();
}

const QRXProfileViewControllerClass *FileSystemPlugin::profileViewControllerClass() const
{
    return &FileSystemProfileViewController::staticClass();
}

const QRXProfileClass &FileSystemPlugin::profileClass() const
{
    return FileSystemProfile::staticClass();
}

QSet<QString> FileSystemPlugin::setOfSupportedUTITypes() const
{
    // public.item is the base type of files and folders among Apple's uniform type identifiers, so
    // captures of every file type are accepted.
    return {QStringLiteral("public.item")};
}

} // namespace qrx
