#pragma once

#include <QRXSharing/KeyChain/QRXKeyChainBackend.h>

#include <QList>
#include <QMutex>

#include <memory>

namespace qrx::test {

// A keychain in memory with the Secret Service's item model and statuses, for tests of the parts
// that keep secrets. Install it for one test with QRXMemoryKeyChainBackend::Scope.
class QRXMemoryKeyChainBackend : public QRXKeyChainBackend
{
public:
    struct Item
    {
        QString service;
        QString account;
        QString accessGroup;
        QByteArray data;
        bool operator==(const Item &) const = default;
    };

    // Installs a new store as the process's keychain and restores the previous one when it ends.
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
        QRXMemoryKeyChainBackend &store() { return *m_store; }

    private:
        std::shared_ptr<QRXKeyChainBackend> m_previous;
        std::shared_ptr<QRXMemoryKeyChainBackend> m_store;
    };

    qint32 copyMatching(const QRXKeyChainQuery &query, QByteArray *data) override;
    qint32 update(const QRXKeyChainQuery &query, const QByteArray &data) override;
    qint32 add(const QRXKeyChainQuery &query, const QByteArray &data) override;
    qint32 remove(const QRXKeyChainQuery &query) override;

    // Every stored item, oldest first.
    QList<Item> items() const;
    // While unavailable, every operation answers QRXKeyChain::StatusNotAvailable (a locked or
    // missing keyring).
    void setAvailable(bool available);

private:
    static bool matches(const Item &item, const QRXKeyChainQuery &query);

    mutable QMutex m_mutex;
    QList<Item> m_items;
    bool m_available = true;
};

} // namespace qrx::test
