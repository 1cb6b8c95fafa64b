#pragma once

#include "QRXKeyChainBackend.h"

namespace qrx {

// The keychain on the desktop's Secret Service (libsecret): one schema with the attributes
// "service", "account" and "accessGroup" (empty outside every group); the item's label is its
// service name, the secret is stored only as the item's value. New items go to the default
// collection.
//
// Every call is bounded: the Secret Service calls of one operation share a deadline, after which
// they are cancelled and the operation answers QRXKeyChain::StatusNotAvailable. Nothing ever asks
// the user to unlock or create a keyring; a locked collection or item is StatusNotAvailable too.
class QRXSecretServiceKeyChainBackend : public QRXKeyChainBackend
{
public:
    static constexpr int DefaultTimeoutMs = 5000;

    explicit QRXSecretServiceKeyChainBackend(int timeoutMs = DefaultTimeoutMs);

    qint32 copyMatching(const QRXKeyChainQuery &query, QByteArray *data) override;
    qint32 update(const QRXKeyChainQuery &query, const QByteArray &data) override;
    qint32 add(const QRXKeyChainQuery &query, const QByteArray &data) override;
    qint32 remove(const QRXKeyChainQuery &query) override;

private:
    int m_timeoutMs;
};

} // namespace qrx
