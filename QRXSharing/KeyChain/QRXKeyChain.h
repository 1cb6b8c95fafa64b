#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qrx {

// Small secrets of the outputs (passwords, token records) as generic-password items, one per
// service name and account key. Stateless: every operation builds a query and runs it on the
// process's keychain backend, by default the desktop's Secret Service.
//
// When the standard user defaults hold a non-empty string under kKeychainAccessGroupKey(), every
// query carries that access group; the setting is read again at every call. Items inside a group
// and items outside every group never see each other.
//
// Nothing secret is logged (a failed save logs one line naming the service and the reason),
// nothing is stored in the clear, and no call waits on the Secret Service for more than a few
// seconds.
class QRXSHARING_EXPORT QRXKeyChain
{
public:
    // Status values of the writing operations.
    static constexpr qint32 StatusSuccess = 0;
    static constexpr qint32 StatusItemNotFound = -25300;
    static constexpr qint32 StatusDuplicateItem = -25299;
    // Text that has no UTF-8 form (an unpaired surrogate); the keychain is not touched.
    static constexpr qint32 StatusEncodingFailed = -1;
    // No usable keychain: no Secret Service answers (or not in time), it has no default
    // collection, or the collection or the item is locked. Nothing is changed and the user is
    // never prompted.
    static constexpr qint32 StatusNotAvailable = -25291;

    // The user-defaults key of the access-group setting: "QRXSharingKeychainAccessGroupKey".
    static QString kKeychainAccessGroupKey();

    // Saves text as its UTF-8 bytes; StatusEncodingFailed when it has none.
    static qint32 save(const QString &keychainName, const QString &key, const QString &value);
    // Replaces the data of the item of this service and account, or adds one.
    static qint32 save(const QString &keychainName, const QString &key, const QByteArray &data);
    // The data of the account's item under the service; none when there is no such item or it
    // cannot be read.
    static std::optional<QByteArray> load(const QString &keychainName, const QString &key);
    // load() read as UTF-8; none as well when the bytes are not valid UTF-8.
    static std::optional<QString> loadString(const QString &keychainName, const QString &key);
    // Deletes the items of this service and account.
    static qint32 remove(const QString &keychainName, const QString &key);

    // The error a secret that could not be kept is reported with, or none for StatusSuccess:
    // domain "NSOSStatusErrorDomain", the status as code, the given description, and a reason
    // that says what went wrong ("The keychain is locked or not running." and the like).
    static std::optional<QRXError> errorForStatus(qint32 status, const QString &description);

private:
    friend class QRXKeyChainInternal;
    static std::optional<QByteArray> loadData(const std::optional<QString> &keychainName, const QString &key);
    static std::optional<QString> textOf(const std::optional<QByteArray> &data);
    static qint32 saveData(const QString &keychainName, const QString &key, const QByteArray &data);
};

} // namespace qrx
