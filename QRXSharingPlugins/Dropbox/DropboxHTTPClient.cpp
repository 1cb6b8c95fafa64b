/*
 * Carries out the Dropbox operations of one account as HTTP requests and answers with typed
 * replies. Calls take one of two paths: rpc() posts JSON to the API host, and content() streams a
 * file range to the content host with its arguments in a header. Both wrap the sending in a
 * function that authorized() runs with a token, and runs a second time with a renewed one if the
 * first was refused as expired. The outcome comes back as a RawReply, which typed() turns into a
 * result, a route error or a request error.
 */
#include "DropboxHTTPClient.h"

#include <QRXSharing/QRXServiceSettings.h>

#include "DropboxSettings.h"
#include "DropboxStrings.h"
#include "DropboxTokenStore.h"

#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/HTTP/HTTPServiceRequest.h>
#include <QRXSharing/HTTP/JSONReplyReader.h>
#include <QRXSharing/HTTP/HTTPURLError.h>
#include <QRXSharing/Platform/QRXMainQueue.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace qrx {

namespace {

constexpr char kAPIErrorDomain[] = "DropboxAPIErrorDomain";

// On the main thread the function runs at once, so a completion can be called before the operation
// that caused it has returned.
void onMainThread(std::function<void()> fn)
{
    if (QRXMainQueue::isMainThread())
        fn();
    else
        QRXMainQueue::async(std::move(fn));
}

// The code is the HTTP status, or -1 where no status describes the failure, such as a bad address
// or a body that does not decode. The text is the same for all of them.
QRXError apiError(qint64 code)
{
    return QRXError::withDescription(QLatin1String(kAPIErrorDomain), code, dropbox::tr("Unable to share to Dropbox"),
                                     dropbox::tr("Please try again."));
}

// The route error of a refusal body: {"error_summary": ..., "error": {".tag": a, a: {".tag": b, ...}}}.
DropboxRouteError routeError(const QJsonObject &body)
{
    DropboxRouteError error;
    error.summary = body.value(QLatin1String(NEVER_TRANSLATE("error_summary"))).toString();
    QJsonObject level = body.value(QLatin1String(NEVER_TRANSLATE("error"))).toObject();
    // Each tag names the member that holds the next level. With {".tag": "path", "path": {".tag":
    // "conflict", "conflict": {".tag": "folder"}}} the tags become path, conflict, folder; the
    // last has no member of its own, so the level is empty and the loop ends.
    while (!level.isEmpty()) {
        const QString tag = level.value(QLatin1String(NEVER_TRANSLATE(".tag"))).toString();
        if (tag.isEmpty())
            break;
        error.tags.append(tag);
        level = level.value(tag).toObject();
    }
    return error;
}

// The service's refusal of an access token that has expired: 401 with the error
// {".tag": "expired_access_token"}.
bool isExpiredTokenRefusal(qint64 status, const QByteArray &bytes)
{
    if (status != 401)
        return false;
    const std::optional<QJsonObject> json = JSONReplyReader::object(bytes);
    // With no tags, value(0) gives an empty string, so a 401 without a readable error does not
    // count as expired.
    return json && routeError(*json).tags.value(0) == QLatin1String(NEVER_TRANSLATE("expired_access_token"));
}

QString string(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

std::optional<DropboxMetadata> metadata(const QJsonObject &object)
{
    // The name is the one required member. Missing paths become empty strings, and a missing
    // modification time stays unset.
    if (!object.value(QLatin1String(NEVER_TRANSLATE("name"))).isString())
        return std::nullopt;
    DropboxMetadata entry;
    entry.name = string(object, NEVER_TRANSLATE("name"));
    entry.pathLower = string(object, NEVER_TRANSLATE("path_lower"));
    entry.pathDisplay = string(object, NEVER_TRANSLATE("path_display"));
    const QJsonValue modified = object.value(QLatin1String(NEVER_TRANSLATE("server_modified")));
    if (modified.isString())
        entry.serverModified = modified.toString();
    return entry;
}

std::optional<DropboxListPage> listPage(const QJsonObject &object)
{
    if (!object.value(QLatin1String(NEVER_TRANSLATE("entries"))).isArray())
        return std::nullopt;
    DropboxListPage page;
    for (const QJsonValue &value : object.value(QLatin1String(NEVER_TRANSLATE("entries"))).toArray()) {
        // An entry without a name is skipped and does not fail the page. An empty array is still a
        // valid page.
        if (std::optional<DropboxMetadata> entry = metadata(value.toObject()))
            page.entries.append(*entry);
    }
    // A missing "has_more" reads as false, which ends the paging.
    page.hasMore = object.value(QLatin1String(NEVER_TRANSLATE("has_more"))).toBool();
    page.cursor = string(object, NEVER_TRANSLATE("cursor"));
    return page;
}

// Turns a raw reply into a typed one; a success body that does not decode is a request error.
template <class T>
DropboxReply<T> typed(const DropboxHTTPClient::RawReply &raw, const std::function<std::optional<T>(const QJsonObject &)> &decode)
{
    DropboxReply<T> reply;
    reply.routeError = raw.routeError;
    reply.requestError = raw.requestError;
    // A body comes without errors, so setting the request error here overwrites nothing. The
    // caller finds exactly one of result, route error and request error set.
    if (raw.body) {
        reply.result = decode(*raw.body);
        if (!reply.result)
            reply.requestError = apiError(-1);
    }
    return reply;
}

QJsonObject commitArgument(const DropboxCommitInfo &commit)
{
    QJsonObject argument{{QLatin1String(NEVER_TRANSLATE("path")), commit.path},
                         {QLatin1String(NEVER_TRANSLATE("mode")), QLatin1String(NEVER_TRANSLATE("overwrite"))},
                         {QLatin1String(NEVER_TRANSLATE("strict_conflict")), commit.strictConflict}};
    // Settings without a value are left out of the argument, which leaves the choice to the
    // service's default.
    if (commit.autorename)
        argument.insert(QLatin1String(NEVER_TRANSLATE("autorename")), *commit.autorename);
    if (commit.mute)
        argument.insert(QLatin1String(NEVER_TRANSLATE("mute")), *commit.mute);
    return argument;
}

// The cast selects QJsonValue's 64-bit integer constructor; it has none for unsigned 64-bit
// values.
QJsonObject cursorArgument(const DropboxSessionCursor &cursor)
{
    return {{QLatin1String(NEVER_TRANSLATE("session_id")), cursor.sessionId},
            {QLatin1String(NEVER_TRANSLATE("offset")), static_cast<qint64>(cursor.offset)}};
}

// A request to the service with the access token, attached for the service's own origin only.
std::shared_ptr<HTTPServiceRequest> signedRequest(const QUrl &url, const QString &base, const QByteArray &token)
{
    // The base has to be the one the URL was built on, as it decides where the token may go.
    // Reading calls use POST as well, as the service's API expects.
    auto request = std::make_shared<HTTPServiceRequest>();
    request->verb = HTTPMethod::POST;
    request->url = url;
    request->signature = HTTPCredential::bearer(QUrl(base), QString::fromUtf8(token));
    return request;
}

} // namespace

// For a linked account the token given here only answers isAuthorized(); calls take theirs from
// the store. Such a client therefore stays usable after this token has expired.
DropboxHTTPClient::DropboxHTTPClient(QString accountId, QString accessToken, Tokens tokens)
    : m_accountId(std::move(accountId)), m_accessToken(std::move(accessToken)), m_tokens(tokens)
{
}

DropboxHTTPClient::~DropboxHTTPClient() = default;

QByteArray DropboxHTTPClient::headerArgument(const QJsonObject &argument)
{
    const QString text = QString::fromUtf8(QJsonDocument(argument).toJson(QJsonDocument::Compact));
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            out.append(static_cast<char>(c.unicode()));
        else
            out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
    }
    return out;
}

std::optional<QUrl> DropboxHTTPClient::endpointURL(const QString &text)
{
    return QRXServiceSettings::endpointURL(text);
}

void DropboxHTTPClient::rpc(const QString &route, const std::optional<QJsonObject> &argument, RawCompletion completion)
{
    const std::optional<QUrl> url = endpointURL(DropboxSettings::apiBaseURL() + route);
    // The function holds copies of the address and the argument, since it may run after rpc() has
    // returned, and may run twice.
    authorized(
        [url, argument](const QByteArray &token, RawCompletion done) {
            // A refused address is reported only here, after a token has been obtained; content()
            // checks its address before asking for one.
            if (!url) {
                onMainThread([done] { done({std::nullopt, std::nullopt, apiError(-1)}); });
                return;
            }
            auto request = signedRequest(*url, DropboxSettings::apiBaseURL(), token);
            // A call without arguments sends the JSON value null.
            request->fields.insert(QStringLiteral(NEVER_TRANSLATE("Content-Type")), QStringLiteral(NEVER_TRANSLATE("application/json")));
            request->content = RequestBody(argument ? QJsonDocument(*argument).toJson(QJsonDocument::Compact) : QByteArray("null"));
            HTTPServiceRequest::sendReadingJSON(request, [done](JSONReplyReader::Reply reply) {
                if (reply.failure) {
                    // Transport errors pass through unchanged, so the caller can tell a connection
                    // problem from a reply that could not be used, which becomes -1.
                    const bool transport = reply.failure->domain() == QLatin1String(QRXURLErrorDomain);
                    done({std::nullopt, std::nullopt, transport ? *reply.failure : apiError(-1)});
                    return;
                }
                const qint64 status = reply.status;
                const std::optional<QJsonObject> json = JSONReplyReader::object(reply.body);
                // The service reports route errors with status 409. A 200 whose body is no JSON
                // object falls to the last branch with code -1, and a 409 without one keeps 409 as
                // its code.
                if (reply.isSuccessStatus() && json) {
                    done({json, std::nullopt, std::nullopt});
                } else if (status == 409 && json) {
                    done({std::nullopt, routeError(*json), std::nullopt});
                } else {
                    // The last member tells authorized() whether a new token is worth a second
                    // attempt.
                    done({std::nullopt, std::nullopt, apiError(reply.isSuccessStatus() ? -1 : status),
                          isExpiredTokenRefusal(status, reply.body)});
                }
            });
        },
        std::move(completion));
}

void DropboxHTTPClient::content(const QString &route, const QJsonObject &argument, const DropboxFileRange &data,
                                Progress progress, RawCompletion completion)
{
    const std::optional<QUrl> url = endpointURL(DropboxSettings::contentBaseURL() + route);
    if (!url) {
        onMainThread([completion] { completion({std::nullopt, std::nullopt, apiError(-1)}); });
        return;
    }
    // Made once, outside the sending function, so a repeated call carries the same argument.
    const QByteArray header = headerArgument(argument);
    authorized(
        [url = *url, header, data, progress](const QByteArray &token, RawCompletion done) {
            auto request = signedRequest(url, DropboxSettings::contentBaseURL(), token);
            // The body is taken up by the file's bytes, so the argument travels in a header. The
            // Latin-1 conversion loses nothing because headerArgument() returns ASCII only.
            request->fields = {{QStringLiteral(NEVER_TRANSLATE("Content-Type")), QStringLiteral(NEVER_TRANSLATE("application/octet-stream"))},
                               {QStringLiteral(NEVER_TRANSLATE("Dropbox-API-Arg")), QString::fromLatin1(header)}};
            // The request is built anew for each send, so a call repeated with a renewed token
            // starts again from the beginning of the range.
            request->content = RequestBody::fromFile(data.filePath, static_cast<qint64>(data.offset),
                                                     static_cast<qint64>(data.length));
            request->upload = true;
            // The transfer is created and started on the main thread, whichever thread the token
            // arrived on.
            onMainThread([request, data, progress, done = std::move(done)] {
                auto transfer = std::make_shared<HTTPClient>();
                if (progress) {
                    // Shared between reports to remember how far the last one got. A repeated call
                    // makes a new counter, so its progress starts again from zero.
                    auto sent = std::make_shared<qint64>(0);
                    const qint64 total = static_cast<qint64>(data.length);
                    transfer->setUploadProgress([progress, sent, total](double fraction) {
                        // The transport reports a fraction, the caller gets bytes. For a range of
                        // 1000 bytes, 0.25 and then 0.6 give totals of 250 and 600 and steps of
                        // 250 and 350. Taking steps from rounded totals keeps their sum equal to
                        // the latest total.
                        const qint64 now = std::llround(fraction * static_cast<double>(total));
                        const qint64 step = now - *sent;
                        *sent = now;
                        onMainThread([progress, step, now, total] { progress(step, now, total); });
                    });
                }
                // The completion keeps the transfer (and so its progress reports) alive until it
                // ends. Every answer comes back with its body, so an expired token can be told.
                transfer->requestAnyStatus(request, [transfer, done](HTTPResult<HTTPRawResponse> result) {
                    RawReply reply;
                    // A result without a response counts as status 0, which lands in the last
                    // branch below.
                    const qint64 status = result && result.value().response ? result.value().response->statusCode() : 0;
                    const QByteArray bytes = result ? result.value().body.value_or(QByteArray()) : QByteArray();
                    // Statuses from 200 to 399 count as success. A body that is no JSON object
                    // then becomes an empty one, which uploadSessionAppend() accepts and the
                    // decoders of the other uploads turn into a -1 error.
                    if (!result) {
                        if (const QRXError *transport = result.error().transportError())
                            reply.requestError = *transport;
                        else
                            reply.requestError = apiError(-1);
                    } else if (status >= 200 && status < 400) {
                        // A call without a result answers "null"; the decoding of each call decides.
                        reply.body = JSONReplyReader::object(bytes).value_or(QJsonObject());
                    } else {
                        // Unlike rpc(), this path does not read a route error from the body: a 409
                        // arrives as a request error with code 409.
                        reply.requestError = apiError(status);
                        reply.expiredAccessToken = isExpiredTokenRefusal(status, bytes);
                    }
                    onMainThread([done, reply] { done(reply); });
                });
            });
        },
        std::move(completion));
}

void DropboxHTTPClient::authorized(Send send, RawCompletion completion)
{
    // A fixed token has nothing to renew it with, so the reply goes straight to the completion, an
    // expired refusal included.
    if (m_tokens == Tokens::fixed) {
        send(m_accessToken.toUtf8(), std::move(completion));
        return;
    }
    // The account is copied and none of the functions below hold the client itself, so a call
    // under way can finish after the client is destroyed.
    const QString account = m_accountId;
    // A missing token is reported in the same form as a failed request, so typed() handles both
    // alike.
    auto failed = [completion](const QRXError &error) { completion({std::nullopt, std::nullopt, error}); };
    DropboxTokenStore::freshAccessToken(account, [account, send, completion, failed](std::optional<QString> token,
                                                                                      std::optional<QRXError> error) {
        if (!token) {
            failed(error.value_or(DropboxTokenStore::signedOutError()));
            return;
        }
        send(token->toUtf8(), [account, send, completion, failed, used = *token](RawReply reply) {
            // Success, route errors and other failures pass through unchanged; only an expired
            // token leads to a second attempt.
            if (!reply.expiredAccessToken) {
                completion(std::move(reply));
                return;
            }
            // Expired after all (a clock apart, or revoked early): renew once and repeat the call.
            DropboxTokenStore::renewAccessToken(account, used, [send, completion, failed](std::optional<QString> renewed,
                                                                                          std::optional<QRXError> renewError) {
                if (!renewed) {
                    failed(renewError.value_or(DropboxTokenStore::signedOutError()));
                    return;
                }
                // The second reply goes directly to the completion without another check, so a
                // second expired refusal ends as a 401 error and the call cannot loop.
                send(renewed->toUtf8(), completion);
            });
        });
    });
}

// With autorename off, a name already taken is refused with a conflict, where the service would
// otherwise pick another name. The new folder's entry is nested under "metadata", while upload()
// finds its entry at the top level of the body.
void DropboxHTTPClient::createFolder(const QString &path, Completion<DropboxMetadata> completion)
{
    rpc(QStringLiteral(NEVER_TRANSLATE("/2/files/create_folder_v2")),
        QJsonObject{{QLatin1String(NEVER_TRANSLATE("path")), path}, {QLatin1String(NEVER_TRANSLATE("autorename")), false}},
        [completion](RawReply raw) {
            completion(typed<DropboxMetadata>(raw, [](const QJsonObject &body) {
                return metadata(body.value(QLatin1String(NEVER_TRANSLATE("metadata"))).toObject());
            }));
        });
}

void DropboxHTTPClient::getCurrentAccount(Completion<QString> completion)
{
    // The route takes no argument. The name is nested, so {"name": {"display_name": "Ann"}}
    // answers "Ann", and a body without that string becomes a -1 error.
    rpc(QStringLiteral(NEVER_TRANSLATE("/2/users/get_current_account")), std::nullopt, [completion](RawReply raw) {
        completion(typed<QString>(raw, [](const QJsonObject &body) -> std::optional<QString> {
            const QJsonValue name = body.value(QLatin1String(NEVER_TRANSLATE("name")))
                                        .toObject()
                                        .value(QLatin1String(NEVER_TRANSLATE("display_name")));
            if (!name.isString())
                return std::nullopt;
            return name.toString();
        }));
    });
}

// Answers one page. While its hasMore is set, the caller fetches the next with
// listFolderContinue() and the page's cursor.
void DropboxHTTPClient::listFolder(const QString &pathLower, Completion<DropboxListPage> completion)
{
    rpc(QStringLiteral(NEVER_TRANSLATE("/2/files/list_folder")), QJsonObject{{QLatin1String(NEVER_TRANSLATE("path")), pathLower}},
        [completion](RawReply raw) { completion(typed<DropboxListPage>(raw, listPage)); });
}

// The cursor stands for the whole listing, so no path is sent with it.
void DropboxHTTPClient::listFolderContinue(const QString &cursor, Completion<DropboxListPage> completion)
{
    rpc(QStringLiteral(NEVER_TRANSLATE("/2/files/list_folder/continue")),
        QJsonObject{{QLatin1String(NEVER_TRANSLATE("cursor")), cursor}},
        [completion](RawReply raw) { completion(typed<DropboxListPage>(raw, listPage)); });
}

// Sends the range and the commit details in a single request; the session calls below split a file
// over several.
void DropboxHTTPClient::upload(const DropboxCommitInfo &commit, const DropboxFileRange &data, Progress progress,
                               Completion<DropboxMetadata> completion)
{
    content(QStringLiteral(NEVER_TRANSLATE("/2/files/upload")), commitArgument(commit), data, std::move(progress),
            [completion](RawReply raw) { completion(typed<DropboxMetadata>(raw, metadata)); });
}

void DropboxHTTPClient::uploadSessionStart(const DropboxFileRange &data, Progress progress, Completion<QString> completion)
{
    // The session is left open so that further ranges can be appended.
    content(QStringLiteral(NEVER_TRANSLATE("/2/files/upload_session/start")),
            QJsonObject{{QLatin1String(NEVER_TRANSLATE("close")), false}}, data, std::move(progress),
            [completion](RawReply raw) {
                completion(typed<QString>(raw, [](const QJsonObject &body) -> std::optional<QString> {
                    const QString id = string(body, NEVER_TRANSLATE("session_id"));
                    // Without an id the session could not be continued, so a success lacking one
                    // is turned into an error.
                    if (id.isEmpty())
                        return std::nullopt;
                    return id;
                }));
            });
}

// The cursor's offset has to equal the bytes the session already holds: after a start with 100
// bytes, the first append uses offset 100.
void DropboxHTTPClient::uploadSessionAppend(const DropboxSessionCursor &cursor, const DropboxFileRange &data,
                                            Progress progress, Completion<bool> completion)
{
    content(QStringLiteral(NEVER_TRANSLATE("/2/files/upload_session/append_v2")),
            QJsonObject{{QLatin1String(NEVER_TRANSLATE("cursor")), cursorArgument(cursor)},
                        {QLatin1String(NEVER_TRANSLATE("close")), false}},
            data, std::move(progress), [completion](RawReply raw) {
                // The service answers an append with no result, so whatever the body, a success
                // status is enough for true.
                completion(typed<bool>(raw, [](const QJsonObject &) -> std::optional<bool> { return true; }));
            });
}

// Sends the last range together with the commit, which turns the session into a file. The empty
// progress function means content() sets up no reports for this part.
void DropboxHTTPClient::uploadSessionFinish(const DropboxSessionCursor &cursor, const DropboxCommitInfo &commit,
                                            const DropboxFileRange &data, Completion<DropboxMetadata> completion)
{
    content(QStringLiteral(NEVER_TRANSLATE("/2/files/upload_session/finish")),
            QJsonObject{{QLatin1String(NEVER_TRANSLATE("cursor")), cursorArgument(cursor)},
                        {QLatin1String(NEVER_TRANSLATE("commit")), commitArgument(commit)}},
            data, {}, [completion](RawReply raw) { completion(typed<DropboxMetadata>(raw, metadata)); });
}

void DropboxHTTPClient::createSharedLink(const QString &path, Completion<QString> completion)
{
    rpc(QStringLiteral(NEVER_TRANSLATE("/2/sharing/create_shared_link_with_settings")),
        QJsonObject{{QLatin1String(NEVER_TRANSLATE("path")), path}}, [completion](RawReply raw) {
            completion(typed<QString>(raw, [](const QJsonObject &body) -> std::optional<QString> {
                const QString url = string(body, NEVER_TRANSLATE("url"));
                // A success without an address is of no use to the caller and becomes a -1 error;
                // a 409 refusal arrives as a route error through rpc().
                if (url.isEmpty())
                    return std::nullopt;
                return url;
            }));
        });
}

} // namespace qrx
