#include <QRXSharing/Platform/QRXPropertyList.h>
#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/QRXSharingProfileManager.h>
#include <QRXSharingPlugins/FTP/FTPProfile.h>

#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestPrinters.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::QRXMemoryKeyChainBackend;

namespace {

const QString kService = QStringLiteral("Velmarine FTP Output");
const QString kIdentifier = QStringLiteral("com.velmarine.shareplugin.FTP");

QVariantMap fullDictionary()
{
    return {{QStringLiteral("userName"), QStringLiteral("ann")},
            {QStringLiteral("host"), QStringLiteral("example.org")},
            {QStringLiteral("port"), qint64(2121)},
            {QStringLiteral("path"), QStringLiteral("pub/img")},
            {QStringLiteral("password"), QStringLiteral("from-the-file")},
            {QStringLiteral("storePasswordInKeychain"), true},
            {QStringLiteral("clipboardOption"), qint64(3)},
            {QStringLiteral("customCode"), QStringLiteral("http://example.org/[filename]")}};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A password in a profile file is used, but stays in memory: not in the dictionary written back,
// not in the keychain (its option is read after it), and not in the file the profile manager saves.
TEST(FTPProfile, APasswordFromTheFileIsUsedButNeverWrittenBack)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    QVariantMap dictionary = fullDictionary();
    const auto profile = FTPProfile::profileWithDictionary(dictionary);
    EXPECT_EQ(profile->password(), QStringLiteral("from-the-file"));
    EXPECT_EQ(profile->server()->password(), QStringLiteral("from-the-file"));

    dictionary.remove(QStringLiteral("password"));
    EXPECT_EQ(profile->serializeToDictionary(), dictionary);
    EXPECT_TRUE(keychain.store().items().isEmpty());

    QTemporaryDir folder;
    QRXSharingProfileManager manager;
    manager.setSettingsPathOnDisk(QUrl::fromLocalFile(folder.path()));
    const QString guid = manager.setProfile(profile, kIdentifier);
    manager.saveProfiles();
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QByteArray written = readAll(folder.filePath(files.first()));
    EXPECT_TRUE(written.contains("example.org"));
    EXPECT_FALSE(written.contains("from-the-file"));
    EXPECT_FALSE(written.contains("<key>password</key>"));
    EXPECT_TRUE(keychain.store().items().isEmpty());
}

TEST(FTPProfile, MissingOrMistypedEntriesKeepTheirDefaults)
{
    const std::shared_ptr<FTPProfile> profiles[] = {
        FTPProfile::defaultProfile(),
        FTPProfile::profileWithDictionary(std::nullopt),
        FTPProfile::profileWithDictionary(QVariantMap{
            {QStringLiteral("userName"), QVariantMap{{QStringLiteral("a"), 1}}},
            {QStringLiteral("host"), QVariantList{1, 2}},
            {QStringLiteral("port"), QStringLiteral("twenty-one")},
            {QStringLiteral("password"), QByteArray("bytes")},
            {QStringLiteral("storePasswordInKeychain"), QStringLiteral("yes")},
            {QStringLiteral("clipboardOption"), QVariantList{}},
        }),
    };
    const QVariantMap defaults{{QStringLiteral("storePasswordInKeychain"), false},
                               {QStringLiteral("clipboardOption"), qint64(0)}};
    for (const auto &profile : profiles) {
        EXPECT_EQ(profile->serializeToDictionary(), defaults);
        EXPECT_FALSE(profile->password());
        EXPECT_TRUE(profile->isValid());
        const FTPServerPtr server = profile->server();
        EXPECT_EQ(server->destination(), QStringLiteral("/"));
        EXPECT_FALSE(server->username());
        EXPECT_EQ(server->port(), 21);
    }
    // Numbers where text is expected (a user named by digits, a port given as text) are taken.
    const auto digits = FTPProfile::profileWithDictionary(
        QVariantMap{{QStringLiteral("userName"), qint64(1234)}, {QStringLiteral("port"), QStringLiteral(" 990 ")}});
    EXPECT_EQ(digits->userName(), QStringLiteral("1234"));
    EXPECT_EQ(digits->port(), 990);
}

TEST(FTPProfile, ServerTakesHostPathLoginAndPort)
{
    struct Case
    {
        std::optional<QString> host;
        std::optional<QString> path;
        std::optional<qint64> port;
        QString destination;
        qint32 serverPort;
    };
    const Case cases[] = {
        {QStringLiteral("example.org"), QStringLiteral("pub"), std::nullopt, QStringLiteral("example.org/pub"), 21},
        {QStringLiteral("example.org"), std::nullopt, 2121, QStringLiteral("example.org/"), 2121},
        {std::nullopt, QStringLiteral("pub"), 0, QStringLiteral("/pub"), 0},
        // Out of the port type's range: refused by the transport, never wrapped into a valid port.
        {QStringLiteral("h"), QStringLiteral("%1"), qint64(1) << 33, QStringLiteral("h/%1"), 2147483647},
        {QStringLiteral("h"), QString(), -(qint64(1) << 33), QStringLiteral("h/"), -2147483647 - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        FTPProfile profile;
        profile.setHost(c.host);
        profile.setPath(c.path);
        profile.setPort(c.port);
        profile.setUserName(QStringLiteral("ann"));
        profile.setPassword(QStringLiteral("secret"));
        const FTPServerPtr server = profile.server();
        EXPECT_EQ(server->destination(), c.destination);
        EXPECT_EQ(server->username(), QStringLiteral("ann"));
        EXPECT_EQ(server->password(), QStringLiteral("secret"));
        EXPECT_EQ(server->port(), c.serverPort);
    }
}

TEST(FTPProfile, ACopyCarriesEverythingButTheGuid)
{
    const auto profile = FTPProfile::profileWithDictionary(fullDictionary());
    profile->setGuid(QStringLiteral("guid-1"));
    const auto copy = profile->copy();
    EXPECT_TRUE(copy->guid().isEmpty());
    EXPECT_EQ(copy->serializeToDictionary(), profile->serializeToDictionary());
    EXPECT_EQ(copy->password(), QStringLiteral("from-the-file"));
}

// The keychain option decides where the password lives: with it on, setting saves the item of the
// profile's guid, none deletes it, and a profile without a held password reads it back; with it off
// the keychain is never touched.
TEST(FTPProfile, PasswordFollowsTheKeychainOption)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    const auto items = [&keychain] { return keychain.store().items(); };
    using Item = QRXMemoryKeyChainBackend::Item;

    FTPProfile off;
    off.setGuid(QStringLiteral("guid-off"));
    off.setPassword(QStringLiteral("memory only"));
    EXPECT_EQ(off.password(), QStringLiteral("memory only"));
    EXPECT_TRUE(items().isEmpty());

    FTPProfile on;
    on.setGuid(QStringLiteral("guid-on"));
    on.setStorePasswordInKeychain(true);
    on.setPassword(QStringLiteral("first"));
    on.setPassword(QStringLiteral("second"));
    EXPECT_EQ(items(), (QList<Item>{{kService, QStringLiteral("guid-on"), QString(), "second"}}));

    const auto reloaded = FTPProfile::profileWithDictionary(on.serializeToDictionary());
    EXPECT_FALSE(reloaded->password());   // no guid yet, no item to read
    reloaded->setGuid(QStringLiteral("guid-on"));
    EXPECT_EQ(reloaded->password(), QStringLiteral("second"));
    EXPECT_EQ(items().size(), 1);   // reading writes nothing

    on.setPassword(std::nullopt);
    EXPECT_TRUE(items().isEmpty());
    EXPECT_FALSE(on.password());
}

// A keychain that cannot keep the password (locked, or no Secret Service) is said so: the status
// comes back and the error stays on the profile until a write succeeds.
TEST(FTPProfile, AKeychainThatCannotKeepThePasswordIsReported)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    keychain.store().setAvailable(false);
    FTPProfile profile;
    profile.setGuid(QStringLiteral("guid-locked"));
    const std::optional<QRXError> error = profile.storePasswordInKeychain(QStringLiteral("s3cret"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QLatin1String("NSOSStatusErrorDomain"));
    EXPECT_EQ(error->code(), QRXKeyChain::StatusNotAvailable);
    EXPECT_EQ(error->localizedDescription(), QLatin1String("The password could not be saved in the keychain."));
    EXPECT_TRUE(error->localizedFailureReason().contains(QLatin1String("locked or not running")));
    EXPECT_EQ(profile.keychainError(), error);
    EXPECT_EQ(profile.updateKeychainPassword(QStringLiteral("s3cret")), QRXKeyChain::StatusNotAvailable);

    keychain.store().setAvailable(true);
    EXPECT_EQ(profile.updateKeychainPassword(QStringLiteral("s3cret")), QRXKeyChain::StatusSuccess);
    EXPECT_FALSE(profile.keychainError());
    EXPECT_FALSE(profile.storePasswordInKeychain(QStringLiteral("again")));
    // Deleting an item that is not there is no failure.
    FTPProfile other;
    other.setGuid(QStringLiteral("guid-none"));
    EXPECT_EQ(other.updateKeychainPassword(std::nullopt), QRXKeyChain::StatusSuccess);
    EXPECT_FALSE(other.keychainError());
}

// A profile gets its guid when the profile manager stores it: a password to be kept before that
// waits for the guid instead of going to an item without an account.
TEST(FTPProfile, APasswordSetBeforeTheGuidIsStoredUnderIt)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    auto profile = std::make_shared<FTPProfile>();
    profile->setStorePasswordInKeychain(true);
    profile->setPassword(QStringLiteral("early"));
    EXPECT_TRUE(keychain.store().items().isEmpty());

    QRXSharingProfileManager manager;
    const QString guid = manager.setProfile(profile, kIdentifier);
    ASSERT_EQ(keychain.store().items().size(), 1);
    EXPECT_EQ(keychain.store().items().first().account, guid);
    EXPECT_EQ(QRXKeyChain::loadString(kService, guid), QStringLiteral("early"));
}

TEST(FTPProfile, RemovingTheProfileDeletesItsKeychainItem)
{
    QRXMemoryKeyChainBackend::Scope keychain;
    QRXKeyChain::save(QStringLiteral("Another Service"), QStringLiteral("guid-r"), QStringLiteral("unrelated"));
    QRXSharingProfileManager manager;
    auto profile = std::make_shared<FTPProfile>();
    profile->setGuid(QStringLiteral("guid-r"));
    profile->setStorePasswordInKeychain(true);
    profile->setPassword(QStringLiteral("secret"));
    manager.setProfile(profile, kIdentifier);
    ASSERT_EQ(keychain.store().items().size(), 2);

    manager.removeProfile(profile);
    EXPECT_FALSE(profile->password());
    ASSERT_EQ(keychain.store().items().size(), 1);
    EXPECT_EQ(keychain.store().items().first().service, QStringLiteral("Another Service"));
}

} // namespace
