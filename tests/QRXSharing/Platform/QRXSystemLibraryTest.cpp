#include <QRXSharing/Platform/QRXSystemLibrary.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <tests/support/QRXWarningLog.h>

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace qrx;
using qrx::test::QRXWarningLog;

namespace {

// A library and the symbols asked of it, and what comes of it.
struct LibraryCase
{
    const char *name;
    const char *fileName;
    std::vector<const char *> symbols;   // strlen and environ first, where the library has them
    bool works;
    const char *warning;   // what the one warning names besides the file; none when it works
};

void PrintTo(const LibraryCase &c, std::ostream *os)
{
    *os << c.name;
}

class QRXSystemLibraryTest : public testing::TestWithParam<LibraryCase>
{
};

const LibraryCase kLibraryCases[] = {
    {"EverySymbolFound", "libc.so.6", {"strlen", "environ"}, true, nullptr},
    {"NoSuchLibrary", "libqrx-no-such-library.so.0", {"strlen", "environ"}, false, "libqrx-no-such-library.so.0"},
    // One missing symbol makes none available.
    {"ASymbolMissing", "libc.so.6", {"strlen", "environ", "qrx_no_such_function"}, false, "qrx_no_such_function"},
};

// A library with every symbol gives each one's address (a variable's too) however often it is asked;
// without the library or one of its symbols, none is given and that is logged once.
TEST_P(QRXSystemLibraryTest, GivesEverySymbolOrNoneAndLogsAFailureOnce)
{
    const LibraryCase &c = GetParam();
    QRXWarningLog log;
    QRXSystemLibrary library(c.fileName, c.symbols, "nothing works");
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(library.isAvailable(), c.works);
        const auto length = library.symbol<decltype(&std::strlen)>(0);
        const auto environment = library.symbol<char ***>(1);
        if (c.works) {
            ASSERT_TRUE(length);
            EXPECT_EQ(length("four"), 4u);
            EXPECT_EQ(environment, &environ) << "a variable comes as its address";
        } else {
            EXPECT_FALSE(length);
            EXPECT_FALSE(environment);
        }
        EXPECT_FALSE(library.address(c.symbols.size())) << "past the table";
    }
    if (c.works) {
        EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join(QLatin1Char('\n')).toStdString();
    } else {
        ASSERT_EQ(log.messages.size(), 1) << log.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.messages.first().contains(QLatin1String(c.fileName))) << log.messages.first().toStdString();
        EXPECT_TRUE(log.messages.first().contains(QLatin1String(c.warning))) << log.messages.first().toStdString();
        EXPECT_TRUE(log.messages.first().endsWith(QLatin1String(": nothing works"))) << log.messages.first().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, QRXSystemLibraryTest, testing::ValuesIn(kLibraryCases),
                         [](const testing::TestParamInfo<LibraryCase> &param) { return std::string(param.param.name); });

// The libraries the framework opens on first use are not mapped when the host starts: the dynamic
// loader's list of what it maps (dlopen()ed libraries included) names none of them.
TEST(QRXSystemLibrary, TheHostStartsWithoutTheLibrariesOpenedOnFirstUse)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), folder.filePath(QStringLiteral("ld")));
    QProcess host;
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(QRX_BINARY_DIR "/host/qrxshare"), {QStringLiteral("--version")});
    ASSERT_TRUE(host.waitForFinished(30000));
    ASSERT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();

    QStringList mapped;
    const QRegularExpression linkMap(QStringLiteral("file=(\\S+) \\[\\d+\\];\\s+generating link map"));
    for (const QString &name : QDir(folder.path()).entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(file.readAll());
        for (const QRegularExpressionMatch &match : linkMap.globalMatch(text))
            mapped << QFileInfo(match.captured(1)).fileName();
    }
    EXPECT_TRUE(mapped.contains(QLatin1String("libQRXSharing.so.0"))) << mapped.join(QLatin1Char(' ')).toStdString();
    for (const char *prefix : {"libcurl.", "libssl.", "libcrypto.", "libxml2."}) {
        for (const QString &library : mapped)
            EXPECT_FALSE(library.startsWith(QLatin1String(prefix))) << qPrintable(library);
    }
}

} // namespace
