/*
 * Builds the transports' errors in the URL-loading domain and keeps private URL parts out of their
 * text; redirectRefusedError goes through urlTransportError with a reason cut down to the site.
 */
#include "HTTPURLError.h"

#include <QRXSharing/Platform/QRXError.h>

namespace qrx {

QString urlErrorCancelledReason()
{
    return QStringLiteral("Operation canceled");
}

QString urlErrorTimedOutReason()
{
    return QStringLiteral("The request timed out.");
}

HTTPError urlTransportError(qint64 code, const QString &reason)
{
    return QRXError::withDescription(QString::fromLatin1(QRXURLErrorDomain), code, reason);
}

HTTPError redirectRefusedError(const QUrl &target)
{
    const QString site = target.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                         | QUrl::RemoveUserInfo)
                             .toDisplayString();
    return urlTransportError(URLErrorBadServerResponse,
                             QStringLiteral("The server redirected the request to another site (%1); the redirect "
                                            "was not followed.")
                                 .arg(site));
}

QString redactedTransportReason(QString reason, const QUrl &url)
{
    const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    // A reason may spell the URL in any of these forms, which can differ in percent-encoding and
    // in whether the password shows, so each is replaced.
    for (const QString &form : {url.toString(), url.toDisplayString(), QString::fromUtf8(url.toEncoded())}) {
        // QString::replace matches an empty search text between all characters, so an empty form
        // must be skipped.
        if (!form.isEmpty())
            reason.replace(form, bare.toDisplayString());
    }
    return reason;
}

} // namespace qrx
