/*
 * Builds the HTTP requests of a Panopto upload and reads their JSON answers. The token-bearing
 * requests share a base that derives the credential and the session upload URL from its members,
 * while the folder lookup is a SOAP call authenticated by a cookie. The start answer holds the ID,
 * folder id and upload target that the end request takes, and the status request reads the same
 * session URL. The session parsers accept an answer whole or return none.
 */
#include "PanoptoRequests.h"

#include "PanoptoURLs.h"

#include <QJsonDocument>
#include <QStringList>

#include <cmath>

namespace qrx {

namespace {

const QString kContentType = QStringLiteral("Content-Type");
const QString kJSONUTF8 = QStringLiteral("application/json; charset=utf-8");
const QString kJSON = QStringLiteral("application/json");
const QString kSessionUploadPath = QStringLiteral("Panopto/PublicAPI/REST/sessionUpload");

std::optional<RequestBody> jsonBody(const QJsonObject &object)
{
    return RequestBody(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A required string member; none when missing, null or of another type.
std::optional<QString> requiredString(const QJsonObject &object, QLatin1String name)
{
    const QJsonValue value = object.value(name);
    // isString() is also false for a missing member, whose value is undefined, so one test covers
    // all three cases. An empty string passes.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// An optional string member: absent when missing or null; false when of another type.
bool optionalString(const QJsonObject &object, QLatin1String name, std::optional<QString> &out)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

std::optional<qint64> requiredInteger(const QJsonObject &object, QLatin1String name)
{
    const QJsonValue value = object.value(name);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The limit is 2^53, past which doubles no longer hold each integer exactly. Testing it before
    // the cast also keeps the value within qint64's range, since an out-of-range conversion is
    // undefined.
    if (std::floor(number) != number || std::abs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

} // namespace

PanoptoAuthorizedRequest::PanoptoAuthorizedRequest(QString accessToken, QString tokenType, QUrl baseUrl)
    : m_accessToken(std::move(accessToken))
    , m_tokenType(std::move(tokenType))
    , m_baseUrl(std::move(baseUrl))
{
}

// Only the token and its type change; the base URL and a derived request's own fields stay.
// credential() is built from the members at each call, so the request sent again carries the new
// token.
void PanoptoAuthorizedRequest::setNewAccountInfo(const PanoptoAccount &account)
{
    m_accessToken = account.accessToken;
    m_tokenType = account.tokenType;
}

std::optional<HTTPCredential> PanoptoAuthorizedRequest::credential() const
{
    return HTTPCredential::authorization(m_baseUrl, m_tokenType, m_accessToken);
}

QUrl PanoptoAuthorizedRequest::sessionUploadURL() const
{
    return panoptoJoinPath(m_baseUrl, kSessionUploadPath);
}

GetCookieRequest::GetCookieRequest(QString accessToken, QString tokenType, QUrl baseUrl)
    : PanoptoAuthorizedRequest(std::move(accessToken), std::move(tokenType), std::move(baseUrl))
{
}

QMap<QString, QString> GetCookieRequest::headers() const
{
    return {{kContentType, kJSONUTF8}};
}

QUrl GetCookieRequest::requestURL() const
{
    return panoptoJoinPath(m_baseUrl, QStringLiteral("Panopto/api/v1/auth/legacyLogin"));
}

GetFolderIdRequest::GetFolderIdRequest(QString userId, QString authCookie, QUrl baseUrl)
    : m_userId(std::move(userId))
    , m_authCookie(std::move(authCookie))
    , m_baseUrl(std::move(baseUrl))
{
}

QString GetFolderIdRequest::serviceNamespace()
{
    return QStringLiteral("http://tempuri.org/");
}

// This request carries no access token; the cookie is written into the headers by hand instead.
// SOAPAction must name the same operation and namespace as the element in envelope().
QMap<QString, QString> GetFolderIdRequest::headers() const
{
    return {{kContentType, QStringLiteral("text/xml; charset=utf-8")},
            {QStringLiteral("SOAPAction"), serviceNamespace() + QStringLiteral("ISessionManagement/GetPersonalFolderForUser")},
            {QStringLiteral("Cookie"), QStringLiteral(".ASPXAUTH=") + m_authCookie}};
}

// A user id of a&b is written as a&amp;b, which an XML parser turns back into a&b. With
// allowCreation false, the lookup asks for an existing folder without having one made.
QString GetFolderIdRequest::envelope() const
{
    // The user id comes from the token's claims: it is escaped so that it stays the element's text.
    const QStringList lines{
        QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"),
        QStringLiteral("   <s:Body>"),
        QStringLiteral("      <GetPersonalFolderForUser xmlns=\"") + serviceNamespace() + QStringLiteral("\">"),
        QStringLiteral("         <userId>") + m_userId.toHtmlEscaped() + QStringLiteral("</userId>"),
        QStringLiteral("         <allowCreation>false</allowCreation>"),
        QStringLiteral("      </GetPersonalFolderForUser>"),
        QStringLiteral("   </s:Body>"),
        QStringLiteral("</s:Envelope>"),
    };
    return lines.join(QLatin1Char('\n'));
}

RequestBodyResult GetFolderIdRequest::body() const
{
    return std::optional<RequestBody>(RequestBody(envelope().toUtf8()));
}

QUrl GetFolderIdRequest::requestURL() const
{
    return panoptoJoinPath(m_baseUrl, QStringLiteral("Panopto/PublicAPI/4.6/SessionManagement.svc"));
}

StartSessionRequest::StartSessionRequest(QString accessToken, QString tokenType, QString folderID, QUrl baseUrl)
    : PanoptoAuthorizedRequest(std::move(accessToken), std::move(tokenType), std::move(baseUrl))
    , m_folderID(std::move(folderID))
{
}

QMap<QString, QString> StartSessionRequest::headers() const
{
    return {{kContentType, kJSONUTF8}};
}

RequestBodyResult StartSessionRequest::body() const
{
    return jsonBody(StartSessionBody(m_folderID).toJSON());
}

EndSessionRequest::EndSessionRequest(QString accessToken, QString tokenType, QString sessionId, QString folderId,
                                     QString uploadTarget, QUrl baseUrl)
    : PanoptoAuthorizedRequest(std::move(accessToken), std::move(tokenType), std::move(baseUrl))
    , m_sessionId(std::move(sessionId))
    , m_folderId(std::move(folderId))
    , m_uploadTarget(std::move(uploadTarget))
{
}

QMap<QString, QString> EndSessionRequest::headers() const
{
    return {{kContentType, kJSON}};
}

RequestBodyResult EndSessionRequest::body() const
{
    return jsonBody(EndSessionBody(m_sessionId, m_folderId, m_uploadTarget).toJSON());
}

// The session id is in the path here and again as ID in the body, both from m_sessionId, so the
// two agree.
QUrl EndSessionRequest::requestURL() const
{
    return panoptoAppendComponent(sessionUploadURL(), m_sessionId);
}

GetUploadStatusRequest::GetUploadStatusRequest(QString accessToken, QString tokenType, QString sessionId, QUrl baseUrl)
    : PanoptoAuthorizedRequest(std::move(accessToken), std::move(tokenType), std::move(baseUrl))
    , m_sessionId(std::move(sessionId))
{
}

QMap<QString, QString> GetUploadStatusRequest::headers() const
{
    return {{kContentType, kJSON}};
}

QUrl GetUploadStatusRequest::requestURL() const
{
    return panoptoAppendComponent(sessionUploadURL(), m_sessionId);
}

StartSessionBody::StartSessionBody(QString folderId)
    : FolderId(std::move(folderId))
    , ID(QStringLiteral("00000000-0000-0000-0000-000000000000"))
{
}

QJsonObject StartSessionBody::toJSON() const
{
    QJsonObject object{{QStringLiteral("FolderId"), FolderId}, {QStringLiteral("ID"), ID}};
    if (UploadTarget)
        object.insert(QStringLiteral("UploadTarget"), *UploadTarget);
    if (SessionId)
        object.insert(QStringLiteral("SessionId"), *SessionId);
    return object;
}

EndSessionBody::EndSessionBody(QString id, QString folderId, QString uploadTarget)
    : ID(std::move(id))
    , FolderId(std::move(folderId))
    , UploadTarget(std::move(uploadTarget))
{
}

QJsonObject EndSessionBody::toJSON() const
{
    return {{QStringLiteral("ID"), ID},
            {QStringLiteral("FolderId"), FolderId},
            {QStringLiteral("UploadTarget"), UploadTarget},
            {QStringLiteral("State"), State}};
}

// The value is cut at each ';' and ',' and the first piece that starts with the cookie's name is
// used. For a=1;.ASPXAUTH=XY;path=/ the piece a=1 is passed over, the second starts at index 4 and
// leaves XY once the prefix is removed, and the loop stops before path=/.
std::optional<GetCookieResponse> GetCookieResponse::fromJSON(const QJsonValue &json)
{
    // toObject() gives an empty object when json is of another kind, so that case also ends in
    // none.
    const QJsonValue field = json.toObject().value(QLatin1String("Set-Cookie"));
    if (!field.isString())
        return std::nullopt;
    GetCookieResponse response;
    const QString value = field.toString();
    qsizetype start = 0;
    // start may equal the size: an empty value or a trailing separator then gives one last empty
    // piece. With no separator left, end is the size and start becomes size + 1, which ends the
    // loop.
    while (start <= value.size()) {
        qsizetype end = start;
        while (end < value.size() && value[end] != QLatin1Char(';') && value[end] != QLatin1Char(','))
            ++end;
        QString piece = value.mid(start, end - start);
        if (piece.startsWith(QLatin1String(".ASPXAUTH"))) {
            piece.remove(QStringLiteral(".ASPXAUTH="));
            response.authCookie = piece;
            break;
        }
        start = end + 1;
    }
    // A returned response does not prove that a cookie was found: without a match authCookie is
    // empty, whereas none means that the field itself was missing or not a string.
    return response;
}

std::optional<StartSessionResponse> StartSessionResponse::fromJSON(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const auto id = requiredString(object, QLatin1String("ID"));
    const auto target = requiredString(object, QLatin1String("UploadTarget"));
    const auto folder = requiredString(object, QLatin1String("FolderId"));
    StartSessionResponse response;
    // The required members are tested first, so SessionId is read only when all three are there. A
    // SessionId of the wrong type refuses the whole answer, while a missing or null one leaves it
    // absent.
    if (!id || !target || !folder || !optionalString(object, QLatin1String("SessionId"), response.SessionId))
        return std::nullopt;
    response.ID = *id;
    response.UploadTarget = *target;
    response.FolderId = *folder;
    return response;
}

std::optional<EndSessionResponse> EndSessionResponse::fromJSON(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const auto target = requiredString(object, QLatin1String("UploadTarget"));
    const auto folder = requiredString(object, QLatin1String("FolderId"));
    // State must be a whole JSON number; the struct's default of 0 never stands in for a missing
    // one.
    const auto state = requiredInteger(object, QLatin1String("State"));
    EndSessionResponse response;
    if (!target || !folder || !state || !optionalString(object, QLatin1String("SessionId"), response.SessionId))
        return std::nullopt;
    response.UploadTarget = *target;
    response.FolderId = *folder;
    response.State = *state;
    return response;
}

} // namespace qrx
