#pragma once

#include "QRXTestProfile.h"

#include <QRXSharing/PluginFramework/QRXSharingRedirectRoute.h>

namespace qrx::test {

// A destination of the tests' own whose sign-in opens "the browser" (nothing here) with a fresh
// state and finishes with the redirect that carries it, or, when told to, reports through its
// completion as a client library does. route() is the output's redirect route.
class QRXTestSignInProfile : public QRXTestProfile,
                             public QRXSharingProfileAuthFlowProtocol,
                             public QRXSharingProfileRedirectProtocol
{
    QRX_OBJECT(QRXTestSignInProfile)

public:
    // Starts a sign-in: a new state, and the completion kept.
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override;
    // A sign-in has started and the redirect's query carries its state.
    bool awaitsRedirect(const QUrl &redirect) const override;

    // A redirect to `address` with the running sign-in's state and a code.
    QUrl redirect(const QString &address, const QString &code = QStringLiteral("abc")) const;
    // A route to `address` that hands the redirect back ({"response": URL}) to these profiles.
    static QRXSharingRedirectRoute route(const QString &address);

    int flowsStarted = 0;
    QString state;
    QRXAuthCompletion pendingCompletion;
};

} // namespace qrx::test
