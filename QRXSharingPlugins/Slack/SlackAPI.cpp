#include "SlackAPI.h"

#include "SlackConstants.h"
#include <QRXSharing/QRXMultipartFileBody.h>
#include "SlackStrings.h"
#include "SlackUploadTask.h"

#include <QRXSharing/HTTP/HTTPSession.h>
#include <QRXSharing/QRXApplicationFileTypes.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

namespace qrx {

Q_LOGGING_CATEGORY(lcSlackAPI, "qrx.slack.api")

namespace {

constexpr int kTimeoutMs = 60 * 1000;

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

std::optional<QVariantMap> jsonObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

std::optional<QString> stringValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The request's address without its query: the query carries the token.
QString loggableAddress(const QNetworkReply *reply)
{
    return reply->url().adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
}

// Whether the transfer itself failed: no answer came. An answer with an error status is the
// service's own reply, read like any other.
bool isTransferFailure(const QNetworkReply *reply)
{
    return reply->error() != QNetworkReply::NoError
           && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// A failed transfer as an error for the user. The transport's own text names the address, and
// with it the token, so it is left out when it does.
QRXError transferError(const QNetworkReply *reply)
{
    QString reason = reply->errorString();
    if (reason.contains(QLatin1String("token="), Qt::CaseInsensitive) || reason.contains(reply->url().host()))
        reason = QString();
    return QRXError::withDescription(QStringLiteral(NEVER_TRANSLATE("QNetworkReply")), reply->error(),
                                     slack::tr("Unable to share to Slack"), reason);
}

} // namespace

QUrl SlackAPI::methodURL(const char *method, const Parameters &params)
{
    QUrl url = SlackConstants::baseURL();
    url.setPath(QString::fromLatin1(method));
    // Every value fully percent-encoded, so that "+", "&" or "=" in a comment or a file name
    // reach the service as typed.
    QByteArray query;
    for (const auto &[name, value] : params) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void SlackAPI::performGetRequest(const char *method, const Parameters &params,
                                 std::function<void(std::optional<QVariantMap>)> completion)
{
    const QUrl url = methodURL(method, params);
    if (!url.isValid()) {
        completion(std::nullopt);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply *reply = HTTPSession::shared()->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
        reply->deleteLater();
        if (auto json = jsonObject(reply->isOpen() ? reply->readAll() : QByteArray())) {
            completion(std::move(json));
            return;
        }
        completion(std::nullopt);
        if (isTransferFailure(reply))
            qCInfo(lcSlackAPI) << "Request to" << loggableAddress(reply) << "failed with network error" << reply->error();
    });
}

void SlackAPI::getAuthToken(const QString &authCode, std::function<void(QString, QString)> completion)
{
    performGetRequest(api_getToken,
                      {{param("client_id"), SlackConstants::clientId()},
                       {param("client_secret"), SlackConstants::clientSecret()},
                       {param("code"), authCode},
                       {param("redirect_uri"), SlackConstants::redirectUrl()}},
                      [completion = std::move(completion)](std::optional<QVariantMap> reply) {
                          const QVariantMap json = reply.value_or(QVariantMap());
                          completion(stringValue(json.value(param("access_token"))).value_or(QString()),
                                     stringValue(json.value(param("team_name"))).value_or(QString()));
                      });
}

void SlackAPI::getUserProfile(const QString &authToken, std::function<void(std::optional<SlackUserProfile>)> completion)
{
    performGetRequest(api_getUserProfile, {{param("token"), authToken}},
                      [completion = std::move(completion)](std::optional<QVariantMap> reply) {
                          completion(SlackUserProfile::fromJson(reply));
                      });
}

void SlackAPI::getUserInfo(const QString &authToken, const QString &userId, std::function<void(SlackUserInfo)> completion)
{
    performGetRequest(api_getUserInfo, {{param("token"), authToken}, {param("user"), userId}},
                      [completion = std::move(completion)](std::optional<QVariantMap> reply) {
                          completion(SlackUserInfo(reply));
                      });
}

void SlackAPI::getChannelInfo(const QString &authToken, const QString &channelId,
                              std::function<void(SlackChannelPtr)> completion)
{
    performGetRequest(api_getChannelInfo, {{param("token"), authToken}, {param("channel"), channelId}},
                      [authToken, completion = std::move(completion)](std::optional<QVariantMap> reply) {
                          const QVariant channel = reply ? reply->value(param("channel")) : QVariant();
                          if (channel.typeId() != QMetaType::QVariantMap) {
                              completion(nullptr);
                              return;
                          }
                          completion(SlackChannel::fromJson(channel.toMap(), authToken));
                      });
}

void SlackAPI::getChannels(const QString &authToken, const std::optional<QString> &cursor,
                           const std::optional<SlackChannelList> &previousChannels,
                           std::function<void(std::optional<SlackChannelList>)> completion)
{
    Parameters params{{param("token"), authToken}, {param("types"), param("public_channel,private_channel,im,mpim")}};
    if (cursor)
        params.append({param("cursor"), *cursor});

    performGetRequest(api_getUserConversations, params, [=](std::optional<QVariantMap> reply) {
        const QVariant channels = reply ? reply->value(param("channels")) : QVariant();
        bool usable = reply && !reply->isEmpty() && channels.typeId() == QMetaType::QVariantList;
        if (usable) {
            for (const QVariant &entry : channels.toList())
                usable = usable && entry.typeId() == QMetaType::QVariantMap;
        }
        if (!usable) {
            completion(previousChannels);
            return;
        }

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
        auto page = std::make_shared<Page>();
        page->channels = previousChannels.value_or(SlackChannelList());

        auto finishPage = [=] {
            if (page->finished || page->pending > 0)
                return;
            page->finished = true;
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
        page->pending = int(ids.size());
        for (const QString &id : std::as_const(ids)) {
            getChannelInfo(authToken, id, [page, finishPage](SlackChannelPtr channel) {
                if (channel)
                    page->channels.append(channel);
                --page->pending;
                finishPage();
            });
        }
        finishPage();
    });
}

void SlackAPI::getStarredList(const QString &authToken, std::function<void(std::optional<QStringList>)> completion)
{
    performGetRequest(api_getStarredList, {{param("token"), authToken}},
                      [completion = std::move(completion)](std::optional<QVariantMap> reply) {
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
                              if (!id) {
                                  completion(std::nullopt);
                                  return;
                              }
                              ids.append(*id);
                          }
                          completion(ids);
                      });
}

QString SlackAPI::utType(const QUrl &url)
{
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    for (const QRXShareFileType &type : framixShareFileTypes()) {
        if (!extension.isEmpty() && type.extension == extension)
            return type.typeIdentifier;
    }
    return QStringLiteral(NEVER_TRANSLATE("public.png"));
}

std::pair<QByteArray, QByteArray> SlackAPI::requestBodyFrame(const QString &boundary, const QString &filename,
                                                             const QString &filetype)
{
    // A quote or a line break in the name would end the header early and let the rest of the
    // name be read as headers of its own; they are escaped as form submissions escape them.
    QByteArray name = filename.toUtf8();
    name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    QByteArray head;
    head += "--" + boundary.toUtf8() + "\r\n";
    head += "Content-Disposition: form-data; name=\"file\"; filename=\"" + name + "\"\r\n";
    head += "Content-Type: " + filetype.toUtf8() + "\r\n\r\n";
    QByteArray tail = "\r\n--" + boundary.toUtf8() + "--\r\n";
    return {head, tail};
}

QRXError SlackAPI::slackError(const QString &errorCode)
{
    return QRXError::withDescription(
        QString::fromLatin1(slack::kErrorDomain), 0, slack::tr("Unable to share to Slack"),
        slack::tr("Share to Slack failed with the following error message:\n\n%1\n\nPlease try a different share "
                  "destination.")
            .arg(errorCode));
}

std::shared_ptr<SlackUploadTask> SlackAPI::uploadFile(const QString &authToken, const QString &channelId,
                                                      const std::optional<QString> &comment, const QUrl &file,
                                                      UploadCompletion completion)
{
    const QString filename = QFileInfo(file.path()).fileName();
    const QString filetype = utType(file);
    const QString boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto [head, tail] = requestBodyFrame(boundary, filename, filetype);
    auto *body = new QRXMultipartFileBody(head, file.toLocalFile(), tail);
    if (!file.isLocalFile() || !body->openBody()) {
        delete body;
        completion(false, std::nullopt, std::nullopt);
        return nullptr;
    }

    Parameters params{{param("token"), authToken},
                      {param("filename"), filename},
                      {param("filetype"), filetype},
                      {param("channels"), channelId},
                      {param("file"), QString()}};
    if (comment)
        params.append({param("initial_comment"), *comment});
    const QUrl url = methodURL(api_uploadFile, params);
    if (!url.isValid()) {
        delete body;
        completion(false, std::nullopt, std::nullopt);
        return nullptr;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/form-data; boundary=") + boundary.toLatin1());
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    QNetworkReply *reply = HTTPSession::shared()->post(request, body);
    body->setParent(reply);

    auto task = std::make_shared<SlackUploadTask>(reply);
    std::weak_ptr<SlackUploadTask> weakTask = task;
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [weakTask](qint64 sent, qint64 total) {
        if (auto strong = weakTask.lock())
            strong->setUploadProgress(sent, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, weakTask, completion = std::move(completion)] {
        reply->deleteLater();
        const bool transferFailed = isTransferFailure(reply);
        if (auto strong = weakTask.lock(); strong && !transferFailed)
            strong->setUploadProgress(1, 1);
        const std::optional<QVariantMap> json = jsonObject(reply->isOpen() ? reply->readAll() : QByteArray());
        const QVariant fileObject = json ? json->value(param("file")) : QVariant();
        if (fileObject.typeId() == QMetaType::QVariantMap) {
            if (const auto link = stringValue(fileObject.toMap().value(param("permalink")))) {
                completion(true, std::nullopt, *link);
                return;
            }
        }
        if (json) {
            if (const auto code = stringValue(json->value(param("error")))) {
                completion(false, slackError(*code), std::nullopt);
                return;
            }
        }
        if (transferFailed && !json) {
            completion(false, transferError(reply), std::nullopt);
            return;
        }
        completion(false, std::nullopt, std::nullopt);
    });
    return task;
}

} // namespace qrx
