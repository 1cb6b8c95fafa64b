/*
 * Turns each operation into one HTTP request to the service and its JSON reply into a typed result
 * for the completion. The reading operations go through performGetRequest(), which builds the
 * address with methodURL(), attaches the token and hands over the reply object or nothing; each
 * operation then picks out the fields it needs. getChannels() chains these requests, calling
 * getChannelInfo() for the entries of a page and itself for the next page. uploadFile() builds its
 * own POST, with the parameters in the query and the file in a multipart body. Progress between
 * requests lives in the captured callbacks.
 */
#include "SlackAPI.h"

#include "SlackConstants.h"
#include "SlackStrings.h"

#include <QRXSharing/HTTP/HTTPServiceRequest.h>
#include <QRXSharing/HTTP/HTTPURLError.h>
#include <QRXSharing/HTTP/HTTPUploadTask.h>
#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXRegularFile.h>
#include <QRXSharing/QRXFileTypeIdentifier.h>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>

namespace qrx {

Q_LOGGING_CATEGORY(lcSlackAPI, "qrx.slack.api")

namespace {

// methodURL() sets these as the whole path of the base address. The leading slash is needed, since
// a QUrl with a host and a relative path is invalid.
const char api_getToken[] = "/api/oauth.access";
const char api_getUserProfile[] = "/api/users.profile.get";
const char api_getUserInfo[] = "/api/users.info";
const char api_getUserConversations[] = "/api/users.conversations";
const char api_getChannelInfo[] = "/api/conversations.info";
const char api_getStarredList[] = "/api/stars.list";
const char api_uploadFile[] = "/api/files.upload";

QString param(const char *name)
{
    return QString::fromLatin1(name);
}

std::optional<QString> stringValue(const QVariant &value)
{
    return JSONReplyReader::string(value);
}

// The service's address, and the token for requests to it: the token travels first in the query,
// and only to the service's own origin.
std::optional<HTTPCredential> tokenFor(const QString &authToken)
{
    // The test is for a null string, not an empty one: getAuthToken() passes QString() to send no
    // token, while an empty string that is not null still produces a credential.
    if (authToken.isNull())
        return std::nullopt;
    return HTTPCredential::queryItem(SlackConstants::baseURL(), param("token"), authToken);
}

// A failed transfer as an error for the user; the transport's reason names no query.
QRXError transferError(const QRXError &failure)
{
    // Domain and code are carried over, so callers can still tell failures apart; only the wording
    // changes, with the transport's description moved into the reason.
    return QRXError::withDescription(failure.domain(), failure.code(), slack::tr("Unable to share to Slack"),
                                     failure.localizedDescription());
}

// A failed upload, with the error or without one.
SlackAPI::UploadResult uploadFailure(std::optional<QRXError> error = std::nullopt)
{
    return SlackAPI::UploadResult(std::move(error));
}

// Whether the exchange ended because its transfer was cancelled.
bool wasCancelled(const QRXError &failure)
{
    // Codes have a meaning only within their domain, so both must match.
    return failure.domain() == QLatin1String(QRXURLErrorDomain) && failure.code() == URLErrorCancelled;
}

} // namespace

QUrl SlackAPI::methodURL(const char *method, const Parameters &params)
{
    QUrl url = SlackConstants::baseURL();
    url.setPath(QString::fromLatin1(method));
    // Every value fully percent-encoded, so that "+", "&" or "=" in a comment or a file name
    // reach the service as typed.
    QByteArray query;
    // A pair such as initial_comment and "a+b&c" becomes "initial_comment=a%2Bb%26c", so the only
    // bare "&" and "=" in the query are the ones added here.
    for (const auto &[name, value] : params) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    // The query is handed over as already encoded text. It is pure ASCII by now, so the Latin-1
    // conversion loses nothing.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void SlackAPI::performGetRequest(const char *method, const QString &authToken, const Parameters &params,
                                 std::function<void(std::optional<QVariantMap>)> completion)
{
    const QUrl url = methodURL(method, params);
    // Here the completion runs before this method returns, so callers must have their state ready
    // before they call.
    if (!url.isValid()) {
        completion(std::nullopt);
        return;
    }
    auto request = std::make_shared<HTTPServiceRequest>();
    request->url = url;
    request->signature = tokenFor(authToken);
    // Only the path is kept for the log line, because the query can carry the client secret and
    // the authorization code.
    HTTPServiceRequest::sendReadingJSON(request, [path = url.path(), completion = std::move(completion)](
                                                     JSONReplyReader::Reply reply) {
        completion(reply.object);
        if (!reply.object && reply.failure)
            qCInfo(lcSlackAPI) << "Request to" << path << "failed:" << reply.failure->localizedDescription();
    });
}

void SlackAPI::getAuthToken(const QString &authCode, std::function<void(QString, QString)> completion)
{
    // There is no token yet at this point, so the null string keeps one from being attached; the
    // client's id and secret identify the request instead.
    performGetRequest(api_getToken, QString(),
                      {{param("client_id"), SlackConstants::clientId()},
                       {param("client_secret"), SlackConstants::clientSecret()},
                       {param("code"), authCode},
                       {param("redirect_uri"), SlackConstants::redirectUrl()}},
                      [completion = std::move(completion)](std::optional<QVariantMap> reply) {
                          // A missing reply is treated as an empty object, so both lookups fall
                          // back to empty strings and the completion still runs once.
                          const QVariantMap json = reply.value_or(QVariantMap());
                          completion(stringValue(json.value(param("access_token"))).value_or(QString()),
                                     stringValue(json.value(param("team_name"))).value_or(QString()));
                      });
}

void SlackAPI::getUserProfile(const QString &authToken, std::function<void(std::optional<SlackUserProfile>)> completion)
{
    performGetRequest(api_getUserProfile, authToken, {},
                      [completion = std::move(completion)](std::optional<QVariantMap> reply) {
                          completion(SlackUserProfile::fromJson(reply));
                      });
}

void SlackAPI::getUserInfo(const QString &authToken, const QString &userId, std::function<void(SlackUserInfo)> completion)
{
    performGetRequest(api_getUserInfo, authToken, {{param("user"), userId}},
                      [completion = std::move(completion)](std::optional<QVariantMap> reply) {
                          // A missing reply is passed on as well, so the completion runs with a
                          // SlackUserInfo whether or not the request succeeded.
                          completion(SlackUserInfo(reply));
                      });
}

void SlackAPI::getChannelInfo(const QString &authToken, const QString &channelId,
                              std::function<void(SlackChannelPtr)> completion)
{
    performGetRequest(api_getChannelInfo, authToken, {{param("channel"), channelId}},
                      [authToken, completion = std::move(completion)](std::optional<QVariantMap> reply) {
                          const QVariant channel = reply ? reply->value(param("channel")) : QVariant();
                          if (channel.typeId() != QMetaType::QVariantMap) {
                              completion(nullptr);
                              return;
                          }
                          // This may still give null, since fromJson() turns down conversations
                          // that cannot be posted to. The token is captured for the name lookup
                          // that a direct message starts.
                          completion(SlackChannel::fromJson(channel.toMap(), authToken));
                      });
}

// Reads one page per call and calls itself for the next, passing the conversations gathered so far
// as previousChannels. A first call gives neither a cursor nor previous channels.
void SlackAPI::getChannels(const QString &authToken, const std::optional<QString> &cursor,
                           const std::optional<SlackChannelList> &previousChannels,
                           std::function<void(std::optional<SlackChannelList>)> completion)
{
    Parameters params{{param("types"), param("public_channel,private_channel,im,mpim")}};
    if (cursor)
        params.append({param("cursor"), *cursor});

    // Everything is captured by value, because the caller's references are gone by the time the
    // reply arrives.
    performGetRequest(api_getUserConversations, authToken, params, [=](std::optional<QVariantMap> reply) {
        const QVariant channels = reply ? reply->value(param("channels")) : QVariant();
        bool usable = reply && !reply->isEmpty() && channels.typeId() == QMetaType::QVariantList;
        if (usable) {
            // One entry that is not an object makes the whole page unusable, and no lookup is
            // started for it.
            for (const QVariant &entry : channels.toList())
                usable = usable && entry.typeId() == QMetaType::QVariantMap;
        }
        if (!usable) {
            // Gives back what earlier pages collected, which is nothing when this is the first
            // page.
            completion(previousChannels);
            return;
        }

        // Stays empty when the reply has no metadata or no cursor text, which marks this page as
        // the last one.
        std::optional<QString> nextCursor;
        const QVariant metadata = reply->value(param("response_metadata"));
        if (metadata.typeId() == QMetaType::QVariantMap)
            nextCursor = stringValue(metadata.toMap().value(param("next_cursor")));

        // The page's conversations.info lookups run in parallel; the last one to answer decides
        // whether the next page is read. Everything here runs on the main thread.
        struct Page
        {
            SlackChannelList channels;
            int pending = 0;
            bool finished = false;
        };
        // Shared by all lookups of the page, as each callback holds its own copy of the pointer
        // and must see the same counter and list.
        auto page = std::make_shared<Page>();
        page->channels = previousChannels.value_or(SlackChannelList());

        auto finishPage = [=] {
            // Both the lookups and the direct call at the end come through here. The flag lets the
            // page finish only once: if the lookups all answer at once, the last of them finishes
            // the page and the direct call must do nothing.
            if (page->finished || page->pending > 0)
                return;
            page->finished = true;
            // A cursor equal to the one just used would fetch the same page again without end, so
            // it ends the reading like an empty one.
            if (nextCursor && !nextCursor->isEmpty() && (!cursor || *nextCursor != *cursor))
                getChannels(authToken, nextCursor, page->channels, completion);
            else
                completion(page->channels);
        };

        QStringList ids;
        for (const QVariant &entry : channels.toList()) {
            if (const auto id = stringValue(entry.toMap().value(param("id"))))
                ids.append(*id);
        }
        // The full count is set before the first lookup starts, since a lookup can answer at once.
        // With three ids the counter goes 3, 2, 1, 0; counting up inside the loop could reach 0
        // after the first answer and end the page early.
        page->pending = int(ids.size());
        for (const QString &id : std::as_const(ids)) {
            getChannelInfo(authToken, id, [page, finishPage](SlackChannelPtr channel) {
                // Conversations are added in the order in which the answers arrive, not in the
                // order of the ids. A null one is left out but still counted below, otherwise the
                // page would never finish.
                if (channel)
                    page->channels.append(channel);
                --page->pending;
                finishPage();
            });
        }
        // Needed for a page without ids, where no callback will come: pending is 0 and the page
        // finishes here. With lookups still open this call returns without effect.
        finishPage();
    });
}

void SlackAPI::getStarredList(const QString &authToken, std::function<void(std::optional<QStringList>)> completion)
{
    performGetRequest(api_getStarredList, authToken, {},
                      [completion = std::move(completion)](std::optional<QVariantMap> reply) {
                          // A reply of another shape counts as no list at all, which differs from
                          // the empty list given when there are no items.
                          if (!reply || reply->isEmpty() || reply->value(param("ok")).typeId() != QMetaType::Bool
                              || reply->value(param("items")).typeId() != QMetaType::QVariantList) {
                              completion(std::nullopt);
                              return;
                          }
                          QStringList ids;
                          for (const QVariant &item : reply->value(param("items")).toList()) {
                              const auto id = item.typeId() == QMetaType::QVariantMap
                                                  ? stringValue(item.toMap().value(param("channel")))
                                                  : std::nullopt;
                              // One item without a channel id as text discards the ids gathered so
                              // far: the result is complete or none. The return also keeps the
                              // completion from running a second time.
                              if (!id) {
                                  completion(std::nullopt);
                                  return;
                              }
                              // Ids are added as they come, so two items from one conversation
                              // give its id twice.
                              ids.append(*id);
                          }
                          completion(ids);
                      });
}

QString SlackAPI::utType(const QUrl &url)
{
    return QRXFileTypeIdentifier::forFile(url.isLocalFile() ? url.toLocalFile() : url.path());
}

std::pair<QByteArray, QByteArray> SlackAPI::requestBodyFrame(const QString &boundary, const QString &filename,
                                                             const QString &filetype)
{
    // A quote or a line break in the name would end the header early and let the rest of the
    // name be read as headers of its own; they are escaped as form submissions escape them.
    QByteArray name = filename.toUtf8();
    // A file called a"b.png is sent as a%22b.png, which leaves the quotes around the name
    // balanced.
    name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    QByteArray head;
    head += "--" + boundary.toUtf8() + "\r\n";
    head += "Content-Disposition: form-data; name=\"file\"; filename=\"" + name + "\"\r\n";
    // The empty line made by the second line break ends the headers; the file's bytes must follow
    // directly.
    head += "Content-Type: " + filetype.toUtf8() + "\r\n\r\n";
    // The leading line break belongs to the delimiter and not to the file, and the two hyphens
    // after the boundary close the body. With boundary B the tail is a line break, "--B--" and a
    // line break.
    QByteArray tail = "\r\n--" + boundary.toUtf8() + "--\r\n";
    return {head, tail};
}

QRXError SlackAPI::slackError(const QString &errorCode)
{
    // The numeric code is 0 whatever the service answered, so its own code, such as
    // "channel_not_found", appears only in the text.
    return QRXError::withDescription(
        QString::fromLatin1(slack::kErrorDomain), 0, slack::tr("Unable to share to Slack"),
        slack::tr("Share to Slack failed with the following error message:\n\n%1\n\nPlease try a different share "
                  "destination.")
            .arg(errorCode));
}

std::shared_ptr<HTTPUploadTask> SlackAPI::uploadFile(const QString &authToken, const QString &channelId,
                                                     const std::optional<QString> &comment, const QUrl &file,
                                                     UploadCompletion completion)
{
    // Text for the service: bytes of the file's name that are not UTF-8 show as U+FFFD.
    const QString filename = QRXFileName::displayName(QFileInfo(file.path()).fileName());
    const QString filetype = utType(file);
    // A random boundary is most unlikely to occur inside the file. The same string must be used in
    // the body frame and in the Content-Type header, or the receiver cannot find the part.
    const QString boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto [head, tail] = requestBodyFrame(boundary, filename, filetype);
    // Checked before any request is built: a URL that is not local, or a set result from the
    // check, ends the upload. The completion has then already run when the caller receives the
    // null task.
    if (!file.isLocalFile() || QRXRegularFile::check(file.toLocalFile())) {
        completion(uploadFailure());
        return nullptr;
    }

    Parameters params{{param("filename"), filename},
                      {param("filetype"), filetype},
                      {param("channels"), channelId},
                      {param("file"), QString()}};
    // An empty comment is still sent as an empty parameter; only an absent one is left out.
    if (comment)
        params.append({param("initial_comment"), *comment});
    const QUrl url = methodURL(api_uploadFile, params);
    if (!url.isValid()) {
        completion(uploadFailure());
        return nullptr;
    }

    auto request = std::make_shared<HTTPServiceRequest>();
    request->verb = HTTPMethod::POST;
    request->url = url;
    request->signature = tokenFor(authToken);
    request->fields.insert(QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data; boundary=") + boundary);
    // The request gets the file's path rather than its bytes, placed between the two halves of the
    // multipart frame.
    request->content = RequestBody::framedFile(head, file.toLocalFile(), tail);
    request->upload = true;
    return HTTPUploadTask::start(request, [completion = std::move(completion)](HTTPResult<HTTPRawResponse> result) {
        const JSONReplyReader::Reply reply = JSONReplyReader::read(result);
        const std::optional<QVariantMap> &json = reply.object;
        const QVariant fileObject = json ? json->value(param("file")) : QVariant();
        // The outcomes are tried in a fixed order: a permalink means success, then the service's
        // own error code, then a failed transfer, and last a failure without an error. Each branch
        // returns, so the completion runs once.
        if (const std::optional<QVariantMap> uploaded = JSONReplyReader::dictionary(fileObject)) {
            if (std::optional<QString> link = stringValue(uploaded->value(param("permalink")))) {
                completion(UploadResult(std::move(*link)));
                return;
            }
        }
        // Comes before the transfer's failure because a reply that names its error tells the user
        // more than the transport can.
        if (json) {
            if (const auto code = stringValue(json->value(param("error")))) {
                completion(uploadFailure(slackError(*code)));
                return;
            }
        }
        // Reached only without a JSON object to go by. A cancellation is kept apart from a failure
        // so that the caller can treat a stopped upload differently.
        if (reply.failure && !json) {
            completion(wasCancelled(*reply.failure) ? UploadResult::cancelledResult()
                                                    : uploadFailure(transferError(*reply.failure)));
            return;
        }
        // Left for replies that have neither a permalink nor an error code, and for results
        // without an object or a failure.
        completion(uploadFailure());
    });
}

} // namespace qrx
