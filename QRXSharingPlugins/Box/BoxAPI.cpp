/*
 * Builds the HTTP calls of a cloud storage client and turns each JSON reply into a value or a
 * fallback. An operation checks its address with endpointURL, builds a request with makeRequest
 * and passes it to send, which hands the caller an optional JSON object; getJSON and
 * sendTokenRequest wrap these steps for reads and token calls. An upload takes its own path: it
 * frames the file's bytes between two multipart pieces, starts an upload task, judges the reply,
 * then makes a second call for the shared link. No result is kept between calls, so later steps
 * capture what they need, such as the token.
 */
#include "BoxAPI.h"

#include <QRXSharing/HTTP/JSONReplyReader.h>

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/QRXServiceSettings.h>

#include "BoxConstants.h"
#include "BoxJSON.h"
#include "BoxStrings.h"

#include <QRXSharing/HTTP/HTTPServiceRequest.h>
#include <QRXSharing/HTTP/HTTPURLError.h>
#include <QRXSharing/HTTP/HTTPUploadTask.h>
#include <QRXSharing/Platform/QRXRegularFile.h>
#include <QRXSharing/QRXFileTypeIdentifier.h>

#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cctype>

namespace qrx {

namespace {

QString tokenEndpoint() { return BoxConstants::apiBaseURL() + QStringLiteral(NEVER_TRANSLATE("/oauth2/token")); }
QString currentUserEndpoint() { return BoxConstants::apiBaseURL() + QStringLiteral(NEVER_TRANSLATE("/2.0/users/me")); }
QString folderItemsEndpoint(const QString &id)
{
    // arg() binds to the literal alone, so a percent sign in the base address is not taken for a
    // placeholder.
    return BoxConstants::apiBaseURL() + QStringLiteral(NEVER_TRANSLATE("/2.0/folders/%1/items?limit=100&offset=0")).arg(id);
}
QString folderEndpoint() { return BoxConstants::apiBaseURL() + QStringLiteral(NEVER_TRANSLATE("/2.0/folders")); }
QString uploadFileEndpoint() { return BoxConstants::uploadBaseURL() + QStringLiteral(NEVER_TRANSLATE("/api/2.0/files/content")); }
QString sharedLinkEndpoint(const QString &id)
{
    // The fields parameter names shared_link, the object pulloutShareLink reads from the reply.
    return BoxConstants::apiBaseURL() + QStringLiteral(NEVER_TRANSLATE("/2.0/files/%1?fields=shared_link")).arg(id);
}

// A URL the client may send to: HTTPS anywhere, plain HTTP to loopback only.
std::optional<QUrl> endpointURL(const QString &text)
{
    return QRXServiceSettings::endpointURL(text);
}

// A request to the service, signed with the token for the service's own address only.
std::shared_ptr<HTTPServiceRequest> makeRequest(const QUrl &url, const QByteArray &verb, const QString &authToken)
{
    auto request = std::make_shared<HTTPServiceRequest>();
    request->url = url;
    // A verb httpMethodFromString does not know falls back to GET.
    request->verb = httpMethodFromString(QString::fromLatin1(verb)).value_or(HTTPMethod::GET);
    // The test is for null, not empty: token calls pass QString() and go out unsigned, while an
    // empty but non-null token would still be attached.
    if (!authToken.isNull())
        request->signature = HTTPCredential::bearer(url, authToken);
    return request;
}

// Sends a request and hands the reply object (or none) to the completion, on the main thread. A
// transfer failure is logged with its error text, which names no header and no query.
void send(std::shared_ptr<HTTPServiceRequest> request, QByteArray body, std::function<void(BoxAPI::JSON)> completion)
{
    // Null means no body, which is what getJSON passes with {}; an empty but non-null array would
    // still be set as content.
    if (!body.isNull())
        request->content = RequestBody(std::move(body));
    HTTPServiceRequest::sendReadingJSON(std::move(request), [completion = std::move(completion)](JSONReplyReader::Reply reply) {
        if (!reply.object && reply.failure)
            qInfo().noquote() << reply.failure->localizedDescription();
        // Runs after success and failure alike, so callers tell them apart only by whether an
        // object is present.
        completion(reply.object);
    });
}

// An address that endpointURL refuses ends in the same empty result as a failed transfer, but at
// once and on the caller's thread.
void getJSON(const QString &address, const QString &authToken, std::function<void(BoxAPI::JSON)> completion)
{
    const std::optional<QUrl> url = endpointURL(address);
    if (!url) {
        completion(std::nullopt);
        return;
    }
    send(makeRequest(*url, "GET", authToken), {}, std::move(completion));
}

// Token calls carry their credentials in the form body instead of a bearer header, so this builds
// the request itself and does not go through getJSON.
void sendTokenRequest(const QVariantMap &params, std::function<void(BoxAPI::JSON)> completion)
{
    const std::optional<QUrl> url = endpointURL(tokenEndpoint());
    if (!url) {
        completion(std::nullopt);
        return;
    }
    std::shared_ptr<HTTPServiceRequest> request = makeRequest(*url, "POST", QString());
    request->fields.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    request->fields.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
    send(request, BoxAPI::processBodyParams(params), std::move(completion));
}

// A failed upload, with the error or without one.
BoxAPI::UploadResult uploadFailure(std::optional<QRXError> error = std::nullopt)
{
    return BoxAPI::UploadResult(std::move(error));
}

// Whether the exchange ended because its transfer was cancelled.
bool wasCancelled(const JSONReplyReader::Reply &reply)
{
    // Both domain and code must match, since a code number has meaning only within its domain.
    return reply.failure && reply.failure->domain() == QLatin1String(QRXURLErrorDomain)
           && reply.failure->code() == URLErrorCancelled;
}

// The value as the content of a JSON string.
QByteArray jsonStringContent(const QString &text)
{
    // Wrapping the text in an array lets Qt do the escaping. For a"b the compact form is ["a\"b"],
    // 8 bytes; dropping two at each end leaves a\"b. Empty text gives [""] and so an empty result.
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(2, array.size() - 4);   // strip [" and "]
}

// A file name inside the quoted header parameter: quote, CR and LF as the form encoding writes them.
QByteArray headerParameterName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    // A raw quote would end the parameter early, and a raw line break would start a new header
    // line inside the part.
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return bytes;
}

// Checks characters only, not the structure of a URL. Empty text fails, and so does a space.
bool isValidURLReference(const QString &text)
{
    if (text.isEmpty())
        return false;
    static const QString allowed = QStringLiteral("-._~:/?#[]@!$&'()*+,;=");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            // An escape needs two hex digits after the sign: "%20" passes, while "%2" is cut short
            // and fails.
            if (i + 2 >= text.size() || !isxdigit(text.at(i + 1).toLatin1()) || !isxdigit(text.at(i + 2).toLatin1()))
                return false;
            // Only the percent sign is skipped; the two digits pass the letter-or-digit test on
            // the next rounds.
            continue;
        }
        // ASCII allows letters, digits and the listed punctuation; beyond ASCII only letters and
        // numbers pass. Surrogate halves are neither, so a name with an emoji fails.
        if (c.unicode() < 0x80 ? !(c.isLetterOrNumber() || allowed.contains(c)) : !c.isLetterOrNumber())
            return false;
    }
    return true;
}

// Takes the text after the last dot of the last path component: "a/b.tar.gz?x=1.2" gives "gz". No
// dot, or a dot at the end, gives an empty string.
QString pathExtension(const QString &path)
{
    QString last = path;
    // The query and fragment go first, so that a slash or dot inside them is not mistaken for part
    // of the name.
    const qsizetype cut = last.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        last.truncate(cut);
    last = last.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}

} // namespace

// Pairs come out in key order, because QVariantMap is sorted. Keys are written unescaped, so they
// must hold only characters that are plain in a form.
QByteArray BoxAPI::processBodyParams(const QVariantMap &params)
{
    QByteArray form;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (!form.isEmpty())
            form += '&';
        form += it.key().toUtf8() + '=';
        const QString value = it.value().toString();
        // Escaping would turn the underscore into %5F, so this one value is written as it is. The
        // value "refresh_token" does go out as "refresh%5Ftoken".
        if (value == QLatin1String("authorization_code")) {
            form += value.toUtf8();
            continue;
        }
        // Walking code points keeps a surrogate pair together, so its UTF-8 bytes are formed from
        // the whole character.
        for (const uint codePoint : value.toUcs4()) {
            const char32_t c = char32_t(codePoint);
            const QString character = QString::fromUcs4(&c, 1);
            if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
                form += character.toUtf8();
            } else {
                // Each byte becomes two uppercase hex digits; the padding matters below 0x10,
                // where a line feed would give "%A" instead of "%0A".
                for (const char byte : character.toUtf8())
                    form += '%' + QByteArray::number(uchar(byte), 16).rightJustified(2, '0').toUpper();
            }
        }
    }
    return form;
}

// The completion gets an object even when the call fails; its tokens are then empty, which
// BoxAuthObject::isValid reports.
void BoxAPI::getAuthToken(const QString &authCode, AuthCompletion completion)
{
    const QVariantMap params{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                             {QStringLiteral("client_id"), BoxConstants::clientId()},
                             {QStringLiteral("client_secret"), BoxConstants::clientSecret()},
                             {QStringLiteral("code"), authCode}};
    sendTokenRequest(params, [completion = std::move(completion)](JSON json) { completion(BoxAuthObject(json)); });
}

// Only a missing refresh token yields nullopt. A failed exchange yields a present object with
// empty tokens, so callers must test isValid too.
void BoxAPI::refreshAccessToken(const BoxAuthObject &authObject, RefreshCompletion completion)
{
    if (authObject.refreshToken.isEmpty()) {
        completion(std::nullopt);
        return;
    }
    const QVariantMap params{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                             {QStringLiteral("client_id"), BoxConstants::clientId()},
                             {QStringLiteral("client_secret"), BoxConstants::clientSecret()},
                             {QStringLiteral("refresh_token"), authObject.refreshToken}};
    sendTokenRequest(params, [completion = std::move(completion)](JSON json) { completion(BoxAuthObject(json)); });
}

// Exactly one callback is chosen per reply. noUser may be left empty and is tested before the
// call; completion must be callable.
void BoxAPI::getCurrentUser(const QString &authToken, UserCompletion completion, std::function<void()> noUser)
{
    getJSON(currentUserEndpoint(), authToken, [completion = std::move(completion), noUser = std::move(noUser)](JSON json) {
        if (std::optional<BoxUserProfile> user = BoxUserProfile::fromJSON(json))
            completion(*user);
        else if (noUser)
            noUser();
    });
}

void BoxAPI::getFolderItems(const QString &folderID, const QString &authToken, FoldersCompletion completion)
{
    getJSON(folderItemsEndpoint(folderID), authToken, [completion = std::move(completion)](JSON json) {
        QList<BoxFolderInfoPtr> folders;
        const QVariant entries = json ? json->value(QStringLiteral("entries")) : QVariant();
        // A failed call and a reply without a list both end here with no folders, so the caller
        // cannot tell them from an empty folder.
        if (entries.typeId() != QMetaType::QVariantList) {
            completion(folders);
            return;
        }
        const QVariantList list = entries.toList();
        // The whole list is checked before any folder is collected, so one entry that is not an
        // object empties the result instead of shortening it.
        for (const QVariant &entry : list) {
            if (!JSONReplyReader::dictionary(entry)) {
                completion({});   // not an array of objects
                return;
            }
        }
        for (const QVariant &entry : list) {
            const QVariantMap object = entry.toMap();
            const QVariant type = object.value(QStringLiteral("type"));
            // Entries of other types, such as files, are passed over and do not stop the walk.
            if (object.isEmpty() || !JSONReplyReader::isString(type) || type.toString() != QLatin1String("folder"))
                continue;
            BoxFolderInfoPtr folder = BoxFolderInfo::fromJSON(object);
            // A folder entry that cannot be read ends the walk but keeps what came before: of A,
            // unreadable, C only A is returned.
            if (!folder)
                break;
            folders.append(folder);
        }
        completion(folders);
    });
}

void BoxAPI::getFolderParent(const QString &folderID, const QString &authToken, FolderCompletion completion)
{
    if (folderID == QLatin1String(BoxFolderInfo::rootID)) {
        completion(BoxFolderInfo::root());
        return;
    }
    getJSON(folderEndpoint() + QLatin1Char('/') + folderID, authToken, [completion = std::move(completion)](JSON json) {
        // Starting from the root means that a failed call or a reply without a parent object still
        // gives the caller a usable folder.
        BoxFolderInfoPtr folder = BoxFolderInfo::root();
        if (json && !json->isEmpty()) {
            if (const std::optional<QVariantMap> parent = JSONReplyReader::dictionary(json->value(QStringLiteral("parent")))) {
                const QVariant id = parent->value(QStringLiteral("id"));
                if (JSONReplyReader::isString(id))
                    folder->id = id.toString();
                const QVariant name = parent->value(QStringLiteral("name"));
                // The id is set first because isRoot depends on it. The root is shown as "Box"
                // whatever name the reply gives, and so is a parent without a text name.
                folder->name = !folder->isRoot() && JSONReplyReader::isString(name) ? name.toString() : QStringLiteral("Box");
            }
        }
        completion(folder);
    });
}

void BoxAPI::createVelmarineFolder(const QString &authToken, FolderCompletion completion)
{
    const std::optional<QUrl> url = endpointURL(folderEndpoint());
    if (!url) {
        completion(BoxFolderInfo::root());
        return;
    }
    // Parent "0" is the id of the account's root folder.
    const QJsonObject body{{QStringLiteral("parent"), QJsonObject{{QStringLiteral("id"), QStringLiteral("0")}}},
                           {QStringLiteral("name"), QStringLiteral(NEVER_TRANSLATE("Velmarine"))}};
    std::shared_ptr<HTTPServiceRequest> request = makeRequest(*url, "POST", authToken);
    request->fields.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    request->fields.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
    send(request, QJsonDocument(body).toJson(QJsonDocument::Compact), [completion = std::move(completion)](JSON json) {
        BoxFolderInfoPtr folder = BoxFolderInfo::fromJSON(json);
        completion(folder ? folder : BoxFolderInfo::root());
    });
}

QString BoxAPI::uploadName(const QUrl &file, const std::optional<QString> &filename)
{
    // The file's own name already ends in its extension, whatever characters it holds.
    // The name is text for the service: bytes of the file's name that are not UTF-8 show as U+FFFD.
    if (!filename)
        return QRXFileName::displayName(file.fileName());
    QString name = *filename;
    const QString fileExtension = QRXFileName::displayName(pathExtension(file.path()));
    // For a .png file, "shot" becomes "shot.png" and "shot.png" stays. The comparison is
    // case-sensitive, so "shot.PNG" becomes "shot.PNG.png".
    if (!isValidURLReference(name) || pathExtension(name) != fileExtension)
        name += QLatin1Char('.') + fileExtension;
    return name;
}

QString BoxAPI::utType(const QUrl &file)
{
    return QRXFileTypeIdentifier::forFile(file.isLocalFile() ? file.toLocalFile() : file.path());
}

// The same file name appears twice under different escaping: as a quoted header parameter in the
// head and as JSON text in the tail.
std::pair<QByteArray, QByteArray> BoxAPI::requestBodyParts(const QString &boundary, const QString &filename,
                                                           const QString &filetype, const QString &folderID)
{
    const QByteArray dashes = "--" + boundary.toUtf8();
    QByteArray head;
    head += dashes + "\r\n";
    head += "Content-Disposition: form-data; name=\"file\"; filename=\"" + headerParameterName(filename) + "\"\r\n";
    head += "Content-Type: " + filetype.toUtf8() + "\r\n";
    // The blank line ends the part's headers; the file's bytes must follow directly.
    head += "\r\n";
    QByteArray tail;
    // This line break belongs to the delimiter, not to the file, so the content received ends at
    // the file's last byte.
    tail += "\r\n";
    tail += dashes + "\r\n";
    tail += "Content-Disposition: form-data; name=\"attributes\"\r\n";
    tail += "Content-Type: application/json\r\n";
    tail += "\r\n";
    tail += "{\"name\" : \"" + jsonStringContent(filename) + "\", \"parent\" : {\"id\" : \"" + jsonStringContent(folderID)
            + "\"}}\r\n";
    // The two trailing dashes mark the end of the whole multipart body.
    tail += dashes + "--\r\n";
    return {head, tail};
}

QRXError BoxAPI::defaultError()
{
    return QRXError::withDescription(QLatin1String(box::kBundleIdentifier), 400, box::tr("Unable to share to Box"),
                                     box::tr("An error occurred while uploading to Box."));
}

// Only an object whose type is "error" counts as a failure; other objects give nullopt, so the
// caller goes on to look for the file entry.
std::optional<QRXError> BoxAPI::handleErrorIfNeeded(const JSON &dict)
{
    if (!dict)
        return defaultError();
    const QVariant type = dict->value(QStringLiteral("type"));
    if (dict->isEmpty() || !JSONReplyReader::isString(type) || type.toString() != QLatin1String("error"))
        return std::nullopt;
    QString reason = box::tr("An error occurred while uploading to Box.");
    const QVariant message = dict->value(QStringLiteral("message"));
    if (JSONReplyReader::isString(message))
        reason = message.toString();
    qint64 code = 400;
    // The status replaces the default code 400. With status 409 and code "item_name_in_use" the
    // error carries 409 and the same-name text; a 409 with another code keeps the service's own
    // message.
    if (const std::optional<qint64> status = JSONReplyReader::integer(dict->value(QStringLiteral("status")))) {
        code = *status;
        if (code == 404) {
            reason = box::tr("The folder does not exist or you do not have permission to access it. Please select "
                             "another folder.");
        } else if (code == 409) {
            const QVariant errorCode = dict->value(QStringLiteral("code"));
            if (JSONReplyReader::isString(errorCode) && errorCode.toString() == QLatin1String("item_name_in_use"))
                reason = box::tr("Item with the same name already exists");
        }
    }
    return QRXError::withDescription(QLatin1String(box::kBundleIdentifier), code, box::tr("Unable to share to Box"), reason);
}

std::shared_ptr<HTTPUploadTask> BoxAPI::upload(const QUrl &file, const std::optional<QString> &filename,
                                               const QString &folderID, const QString &authToken,
                                               UploadCompletion completion)
{
    const QString name = uploadName(file, filename);
    const std::optional<QUrl> url = endpointURL(uploadFileEndpoint());
    // All of this is settled before any network traffic; a value returned by the regular-file
    // check stops the upload as well.
    if (!url || !file.isLocalFile() || QRXRegularFile::check(file.toLocalFile())) {
        completion(uploadFailure());
        return nullptr;
    }
    // The header and both body pieces must use this same string. A fresh UUID makes a clash with
    // the file's own bytes very unlikely.
    const QString boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto [head, tail] = requestBodyParts(boundary, name, utType(file), folderID);
    std::shared_ptr<HTTPServiceRequest> request = makeRequest(*url, "POST", authToken);
    request->fields.insert(QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data; boundary=") + boundary);
    request->content = RequestBody::framedFile(head, file.toLocalFile(), tail);
    request->upload = true;

    return HTTPUploadTask::start(request, [authToken, completion = std::move(completion)](HTTPResult<HTTPRawResponse> result) {
        const JSONReplyReader::Reply reply = JSONReplyReader::read(result);
        const JSON json = reply.object;
        if (!json) {
            // Cancellation is told apart here because it too arrives without a JSON object and
            // would otherwise be shown as an upload error.
            completion(wasCancelled(reply) ? UploadResult::cancelledResult() : uploadFailure(defaultError()));
            return;
        }
        if (std::optional<QRXError> error = handleErrorIfNeeded(json)) {
            completion(uploadFailure(std::move(error)));
            return;
        }
        // Success is reported only after the second call. If that yields no link, the upload
        // counts as failed without an error, although the service had accepted the first request.
        pulloutShareLink(json, authToken, [completion](std::optional<QString> link) {
            if (link)
                completion(UploadResult(std::move(*link)));
            else
                completion(uploadFailure());
        });
    });
}

// Uses only the first entry, as one upload sends one file. Its id must be a string; otherwise no
// link request is made.
void BoxAPI::pulloutShareLink(const JSON &response, const QString &authToken,
                              std::function<void(std::optional<QString>)> completion)
{
    const QVariant entries = response ? response->value(QStringLiteral("entries")) : QVariant();
    const QVariantList list = entries.typeId() == QMetaType::QVariantList ? entries.toList() : QVariantList();
    const std::optional<QVariantMap> first = list.isEmpty() ? std::nullopt : JSONReplyReader::dictionary(list.first());
    const QVariant id = first ? first->value(QStringLiteral("id")) : QVariant();
    if (!JSONReplyReader::isString(id)) {
        completion(std::nullopt);
        return;
    }
    const std::optional<QUrl> url = endpointURL(sharedLinkEndpoint(id.toString()));
    if (!url) {
        completion(std::nullopt);
        return;
    }
    // Setting open access and reading the link take one call, since the reply to the PUT holds the
    // shared_link object with its url.
    send(makeRequest(*url, "PUT", authToken), QByteArray("{\"shared_link\": {\"access\": \"open\"}}"),
         [completion = std::move(completion)](JSON json) {
             const std::optional<QVariantMap> link = json ? JSONReplyReader::dictionary(json->value(QStringLiteral("shared_link")))
                                                          : std::nullopt;
             const QVariant linkURL = link ? link->value(QStringLiteral("url")) : QVariant();
             completion(JSONReplyReader::isString(linkURL) ? std::optional<QString>(linkURL.toString()) : std::nullopt);
         });
}

} // namespace qrx
