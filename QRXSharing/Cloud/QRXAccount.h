#pragma once

#include "QRXAuthentication.h"

#include <QString>

#include <functional>
#include <memory>

namespace qrx {

enum QRXAccountStatus : quint32 {
    QRXAccountStatusOffline = 0,
    QRXAccountStatusSignedOut = 1,
    QRXAccountStatusSignedIn = 2,
    // Every other value reads as not signed in.
};

// The user's account with the maker's cloud-account service, as the outputs use it. The service
// behind it keeps the account, signs in through the web browser and hands out access tokens.
// Implementations are thread-safe.
class QRXAccount
{
public:
    using StatusObserver = std::function<void(quint32 newStatus, quint32 oldStatus)>;
    using AuthenticatedBlock = std::function<void(QRXAuthenticationPtr authentication)>;

    virtual ~QRXAccount() = default;

    virtual quint32 status() const = 0;
    // The granted scopes in one string; a required scope is present when it is a substring.
    virtual QString scope() const = 0;
    virtual QString emailAddress() const = 0;
    virtual QString userName() const = 0;
    // Whether the account holds a usable sign-in.
    virtual bool isAuthenticated() const { return status() == QRXAccountStatusSignedIn; }

    // Starts the browser sign-in and returns at once; the outcome shows as a later status change.
    virtual void signInWithWebBrowser() = 0;
    // Both complete before returning; afterwards the status is not signed in.
    virtual void signOutOfWebBrowser() = 0;
    virtual void signOut() = 0;

    // Runs the block once, later, on a thread of the service's choosing, with an authentication
    // or none (no usable sign-in).
    virtual void dispatchAuthenticatedBlock(AuthenticatedBlock block) = 0;

    // Called after each status change, on a thread of the service's choosing. The id removes it.
    virtual quint64 addStatusObserver(StatusObserver observer) = 0;
    virtual void removeStatusObserver(quint64 id) = 0;
};

using QRXAccountPtr = std::shared_ptr<QRXAccount>;

} // namespace qrx
