/*
 * Keeps a mutex-guarded list of observers and calls the matching ones in the order they were
 * added. postNotification() first copies the matches under the lock, then rechecks each token just
 * before its call. An observer added during a delivery therefore waits for the next post, and one
 * removed before its turn is skipped.
 */
#include "QRXNotificationCenter.h"

#include <algorithm>

namespace qrx {

QRXNotificationCenter &QRXNotificationCenter::defaultCenter()
{
    static QRXNotificationCenter center;
    return center;
}

QRXNotificationCenter::Token QRXNotificationCenter::addObserver(const QString &name, Observer observer,
                                                                const QRXObject *sender)
{
    QMutexLocker locker(&m_mutex);
    const Token token = m_nextToken++;
    m_entries.push_back(Entry{token, name, sender, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void QRXNotificationCenter::removeObserver(Token token)
{
    QMutexLocker locker(&m_mutex);
    std::erase_if(m_entries, [token](const Entry &entry) { return entry.token == token; });
}

void QRXNotificationCenter::postNotification(const QRXNotification &notification)
{
    // Deliver outside the lock, to a snapshot, so observers can post, add or remove.
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> targets;
    {
        QMutexLocker locker(&m_mutex);
        for (const Entry &entry : m_entries) {
            if (!entry.name.isEmpty() && entry.name != notification.name)
                continue;
            // Senders are compared by address and never dereferenced; a notification without an
            // object matches only entries that name no sender.
            if (entry.sender && entry.sender != notification.object.get())
                continue;
            // Sharing the function keeps it alive while it runs, even if it removes its own entry.
            targets.emplace_back(entry.token, entry.observer);
        }
    }
    for (const auto &[token, observer] : targets) {
        bool stillObserving;
        {
            QMutexLocker locker(&m_mutex);
            stillObserving = std::any_of(m_entries.begin(), m_entries.end(),
                                         [token = token](const Entry &entry) { return entry.token == token; });
        }
        if (stillObserving)
            (*observer)(notification);
    }
}

void QRXNotificationCenter::postNotification(const QString &name, QRXObjectPtr object, const QVariantMap &userInfo)
{
    postNotification(QRXNotification{name, std::move(object), userInfo});
}

} // namespace qrx
