#pragma once

#include "QRXSharingExport.h"
#include "PluginFramework/QRXSharingTypes.h"
#include "ProfileSet.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// The host's configured destinations, in memory by guid and on disk as one XML property list per
// profile, "<identifier>.<guid>.plist", in the folder the host sets. Registration and removal
// change memory (removal also deletes the file); new and edited profiles reach the disk through
// saveProfiles(). Used on the main thread.
//
// Every change of allProfiles() is announced, synchronously on the calling thread, by
// allProfilesWillChange() before and allProfilesDidChange() after; removing by identifier nests
// the announcements of each removal inside one pair of its own.
//
// Guids and identifiers become parts of file names, so only a non-empty single path component
// (no "/", not "." or "..", no NUL) is ever written, deleted or loaded.
class QRXSHARING_EXPORT QRXSharingProfileManager : public QObject
{
    Q_OBJECT

public:
    explicit QRXSharingProfileManager(QObject *parent = nullptr);
    ~QRXSharingProfileManager() override;

    QUrl settingsPathOnDisk() const { return m_settingsPathOnDisk; }
    void setSettingsPathOnDisk(const QUrl &folder) { m_settingsPathOnDisk = folder; }

    // Registers the profile under the identifier, giving it a new guid when it has none, and
    // returns its guid. A record with the same guid is replaced. No profile: the empty string.
    QString setProfile(const QRXProfilePtr &profile, const QString &identifier);
    // Registers the profile again under the identifier of its existing record; false without one.
    bool updateProfile(const QRXProfilePtr &profile);
    // Signs the profile out (when it can), forgets it and deletes its file.
    void removeProfile(const QRXProfilePtr &profile);
    void removeProfileWithProfileGuid(const QString &guid);
    // Removes every profile whose whole identifier matches the regular expression.
    void removeProfilesWithIdentifier(const QString &identifierPattern);

    QList<QRXProfilePtr> profilesForIdentifier(const QString &identifierPattern) const;
    QList<QRXProfilePtr> allProfiles() const;
    std::optional<QString> identifierForProfileGuid(const QString &guid) const;
    QRXProfilePtr profileForGuid(const QString &guid) const;

    // Writes every record's file atomically; a failed write is logged and the others go on.
    void saveProfiles();
    // Loads every profile file of the folder; true when at least one loaded. Files that cannot be
    // loaded are skipped and left untouched.
    bool loadProfiles();

    // Whether a guid or identifier may become part of a profile file's name.
    static bool isSafeFileNameComponent(const QString &component);

Q_SIGNALS:
    void allProfilesWillChange();
    void allProfilesDidChange();

private:
    QList<ProfileSet> profileSetsForIdentifier(const QString &identifierPattern) const;
    static QList<QRXProfilePtr> profileSetArraytoProfilesArray(const QList<ProfileSet> &sets);
    // The file of a registered profile; empty when it has no record or no folder is set.
    QString pathForProfile(const QRXProfilePtr &profile) const;
    QString pathForRecord(const ProfileSet &set) const;
    bool loadProfileFromPath(const QString &fileName);
    void storeRecord(const ProfileSet &set);

    QHash<QString, ProfileSet> m_profileSets;
    QUrl m_settingsPathOnDisk;
};

} // namespace qrx
