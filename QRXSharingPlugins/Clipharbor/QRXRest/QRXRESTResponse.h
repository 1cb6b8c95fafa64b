#pragma once

#include <QRXSharing/Platform/QRXError.h>

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qrx {

// Transport results of the REST client (the service's own codes arrive in its replies).
enum QRXRESTTransportCode : qint32 {
    QRXRESTRequestFailed = 30001,
    QRXRESTServerNotUnderstood = 30002,
    QRXRESTProxyAuthenticationRequired = 30003,
    QRXRESTRequestFailedSSL = 30004,
    QRXRESTEndpointGone = 30005,
};

// The reply of one REST call: the parsed "rsp" document as nested dictionaries, or an error code
// and text (a transport failure, or the service's "err" element).
class QRXRESTResponse
{
public:
    QRXRESTResponse() = default;
    virtual ~QRXRESTResponse() = default;

    // Parses a reply of any bytes, repairing malformed markup: its root must be "rsp" with at least
    // one attribute. A reply that is not such a document, or is too large or nested too deeply to
    // be read (QRXXMLElement.h), gives 30002.
    static QRXRESTResponse withData(const QByteArray &data);
    // A response holding these results; an "err" entry gives the error code and text.
    static QRXRESTResponse withDictionary(const QVariantMap &results);
    // `transportError`: the failure behind a transport code, such as the QRXRESTErrorSSL of 30004.
    static QRXRESTResponse withErrorMessage(const QString &message, qint32 code,
                                            std::optional<QRXError> transportError = std::nullopt);

    const QVariantMap &results() const { return m_results; }
    // The raw reply bytes of a stream response; none for a parsed one.
    virtual std::optional<QByteArray> data() const { return std::nullopt; }

    // The entry of that name; an invalid QVariant when absent or the null marker.
    QVariant valueForTag(const QString &tag) const;
    // The entry when it is a dictionary.
    std::optional<QVariantMap> dictionaryForTag(const QString &tag) const;
    // For a list element (a dictionary of repeated children of one name): the value of its first
    // key as a list; a single child becomes a list of one.
    std::optional<QVariantList> listForTag(const QString &tag) const;

    qint32 errorCode() const { return m_errorCode; }
    const QString &errorString() const { return m_errorString; }
    bool error() const { return m_errorCode != 0; }
    // {"code": errorCode, "msg": errorString} (no "msg" without a text) when there is an error.
    std::optional<QVariantMap> errorDictionary() const;
    const std::optional<QRXError> &transportError() const { return m_transportError; }
    QString description() const;

protected:
    void setResults(const QVariantMap &results);

    QVariantMap m_results;
    QString m_errorString;
    qint32 m_errorCode = 0;
    std::optional<QRXError> m_transportError;
};

} // namespace qrx
