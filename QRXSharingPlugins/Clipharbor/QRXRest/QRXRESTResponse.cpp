/*
 * Turns reply bytes or a ready dictionary into a response object and answers lookups on it. Parsed
 * replies pass from withData through withDictionary to setResults, where an "err" entry becomes
 * the error code and text. Failures take the other path, withErrorMessage, which leaves the
 * results empty. Code 0 stands for no error throughout.
 */
#include "QRXRESTResponse.h"

#include "QRXXMLElement.h"

#include <QDebug>

namespace qrx {

QRXRESTResponse QRXRESTResponse::withData(const QByteArray &data)
{
    const std::optional<QRXXMLRoot> root = dictionaryFromXml(data);
    // The root check comes before the dictionary is used, so well-formed markup of another kind,
    // such as an HTML page, is refused too. Only the message tells an empty reply from an unusable
    // one; the code is the same.
    if (!root || root->name != QLatin1String("rsp") || root->attributes.isEmpty()) {
        return withErrorMessage(data.isEmpty() ? QStringLiteral("REST Server %@ not responding")
                                               : QStringLiteral("REST Server %@ Runtime Error"),
                                QRXRESTServerNotUnderstood);
    }
    return withDictionary(root->dictionary);
}

QRXRESTResponse QRXRESTResponse::withDictionary(const QVariantMap &results)
{
    QRXRESTResponse response;
    response.setResults(results);
    return response;
}

QRXRESTResponse QRXRESTResponse::withErrorMessage(const QString &message, qint32 code,
                                                  std::optional<QRXError> transportError)
{
    QRXRESTResponse response;
    response.m_errorString = message;
    response.m_errorCode = code;
    response.m_transportError = std::move(transportError);
    return response;
}

void QRXRESTResponse::setResults(const QVariantMap &results)
{
    m_results = results;
    const QVariant err = results.value(QStringLiteral("err"));
    // An "err" that is not a dictionary leaves the code and text as they were.
    if (err.typeId() == QMetaType::QVariantMap) {
        const QVariantMap dictionary = err.toMap();
        m_errorCode = dictionary.value(QStringLiteral("code")).toInt();
        m_errorString = dictionary.value(QStringLiteral("msg")).toString();
    }
}

QVariant QRXRESTResponse::valueForTag(const QString &tag) const
{
    const QVariant value = m_results.value(tag);
    return isQRXXmlNullMarker(value) ? QVariant() : value;
}

std::optional<QVariantMap> QRXRESTResponse::dictionaryForTag(const QString &tag) const
{
    const QVariant value = m_results.value(tag);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

std::optional<QVariantList> QRXRESTResponse::listForTag(const QString &tag) const
{
    const std::optional<QVariantMap> element = dictionaryForTag(tag);
    if (!element || element->isEmpty())
        return std::nullopt;
    // The isEmpty test above is needed because first() requires an entry. With {"user": [a, b]}
    // the result is [a, b]; with {"user": a} it is [a].
    const QVariant first = element->first();
    if (first.typeId() == QMetaType::QVariantList)
        return first.toList();
    return QVariantList{first};
}

std::optional<QVariantMap> QRXRESTResponse::errorDictionary() const
{
    if (m_errorCode == 0)
        return std::nullopt;
    QVariantMap dictionary{{QStringLiteral("code"), m_errorCode}};
    if (!m_errorString.isEmpty())
        dictionary.insert(QStringLiteral("msg"), m_errorString);
    return dictionary;
}

QString QRXRESTResponse::description() const
{
    QString text;
    // The temporary QDebug writes into text and is destroyed at the end of this statement, so the
    // string is complete before it is returned.
    QDebug(&text).nospace().noquote() << "{ data = " << m_results << "\n, errorCode=" << m_errorCode
                                      << ", errorString=" << m_errorString << " }";
    return text;
}

} // namespace qrx
