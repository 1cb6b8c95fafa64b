/*
 * Stores, reads and deletes small secrets by turning a service and an account into a query for one
 * process-wide backend. Both save overloads end in saveData, which looks the item up and then
 * updates or adds it, and failures pass through logFailedSave. Reads go through loadData and, for
 * text, textOf. The backend is created on first use under a mutex that guards only the pointer, so
 * queries run outside the lock.
 */
#include "QRXKeyChain.h"
#include "QRXKeyChainInternal.h"

#include <QRXSharing/Platform/QRXDesktopModule.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>

namespace qrx {

namespace {

QMutex g_backendMutex;
std::shared_ptr<QRXKeyChainBackend> g_backend;

QRXKeyChainQuery baseQuery(const std::optional<QString> &service, const QString &account)
{
    QRXKeyChainQuery query;
    query.service = service;
    query.account = account;
    const QVariant group = QRXUserDefaults::standardUserDefaults().objectForKey(QRXKeyChain::kKeychainAccessGroupKey());
    // A setting of another type is ignored, which leaves the query without an access group.
    if (group.typeId() == QMetaType::QString)
        query.accessGroup = group.toString();
    return query;
}

QString reasonForStatus(qint32 status)
{
    switch (status) {
    case QRXKeyChain::StatusNotAvailable:
        return QStringLiteral("The keychain is locked or not running (no Secret Service answered).");
    case QRXKeyChain::StatusEncodingFailed:
        return QStringLiteral("The text cannot be stored: it has no UTF-8 form.");
    case QRXKeyChain::StatusDuplicateItem:
        return QStringLiteral("The keychain already holds such an item.");
    case QRXKeyChain::StatusItemNotFound:
        return QStringLiteral("The keychain item was not found.");
    default:
        return QStringLiteral("The keychain answered with status %1.").arg(status);
    }
}

// Every output that keeps a secret saves through here: a secret that is not kept is never silent.
qint32 logFailedSave(qint32 status, const QString &keychainName)
{
    // The status is returned unchanged, so callers can wrap their return value in this call.
    if (status != QRXKeyChain::StatusSuccess)
        qWarning("keychain: nothing was saved for \"%s\" - %s", qPrintable(keychainName),
                 qPrintable(reasonForStatus(status)));
    return status;
}

} // namespace

QString QRXKeyChain::kKeychainAccessGroupKey()
{
    return QStringLiteral("QRXSharingKeychainAccessGroupKey");
}

qint32 QRXKeyChain::save(const QString &keychainName, const QString &key, const QString &value)
{
    // Stateless makes half a surrogate pair at the end of the text an error; otherwise the encoder
    // would hold it back for a next call and hasError() would miss it.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    // encode() works lazily: the conversion to QByteArray runs it, and must happen before
    // hasError() is asked.
    const QByteArray data = encoder.encode(value);
    if (encoder.hasError())
        return logFailedSave(StatusEncodingFailed, keychainName);
    return save(keychainName, key, data);
}


std::optional<QRXError> QRXKeyChain::errorForStatus(qint32 status, const QString &description)
{
    if (status == StatusSuccess)
        return std::nullopt;
    return QRXError::withDescription(QStringLiteral("NSOSStatusErrorDomain"), status, description,
                                     reasonForStatus(status));
}

qint32 QRXKeyChain::save(const QString &keychainName, const QString &key, const QByteArray &data)
{
    return logFailedSave(saveData(keychainName, key, data), keychainName);
}

qint32 QRXKeyChain::saveData(const QString &keychainName, const QString &key, const QByteArray &data)
{
    const std::shared_ptr<QRXKeyChainBackend> store = QRXKeyChainInternal::backend();
    const QRXKeyChainQuery query = baseQuery(keychainName, key);
    // The existence test names the same service as the write: an item of this account under
    // another service must neither be overwritten nor stop this one from being stored.
    QByteArray existing;
    const qint32 found = store->copyMatching(query, &existing);
    if (found == StatusSuccess)
        return store->update(query, data);
    // Only a definite "not found" leads to an add. Any other status, such as -25291 for an
    // unavailable keychain, is returned with nothing written.
    if (found != StatusItemNotFound)
        return found;
    return store->add(query, data);
}

std::optional<QByteArray> QRXKeyChain::loadData(const std::optional<QString> &keychainName, const QString &key)
{
    QByteArray data;
    if (QRXKeyChainInternal::backend()->copyMatching(baseQuery(keychainName, key), &data) != StatusSuccess)
        return std::nullopt;
    return data;
}

std::optional<QByteArray> QRXKeyChain::load(const QString &keychainName, const QString &key)
{
    return loadData(keychainName, key);
}

std::optional<QString> QRXKeyChain::loadString(const QString &keychainName, const QString &key)
{
    return textOf(load(keychainName, key));
}

std::optional<QString> QRXKeyChain::textOf(const std::optional<QByteArray> &data)
{
    if (!data)
        return std::nullopt;
    // Stateless matters here as well: bytes that stop in the middle of a character, such as a lone
    // 0xC3, count as an error instead of waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

qint32 QRXKeyChain::remove(const QString &keychainName, const QString &key)
{
    return QRXKeyChainInternal::backend()->remove(baseQuery(keychainName, key));
}

std::shared_ptr<QRXKeyChainBackend> QRXKeyChainInternal::backend()
{
    // The backend is made while this non-recursive mutex is held, so makeKeyChainBackend() must
    // not call back into backend() or setBackend(). The returned shared_ptr keeps a backend alive
    // for its caller even if setBackend() replaces it meanwhile.
    QMutexLocker lock(&g_backendMutex);
    if (!g_backend)
        g_backend = QRXDesktopModule::framework().makeKeyChainBackend();
    return g_backend;
}

void QRXKeyChainInternal::setBackend(std::shared_ptr<QRXKeyChainBackend> backend)
{
    QMutexLocker lock(&g_backendMutex);
    // A null pointer makes the next backend() call create the default one again.
    g_backend = std::move(backend);
}

} // namespace qrx
