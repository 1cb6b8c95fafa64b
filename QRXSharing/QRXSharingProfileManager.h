#pragma once

#include "QRXSharingExport.h"
#include "PluginFramework/QRXSharingTypes.h"
#include "ProfileSet.h"
#include "Platform/QRXError.h"
#include "Platform/QRXResult.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>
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

    QUrl settingsPathOnDisk() const;
    void setSettingsPathOnDisk(const QUrl &folder);

    // Registers the profile under the identifier, giving it a new guid when it has none, and
    // returns its guid. A record with the same guid is replaced. No profile: the empty string.
    QString setProfile(const QRXProfilePtr &profile, const QString &identifier);
    // Registers the profile again under the identifier of its existing record; false without one.
    bool updateProfile(const QRXProfilePtr &profile);
    // Signs the profile out (when it can), forgets it and deletes its files: the one it was loaded
    // from, those saves wrote, and the copies with its guid that loading passed over.
    void removeProfile(const QRXProfilePtr &profile);
    void removeProfileWithProfileGuid(const QString &guid);
    // Removes every profile whose whole identifier matches the regular expression.
    void removeProfilesWithIdentifier(const QString &identifierPattern);

    QList<QRXProfilePtr> profilesForIdentifier(const QString &identifierPattern) const;
    QList<QRXProfilePtr> allProfiles() const;
    std::optional<QString> identifierForProfileGuid(const QString &guid) const;
    QRXProfilePtr profileForGuid(const QString &guid) const;

    // Writes every record's file atomically; a failed write is logged and the others go on. A
    // record goes to "<identifier>.<guid>.plist" unless a file it was not loaded from has that
    // name: then it stays in the file it was loaded from (or, never loaded, is not written).
    // Returns the failures, one for each record not written, saying why.
    QList<QRXError> saveProfiles();
    // Writes the file of that one registered profile, as saveProfiles() does (creating the folder
    // first): what a change of one profile needs. The error says why it was not written (also a
    // profile that is not registered, or no folder set).
    std::optional<QRXError> saveProfile(const QRXProfilePtr &profile);
    // Loads every profile file of the folder; true when at least one loaded. Files that cannot be
    // loaded are skipped with one log line each and left untouched. Of files with the same guid one
    // is loaded: the one named "<identifier>.<guid>.plist", else the one changed last, else the
    // first by name; each of the others is logged once.
    bool loadProfiles();
    // The files of a registered profile: the one it was loaded from and those saves wrote, then
    // the copies with its guid that loading passed over. Removing the profile deletes them.
    QStringList filesForProfileGuid(const QString &guid) const;

    // Whether a guid or identifier may become part of a profile file's name.
    static bool isSafeFileNameComponent(const QString &component);

Q_SIGNALS:
    void allProfilesWillChange();
    void allProfilesDidChange();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qrx
