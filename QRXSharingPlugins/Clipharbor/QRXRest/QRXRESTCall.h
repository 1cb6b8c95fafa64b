#pragma once

#include "QRXRESTBody.h"
#include "QRXRESTDataPart.h"
#include "QRXRESTServerDelegate.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace qrx {

class QRXRESTCallProgressObserver;
class QRXRESTResponse;
class QRXRESTServer;

// Call options: "maxNumberOfAttempts", "timeOut" (seconds) and "bearerToken".
inline constexpr char QRXRESTOptionMaxNumberOfAttempts[] = "maxNumberOfAttempts";
inline constexpr char QRXRESTOptionTimeOut[] = "timeOut";
inline constexpr char QRXRESTOptionBearerToken[] = "bearerToken";

// One request to a REST server, sent synchronously on the calling thread (libcurl), with retries
// on transport failure. A call is made, given parameters, performed once and dropped.
class QRXRESTCall
{
public:
    enum class ResponseClass { parsed, stream };

    // parameters start as {"method": method} plus the server's common parameters.
    QRXRESTCall(const QString &method, QRXRESTServer &server, const std::optional<QVariantMap> &options);
    virtual ~QRXRESTCall();

    QRXRESTCall(const QRXRESTCall &) = delete;
    QRXRESTCall &operator=(const QRXRESTCall &) = delete;

    // False when the value cannot be stored (an invalid value).
    bool addParameter(const QString &name, const QVariant &value);
    bool addParameter(const QString &name, const QRXRESTDataPart &data);
    bool addParameters(const QVariantMap &parameters);

    const QVariantMap &parameters() const { return m_parameters; }
    const QMap<QString, QRXRESTDataPart> &dataParameters() const { return m_dataParameters; }
    QRXRESTServer &server() const { return m_server; }

    void setResponseClass(ResponseClass responseClass) { m_responseClass = responseClass; }
    // The observer is not owned; it must outlive the call's perform.
    void setObserver(QRXRESTCallProgressObserver *observer, const QVariant &progressId);

    QString bearerToken() const { return m_bearerToken; }
    void setBearerToken(const QString &token) { m_bearerToken = token; }
    qint32 maxNumberOfAttempts() const { return m_maxNumberOfAttempts; }
    qint32 timeOut() const { return m_timeOut; }

    virtual QString generateURLParameters() const { return {}; }
    virtual QByteArray requestMethod() const { return {}; }
    virtual std::optional<QRXRESTBody> createBody() const { return std::nullopt; }
    // "https://" + the server's url + the query.
    QString generateURL() const;

    // Null when no request could be formed (for instance an invalid URL).
    std::shared_ptr<QRXRESTResponse> performAndReturnResponse();

protected:
    QVariantMap m_parameters;
    QMap<QString, QRXRESTDataPart> m_dataParameters;

private:
    struct Attempt;

    // The credentials for the next attempt after a proxy's 407 answer with these challenges; none
    // ends the call.
    std::optional<QRXRESTProxyCredentials> negotiateWithProxy(const QString &proxyHost, const QList<QByteArray> &challenges,
                                                              const std::optional<QRXRESTProxyCredentials> &previous);

    QRXRESTServer &m_server;
    QRXRESTCallProgressObserver *m_observer = nullptr;
    QVariant m_progressId;
    qint32 m_maxNumberOfAttempts = 4;
    qint32 m_timeOut = 10;
    ResponseClass m_responseClass = ResponseClass::parsed;
    QString m_bearerToken;
};

} // namespace qrx
