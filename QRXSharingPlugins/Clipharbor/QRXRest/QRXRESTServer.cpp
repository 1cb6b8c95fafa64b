/*
 * Creates GET and POST calls bound to this server, fills them with parameters and runs them. The
 * convenience methods each make a call, set what is special about it, then hand it to performCall,
 * which blocks until the reply is there. The call object dies when the method returns, while the
 * shared response lives on. The server also keeps the last error and passes proxy credential
 * requests to its delegate.
 */
#include "QRXRESTServer.h"

#include "QRXRESTCall.h"
#include "QRXRESTGetCall.h"
#include "QRXRESTPostCall.h"
#include "QRXRESTResponse.h"
#include "QRXRESTServerDelegate.h"
#include "QRXRESTString.h"

#include <QStringList>

namespace qrx {

std::unique_ptr<QRXRESTCall> QRXRESTServer::getCall(const QString &method, const std::optional<QVariantMap> &options)
{
    return std::make_unique<QRXRESTGetCall>(method, *this, options);
}

std::unique_ptr<QRXRESTCall> QRXRESTServer::postCall(const QString &method, const std::optional<QVariantMap> &options)
{
    return std::make_unique<QRXRESTPostCall>(method, *this, options);
}

std::shared_ptr<QRXRESTResponse> QRXRESTServer::performCall(QRXRESTCall &call, const QVariantMap &parameters)
{
    // Resetting first keeps an error from an earlier call from being taken for the result of this
    // one.
    clearError();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        // The value's type picks the addParameter overload. Byte arrays are tested first because
        // the last branch would store them among the text parameters.
        if (it.value().typeId() == QMetaType::QByteArray)
            call.addParameter(it.key(), QRXRESTDataPart::fromBytes(it.value().toByteArray()));
        else if (it.value().canConvert<QRXRESTDataPart>() && it.value().metaType() == QMetaType::fromType<QRXRESTDataPart>())
            call.addParameter(it.key(), it.value().value<QRXRESTDataPart>());
        else
            call.addParameter(it.key(), it.value());
    }
    return call.performAndReturnResponse();
}

std::shared_ptr<QRXRESTResponse> QRXRESTServer::performGetCall(const QString &method, const QVariantMap &parameters,
                                                               const std::optional<QVariantMap> &options)
{
    const auto call = getCall(method, options);
    return performCall(*call, parameters);
}

std::shared_ptr<QRXRESTResponse> QRXRESTServer::performPostCall(const QString &method, const QVariantMap &parameters,
                                                                const std::optional<QVariantMap> &options)
{
    const auto call = postCall(method, options);
    return performCall(*call, parameters);
}

std::shared_ptr<QRXRESTResponse> QRXRESTServer::performStreamGetCall(const QString &method, const QVariantMap &parameters)
{
    const auto call = getCall(method);
    // Must be set before performCall, which sends the request at once; the same holds for the
    // observer of a POST.
    call->setResponseClass(QRXRESTCall::ResponseClass::stream);
    return performCall(*call, parameters);
}

std::shared_ptr<QRXRESTResponse> QRXRESTServer::performPostCall(const QString &method, const QVariantMap &parameters,
                                                                QRXRESTCallProgressObserver *observer,
                                                                const QVariant &progressId,
                                                                const std::optional<QVariantMap> &options)
{
    const auto call = postCall(method, options);
    call->setObserver(observer, progressId);
    return performCall(*call, parameters);
}

// The base server adds nothing; a subclass overrides this to derive extra parameters from those it
// is given.
QVariantMap QRXRESTServer::generatedParameters(const QVariantMap &) const
{
    return {};
}

QString QRXRESTServer::generateURLParameters(const QVariantMap &parameters)
{
    QStringList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        // Skipping the token keeps it out of the URL.
        if (it.key() == QLatin1String(QRXRESTOptionBearerToken))
            continue;
        pairs.append(it.key() + QLatin1Char('=') + stringByQRXUrlEncoding(it.value().toString()));
    }
    // Pairs follow the map's key order, so {b: 2, a: 1} gives "?a=1&b=2", and an empty map gives a
    // lone "?". Only values are encoded, so names must already be fit for a URL.
    return QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}

void QRXRESTServer::clearError()
{
    m_errorCode = 0;
    m_errorString.clear();
}

void QRXRESTServer::recordError(const QString &text, qint32 code)
{
    m_errorString = text;
    m_errorCode = code;
}

// The proxy authentication code 30003 and the endpoint code 30005 do not count here, nor do other
// codes a service sends in its reply.
bool QRXRESTServer::serverError() const
{
    return m_errorCode == 30000 || m_errorCode == QRXRESTRequestFailed || m_errorCode == QRXRESTServerNotUnderstood
        || m_errorCode == QRXRESTRequestFailedSSL;
}

// Without a delegate there are no credentials to offer, and the empty result tells the caller so.
std::optional<QRXRESTProxyCredentials> QRXRESTServer::getCredentialsForProxy(const QString &proxyHost, bool needsDomain)
{
    if (!m_delegate)
        return std::nullopt;
    return m_delegate->getCredentialsForProxy(proxyHost, needsDomain);
}

void QRXRESTServer::clearCredentialsForProxy(const QString &proxyHost)
{
    if (m_delegate)
        m_delegate->clearCredentialsForProxy(proxyHost);
}

} // namespace qrx
