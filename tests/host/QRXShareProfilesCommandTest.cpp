/*
 * Runs `qrxshare profiles` with its list, add and remove actions on a folder of the test's own,
 * and checks exit status, both output streams and the files left behind. Each run is a new
 * process, so one step hands its result to the next only through the files on disk and the guid
 * that add prints. Several tests put files into the folder by hand between runs, to see that bad,
 * copied or older files are dealt with properly. The parameterized fixture adds folders that
 * cannot be written.
 */
#include <tests/host/QRXShareCommandRun.h>
#include <tests/support/QRXReadOnlyFolder.h>
#include <tests/support/QRXTestPrinters.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qrx::test::CommandRun;

// `qrxshare profiles ...` on a profiles folder of the test's own.
class HostProfilesCommand : public testing::Test
{
protected:
    // Only a path: the folder does not exist until the first add or a test creates it.
    QString profiles() const { return work.filePath(QStringLiteral("profiles")); }
    QString profilePath(const QString &name) const { return profiles() + QLatin1Char('/') + name; }

    CommandRun run(const QStringList &arguments)
    {
        // The user's environment with profiles, history and defaults redirected, so that the runs
        // leave the user's own data alone.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QRX_PROFILES_DIR"), profiles());
        environment.insert(QStringLiteral("QRX_HISTORY_DIR"), work.filePath(QStringLiteral("history")));
        environment.insert(QStringLiteral("QRX_USER_DEFAULTS"), work.filePath(QStringLiteral("defaults.plist")));
        // With no further arguments the command lists the stored profiles, which is what run({})
        // is used for.
        return qrx::test::runQrxshare(QStringList{QStringLiteral("profiles")} + arguments, environment);
    }

    QString addFolderProfile()
    {
        const CommandRun added = run({QStringLiteral("add"), QStringLiteral("FileSystem"), QStringLiteral("--set"),
                               QStringLiteral("fileNameOption=1")});
        // ASSERT_EQ cannot be used in a function that returns a value. After a failure the
        // returned guid may be empty, so callers that depend on it check it.
        EXPECT_EQ(added.status, 0) << qPrintable(added.err);
        return added.out.trimmed();
    }

    void write(const QString &name, const QByteArray &bytes)
    {
        // QFile does not create folders, so the profiles folder must exist before this is called.
        QFile file(profilePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir work;
};

// Bad files among the profiles: each is named once on standard error, the good ones are listed.
TEST_F(HostProfilesCommand, ListsTheGoodProfilesPastFilesItCannotRead)
{
    // Also creates the folder that the bad files are written into.
    const QString good = addFolderProfile();
    ASSERT_FALSE(good.isEmpty());
    // Ends right after the key fixedFolderPath; the value with the NUL and the closing tags follow
    // in the write below.
    const QByteArray xmlHead("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                             "<key>guid</key><string>BAD-XML</string><key>identifier</key>"
                             "<string>com.velmarine.shareplugin.FileSystem</string><key>profileClass</key>"
                             "<string>FileSystemProfile</string><key>profileDict</key><dict><key>fixedFolderPath</key>");
    // The explicit length of 46 keeps the NUL and what follows it. Measured as a C string, the
    // literal would end after 12 bytes, at "/tmp".
    write(QStringLiteral("nul-in-xml.plist"), xmlHead + QByteArray("<string>/tmp\0/x</string></dict></dict></plist>", 46));
    // A binary dictionary whose one key is UTF-16 "é", NUL, "b".
    write(QStringLiteral("nul-in-binary.plist"),
          QByteArray("\x62\x70\x6c\x69\x73\x74\x30\x30\xd1\x01\x02\x63\x00\xe9\x00\x00\x00\x62\x51\x78\x08\x0b\x12"
                     "\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00"
                     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x14",
                     55));
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a loader that treated it as a plain file would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(profilePath(QStringLiteral("pipe.plist"))).constData(), 0600), 0);

    const CommandRun listed = run({});
    EXPECT_EQ(listed.status, 0) << qPrintable(listed.err);
    EXPECT_TRUE(listed.out.contains(good)) << qPrintable(listed.out);
    // One line for each listed profile: a single line feed means that none of the three bad files
    // got in.
    EXPECT_EQ(listed.out.count(QLatin1Char('\n')), 1) << qPrintable(listed.out);
    for (const QString &name : {QStringLiteral("nul-in-xml.plist"), QStringLiteral("nul-in-binary.plist"), QStringLiteral("pipe.plist")})
        EXPECT_EQ(listed.err.count(QStringLiteral("profile file %1 is not loaded").arg(profilePath(name))), 1)
            << qPrintable(name) << "\n" << qPrintable(listed.err);
}

// Adding a profile reads the folder once: a damaged file beside it is named once on standard error.
TEST_F(HostProfilesCommand, AddingAProfileNamesADamagedFileOnce)
{
    // No profile was added before, so the folder has to be made by hand.
    ASSERT_TRUE(QDir().mkpath(profiles()));
    write(QStringLiteral("damaged.plist"), QByteArray("not a property list"));

    const CommandRun added = run({QStringLiteral("add"), QStringLiteral("FileSystem"), QStringLiteral("--set"),
                                  QStringLiteral("fileNameOption=1")});
    EXPECT_EQ(added.status, 0) << qPrintable(added.err);
    EXPECT_FALSE(added.out.trimmed().isEmpty());
    EXPECT_EQ(added.err.count(QStringLiteral("profile file %1 is not loaded").arg(profilePath(QStringLiteral("damaged.plist")))), 1)
        << qPrintable(added.err);
}

// A stray copy of a profile file: one profile is listed, and removing it removes it for good.
TEST_F(HostProfilesCommand, RemovingAProfileWithAStrayCopyRemovesBoth)
{
    const QString guid = addFolderProfile();
    const QString other = addFolderProfile();
    const QString canonical = QStringLiteral("com.velmarine.shareplugin.FileSystem.%1.plist").arg(guid);
    // The copy holds the same guid under another file name, so two files now claim one profile.
    ASSERT_TRUE(QFile::copy(profilePath(canonical), profilePath(QStringLiteral("copy of profile.plist"))));

    CommandRun listed = run({});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.count(guid), 1) << qPrintable(listed.out);
    EXPECT_EQ(listed.err.count(QStringLiteral("copy of profile.plist")), 1) << qPrintable(listed.err);

    const CommandRun removed = run({QStringLiteral("remove"), guid});
    EXPECT_EQ(removed.status, 0) << qPrintable(removed.err);
    EXPECT_EQ(removed.out, QStringLiteral("Removed profile %1\n").arg(guid));
    // Listed anew from disk: a copy left behind would now be the only file with this guid and
    // would bring the profile back.
    listed = run({});
    EXPECT_FALSE(listed.out.contains(guid)) << qPrintable(listed.out);
    EXPECT_TRUE(listed.out.contains(other)) << qPrintable(listed.out);
    EXPECT_EQ(QDir(profiles()).entryList(QDir::Files),
              QStringList{QStringLiteral("com.velmarine.shareplugin.FileSystem.%1.plist").arg(other)});
}

// A profile that was not written is a failure: `profiles add` says why, prints no guid and exits
// 1, and the folder holds nothing of it.
struct UnwritableFolderCase
{
    // Shown in failure messages and used as the last part of the test's name.
    const char *name;
    // Makes the profiles folder unwritable; false when this system cannot (the case is skipped).
    bool (*spoil)(const QString &folder);
    // Runs before the second listing and again in TearDown, even when spoil failed, so it must
    // bear being called twice.
    void (*restore)(const QString &folder);
};

// Without this the test framework would print the struct as raw bytes.
void PrintTo(const UnwritableFolderCase &c, std::ostream *os) { *os << c.name; }

// Puts a plain file at the folder's path, so that no folder can be created there.
bool makeAFile(const QString &folder)
{
    QFile file(folder);
    return file.open(QIODevice::WriteOnly) && file.write("not a folder") > 0;
}

// The plain file can stay: it is removed together with the temporary folder.
void nothing(const QString &) {}

class HostProfilesUnwritableFolder : public HostProfilesCommand, public testing::WithParamInterface<UnwritableFolderCase>
{
protected:
    // Also runs after a skip or a failed check, and before the temporary folder is deleted, which
    // needs write access to the folders in it.
    void TearDown() override { GetParam().restore(profiles()); }
};

TEST_P(HostProfilesUnwritableFolder, AddFailsSayingWhyAndStoresNothing)
{
    if (!GetParam().spoil(profiles()))
        GTEST_SKIP() << "this system cannot make such a folder here";
    const CommandRun added = run({QStringLiteral("add"), QStringLiteral("FileSystem"), QStringLiteral("--set"),
                                  QStringLiteral("fileNameOption=1")});
    EXPECT_EQ(added.status, 1) << qPrintable(added.out) << qPrintable(added.err);
    EXPECT_TRUE(added.out.isEmpty()) << qPrintable(added.out);
    EXPECT_TRUE(added.err.contains(QStringLiteral("couldn\u2019t be saved in"))) << qPrintable(added.err);
    EXPECT_TRUE(added.err.contains(QLatin1String("No profile was stored."))) << qPrintable(added.err);
    // Made writable first, so that the listing shows what was stored and not an effect of the
    // spoiled folder.
    GetParam().restore(profiles());
    const CommandRun listed = run({});
    EXPECT_TRUE(listed.out.startsWith(QLatin1String("No profiles are stored"))) << qPrintable(listed.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostProfilesUnwritableFolder,
                         testing::Values(UnwritableFolderCase{"ReadOnlyFolder", qrx::test::makeReadOnly, qrx::test::makeWritable},
                                         UnwritableFolderCase{"AFileInItsPlace", makeAFile, nothing}),
                         [](const testing::TestParamInfo<UnwritableFolderCase> &caseInfo) {
                             // The framework accepts only letters, digits and underscores in this
                             // part of a test's name, and each must be unique, so keep the case
                             // names to that.
                             return std::string(caseInfo.param.name);
                         });

// Adding a profile writes that profile's file and no other: the stored ones stay as they were.
TEST_F(HostProfilesCommand, AddingAProfileWritesOnlyItsOwnFile)
{
    const QString first = addFolderProfile();
    const QString second = addFolderProfile();
    const QStringList before = QDir(profiles()).entryList(QDir::Files);
    ASSERT_EQ(before.size(), 2);
    // A time far in the past: rewriting a file, even with the same content, would move it to the
    // present.
    const QDateTime longAgo(QDate(2001, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
    for (const QString &name : before) {
        QFile file(profilePath(name));
        // ReadWrite opens the file without emptying it, as WriteOnly would; setFileTime needs the
        // file open.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    const QString third = addFolderProfile();
    ASSERT_FALSE(third.isEmpty());
    for (const QString &name : before)
        EXPECT_EQ(QFileInfo(profilePath(name)).lastModified().toUTC(), longAgo) << qPrintable(name);
    // The two from before and the new one, with no temporary or backup file beside them.
    EXPECT_EQ(QDir(profiles()).entryList(QDir::Files).size(), 3);
    const CommandRun listed = run({});
    for (const QString &guid : {first, second, third})
        EXPECT_TRUE(listed.out.contains(guid)) << qPrintable(listed.out);
}

} // namespace
