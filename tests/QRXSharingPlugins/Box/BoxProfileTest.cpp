/*
 * Checks what the Box plug-in keeps between runs: a profile's dictionary form, the keychain record
 * that holds its tokens, and the parsing of token, folder and user data. A typical case builds a
 * dictionary or record by hand, loads it with BoxProfile::profileWithDictionary and compares the
 * getters with the expected values. Tests that touch tokens first create a
 * QRXMemoryKeyChainBackend::Scope, so that records land in a store the test can inspect. A record
 * is found by service and account name, which is why separate profile objects with the same
 * account see the same tokens.
 */
#include "BoxTestFixture.h"

#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharingPlugins/Box/BoxAuthObject.h>
#include <QRXSharingPlugins/Box/BoxFolderInfo.h>
#include <QRXSharingPlugins/Box/BoxJSON.h>
#include <QRXSharingPlugins/Box/BoxProfile.h>
#include <QRXSharingPlugins/Box/BoxUserProfile.h>

#include <QRXSharing/QRXSharingOutputManager.h>

#include <QTimeZone>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>

using namespace qrx;
using qrx::test::QRXMemoryKeyChainBackend;

namespace {

// Has to equal the service name the profile itself uses; otherwise storeRecord would write records
// that the profile under test does not find.
const QString kService = QStringLiteral("Velmarine Box Plugin");
const QString kAccount = QStringLiteral("someone@example.org");

// An invalid QVariant leaves its key out altogether, so folderDict("Reports", {}) yields a folder
// with a name and no id key. A valid value goes in with its type unchanged, which lets a test pass
// the number 7 where a string is expected.
QVariantMap folderDict(const QVariant &name, const QVariant &id)
{
    QVariantMap folder;
    if (name.isValid())
        folder.insert(QStringLiteral("name"), name);
    if (id.isValid())
        folder.insert(QStringLiteral("id"), id);
    return folder;
}

// A keychain record as the profile writes it.
void storeRecord(const QString &account, const QString &accessToken, const QString &refreshToken = QStringLiteral("r"))
{
    // An empty accessToken is allowed here; it produces the record of an account that has a
    // refresh token and nothing else.
    BoxAuthObject tokens;
    tokens.accessToken = accessToken;
    tokens.refreshToken = refreshToken;
    tokens.expiresAfter = QDateTime::currentDateTimeUtc().addSecs(3600);
    // The tokens sit in a nested object under authObjectKey, beside the account name, and the
    // whole is saved as JSON text.
    const QString text = *box::convertToString(
        {{QStringLiteral("authObjectKey"), tokens.serializeToDictionary()}, {QStringLiteral("accountNameKey"), account}});
    // A failed ASSERT returns from this helper alone, so the calling test runs on with the failure
    // already recorded.
    ASSERT_EQ(QRXKeyChain::save(kService, account, text), QRXKeyChain::StatusSuccess);
}

// Looks the plug-in up by its identifier, as a host would, and pins the names that tie it to its
// profile and share handler classes.
TEST(BoxPlugin, DescribesTheOutput)
{
    QRXSharingOutputManager manager;
    const QRXPluginPtr plugin = manager.outputFor(QStringLiteral("com.velmarine.shareplugin.Box"));
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->pluginName(), QStringLiteral("Box"));
    EXPECT_EQ(plugin->humanReadableDescription(), QStringLiteral("Upload the capture to Box for image or video hosting."));
    EXPECT_FALSE(plugin->pluginIcon().isNull());
    EXPECT_EQ(plugin->profileClass().name(), QStringLiteral("BoxProfile"));
    EXPECT_EQ(plugin->shareHandlerClass().name(), QStringLiteral("BoxShareHandler"));
    // Checked with ASSERT because the next line dereferences the result.
    ASSERT_TRUE(plugin->profileViewControllerClass());
    EXPECT_TRUE(plugin->profileViewControllerClass()->instancesRespondToInitWithProfileAuthDelegate());
    EXPECT_TRUE(plugin->allowsMultipleInstances());
    EXPECT_EQ(plugin->setOfSupportedUTITypes(), QSet<QString>{QStringLiteral("public.item")});
}

// One input dictionary and what the profile read from it must report. An empty account stands for
// a name that is missing or was rejected, and a folderDescription of nullopt means that the
// profile has no current folder.
struct DictionaryCase
{
    const char *name;
    QVariantMap dictionary;
    QString account;
    std::optional<QString> folderDescription;
    // True is also the default, so false here proves that the key was really read.
    bool openDialog;
    // False is the default, the reverse of openDialog.
    bool createdFolder;
};

TEST(BoxProfileDictionary, ReadsFieldByField)
{
    // A complete folder, so that where it is dropped below, the account name must be the cause.
    const QVariantMap folder = folderDict(QStringLiteral("Reports"), QStringLiteral("17"));
    // The rules behind the rows: a folder counts only together with a non-empty account name and
    // needs its own id, and a value of the wrong type is treated like a missing key. The text "no"
    // therefore leaves openDialogPref at true, the number 1 leaves createdVelmarineFolder at
    // false, and the number 5 leaves the account empty.
    const DictionaryCase cases[] = {
        {"folder without an account is dropped", {{QStringLiteral("currentFolderKey"), folder}}, {}, std::nullopt, true, false},
        {"folder with an empty account is dropped",
         {{QStringLiteral("currentFolderKey"), folder}, {QStringLiteral("accountNameKey"), QString()}}, {}, std::nullopt, true, false},
        {"folder with an account is read",
         {{QStringLiteral("currentFolderKey"), folder}, {QStringLiteral("accountNameKey"), kAccount}}, kAccount,
         QStringLiteral("Reports:17"), true, false},
        {"folder without an id is dropped",
         {{QStringLiteral("currentFolderKey"), folderDict(QStringLiteral("Reports"), {})}, {QStringLiteral("accountNameKey"), kAccount}},
         kAccount, std::nullopt, true, false},
        {"values of another type are skipped",
         {{QStringLiteral("openDialogPrefKey"), QStringLiteral("no")}, {QStringLiteral("createdVelmarineFolderKey"), 1},
          {QStringLiteral("accountNameKey"), 5}},
         {}, std::nullopt, true, false},
        {"flags are read",
         {{QStringLiteral("openDialogPrefKey"), false}, {QStringLiteral("createdVelmarineFolderKey"), true}}, {}, std::nullopt,
         false, true},
    };
    for (const DictionaryCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto profile = BoxProfile::profileWithDictionary(c.dictionary);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->userAccount(), c.account);
        // The description joins name and id, as in "Reports:17", so one comparison covers both
        // fields and the absence of a folder.
        EXPECT_EQ(profile->currentFolder() ? std::optional<QString>(profile->currentFolder()->description()) : std::nullopt,
                  c.folderDescription);
        EXPECT_EQ(profile->openDialogPref(), c.openDialog);
        EXPECT_EQ(profile->createdVelmarineFolder(), c.createdFolder);
    }
    // Having no dictionary at all gives a null profile, unlike a dictionary whose values are
    // skipped, which still gives a profile with defaults.
    EXPECT_FALSE(BoxProfile::profileWithDictionary(std::nullopt));
}

TEST(BoxProfileDictionary, RoundTripsThroughTheProfileFileForm)
{
    // Must exist before the first serializeToDictionary call, because that call may write tokens
    // to the keychain.
    QRXMemoryKeyChainBackend::Scope keychain;
    BoxProfile plain;
    const QVariantMap empty = plain.serializeToDictionary();
    // A missing folder leaves its key out, whereas the user id and account name below are written
    // as empty strings.
    EXPECT_FALSE(empty.contains(QStringLiteral("currentFolderKey")));
    EXPECT_EQ(empty.value(QStringLiteral("openDialogPrefKey")), QVariant(true));
    EXPECT_EQ(empty.value(QStringLiteral("createdVelmarineFolderKey")), QVariant(false));
    EXPECT_EQ(empty.value(QStringLiteral("userIDKey")), QVariant(QString()));
    EXPECT_EQ(empty.value(QStringLiteral("accountNameKey")), QVariant(QString()));
    EXPECT_TRUE(keychain.store().items().isEmpty()) << "no tokens, no record";

    BoxProfile profile;
    // Needed for the folder to survive the trip: reading drops a folder that comes without an
    // account name.
    profile.setUserAccount(kAccount);
    profile.setUserID(QStringLiteral("42"));
    profile.setCurrentFolder(std::make_shared<BoxFolderInfo>(QStringLiteral("Velmarine"), QStringLiteral("9")));
    profile.setOpenDialogPref(false);
    // The values chosen above differ from the defaults, so a field lost on the way would show in
    // the copy.
    const auto copy = BoxProfile::profileWithDictionary(profile.serializeToDictionary());
    EXPECT_EQ(copy->userAccount(), kAccount);
    EXPECT_EQ(copy->userID(), QStringLiteral("42"));
    EXPECT_EQ(copy->currentFolder()->description(), QStringLiteral("Velmarine:9"));
    EXPECT_FALSE(copy->openDialogPref());
}

TEST(BoxProfileKeychain, TokensLiveInOneRecordPerAccount)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    BoxProfile writer;
    writer.setUserAccount(kAccount);
    // No expiry is assigned, yet the record must end up with a date that parseDate can read, as
    // checked further down.
    BoxAuthObject tokens;
    tokens.accessToken = QStringLiteral("access-1");
    tokens.refreshToken = QStringLiteral("refresh-1");
    writer.setAuthObject(tokens);
    // Once this call returns, the tokens must be in the keychain record and absent from the
    // dictionary.
    const QVariantMap dictionary = writer.serializeToDictionary();
    for (const QVariant &value : dictionary)
        EXPECT_FALSE(value.toString().contains(QStringLiteral("access-1"))) << "tokens never enter the profile file";

    ASSERT_EQ(keychain.store().items().size(), 1);
    const QRXMemoryKeyChainBackend::Item item = keychain.store().items().first();
    EXPECT_EQ(item.service, kService);
    EXPECT_EQ(item.account, kAccount);
    // The stored bytes are UTF-8 JSON, read back here without the profile's help, so the format
    // itself is under test.
    const std::optional<QVariantMap> record = box::convertToDictionary(QString::fromUtf8(item.data));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value(QStringLiteral("accountNameKey")), QVariant(kAccount));
    const QVariantMap stored = record->value(QStringLiteral("authObjectKey")).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("access_token")), QVariant(QStringLiteral("access-1")));
    EXPECT_TRUE(BoxAuthObject::parseDate(stored.value(QStringLiteral("expiresAfterKey")).toString()));

    // Two profiles of one account share the record; signing one out removes it for both.
    const auto first = BoxProfile::profileWithDictionary(dictionary);
    // The second profile is not asked about its tokens until the first has signed out. Its answer
    // then rests on a lookup that finds no record.
    const auto second = BoxProfile::profileWithDictionary(dictionary);
    EXPECT_TRUE(first->isSignedIn()) << "read from the keychain on first use";
    first->signOut();
    EXPECT_FALSE(first->isSignedIn());
    EXPECT_FALSE(second->isSignedIn());
    EXPECT_TRUE(keychain.store().items().isEmpty());
}

TEST(BoxProfileKeychain, ARefreshTokenAloneIsNotSignedIn)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    // The empty access token is the point of this record: the token object counts as valid because
    // of its refresh token, but being signed in takes an access token too.
    storeRecord(kAccount, QString(), QStringLiteral("refresh-only"));
    const auto profile = BoxProfile::profileWithDictionary(QVariantMap{{QStringLiteral("accountNameKey"), kAccount}});
    EXPECT_TRUE(profile->authObject().isValid());
    EXPECT_FALSE(profile->isSignedIn());
}

TEST(BoxProfileKeychain, UnreadableRecordsLeaveTheProfileWithoutTokens)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    // Four ways to be unreadable: text that is not JSON, bytes that are not UTF-8, JSON whose top
    // level is an array, and an object whose authObjectKey holds a string instead of a dictionary.
    for (const QByteArray &data : {QByteArray("not json"), QByteArray("\xff\xfe"), QByteArray("[1, 2]"),
                                   QByteArray(R"({"authObjectKey": "x"})")}) {
        SCOPED_TRACE(data.constData());
        ASSERT_EQ(QRXKeyChain::save(kService, kAccount, data), QRXKeyChain::StatusSuccess);
        // A new profile for each record, so that nothing read in an earlier round can affect the
        // result.
        const auto profile = BoxProfile::profileWithDictionary(QVariantMap{{QStringLiteral("accountNameKey"), kAccount}});
        EXPECT_FALSE(profile->isSignedIn());
        EXPECT_FALSE(profile->authObject().isValid());
    }
}

TEST(BoxProfileSignOut, ForgetsTheAccountButKeepsTheFlags)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    storeRecord(kAccount, QStringLiteral("a"));
    const auto profile = BoxProfile::profileWithDictionary(
        QVariantMap{{QStringLiteral("accountNameKey"), kAccount},
                    {QStringLiteral("createdVelmarineFolderKey"), true},
                    {QStringLiteral("currentFolderKey"), folderDict(QStringLiteral("Velmarine"), QStringLiteral("5"))}});
    // Taken before sign-out, to watch the same shared object afterwards; the profile's own pointer
    // may no longer lead to it.
    const BoxFolderInfoPtr folder = profile->currentFolder();
    // Asking first also loads the tokens from the record, so sign-out acts on a profile that
    // already holds them in memory.
    ASSERT_TRUE(profile->isSignedIn());
    profile->signOut();
    EXPECT_FALSE(profile->isSignedIn());
    EXPECT_FALSE(profile->authObject().refreshToken.isEmpty()) << "the refresh token stays in memory";
    EXPECT_TRUE(profile->userAccount().isEmpty());
    // An emptied folder has no name and the id 0, which sets it apart from a newly made one,
    // described as "Box:0".
    EXPECT_EQ(folder->description(), QStringLiteral(":0")) << "the folder object itself is emptied";
    EXPECT_TRUE(profile->createdVelmarineFolder());
}

TEST(BoxAuthObject, ReadsTokenRepliesAndStoredRecords)
{
    // Taken before the objects are built, so each measured lifetime can exceed the nominal one by
    // the time spent in between; the tolerance of 2 seconds covers that.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const BoxAuthObject reply(QVariantMap{{QStringLiteral("access_token"), QStringLiteral("a")},
                                          {QStringLiteral("refresh_token"), QStringLiteral("r")},
                                          {QStringLiteral("expires_in"), 3600}});
    EXPECT_EQ(reply.accessToken, QStringLiteral("a"));
    EXPECT_NEAR(double(before.secsTo(reply.expiresAfter)), 3600.0, 2.0);

    // Together with the refresh-only record above, this shows that validity hangs on the refresh
    // token.
    const BoxAuthObject noRefresh(QVariantMap{{QStringLiteral("access_token"), QStringLiteral("a")},
                                              {QStringLiteral("expires_in"), 3600}});
    EXPECT_FALSE(noRefresh.isValid()) << "an access token without a refresh token is dropped";

    // Both kinds of expiry are given. If expires_in were used the result would be near 10 seconds;
    // the 3600 expected below shows that the unreadable stored date still takes precedence and
    // falls back to an hour.
    const BoxAuthObject badDate(QVariantMap{{QStringLiteral("access_token"), QStringLiteral("a")},
                                            {QStringLiteral("refresh_token"), QStringLiteral("r")},
                                            {QStringLiteral("expires_in"), 10},
                                            {QStringLiteral("expiresAfterKey"), QStringLiteral("tomorrow")}});
    EXPECT_NEAR(double(before.secsTo(badDate.expiresAfter)), 3600.0, 2.0) << "the stored date wins, unreadable: one hour";

    BoxAuthObject stored;
    stored.accessToken = QStringLiteral("a");
    stored.refreshToken = QStringLiteral("r");
    // Has no milliseconds, so the exact comparison after the round trip does not depend on whether
    // the text form keeps them.
    stored.expiresAfter = QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    const BoxAuthObject back(stored.serializeToDictionary());
    EXPECT_EQ(back.expiresAfter, stored.expiresAfter);
    // The offset has to be applied: 09:08:09 at +02:00 is 07:08:09 UTC, the same instant as
    // stored.expiresAfter. The next line gives that instant with a Z.
    EXPECT_EQ(BoxAuthObject::parseDate(QStringLiteral("2030-05-06 09:08:09 +02:00")), stored.expiresAfter);
    EXPECT_EQ(BoxAuthObject::parseDate(QStringLiteral("2030-05-06 07:08:09 Z")), stored.expiresAfter);
}

TEST(BoxModels, FolderAndUserNeedStringFields)
{
    EXPECT_EQ(BoxFolderInfo().description(), QStringLiteral("Box:0"));
    EXPECT_FALSE(BoxFolderInfo::fromJSON(QVariantMap()));
    // A numeric id is refused, not converted to "7", even though the name is fine.
    EXPECT_FALSE(BoxFolderInfo::fromJSON(folderDict(QStringLiteral("A"), 7)));
    EXPECT_EQ(BoxFolderInfo::fromJSON(folderDict(QStringLiteral("A"), QStringLiteral("7")))->description(), QStringLiteral("A:7"));
    // Lacks the login, which supplies the e-mail address, so no user comes back.
    EXPECT_FALSE(BoxUserProfile::fromJSON(QVariantMap{{QStringLiteral("id"), QStringLiteral("1")}}));
    const auto user = BoxUserProfile::fromJSON(QVariantMap{{QStringLiteral("login"), kAccount}, {QStringLiteral("id"), QStringLiteral("1")}});
    ASSERT_TRUE(user);
    EXPECT_EQ(user->emailAddress, kAccount);
}

} // namespace
