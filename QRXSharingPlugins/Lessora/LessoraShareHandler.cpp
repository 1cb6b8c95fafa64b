/*
 * Takes a capture to Lessora by one of several routes: with the share window, without any
 * interface, or after checking the network and the sign-in. The last route either goes on with
 * locations the profile already has, or passes through sign-in and a location refresh that lead to
 * handleInitialSetup. The work then moves to a LessoraShareWindowController kept in
 * m_shareWindowController, which cancelShare also uses, so replacing that member destroys the
 * previous controller. Asynchronous steps hold the handler weakly and do not continue the share
 * once it is gone.
 */
#include "LessoraShareHandler.h"

#include <QRXSharing/HTTP/HTTPReachability.h>

#include "LessoraProfile.h"
#include "LessoraShareWindowController.h"
#include "LessoraStrings.h"

#include <QRXSharing/Cloud/QRXCloudServices.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingWindowPresenter.h>


namespace qrx {

QRX_DEFINE_CLASS(LessoraShareHandler)

namespace {

// The one authentication error code that ends the share as cancelled. An error with another code
// still goes on to the location refresh.
constexpr qint64 kSignInCancelledCode = -3;

// Gives the network, sign-in and no-location failures the same headline and code -1, so that they
// differ only in their reason. Leaving the reason out passes a null QString.
QRXError unableToShare(const QString &reason = {})
{
    return QRXError::withDescription(QString(), -1, lessora::tr("Unable to share"), reason);
}

} // namespace

// Constructor and destructor are defaulted here because destroying the unique_ptr member needs the
// complete LessoraShareWindowController, which the header only forward-declares.
LessoraShareHandler::LessoraShareHandler() = default;
LessoraShareHandler::~LessoraShareHandler() = default;

bool LessoraShareHandler::isNetworkOnline()
{
    // Only the host part of the address is tested, so a true result says nothing about whether the
    // service itself will answer a request.
    return HTTPReachability::isReachable(QRXCloudServices::lessoraProURL().host());
}

QRXError LessoraShareHandler::genericNetworkError()
{
    return unableToShare(lessora::tr("Please check your network connection and try again."));
}

void LessoraShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                       const QRXProfilePtr &profile)
{
    // A null profile and a profile of another type both give a null cast and reach the failure
    // below. This route tests neither reachability nor sign-in, unlike
    // shareCaptureWithAuthDelegate.
    if (auto lessoraProfile = std::dynamic_pointer_cast<LessoraProfile>(profile)) {
        if (failedWithoutCloudService(lessoraProfile, capture, progressDelegate))
            return;
        showShareWindow(lessoraProfile, capture, progressDelegate);
        return;
    }
    if (progressDelegate)
        progressDelegate->shareFailedForProfile(profile, capture, std::nullopt);
}

void LessoraShareHandler::shareCaptureWithoutUI(const QRXCaptureInfoPtr &capture,
                                                const QRXProgressDelegatePtr &progressDelegate,
                                                const QRXProfilePtr &profile)
{
    auto lessoraProfile = std::dynamic_pointer_cast<LessoraProfile>(profile);
    const std::optional<Location> selected = lessoraProfile ? lessoraProfile->selectedLocation() : std::nullopt;
    // A profile of another type and a Lessora profile without a selected location both end up as
    // nullopt here, so lessoraProfile is known to be non-null after this block.
    if (!selected) {
        if (progressDelegate)
            progressDelegate->shareFailedForProfile(profile, capture, std::nullopt);
        return;
    }
    if (failedWithoutCloudService(lessoraProfile, capture, progressDelegate))
        return;
    if (!m_shareWindowController)
        m_shareWindowController = std::make_unique<LessoraShareWindowController>(lessoraProfile, capture, progressDelegate);
    // A selected location without a baseUrl needs no test here: share() turns a missing
    // destination into a bad-URL failure.
    m_shareWindowController->share(selected->baseUrl);
}

void LessoraShareHandler::shareCaptureWithAuthDelegate(const QRXCaptureInfoPtr &capture,
                                                       const QRXProgressDelegatePtr &progressDelegate,
                                                       const QRXAuthDelegatePtr &authDelegate,
                                                       const QRXProfilePtr &profile)
{
    auto lessoraProfile = std::dynamic_pointer_cast<LessoraProfile>(profile);
    // The null test guards the helper, which reports with a LessoraProfile. A profile of another
    // type falls through to the next check, where the null test again comes first and spares the
    // reachability lookup.
    if (lessoraProfile && failedWithoutCloudService(lessoraProfile, capture, progressDelegate))
        return;
    if (!lessoraProfile || !isNetworkOnline()) {
        if (progressDelegate)
            progressDelegate->shareFailedForProfile(profile, capture, genericNetworkError());
        return;
    }
    // This only marks the profile and waits for nothing. The share continues with whatever
    // locations() returns afterwards.
    if (lessoraProfile->isRefreshDue())
        lessoraProfile->markProfileForRefresh();

    if (lessoraProfile->isSignedIn()) {
        const auto locations = lessoraProfile->locations();
        // Missing locations and an empty list are treated alike: both need a refresh before a
        // destination can be chosen.
        if (locations && !locations->isEmpty()) {
            if (lessoraProfile->isQuickShare())
                bypassShareWindow(lessoraProfile, capture, progressDelegate);
            else
                showShareWindow(lessoraProfile, capture, progressDelegate);
        } else {
            refreshAndContinue(lessoraProfile, capture, progressDelegate);
        }
        return;
    }

    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    // Three cases follow for a profile that is not signed in. With the scope and a signed-in
    // account, only a refresh is needed. With the scope but no signed-in account, the host is
    // asked to sign in. Without the scope, an existing account is signed out first and then the
    // host is asked.
    if (lessoraProfile->hasLessoraScope()) {
        // The account holds the scope but is not the one recorded: adopt it when it is signed in.
        if (account && account->status() == QRXAccountStatusSignedIn) {
            refreshAndContinue(lessoraProfile, capture, progressDelegate);
            return;
        }
    } else if (account) {
        // Without the scope the account has to sign in again.
        account->signOut();
    }
    beginAuthenticatedSetup(lessoraProfile, capture, progressDelegate, authDelegate);
}

void LessoraShareHandler::beginAuthenticatedSetup(const std::shared_ptr<LessoraProfile> &profile,
                                                  const QRXCaptureInfoPtr &captureInfo,
                                                  const QRXProgressDelegatePtr &progressDelegate,
                                                  const QRXAuthDelegatePtr &authDelegate)
{
    if (!authDelegate) {
        // Nobody can sign in: the share ends here.
        if (progressDelegate)
            progressDelegate->shareFailedForProfile(profile, captureInfo, unableToShare());
        return;
    }
    // Sign-in can take as long as the user likes, so the completion keeps neither the handler nor
    // the host alive. Profile, capture and progress delegate are captured strongly, because a
    // cancellation must still be reportable when the other two are gone.
    const std::weak_ptr<LessoraShareHandler> weak = weak_from_this();
    const std::weak_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol> weakDelegate = authDelegate;
    authDelegate->authenticationRequiredForProfile(
        profile, [weak, weakDelegate, profile, captureInfo, progressDelegate](std::optional<QVariantMap>,
                                                                              std::optional<QRXError> error) {
            // The host may call from any thread; the profile and the window live on the main one.
            QRXMainQueue::async([=] {
                // The host may have disappeared during sign-in, so each call to it is guarded. The
                // cancellation is handled before the handler is locked, since reporting it needs
                // only the captured objects.
                const QRXAuthDelegatePtr host = weakDelegate.lock();
                if (error && error->code() == kSignInCancelledCode) {
                    if (host)
                        host->authenticationFailedForProfile(profile, *error);
                    if (progressDelegate)
                        progressDelegate->shareCancelledForProfile(profile, captureInfo);
                    return;
                }
                const std::shared_ptr<LessoraShareHandler> self = weak.lock();
                if (!self)
                    return;
                // Any other outcome goes on to the locations and the share window, which end the
                // share with its one outcome; a cancellation reported here as well would be a
                // second one.
                self->refreshAndContinue(profile, captureInfo, progressDelegate);
                if (host)
                    host->authenticationSucceededForProfileDict(profile->serializeToDictionary());
            });
        });
}

void LessoraShareHandler::refreshAndContinue(const std::shared_ptr<LessoraProfile> &profile,
                                             const QRXCaptureInfoPtr &captureInfo,
                                             const QRXProgressDelegatePtr &progressDelegate)
{
    const std::weak_ptr<LessoraShareHandler> weak = weak_from_this();
    // The list handed to the callback is ignored, because handleInitialSetup reads
    // profile->locations() itself. Only the error is passed on, for use when there turns out to be
    // nowhere to share to.
    profile->populateLocations(
        [weak, profile, captureInfo, progressDelegate](std::optional<QList<Location>>, std::optional<QRXError> error) {
            if (const std::shared_ptr<LessoraShareHandler> self = weak.lock())
                self->handleInitialSetup(profile, captureInfo, progressDelegate, error);
        });
}

void LessoraShareHandler::handleInitialSetup(const std::shared_ptr<LessoraProfile> &profile,
                                             const QRXCaptureInfoPtr &captureInfo,
                                             const QRXProgressDelegatePtr &progressDelegate,
                                             const std::optional<QRXError> &error)
{
    const QRXAccountPtr account = QRXCloudServices::activeAccount();
    // An account without an address is stored as nullopt, not as an empty string, and so is a
    // missing account. An address left from an earlier account is therefore cleared.
    profile->setEmailAddress(account && !account->emailAddress().isEmpty() ? std::optional(account->emailAddress())
                                                                           : std::nullopt);
    const auto locations = profile->locations();
    // Locations take precedence over the error: if the refresh failed but the profile still holds
    // some, the share goes on. A quick share with locations also takes this branch, and
    // showShareWindow decides whether a window appears.
    if (locations && !locations->isEmpty()) {
        showShareWindow(profile, captureInfo, progressDelegate);
    } else if (profile->isQuickShare()) {
        // A quick share can proceed without locations because its destination comes from
        // quickShareDestination().
        bypassShareWindow(profile, captureInfo, progressDelegate);
    } else if (progressDelegate) {
        // No location to share to: the refresh failed or found none.
        progressDelegate->shareFailedForProfile(
            profile, captureInfo,
            error.value_or(unableToShare(lessora::tr("No Lessora location is available for this account."))));
    }
}

void LessoraShareHandler::showShareWindow(const std::shared_ptr<LessoraProfile> &profile,
                                          const QRXCaptureInfoPtr &captureInfo,
                                          const QRXProgressDelegatePtr &progressDelegate)
{
    const std::weak_ptr<LessoraShareHandler> weak = weak_from_this();
    // The controller owns a widget, so it is built on the main queue. Until the block runs,
    // m_shareWindowController still holds its previous value, and nothing may rely on the new
    // controller right after this method returns.
    QRXMainQueue::async([weak, profile, captureInfo, progressDelegate] {
        const std::shared_ptr<LessoraShareHandler> self = weak.lock();
        if (!self)
            return;
        self->m_shareWindowController =
            std::make_unique<LessoraShareWindowController>(profile, captureInfo, progressDelegate);
        LessoraShareWindowController *controller = self->m_shareWindowController.get();
        // Only a quick share without a sheet window starts directly. A quick share whose delegate
        // has a sheet window is presented, and so is every share that is not quick, with or
        // without a sheet.
        if (QRXSharingWindowPresenter::sheetWindowOf(progressDelegate) || !profile->isQuickShare())
            QRXSharingWindowPresenter::present(controller->window(), progressDelegate);
        else
            controller->share(LessoraShareWindowController::quickShareDestination().toString());
    });
}

void LessoraShareHandler::bypassShareWindow(const std::shared_ptr<LessoraProfile> &profile,
                                            const QRXCaptureInfoPtr &captureInfo,
                                            const QRXProgressDelegatePtr &progressDelegate)
{
    // Built at once and not queued, unlike in showShareWindow, so cancelShare can reach this
    // controller as soon as the method returns. The caller must already be on the main thread.
    m_shareWindowController = std::make_unique<LessoraShareWindowController>(profile, captureInfo, progressDelegate);
    if (profile->isQuickShare()) {
        m_shareWindowController->share(LessoraShareWindowController::quickShareDestination().toString());
    } else {
        const std::optional<Location> selected = profile->selectedLocation();
        // With no selected location this passes nullopt, which share() reports as a bad URL, so
        // the share still gets its outcome.
        m_shareWindowController->share(selected ? selected->baseUrl : std::nullopt);
    }
}

// A true result means that the share is over and the caller must return without reporting again.
// That holds even when there is no progress delegate to tell.
bool LessoraShareHandler::failedWithoutCloudService(const std::shared_ptr<LessoraProfile> &profile,
                                                    const QRXCaptureInfoPtr &captureInfo,
                                                    const QRXProgressDelegatePtr &progressDelegate)
{
    // Sign-in, locations and storage all come from the cloud-account service: without one the
    // share cannot even start, and waiting for a sign-in would wait for nothing.
    if (LessoraProfile::isCloudServiceAvailable())
        return false;
    if (progressDelegate)
        progressDelegate->shareFailedForProfile(profile, captureInfo, LessoraProfile::cloudServiceUnavailableError());
    return true;
}

void LessoraShareHandler::cancelShare()
{
    // The null check covers a cancellation that arrives before any controller has been made.
    if (m_shareWindowController)
        m_shareWindowController->cancelUpload();
}

} // namespace qrx
