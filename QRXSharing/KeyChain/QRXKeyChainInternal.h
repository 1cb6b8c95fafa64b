#pragma once

#include "QRXKeyChain.h"
#include "QRXKeyChainBackend.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace qrx {

// What the framework's own code and its tests reach of the keychain beyond what a host sees (this
// header is not installed): the process's backend, which tests replace with a store of their own,
// and the lookup of an account's item under whatever service holds it.
class QRXKeyChainInternal
{
public:
    // The process's backend, by default the desktop's Secret Service; a null pointer restores it.
    static std::shared_ptr<QRXKeyChainBackend> backend();
    static void setBackend(std::shared_ptr<QRXKeyChainBackend> backend);

    // The data of the account's item under any service; none when there is no such item or it
    // cannot be read.
    static std::optional<QByteArray> loadFromAnyService(const QString &key)
    {
        return QRXKeyChain::loadData(std::nullopt, key);
    }
    // The same read as UTF-8; none as well when the bytes are not valid UTF-8.
    static std::optional<QString> loadStringFromAnyService(const QString &key)
    {
        return QRXKeyChain::textOf(loadFromAnyService(key));
    }
};

} // namespace qrx
