/*
 * Checks that file names survive the way from bytes to QString and back even when they are not
 * UTF-8. Each byte that is not part of valid UTF-8 is held as one code unit, 0xDC00 plus the byte,
 * and turned back into that byte when encoding. The table tests this mapping alone, and the tests
 * after it cover display text and file URLs. The last group works on a real folder: it passes
 * decoded names to the file functions and then looks at the disk by raw bytes, so a wrong
 * conversion cannot hide itself.
 */
#include <QRXSharing/Platform/QRXFileManager.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXRegularFile.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qrx;

namespace {

QString units(std::initializer_list<char16_t> codeUnits)
{
    QString text;
    for (const char16_t unit : codeUnits)
        text += QChar(unit);
    return text;
}

struct NameCase
{
    const char *what;
    QByteArray bytes;
    QString name;   // as our strings hold it
    // Selects the second check: true demands the same string as Qt's decoder, false demands that a
    // trip through Qt's decoder changes the bytes.
    bool qtDecodesIt;   // Qt's own decoding gives the same string (true of nearly all names)
};

class FileNameCodingTest : public ::testing::TestWithParam<NameCase>
{
};

// Both directions are compared with fixed values and not only with each other, so two errors that
// cancel out would still be seen.
TEST_P(FileNameCodingTest, DecodesAndGivesTheSameBytesBack)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(QRXFileName::decode(c.bytes), c.name);
    EXPECT_EQ(QRXFileName::encode(c.name), c.bytes);
    // With a stray 0xff, Qt decodes to U+FFFD, which encodes as ef bf bd and not as the original
    // byte. That loss is what the false rows have to show.
    if (c.qtDecodesIt)
        EXPECT_EQ(QRXFileName::decode(c.bytes), QString::fromUtf8(c.bytes)) << "decoded as Qt decodes UTF-8";
    else
        EXPECT_NE(QRXFileName::encode(QString::fromUtf8(c.bytes)), c.bytes) << "Qt's own decoding loses the bytes";
}

// In "cut short" the bytes e2 82 lack their third byte, so each is kept by itself as DCE2 and
// DC82. In "encoded surrogate" ed b3 bf would decode to U+DCFF, the very unit that stands for a
// stray ff; keeping its three bytes apart avoids two names sharing one string. f4 90 80 80 would
// be U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNameCodingTest,
    ::testing::Values(
        NameCase{"ascii", "plain name.png", QStringLiteral("plain name.png"), true},
        NameCase{"two-byte", "caf\xc3\xa9.png", QStringLiteral("caf\u00e9.png"), true},
        NameCase{"four-byte", "\xf0\x9f\x98\x80", units({0xD83D, 0xDE00}), true},
        NameCase{"stray bytes", "bad\xff\xfe.png", QStringLiteral("bad") + units({0xDCFF, 0xDCFE}) + QStringLiteral(".png"),
                 false},
        NameCase{"cut short", "a\xe2\x82", QStringLiteral("a") + units({0xDCE2, 0xDC82}), false},
        NameCase{"overlong", "\xc0\xaf", units({0xDCC0, 0xDCAF}), false},
        NameCase{"encoded surrogate", "\xed\xb3\xbf", units({0xDCED, 0xDCB3, 0xDCBF}), false},
        NameCase{"above the last code point", "\xf4\x90\x80\x80", units({0xDCF4, 0xDC90, 0xDC80, 0xDC80}), false},
        NameCase{"valid then stray", "\xe2\x82\xac\xff", QStringLiteral("\u20ac") + units({0xDCFF}), false},
        NameCase{"latin-1", "na\xefve", QStringLiteral("na") + units({0xDCEF}) + QStringLiteral("ve"), false},
        // Valid UTF-8, but Qt drops a byte-order mark at the start.
        NameCase{"byte-order marks", "\xef\xbb\xbfx\xef\xbb\xbf\xff", units({0xFEFF, 'x', 0xFEFF, 0xDCFF}), false}),
    [](const ::testing::TestParamInfo<NameCase> &test) {
        QString name = QString::fromLatin1(test.param.what);
        // Test names may hold only letters, digits and underscores, so "two-byte" becomes twobyte
        // and "cut short" becomes cut_short.
        name.replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char('-'));
        return name.toStdString();
    });

TEST(FileNameTest, TextShowsStrayBytesAsReplacementCharacters)
{
    EXPECT_EQ(QRXFileName::displayName(QRXFileName::decode("bad\xff\xfe.png")), QStringLiteral("bad\ufffd\ufffd.png"));
    // A complete surrogate pair is a real character and stays as it is; only a lone half is
    // replaced, as the next check shows.
    EXPECT_EQ(QRXFileName::displayName(units({0xD83D, 0xDE00})), units({0xD83D, 0xDE00}));
    EXPECT_EQ(QRXFileName::displayName(units({0xD83D}) + QStringLiteral("x")), QStringLiteral("\ufffdx"));
    // A stand-in with no byte behind it (a lone high surrogate) is written as U+FFFD.
    EXPECT_EQ(QRXFileName::encode(units({0xD83D})), QByteArray("\xef\xbf\xbd"));
}

TEST(FileNameTest, AFileURLIsWrittenWithTheBytesOfItsNameAndReadBack)
{
    const QString path = QStringLiteral("/tmp/") + QRXFileName::decode("a b(1)%\xff.png");
    const QUrl url = QUrl::fromLocalFile(path);
    const QString text = QRXFileName::urlText(url);
    // The stray byte is written as %FF, its own value, while the percent sign in the name becomes
    // %25. Reading back can therefore tell the two apart.
    EXPECT_EQ(text, QStringLiteral("file:///tmp/a%20b(1)%25%FF.png"));
    EXPECT_EQ(QRXFileName::urlFromText(text, QUrl::StrictMode).toLocalFile(), path);

    // A noncharacter is written as its UTF-8 (QUrl itself miswrites it) and read back.
    const QString nonCharacter = QStringLiteral("/tmp/") + QRXFileName::decode("\xf2\xbf\xbf\xbf.png");
    // These four bytes are valid UTF-8 for U+BFFFF, so they are not kept as stray bytes.
    EXPECT_EQ(QRXFileName::urlText(QUrl::fromLocalFile(nonCharacter)), QStringLiteral("file:///tmp/%F2%BF%BF%BF.png"));
    EXPECT_EQ(QRXFileName::urlFromText(QStringLiteral("file:///tmp/%F2%BF%BF%BF.png")).toLocalFile(), nonCharacter);

    // Names that are UTF-8, and other URLs, are written and read as QUrl writes and reads them.
    const QUrl plain = QUrl::fromLocalFile(QStringLiteral("/tmp/caf\u00e9 (1) [2] 100%#?.png"));
    EXPECT_EQ(QRXFileName::urlText(plain), plain.toString(QUrl::FullyEncoded));
    EXPECT_EQ(QRXFileName::urlFromText(plain.toString(QUrl::FullyEncoded)), plain);
    const QUrl web(QStringLiteral("https://example.com/a%FF?x=%FE#f"));
    // %FF and %FE in a web address are left alone; the special treatment of bytes is for file
    // URLs.
    EXPECT_EQ(QRXFileName::urlText(web), web.toString(QUrl::FullyEncoded));
    EXPECT_EQ(QRXFileName::urlFromText(web.toString(QUrl::FullyEncoded)), web);
}

// A folder holding a file whose name is not UTF-8, made by its bytes.
class FileNameOnDiskTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so the tests may rely on the
    // folder and the file being there.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_folderBytes = QRXFileName::encode(m_folder.path());
        m_file = test::writeFileNamedByBytes(m_folderBytes + "/bad\xff\xfe.png", "contents");
        ASSERT_FALSE(m_file.isEmpty());
    }

    // Asks the system by raw bytes, with no QString in between. lstat does not follow a symbolic
    // link, so a link in the place of the file or folder would not count.
    static bool exists(const QByteArray &bytes, mode_t kind)
    {
        struct stat status {};
        return ::lstat(bytes.constData(), &status) == 0 && (status.st_mode & S_IFMT) == kind;
    }

    QTemporaryDir m_folder;
    QByteArray m_folderBytes;
    QString m_file;
};

TEST_F(FileNameOnDiskTest, TheFileIsFoundOpenedAndCopiedByItsOwnName)
{
    const auto status = QRXFileName::status(m_file);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->isRegular);
    // "contents" is eight bytes long.
    EXPECT_EQ(status->size, 8);
    EXPECT_TRUE(status->lastModified.isValid());

    const auto opened = QRXRegularFile::openForReading(m_file);
    ASSERT_TRUE(opened) << opened.error().localizedFailureReason().toStdString();
    EXPECT_EQ(opened.value().size(), 8);

    const QString copy = QRXFileName::decode(m_folderBytes + "/copy\xfe.png");
    ASSERT_EQ(QRXFileManager::copyItem(m_file, copy, QRXFileManager::CopyMode::FailIfExists), std::nullopt);
    EXPECT_TRUE(exists(m_folderBytes + "/copy\xfe.png", S_IFREG));

    // Neither level exists yet, so the parent has to be created as well, and each level has a
    // stray byte in its name.
    const QString folder = QRXFileName::decode(m_folderBytes + "/d\xff/e\xfe");
    ASSERT_EQ(QRXFileManager::createDirectory(folder), std::nullopt);
    EXPECT_TRUE(exists(m_folderBytes + "/d\xff/e\xfe", S_IFDIR));
    EXPECT_EQ(QRXFileManager::createDirectory(folder), std::nullopt) << "an existing folder is fine";
}

TEST_F(FileNameOnDiskTest, MessagesShowTheNameAndFolderCreationSaysWhatIsInTheWay)
{
    const auto missing = QRXRegularFile::openForReading(QRXFileName::decode(m_folderBytes + "/gone\xff.png"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().localizedDescription().contains(QStringLiteral("gone\ufffd.png")))
        << missing.error().localizedDescription().toStdString();

    // m_file is a regular file, so nothing can be created below it and the system's ENOTDIR has to
    // come through as the code.
    const auto inTheWay = QRXFileManager::createDirectory(m_file + QStringLiteral("/sub"));
    ASSERT_TRUE(inTheWay);
    EXPECT_EQ(inTheWay->code(), ENOTDIR);
}

TEST_F(FileNameOnDiskTest, ARelativePathIsMadeAbsoluteAgainstACurrentFolderThatIsNotUTF8)
{
    const QByteArray folder = m_folderBytes + "/cwd\xfa";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // The current folder belongs to the whole process. It is noted before the change and restored
    // before the result is checked, so a failed comparison does not leave later tests in the wrong
    // place.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.constData()), 0);
    // "sub" does not exist, so "sub/.." has to be removed from the text of the path without asking
    // the disk.
    const QString absolute = QRXFileName::absolutePath(QStringLiteral("sub/../x.png"));
    ASSERT_EQ(::chdir(previous), 0);
    // Compared as bytes, since the folder's fa byte must come back unchanged.
    EXPECT_EQ(QRXFileName::encode(absolute), folder + "/x.png");
}

} // namespace
