/*
 * Runs the Clipharbor proxy against a fake service that answers by method name and records what it
 * receives. Each proxy test registers canned answers, makes the call, then checks both the
 * returned value and the parameters that reached the service. An answer has to be registered
 * before the call that needs it, and the recorded calls add up over a test. The client identity
 * suite is separate: it changes the application name and checks which template name and key pair
 * follow from it.
 */
#include "ClipharborFakeService.h"

#include <QRXSharingPlugins/Clipharbor/CHClientIdentifiers.h>
#include <QRXSharingPlugins/Clipharbor/ClipharborBuildSettings.h>
#include <QRXSharingPlugins/Clipharbor/ClipharborProxy.h>

#include <QCoreApplication>

#include <tests/support/QRXTestNetworkState.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::ClipharborFakeService;

namespace {

// Key under which a call's options carry the token. The SetDefaultMedia check passes it with "T"
// and expects the header "Bearer T".
const QString kBearer = QStringLiteral("bearerToken");

// googletest builds a new fixture for each test, so every test starts with an empty call record
// and a proxy that holds no token.
struct ProxyFixture : ::testing::Test
{
    // The proxy is created in the body, not in an initialiser, because it needs the endpoint of a
    // service that is already constructed.
    ProxyFixture() { proxy = ClipharborProxy::serverWithURL(service.endpoint(), QStringLiteral("K"), QStringLiteral("S"), std::nullopt); }
    // The network state is set through a static function and would outlive the test. Resetting it
    // here keeps the offline state of the append test from reaching later tests.
    ~ProxyFixture() override { qrx::test::QRXTestNetworkState::install(std::nullopt); }

    // The parameters of the only call, without method, apiKey and callSignature.
    QStringList ownParameters(const QString &method) const
    {
        const auto calls = service.calls(method);
        // With no call, or more than one, the result is a single entry such as "calls: 2". A
        // comparison with the expected names then fails and prints the count, and first() is not
        // reached on an empty list.
        if (calls.size() != 1)
            return {QStringLiteral("calls: %1").arg(calls.size())};
        QStringList names = calls.first().parameters.keys();
        names.removeAll(QStringLiteral("method"));
        names.removeAll(QStringLiteral("apiKey"));
        // A call made with a token has no callSignature. removeAll() does nothing for a missing
        // name, so the helper suits both kinds of call.
        names.removeAll(QStringLiteral("callSignature"));
        return names;
    }

    // Declared before the proxy and so destroyed after it; the endpoint stays up as long as the
    // proxy exists.
    ClipharborFakeService service;
    std::unique_ptr<ClipharborProxy> proxy;
};

TEST(ClipharborProxyConstruction, OptionsAndDefaults)
{
    // Without options the defaults apply: one attempt, a timeout of 10 and chunks of 100000 within
    // a maximum of 4000000.
    ClipharborProxy plain(QStringLiteral("K"), QStringLiteral("S"), std::nullopt);
    EXPECT_EQ(plain.maxNumberOfAttempts(), 1);
    EXPECT_EQ(plain.timeOut(), 10);
    EXPECT_EQ(plain.chunkSize(), 100000);
    EXPECT_EQ(plain.maxChunkSize(), 4000000);
    EXPECT_EQ(plain.commonParameters().value(QStringLiteral("apiKey")), QStringLiteral("K"));
    EXPECT_EQ(plain.signatureName(), QStringLiteral("callSignature"));

    // The maximum can be lowered by an option but not raised: 5000000 comes back as 4000000.
    ClipharborProxy capped(QStringLiteral("K"), QStringLiteral("S"), QVariantMap{{QStringLiteral("MaxChunkSize"), 5000000}});
    EXPECT_EQ(capped.maxChunkSize(), 4000000);
    // The chunk size is held to the configured maximum, so 500000 with a maximum of 300000 gives
    // 300000.
    ClipharborProxy small(QStringLiteral("K"), QStringLiteral("S"),
                          QVariantMap{{QStringLiteral("ChunkSize"), 500000}, {QStringLiteral("MaxChunkSize"), 300000}});
    EXPECT_EQ(small.chunkSize(), 300000);

    // The token is set after the first URL because a change of endpoint drops it. Setting "a/v2"
    // again is no change, while "b/v2" is one and leaves the token empty.
    plain.setURL(QStringLiteral("a/v2"));
    plain.setAuthCode(QStringLiteral("T"));
    plain.setURL(QStringLiteral("a/v2"));
    EXPECT_EQ(plain.authCode(), QStringLiteral("T")) << "the same endpoint keeps the token";
    plain.setURL(QStringLiteral("b/v2"));
    EXPECT_TRUE(plain.authCode().isEmpty());
}

TEST_F(ProxyFixture, CallsSendTheirParametersAndReadTheirResults)
{
    service.on(QStringLiteral("Clipharbor.User.GetInfo"),
               ClipharborFakeService::ok("<userInfo><userName>ann</userName><userId>7</userId></userInfo>"));
    service.on(QStringLiteral("Clipharbor.MediaGroup.Create"), ClipharborFakeService::ok("<mediaGroupId>g1</mediaGroupId>"));
    service.on(QStringLiteral("Clipharbor.MediaSet.Create"), ClipharborFakeService::ok("<mediaSetId>s1</mediaSetId>"));
    service.on(QStringLiteral("Clipharbor.MediaGroup.GetList"),
               ClipharborFakeService::ok("<mediaGroupInfoList><mediaGroupInfo><title>A</title></mediaGroupInfo>"
                                         "<mediaGroupInfo><title>B</title></mediaGroupInfo></mediaGroupInfoList>"));
    service.on(QStringLiteral("Clipharbor.MediaSet.SetDefaultMedia"), ClipharborFakeService::ok("<update>success</update>"));

    // ASSERT is used on the result because the next line dereferences it.
    const auto info = proxy->getUserInfoFromEmail(QStringLiteral("a@b.c"), std::nullopt, nullptr);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(QStringLiteral("userName")), QStringLiteral("ann"));
    EXPECT_EQ(ownParameters(QStringLiteral("Clipharbor.User.GetInfo")), QStringList{QStringLiteral("emailAddress")});
    // This has to stay ahead of the other calls: first() is the GetInfo request only while nothing
    // was sent before it.
    EXPECT_TRUE(service.calls().first().parameters.contains(QStringLiteral("callSignature"))) << "no token: signed";

    EXPECT_EQ(proxy->createMediaGroupWithTitle(QStringLiteral("F"), std::nullopt, std::nullopt, nullptr), QStringLiteral("g1"));
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaGroup.Create")).first().parameters.value(QStringLiteral("description")),
              QByteArray());
    // The second argument is accepted but not transmitted; the check on the parameter names below
    // finds the title alone.
    EXPECT_EQ(proxy->createMediaSetWithTitle(QStringLiteral("T"), QStringLiteral("never sent"), std::nullopt, nullptr),
              QStringLiteral("s1"));
    EXPECT_EQ(ownParameters(QStringLiteral("Clipharbor.MediaSet.Create")), QStringList{QStringLiteral("title")});

    // The missing user id is caught before any request is made. The emptiness check has to come
    // before the next call, which does send GetList.
    EXPECT_FALSE(proxy->getMediaGroupInfoListAscendingByTitleForUser(std::nullopt, std::nullopt, nullptr));
    EXPECT_TRUE(service.calls(QStringLiteral("Clipharbor.MediaGroup.GetList")).isEmpty()) << "no user id, no call";
    const auto list = proxy->getMediaGroupInfoListAscendingByTitleForUser(QStringLiteral("7"), std::nullopt, nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2);

    // Fractions are cut off, not rounded: 1280.7 is sent as "1280". A duration of "0" goes along
    // although the caller gives none.
    EXPECT_TRUE(proxy->setDefaultMediaOfMediaSet(QStringLiteral("s1"), QStringLiteral("m1"), QSizeF(1280.7, 720.2),
                                                 QVariantMap{{kBearer, QStringLiteral("T")}}, nullptr));
    const auto setDefault = service.calls(QStringLiteral("Clipharbor.MediaSet.SetDefaultMedia")).first();
    EXPECT_EQ(setDefault.parameters.value(QStringLiteral("width")), "1280");
    EXPECT_EQ(setDefault.parameters.value(QStringLiteral("duration")), "0");
    EXPECT_EQ(setDefault.authorization, "Bearer T");
    // The token takes the place of the signature, unlike the GetInfo call above, which had no
    // token and was signed.
    EXPECT_FALSE(setDefault.parameters.contains(QStringLiteral("callSignature")));
}

TEST_F(ProxyFixture, ServiceErrorsReachTheErrorOutParameter)
{
    service.on(QStringLiteral("Clipharbor.MediaGroup.SetAccess"), ClipharborFakeService::fail(53, "busy"));
    std::optional<QVariantMap> error;
    EXPECT_FALSE(proxy->setAccessTo(QStringLiteral("Hidden"), QStringLiteral("g"), std::nullopt, &error));
    // The whole map is compared, so the error holds the service's code and message and no further
    // entries.
    EXPECT_EQ(error, (QVariantMap{{QStringLiteral("code"), 53}, {QStringLiteral("msg"), QStringLiteral("busy")}}));

    // The service reports success here, yet the call returns false because the status text is not
    // the expected one. There is no service error to hand over in that case.
    service.on(QStringLiteral("Clipharbor.MediaGroup.AddMediaSet"), ClipharborFakeService::ok("<status>other text</status>"));
    EXPECT_FALSE(proxy->addMediaSet(QStringLiteral("s"), QStringLiteral("g"), std::nullopt, &error))
        << "success is judged by the status text";
    // The variable still held code 53 from the call before, so an empty value shows that each of
    // these calls resets it instead of leaving an old error behind.
    EXPECT_FALSE(error);
}

TEST_F(ProxyFixture, BeginUploadSendsDimensionsOnlyWhenThereAreAny)
{
    service.on(QStringLiteral("Clipharbor.Upload.BeginUpload"), ClipharborFakeService::ok("<mediaId>m</mediaId>"));
    // Only the last path component is sent as the file name. The size is above 4294967296, so it
    // would be cut if it passed through a 32-bit integer.
    EXPECT_EQ(proxy->beginUploadNamed(QStringLiteral("/tmp/x/a.png"), 5000000000LL, QSizeF(0, 0), QStringLiteral("s"),
                                      std::nullopt, nullptr),
              QStringLiteral("m"));
    // A size of 0 by 0 counts as no dimensions, which leaves three parameters besides the common
    // ones.
    EXPECT_EQ(ownParameters(QStringLiteral("Clipharbor.Upload.BeginUpload")).size(), 3);
    const auto call = service.calls(QStringLiteral("Clipharbor.Upload.BeginUpload")).first();
    EXPECT_EQ(call.parameters.value(QStringLiteral("fileName")), "a.png");
    EXPECT_EQ(call.parameters.value(QStringLiteral("dataLength")), "5000000000") << "64-bit sizes";

    // A second service keeps the two uploads apart; on the first one the record would already hold
    // a BeginUpload call.
    ClipharborFakeService second;
    auto other = ClipharborProxy::serverWithURL(second.endpoint(), QStringLiteral("K"), QStringLiteral("S"), std::nullopt);
    second.on(QStringLiteral("Clipharbor.Upload.BeginUpload"), ClipharborFakeService::ok("<mediaId>m</mediaId>"));
    // One side above zero is enough for dimensions to be sent, even with a height of 0.
    other->beginUploadNamed(QStringLiteral("a.png"), 10, QSizeF(640, 0), QStringLiteral("s"), std::nullopt, nullptr);
    // Eight in all: the same three as above, then method, apiKey and callSignature, then width and
    // height.
    EXPECT_EQ(second.calls().first().parameters.size(), 3 + 5);
}

TEST_F(ProxyFixture, EmbedCodeOfASetWithoutDefaultMediaMakesOneCall)
{
    // The set's info names no default media, so there is nothing to ask an embed code for and the
    // second request is not made.
    service.on(QStringLiteral("Clipharbor.MediaSet.GetInfo"), ClipharborFakeService::ok("<mediaSetInfo><title>t</title></mediaSetInfo>"));
    EXPECT_FALSE(proxy->getEmbedCodeStringForMediaSet(QStringLiteral("s"), QStringLiteral("g"), std::nullopt, nullptr));
    EXPECT_EQ(service.methods(), QStringList{QStringLiteral("Clipharbor.MediaSet.GetInfo")});

    // Registering a method again replaces its earlier answer, so the same proxy now finds a
    // default media.
    service.on(QStringLiteral("Clipharbor.MediaSet.GetInfo"),
               ClipharborFakeService::ok("<mediaSetInfo><defaultMedia>m9</defaultMedia></mediaSetInfo>"));
    // The markup is escaped inside the XML answer and comes back unescaped, ready to paste.
    service.on(QStringLiteral("Clipharbor.Media.GetEmbedCode"), ClipharborFakeService::ok("<embedCode>&lt;iframe/&gt;</embedCode>"));
    EXPECT_EQ(proxy->getEmbedCodeStringForMediaSet(QStringLiteral("s"), QStringLiteral("g"), std::nullopt, nullptr),
              QStringLiteral("<iframe/>"));
    // The id "m9" was not passed in by the test; it can only come from the GetInfo answer, which
    // shows that the two calls are chained.
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.Media.GetEmbedCode")).first().parameters.value(QStringLiteral("mediaId")), "m9");
}

TEST_F(ProxyFixture, AppendWithoutNetworkMakesNoRequest)
{
    qrx::test::QRXTestNetworkState::installOnline(false);
    // Without a network the append returns 30001 and marks the upload as aborted, and the service
    // sees no request.
    EXPECT_EQ(proxy->appendData(QRXRESTDataPart::fromBytes("abc"), QStringLiteral("m"), 0, std::nullopt, nullptr), 30001);
    EXPECT_TRUE(proxy->uploadAborted());
    EXPECT_TRUE(service.calls().isEmpty());
}

// One row of the identity test: the application name to set, the template name expected for it,
// and which of the two key pairs belongs to it.
struct HostCase
{
    const char *bundleName;
    const char *templateName;
    bool hostProductKeys;
};

// The application name belongs to the whole process, so it is saved before each row and restored
// afterwards, also when an assertion ends the test early.
class ClipharborClientIdentity : public ::testing::TestWithParam<HostCase>
{
protected:
    void SetUp() override { m_saved = QCoreApplication::applicationName(); }
    void TearDown() override { QCoreApplication::setApplicationName(m_saved); }
    QString m_saved;
};

TEST_P(ClipharborClientIdentity, TemplateAndKeysFollowTheHostName)
{
    // Two equal keys would let a mix-up pass unseen.
    ASSERT_NE(clipharbor::ClipharborBuildSettings::hostProductSigningKey(),
              clipharbor::ClipharborBuildSettings::otherHostsSigningKey());
    QCoreApplication::setApplicationName(QString::fromUtf8(GetParam().bundleName));
    EXPECT_EQ(CHClientIdentifiers::templateName(), QString::fromUtf8(GetParam().templateName));
    QString apiKey;
    QString signingKey;
    // Both arguments are outputs: they go in empty and come back holding the API key and the
    // signing key for the current application name.
    CHClientIdentifiers::errorCodeOfError(apiKey, signingKey);
    EXPECT_EQ(apiKey, GetParam().hostProductKeys ? QStringLiteral("5c2f9a60-3d41-4e7c-92af-b0d6c3e7a215")
                                                 : QStringLiteral("3e5a1d07-6c2f-4b1e-a7d3-0f9c2e6b81a4"));
    EXPECT_EQ(signingKey, GetParam().hostProductKeys ? clipharbor::ClipharborBuildSettings::hostProductSigningKey()
                                                     : clipharbor::ClipharborBuildSettings::otherHostsSigningKey());
    EXPECT_EQ(signingKey.size(), 36);
}

// Names match without regard to case in "FRAMIX" and "quillet", but "motiview" without the year
// gets an empty template name, as an unknown host does. Only the first row expects the host
// product keys; the others share the second pair.
INSTANTIATE_TEST_SUITE_P(Hosts, ClipharborClientIdentity,
                         ::testing::Values(HostCase{"FRAMIX", "Framix", true}, HostCase{"quillet", "Quillet", false},
                                           HostCase{"Motiview 2024", "Motiview for Mac", false},
                                           HostCase{"motiview", "", false}, HostCase{"Other", "", false}));

} // namespace
