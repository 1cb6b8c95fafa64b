/*
 * Decides whether a redirect fits a route's address, and supplies the pieces for consuming it: a
 * ready-made route that passes the URL on, and a query reader for consumers that need one value.
 */
#include "QRXSharingRedirectRoute.h"

#include "../Platform/QRXLocalization.h"

namespace qrx {

bool QRXSharingRedirectRoute::matches(const QUrl &redirect) const
{
    if (!address || !redirect.isValid())
        return false;
    // Asked once per call, so scheme, host and path are compared against the same address even if
    // the setting changes meanwhile.
    const QUrl accepted = address();
    if (accepted.scheme().isEmpty() || redirect.scheme().compare(accepted.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    if (!accepted.host().isEmpty() && redirect.host().compare(accepted.host(), Qt::CaseInsensitive) != 0)
        return false;
    // Unlike scheme and host, the path is compared case-sensitively.
    return accepted.path().isEmpty() || redirect.path() == accepted.path();
}

QRXSharingRedirectRoute QRXSharingRedirectRoute::handingBack(std::function<QUrl()> address)
{
    return {std::move(address),
            [](const QUrl &redirect, const Answer &answer) {
                answer(QVariantMap{{QStringLiteral(NEVER_TRANSLATE("response")), redirect}}, std::nullopt);
            },
            nullptr};
}

std::optional<QString> QRXSharingRedirectRoute::lastQueryValue(const QUrl &redirect, QStringView name)
{
    if (!redirect.hasQuery())
        return std::nullopt;
    std::optional<QString> value;
    const QString query = redirect.query(QUrl::FullyEncoded);
    for (const QStringView piece : QStringView(query).split(QLatin1Char('&'))) {
        const QList<QStringView> parts = piece.split(QLatin1Char('='));
        // No early exit, so later pieces win: for "a=1&a=2" the name "a" gives "2", and "a=x=y"
        // gives "y".
        if (parts.first() == name)
            value = parts.last().toString();
    }
    return value;
}

} // namespace qrx
