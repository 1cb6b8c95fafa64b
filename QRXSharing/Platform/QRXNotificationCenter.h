#pragma once

#include "QRXObject.h"

#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace qrx {

struct QRXNotification
{
    QString name;
    QRXObjectPtr object;   // the sender, or null
    QVariantMap userInfo;
};

// Named notifications, delivered synchronously on the posting thread to every observer of that
// name (and, when the observer asked for one, that sender). Observers may be added or removed from
// inside a delivery.
class QRXNotificationCenter
{
public:
    using Observer = std::function<void(const QRXNotification &)>;
    using Token = quint64;

    static QRXNotificationCenter &defaultCenter();

    QRXNotificationCenter() = default;
    QRXNotificationCenter(const QRXNotificationCenter &) = delete;
    QRXNotificationCenter &operator=(const QRXNotificationCenter &) = delete;

    // An empty name observes every notification; a null sender observes every sender.
    Token addObserver(const QString &name, Observer observer, const QRXObject *sender = nullptr);
    void removeObserver(Token token);

    void postNotification(const QRXNotification &notification);
    void postNotification(const QString &name, QRXObjectPtr object = {}, const QVariantMap &userInfo = {});

private:
    struct Entry
    {
        Token token;
        QString name;
        const QRXObject *sender;
        std::shared_ptr<Observer> observer;
    };

    QMutex m_mutex;
    Token m_nextToken = 1;
    std::vector<Entry> m_entries;
};

} // namespace qrx
