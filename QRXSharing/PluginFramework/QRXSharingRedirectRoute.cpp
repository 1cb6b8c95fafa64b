#include "QRXSharingRedirectRoute.h"

#include "../Platform/QRXLocalization.h"

namespace qrx {

bool QRXSharingRedirectRoute::matches(const QUrl &redirect) const
{
    if (!address || !redirect.isValid())
        return false;
    const QUrl accepted = address();
    if (accepted.scheme().isEmpty() || redirect.scheme().compare(accepted.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    if (!accepted.host().isEmpty() && redirect.host().compare(accepted.host(), Qt::CaseInsensitive) != 0)
        return false;
    return accepted.path().isEmpty() || redirect.path() == accepted.path();
}

QRXSharingRedirectRoute QRXSharingRedirectRoute::handingBack(std::function<QUrl()> address)
{
    return {std::move(address), [](const QUrl &redirect, const Answer &answer) {
                answer(QVariantMap{{QStringLiteral(NEVER_TRANSLATE("response")), redirect}}, std::nullopt);
            }};
}

} // namespace qrx
