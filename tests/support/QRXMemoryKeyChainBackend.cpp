/*
 * Keeps keychain items in a list and answers the backend's four operations with keychain statuses.
 * Each operation takes the mutex, then checks availability before looking at any item. A Scope
 * swaps a fresh store in for the process and puts the former backend back, so nested scopes must
 * end in reverse order.
 */
#include "QRXMemoryKeyChainBackend.h"

#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/KeyChain/QRXKeyChainInternal.h>

namespace qrx::test {

// The former backend is fetched here, before the body replaces it.
QRXMemoryKeyChainBackend::Scope::Scope()
    : m_previous(QRXKeyChainInternal::backend()), m_store(std::make_shared<QRXMemoryKeyChainBackend>())
{
    QRXKeyChainInternal::setBackend(m_store);
}

QRXMemoryKeyChainBackend::Scope::~Scope()
{
    QRXKeyChainInternal::setBackend(m_previous);
}

// Account and access group must be equal, but the service counts only when the query names one. A
// query without a service therefore matches the account's items under every service in that group.
bool QRXMemoryKeyChainBackend::matches(const Item &item, const QRXKeyChainQuery &query)
{
    return item.account == query.account && item.accessGroup == query.accessGroup
           && (!query.service || item.service == *query.service);
}

qint32 QRXMemoryKeyChainBackend::copyMatching(const QRXKeyChainQuery &query, QByteArray *data)
{
    QMutexLocker lock(&m_mutex);
    if (!m_available)
        return QRXKeyChain::StatusNotAvailable;
    // Items are appended by add(), so the oldest match wins. The output is written only on
    // success.
    for (const Item &item : std::as_const(m_items)) {
        if (matches(item, query)) {
            *data = item.data;
            return QRXKeyChain::StatusSuccess;
        }
    }
    return QRXKeyChain::StatusItemNotFound;
}

qint32 QRXMemoryKeyChainBackend::update(const QRXKeyChainQuery &query, const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    if (!m_available)
        return QRXKeyChain::StatusNotAvailable;
    bool found = false;
    // Changes every match, not just the first as copyMatching() reads. Lists handed out earlier by
    // items() keep their old data, since writing detaches the shared list.
    for (Item &item : m_items) {
        if (matches(item, query)) {
            item.data = data;
            found = true;
        }
    }
    return found ? QRXKeyChain::StatusSuccess : QRXKeyChain::StatusItemNotFound;
}

qint32 QRXMemoryKeyChainBackend::add(const QRXKeyChainQuery &query, const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    if (!m_available)
        return QRXKeyChain::StatusNotAvailable;
    // A query without a service is stored with an empty one. Duplicates are judged on the exact
    // three fields and not with matches(), which would let such a query collide with an item of
    // any service.
    Item added{query.service.value_or(QString()), query.account, query.accessGroup, data};
    for (const Item &item : std::as_const(m_items)) {
        if (item.service == added.service && item.account == added.account && item.accessGroup == added.accessGroup)
            return QRXKeyChain::StatusDuplicateItem;
    }
    m_items.append(added);
    return QRXKeyChain::StatusSuccess;
}

qint32 QRXMemoryKeyChainBackend::remove(const QRXKeyChainQuery &query)
{
    QMutexLocker lock(&m_mutex);
    if (!m_available)
        return QRXKeyChain::StatusNotAvailable;
    // Removes every match; the count only decides between success and not found.
    const qsizetype removed = m_items.removeIf([&](const Item &item) { return matches(item, query); });
    return removed ? QRXKeyChain::StatusSuccess : QRXKeyChain::StatusItemNotFound;
}

QList<QRXMemoryKeyChainBackend::Item> QRXMemoryKeyChainBackend::items() const
{
    QMutexLocker lock(&m_mutex);
    return m_items;
}

void QRXMemoryKeyChainBackend::setAvailable(bool available)
{
    QMutexLocker lock(&m_mutex);
    m_available = available;
}

} // namespace qrx::test
