#pragma once

#include "SlackChannel.h"
#include "SlackUserProfile.h"

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/Platform/QRXResult.h>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qrx {

class HTTPUploadTask;

// The output's client of the service's Web API: one operation per remote method, through the
// core's HTTP client on the process's shared network session. Stateless; the caller passes the access token with every
// call. Operations return at once; completions run later on the main thread, except those of a
// request that cannot be formed, which run at once. Main thread only.
class SlackAPI
{
public:
    using Parameters = QList<std::pair<QString, QString>>;

    // oauth.access: the access token and the workspace name, each empty when the reply lacks it.
    static void getAuthToken(const QString &authCode, std::function<void(QString token, QString workspace)> completion);
    static void getUserProfile(const QString &authToken, std::function<void(std::optional<SlackUserProfile>)> completion);
    static void getUserInfo(const QString &authToken, const QString &userId, std::function<void(SlackUserInfo)> completion);
    // users.conversations, page by page, with conversations.info for every conversation of a page
    // (in parallel within the page). The completion runs once: with the conversations of every
    // page read, those of the pages before a failing page, or none when the first page fails.
    static void getChannels(const QString &authToken, const std::optional<QString> &cursor,
                            const std::optional<SlackChannelList> &previousChannels,
                            std::function<void(std::optional<SlackChannelList>)> completion);
    static void getChannelInfo(const QString &authToken, const QString &channelId,
                               std::function<void(SlackChannelPtr)> completion);
    // The conversation ids of the starred items, or none.
    static void getStarredList(const QString &authToken, std::function<void(std::optional<QStringList>)> completion);

    // An upload's outcome: the file's permalink; a failure, with the service's or the transfer's
    // error, or with none when the file cannot be read or the reply is no answer of the service's; or
    // a cancellation when the upload was stopped (HTTPUploadTask::cancel) before its answer came.
    using UploadResult = QRXResult<QString, std::optional<QRXError>>;
    using UploadCompletion = std::function<void(UploadResult result)>;
    // files.upload of the file to the conversation, the comment (if any) as its first message.
    // The file is streamed from disk. When it cannot be read the completion runs at once with a
    // failure and no error, and no task is returned.
    static std::shared_ptr<HTTPUploadTask> uploadFile(const QString &authToken, const QString &channelId,
                                                      const std::optional<QString> &comment, const QUrl &file,
                                                      UploadCompletion completion);

    // The type identifier sent for a file: the identifier of its type (QRXFileTypeIdentifier),
    // else "public.png".
    static QString utType(const QUrl &url);
    // The multipart body around the file's bytes, without them: what comes before and after.
    static std::pair<QByteArray, QByteArray> requestBodyFrame(const QString &boundary, const QString &filename,
                                                              const QString &filetype);
    // The error of an upload the service refused, with its error code in the failure reason.
    static QRXError slackError(const QString &errorCode);

private:
    static QUrl methodURL(const char *method, const Parameters &params);
    // The token (none: a null string) goes first in the query, to the service's origin only.
    static void performGetRequest(const char *method, const QString &authToken, const Parameters &params,
                                  std::function<void(std::optional<QVariantMap>)> completion);
};

} // namespace qrx
