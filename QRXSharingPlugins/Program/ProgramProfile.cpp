/*
 * Stores a destination as a dictionary of path and TIFF bytes and reads it back through the same
 * two keys. The guid is not part of that dictionary. getApplicationIcon() works from the stored
 * URL, so the URL must be set before it is called.
 */
#include "ProgramProfile.h"

#include "ProgramImageAdditions.h"
#include "ProgramStrings.h"

#include <QRXSharing/Platform/QRXNotificationCenter.h>
#include <QRXSharing/Platform/QRXWorkspace.h>

namespace qrx {

QRX_DEFINE_CLASS(ProgramProfile)

ProgramProfile::ProgramProfile(const QVariantMap &dictionary)
{
    const QVariant path = dictionary.value(QLatin1String(applicationURLKey));
    if (path.typeId() == QMetaType::QString)
        m_applicationURL = QUrl::fromLocalFile(path.toString());
    const QVariant icon = dictionary.value(QLatin1String(applicationIconKey));
    if (icon.typeId() == QMetaType::QByteArray)
        m_applicationIcon = QImage::fromData(icon.toByteArray());
}

std::shared_ptr<ProgramProfile> ProgramProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    // No dictionary gives the same empty profile as defaultProfile().
    return std::make_shared<ProgramProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<ProgramProfile> ProgramProfile::defaultProfile()
{
    return std::make_shared<ProgramProfile>();
}

QVariantMap ProgramProfile::serializeToDictionary()
{
    QVariantMap dictionary;
    if (!m_applicationURL.isEmpty())
        dictionary.insert(QLatin1String(applicationURLKey), m_applicationURL.toLocalFile());
    // A null icon encodes to nothing and its key is left out, so a profile read back from it shows
    // the built-in image.
    if (const QByteArray tiff = ProgramImageAdditions::tiffRepresentation(m_applicationIcon); !tiff.isEmpty())
        dictionary.insert(QLatin1String(applicationIconKey), tiff);
    return dictionary;
}

QImage ProgramProfile::profileIcon() const
{
    if (!m_applicationIcon.isNull())
        return m_applicationIcon;
    return QImage(QStringLiteral(":/QRXSharing/images/Program.tiff"));
}

void ProgramProfile::getApplicationIcon()
{
    if (m_applicationURL.isEmpty())
        return;
    // The old icon is replaced even when no notification follows. If the workspace has no icon,
    // the thumbnail is null too and profileIcon() falls back.
    m_applicationIcon = ProgramImageAdditions::thumbnailImage(QRXWorkspace::shared()->iconForFile(m_applicationURL));
    const QByteArray tiff = ProgramImageAdditions::tiffRepresentation(m_applicationIcon);
    if (tiff.isEmpty() || m_guid.isEmpty())
        return;
    QRXNotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(program::kIconChangedNotification), {},
        {{QString::fromLatin1(program::kProfileGuidKey), m_guid}, {QString::fromLatin1(program::kProfileImageKey), tiff}});
}

} // namespace qrx
