/*
 * Turns a libcurl failure code into an error object when the code belongs to the TLS layer, and
 * into nothing otherwise. The factory is the sole way in, since the constructor is private.
 * Description and recovery hint both travel in the base class's userInfo map.
 */
#include "QRXRESTErrorSSL.h"

#include <QRXSharing/HTTP/HTTPCurl.h>
#include <QRXSharing/Platform/QRXLocalization.h>

#include <curl/curl.h>

namespace qrx {

namespace {

constexpr QRXStringTable tr{"QRXREST"};
constexpr char kIgnoreErrorsHint[] =
    "\nYou may ignore server certificate errors by changing the value of IgnoreSslCertificateErrors to \u201ctrue\u201d.\n";

} // namespace

QRXRESTErrorSSL::QRXRESTErrorSSL(qint64 code, QVariantMap userInfo)
    : QRXError(QString::fromLatin1(domainName), code, std::move(userInfo))
{
}

bool QRXRESTErrorSSL::isTLSFailure(int transportCode)
{
    return isCurlTLSFailure(transportCode);
}

std::optional<QRXRESTErrorSSL> QRXRESTErrorSSL::fromTransportFailure(int transportCode, const QString &detail)
{
    if (!isTLSFailure(transportCode))
        return std::nullopt;
    // The first text that is not empty wins: the transport's detail, then libcurl's generic
    // message, then the bare number, so code 60 would end as "60".
    QString description = detail;
    if (description.isEmpty())
        description = QString::fromUtf8(curl_easy_strerror(CURLcode(transportCode)));
    if (description.isEmpty())
        description = QString::number(transportCode);
    // An untranslated entry falls back to nothing rather than to its key.
    QString suggestion = tr(kIgnoreErrorsHint);
    if (suggestion == QString::fromUtf8(kIgnoreErrorsHint))
        suggestion.clear();
    return QRXRESTErrorSSL(transportCode, {{QLatin1String(QRXLocalizedDescriptionKey), description},
                                           {QLatin1String(recoverySuggestionKey), suggestion}});
}

// Reading from userInfo instead of a field lets the hint survive a copy into a plain QRXError,
// which is how QRXRESTResponse holds it.
QString QRXRESTErrorSSL::localizedRecoverySuggestion() const
{
    return userInfo().value(QLatin1String(recoverySuggestionKey)).toString();
}

} // namespace qrx
