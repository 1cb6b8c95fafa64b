#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <QList>

namespace qrx::test {

// A host's authentication delegate that keeps the sign-in callback for the test to call, and
// records the outcome reports.
class BoxFakeAuthDelegate : public QRXSharingAuthenticationFlowSessionDelegateProtocol
{
    QRX_OBJECT(BoxFakeAuthDelegate)

public:
    void authenticationSucceededForProfileDict(const QVariantMap &profileDict) override { succeeded.append(profileDict); }
    void authenticationFailedForProfile(const QRXProfilePtr &, const QRXError &error) override { failed.append(error); }
    void authenticationRequiredForProfile(const QRXProfilePtr &, Callback callbackHandler) override
    {
        ++requests;
        callback = std::move(callbackHandler);
    }

    int requests = 0;
    Callback callback;
    QList<QVariantMap> succeeded;
    QList<QRXError> failed;
};

} // namespace qrx::test
