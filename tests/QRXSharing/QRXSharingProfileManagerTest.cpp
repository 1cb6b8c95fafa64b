/*
 * Runs the profile manager against real property list files in a temporary folder and checks what
 * it keeps in memory, on disk and in its log. The usual path is to register profiles or write
 * files by hand, call saveProfiles or loadProfiles, then compare the manager's answers with the
 * folder's contents. A second manager pointed at the same folder shows what survives on disk,
 * since the two share nothing else. The fixture also records change signals as text, so a test can
 * check how they nest. Rules for files that share a guid are checked by one parameterised test
 * over a table of cases.
 */
#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharing/QRXSharingProfileManager.h>

#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProfile.h>
#include <tests/support/QRXWarningLog.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qrx;
using qrx::test::QRXTestProfile;

namespace {

// These serve both as identifiers and as patterns for profilesForIdentifier. The shared prefix
// lets one pattern cover all three, and the dots in them match any character when used that way.
const QString kFileSystem = QStringLiteral("com.velmarine.shareplugin.FileSystem");
const QString kFTP = QStringLiteral("com.velmarine.shareplugin.FTP");
const QString kBox = QStringLiteral("com.velmarine.shareplugin.Box");

// Leaving out the guid hands setProfile a profile without one, which makes the manager assign it;
// passing a guid fixes the file name and lookups in advance.
std::shared_ptr<QRXTestProfile> makeProfile(const QString &name, const QString &guid = {})
{
    auto profile = std::make_shared<QRXTestProfile>();
    profile->name = name;
    profile->setGuid(guid);
    return profile;
}

// Google Test builds a new fixture object for each test, so no folder, manager or recorded signal
// carries over from one test to the next.
class ProfileManagerTest : public testing::Test
{
protected:
    // The test class is registered before anything loads because profile files refer to it by its
    // name as text. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        QRXTestProfile::registerClass();
        ASSERT_TRUE(folder.isValid());
        manager.setSettingsPathOnDisk(QUrl::fromLocalFile(folder.path()));
        // Each signal adds one bracket, so the string shows order and nesting at once: "<>" is a
        // single change, and "<<>>" is a change announced inside another.
        QObject::connect(&manager, &QRXSharingProfileManager::allProfilesWillChange, [this] { events += u'<'; });
        QObject::connect(&manager, &QRXSharingProfileManager::allProfilesDidChange, [this] { events += u'>'; });
    }

    QString path(const QString &name) const { return folder.filePath(name); }

    // writeFile gives a value that tests true on failure, hence ASSERT_FALSE. A failure leaves
    // only this helper, so the calling test carries on and reports its own failures too.
    void writePlist(const QString &name, const QVariant &root) const
    {
        ASSERT_FALSE(QRXPropertyList::writeFile(path(name), root, QRXPropertyList::Format::XML));
    }

    // Builds the same root dictionary that saveProfiles writes, so it can be both input for a load
    // and the expected value after a save. The class name is a parameter so that tests can name
    // classes that must not load.
    static QVariantMap record(const QString &guid, const QString &identifier, const QString &name,
                              const QString &profileClass = QStringLiteral("QRXTestProfile"))
    {
        return {{QStringLiteral("guid"), guid},
                {QStringLiteral("identifier"), identifier},
                {QStringLiteral("profileDict"), QVariantMap{{QStringLiteral("name"), name}}},
                {QStringLiteral("profileClass"), profileClass}};
    }

    // Declared before the manager so that it is destroyed after it: the folder and its files
    // outlast the manager that works on them.
    QTemporaryDir folder;
    QRXSharingProfileManager manager;
    QString events;
};

TEST_F(ProfileManagerTest, SavedProfilesLoadBackInAFreshManager)
{
    auto withGuid = makeProfile(QStringLiteral("fixed"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    auto withoutGuid = makeProfile(QStringLiteral("new"));
    // A guid the profile already has must come back unchanged.
    EXPECT_EQ(manager.setProfile(withGuid, kFileSystem), withGuid->guid());
    const QString newGuid = manager.setProfile(withoutGuid, kFTP);
    // A UUID without braces has 32 hexadecimal digits and 4 hyphens, 36 characters; with braces it
    // would be 38.
    EXPECT_EQ(newGuid.size(), 36);
    // The new guid must be put into the profile itself as well as returned, or the object and the
    // manager's record would disagree.
    EXPECT_EQ(withoutGuid->guid(), newGuid);
    manager.saveProfiles();

    // The canonical file name is the identifier, a dot, the guid and the suffix. Removal and
    // duplicate handling depend on this form, so a change to it affects most tests here.
    const QString fileName = kFTP + QLatin1Char('.') + newGuid + QStringLiteral(".plist");
    const auto stored = QRXPropertyList::readFile(path(fileName));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value().toMap(), record(newGuid, kFTP, QStringLiteral("new")));   // exactly four keys
    EXPECT_TRUE(QFile(path(fileName)).open(QIODevice::ReadOnly));
    EXPECT_TRUE(QFile::exists(path(kFileSystem + QStringLiteral(".11111111-2222-3333-4444-555555555555.plist"))));

    // This manager has seen none of the setProfile calls, so whatever it returns was read from the
    // files.
    QRXSharingProfileManager reloaded;
    reloaded.setSettingsPathOnDisk(QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(reloaded.loadProfiles());
    EXPECT_EQ(reloaded.allProfiles().size(), 2);
    const auto back = std::dynamic_pointer_cast<QRXTestProfile>(reloaded.profileForGuid(newGuid));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, QLatin1String("new"));
    EXPECT_EQ(reloaded.identifierForProfileGuid(newGuid), kFTP);
    EXPECT_EQ(reloaded.profilesForIdentifier(kFileSystem).size(), 1);
}

TEST_F(ProfileManagerTest, RegisteringTheSameGuidReplacesTheRecord)
{
    auto profile = makeProfile(QStringLiteral("a"));
    const QString guid = manager.setProfile(profile, kBox);
    // A different object with the guid of the first. The manager must then return this pointer and
    // still count one profile, not keep the old object or add a second record.
    auto edited = makeProfile(QStringLiteral("b"), guid);
    EXPECT_EQ(manager.setProfile(edited, kBox), guid);
    ASSERT_EQ(manager.allProfiles().size(), 1);
    EXPECT_EQ(manager.profileForGuid(guid), edited);
    // updateProfile accepts only a guid that is already registered. An unknown guid or a null
    // profile gives false and adds nothing, which the final count of 1 confirms.
    EXPECT_TRUE(manager.updateProfile(edited));
    EXPECT_FALSE(manager.updateProfile(makeProfile(QStringLiteral("never registered"), QStringLiteral("X"))));
    EXPECT_FALSE(manager.updateProfile(nullptr));
    EXPECT_EQ(manager.allProfiles().size(), 1);
}

TEST_F(ProfileManagerTest, RemovalSignsOutForgetsAndDeletesTheFile)
{
    auto profile = makeProfile(QStringLiteral("gone"));
    const QString guid = manager.setProfile(profile, kBox);
    manager.saveProfiles();
    const QString file = path(kBox + QLatin1Char('.') + guid + QStringLiteral(".plist"));
    ASSERT_TRUE(QFile::exists(file));

    manager.removeProfileWithProfileGuid(guid);
    // The count lives in the profile object, which the test still holds after the manager has let
    // go of it. It must stay at 1 when the same guid is removed again.
    EXPECT_EQ(profile->signOutCount, 1);
    EXPECT_EQ(manager.profileForGuid(guid), nullptr);
    EXPECT_FALSE(QFile::exists(file));
    manager.removeProfileWithProfileGuid(guid);   // nothing left to remove
    EXPECT_EQ(profile->signOutCount, 1);

    // A profile that was never registered has no file; removing it still signs it out.
    auto stranger = makeProfile(QStringLiteral("stranger"), QStringLiteral("S"));
    manager.removeProfile(stranger);
    EXPECT_EQ(stranger->signOutCount, 1);
}

TEST_F(ProfileManagerTest, IdentifierPatternsMatchTheWholeIdentifier)
{
    manager.setProfile(makeProfile(QStringLiteral("1")), kFTP);
    manager.setProfile(makeProfile(QStringLiteral("2")), kFTP + QStringLiteral("X"));
    manager.setProfile(makeProfile(QStringLiteral("3")), kBox);
    // Patterns are case-sensitive regular expressions that must cover the whole identifier. With
    // FTP, FTPX and Box registered, "FTP" finds one because FTPX has a letter left over, "FTP."
    // finds only FTPX because the dot needs one more character, and "FT" finds none. The lone "("
    // is not a valid expression and must give an empty result.
    const struct
    {
        QString pattern;
        qsizetype count;
    } cases[] = {
        {kFTP, 1},
        {QStringLiteral("com.velmarine.shareplugin.ftp"), 0},
        {QStringLiteral("com.velmarine.shareplugin.FT"), 0},
        {QStringLiteral("com.velmarine.shareplugin..*"), 3},
        {QStringLiteral("com.velmarine.shareplugin.FTP."), 1},
        {QStringLiteral("com.velmarine.shareplugin.(FTP|Box)"), 2},
        {QStringLiteral("("), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(manager.profilesForIdentifier(c.pattern).size(), c.count) << qPrintable(c.pattern);
}

TEST_F(ProfileManagerTest, AnnouncementsComeInNestedPairs)
{
    auto first = makeProfile(QStringLiteral("1"));
    manager.setProfile(first, kFTP);
    EXPECT_EQ(events, QLatin1String("<>"));
    events.clear();
    // A null and an empty QString compare equal, so this check alone would accept either; the
    // isNull check on the next call tells them apart.
    EXPECT_EQ(manager.setProfile(nullptr, kFTP), QLatin1String(""));
    EXPECT_FALSE(manager.setProfile(nullptr, kFTP).isNull());
    EXPECT_TRUE(events.isEmpty());

    manager.setProfile(makeProfile(QStringLiteral("2")), kFTP);
    manager.setProfile(makeProfile(QStringLiteral("3")), kBox);
    events.clear();
    // Two FTP profiles are registered by now, so the result is one outer pair for the whole call
    // with an inner pair for each removal: "<", "<>", "<>", ">". The Box profile is the one left.
    manager.removeProfilesWithIdentifier(kFTP);
    EXPECT_EQ(events, QLatin1String("<<><>>"));
    EXPECT_EQ(manager.allProfiles().size(), 1);

    events.clear();
    // With no match the outer pair is still sent, so a listener can't take a pair as proof that
    // something changed.
    manager.removeProfilesWithIdentifier(QStringLiteral("com.velmarine.shareplugin.Nothing"));
    EXPECT_EQ(events, QLatin1String("<>"));

    events.clear();
    manager.removeProfile(nullptr);
    EXPECT_TRUE(events.isEmpty());
    // Removing a single profile directly sends one plain pair, without the outer pair of the
    // removal by identifier.
    manager.removeProfile(manager.allProfiles().first());
    EXPECT_EQ(events, QLatin1String("<>"));
}

TEST_F(ProfileManagerTest, LoadingSkipsWhatItCannotReadAndKeepsTheRest)
{
    writePlist(kFTP + QStringLiteral(".A.plist"), record(QStringLiteral("A"), kFTP, QStringLiteral("good")));
    // The guid and identifier come from the contents, so a file name that matches neither must not
    // stop the load.
    writePlist(QStringLiteral("renamed by hand.plist"), record(QStringLiteral("B"), kBox, QStringLiteral("renamed")));
    // Only the lower-case suffix marks a profile file. This one holds a good record, yet it is
    // neither loaded nor mentioned in the log.
    writePlist(QStringLiteral("upper.PLIST"), record(QStringLiteral("C"), kBox, QStringLiteral("upper")));
    writePlist(QStringLiteral("unknown.plist"), record(QStringLiteral("D"), kBox, QStringLiteral("x"), QStringLiteral("NoSuchProfile")));
    writePlist(QStringLiteral("notAProfileClass.plist"),
               record(QStringLiteral("E"), kBox, QStringLiteral("x"), QStringLiteral("QRXSharingCaptureInfo")));
    // The guid becomes part of a file name on save and removal, so one with path separators has to
    // be refused at load.
    writePlist(QStringLiteral("traversal.plist"), record(QStringLiteral("../../evil"), kBox, QStringLiteral("x")));
    writePlist(QStringLiteral("dotdot.plist"), record(QStringLiteral(".."), kBox, QStringLiteral("x")));
    writePlist(QStringLiteral("badIdentifier.plist"), record(QStringLiteral("F"), QStringLiteral("a/b"), QStringLiteral("x")));
    writePlist(QStringLiteral("noGuid.plist"), QVariantMap{{QStringLiteral("identifier"), kBox}});
    // A number must not be turned into the text "5" and accepted as a guid.
    writePlist(QStringLiteral("numberGuid.plist"), QVariantMap{{QStringLiteral("guid"), qint64(5)}, {QStringLiteral("identifier"), kBox}});
    writePlist(QStringLiteral("arrayRoot.plist"), QVariantList{QStringLiteral("guid")});
    QVariantMap wrongDict = record(QStringLiteral("G"), kBox, QStringLiteral("x"));
    wrongDict.insert(QStringLiteral("profileDict"), QStringLiteral("not a dictionary"));
    writePlist(QStringLiteral("wrongDict.plist"), wrongDict);
    QVariantMap refused = record(QStringLiteral("H"), kBox, QStringLiteral("x"));
    // This record is well formed down to its keys; it is the contents of profileDict that make the
    // load fail, a later stage than the files above.
    refused.insert(QStringLiteral("profileDict"), QVariantMap{{QStringLiteral("refuse"), true}});
    writePlist(QStringLiteral("refused.plist"), refused);
    QFile garbage(path(QStringLiteral("garbage.plist")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The length is given because the data starts with a zero byte, where a write of a plain C
    // string would stop at once. The 34 is the literal's 33 bytes plus its terminating zero.
    garbage.write("\x00\x01 definitely not a property list", 34);
    // Closing flushes the buffered bytes, so the loader finds them on disk.
    garbage.close();
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.plist")));
    // Taken after all the files are in place and sorted by name, so the comparison after loading
    // depends only on which entries exist. It includes the folder with the profile suffix.
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);

    testing::internal::CaptureStderr();
    ASSERT_TRUE(manager.loadProfiles());
    const std::string log = testing::internal::GetCapturedStderr();
    QStringList loaded;
    for (const QRXProfilePtr &profile : manager.allProfiles())
        loaded << profile->guid();
    // Sorted because the order of allProfiles is not what is being tested.
    loaded.sort();
    EXPECT_EQ(loaded, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Each profile file that cannot be loaded is named in one line; other files go unmentioned.
    for (const char *name : {"unknown.plist", "notAProfileClass.plist", "traversal.plist", "dotdot.plist",
                             "badIdentifier.plist", "noGuid.plist", "numberGuid.plist", "arrayRoot.plist",
                             "wrongDict.plist", "refused.plist", "garbage.plist"}) {
        const std::string line = "profile file " + path(QString::fromLatin1(name)).toStdString() + " is not loaded: ";
        // The full path and the text around it are searched for, so that one name inside another
        // can't match by accident. The second search starts one past the first hit to find a
        // repeat. If there was no hit, npos + 1 wraps to 0 and the search runs from the start and
        // again finds nothing.
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << name << "\n" << log;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << name << " logged twice";
    }
    EXPECT_EQ(log.find("upper.PLIST"), std::string::npos) << log;
    EXPECT_EQ(log.find(kFTP.toStdString() + ".A.plist"), std::string::npos) << log;
    // Two profiles load and two separate pairs are sent, with no outer pair around the load.
    EXPECT_EQ(events, QLatin1String("<><>"));
    // Nothing on disk was renamed or deleted.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), before);

    // The renamed file's profile is saved under its canonical name beside the old file.
    manager.saveProfiles();
    EXPECT_TRUE(QFile::exists(path(kBox + QStringLiteral(".B.plist"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("renamed by hand.plist"))));
}

// A folder of many files loads as one of a few does (its files are read by several workers): the
// same profiles, each file that cannot load named once, and the file save writes winning over a
// copy with its guid.
TEST_F(ProfileManagerTest, AFolderOfManyFilesLoadsAsAFewDo)
{
    // The same checks run on a small and a large folder, so a difference in how the files are
    // shared among workers would show. The trace adds the count to any failure message.
    for (const int good : {10, 300}) {
        SCOPED_TRACE(good);
        QTemporaryDir many;
        QRXSharingProfileManager loader;
        loader.setSettingsPathOnDisk(QUrl::fromLocalFile(many.path()));
        auto write = [&](const QString &name, const QVariant &root) {
            ASSERT_FALSE(QRXPropertyList::writeFile(many.filePath(name), root, QRXPropertyList::Format::XML));
        };
        for (int i = 0; i < good; ++i) {
            // Padded to four digits, so index 7 gives G0007.
            const QString guid = QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0'));
            write(kBox + QLatin1Char('.') + guid + QStringLiteral(".plist"), record(guid, kBox, guid));
        }
        // This file and copy.plist hold the same guid but different names, so the name of the
        // loaded profile tells which file won.
        write(kBox + QStringLiteral(".SAME.plist"), record(QStringLiteral("SAME"), kBox, QStringLiteral("canonical")));
        write(QStringLiteral("copy.plist"), record(QStringLiteral("SAME"), kBox, QStringLiteral("copy")));
        write(QStringLiteral("noGuid.plist"), QVariantMap{{QStringLiteral("identifier"), kBox}});
        write(QStringLiteral("unknown.plist"), record(QStringLiteral("U"), kBox, QStringLiteral("x"), QStringLiteral("NoSuchProfile")));
        write(QStringLiteral("arrayRoot.plist"), QVariantList{QStringLiteral("guid")});
        QFile garbage(many.filePath(QStringLiteral("garbage.plist")));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("\x00\x01 definitely not a property list", 34);
        garbage.close();
        ASSERT_TRUE(QDir(many.path()).mkdir(QStringLiteral("folder.plist")));

        testing::internal::CaptureStderr();
        ASSERT_TRUE(loader.loadProfiles());
        const std::string log = testing::internal::GetCapturedStderr();
        // The extra one is SAME: 11 profiles for 10 good files and 301 for 300. The copy, the
        // damaged files and the folder must add nothing.
        EXPECT_EQ(loader.allProfiles().size(), good + 1);
        const auto same = std::dynamic_pointer_cast<QRXTestProfile>(loader.profileForGuid(QStringLiteral("SAME")));
        ASSERT_TRUE(same);
        EXPECT_EQ(same->name, QLatin1String("canonical"));
        const auto last = std::dynamic_pointer_cast<QRXTestProfile>(
            loader.profileForGuid(QStringLiteral("G%1").arg(good - 1, 4, 10, QLatin1Char('0'))));
        ASSERT_TRUE(last);
        // Each good file was written with its guid as the profile's name, so a mismatch would mean
        // that the contents of two files had been mixed up.
        EXPECT_EQ(last->name, last->guid());
        // The losing copy is reported in the same way as the files that can't be read.
        for (const char *name : {"copy.plist", "noGuid.plist", "unknown.plist", "arrayRoot.plist", "garbage.plist"}) {
            const std::string line = "profile file " + many.filePath(QString::fromLatin1(name)).toStdString() + " is not loaded";
            const size_t at = log.find(line);
            EXPECT_NE(at, std::string::npos) << name << "\n" << log;
            EXPECT_EQ(log.find(line, at + 1), std::string::npos) << name << " logged twice";
        }
    }
}

// Anything but a regular file under a profile's name (a named pipe would block its open for ever)
// is skipped with one line, and the other profiles load.
TEST_F(ProfileManagerTest, ANamedPipeAmongTheProfilesIsSkippedAtOnce)
{
    writePlist(kFTP + QStringLiteral(".A.plist"), record(QStringLiteral("A"), kFTP, QStringLiteral("good")));
    const QString pipe = path(kBox + QStringLiteral(".P.plist"));
    // Mode 0600 gives the owner access, so the pipe is skipped for its type and not for its
    // permissions. Its name has the canonical form, so the name gives no reason to pass over it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    qrx::test::QRXWarningLog log;
    ASSERT_TRUE(manager.loadProfiles());
    EXPECT_EQ(manager.allProfiles().size(), 1);
    // Exactly one message also proves that the good file was not complained about.
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_TRUE(log.messages.first().contains(pipe)) << qPrintable(log.messages.first());
    EXPECT_TRUE(log.messages.first().contains(QLatin1String("It is a named pipe, not a regular file.")))
        << qPrintable(log.messages.first());
}

// Only the guid is required: a file without an identifier belongs to the output of its profile
// class, and the next save writes the identifier back. A class of no output cannot be placed.
TEST_F(ProfileManagerTest, AFileWithoutAnIdentifierLoadsAndGetsItBack)
{
    QVariantMap withoutIdentifier = record(QStringLiteral("NOID"), QString(), QString(), QStringLiteral("FTPProfile"));
    // The key is taken out altogether, since an empty identifier in the file would be a different
    // case from a missing one.
    withoutIdentifier.remove(QStringLiteral("identifier"));
    withoutIdentifier.insert(QStringLiteral("profileDict"), QVariantMap{{QStringLiteral("host"), QStringLiteral("h")}});
    writePlist(QStringLiteral("hand-written.plist"), withoutIdentifier);
    // This record keeps the default test class, which belongs to no output, so there is nothing to
    // derive an identifier from and the count below stays at 1.
    QVariantMap ofNoOutput = record(QStringLiteral("NOOUTPUT"), QString(), QStringLiteral("x"));
    ofNoOutput.remove(QStringLiteral("identifier"));
    writePlist(QStringLiteral("of-no-output.plist"), ofNoOutput);

    ASSERT_TRUE(manager.loadProfiles());
    ASSERT_EQ(manager.allProfiles().size(), 1);
    EXPECT_EQ(manager.identifierForProfileGuid(QStringLiteral("NOID")), kFTP);
    EXPECT_TRUE(manager.updateProfile(manager.profileForGuid(QStringLiteral("NOID"))));

    manager.saveProfiles();
    // The canonical name is built from the derived identifier, so the record moves from
    // hand-written.plist to a file under the FTP identifier.
    const auto stored = QRXPropertyList::readFile(path(kFTP + QStringLiteral(".NOID.plist")));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value().toMap().value(QStringLiteral("identifier")), kFTP);
    EXPECT_EQ(stored.value().toMap().value(QStringLiteral("profileClass")), QLatin1String("FTPProfile"));
}

// Files with one guid: which is loaded, and that saving never writes over the others.
struct DuplicateCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    // File names, oldest first (one second apart).
    QStringList files;
    // Left empty when all the files are good; no file name equals it then, so each file gets a
    // valid record.
    QString damaged;       // one of them that holds bytes that cannot load
    QString loaded;        // the name whose profile is loaded (its "name" is the file's name)
    QString savedTo;       // where the next save writes the record
};

// Google Test finds this overload by argument type and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const DuplicateCase &testCase, std::ostream *os) { *os << testCase.name; }

class ProfileManagerDuplicates : public ProfileManagerTest, public testing::WithParamInterface<DuplicateCase>
{
};

// Goes through the whole life of a duplicated guid in one folder: load and pick a file, edit and
// save, then remove. Each stage relies on the state left by the one before, so they can't be
// reordered.
TEST_P(ProfileManagerDuplicates, OneIsLoadedTheOthersAreLoggedOnceAndNeverWrittenOver)
{
    // Times start 100 seconds back and rise by one second a file, so two files get -100 and -99.
    // That keeps the order clear even where the file system stores whole seconds, and leaves them
    // all in the past.
    QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-100);
    for (const QString &name : GetParam().files) {
        if (name == GetParam().damaged) {
            QFile damaged(path(name));
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write("bplist00 damaged");
        } else {
            // The profile's name is set to the file's name, which is how the test later learns
            // which file was loaded.
            writePlist(name, record(QStringLiteral("SAME"), kBox, name));
        }
        QFile file(path(name));
        // setFileTime needs an open file, and ReadWrite opens it without cutting its contents. The
        // writers above are closed by now, so no late flush can change the time again.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        when = when.addSecs(1);
    }
    // The exact bytes are kept, so even a rewrite with equal contents but a different layout
    // counts as written over.
    QHash<QString, QByteArray> before;
    for (const QString &name : GetParam().files) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before.insert(name, file.readAll());
    }

    testing::internal::CaptureStderr();
    ASSERT_TRUE(manager.loadProfiles());
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(manager.allProfiles().size(), 1);
    const auto loaded = std::dynamic_pointer_cast<QRXTestProfile>(manager.profileForGuid(QStringLiteral("SAME")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name, GetParam().loaded);
    const QStringList files = manager.filesForProfileGuid(QStringLiteral("SAME"));
    ASSERT_FALSE(files.isEmpty());
    // The file that was loaded comes first in the list.
    EXPECT_EQ(files.first(), path(GetParam().loaded));
    for (const QString &name : GetParam().files) {
        const std::string line = "profile file " + path(name).toStdString() + " is not loaded";
        const size_t at = log.find(line);
        if (name == GetParam().loaded) {
            EXPECT_EQ(at, std::string::npos) << log;
        } else {
            EXPECT_NE(at, std::string::npos) << name.toStdString() << "\n" << log;
            EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged twice: " << log;
        }
    }

    // The manager holds this same object through a shared pointer, so the edit is saved without
    // another setProfile.
    loaded->name = QStringLiteral("edited");
    manager.saveProfiles();
    for (const QString &name : GetParam().files) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Only the target of the save may change. In newestOfTwoCopies the target is the canonical
        // file, which is not among the inputs, so both copies must keep their bytes, including the
        // one that was loaded.
        if (name != GetParam().savedTo) {
            EXPECT_EQ(file.readAll(), before.value(name)) << name.toStdString() << " was written over";
        }
    }
    const auto saved = QRXPropertyList::readFile(path(GetParam().savedTo));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.value().toMap().value(QStringLiteral("profileDict")).toMap().value(QStringLiteral("name")),
              QVariant(QStringLiteral("edited")));

    // Removing the profile removes every file with its guid: it does not come back.
    manager.removeProfile(loaded);
    QRXSharingProfileManager fresh;
    fresh.setSettingsPathOnDisk(QUrl::fromLocalFile(folder.path()));
    testing::internal::CaptureStderr();
    // The result is not checked, because the folder may hold nothing or only a damaged file by
    // now; what matters is that the guid is gone.
    fresh.loadProfiles();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fresh.profileForGuid(QStringLiteral("SAME")));
    const QStringList left = QDir(folder.path()).entryList(QDir::Files);
    // A damaged file has no readable guid to tie it to the profile, so removal leaves it in place,
    // canonical name or not.
    EXPECT_EQ(left, GetParam().damaged.isEmpty() ? QStringList() : QStringList{GetParam().damaged});
}

// Spells out kBox, the guid SAME and the suffix. It has to match the records the test writes, or
// the canonical cases would turn into plain copies.
const QString kCanonical = QStringLiteral("com.velmarine.shareplugin.Box.SAME.plist");

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileManagerDuplicates,
    testing::Values(
        // The file save writes wins over a newer stray copy, which stays as it is.
        DuplicateCase{"canonicalOverNewerCopy", {kCanonical, QStringLiteral("copy.plist")}, {}, kCanonical, kCanonical},
        DuplicateCase{"canonicalOverOlderCopy", {QStringLiteral("copy.plist"), kCanonical}, {}, kCanonical, kCanonical},
        // Without it, the newest; the record is then saved under the canonical name.
        DuplicateCase{"newestOfTwoCopies", {QStringLiteral("b.plist"), QStringLiteral("a.plist")}, {}, QStringLiteral("a.plist"),
                      kCanonical},
        // A canonical file that cannot be loaded is not written over: the record stays in its own.
        DuplicateCase{"damagedCanonical", {QStringLiteral("copy.plist"), kCanonical}, kCanonical, QStringLiteral("copy.plist"),
                      QStringLiteral("copy.plist")}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST_F(ProfileManagerTest, OfFilesChangedAtOnceTheFirstByNameIsLoaded)
{
    // One time for all three files leaves only the name to decide. They are written in the order
    // b, a, c, so the expected a is neither the first nor the last one written.
    const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-10);
    for (const QString &name : {QStringLiteral("b.plist"), QStringLiteral("a.plist"), QStringLiteral("c.plist")}) {
        writePlist(name, record(QStringLiteral("SAME"), kBox, name));
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    testing::internal::CaptureStderr();
    ASSERT_TRUE(manager.loadProfiles());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::dynamic_pointer_cast<QRXTestProfile>(manager.profileForGuid(QStringLiteral("SAME")))->name,
              QStringLiteral("a.plist"));
}

TEST_F(ProfileManagerTest, NothingToLoadWithoutAFolderOrProfiles)
{
    // loadProfiles gives false in three situations: a folder that exists but is empty, no folder
    // set at all, and a path to a folder that doesn't exist.
    EXPECT_FALSE(manager.loadProfiles());   // empty folder
    QRXSharingProfileManager unset;
    EXPECT_FALSE(unset.loadProfiles());
    unset.setSettingsPathOnDisk(QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(unset.loadProfiles());
    unset.setProfile(makeProfile(QStringLiteral("x")), kBox);
    unset.saveProfiles();   // creates the missing folder
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("missing"))).entryList(QDir::Files).size(), 1);
}

TEST_F(ProfileManagerTest, UnsafeGuidsAndIdentifiersAreNeverWrittenOrDeleted)
{
    // A file that an unsafe guid would name if it were joined into a path.
    const QString outside = folder.filePath(QStringLiteral("victim.plist"));
    writePlist(QStringLiteral("victim.plist"), QVariantMap{{QStringLiteral("keep"), true}});
    auto unsafe = makeProfile(QStringLiteral("x"), QStringLiteral("../victim"));
    // Registration is not where the refusal is expected: it shows when saveProfiles logs an error
    // and leaves the folder as it was.
    manager.setProfile(unsafe, QStringLiteral("sub"));
    auto unsafeIdentifier = makeProfile(QStringLiteral("y"), QStringLiteral("OK"));
    // Here the guid is acceptable and the identifier is not, so both halves of the file name are
    // covered.
    manager.setProfile(unsafeIdentifier, QStringLiteral("../.."));
    testing::internal::CaptureStderr();
    manager.saveProfiles();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("***ERROR*** writing profile sub - ../victim to disk"), std::string::npos) << log;
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("victim.plist")});

    // Removal also works out file names to delete, so it needs the same check as saving.
    manager.removeProfile(unsafe);
    manager.removeProfile(unsafeIdentifier);
    EXPECT_TRUE(QFile::exists(outside));

    for (const char *bad : {"", ".", "..", "a/b", "/"})
        EXPECT_FALSE(QRXSharingProfileManager::isSafeFileNameComponent(QString::fromLatin1(bad))) << bad;
    // The zero character is appended as a QChar because fromLatin1 on a C string would stop at it
    // and test plain "a". System calls would likewise cut the file name there.
    EXPECT_FALSE(QRXSharingProfileManager::isSafeFileNameComponent(QStringLiteral("a") + QChar(u'\0')));
    EXPECT_TRUE(QRXSharingProfileManager::isSafeFileNameComponent(kBox));
}

// A name that begins with ':' is a plain file name here: its profile is written and read in the
// profile folder, never in the current folder.
TEST_F(ProfileManagerTest, AnIdentifierStartingWithAColonStaysInTheProfileFolder)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The current folder belongs to the whole process. It is restored before the results are
    // checked, so a failed check can't leave later tests running in a folder that is about to be
    // deleted.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    manager.setProfile(makeProfile(QStringLiteral("colon"), QStringLiteral("G1")), QStringLiteral(":odd"));
    manager.saveProfiles();
    QRXSharingProfileManager fresh;
    fresh.setSettingsPathOnDisk(QUrl::fromLocalFile(folder.path()));
    const bool loaded = fresh.loadProfiles();
    const QStringList strays = QDir(elsewhere.path()).entryList(QDir::Files);
    ASSERT_TRUE(QDir::setCurrent(previous));

    EXPECT_TRUE(strays.isEmpty()) << qPrintable(strays.join(u' '));
    // The file name keeps its leading colon, which Qt would take as the start of a resource path
    // if the name were used without its folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral(":odd.G1.plist")});
    EXPECT_TRUE(loaded);
    EXPECT_EQ(fresh.identifierForProfileGuid(QStringLiteral("G1")).value_or(QString()), QStringLiteral(":odd"));
}

TEST_F(ProfileManagerTest, AFailedWriteIsLoggedAndTheOthersAreStillWritten)
{
    auto blocked = makeProfile(QStringLiteral("blocked"), QStringLiteral("BLOCKED"));
    auto fine = makeProfile(QStringLiteral("fine"), QStringLiteral("FINE"));
    manager.setProfile(blocked, kBox);
    manager.setProfile(fine, kBox);
    // A folder standing where the file goes makes that one write fail.
    ASSERT_TRUE(QDir(folder.path()).mkdir(kBox + QStringLiteral(".BLOCKED.plist")));
    testing::internal::CaptureStderr();
    manager.saveProfiles();
    const std::string log = testing::internal::GetCapturedStderr();
    // The message names the identifier and the guid, which together tell which file was not
    // written.
    EXPECT_NE(log.find("***ERROR*** writing profile com.velmarine.shareplugin.Box - BLOCKED to disk"), std::string::npos);
    EXPECT_TRUE(QFile::exists(path(kBox + QStringLiteral(".FINE.plist"))));
}

} // namespace
