#pragma once

#include "GoogleAuthorization.h"

#include <QRXSharing/HTTP/HTTPMethod.h>
#include <QRXSharing/HTTP/RequestBody.h>
#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/Platform/QRXResult.h>

#include <QJsonObject>
#include <QMap>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

class HTTPClient;
class HTTPDataTask;

// One running request of a Google REST client. Cancelling it stops the request; its completion
// then never runs.
class GoogleRESTTicket
{
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    friend class GoogleRESTClient;
    std::shared_ptr<HTTPClient> m_client;
    bool m_cancelled = false;
};

using GoogleRESTTicketPtr = std::shared_ptr<GoogleRESTTicket>;

// A reply of the service: the answer's JSON object (empty for an empty body) and its header fields.
struct GoogleRESTReply
{
    QJsonObject object;
    QMap<QString, QString> headers;
};

// The thin REST client that the Drive and YouTube outputs share. Every request goes through an
// HTTPClient of its own on the shared session (bodies streamed from a file take its fast path), so
// replies and progress arrive on the main thread. A refusal by the service comes as an error of
// domain `errorDomain` whose code is the HTTP status; a transport failure as the transport's
// error. Requests are signed with the authorization's access token, refreshed first when it is
// about to expire. Nothing that carries a token is logged or put into an error.
class GoogleRESTClient
{
public:
    static constexpr char errorDomain[] = "GoogleRESTClientErrorDomain";

    struct Request
    {
        HTTPMethod method = HTTPMethod::GET;
        QUrl url;
        QMap<QString, QString> headers;
        std::optional<RequestBody> body;
        // Report upload progress; the total is the body's length.
        bool upload = false;
        qint64 uploadLength = 0;
    };

    using Completion = std::function<void(QRXResult<GoogleRESTReply>)>;
    using ProgressHandler = std::function<void(qint64 sent, qint64 total)>;

    // Sends the request signed with the authorization (none: unsigned). The completion runs once
    // unless the ticket is cancelled.
    static GoogleRESTTicketPtr send(Request request, const GoogleAuthorizationPtr &authorization, Completion completion,
                                    ProgressHandler progress = {});
    // The request with a JSON body.
    static Request jsonRequest(HTTPMethod method, const QUrl &url, const QJsonObject &body);

    // The service's address for the path below a base URL, with the query; none when the address
    // is not one the clients may send to (see GoogleSettings::endpointURL).
    static std::optional<QUrl> url(const QString &base, const QString &path,
                                   const QList<std::pair<QString, QString>> &query = {});
    // The error of a request that could not be formed.
    static QRXError badRequestError();
    // Whether an address the service handed back (a resumable upload's session) keeps the address
    // rule and lies on the origin of the service's base URL: the file and the token go there.
    static bool isSessionAddress(const QUrl &url, const QString &base);

private:
    static void sendSigned(Request request, const GoogleAuthorizationPtr &authorization,
                           const GoogleRESTTicketPtr &ticket, Completion completion, ProgressHandler progress);
};

} // namespace qrx
