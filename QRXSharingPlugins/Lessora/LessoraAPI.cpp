/*
 * Runs authenticated JSON calls as one chain of callbacks. A public call gets its token through
 * withAccessToken, builds the address and hands it to performGetRequest or performPostRequest;
 * send then queues the request on the main thread, and the reply bytes are decoded into a record
 * before the caller's completion runs. A stage that fails reports to the completion and returns at
 * once, so no later stage can report again. The callbacks hold copies of what they use, because
 * they can run after the public call has returned.
 */
#include "LessoraAPI.h"

#include "LessoraStrings.h"

#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/HTTP/HTTPServiceRequest.h>
#include <QRXSharing/HTTP/HTTPURLError.h>
#include <QRXSharing/Platform/QRXMainQueue.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace qrx {

Q_LOGGING_CATEGORY(lcLessoraAPI, "qrx.lessora.api")

namespace {

// The endpoints have no leading slash, because appendingPathComponent puts one in front of them.
const QString entitlementsAllLocationsEndpoint = QStringLiteral(NEVER_TRANSLATE("api/v1/Entitlements/me/locations"));
const QString instanceInformationEndpoint = QStringLiteral(NEVER_TRANSLATE("api/v1/instanceinformation"));
const QString createMediaEndpoint = QStringLiteral(NEVER_TRANSLATE("api/v4/media"));

// A request to the platform, signed with the bearer token for the request's own origin: the
// token never follows a redirect elsewhere.
std::shared_ptr<HTTPServiceRequest> makeRequest(const QUrl &url, HTTPMethod method, const QString &accessToken,
                                                QMap<QString, QString> headers, std::optional<QByteArray> body)
{
    auto request = std::make_shared<HTTPServiceRequest>();
    request->url = url;
    request->verb = method;
    request->fields = std::move(headers);
    // A GET passes no body, and its request's content is then left untouched.
    if (body)
        request->content = RequestBody(std::move(*body));
    request->signature = HTTPCredential::bearer(url, accessToken);
    return request;
}

QMap<QString, QString> commonHeaders()
{
    return {{QStringLiteral(NEVER_TRANSLATE("Accept")), QStringLiteral(NEVER_TRANSLATE("application/json"))}};
}

// Sends on the shared session (which lives on the main thread) and applies the status test.
// Every request carries the bearer token, and the addresses come from the service's replies: a
// request that would not be encrypted is refused.
void send(std::shared_ptr<const RequestProtocol> request, LessoraAPI::BodyCompletion completion)
{
    // This test runs before anything is queued, so a refusal reaches the completion on the
    // caller's own thread and before send returns. QUrl stores schemes in lower case, so an
    // address written with "HTTPS" passes.
    if (request->requestURL().scheme() != QLatin1String("https")) {
        completion(std::nullopt, LessoraAPI::urlError(lessora::kURLErrorSecureConnectionRequired));
        return;
    }
    QRXMainQueue::async([request = std::move(request), completion = std::move(completion)] {
        auto client = std::make_shared<HTTPClient>();
        // The handler captures the client to keep it alive while the request runs; the local
        // pointer goes away as soon as this block ends.
        client->request(request, [client, completion](HTTPResult<HTTPRawResponse> result) {
            if (result) {
                // A successful reply without a body becomes empty bytes, so an absent body means
                // failure to the callers. Empty bytes are not a JSON object and fail later, in
                // decode.
                completion(result.value().body.value_or(QByteArray()), std::nullopt);
                return;
            }
            const HTTPError &error = result.error();
            // The kinds of error are tried in turn: a refused status, a transport failure, then a
            // request error. The last test dereferences requestError() without a check, so it
            // relies on an error that is neither of the first two having one.
            if (const HTTPResponseError *status = error.responseError()) {
                completion(std::nullopt,
                           QRXError(QString::fromLatin1(lessora::kURLErrorDomain), lessora::kURLErrorUnknown,
                                    {{QStringLiteral(NEVER_TRANSLATE("statusCode")), status->httpStatusCode()}}));
            } else if (const QRXError *transport = error.transportError()) {
                completion(std::nullopt, *transport);
            } else if (*error.requestError() == RequestError::invalidURLError) {
                completion(std::nullopt, LessoraAPI::urlError(lessora::kURLErrorBadURL));
            } else {
                completion(std::nullopt, LessoraAPI::urlError(URLErrorBadServerResponse));
            }
        });
    });
}

} // namespace

QRXError LessoraAPI::urlError(qint64 code)
{
    return QRXError(QString::fromLatin1(lessora::kURLErrorDomain), code);
}

QUrl LessoraAPI::appendingPathComponent(const QUrl &base, const QString &component)
{
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

// Passes the token to the body, or nullopt when there is no account, no authentication or a null
// token. The callers turn nullopt into the authentication error. Without an account the body runs
// before this method returns.
void LessoraAPI::withAccessToken(const QRXAccountPtr &account, std::function<void(std::optional<QString>)> body)
{
    if (!account) {
        body(std::nullopt);
        return;
    }
    account->dispatchAuthenticatedBlock([body = std::move(body)](QRXAuthenticationPtr authentication) {
        // Only a null token counts as missing; one that is empty but not null is passed on.
        if (!authentication || authentication->accessToken().isNull()) {
            body(std::nullopt);
            return;
        }
        body(authentication->accessToken());
    });
}

void LessoraAPI::getLessoraLocations(const QRXAccountPtr &account, const QUrl &entitlementsURL,
                                     LocationsCompletion completion)
{
    withAccessToken(account, [entitlementsURL, completion = std::move(completion)](std::optional<QString> token) {
        if (!token) {
            completion(std::nullopt, urlError(lessora::kURLErrorUserAuthenticationRequired));
            return;
        }
        const QString target = appendingPathComponent(entitlementsURL, entitlementsAllLocationsEndpoint).toString();
        performGetRequest(target, *token, {}, [completion](std::optional<QByteArray> body, Error error) {
            // Only this call logs its failure; the other two just pass the error to the
            // completion.
            if (!body) {
                if (error)
                    qCInfo(lcLessoraAPI).noquote() << error->localizedDescription();
                completion(std::nullopt, error);
                return;
            }
            QRXResult<EntitlementsLocationsResponse> response = EntitlementsLocationsResponse::decode(*body);
            if (!response) {
                completion(std::nullopt, response.error());
                return;
            }
            // A missing list is kept apart from a list in which nothing matches: the first
            // completes with no list, the second with an empty one.
            if (!response.value().entitlementLocations) {
                completion(std::nullopt, std::nullopt);
                return;
            }
            QList<EntitlementsLocations> kept;
            for (const EntitlementsLocations &entitlement : *response.value().entitlementLocations) {
                // An entitlement without a product reads as an empty name, matches neither product
                // and is dropped. Of the products LessoraPro, none, Other and LessoraEnterprise,
                // the first and the last are kept, in that order.
                const QString product = entitlement.product.value_or(QString());
                if (product == EntitlementsProduct::LessoraEnterprise() || product == EntitlementsProduct::LessoraPro())
                    kept.append(entitlement);
            }
            completion(kept, std::nullopt);
        });
    });
}

void LessoraAPI::getInstanceInformation(const QRXAccountPtr &account, const QUrl &lessoraURL,
                                        InstanceCompletion completion)
{
    withAccessToken(account, [lessoraURL, completion = std::move(completion)](std::optional<QString> token) {
        if (!token) {
            completion(std::nullopt, urlError(lessora::kURLErrorUserAuthenticationRequired));
            return;
        }
        const QString target = appendingPathComponent(lessoraURL, instanceInformationEndpoint).toString();
        performGetRequest(target, *token, {}, [completion](std::optional<QByteArray> body, Error error) {
            if (!body) {
                completion(std::nullopt, error);
                return;
            }
            QRXResult<LessoraInstance> instance = LessoraInstance::decode(*body);
            if (!instance) {
                completion(std::nullopt, instance.error());
                return;
            }
            // The reply is a single object; it is wrapped in a list to fit the completion's type.
            completion(QList<LessoraInstance>{std::move(instance).value()}, std::nullopt);
        });
    });
}

void LessoraAPI::createLessoraMedia(const QRXAccountPtr &account, const QUrl &lessoraURL,
                                    const QRXProductInfo &productInfo,
                                    const LessoraCreateMediaRequest &createMediaRequest, MediaCompletion completion)
{
    // Captures by value: the address, the product information and the request arrive as references
    // that may be gone when the token comes.
    withAccessToken(account, [=](std::optional<QString> token) {
        if (!token) {
            completion(std::nullopt, urlError(lessora::kURLErrorUserAuthenticationRequired));
            return;
        }
        // Both records are turned into dictionaries before anything is sent, so a failure here
        // costs no request.
        const QRXResult<QVariantMap> body = asDictionary(createMediaRequest);
        if (!body) {
            completion(std::nullopt, body.error());
            return;
        }
        if (const QRXResult<QVariantMap> info = asDictionary(productInfo); !info) {
            completion(std::nullopt, info.error());
            return;
        }
        const QMap<QString, QString> headers{{QStringLiteral(NEVER_TRANSLATE("QrxProductInfo")), productInfo.headerValue()}};
        performPostRequest(appendingPathComponent(lessoraURL, createMediaEndpoint), *token, headers, body.value(),
                           [completion](std::optional<QByteArray> reply, Error error) {
                               if (!reply) {
                                   completion(std::nullopt, error);
                                   return;
                               }
                               QRXResult<LessoraMedia> media = LessoraMedia::decode(*reply);
                               if (!media) {
                                   completion(std::nullopt, media.error());
                                   return;
                               }
                               completion(std::move(media).value(), std::nullopt);
                           });
    });
}

void LessoraAPI::performGetRequest(const QString &url, const QString &accessToken,
                                   const QList<std::pair<QString, QString>> &params, BodyCompletion completion)
{
    QUrl target(url, QUrl::StrictMode);
    // A text such as "host/a" is a valid relative address, so the scheme is tested as well. It
    // then fails as a bad address here and not as an unencrypted one in send.
    if (url.isEmpty() || !target.isValid() || target.scheme().isEmpty()) {
        completion(std::nullopt, urlError(lessora::kURLErrorBadURL));
        return;
    }
    // The parameters replace any query the address had.
    QUrlQuery query;
    for (const auto &[name, value] : params)
        query.addQueryItem(name, value);
    // A null string removes the query together with its "?"; without parameters the address ends
    // at its path.
    target.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded));
    send(makeRequest(target, HTTPMethod::GET, accessToken, commonHeaders(), std::nullopt), std::move(completion));
}

// Unlike performGetRequest, this does not test the address itself: one without a scheme is stopped
// by the https test in send and gets that error.
void LessoraAPI::performPostRequest(const QUrl &url, const QString &accessToken,
                                    const QMap<QString, QString> &additionalHeaders, const QVariantMap &jsonBody,
                                    BodyCompletion completion)
{
    const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(jsonBody)).toJson(QJsonDocument::Compact);
    QMap<QString, QString> headers = commonHeaders();
    headers.insert(QStringLiteral(NEVER_TRANSLATE("Content-Type")), QStringLiteral(NEVER_TRANSLATE("application/json")));
    // Inserted last, so an additional header replaces a common one with the same name. The map
    // compares names with case, so "accept" would stand beside "Accept" and not replace it.
    for (auto it = additionalHeaders.cbegin(); it != additionalHeaders.cend(); ++it)
        headers.insert(it.key(), it.value());
    send(makeRequest(url, HTTPMethod::POST, accessToken, headers, body), std::move(completion));
}

} // namespace qrx
