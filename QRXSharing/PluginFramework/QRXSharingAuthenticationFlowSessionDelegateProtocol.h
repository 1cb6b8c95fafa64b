#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXObject.h"
#include "QRXSharingTypes.h"

#include <QVariantMap>

namespace qrx {

// Implemented by the host: sign-in requests and results. All three are one-way: they return at
// once and the caller never waits for the work behind them.
class QRXSHARING_EXPORT QRXSharingAuthenticationFlowSessionDelegateProtocol : public virtual QRXObject
{
public:
    using Callback = QRXAuthCompletion;

    // A sign-in finished inside an output; the dictionary is the profile's serializeToDictionary.
    virtual void authenticationSucceededForProfileDict(const QVariantMap &profileDict) = 0;
    virtual void authenticationFailedForProfile(const QRXProfilePtr &profile, const QRXError &error) = 0;
    // The output needs a signed-in account: the host runs the profile's sign-in and calls the
    // callback exactly once, from any thread, with a user-info dictionary or an error.
    virtual void authenticationRequiredForProfile(const QRXProfilePtr &profile, Callback callbackHandler) = 0;
};

} // namespace qrx
