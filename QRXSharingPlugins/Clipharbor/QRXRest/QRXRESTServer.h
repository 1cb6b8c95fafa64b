#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace qrx {

class QRXRESTCall;
class QRXRESTCallProgressObserver;
class QRXRESTResponse;
class QRXRESTServerDelegate;
struct QRXRESTProxyCredentials;

// A REST endpoint: where calls go (always over HTTPS), the API credentials, the parameters every
// call carries, the defaults for attempts and time-out, and the last error. Used by one thread at
// a time; the calls block that thread.
class QRXRESTServer
{
public:
    QRXRESTServer() = default;
    virtual ~QRXRESTServer() = default;

    QRXRESTServer(const QRXRESTServer &) = delete;
    QRXRESTServer &operator=(const QRXRESTServer &) = delete;

    // Host and path without the scheme: "api.example.com/v2/rest.ashx".
    QString url() const { return m_url; }
    virtual void setURL(const QString &url) { m_url = url; }
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &key) { m_apiKey = key; }
    QString secretKey() const { return m_secretKey; }
    void setSecretKey(const QString &key) { m_secretKey = key; }
    const QMap<QString, QString> &commonParameters() const { return m_commonParameters; }
    void setCommonParameters(const QMap<QString, QString> &parameters) { m_commonParameters = parameters; }

    qint32 maxNumberOfAttempts() const { return m_maxNumberOfAttempts; }
    void setMaxNumberOfAttempts(qint32 attempts) { m_maxNumberOfAttempts = attempts; }
    // Seconds without progress after which an attempt fails.
    qint32 timeOut() const { return m_timeOut; }
    void setTimeOut(qint32 seconds) { m_timeOut = seconds; }
    // Off by default: certificates are verified against the host name.
    bool ignoreSSLCertificateErrors() const { return m_ignoreSSLCertificateErrors; }
    void setIgnoreSSLCertificateErrors(bool ignore) { m_ignoreSSLCertificateErrors = ignore; }
    // Not owned.
    void setDelegate(QRXRESTServerDelegate *delegate) { m_delegate = delegate; }

    std::unique_ptr<QRXRESTCall> getCall(const QString &method, const std::optional<QVariantMap> &options = std::nullopt);
    std::unique_ptr<QRXRESTCall> postCall(const QString &method, const std::optional<QVariantMap> &options = std::nullopt);

    // Clears the last error, adds the parameters (QByteArray and QRXRESTDataPart values as data
    // parameters, the rest as text) and performs the call. Null when no request could be formed.
    std::shared_ptr<QRXRESTResponse> performCall(QRXRESTCall &call, const QVariantMap &parameters);
    std::shared_ptr<QRXRESTResponse> performGetCall(const QString &method, const QVariantMap &parameters,
                                                    const std::optional<QVariantMap> &options = std::nullopt);
    std::shared_ptr<QRXRESTResponse> performPostCall(const QString &method, const QVariantMap &parameters,
                                                     const std::optional<QVariantMap> &options = std::nullopt);
    std::shared_ptr<QRXRESTResponse> performStreamGetCall(const QString &method, const QVariantMap &parameters);
    std::shared_ptr<QRXRESTResponse> performPostCall(const QString &method, const QVariantMap &parameters,
                                                     QRXRESTCallProgressObserver *observer, const QVariant &progressId,
                                                     const std::optional<QVariantMap> &options);

    // Extra text parameters for a call (the signed server's signature); none here.
    virtual QVariantMap generatedParameters(const QVariantMap &parameters) const;
    // "?k=v&k=v" with the values percent-encoded; a "bearerToken" parameter is left out.
    static QString generateURLParameters(const QVariantMap &parameters);

    bool error() const { return m_errorCode != 0; }
    qint32 errorCode() const { return m_errorCode; }
    QString errorString() const { return m_errorString; }
    void clearError();
    void recordError(const QString &text, qint32 code);
    // The last code was a transport failure (30000, 30001, 30002 or 30004).
    bool serverError() const;
    QString type() const { return QStringLiteral("REST Server"); }

    std::optional<QRXRESTProxyCredentials> getCredentialsForProxy(const QString &proxyHost, bool needsDomain);
    void clearCredentialsForProxy(const QString &proxyHost);

private:
    QString m_url;
    QString m_apiKey;
    QString m_secretKey;
    QMap<QString, QString> m_commonParameters;
    qint32 m_errorCode = 0;
    QString m_errorString;
    qint32 m_maxNumberOfAttempts = 4;
    qint32 m_timeOut = 10;
    QRXRESTServerDelegate *m_delegate = nullptr;
    bool m_ignoreSSLCertificateErrors = false;
};

} // namespace qrx
