#pragma once

#include "PanoptoAccount.h"

#include <QRXSharing/HTTP/AuthorizedRequestProtocol.h>

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace qrx {

// A request that carries the account's credentials; after a token refresh it takes the new
// access token and token type and is sent again, otherwise unchanged.
class RetryWithNewAccountInfoRequestProtocol : public AuthorizedRequestProtocol
{
public:
    virtual void setNewAccountInfo(const PanoptoAccount &account) = 0;
};

// Base of the requests that carry "Authorization: <token type> <access token>", attached by the
// HTTP client for the site's own origin only.
class PanoptoAuthorizedRequest : public RetryWithNewAccountInfoRequestProtocol
{
public:
    PanoptoAuthorizedRequest(QString accessToken, QString tokenType, QUrl baseUrl);

    void setNewAccountInfo(const PanoptoAccount &account) override;
    bool dataUpload() const override { return false; }
    std::optional<HTTPCredential> credential() const override;

    const QString &accessToken() const { return m_accessToken; }
    const QString &tokenType() const { return m_tokenType; }

protected:
    QUrl sessionUploadURL() const;

    QString m_accessToken;
    QString m_tokenType;
    QUrl m_baseUrl;
};

// Asks the site for its forms-authentication cookie ("Panopto/api/v1/auth/legacyLogin").
class GetCookieRequest : public PanoptoAuthorizedRequest
{
public:
    GetCookieRequest(QString accessToken, QString tokenType, QUrl baseUrl);

    QMap<QString, QString> headers() const override;
    RequestBodyResult body() const override { return std::optional<RequestBody>(); }
    QUrl requestURL() const override;
    HTTPMethod method() const override { return HTTPMethod::GET; }
    bool expectedBodyResponse() const override { return false; }
};

// Looks up the user's personal folder through the SOAP session-management service, authenticated
// by the forms-authentication cookie.
class GetFolderIdRequest : public RequestProtocol
{
public:
    GetFolderIdRequest(QString userId, QString authCookie, QUrl baseUrl);

    // The service's XML namespace; it also begins the SOAPAction.
    static QString serviceNamespace();

    QMap<QString, QString> headers() const override;
    RequestBodyResult body() const override;
    QUrl requestURL() const override;
    HTTPMethod method() const override { return HTTPMethod::POST; }
    bool expectedBodyResponse() const override { return true; }
    bool dataUpload() const override { return false; }

    // The envelope's text.
    QString envelope() const;

private:
    QString m_userId;
    QString m_authCookie;
    QUrl m_baseUrl;
};

// Creates an upload session in a folder.
class StartSessionRequest : public PanoptoAuthorizedRequest
{
public:
    StartSessionRequest(QString accessToken, QString tokenType, QString folderID, QUrl baseUrl);

    QMap<QString, QString> headers() const override;
    RequestBodyResult body() const override;
    QUrl requestURL() const override { return sessionUploadURL(); }
    HTTPMethod method() const override { return HTTPMethod::POST; }
    bool expectedBodyResponse() const override { return true; }

private:
    QString m_folderID;
};

// Marks the upload session's files as uploaded (State 1).
class EndSessionRequest : public PanoptoAuthorizedRequest
{
public:
    EndSessionRequest(QString accessToken, QString tokenType, QString sessionId, QString folderId, QString uploadTarget,
                      QUrl baseUrl);

    QMap<QString, QString> headers() const override;
    RequestBodyResult body() const override;
    QUrl requestURL() const override;
    HTTPMethod method() const override { return HTTPMethod::PUT; }
    bool expectedBodyResponse() const override { return true; }

private:
    QString m_sessionId;
    QString m_folderId;
    QString m_uploadTarget;
};

// Reads the upload session's state.
class GetUploadStatusRequest : public PanoptoAuthorizedRequest
{
public:
    GetUploadStatusRequest(QString accessToken, QString tokenType, QString sessionId, QUrl baseUrl);

    QMap<QString, QString> headers() const override;
    RequestBodyResult body() const override { return std::optional<RequestBody>(); }
    QUrl requestURL() const override;
    HTTPMethod method() const override { return HTTPMethod::GET; }
    bool expectedBodyResponse() const override { return true; }

private:
    QString m_sessionId;
};

// The start request's body: FolderId and the nil GUID as ID; the optional members are left out
// when absent.
struct StartSessionBody
{
    explicit StartSessionBody(QString folderId);

    QString FolderId;
    QString ID;
    std::optional<QString> UploadTarget;
    std::optional<QString> SessionId;

    QJsonObject toJSON() const;
};

// The end request's body; State is 1.
struct EndSessionBody
{
    EndSessionBody(QString id, QString folderId, QString uploadTarget);

    QString ID;
    QString FolderId;
    QString UploadTarget;
    qint64 State = 1;

    QJsonObject toJSON() const;
};

// The cookie answer, read from its header fields: the value of the ".ASPXAUTH" cookie of the
// "Set-Cookie" field (empty when that cookie does not lead a piece of it).
struct GetCookieResponse
{
    QString authCookie;

    static std::optional<GetCookieResponse> fromJSON(const QJsonValue &json);
};

struct StartSessionResponse
{
    QString ID;
    QString UploadTarget;
    QString FolderId;
    std::optional<QString> SessionId;

    static std::optional<StartSessionResponse> fromJSON(const QJsonValue &json);
};

// The answer of the end and of the status request.
struct EndSessionResponse
{
    QString UploadTarget;
    QString FolderId;
    std::optional<QString> SessionId;
    qint64 State = 0;

    static std::optional<EndSessionResponse> fromJSON(const QJsonValue &json);
};

} // namespace qrx
