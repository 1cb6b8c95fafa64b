// The keychain when the keyring is locked. Runs in a Secret Service of its own
// (scripts/private-secret-service.sh, from CTest), since it locks the keyring for good.

#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/KeyChain/QRXKeyChainInternal.h>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

#include <libsecret/secret.h>

using namespace qrx;

namespace {

// True comes back only when the service, its default collection and the lock call itself all
// succeed. Each failing step yields false, so the test stops at its ASSERT_TRUE and does not go on
// with an open keyring.
bool lockDefaultCollection()
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    g_clear_error(&error);
    if (!service)
        return false;
    SecretCollection *collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    // GLib calls expect a null error on entry, so the variable is cleared and reset before it is
    // passed on.
    g_clear_error(&error);
    bool locked = false;
    if (collection) {
        GList *objects = g_list_append(nullptr, collection);
        // The call returns how many objects it locked. The list holds one collection, so 1 means
        // that it is locked now.
        locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) == 1;
        g_clear_error(&error);
        // This frees the list cells only; the reference to the collection is dropped separately.
        g_list_free(objects);
        g_object_unref(collection);
    }
    g_object_unref(service);
    return locked;
}

TEST(KeyChainLocked, EveryOperationAnswersNotAvailableWithoutPrompting)
{
    if (qEnvironmentVariable("QRX_TEST_SECRET_SERVICE") != QLatin1String("private"))
        GTEST_SKIP() << "locks the keyring: runs only in the Secret Service of scripts/private-secret-service.sh";

    const QString service = QStringLiteral("Locked Service");
    // The item has to be stored while the keyring is still open. Otherwise the answers below could
    // mean a missing item instead of a locked one.
    ASSERT_EQ(QRXKeyChain::save(service, QStringLiteral("stored"), QByteArray("secret")), 0);
    ASSERT_TRUE(lockDefaultCollection());

    // Replacing an existing item and adding a new one are both tried, since either kind of write
    // has to fail.
    EXPECT_EQ(QRXKeyChain::save(service, QStringLiteral("stored"), QByteArray("other")), QRXKeyChain::StatusNotAvailable);
    EXPECT_EQ(QRXKeyChain::save(service, QStringLiteral("new"), QByteArray("other")), QRXKeyChain::StatusNotAvailable);
    EXPECT_EQ(QRXKeyChain::load(service, QStringLiteral("stored")), std::nullopt);
    EXPECT_EQ(QRXKeyChainInternal::loadFromAnyService(QStringLiteral("stored")), std::nullopt);
    EXPECT_EQ(QRXKeyChain::loadString(service, QStringLiteral("stored")), std::nullopt);
    EXPECT_EQ(QRXKeyChain::remove(service, QStringLiteral("stored")), QRXKeyChain::StatusNotAvailable);
    // What is not there is still reported as missing.
    EXPECT_EQ(QRXKeyChain::remove(service, QStringLiteral("never stored")), QRXKeyChain::StatusItemNotFound);
}

} // namespace
