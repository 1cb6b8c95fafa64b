#pragma once

#include <QRXSharing/HTTP/HTTPError.h>

#include <QString>
#include <QUrl>

namespace qrx {

// Codes of the URL-loading error domain that the HTTP transports report.
enum URLErrorCode : qint64 {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorNotConnectedToInternet = -1009,
    URLErrorBadServerResponse = -1011,
    URLErrorSecureConnectionFailed = -1200,
};

// The reasons the transports give for a cancellation and for a transfer that stood still too long.
QString urlErrorCancelledReason();
QString urlErrorTimedOutReason();

// A transport's error in the URL-loading domain, with its reason.
HTTPError urlTransportError(qint64 code, const QString &reason);

// The error for a redirect to another origin, which is never followed: the request's headers,
// credential included, would go to a site that did not issue them. The reason names the other
// site (scheme, host and port), never its path or query.
HTTPError redirectRefusedError(const QUrl &target);

// A transport's reason may quote the URL; its query (tokens) and user info never leave here.
QString redactedTransportReason(QString reason, const QUrl &url);

} // namespace qrx
