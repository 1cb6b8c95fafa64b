/*
 * Creates Panopto profiles and forwards their sign-in calls to the shared PanoptoAPI object, which
 * holds the account and the pending sign-in. A profile itself keeps no sign-in state.
 */
#include "PanoptoProfile.h"

#include "PanoptoAPI.h"
#include "PanoptoConstants.h"

namespace qrx {

QRX_DEFINE_CLASS(PanoptoProfile)

PanoptoProfile::PanoptoProfile(const QVariantMap &)
{
}

std::shared_ptr<PanoptoProfile> PanoptoProfile::profileWithDictionary(const std::optional<QVariantMap> &dictionary)
{
    return std::make_shared<PanoptoProfile>(dictionary.value_or(QVariantMap()));
}

std::shared_ptr<PanoptoProfile> PanoptoProfile::defaultProfile()
{
    return std::make_shared<PanoptoProfile>();
}

QRXObjectPtr PanoptoProfile::authFlowWithCompletionHandler(QRXAuthCompletion)
{
    const std::shared_ptr<PanoptoAPI> api = PanoptoAPI::shared();
    // An account already present is kept and no browser sign-in starts, so this call never
    // switches accounts.
    if (!api->account())
        api->authenticate(PanoptoConstants::framixRedirectUri());
    return nullptr;
}

bool PanoptoProfile::awaitsRedirect(const QUrl &redirect) const
{
    return PanoptoAPI::shared()->awaitsRedirect(redirect);
}

} // namespace qrx
