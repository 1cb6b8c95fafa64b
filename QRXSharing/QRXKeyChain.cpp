/*
 * Stores, reads and removes secrets by service and account through a replaceable backend. The
 * calls build their query with baseQuery, so they address an item in the same way, and fetch the
 * backend through backend(), which creates the default on first need. Text goes through UTF-8 on
 * top of the byte versions of save and load. Writes and removals return a status code, whereas
 * loads reduce any failure to an empty optional.
 */
#include "QRXKeyChain.h"

#include "QRXSecretServiceKeyChainBackend.h"

#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>

namespace qrx {

namespace {

// Guards g_backend, the pointer only; calls on the backend itself run outside this lock.
QMutex g_backendMutex;
std::shared_ptr<QRXKeyChainBackend> g_backend;

QRXKeyChainQuery baseQuery(const std::optional<QString> &service, const QString &account)
{
    QRXKeyChainQuery query;
    query.service = service;
    query.account = account;
    // The access group is read afresh for each query, so changing the default redirects later
    // calls to another group. A value that is not a string is ignored, not converted.
    const QVariant group = QRXUserDefaults::standardUserDefaults().objectForKey(QRXKeyChain::kKeychainAccessGroupKey());
    if (group.typeId() == QMetaType::QString)
        query.accessGroup = group.toString();
    return query;
}

} // namespace

QString QRXKeyChain::kKeychainAccessGroupKey()
{
    return QStringLiteral("QRXSharingKeychainAccessGroupKey");
}

qint32 QRXKeyChain::save(const QString &keychainName, const QString &key, const QString &value)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray data = encoder.encode(value);
    // The conversion happens when the encoder's result is assigned to the byte array, so the error
    // flag means something only after that. Text with an unpaired surrogate fails here and nothing
    // is stored.
    if (encoder.hasError())
        return StatusEncodingFailed;
    return save(keychainName, key, data);
}

qint32 QRXKeyChain::save(const QString &keychainName, const QString &key, const QByteArray &data)
{
    const std::shared_ptr<QRXKeyChainBackend> store = backend();
    const QRXKeyChainQuery query = baseQuery(keychainName, key);
    // The existence test names the same service as the write: an item of this account under
    // another service must neither be overwritten nor stop this one from being stored.
    QByteArray existing;
    const qint32 found = store->copyMatching(query, &existing);
    if (found == StatusSuccess)
        return store->update(query, data);
    // Only a definite "not found" leads to an add; any other status goes back to the caller with
    // nothing written.
    if (found != StatusItemNotFound)
        return found;
    return store->add(query, data);
}

std::optional<QByteArray> QRXKeyChain::load(const std::optional<QString> &keychainName, const QString &key)
{
    QByteArray data;
    if (backend()->copyMatching(baseQuery(keychainName, key), &data) != StatusSuccess)
        return std::nullopt;
    return data;
}

std::optional<QString> QRXKeyChain::loadString(const std::optional<QString> &keychainName, const QString &key)
{
    const std::optional<QByteArray> data = load(keychainName, key);
    if (!data)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(*data);
    // Stored bytes that are not valid UTF-8 look the same to the caller as a missing item; load
    // still returns them raw.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

qint32 QRXKeyChain::remove(const QString &keychainName, const QString &key)
{
    return backend()->remove(baseQuery(keychainName, key));
}

std::shared_ptr<QRXKeyChainBackend> QRXKeyChain::backend()
{
    QMutexLocker lock(&g_backendMutex);
    // Also runs after setBackend(nullptr), which thereby restores the default. The caller gets its
    // own shared pointer, so a backend replaced meanwhile lives until that call is done.
    if (!g_backend)
        g_backend = std::make_shared<QRXSecretServiceKeyChainBackend>();
    return g_backend;
}

void QRXKeyChain::setBackend(std::shared_ptr<QRXKeyChainBackend> backend)
{
    QMutexLocker lock(&g_backendMutex);
    g_backend = std::move(backend);
}

} // namespace qrx
