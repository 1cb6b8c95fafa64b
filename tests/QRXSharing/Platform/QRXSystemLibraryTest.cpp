#include <QRXSharing/Platform/QRXSystemLibrary.h>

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

} // namespace
