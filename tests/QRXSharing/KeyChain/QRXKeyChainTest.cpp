// The keychain against the real Secret Service (the private gnome-keyring-daemon that
// scripts/test.sh starts) and against the in-memory store that other tests use, with one table of
// cases: items before, operation, expected status or data, items after.

#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/KeyChain/QRXKeyChainInternal.h>
#include <QRXSharing/KeyChain/QRXSecretServiceKeyChainBackend.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestPrinters.h>

#include <QUuid>

#include <thread>

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

using namespace qrx;
using qrx::test::QRXMemoryKeyChainBackend;

namespace {

constexpr char Group[] = "team.qrx.shared";
// The length is passed because the third byte is zero, where a plain C string would end. The byte
// 0xff cannot occur in UTF-8, so the text lookup has to give nothing for this value.
const QByteArray NotUtf8("\xff\xfe\x00\x01", 4);
const QString Accented = QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd \xe2\x9c\x93");

struct Stored
{
    QString service;
    QString group;
    QByteArray data;
    // Qt's string comparison treats a null QString and an empty one as equal, so an ungrouped item
    // matches whether its group was read as "" or left as {} in the table.
    bool operator==(const Stored &) const = default;
    // Gives std::sort a total order over the same three fields that equality compares, so two
    // lists with equal contents line up after sorting.
    bool operator<(const Stored &other) const
    {
        return std::tie(service, group, data) < std::tie(other.service, other.group, other.data);
    }
};

void PrintTo(const Stored &item, std::ostream *os)
{
    *os << '{' << item.service.toStdString() << ", group '" << item.group.toStdString() << "', "
        << item.data.toHex().toStdString() << '}';
}

enum class Operation { SaveData, SaveText, Load, LoadText, Remove };

// One row of the table. The items in `before` are put straight into the backend, one operation
// runs under the given group setting, and `after` is the complete content expected for the
// account, in no particular order. Fields that the operation does not use are left as {} or 0.
struct Case
{
    const char *name;
    std::vector<Stored> before;
    const char *group;   // the access-group setting while the operation runs; null: not set
    Operation operation;
    // The saving and removing operations dereference this without a check, so their rows must name
    // a service. Only Load and LoadText may leave it out.
    std::optional<QString> service;   // none: a lookup under any service
    QByteArray data;                   // SaveData
    QString text;                      // SaveText
    // Not compared for Load and LoadText, whose rows carry 0 here.
    qint32 status;                     // the writing operations
    // For the loading operations, no value means that the lookup must find nothing, or for
    // LoadText that the bytes found are not text.
    std::optional<QByteArray> loaded;  // Load, and LoadText as UTF-8
    std::vector<Stored> after;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// These constants, like NotUtf8 and Accented, are copied into the table when it is initialised.
// Within one source file that happens from top to bottom, so they must stay above it.
const QString A = QStringLiteral("Service A");
const QString B = QStringLiteral("Service B");
const QString G = QString::fromLatin1(Group);

// In SaveUnderAnotherServiceAddsItsOwnItem the store starts with "v1" under Service A. Saving "v2"
// under Service B must return 0 and leave both items, which shows that the service is part of an
// item's identity. The group rows do the same for the access group: an item with a group and one
// without can share service and account.
const Case Cases[] = {
    {"SaveAddsAnItem", {}, nullptr, Operation::SaveData, A, "v1", {}, 0, {}, {{A, {}, "v1"}}},
    {"SaveAgainReplacesTheData", {{A, {}, "v1"}}, nullptr, Operation::SaveData, A, "v2", {}, 0, {}, {{A, {}, "v2"}}},
    // The account exists under another service only: this service gets its own item.
    {"SaveUnderAnotherServiceAddsItsOwnItem", {{A, {}, "v1"}}, nullptr, Operation::SaveData, B, "v2", {}, 0, {},
     {{A, {}, "v1"}, {B, {}, "v2"}}},
    {"SaveInTheGroupLeavesTheUngroupedItem", {{A, {}, "v1"}}, Group, Operation::SaveData, A, "v2", {}, 0, {},
     {{A, {}, "v1"}, {A, G, "v2"}}},
    {"SaveOutsideTheGroupLeavesTheGroupedItem", {{A, G, "v1"}}, nullptr, Operation::SaveData, A, "v2", {}, 0, {},
     {{A, G, "v1"}, {A, {}, "v2"}}},
    {"SaveTextStoresUtf8", {}, nullptr, Operation::SaveText, A, {}, Accented, 0, {}, {{A, {}, Accented.toUtf8()}}},
    {"SaveTextWithoutUtf8FormIsRefused", {}, nullptr, Operation::SaveText, A, {},
     QStringLiteral("abc") + QChar(0xD800), -1, {}, {}},
    {"LoadWithoutServiceFindsAnyService", {{A, {}, "v1"}}, nullptr, Operation::Load, std::nullopt, {}, {}, 0,
     QByteArray("v1"), {{A, {}, "v1"}}},
    {"LoadWithServiceFindsThatServicesItem", {{A, {}, "v1"}, {B, {}, "v2"}}, nullptr, Operation::Load, B, {}, {}, 0,
     QByteArray("v2"), {{A, {}, "v1"}, {B, {}, "v2"}}},
    {"LoadWithServiceMissesOtherServices", {{A, {}, "v1"}}, nullptr, Operation::Load, B, {}, {}, 0, std::nullopt,
     {{A, {}, "v1"}}},
    {"LoadInTheGroupFindsGroupedItems", {{A, G, "v1"}}, Group, Operation::Load, A, {}, {}, 0, QByteArray("v1"),
     {{A, G, "v1"}}},
    {"LoadInTheGroupMissesUngroupedItems", {{A, {}, "v1"}}, Group, Operation::Load, std::nullopt, {}, {}, 0,
     std::nullopt, {{A, {}, "v1"}}},
    {"LoadOutsideTheGroupMissesGroupedItems", {{A, G, "v1"}}, nullptr, Operation::Load, std::nullopt, {}, {}, 0,
     std::nullopt, {{A, G, "v1"}}},
    {"LoadGivesBytesThatAreNotUtf8", {{A, {}, NotUtf8}}, nullptr, Operation::Load, A, {}, {}, 0, NotUtf8,
     {{A, {}, NotUtf8}}},
    {"LoadTextOfBytesThatAreNotUtf8IsNone", {{A, {}, NotUtf8}}, nullptr, Operation::LoadText, A, {}, {}, 0,
     std::nullopt, {{A, {}, NotUtf8}}},
    {"LoadTextDecodesUtf8", {{A, {}, Accented.toUtf8()}}, nullptr, Operation::LoadText, A, {}, {}, 0,
     Accented.toUtf8(), {{A, {}, Accented.toUtf8()}}},
    {"RemoveDeletesOnlyThatServicesItem", {{A, {}, "v1"}, {B, {}, "v2"}}, nullptr, Operation::Remove, B, {}, {}, 0,
     {}, {{A, {}, "v1"}}},
    {"RemoveOfAMissingItemIsNotFound", {{A, {}, "v1"}}, nullptr, Operation::Remove, B, {}, {}, -25300, {},
     {{A, {}, "v1"}}},
    {"RemoveOutsideTheGroupLeavesGroupedItems", {{A, G, "v1"}}, nullptr, Operation::Remove, A, {}, {}, -25300, {},
     {{A, G, "v1"}}},
};

enum class Store { SecretService, Memory };

void PrintTo(Store store, std::ostream *os)
{
    *os << (store == Store::SecretService ? "SecretService" : "Memory");
}

// What a store holds for one account, read past the code under test.
class Inspector
{
public:
    virtual ~Inspector() = default;
    virtual std::vector<Stored> items(const QString &account) = 0;
};

// Reads the items back with libsecret directly, so a mistake that the backend makes both when
// writing and when reading does not cancel itself out.
class SecretServiceInspector : public Inspector
{
public:
    std::vector<Stored> items(const QString &account) override
    {
        // Only the account is declared, so the search is not narrowed by service or group and
        // finds stray items under either. libsecret also matches the schema's name, so it must be
        // the same as the name the items are stored with.
        static const SecretSchema schema = {"qrx.QRXSharing.GenericPassword", SECRET_SCHEMA_NONE, {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
        GError *error = nullptr;
        SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        EXPECT_TRUE(service) << (error ? error->message : "");
        g_clear_error(&error);
        if (!service)
            return {};
        // The list of names and values is variadic and needs the closing nullptr. The values are
        // copied into the table, so the temporary UTF-8 array may go away after this statement.
        GHashTable *attributes = secret_attributes_build(&schema, "account", account.toUtf8().constData(), nullptr);
        // Without SECRET_SEARCH_ALL at most one match would come back and extra items would go
        // unnoticed. SECRET_SEARCH_LOAD_SECRETS fetches the values along with the items; without
        // it the data below would stay empty.
        GList *found = secret_service_search_sync(service, &schema, attributes,
                                                  SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                                  nullptr, &error);
        EXPECT_FALSE(error) << (error ? error->message : "");
        g_clear_error(&error);
        std::vector<Stored> result;
        for (GList *it = found; it; it = it->next) {
            SecretItem *item = SECRET_ITEM(it->data);
            GHashTable *itemAttributes = secret_item_get_attributes(item);
            // The looked-up string belongs to the attribute table and fromUtf8 copies it, so the
            // table may be released once the lambda has been used. A missing attribute gives a
            // null QString.
            const auto attribute = [&](const char *name) {
                return QString::fromUtf8(static_cast<const char *>(g_hash_table_lookup(itemAttributes, name)));
            };
            Stored stored{attribute("service"), attribute("accessGroup"), {}};
            // The value is null when the secret was not loaded. The data then stays empty, and the
            // comparison with the expected items shows it.
            if (SecretValue *value = secret_item_get_secret(item)) {
                gsize length = 0;
                const gchar *bytes = secret_value_get(value, &length);
                // The length is taken from the value, not from a terminator, so the zero byte in
                // NotUtf8 survives. The bytes are copied before the value that owns them is
                // released.
                stored.data = QByteArray(bytes, qsizetype(length));
                secret_value_unref(value);
            }
            // The secret is the item's value only: the label names the service, and the
            // attributes are exactly the schema's.
            gchar *label = secret_item_get_label(item);
            EXPECT_EQ(QString::fromUtf8(label), stored.service);
            g_free(label);
            // Account, service and accessGroup make three, and the schema name is the fourth. The
            // count is the same for items without a group.
            EXPECT_EQ(g_hash_table_size(itemAttributes), 4u);   // with the schema's own name
            g_hash_table_unref(itemAttributes);
            result.push_back(stored);
        }
        // Releases both the list and the reference it holds on each item.
        g_list_free_full(found, g_object_unref);
        g_hash_table_unref(attributes);
        g_object_unref(service);
        return result;
    }
};

// Filters the in-memory store by account, as the search does for the Secret Service. It keeps only
// a reference, so the store must outlive it; the fixture's m_backend shares ownership of that same
// store.
class MemoryInspector : public Inspector
{
public:
    explicit MemoryInspector(QRXMemoryKeyChainBackend &store) : m_store(store) {}
    std::vector<Stored> items(const QString &account) override
    {
        std::vector<Stored> result;
        for (const auto &item : m_store.items()) {
            if (item.account == account)
                result.push_back({item.service, item.accessGroup, item.data});
        }
        return result;
    }

private:
    QRXMemoryKeyChainBackend &m_store;
};

// Runs each row against each store. The fixture installs the chosen backend for the whole process,
// keeps a matching inspector, and puts the earlier backend back afterwards.
class KeyChainTest : public testing::TestWithParam<std::tuple<Store, Case>>
{
protected:
    // A skip here leaves m_backend null, which TearDown takes as the sign that nothing was
    // installed and nothing has to be undone.
    void SetUp() override
    {
        if (store() == Store::SecretService) {
            if (qEnvironmentVariable("QRX_TEST_SECRET_SERVICE") != QLatin1String("private"))
                GTEST_SKIP() << "needs the private Secret Service of scripts/private-secret-service.sh "
                                "(scripts/test.sh runs the tests in it)";
            m_backend = std::make_shared<QRXSecretServiceKeyChainBackend>();
            m_inspector = std::make_unique<SecretServiceInspector>();
        } else {
            auto memory = std::make_shared<QRXMemoryKeyChainBackend>();
            m_inspector = std::make_unique<MemoryInspector>(*memory);
            m_backend = memory;
        }
        // The earlier backend must be fetched before the new one is installed, or TearDown would
        // have nothing to return to.
        m_previous = QRXKeyChainInternal::backend();
        QRXKeyChainInternal::setBackend(m_backend);
        // Cases run in parallel on one keyring: each has its own account.
        m_account = QStringLiteral("user-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    // Runs after skipped and failed cases too. The group setting is cleared before the early
    // return, so it cannot leak into a later test in the same process.
    void TearDown() override
    {
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(QRXKeyChain::kKeychainAccessGroupKey());
        if (!m_backend)
            return;
        // No service is given because a case can leave items under both A and B. The null group
        // stands for ungrouped items; with G it covers the groups that the table uses. The status
        // is ignored, since often there is nothing to remove.
        for (const QString &group : {QString(), G})
            m_backend->remove({std::nullopt, m_account, group});
        QRXKeyChainInternal::setBackend(m_previous);
    }

    Store store() const { return std::get<0>(GetParam()); }

    std::shared_ptr<QRXKeyChainBackend> m_backend;
    std::shared_ptr<QRXKeyChainBackend> m_previous;
    std::unique_ptr<Inspector> m_inspector;
    QString m_account;
};

// The items go in, the group setting is made, the operation runs through the public functions, and
// the inspector then reads what is left. Failed checks on the operation do not stop the test, so
// the final content is compared as well.
TEST_P(KeyChainTest, Case)
{
    const Case &c = std::get<1>(GetParam());
    // Adding through the backend names each item's group explicitly, so the preparation depends
    // neither on QRXKeyChain::save nor on the group setting.
    for (const Stored &item : c.before)
        ASSERT_EQ(m_backend->add({item.service, m_account, item.group}, item.data), 0);

    QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
    // The operations take no group argument, so this setting is the only way a row can choose one.
    // Clearing it in the other branch keeps a value set earlier from turning an ungrouped case
    // into a grouped one.
    if (c.group)
        defaults.setObject(QString::fromLatin1(c.group), QRXKeyChain::kKeychainAccessGroupKey());
    else
        defaults.removeObjectForKey(QRXKeyChain::kKeychainAccessGroupKey());

    switch (c.operation) {
    case Operation::SaveData:
        EXPECT_EQ(QRXKeyChain::save(*c.service, m_account, c.data), c.status);
        break;
    case Operation::SaveText:
        EXPECT_EQ(QRXKeyChain::save(*c.service, m_account, c.text), c.status);
        break;
    case Operation::Load:
        // Both sides are optionals: a miss equals std::nullopt, and a hit must match byte for
        // byte.
        EXPECT_EQ(c.service ? QRXKeyChain::load(*c.service, m_account) : QRXKeyChainInternal::loadFromAnyService(m_account), c.loaded);
        break;
    case Operation::LoadText: {
        const std::optional<QString> text = c.service ? QRXKeyChain::loadString(*c.service, m_account)
                                                      : QRXKeyChainInternal::loadStringFromAnyService(m_account);
        // Presence is compared first, so a text that is wrongly missing or wrongly found fails
        // here, and the content is read only when both sides have one.
        EXPECT_EQ(text.has_value(), c.loaded.has_value());
        if (text && c.loaded) {
            EXPECT_EQ(*text, QString::fromUtf8(*c.loaded));
        }
        break;
    }
    case Operation::Remove:
        EXPECT_EQ(QRXKeyChain::remove(*c.service, m_account), c.status);
        break;
    }

    // Neither store promises an order, so both lists are sorted. The expected one is copied first
    // because the row is const.
    std::vector<Stored> after = m_inspector->items(m_account);
    std::vector<Stored> expected = c.after;
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
}

// Combine pairs each store with each row, giving test names such as Memory_SaveAddsAnItem. Row
// names must therefore be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(KeyChain, KeyChainTest,
                         testing::Combine(testing::Values(Store::SecretService, Store::Memory), testing::ValuesIn(Cases)),
                         [](const testing::TestParamInfo<KeyChainTest::ParamType> &param) {
                             return std::string(std::get<0>(param.param) == Store::SecretService ? "SecretService_"
                                                                                                : "Memory_")
                                    + std::get<1>(param.param).name;
                         });

// Operations from several threads at once, each on its own account, as outputs' worker threads do.
TEST(KeyChainThreads, OperationsRunOnAnyThread)
{
    if (qEnvironmentVariable("QRX_TEST_SECRET_SERVICE") != QLatin1String("private"))
        GTEST_SKIP() << "needs the private Secret Service of scripts/private-secret-service.sh";
    QRXKeyChainInternal::setBackend(nullptr);
    // Saves, loads and removes one secret five times and notes the number of each round that
    // failed. The conditions stop at the first failure, so a failed load leaves its item behind
    // and the next round's save meets it.
    const auto roundTrip = [](int n, std::vector<int> *failures) {
        const QString account = QStringLiteral("thread-%1-").arg(n) + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QByteArray secret = "secret " + QByteArray::number(n);
        for (int i = 0; i < 5; ++i) {
            if (QRXKeyChain::save(A, account, secret) != 0 || QRXKeyChain::load(A, account) != secret
                || QRXKeyChain::remove(A, account) != 0)
                failures->push_back(i);
        }
    };
    // One list for each thread, so no lock is needed while they write.
    std::vector<int> failures[4];
    std::vector<std::thread> threads;
    // Threads 1 to 3 start here and number 0 runs on the calling thread, so four round trips
    // overlap.
    for (int n = 1; n < 4; ++n)
        threads.emplace_back(roundTrip, n, &failures[n]);
    roundTrip(0, &failures[0]);
    // The lists may be read only after the joins, and destroying a std::thread that is still
    // joinable would end the process.
    for (std::thread &thread : threads)
        thread.join();
    for (const auto &f : failures)
        EXPECT_TRUE(f.empty());
}

} // namespace
