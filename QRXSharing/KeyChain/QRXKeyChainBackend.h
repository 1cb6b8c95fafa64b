#pragma once

#include "../QRXSharingExport.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qrx {

// What one keychain operation names: the service (absent only in lookups, which then match every
// service), the account, and the access group (empty: items outside every access group; a group's
// items and the others never match each other's queries).
struct QRXSHARING_EXPORT QRXKeyChainQuery
{
    std::optional<QString> service;
    QString account;
    QString accessGroup;
};

// The store behind QRXKeyChain: generic-password items of (service, account, access group) holding
// bytes. The desktop's Secret Service serves the application; tests of other parts install an
// in-memory store. Every operation answers one of QRXKeyChain's status values and may be called on
// any thread.
class QRXSHARING_EXPORT QRXKeyChainBackend
{
public:
    virtual ~QRXKeyChainBackend() = default;

    // The data of one matching item into *data.
    virtual qint32 copyMatching(const QRXKeyChainQuery &query, QByteArray *data) = 0;
    // Replaces the data of every matching item; ItemNotFound when there is none.
    virtual qint32 update(const QRXKeyChainQuery &query, const QByteArray &data) = 0;
    // Adds an item (query.service is set); DuplicateItem when one with the same service, account
    // and access group exists.
    virtual qint32 add(const QRXKeyChainQuery &query, const QByteArray &data) = 0;
    // Deletes every matching item; ItemNotFound when there is none.
    virtual qint32 remove(const QRXKeyChainQuery &query) = 0;
};

} // namespace qrx
