/*
 * Runs whole shares through the share handler against a loopback server and a fake storage:
 * sign-in or refresh, window, instance lookup, upload, media record and finally the link. The
 * handler has an entry that settles the sign-in first, one that goes straight to the window and
 * one that shows no window. Sign-ins and uploads do not end by themselves; the test answers the
 * recorded callback or finishes the fake upload to move the share on. What the host hears is read
 * from a delegate that records events, where outcomes are the events that end a share.
 */
#include "LessoraTestAuthDelegate.h"
#include "LessoraTestService.h"
#include "ui_LessoraShareWindowController.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharingPlugins/Lessora/LessoraProfile.h>
#include <QRXSharingPlugins/Lessora/LessoraShareHandler.h>
#include <QRXSharingPlugins/Lessora/LessoraShareWindowController.h>

#include <tests/support/QRXShareLifetime.h>
#include <tests/support/QRXTestNetworkState.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProfile.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

// A host that takes the share over once the window has the user's information.
class InformationHost : public QRXTestProgressDelegate, public QRXSharingShareInformationProtocol
{
public:
    // Forwards to the recorder, so the call shows up as InformationEntered. Implementing the
    // protocol is what sets this host apart: with the plain delegate the Share button starts the
    // upload itself.
    void shareInformationEntered(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo) override
    {
        QRXTestProgressDelegate::shareInformationEntered(profile, captureInfo);
    }
};

// Reduces the events to their kinds, so that one comparison covers the whole sequence and also
// fails on an extra or repeated event.
QList<Kind> kinds(const QVector<QRXTestProgressDelegate::Event> &events)
{
    QList<Kind> result;
    for (const auto &event : events)
        result.append(event.kind);
    return result;
}

// The base URL is a QString because the server's address is only known at run time.
Location location(const char *name, const QString &baseUrl)
{
    Location l;
    if (name)
        l.displayName = QString::fromLatin1(name);
    l.baseUrl = baseUrl;
    return l;
}

class LessoraShareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops any network state set by a test. TearDown does the same, so an offline state
        // cannot leak into the next test.
        qrx::test::QRXTestNetworkState::install(std::nullopt);
        // Two instances are served, each answering with its own hash, so a finished link tells
        // which of them stored the record.
        service.serveInstance();
        service.serveMedia(R"({"ViewCount":0,"Hash":"media-hash"})");
        service.serveInstance(QStringLiteral("/quick"));
        service.serveMedia(R"({"ViewCount":0,"Hash":"quick-hash"})", QStringLiteral("/quick"));

        profile = LessoraProfile::defaultProfile();
        profile->setEmailAddress(QString::fromLatin1(kLessoraEmail));
        // A and the unnamed location share an address that differs from C's, so a request to the
        // served instance shows that C was used.
        const QString other = service.server.url(QStringLiteral("/other")).toString();
        profile->setLocations(QList<Location>{location("A", other), location(nullptr, other),
                                              location("C", service.instanceBase())});
        // Entry 2 of the list, but item 1 of the popup, because the unnamed location is not shown.
        profile->setSelectedLocation(profile->locations()->at(2));

        const QString dir = QRXTestEnvironment::temporaryRoot() + QStringLiteral("/lessora-share");
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/lesson.mp4"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("video");
        capture->setFileURL(QUrl::fromLocalFile(file.fileName()));
        capture->setTitle(QStringLiteral("Lesson 1"));
        // These values come back in the product header of the media request.
        capture->setProfileSpecificInfo({{QStringLiteral("product"), QStringLiteral("Capture")},
                                         {QStringLiteral("productVersion"), QStringLiteral("3.1")}});
    }

    void TearDown() override { qrx::test::QRXTestNetworkState::install(std::nullopt); }

    // The entry that looks at sign-in and refresh date before it shows or uploads anything.
    void share(const QRXProgressDelegatePtr &progress)
    {
        handler->shareCaptureWithAuthDelegate(capture, progress, auth, profile);
    }

    // A window can appear only after a refresh or a sign-in has been answered, so it is awaited.
    // The controller is tested first because there is none until the share gets that far; callers
    // assert on the result, which is null if none was made.
    LessoraShareWindowController *waitForWindow()
    {
        waitUntil([this] {
            return handler->shareWindowController() && handler->shareWindowController()->window()->isVisible();
        });
        return handler->shareWindowController();
    }

    // An upload starts only once the instance lookup has been answered, so it is not there when
    // the share call returns. Null means that none was started in time.
    std::shared_ptr<QRXFakeStorageUpload> waitForUpload()
    {
        waitUntil([this] { return service.storage->lastUpload() != nullptr; });
        return service.storage->lastUpload();
    }

    // Declared first, so the services are there before the handler and are destroyed after it.
    LessoraTestService service;
    std::shared_ptr<LessoraProfile> profile;
    QRXCaptureInfoPtr capture = std::make_shared<QRXSharingCaptureInfo>();
    std::shared_ptr<LessoraShareHandler> handler = std::make_shared<LessoraShareHandler>();
    std::shared_ptr<QRXTestProgressDelegate> delegate = std::make_shared<QRXTestProgressDelegate>();
    std::shared_ptr<LessoraTestAuthDelegate> auth = std::make_shared<LessoraTestAuthDelegate>();
};

TEST_F(LessoraShareTest, TheWindowUploadsToTheChosenLocationAndLinksToTheMedia)
{
    // A known text, so that a link found there later must have been put there by this share.
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    share(delegate);
    LessoraShareWindowController *controller = waitForWindow();
    ASSERT_TRUE(controller);
    Ui::LessoraShareWindowController &ui = controller->ui();
    // B has no display name: two items, and the second one is C.
    ASSERT_EQ(ui.destinationPopup->count(), 2);
    EXPECT_EQ(ui.destinationPopup->currentText(), QStringLiteral("C"));
    EXPECT_EQ(ui.titleField->text(), QStringLiteral("Lesson 1"));
    ui.titleField->setText(QStringLiteral("Fractions"));
    ui.descriptionField->setText(QStringLiteral("Halves and quarters"));
    ui.shareButton->click();
    // The window goes away with the click and does not stay open for the upload.
    EXPECT_FALSE(controller->window()->isVisible());

    const auto upload = waitForUpload();
    ASSERT_TRUE(upload);
    const QRXFakeCloudStorage::Call call = service.storage->calls().first();
    EXPECT_EQ(call.file, capture->fileURL());
    // Neither a remote name nor a shared storage ID is passed on, which leaves both to the
    // storage.
    EXPECT_FALSE(call.remoteFilename.has_value());
    EXPECT_FALSE(call.sharedStorageID.has_value());
    EXPECT_EQ(call.multiplexingHint, QStringLiteral("clientid_client-7"));
    EXPECT_FALSE(call.applyVideoPostProcessing);
    EXPECT_TRUE(call.forceChunkUploading);
    ASSERT_FALSE(delegate->events().isEmpty());
    EXPECT_EQ(delegate->events().first().kind, Kind::Progress);
    // A small fixed amount is reported before the storage has said anything, so the host shows a
    // running share at once.
    EXPECT_FLOAT_EQ(delegate->events().first().progress, 0.01f);

    upload->setFractionCompleted(0.5);
    // Progress reaches the delegate later than this call, so the half has to be seen before the
    // upload is finished. 0.5 is exact as a float, so comparing with == is reliable.
    waitUntil([this] { return delegate->events().last().progress == 0.5f; });
    upload->finish(QStringLiteral("file-9"));
    ASSERT_TRUE(delegate->waitForOutcome());

    ASSERT_EQ(kinds(delegate->outcomes()), QList<Kind>{Kind::Succeeded});
    EXPECT_EQ(delegate->outcomes().first().message->string(), QStringLiteral("The link to your capture is ready to be pasted"));
    // The link is the instance's base URL followed by the hash from the media reply. The same
    // address must end up in the capture and on the clipboard.
    const QUrl link(service.instanceBase() + QStringLiteral("/media-hash"));
    EXPECT_EQ(capture->uploadURL(), link);
    EXPECT_EQ(QApplication::clipboard()->text(), link.toString());
    EXPECT_EQ(capture->title(), QStringLiteral("Fractions"));
    EXPECT_EQ(profile->selectedLocation()->displayName, QStringLiteral("C"));

    // The media record is the last request because it needs the ID that the finished upload
    // returned. Its body joins that ID, "file-9", with the texts typed in the window, not with the
    // capture's first title.
    const QRXLoopbackRequest post = service.server.requests().last();
    EXPECT_EQ(post.path, QStringLiteral("/tenant/api/v4/media"));
    const QJsonObject body = QJsonDocument::fromJson(post.body).object();
    EXPECT_EQ(body.value(QStringLiteral("title")).toString(), QStringLiteral("Fractions"));
    EXPECT_EQ(body.value(QStringLiteral("description")).toString(), QStringLiteral("Halves and quarters"));
    EXPECT_EQ(body.value(QStringLiteral("mediaFileId")).toString(), QStringLiteral("file-9"));
    // The header is a comma-separated list, so one item is looked for and the order of the others
    // does not matter.
    EXPECT_TRUE(post.header("QrxProductInfo").split(',').contains("product=Capture"));

    // Progress never goes after the outcome, and no cancellation follows the window's closing.
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->events().last().kind, Kind::Succeeded);
}

TEST_F(LessoraShareTest, ChoosingTheSecondItemSharesToTheSecondNamedLocation)
{
    // A points at the served instance and C at a path without one, so the 404 below can only come
    // from C.
    profile->setLocations(QList<Location>{location("A", service.instanceBase()), location(nullptr, QStringLiteral("https://b/")),
                                          location("C", service.instanceBase() + QStringLiteral("/c"))});
    // The selected location has no name and therefore no item, which is why the popup starts at
    // item 0.
    profile->setSelectedLocation(location(nullptr, QStringLiteral("https://b/")));
    share(delegate);
    LessoraShareWindowController *controller = waitForWindow();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->ui().destinationPopup->currentIndex(), 0);
    // Item 1 is C, entry 2 of the list. Using the index on the full list would pick the unnamed
    // location.
    controller->ui().destinationPopup->setCurrentIndex(1);
    controller->ui().shareButton->click();
    ASSERT_TRUE(delegate->waitForOutcome());
    EXPECT_EQ(profile->selectedLocation()->displayName, QStringLiteral("C"));
    // C's instance is not served: the lookup went there and failed with its status.
    ASSERT_EQ(kinds(delegate->outcomes()), QList<Kind>{Kind::Failed});
    EXPECT_EQ(delegate->outcomes().first().error->userInfo().value(QStringLiteral("statusCode")).toInt(), 404);
    // The first progress belongs to the upload, and a failed lookup never gets that far.
    EXPECT_TRUE(kinds(delegate->events()).indexOf(Kind::Progress) < 0);
}

TEST_F(LessoraShareTest, AHostThatTakesOverStartsTheUploadItself)
{
    auto host = std::make_shared<InformationHost>();
    share(host);
    LessoraShareWindowController *controller = waitForWindow();
    ASSERT_TRUE(controller);
    controller->ui().shareButton->click();
    // The information is handed over during the click, so nothing is awaited.
    EXPECT_EQ(kinds(host->events()), QList<Kind>{Kind::InformationEntered});
    EXPECT_EQ(capture->profileSpecificInfo().value(QStringLiteral("description")), QString());
    // No request has gone out: after handing over, the handler leaves the next step to the host.
    EXPECT_EQ(service.server.requestCount(), 0);

    // The host goes on with the same handler through the entry without a window. The destination
    // is the one held by the profile.
    handler->shareCaptureWithoutUI(capture, host, profile);
    const auto upload = waitForUpload();
    ASSERT_TRUE(upload);
    upload->finish(QStringLiteral("file-1"));
    ASSERT_TRUE(host->waitForOutcome());
    EXPECT_EQ(kinds(host->outcomes()), QList<Kind>{Kind::Succeeded});
    EXPECT_EQ(capture->uploadURL(), QUrl(service.instanceBase() + QStringLiteral("/media-hash")));
}

TEST_F(LessoraShareTest, AQuickShareGoesToTheHostingServiceWithoutAWindow)
{
    profile->setIsQuickShare(true);
    share(delegate);
    const auto upload = waitForUpload();
    ASSERT_TRUE(upload);
    // The controller has been created even though its window stays hidden, so its existence does
    // not tell that the user saw anything.
    EXPECT_FALSE(handler->shareWindowController()->window()->isVisible());
    upload->finish(QStringLiteral("file-2"));
    ASSERT_TRUE(delegate->waitForOutcome());
    ASSERT_EQ(kinds(delegate->outcomes()), QList<Kind>{Kind::Succeeded});
    // The selected location C is ignored: lookup, record and link all belong to the hosting
    // service.
    EXPECT_EQ(capture->uploadURL(), service.server.url(QStringLiteral("/quick/quick-hash")));
    EXPECT_EQ(service.server.requests().first().path, QStringLiteral("/quick/api/v1/instanceinformation"));
}

TEST_F(LessoraShareTest, AQuickShareAfterARefreshUsesTheSheetWhenTheHostOffersOne)
{
    profile->setIsQuickShare(true);
    // An empty list is due, so this share starts with a refresh. That is the difference from the
    // quick share above, which went on without showing a window.
    profile->setLocations(QList<Location>());
    service.serveLocations(QByteArray(R"({"entitlementLocations":[{"product":"LessoraEnterprise","locations":[{"displayName":"E","baseUrl":")")
                           + service.instanceBase().toUtf8() + R"("}]}]})");
    QWidget hostWindow;
    hostWindow.show();
    auto sheetHost = std::make_shared<QRXTestSheetProgressDelegate>(&hostWindow);
    share(sheetHost);
    LessoraShareWindowController *controller = waitForWindow();
    ASSERT_TRUE(controller);
    // The window belongs to the host's window, which is what makes it a sheet.
    EXPECT_EQ(controller->window()->parentWidget(), &hostWindow);
    controller->ui().shareButton->click();
    const auto upload = waitForUpload();
    ASSERT_TRUE(upload);
    upload->finish(QStringLiteral("file-4"));
    ASSERT_TRUE(sheetHost->waitForOutcome());
    ASSERT_EQ(kinds(sheetHost->outcomes()), QList<Kind>{Kind::Succeeded});
    // The instance is looked up at the chosen location; the record and the link are the hosting
    // service's.
    EXPECT_EQ(service.server.requests().at(1).path, QStringLiteral("/tenant/api/v1/instanceinformation"));
    // The locations fetch was request 0, which puts the lookup at index 1. The record is again the
    // last request, but it goes to the other instance than the lookup did.
    EXPECT_EQ(service.server.requests().last().path, QStringLiteral("/quick/api/v4/media"));
    EXPECT_EQ(capture->uploadURL(), service.server.url(QStringLiteral("/quick/quick-hash")));

    // Without a sheet window the same share shows nothing.
    profile->setLocations(QList<Location>());
    // A new handler starts without a controller, so the controller's appearance marks the moment
    // the refresh is done and the window would have been shown.
    auto plainHandler = std::make_shared<LessoraShareHandler>();
    auto plain = std::make_shared<QRXTestProgressDelegate>();
    plainHandler->shareCaptureWithAuthDelegate(capture, plain, auth, profile);
    ASSERT_TRUE(waitUntil([&] { return plainHandler->shareWindowController() != nullptr; }));
    EXPECT_FALSE(plainHandler->shareWindowController()->window()->isVisible());
}

TEST_F(LessoraShareTest, FailuresBeforeTheShareCarryTheNetworkError)
{
    // The causes below must look alike to the host, so one check covers them: a single failure
    // with the same texts and code -1.
    const auto expectNetworkFailure = [](const QRXTestProgressDelegate &progress) {
        ASSERT_EQ(kinds(progress.outcomes()), QList<Kind>{Kind::Failed});
        const QRXError error = *progress.outcomes().first().error;
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to share"));
        EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("Please check your network connection and try again."));
        EXPECT_EQ(error.code(), -1);
    };

    qrx::test::QRXTestNetworkState::installOnline(false);
    share(delegate);
    // Checked without waiting, because the share is refused before the call returns.
    expectNetworkFailure(*delegate);

    qrx::test::QRXTestNetworkState::install(std::nullopt);
    // A hosting service without an address ends in the same error, even with the offline state
    // lifted.
    service.services->setLessoraProURL(QUrl());
    auto noHost = std::make_shared<QRXTestProgressDelegate>();
    handler->shareCaptureWithAuthDelegate(capture, noHost, auth, profile);
    expectNetworkFailure(*noHost);

    // The address is put back first, so that the foreign profile is the only cause left.
    service.services->setLessoraProURL(service.server.baseURL());
    auto wrongProfile = std::make_shared<QRXTestProgressDelegate>();
    handler->shareCaptureWithAuthDelegate(capture, wrongProfile, auth, std::make_shared<QRXTestProfile>());
    expectNetworkFailure(*wrongProfile);
    // Covers all three attempts: none of them got as far as a request.
    EXPECT_EQ(service.server.requestCount(), 0);
}

TEST_F(LessoraShareTest, WithoutACloudServiceEveryEntryFailsAtOnceSayingSo)
{
    QRXFakeCloudServices::uninstall();
    using Entry = std::function<void(LessoraShareHandler &, const QRXProgressDelegatePtr &)>;
    // Gives the handler's entries one signature, so that the same expectations hold for each. The
    // wrappers capture the fixture and take only the handler and the delegate as arguments.
    const struct
    {
        const char *name;
        Entry share;
    } cases[] = {
        {"with the host's sign-in",
         [this](LessoraShareHandler &road, const QRXProgressDelegatePtr &p) { road.shareCaptureWithAuthDelegate(capture, p, auth, profile); }},
        {"with the window", [this](LessoraShareHandler &road, const QRXProgressDelegatePtr &p) { road.shareCapture(capture, p, profile); }},
        {"without a window",
         [this](LessoraShareHandler &road, const QRXProgressDelegatePtr &p) { road.shareCaptureWithoutUI(capture, p, profile); }},
    };
    for (const auto &c : cases) {
        // Names the entry in a failure message, since the checks share their lines.
        SCOPED_TRACE(c.name);
        // A handler and a delegate of its own for each case, so that no event or window of an
        // earlier case is counted.
        auto road = std::make_shared<LessoraShareHandler>();
        auto progress = std::make_shared<QRXTestProgressDelegate>();
        c.share(*road, progress);
        // Decided before the call returns: nothing waits for a sign-in or the network.
        ASSERT_EQ(kinds(progress->outcomes()), QList<Kind>{Kind::Failed});
        const QRXError error = *progress->outcomes().first().error;
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to share"));
        EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("The cloud-account service is not available on this system."));
        // Leaves time for a late second report. The size of 1 then shows that the failure was the
        // only event.
        QTest::qWait(50);
        EXPECT_EQ(progress->events().size(), 1);
        EXPECT_EQ(road->shareWindowController(), nullptr);
    }
    EXPECT_TRUE(auth->callbacks.isEmpty());
    EXPECT_EQ(service.server.requestCount(), 0);

    // The sign-in the host would run says the same at once rather than never answering.
    std::optional<QRXError> heard;
    // The callback writes to a local and is checked straight after, which works only because the
    // answer comes before the call returns.
    profile->authFlowWithCompletionHandler([&](std::optional<QVariantMap>, std::optional<QRXError> error) { heard = error; });
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->localizedFailureReason(), QStringLiteral("The cloud-account service is not available on this system."));
}

TEST_F(LessoraShareTest, AShareThatSignedInLetsGoOfItsProfileCaptureAndDelegate)
{
    // Without a signed-in account the share has to go through the host's callback, the path on
    // which a stored callback could keep objects alive.
    service.account->setStatus(1);
    service.serveLocations(QByteArray(R"({"entitlementLocations":[{"product":"LessoraEnterprise","locations":[{"displayName":"E","baseUrl":")")
                           + service.instanceBase().toUtf8() + R"("}]}]})");
    // Declared outside the block, so it can be asked after the test's own references are gone.
    // Whatever is still alive then is held by the share itself, for example by a callback that was
    // never released.
    qrx::test::QRXShareLifetime lifetime;
    {
        auto road = std::make_shared<LessoraShareHandler>();
        auto progress = std::make_shared<QRXTestProgressDelegate>();
        // A capture of its own, because the fixture's would stay alive through the fixture. Only
        // the file is reused.
        auto shot = std::make_shared<QRXSharingCaptureInfo>();
        shot->setFileURL(capture->fileURL());
        auto host = std::make_shared<LessoraTestAuthDelegate>();
        auto signingIn = LessoraProfile::defaultProfile();
        lifetime.watch(signingIn, shot, progress);
        road->shareCaptureWithAuthDelegate(shot, progress, host, signingIn);
        ASSERT_EQ(host->callbacks.size(), 1);
        service.account->setStatus(2);
        // Taken out of the list rather than just called, so that the host does not go on holding
        // the callback and what it captured.
        host->callbacks.takeFirst()(QVariantMap(), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return road->shareWindowController() && road->shareWindowController()->window()->isVisible(); }));
        // Closing the window ends the share, and the outcome is awaited before the block lets go
        // of everything.
        road->shareWindowController()->window()->close();
        ASSERT_TRUE(progress->waitForOutcome());
    }
    EXPECT_TRUE(lifetime.allGone());
}

TEST_F(LessoraShareTest, TheOtherEntriesFailWithoutAnErrorForAnotherProfile)
{
    handler->cancelShare();   // nothing to cancel yet
    EXPECT_TRUE(delegate->events().isEmpty());

    // The two calls fail for different reasons, a foreign profile and a missing selection. Both
    // report a failure without an error, unlike the entry that checks the sign-in, which attaches
    // a network error for a foreign profile.
    handler->shareCapture(capture, delegate, std::make_shared<QRXTestProfile>());
    profile->setSelectedLocation(std::nullopt);
    handler->shareCaptureWithoutUI(capture, delegate, profile);
    ASSERT_EQ(kinds(delegate->outcomes()), (QList<Kind>{Kind::Failed, Kind::Failed}));
    EXPECT_FALSE(delegate->outcomes().at(0).error.has_value());
    EXPECT_FALSE(delegate->outcomes().at(1).error.has_value());

    // With a Lessora profile the window opens at once, offline too.
    qrx::test::QRXTestNetworkState::installOnline(false);
    // This entry does not look at the network state. Being offline would matter only once the
    // upload is wanted.
    handler->shareCapture(capture, delegate, profile);
    EXPECT_TRUE(waitForWindow());
}

TEST_F(LessoraShareTest, ClosingTheWindowCancelsOnce)
{
    share(delegate);
    LessoraShareWindowController *controller = waitForWindow();
    ASSERT_TRUE(controller);
    // Closing already cancels the share, so the click on Cancel afterwards must add nothing. All
    // events are compared, not just the outcomes, so any other report would fail the test as well.
    controller->window()->close();
    controller->ui().cancelButton->click();
    EXPECT_EQ(kinds(delegate->events()), QList<Kind>{Kind::Cancelled});
}

TEST_F(LessoraShareTest, CancellingARunningUploadStopsItAndReportsOnlyTheCancellation)
{
    share(delegate);
    LessoraShareWindowController *controller = waitForWindow();
    ASSERT_TRUE(controller);
    controller->ui().shareButton->click();
    const auto upload = waitForUpload();
    ASSERT_TRUE(upload);
    handler->cancelShare();
    // The cancellation has to reach the storage; ending the share for the host alone would leave
    // the upload running.
    EXPECT_TRUE(upload->wasCancelled());
    // A second cancellation finds nothing to stop and must not be reported again.
    handler->cancelShare();
    // Leaves time for the stopped upload to report an end of its own, which must not reach the
    // host as a failure after the cancellation.
    QTest::qWait(250);
    EXPECT_EQ(kinds(delegate->outcomes()), QList<Kind>{Kind::Cancelled});
}

TEST_F(LessoraShareTest, ACancellationDuringTheLookupStartsNoUpload)
{
    // The reply is held back for 200 ms, so the cancellation falls into the lookup. The 500 ms
    // wait below outlasts the reply, so an upload started by it would be seen.
    service.server.route("GET", QStringLiteral("/tenant/api/v1/instanceinformation"),
                         QRXLoopbackResponse::json(200, QByteArray(R"({"InstanceDescription":"d","TenantId":"t","ClientId":"c"})"))
                             .after(std::chrono::milliseconds(200)));
    handler->shareCaptureWithoutUI(capture, delegate, profile);
    handler->cancelShare();
    QTest::qWait(500);
    EXPECT_TRUE(service.storage->calls().isEmpty());
    EXPECT_EQ(kinds(delegate->outcomes()), QList<Kind>{Kind::Cancelled});
}

// One way for a share to break off at or after the upload.
struct EndCase
{
    const char *name;
    bool uploadFails;
    // Body of the reply to the media request. It matters only when the upload itself succeeds.
    QByteArray media;
    // Whether the failure carries an error. The host hears of a failure in either case.
    bool expectError;
};

// Takes its parameter through the interface class because it already derives from the fixture,
// whose SetUp it reuses.
class LessoraShareEndTest : public LessoraShareTest, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(LessoraShareEndTest, AnUploadThatDoesNotEndInALinkFailsAndKeepsTheClipboard)
{
    const EndCase &c = GetParam();
    // Replaces the reply that SetUp has served for the same address, so it has to come before the
    // share.
    service.serveMedia(c.media);
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    handler->shareCaptureWithoutUI(capture, delegate, profile);
    const auto upload = waitForUpload();
    ASSERT_TRUE(upload);
    if (c.uploadFails)
        upload->fail(QRXError(QStringLiteral("Storage"), 7));
    else
        upload->finish(QStringLiteral("file-3"));
    ASSERT_TRUE(delegate->waitForOutcome());
    ASSERT_EQ(kinds(delegate->outcomes()), QList<Kind>{Kind::Failed});
    const std::optional<QRXError> error = delegate->outcomes().first().error;
    EXPECT_EQ(error.has_value(), c.expectError);
    if (c.uploadFails) {
        // The storage's error reaches the host unchanged, with its own domain and code.
        EXPECT_EQ(error, QRXError(QStringLiteral("Storage"), 7));
    }
    // The clipboard and the capture are written only when there is a link, so a failed share does
    // not cost the user what was copied before.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("earlier"));
    EXPECT_TRUE(capture->uploadURL().isEmpty());
}

// The first row has a complete media reply, so only the storage can be the cause. "NoHash" decodes
// but gives nothing to build a link from, which fails without an error. "BadMediaReply" has a hash
// but no view count and is rejected when decoded, which does give an error.
INSTANTIATE_TEST_SUITE_P(Cases, LessoraShareEndTest,
                         ::testing::Values(EndCase{"UploadFails", true, R"({"ViewCount":0,"Hash":"h"})", true},
                                           EndCase{"NoHash", false, R"({"ViewCount":0})", false},
                                           EndCase{"BadMediaReply", false, R"({"Hash":"h"})", true}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(LessoraShareTest, SigningInThroughTheHost)
{
    service.account->setStatus(1);
    service.serveLocations(QByteArray(R"({"entitlementLocations":[{"product":"LessoraEnterprise","locations":[{"displayName":"E","baseUrl":")")
                           + service.instanceBase().toUtf8() + R"("}]}]})");
    share(delegate);
    ASSERT_EQ(auth->callbacks.size(), 1);
    // The account lacked a usable sign-in: it was signed out before asking.
    EXPECT_EQ(service.account->signOutCount(), 1);

    // A sign-in that fails counts as cancelled for the share, while the error itself goes to the
    // delegate that ran the sign-in.
    auth->callbacks.first()(std::nullopt, QRXError(QStringLiteral("Any"), -3));
    waitUntil([this] { return !delegate->outcomes().isEmpty(); });
    EXPECT_EQ(auth->failed.size(), 1);
    EXPECT_EQ(kinds(delegate->outcomes()), QList<Kind>{Kind::Cancelled});
    EXPECT_EQ(service.server.requestCount(), 0);

    // The first share has ended, so a new handler and delegate take over. The sign-in delegate is
    // shared, which is why its callbacks now number 2.
    auto second = std::make_shared<QRXTestProgressDelegate>();
    auto secondHandler = std::make_shared<LessoraShareHandler>();
    secondHandler->shareCaptureWithAuthDelegate(capture, second, auth, profile);
    ASSERT_EQ(auth->callbacks.size(), 2);
    // Comes before the callback, because the share looks at the account again when the sign-in is
    // reported as done, and the map it receives is empty.
    service.account->setStatus(2);
    auth->callbacks.last()(QVariantMap(), std::nullopt);
    waitUntil([&] { return secondHandler->shareWindowController() != nullptr; });
    ASSERT_EQ(auth->succeeded.size(), 1);
    // The host gets the profile as a dictionary after the locations were fetched, which is why it
    // holds a refresh date.
    EXPECT_TRUE(auth->succeeded.first().contains(LessoraProfile::refreshDateKey()));
    ASSERT_TRUE(secondHandler->shareWindowController());
    // E has the same base URL as C, so the name is what shows that the selection comes from the
    // new list.
    EXPECT_EQ(profile->selectedLocation()->displayName, QStringLiteral("E"));
    EXPECT_EQ(profile->emailAddress(), QString::fromLatin1(kLessoraEmail));
    // The share is waiting at its window, so nothing may have been reported yet.
    EXPECT_TRUE(second->outcomes().isEmpty());
}

TEST_F(LessoraShareTest, AnotherAccountWithTheScopeIsAdoptedWithoutSigningIn)
{
    // This address does not match the account, so the profile is not signed in. The account does
    // hold the scope, though, so its locations are fetched and its address is taken over without
    // asking the host.
    profile->setEmailAddress(QStringLiteral("someone.else@school.example"));
    service.serveLocations(QByteArray(R"({"entitlementLocations":[{"product":"LessoraPro","locations":[{"displayName":"P","baseUrl":")")
                           + service.instanceBase().toUtf8() + R"("}]}]})");
    share(delegate);
    EXPECT_TRUE(waitForWindow());
    EXPECT_TRUE(auth->callbacks.isEmpty());
    EXPECT_EQ(profile->emailAddress(), QString::fromLatin1(kLessoraEmail));
}

TEST_F(LessoraShareTest, ARefreshWithoutALocationEndsTheShare)
{
    // One second in the past is enough to be due, so the filled list is fetched again before the
    // share goes on.
    profile->setRefreshDate(QDateTime::currentDateTime().addSecs(-1));
    service.serveLocations(R"({"entitlementLocations":[]})");
    share(delegate);
    ASSERT_TRUE(delegate->waitForOutcome());
    // The refresh succeeds, but C is gone from the empty list and there is no location to fall
    // back to. The share ends here, before a window is created.
    EXPECT_EQ(kinds(delegate->outcomes()), QList<Kind>{Kind::Failed});
    EXPECT_EQ(service.server.requests().first().path, QStringLiteral("/ent/api/v1/Entitlements/me/locations"));
    EXPECT_FALSE(handler->shareWindowController());
}

} // namespace
