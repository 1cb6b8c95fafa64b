// Built with the forwarders of libcurl and libxml2 naming libraries that do not exist
// (see CMakeLists.txt), so each is missing as on a system without it.

#include <QRXSharing/Platform/QRXCurlLibrary.h>
#include <QRXSharing/Platform/QRXLibXml2Library.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXRESTResponse.h>
#include <QRXSharingPlugins/Clipharbor/QRXRest/QRXXMLElement.h>

#include <tests/support/QRXWarningLog.h>

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <libxml/parser.h>

using namespace qrx;
using qrx::test::QRXWarningLog;

namespace {

// A missing library, and what its users get from it (checked by `use`).
struct MissingCase
{
    const char *name;
    const char *fileName;
    bool (*isAvailable)();
    void (*use)();
};

void PrintTo(const MissingCase &c, std::ostream *os)
{
    *os << c.name;
}

void useCurl()
{
    EXPECT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_easy_init(), nullptr);
    EXPECT_EQ(curl_easy_setopt(nullptr, CURLOPT_URL, "https://127.0.0.1/"), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_easy_perform(nullptr), CURLE_FAILED_INIT);
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "libcurl is not available");
    EXPECT_EQ(curl_slist_append(nullptr, "Accept: */*"), nullptr);
    EXPECT_EQ(curl_multi_init(), nullptr);
    EXPECT_EQ(curl_multi_perform(nullptr, nullptr), CURLM_BAD_HANDLE);
    curl_easy_cleanup(nullptr);
}

// No reply can be read: a well-formed one is the client's "not understood" error.
void useLibXml2()
{
    EXPECT_FALSE(dictionaryFromXml("<rsp stat=\"ok\"><mediaId>42</mediaId></rsp>"));
    const QRXRESTResponse response = QRXRESTResponse::withData("<rsp stat=\"ok\"><mediaId>42</mediaId></rsp>");
    EXPECT_EQ(response.errorCode(), QRXRESTServerNotUnderstood);
    EXPECT_EQ(response.errorString(), QStringLiteral("REST Server %@ Runtime Error"));
    xmlFree(nullptr);
}

const MissingCase kMissingCases[] = {
    {"Curl", QRX_CURL_LIBRARY_NAME, &QRXCurlLibrary::isAvailable, &useCurl},
    {"LibXml2", QRX_LIBXML2_LIBRARY_NAME, &QRXLibXml2Library::isAvailable, &useLibXml2},
};

class QRXMissingSystemLibraryTest : public testing::TestWithParam<MissingCase>
{
};

// Every function fails as the library itself fails, however often it is called, and the missing
// library is logged once.
TEST_P(QRXMissingSystemLibraryTest, EveryCallFailsAsTheLibraryWouldAndThatIsLoggedOnce)
{
    const MissingCase &c = GetParam();
    QRXWarningLog log;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        c.use();
        EXPECT_FALSE(c.isAvailable());
    }
    ASSERT_EQ(log.messages.size(), 1) << log.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.messages.first().startsWith(QLatin1String(c.fileName) + QLatin1String(" cannot be loaded")))
        << log.messages.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Libraries, QRXMissingSystemLibraryTest, testing::ValuesIn(kMissingCases),
                         [](const testing::TestParamInfo<MissingCase> &param) { return std::string(param.param.name); });

} // namespace
