#include "QRXSharingProfileManager.h"

#include "Platform/QRXClassRegistry.h"
#include "Platform/QRXPropertyList.h"
#include "PluginFramework/QRXGuid.h"
#include "PluginFramework/QRXMetaClass.h"
#include "PluginFramework/QRXSharingProfileProtocol.h"
#include "QRXSharingOutputRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qrx {

namespace {
const QString kGuidKey = QStringLiteral("guid");
const QString kIdentifierKey = QStringLiteral("identifier");
const QString kProfileDictKey = QStringLiteral("profileDict");
const QString kProfileClassKey = QStringLiteral("profileClass");
} // namespace

QRXSharingProfileManager::QRXSharingProfileManager(QObject *parent)
    : QObject(parent)
{
    registerFrameworkClasses();
}

QRXSharingProfileManager::~QRXSharingProfileManager() = default;

bool QRXSharingProfileManager::isSafeFileNameComponent(const QString &component)
{
    return !component.isEmpty() && component != QLatin1String(".") && component != QLatin1String("..")
        && !component.contains(QLatin1Char('/')) && !component.contains(QChar(u'\0'));
}

void QRXSharingProfileManager::storeRecord(const ProfileSet &set)
{
    Q_EMIT allProfilesWillChange();
    m_profileSets.insert(set.guid(), set);
    Q_EMIT allProfilesDidChange();
}

QString QRXSharingProfileManager::setProfile(const QRXProfilePtr &profile, const QString &identifier)
{
    if (!profile)
        return QString(QLatin1String(""));
    if (profile->guid().isEmpty())
        profile->setGuid(QRXGuid::guid());
    storeRecord(ProfileSet::setWithProfile(profile, identifier));
    return profile->guid();
}

bool QRXSharingProfileManager::updateProfile(const QRXProfilePtr &profile)
{
    if (!profile)
        return false;
    const auto it = m_profileSets.constFind(profile->guid());
    if (it == m_profileSets.constEnd() || it->identifier().isEmpty())
        return false;
    setProfile(profile, it->identifier());
    return true;
}

void QRXSharingProfileManager::removeProfile(const QRXProfilePtr &profile)
{
    if (!profile)
        return;
    Q_EMIT allProfilesWillChange();
    if (auto *signOut = dynamic_cast<QRXSharingProfileSignOutProtocol *>(profile.get()))
        signOut->signOut();
    const QString path = pathForProfile(profile);
    m_profileSets.remove(profile->guid());
    Q_EMIT allProfilesDidChange();
    if (!path.isEmpty())
        QFile::remove(path);   // no file is fine
}

void QRXSharingProfileManager::removeProfileWithProfileGuid(const QString &guid)
{
    if (const QRXProfilePtr profile = profileForGuid(guid))
        removeProfile(profile);
}

void QRXSharingProfileManager::removeProfilesWithIdentifier(const QString &identifierPattern)
{
    Q_EMIT allProfilesWillChange();
    for (const ProfileSet &set : profileSetsForIdentifier(identifierPattern))
        removeProfile(set.profile());
    Q_EMIT allProfilesDidChange();
}

QList<ProfileSet> QRXSharingProfileManager::profileSetsForIdentifier(const QString &identifierPattern) const
{
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(identifierPattern));
    QList<ProfileSet> matches;
    if (!pattern.isValid())
        return matches;
    for (const ProfileSet &set : m_profileSets) {
        if (pattern.match(set.identifier()).hasMatch())
            matches.append(set);
    }
    return matches;
}

QList<QRXProfilePtr> QRXSharingProfileManager::profileSetArraytoProfilesArray(const QList<ProfileSet> &sets)
{
    QList<QRXProfilePtr> profiles;
    profiles.reserve(sets.size());
    for (const ProfileSet &set : sets)
        profiles.append(set.profile());
    return profiles;
}

QList<QRXProfilePtr> QRXSharingProfileManager::profilesForIdentifier(const QString &identifierPattern) const
{
    return profileSetArraytoProfilesArray(profileSetsForIdentifier(identifierPattern));
}

QList<QRXProfilePtr> QRXSharingProfileManager::allProfiles() const
{
    return profileSetArraytoProfilesArray(m_profileSets.values());
}

std::optional<QString> QRXSharingProfileManager::identifierForProfileGuid(const QString &guid) const
{
    const auto it = m_profileSets.constFind(guid);
    if (it == m_profileSets.constEnd())
        return std::nullopt;
    return it->identifier();
}

QRXProfilePtr QRXSharingProfileManager::profileForGuid(const QString &guid) const
{
    const auto it = m_profileSets.constFind(guid);
    return it == m_profileSets.constEnd() ? nullptr : it->profile();
}

QString QRXSharingProfileManager::pathForRecord(const ProfileSet &set) const
{
    if (!m_settingsPathOnDisk.isLocalFile() || !isSafeFileNameComponent(set.identifier())
        || !isSafeFileNameComponent(set.guid()))
        return {};
    return QDir(m_settingsPathOnDisk.toLocalFile())
        .filePath(QStringLiteral("%1.%2.plist").arg(set.identifier(), set.guid()));
}

QString QRXSharingProfileManager::pathForProfile(const QRXProfilePtr &profile) const
{
    const auto it = m_profileSets.constFind(profile->guid());
    return it == m_profileSets.constEnd() ? QString() : pathForRecord(*it);
}

void QRXSharingProfileManager::saveProfiles()
{
    if (!m_settingsPathOnDisk.isLocalFile())
        return;
    QDir().mkpath(m_settingsPathOnDisk.toLocalFile());   // a failure shows in the writes below
    for (const ProfileSet &set : std::as_const(m_profileSets)) {
        const QString path = pathForRecord(set);
        std::optional<QRXError> error;
        if (path.isEmpty()) {
            error = QRXError::withDescription(QString::fromLatin1(QRXPropertyList::ErrorDomain), QRXPropertyList::WriteFailed,
                                              QStringLiteral("unsafe file name"),
                                              QStringLiteral("the guid or identifier is not a plain file name"));
        } else {
            const QVariantMap contents{{kGuidKey, set.guid()},
                                       {kIdentifierKey, set.identifier()},
                                       {kProfileDictKey, set.profile()->serializeToDictionary()},
                                       {kProfileClassKey, set.profile()->qrxClass().name()}};
            error = QRXPropertyList::writeFile(path, contents, QRXPropertyList::Format::XML);
        }
        if (error)
            qWarning("***ERROR*** writing profile %s - %s to disk", qPrintable(set.identifier()),
                     qPrintable(set.guid()));
    }
}

bool QRXSharingProfileManager::loadProfiles()
{
    if (!m_settingsPathOnDisk.isLocalFile())
        return false;
    const QDir folder(m_settingsPathOnDisk.toLocalFile());
    if (!folder.exists())
        return false;
    bool loadedAny = false;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : names)
        loadedAny = loadProfileFromPath(name) || loadedAny;
    return loadedAny;
}

bool QRXSharingProfileManager::loadProfileFromPath(const QString &fileName)
{
    if (QFileInfo(fileName).suffix() != QLatin1String("plist"))
        return false;
    const auto root = QRXPropertyList::readFile(QDir(m_settingsPathOnDisk.toLocalFile()).filePath(fileName));
    if (!root || root.value().typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap contents = root.value().toMap();
    const QVariant guid = contents.value(kGuidKey);
    // Only the guid is required: a file without an identifier belongs to the output of its profile
    // class, and the next save writes that identifier back.
    const QVariant identifier = contents.contains(kIdentifierKey)
        ? contents.value(kIdentifierKey)
        : QVariant(outputIdentifierForProfileClass(contents.value(kProfileClassKey).toString()));
    if (guid.typeId() != QMetaType::QString || identifier.typeId() != QMetaType::QString
        || !isSafeFileNameComponent(guid.toString()) || !isSafeFileNameComponent(identifier.toString()))
        return false;

    const auto *profileClass = dynamic_cast<const QRXProfileClass *>(
        QRXClassRegistry::shared().classNamed(contents.value(kProfileClassKey).toString()));
    if (!profileClass)
        return false;
    std::optional<QVariantMap> profileDict;
    if (contents.contains(kProfileDictKey)) {
        if (contents.value(kProfileDictKey).typeId() != QMetaType::QVariantMap)
            return false;
        profileDict = contents.value(kProfileDictKey).toMap();
    }
    const QRXProfilePtr profile = profileClass->profileWithDictionary(profileDict);
    if (!profile)
        return false;
    profile->setGuid(guid.toString());
    storeRecord(ProfileSet::setWithProfile(profile, identifier.toString()));
    return true;
}

} // namespace qrx
