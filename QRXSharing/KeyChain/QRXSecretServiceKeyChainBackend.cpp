/*
 * Finds, reads, replaces, adds and deletes keychain items through libsecret's asynchronous calls,
 * made to look synchronous. Each operation builds a BoundedCalls, opens its own service
 * connection, searches for the items the query matches and then acts on them, with every
 * asynchronous step going through BoundedCalls::run(). A step without a usable result ends the
 * operation with StatusNotAvailable, while an empty search result means StatusItemNotFound or, in
 * add(), the go-ahead. BoundedCalls is declared first in each operation, so it is destroyed last,
 * after the libsecret objects have been released. Operations on one backend share only the
 * timeout.
 */
#include "QRXSecretServiceKeyChainBackend.h"

#include "QRXKeyChain.h"

#include <QRXSharing/Platform/QRXDesktopModule.h>

#include <QDeadlineTimer>

#include <libsecret/secret.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace qrx {

namespace {

// With SECRET_SCHEMA_NONE a search matches the schema name as well as the attributes, so renaming
// either would hide items already stored. The entry with the null name ends the attribute list.
const SecretSchema *keyChainSchema()
{
    static const SecretSchema schema = {
        "qrx.QRXSharing.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

// Owning pointers for the GLib types used here.
struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct ItemListFree
{
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct HashTableUnref
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref
{
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

struct ErrorFree
{
    void operator()(GError *error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// One keychain operation's Secret Service calls: they run on a private main context of the
// calling thread (so no other event loop is entered) and share one deadline. After the deadline
// the pending call is cancelled; a call that does not even answer its cancellation in a short
// grace period is abandoned.
class BoundedCalls
{
public:
    // The deadline starts here, so it covers all calls made through this object together, not each
    // one afresh. Asynchronous GLib calls deliver their callbacks to the thread-default context in
    // force when they start, hence the push before any run().
    explicit BoundedCalls(int timeoutMs)
        : m_context(g_main_context_new()), m_cancellable(g_cancellable_new()), m_deadline(timeoutMs)
    {
        g_main_context_push_thread_default(m_context);
    }

    ~BoundedCalls()
    {
        // Cancelling first lets calls still pending finish early. The context has to be popped on
        // the thread that pushed it, so the object must be destroyed on the thread that made it.
        g_cancellable_cancel(m_cancellable);
        // Let cancelled calls that already answered release what they hold.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_context);
        g_object_unref(m_cancellable);
        g_main_context_unref(m_context);
    }

    BoundedCalls(const BoundedCalls &) = delete;
    BoundedCalls &operator=(const BoundedCalls &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }

    // Starts one asynchronous call and waits for its result; null when it ran out of time.
    GObjectPtr<GAsyncResult> run(const std::function<void(GAsyncReadyCallback, gpointer)> &start)
    {
        // Once the deadline has passed the cancellable stays cancelled, so later calls in the same
        // operation return at once.
        if (g_cancellable_is_cancelled(m_cancellable))
            return nullptr;
        // On the heap, because the callback of an abandoned call may run after this function has
        // returned.
        auto *pending = new Pending;
        start(&BoundedCalls::ready, pending);
        bool cancelled = false;
        QDeadlineTimer grace;
        // The result is tested before the limit, so an answer that has arrived counts even when
        // time is up. With a timeout of 5000 ms the loop cancels at the deadline and then waits
        // about 500 ms more at most. A call that answers its cancellation in that time still
        // returns a result, whose finish function then usually reports an error.
        while (!pending->result) {
            const QDeadlineTimer &limit = cancelled ? grace : m_deadline;
            if (limit.hasExpired()) {
                if (cancelled) {
                    pending->abandoned = true;   // freed by the callback, should it ever run
                    return nullptr;
                }
                g_cancellable_cancel(m_cancellable);
                cancelled = true;
                grace = QDeadlineTimer(GracePeriodMs);
                continue;
            }
            iterateUntil(limit);
        }
        GObjectPtr<GAsyncResult> result(pending->result);
        delete pending;
        return result;
    }

private:
    static constexpr int GracePeriodMs = 500;

    struct Pending
    {
        GAsyncResult *result = nullptr;
        bool abandoned = false;
    };

    static void ready(GObject *, GAsyncResult *result, gpointer data)
    {
        auto *pending = static_cast<Pending *>(data);
        if (pending->abandoned) {
            delete pending;
            return;
        }
        // The callback's result is only borrowed, so a reference is taken here for run() to own.
        pending->result = G_ASYNC_RESULT(g_object_ref(result));
    }

    // One blocking iteration of the private context, woken at the latest when the limit expires.
    void iterateUntil(const QDeadlineTimer &limit)
    {
        // At least 1 ms, since the limit may have expired after the caller's test; capped because
        // the timer takes a guint.
        const qint64 remaining = qMax<qint64>(1, limit.remainingTime());
        GSource *timer = g_timeout_source_new(guint(qMin<qint64>(remaining, G_MAXUINT)));
        g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, m_context);
        g_main_context_iteration(m_context, TRUE);
        // Another source may have ended the iteration and left the timer armed; destroying it
        // keeps old timers from piling up in the context and waking later waits.
        g_source_destroy(timer);
        g_source_unref(timer);
    }

    GMainContext *m_context;
    GCancellable *m_cancellable;
    QDeadlineTimer m_deadline;
};

Attributes attributesFor(const QRXKeyChainQuery &query)
{
    // The table releases its keys and values with g_free, which is why insert hands it copies from
    // g_strdup. The UTF-8 temporary would not outlive the statement.
    Attributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    const auto insert = [&](const char *name, const QString &value) {
        g_hash_table_insert(attributes.get(), g_strdup(name), g_strdup(value.toUtf8().constData()));
    };
    // Leaving the attribute out makes the search match every service. The access group goes in
    // even when empty, or items of every group would match.
    if (query.service)
        insert("service", *query.service);
    insert("account", query.account);
    insert("accessGroup", query.accessGroup);
    return attributes;
}

GObjectPtr<SecretService> openService(BoundedCalls &calls)
{
    const auto result = calls.run([&](GAsyncReadyCallback ready, gpointer data) {
        secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, calls.cancellable(), ready, data);
    });
    if (!result)
        return nullptr;
    GError *error = nullptr;
    GObjectPtr<SecretService> service(secret_service_open_finish(result.get(), &error));
    Error owned(error);
    return service;
}

// The items matching the query, or none when the search failed.
std::optional<ItemList> search(BoundedCalls &calls, SecretService *service, const QRXKeyChainQuery &query,
                               bool loadSecrets)
{
    const Attributes attributes = attributesFor(query);
    // Without SECRET_SEARCH_ALL at most one item would come back, while update() and remove() must
    // reach every match. SECRET_SEARCH_UNLOCK is left out so that no prompt appears, and secrets
    // are fetched just for copyMatching().
    const int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    const auto result = calls.run([&](GAsyncReadyCallback ready, gpointer data) {
        secret_service_search(service, keyChainSchema(), attributes.get(), SecretSearchFlags(flags),
                              calls.cancellable(), ready, data);
    });
    if (!result)
        return std::nullopt;
    GError *error = nullptr;
    ItemList items(secret_service_search_finish(service, result.get(), &error));
    // The error decides, not the list: an empty GList is a null pointer, so a search that found
    // nothing gives null as well.
    if (error) {
        Error owned(error);
        return std::nullopt;
    }
    return items;
}

bool anyLocked(GList *items)
{
    for (GList *it = items; it; it = it->next) {
        if (secret_item_get_locked(SECRET_ITEM(it->data)))
            return true;
    }
    return false;
}

Value valueFor(const QByteArray &data)
{
    return Value(secret_value_new(data.constData(), data.size(), "application/octet-stream"));
}

// Runs an item operation that answers with a boolean and an error.
template <class Start, class Finish>
bool runItemCall(BoundedCalls &calls, Start start, Finish finish)
{
    const auto result = calls.run(start);
    if (!result)
        return false;
    GError *error = nullptr;
    const bool ok = finish(result.get(), &error);
    Error owned(error);
    return ok && !error;
}

} // namespace

QRXSecretServiceKeyChainBackend::QRXSecretServiceKeyChainBackend(int timeoutMs) : m_timeoutMs(timeoutMs) {}

qint32 QRXSecretServiceKeyChainBackend::copyMatching(const QRXKeyChainQuery &query, QByteArray *data)
{
    BoundedCalls calls(m_timeoutMs);
    const auto service = openService(calls);
    if (!service)
        return QRXKeyChain::StatusNotAvailable;
    const auto items = search(calls, service.get(), query, true);
    if (!items)
        return QRXKeyChain::StatusNotAvailable;
    if (!items->get())
        return QRXKeyChain::StatusItemNotFound;
    for (GList *it = items->get(); it; it = it->next) {
        // A locked item yields no secret and is passed over: with the first of two matches locked,
        // the second one's data is returned. When no match is readable the loop falls through to
        // StatusNotAvailable and *data stays untouched.
        const Value value(secret_item_get_secret(SECRET_ITEM(it->data)));
        if (!value)
            continue;   // locked
        gsize length = 0;
        // These bytes belong to value, so QByteArray's deep copy has to be made before value goes
        // away.
        const gchar *bytes = secret_value_get(value.get(), &length);
        *data = QByteArray(bytes, qsizetype(length));
        return QRXKeyChain::StatusSuccess;
    }
    return QRXKeyChain::StatusNotAvailable;
}

qint32 QRXSecretServiceKeyChainBackend::update(const QRXKeyChainQuery &query, const QByteArray &data)
{
    BoundedCalls calls(m_timeoutMs);
    const auto service = openService(calls);
    if (!service)
        return QRXKeyChain::StatusNotAvailable;
    const auto items = search(calls, service.get(), query, false);
    if (!items)
        return QRXKeyChain::StatusNotAvailable;
    if (!items->get())
        return QRXKeyChain::StatusItemNotFound;
    // Tested before the first write, so one locked match leaves all the others unchanged.
    if (anyLocked(items->get()))
        return QRXKeyChain::StatusNotAvailable;
    const Value value = valueFor(data);
    for (GList *it = items->get(); it; it = it->next) {
        SecretItem *item = SECRET_ITEM(it->data);
        const bool ok = runItemCall(
            calls,
            [&](GAsyncReadyCallback ready, gpointer user) {
                secret_item_set_secret(item, value.get(), calls.cancellable(), ready, user);
            },
            [&](GAsyncResult *result, GError **error) { return secret_item_set_secret_finish(item, result, error); });
        if (!ok)
            return QRXKeyChain::StatusNotAvailable;
    }
    return QRXKeyChain::StatusSuccess;
}

qint32 QRXSecretServiceKeyChainBackend::add(const QRXKeyChainQuery &query, const QByteArray &data)
{
    BoundedCalls calls(m_timeoutMs);
    const auto service = openService(calls);
    if (!service)
        return QRXKeyChain::StatusNotAvailable;
    const auto existing = search(calls, service.get(), query, false);
    if (!existing)
        return QRXKeyChain::StatusNotAvailable;
    if (existing->get())
        return QRXKeyChain::StatusDuplicateItem;

    const auto found = calls.run([&](GAsyncReadyCallback ready, gpointer user) {
        secret_collection_for_alias(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                    calls.cancellable(), ready, user);
    });
    if (!found)
        return QRXKeyChain::StatusNotAvailable;
    GError *error = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_finish(found.get(), &error));
    // GLib functions expect a null error on entry, so error is cleared for its reuse by
    // secret_item_create_finish() below.
    Error lookupError(std::exchange(error, nullptr));
    // An absent default collection can give null without setting an error, hence the test of the
    // pointer.
    if (!collection || secret_collection_get_locked(collection.get()))
        return QRXKeyChain::StatusNotAvailable;

    const Attributes attributes = attributesFor(query);
    // An item with an empty service is labelled by its account. The dereference relies on add()
    // being given a service.
    const QByteArray label = (query.service->isEmpty() ? query.account : *query.service).toUtf8();
    const Value value = valueFor(data);
    const auto created = calls.run([&](GAsyncReadyCallback ready, gpointer user) {
        secret_item_create(collection.get(), keyChainSchema(), attributes.get(), label.constData(), value.get(),
                           SECRET_ITEM_CREATE_NONE, calls.cancellable(), ready, user);
    });
    if (!created)
        return QRXKeyChain::StatusNotAvailable;
    GObjectPtr<SecretItem> item(secret_item_create_finish(created.get(), &error));
    Error owned(error);
    return item ? QRXKeyChain::StatusSuccess : QRXKeyChain::StatusNotAvailable;
}

qint32 QRXSecretServiceKeyChainBackend::remove(const QRXKeyChainQuery &query)
{
    BoundedCalls calls(m_timeoutMs);
    const auto service = openService(calls);
    if (!service)
        return QRXKeyChain::StatusNotAvailable;
    const auto items = search(calls, service.get(), query, false);
    if (!items)
        return QRXKeyChain::StatusNotAvailable;
    if (!items->get())
        return QRXKeyChain::StatusItemNotFound;
    // As in update(), tested before the first change, so a locked match means that nothing is
    // deleted.
    if (anyLocked(items->get()))
        return QRXKeyChain::StatusNotAvailable;
    for (GList *it = items->get(); it; it = it->next) {
        SecretItem *item = SECRET_ITEM(it->data);
        const bool ok = runItemCall(
            calls,
            [&](GAsyncReadyCallback ready, gpointer user) { secret_item_delete(item, calls.cancellable(), ready, user); },
            [&](GAsyncResult *result, GError **error) { return secret_item_delete_finish(item, result, error); });
        if (!ok)
            return QRXKeyChain::StatusNotAvailable;
    }
    return QRXKeyChain::StatusSuccess;
}

} // namespace qrx

// The desktop module's keychain entry point (QRXDesktopModule::KeyChainBackendEntryPointName).
extern "C" Q_DECL_EXPORT qrx::QRXKeyChainBackend *qrxDesktopModuleKeyChainBackend()
{
    // Nothing here keeps the pointer, so the object is the caller's to delete; it runs with
    // DefaultTimeoutMs.
    return new qrx::QRXSecretServiceKeyChainBackend;
}
// An extern "C" symbol carries no type, so a signature that drifted from the declared entry point
// type would otherwise go unnoticed until run time.
static_assert(
    std::is_same_v<decltype(&qrxDesktopModuleKeyChainBackend), qrx::QRXDesktopModule::KeyChainBackendEntryPoint>);
