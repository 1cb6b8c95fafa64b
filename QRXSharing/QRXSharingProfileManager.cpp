/*
 * Keeps sharing profiles in a hash by guid and mirrors them to property list files in one folder.
 * Registration and loading both end in storeRecord(), which announces the change around the
 * insert; saving goes through writeRecord(), which picks the file. A second hash, also by guid,
 * remembers which files belong to a record, so that a save stays off files the record did not come
 * from and a removal can delete them. Set the folder and load before the first save, since a file
 * already on disk counts as foreign until it was loaded or written here.
 */
#include "QRXSharingProfileManager.h"

#include "Platform/QRXClassRegistry.h"
#include "Platform/QRXFileManager.h"
#include "Platform/QRXPropertyList.h"
#include "PluginFramework/QRXGuid.h"
#include "PluginFramework/QRXMetaClass.h"
#include "PluginFramework/QRXSharingProfileProtocol.h"
#include "QRXSharingOutputRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <thread>
#include <vector>

namespace qrx {

namespace {
const QString kGuidKey = QStringLiteral("guid");
const QString kIdentifierKey = QStringLiteral("identifier");
const QString kProfileDictKey = QStringLiteral("profileDict");
const QString kProfileClassKey = QStringLiteral("profileClass");
} // namespace

// The state behind the public class. m_profileSets and m_files are filled separately: a profile
// registered but not yet saved or loaded has an entry only in the first.
struct QRXSharingProfileManager::Private
{
    explicit Private(QRXSharingProfileManager *manager) : q(manager) {}

    struct LoadedFile
    {
        QString path;
        QDateTime modified;
        ProfileSet set;
    };
    // The files of a record: those it was loaded from or saved to, and copies with its guid that
    // were not loaded.
    struct FileRecord
    {
        // The first entry is the file a save falls back to when the usual name is taken, so order
        // matters: loading puts the chosen file there and saves append.
        QStringList own;
        QStringList duplicates;
    };

    QList<ProfileSet> profileSetsForIdentifier(const QString &identifierPattern) const;
    static QList<QRXProfilePtr> profileSetArraytoProfilesArray(const QList<ProfileSet> &sets);
    QString pathForRecord(const ProfileSet &set) const;
    // Loads one file; its contents when they were read already.
    std::optional<LoadedFile> loadProfileFromPath(const QString &fileName,
                                                  std::optional<QRXResult<QVariant>> alreadyRead = std::nullopt);
    static bool isProfileFileName(const QString &fileName);
    std::optional<QRXError> prepareFolder() const;
    std::optional<QRXError> writeRecord(const ProfileSet &set);
    QRXError saveFailure(const ProfileSet &set, const QString &reason) const;
    void storeRecord(const ProfileSet &set);

    QRXSharingProfileManager *q;
    QHash<QString, ProfileSet> m_profileSets;
    QHash<QString, FileRecord> m_files;   // by guid
    QUrl m_settingsPathOnDisk;
};

QRXSharingProfileManager::QRXSharingProfileManager(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
    registerFrameworkClasses();
}

QRXSharingProfileManager::~QRXSharingProfileManager() = default;

QUrl QRXSharingProfileManager::settingsPathOnDisk() const
{
    return d->m_settingsPathOnDisk;
}

void QRXSharingProfileManager::setSettingsPathOnDisk(const QUrl &folder)
{
    d->m_settingsPathOnDisk = folder;
}

bool QRXSharingProfileManager::isSafeFileNameComponent(const QString &component)
{
    // Dots inside the name are allowed, so "a.b" passes while ".." and "a/b" do not. A NUL would
    // end the path early in system calls that take C strings.
    return !component.isEmpty() && component != QLatin1String(".") && component != QLatin1String("..")
        && !component.contains(QLatin1Char('/')) && !component.contains(QChar(u'\0'));
}

void QRXSharingProfileManager::Private::storeRecord(const ProfileSet &set)
{
    // The signals bracket just the insert, so a listener still sees the old state at the first and
    // finds the new record at the second.
    Q_EMIT q->allProfilesWillChange();
    m_profileSets.insert(set.guid(), set);
    Q_EMIT q->allProfilesDidChange();
}

QString QRXSharingProfileManager::setProfile(const QRXProfilePtr &profile, const QString &identifier)
{
    if (!profile)
        return QString(QLatin1String(""));
    // The guid is the key of both hashes and part of the file name, so it must exist before the
    // record is stored. It is set on the caller's own object.
    if (profile->guid().isEmpty())
        profile->setGuid(QRXGuid::guid());
    d->storeRecord(ProfileSet::setWithProfile(profile, identifier));
    return profile->guid();
}

bool QRXSharingProfileManager::updateProfile(const QRXProfilePtr &profile)
{
    if (!profile)
        return false;
    const auto it = d->m_profileSets.constFind(profile->guid());
    if (it == d->m_profileSets.constEnd() || it->identifier().isEmpty())
        return false;
    setProfile(profile, it->identifier());
    return true;
}

void QRXSharingProfileManager::removeProfile(const QRXProfilePtr &profile)
{
    if (!profile)
        return;
    Q_EMIT allProfilesWillChange();
    // Sign-out is optional for a profile class, hence the cast. It runs while the record is still
    // registered, and also for a profile that is not registered at all.
    if (auto *signOut = dynamic_cast<QRXSharingProfileSignOutProtocol *>(profile.get()))
        signOut->signOut();
    // The record's files: the one it was loaded from, those saves wrote, and copies with its guid
    // that loading passed over (they would come back in its place). A file of its name that it was
    // not loaded from and cannot be read stays.
    QStringList paths;
    if (d->m_profileSets.contains(profile->guid())) {
        // take() reads the lists and drops the entry in one step. An unregistered profile skips
        // this, so no file is deleted for it.
        const Private::FileRecord files = d->m_files.take(profile->guid());
        paths = files.own + files.duplicates;
    }
    d->m_profileSets.remove(profile->guid());
    Q_EMIT allProfilesDidChange();
    for (const QString &path : std::as_const(paths))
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
    // The matches are a copied list, so each removal may change the hash while the loop runs. Two
    // matches give listeners three pairs of signals, two of them inside the outer one.
    for (const ProfileSet &set : d->profileSetsForIdentifier(identifierPattern))
        removeProfile(set.profile());
    Q_EMIT allProfilesDidChange();
}

QList<ProfileSet> QRXSharingProfileManager::Private::profileSetsForIdentifier(const QString &identifierPattern) const
{
    // Anchoring makes the pattern cover the whole identifier: "mail" matches "mail" but not
    // "mailbox". It also groups the pattern, so both sides of "a|b" are anchored.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(identifierPattern));
    QList<ProfileSet> matches;
    // A malformed pattern matches nothing, so a removal with it deletes nothing.
    if (!pattern.isValid())
        return matches;
    for (const ProfileSet &set : m_profileSets) {
        if (pattern.match(set.identifier()).hasMatch())
            matches.append(set);
    }
    return matches;
}

QList<QRXProfilePtr> QRXSharingProfileManager::Private::profileSetArraytoProfilesArray(const QList<ProfileSet> &sets)
{
    QList<QRXProfilePtr> profiles;
    profiles.reserve(sets.size());
    for (const ProfileSet &set : sets)
        profiles.append(set.profile());
    return profiles;
}

QList<QRXProfilePtr> QRXSharingProfileManager::profilesForIdentifier(const QString &identifierPattern) const
{
    return d->profileSetArraytoProfilesArray(d->profileSetsForIdentifier(identifierPattern));
}

QList<QRXProfilePtr> QRXSharingProfileManager::allProfiles() const
{
    return d->profileSetArraytoProfilesArray(d->m_profileSets.values());
}

std::optional<QString> QRXSharingProfileManager::identifierForProfileGuid(const QString &guid) const
{
    const auto it = d->m_profileSets.constFind(guid);
    if (it == d->m_profileSets.constEnd())
        return std::nullopt;
    return it->identifier();
}

QRXProfilePtr QRXSharingProfileManager::profileForGuid(const QString &guid) const
{
    const auto it = d->m_profileSets.constFind(guid);
    return it == d->m_profileSets.constEnd() ? nullptr : it->profile();
}

// Gives the usual file path of a record, or an empty one when no local folder is set or a part
// cannot be in a file name. writeRecord() turns the empty path into an error; loadProfiles()
// compares files against the result.
QString QRXSharingProfileManager::Private::pathForRecord(const ProfileSet &set) const
{
    if (!m_settingsPathOnDisk.isLocalFile() || !isSafeFileNameComponent(set.identifier())
        || !isSafeFileNameComponent(set.guid()))
        return {};
    // Both values go into one arg() call so that they are inserted together; chained calls would
    // expand a "%2" that happens to stand in the identifier.
    return QRXFileManager::pathInFolder(m_settingsPathOnDisk.toLocalFile(),
                                        QStringLiteral("%1.%2.plist").arg(set.identifier(), set.guid()));
}

std::optional<QRXError> QRXSharingProfileManager::Private::prepareFolder() const
{
    if (!m_settingsPathOnDisk.isLocalFile())
        return QRXError::withDescription(QString::fromLatin1(QRXPropertyList::ErrorDomain), QRXPropertyList::WriteFailed,
                                         QStringLiteral("The profile couldn\u2019t be saved."),
                                         QStringLiteral("No folder for profiles is set."));
    return QRXFileManager::createDirectory(m_settingsPathOnDisk.toLocalFile());
}

QRXError QRXSharingProfileManager::Private::saveFailure(const ProfileSet &set, const QString &reason) const
{
    qWarning("***ERROR*** writing profile %s - %s to disk", qPrintable(set.identifier()), qPrintable(set.guid()));
    return QRXError::withDescription(QString::fromLatin1(QRXPropertyList::ErrorDomain), QRXPropertyList::WriteFailed,
                                     QStringLiteral("The profile %1 couldn\u2019t be saved in \u201C%2\u201D.")
                                         .arg(set.guid(), m_settingsPathOnDisk.toLocalFile()),
                                     reason);
}

std::optional<QRXError> QRXSharingProfileManager::Private::writeRecord(const ProfileSet &set)
{
    auto failure = [&](const QString &reason) { return saveFailure(set, reason); };
    QString path = pathForRecord(set);
    const FileRecord files = m_files.value(set.guid());
    // Two records can share a name, because both parts may hold dots: identifier "a" with guid
    // "b.c" and identifier "a.b" with guid "c" both give "a.b.c.plist". Whichever is saved second
    // finds the file present but not in its own list and leaves it alone.
    if (!path.isEmpty() && !files.own.contains(path) && QFileInfo(path).exists()) {
        // Never over a file this record was not loaded from: the record stays in its own file
        // (a file named otherwise, loaded while another one with its guid has the name).
        path = files.own.isEmpty() ? QString() : files.own.constFirst();
        if (path.isEmpty()) {
            qWarning("profile file %s is not replaced: it was not loaded as profile %s",
                     qPrintable(pathForRecord(set)), qPrintable(set.guid()));
            return failure(QStringLiteral("The file \u201C%1\u201D belongs to another profile.").arg(pathForRecord(set)));
        }
    }
    if (path.isEmpty())
        return failure(QStringLiteral("The guid or identifier is not a plain file name."));
    const QVariantMap contents{{kGuidKey, set.guid()},
                               {kIdentifierKey, set.identifier()},
                               {kProfileDictKey, set.profile()->serializeToDictionary()},
                               {kProfileClassKey, set.profile()->qrxClass().name()}};
    if (const auto error = QRXPropertyList::writeFile(path, contents, QRXPropertyList::Format::XML))
        return failure(QStringLiteral("\u201C%1\u201D: %2").arg(path, error->localizedFailureReason()));
    // Recorded only after success, so a failed write does not make a file look like this record's
    // own. The first save of a new profile creates the entry here.
    if (!files.own.contains(path))
        m_files[set.guid()].own.append(path);
    return std::nullopt;
}

std::optional<QRXError> QRXSharingProfileManager::saveProfile(const QRXProfilePtr &profile)
{
    // The lookup is by guid, and what gets written is the registered object, not the one passed
    // in, should the two differ.
    const auto it = profile ? d->m_profileSets.constFind(profile->guid()) : d->m_profileSets.constEnd();
    if (it == d->m_profileSets.constEnd())
        return QRXError::withDescription(QString::fromLatin1(QRXPropertyList::ErrorDomain), QRXPropertyList::WriteFailed,
                                         QStringLiteral("The profile couldn\u2019t be saved."),
                                         QStringLiteral("It is not registered with the profile manager."));
    if (const auto error = d->prepareFolder())
        return d->saveFailure(*it, error->localizedDescription() + QLatin1Char(' ') + error->localizedFailureReason());
    return d->writeRecord(*it);
}

QList<QRXError> QRXSharingProfileManager::saveProfiles()
{
    QList<QRXError> failures;
    if (!d->m_settingsPathOnDisk.isLocalFile())
        return failures;
    d->prepareFolder();   // a failure shows in the writes below
    for (const ProfileSet &set : std::as_const(d->m_profileSets)) {
        if (auto error = d->writeRecord(set))
            failures.append(std::move(*error));
    }
    return failures;
}

bool QRXSharingProfileManager::loadProfiles()
{
    if (!d->m_settingsPathOnDisk.isLocalFile())
        return false;
    const QDir folder(d->m_settingsPathOnDisk.toLocalFile());
    if (!folder.exists())
        return false;
    // Sorted, so that which of two files with one guid is loaded never depends on the folder (by
    // the names' characters, as QDir::Name sorts, without the per-comparison work QDir does).
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    std::sort(names.begin(), names.end());
    // Reading and parsing the files is most of the work of a large folder: a few workers do it,
    // and the profiles are made here, in the names' order, as from one file after the other.
    std::vector<std::optional<QRXResult<QVariant>>> contents(static_cast<size_t>(names.size()));
    // With fewer names the slots stay empty, and loadProfileFromPath() reads each file itself on
    // the calling thread.
    constexpr qsizetype kFilesForWorkers = 64;
    if (names.size() >= kFilesForWorkers) {
        // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that one
        // worker, which also keeps the stride below from being zero.
        const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                // The names are dealt out by stride: with four workers, worker 1 reads indexes 1,
                // 5, 9 and so on. No two write the same slot and the vector is not resized, so no
                // lock is needed.
                for (qsizetype i = w; i < names.size(); i += workers) {
                    if (d->isProfileFileName(names.at(i)))
                        contents[static_cast<size_t>(i)] = QRXPropertyList::readFile(
                            QRXFileManager::pathInFolder(d->m_settingsPathOnDisk.toLocalFile(), names.at(i)));
                }
            });
        }
        // The slots must be filled before they are moved out below, and the lambdas refer to local
        // variables that have to outlive the threads.
        for (std::thread &thread : threads)
            thread.join();
    }
    QHash<QString, QList<Private::LoadedFile>> byGuid;
    QStringList guidsInOrder;
    for (qsizetype i = 0; i < names.size(); ++i) {
        std::optional<Private::LoadedFile> loaded = d->loadProfileFromPath(names.at(i), std::move(contents[static_cast<size_t>(i)]));
        if (!loaded)
            continue;
        const QString guid = loaded->set.guid();
        // A QHash would lose the order of the names, so the guids are also listed as first met;
        // records are stored and announced in that order.
        if (!byGuid.contains(guid))
            guidsInOrder.append(guid);
        byGuid[guid].append(std::move(*loaded));
    }
    for (const QString &guid : std::as_const(guidsInOrder)) {
        QList<Private::LoadedFile> files = byGuid.take(guid);
        if (files.size() > 1) {
            for (Private::LoadedFile &file : files)
                file.modified = QFileInfo(file.path).lastModified();   // only asked when files compete
        }
        // The file save writes for that record wins, else the one changed last, else the first name.
        const auto winner = std::min_element(files.cbegin(), files.cend(), [this](const Private::LoadedFile &a, const Private::LoadedFile &b) {
            // A file has its usual name when its path equals the one built from its own contents.
            // A renamed copy fails this test, so it loses even when it is newer.
            const bool aCanonical = a.path == d->pathForRecord(a.set);
            const bool bCanonical = b.path == d->pathForRecord(b.set);
            if (aCanonical != bCanonical)
                return aCanonical;
            return a.modified > b.modified;   // stable: equal times keep the name order
        });
        // Set before storeRecord() so that a listener to its signals already gets the right answer
        // from filesForProfileGuid(). Lists from an earlier load are replaced, not extended.
        Private::FileRecord &record = d->m_files[guid];
        record.own = QStringList{winner->path};
        record.duplicates.clear();
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (it == winner)
                continue;
            record.duplicates.append(it->path);
            qWarning("profile file %s is not loaded: it holds the guid %s of %s, which is loaded in its place",
                     qPrintable(it->path), qPrintable(guid), qPrintable(winner->path));
        }
        // Replaces a record in memory with this guid; records whose guid is in no loaded file
        // stay.
        d->storeRecord(winner->set);
    }
    return !guidsInOrder.isEmpty();
}

bool QRXSharingProfileManager::Private::isProfileFileName(const QString &fileName)
{
    // suffix() takes what follows the last dot, so dots in the identifier or guid do not matter.
    // The comparison is case-sensitive: "x.PLIST" is passed over.
    return QFileInfo(fileName).suffix() == QLatin1String("plist");
}

// Checks a file step by step and gives up at the first failure. The result is only a candidate:
// nothing is registered until loadProfiles() has compared the files of its guid.
std::optional<QRXSharingProfileManager::Private::LoadedFile>
QRXSharingProfileManager::Private::loadProfileFromPath(const QString &fileName, std::optional<QRXResult<QVariant>> alreadyRead)
{
    if (!isProfileFileName(fileName))
        return std::nullopt;   // not a profile file: nothing to say
    const QString path = QRXFileManager::pathInFolder(m_settingsPathOnDisk.toLocalFile(), fileName);
    auto skip = [&path](const QString &reason) -> std::optional<LoadedFile> {
        qWarning("profile file %s is not loaded: %s", qPrintable(path), qPrintable(reason));
        return std::nullopt;
    };
    // Uses the worker's result when there is one, a failed read included, so no file is read
    // twice.
    const QRXResult<QVariant> root = alreadyRead ? std::move(*alreadyRead) : QRXPropertyList::readFile(path);
    if (!root)
        return skip(root.error().localizedFailureReason());
    if (root.value().typeId() != QMetaType::QVariantMap)
        return skip(QStringLiteral("its root is not a dictionary"));
    const QVariantMap contents = root.value().toMap();
    const QVariant guid = contents.value(kGuidKey);
    // Only the guid is required: a file without an identifier belongs to the output of its profile
    // class, and the next save writes that identifier back.
    const QVariant identifier = contents.contains(kIdentifierKey)
        ? contents.value(kIdentifierKey)
        : QVariant(outputIdentifierForProfileClass(contents.value(kProfileClassKey).toString()));
    // The type is checked before toString(), which would turn a number into text and let it pass.
    // The name test applies here because guid and identifier later build a path.
    if (guid.typeId() != QMetaType::QString || !isSafeFileNameComponent(guid.toString()))
        return skip(QStringLiteral("it has no usable \"guid\""));
    if (identifier.typeId() != QMetaType::QString || !isSafeFileNameComponent(identifier.toString()))
        return skip(contents.contains(kIdentifierKey) ? QStringLiteral("it has no usable \"identifier\"")
                                                      : QStringLiteral("it has no \"identifier\" and no output has its profile class"));

    const QString className = contents.value(kProfileClassKey).toString();
    const auto *profileClass = dynamic_cast<const QRXProfileClass *>(QRXClassRegistry::shared().classNamed(className));
    if (!profileClass)
        return skip(QStringLiteral("no output has the profile class \"%1\"").arg(className));
    // Stays without a value when the key is absent, so the class can tell missing settings from an
    // empty dictionary.
    std::optional<QVariantMap> profileDict;
    if (contents.contains(kProfileDictKey)) {
        if (contents.value(kProfileDictKey).typeId() != QMetaType::QVariantMap)
            return skip(QStringLiteral("its \"profileDict\" is not a dictionary"));
        profileDict = contents.value(kProfileDictKey).toMap();
    }
    const QRXProfilePtr profile = profileClass->profileWithDictionary(profileDict);
    if (!profile)
        return skip(QStringLiteral("the output %1 refused its settings").arg(identifier.toString()));
    // The record must be found under the guid its file holds, whatever guid the new object started
    // with.
    profile->setGuid(guid.toString());
    return LoadedFile{path, QDateTime(), ProfileSet::setWithProfile(profile, identifier.toString())};
}

QStringList QRXSharingProfileManager::filesForProfileGuid(const QString &guid) const
{
    // value() gives an empty record for an unknown guid, and so an empty list for a profile not
    // yet saved or loaded.
    const Private::FileRecord files = d->m_files.value(guid);
    return files.own + files.duplicates;
}

} // namespace qrx
