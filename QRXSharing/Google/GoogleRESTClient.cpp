/*
 * Sends one HTTP request per call and turns the answer into a JSON object or an error. send()
 * checks the address and has GoogleOAuthClient renew the access token when needed; sendSigned()
 * then adds the credential, starts the request on a client of its own and reads the reply on the
 * main queue. The ticket given to the caller runs through all these stages, and its cancelled flag
 * is tested before the completion or progress handler is called. Token requests come back through
 * send() without an authorization, so a refresh never triggers another.
 */
#include "GoogleRESTClient.h"

#include "GoogleOAuthClient.h"
#include "GoogleSettings.h"

#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/HTTP/HTTPDataTask.h>
#include <QRXSharing/HTTP/HTTPServiceRequest.h>
#include <QRXSharing/Platform/QRXLocalization.h>
#include <QRXSharing/Platform/QRXMainQueue.h>

#include <QJsonDocument>
#include <QUrlQuery>

namespace qrx {

namespace {

// The access token, for requests to one of the Google services' own addresses only.
std::optional<HTTPCredential> credentialFor(const QUrl &url, const QString &accessToken)
{
    // No credential means that the request goes out unsigned, not that it fails.
    if (accessToken.isEmpty())
        return std::nullopt;
    // The token goes only to these four origins. The path plays no part, so an upload address
    // below "/upload" on the Drive host is signed like any other Drive address.
    for (const QString &base : {GoogleSettings::driveBaseURL(), GoogleSettings::youTubeBaseURL(),
                                GoogleSettings::userInfoBaseURL(), GoogleSettings::urlShortenerBaseURL()}) {
        if (HTTPCredential::isSameOrigin(url, QUrl(base)))
            return HTTPCredential::bearer(QUrl(base), accessToken);
    }
    return std::nullopt;
}

// A refusal takes its HTTP status as the code, so a 404 gives code 404 and "(status 404)" in the
// text. A transport error passes unchanged, and anything else becomes the bad-request error.
QRXError errorFor(const HTTPError &error)
{
    if (const HTTPResponseError *response = error.responseError())
        return QRXError::withDescription(QLatin1String(GoogleRESTClient::errorDomain), response->httpStatusCode(),
                                         QStringLiteral("The service refused the request (status %1).")
                                             .arg(response->httpStatusCode()));
    if (const QRXError *transport = error.transportError())
        return *transport;
    return GoogleRESTClient::badRequestError();
}

} // namespace

void GoogleRESTTicket::cancel()
{
    // The flag is set first so that whatever stopping the task sets off already finds the ticket
    // cancelled. During a token refresh there is no client yet: the flag alone then keeps the
    // request from being sent, while the refresh runs on.
    m_cancelled = true;
    if (m_client)
        if (std::shared_ptr<HTTPDataTask> task = m_client->dataTask())
            task->cancel();
}

QRXError GoogleRESTClient::badRequestError()
{
    // Has the same domain and code as an HTTP 400 from the service, so callers that sort errors by
    // status treat both alike.
    return QRXError::withDescription(QLatin1String(errorDomain), 400, QStringLiteral("The request could not be made."));
}

bool GoogleRESTClient::isSessionAddress(const QUrl &url, const QString &base)
{
    return GoogleSettings::endpointURL(url.toString()) && HTTPCredential::isSameOrigin(url, QUrl(base));
}

std::optional<QUrl> GoogleRESTClient::url(const QString &base, const QString &path,
                                          const QList<std::pair<QString, QString>> &query)
{
    // The parts are joined without a separator: the base must not end in a slash and the path must
    // begin with one.
    std::optional<QUrl> url = GoogleSettings::endpointURL(base + path);
    if (!url)
        return std::nullopt;
    // A non-empty list replaces any query already in the path; an empty list leaves it alone.
    // Encoding before adding keeps "a+b" as "a%2Bb", so the plus is not read as a space.
    if (!query.isEmpty()) {
        QUrlQuery items;
        for (const auto &[name, value] : query)
            items.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                               QString::fromLatin1(QUrl::toPercentEncoding(value)));
        url->setQuery(items.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return url;
}

GoogleRESTClient::Request GoogleRESTClient::jsonRequest(HTTPMethod method, const QUrl &url, const QJsonObject &body)
{
    Request request;
    request.method = method;
    request.url = url;
    request.headers.insert(QStringLiteral(NEVER_TRANSLATE("Content-Type")),
                           QStringLiteral(NEVER_TRANSLATE("application/json; charset=UTF-8")));
    // The upload flag keeps its default of false, so a progress handler given to send() is not
    // used for such a request.
    request.body = RequestBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return request;
}

GoogleRESTTicketPtr GoogleRESTClient::send(Request request, const GoogleAuthorizationPtr &authorization,
                                           Completion completion, ProgressHandler progress)
{
    auto ticket = std::make_shared<GoogleRESTTicket>();
    // Also catches addresses that url() refused, which callers pass on as an empty QUrl. The error
    // is queued so that the caller holds its ticket first and can still cancel.
    if (!request.url.isValid()) {
        QRXMainQueue::async([ticket, completion] {
            if (!ticket->isCancelled())
                completion(badRequestError());
        });
        return ticket;
    }
    // A token that needs a refresh but has no refresh token is sent as it is, and the service
    // decides.
    if (authorization && authorization->needsRefresh() && authorization->hasRefreshToken()) {
        GoogleOAuthClient::refresh(authorization, [request = std::move(request), authorization, ticket,
                                                   completion = std::move(completion),
                                                   progress = std::move(progress)](std::optional<QRXError> error) mutable {
            // The ticket may have been cancelled while the refresh ran. The new token is kept in
            // the authorization, but this request is not sent.
            if (ticket->isCancelled())
                return;
            if (error) {
                completion(*error);
                return;
            }
            sendSigned(std::move(request), authorization, ticket, std::move(completion), std::move(progress));
        });
        return ticket;
    }
    sendSigned(std::move(request), authorization, ticket, std::move(completion), std::move(progress));
    return ticket;
}

void GoogleRESTClient::sendSigned(Request request, const GoogleAuthorizationPtr &authorization,
                                  const GoogleRESTTicketPtr &ticket, Completion completion, ProgressHandler progress)
{
    const qint64 total = request.uploadLength;
    // Each request has its own client, so cancelling one ticket leaves other requests running.
    auto client = std::make_shared<HTTPClient>();
    ticket->m_client = client;
    if (progress && request.upload) {
        // The ticket owns the client and the client is given this handler, so a strong pointer
        // here would make a ring that keeps them all alive.
        std::weak_ptr<GoogleRESTTicket> weak = ticket;
        // The client reports a fraction, turned into bytes with the caller's uploadLength: 0.25 of
        // 2000 gives 500. The caller must therefore set that length for useful numbers.
        client->setUploadProgress([weak, progress, total](double fraction) {
            std::shared_ptr<GoogleRESTTicket> running = weak.lock();
            if (running && !running->isCancelled())
                progress(qint64(fraction * double(total)), total);
        });
    }
    auto sendable = std::make_shared<HTTPServiceRequest>();
    sendable->verb = request.method;
    sendable->url = request.url;
    sendable->fields = request.headers;
    sendable->content = request.body;
    sendable->upload = request.upload;
    // Worked out here, after any refresh, so that the newest access token is used.
    sendable->signature = credentialFor(request.url, authorization ? authorization->accessToken() : QString());
    // The ticket keeps the client for cancellation; a cancelled ticket swallows the reply.
    client->request(sendable, [ticket, completion = std::move(completion)](HTTPResult<HTTPRawResponse> result) {
        auto deliver = [ticket, completion, result = std::move(result)] {
            // Tested when the queued block runs, not when the reply arrives, because the ticket
            // can be cancelled in between.
            if (ticket->isCancelled())
                return;
            // The request is over, so a caller may keep the ticket without keeping the client; a
            // later cancel() only sets the flag.
            ticket->m_client.reset();
            if (!result) {
                completion(errorFor(result.error()));
                return;
            }
            GoogleRESTReply reply;
            if (result.value().response)
                reply.headers = result.value().response->allHeaderFields();
            const QByteArray body = result.value().body.value_or(QByteArray());
            // An empty or blank body, as with status 204, is a success with an empty object.
            if (!body.trimmed().isEmpty()) {
                QJsonParseError parseError;
                const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
                // Valid JSON that is not an object, such as "[1]", is an error too. Its code -1
                // cannot be mistaken for an HTTP status.
                if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
                    completion(QRXError::withDescription(QLatin1String(errorDomain), -1,
                                                         QStringLiteral("The service's reply could not be read.")));
                    return;
                }
                reply.object = document.object();
            }
            completion(std::move(reply));
        };
        // Failures found before sending arrive on the calling thread at once; every reply is
        // handed on from the main queue so callers never run inside their own send.
        QRXMainQueue::async(std::move(deliver));
    });
}

} // namespace qrx
