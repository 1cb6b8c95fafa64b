#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <QList>

namespace qrx::test {

// A host's authentication delegate that records the reports and keeps the sign-in callbacks, so
// a test plays the host's part by calling them. Main thread only.
class LessoraTestAuthDelegate : public QRXSharingAuthenticationFlowSessionDelegateProtocol
{
public:
    const QRXClass &qrxClass() const override
    {
        static const QRXMetaClass<LessoraTestAuthDelegate> cls("LessoraTestAuthDelegate");
        return cls;
    }

    void authenticationSucceededForProfileDict(const QVariantMap &profileDict) override { succeeded.append(profileDict); }
    void authenticationFailedForProfile(const QRXProfilePtr &, const QRXError &error) override { failed.append(error); }
    void authenticationRequiredForProfile(const QRXProfilePtr &, Callback callbackHandler) override
    {
        callbacks.append(std::move(callbackHandler));
    }

    QList<QVariantMap> succeeded;
    QList<QRXError> failed;
    QList<Callback> callbacks;
};

} // namespace qrx::test
