/*
 * Checks how the Program output hands a capture to an application and reports back. A test builds
 * a capture info and a profile, fetches the handler from the output manager and reads the recorded
 * events from the delegate. Most tests put a fake workspace in place that notes open requests and
 * answers with a chosen error or none, so nothing is launched and the outcome is there when the
 * call returns. The last test uses the system's workspace with a real script and has to wait, both
 * for the outcome and for the file the script writes.
 */
#include "ProgramTestEnvironment.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>
#include <QRXSharing/AppleScript/QRXApplicationFileTypes.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharingPlugins/Program/ProgramProfile.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProfile.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test::program;
using qrx::test::QRXFakeWorkspace;
using qrx::test::QRXTestProgressDelegate;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

// The identifier finds the handler and the domain marks its errors. They are kept apart by role
// although the text is the same.
const QString kIdentifier = QStringLiteral("com.velmarine.shareplugin.Program");
const QString kDomain = QStringLiteral("com.velmarine.shareplugin.Program");

// Also notes whether every outcome arrived on the main thread.
class ThreadCheckingDelegate : public QRXTestProgressDelegate
{
public:
    void shareCompletedSuccessfullyForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                                              const std::optional<QRXAttributedString> &message) override
    {
        // Noted before the base class records the outcome, so a test that waitForOutcome() wakes
        // up already sees the flag.
        if (!QRXMainQueue::isMainThread())
            offMainThread = true;
        QRXTestProgressDelegate::shareCompletedSuccessfullyForProfile(profile, captureInfo, message);
    }
    void shareFailedForProfile(const QRXProfilePtr &profile, const QRXCaptureInfoPtr &captureInfo,
                               const std::optional<QRXError> &error) override
    {
        if (!QRXMainQueue::isMainThread())
            offMainThread = true;
        QRXTestProgressDelegate::shareFailedForProfile(profile, captureInfo, error);
    }
    // Atomic because it would be written on another thread in just the case it is meant to catch,
    // while the test reads it on the main one.
    std::atomic<bool> offMainThread = false;
};

class ProgramShareTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Declares PNG and no video type, so "clip.mp4" can serve as a file this application does
        // not open.
        viewer = writeDesktopEntry(m_dir.path(), QStringLiteral("viewer"), "image/png;");
        editor = writeDesktopEntry(m_dir.path(), QStringLiteral("editor"), "text/plain;");
        delegate = std::make_shared<ThreadCheckingDelegate>();
    }

    // An empty name gives a capture info without a file URL. Otherwise the file really exists on
    // disk, so a refusal can't come from a missing capture.
    QRXCaptureInfoPtr capture(const QString &name)
    {
        auto info = std::make_shared<QRXSharingCaptureInfo>();
        if (!name.isEmpty()) {
            writeFile(m_dir.filePath(name), "capture");
            info->setFileURL(QUrl::fromLocalFile(m_dir.filePath(name)));
        }
        return info;
    }

    static std::shared_ptr<ProgramProfile> profileFor(const QUrl &application)
    {
        auto profile = ProgramProfile::defaultProfile();
        profile->setApplicationURL(application);
        return profile;
    }

    // The ASSERT leaves this helper and not the test that called it. The local handler pointer is
    // dropped on return, while with the real workspace the outcome may still be on its way.
    void share(const QRXCaptureInfoPtr &info, const QRXProfilePtr &profile)
    {
        const QRXShareHandlerPtr handler = manager.shareHandlerFor(kIdentifier);
        ASSERT_TRUE(handler);
        handler->shareCapture(info, delegate, profile);
    }

    QTemporaryDir m_dir;
    QUrl viewer;
    QUrl editor;
    QRXSharingOutputManager manager;
    std::shared_ptr<ThreadCheckingDelegate> delegate;
};

TEST_F(ProgramShareTest, UnusableDestinationsFailAtOnce)
{
    const QString notConfigured = QStringLiteral(
        "To select a supported application for this share destination, select Framix > Preferences > Share tab. "
        "Select the share destination and click Choose Application.");
    const QString notFound = QStringLiteral(
        "Please reconfigure this share destination and try again. To edit the share destination, select Framix > "
        "Preferences > Share tab and select the destination to edit.");
    // The extension goes into the text without its dot, which the pattern supplies: "mp4" gives
    // ".mp4 files", and a name without an extension gives ". files".
    const auto unsupported = [](const char *extension) {
        return QStringLiteral("This application does not support .%1 files. Please change the export file format "
                              "and try again")
            .arg(QLatin1String(extension));
    };
    const struct
    {
        // The cases follow three kinds of refusal: no usable profile or capture, an application
        // that is no longer there, and an application that does not open the file's type. They
        // differ in the error's description and reason; domain and code are the same.
        const char *name;
        QRXProfilePtr profile;
        QString capture;   // empty: a capture info without a file
        QString description;
        QString reason;
    } cases[] = {
        {"another output's profile", std::make_shared<qrx::test::QRXTestProfile>(), QStringLiteral("shot.png"),
         QStringLiteral("Share destination not configured"), notConfigured},
        {"no application", ProgramProfile::defaultProfile(), QStringLiteral("shot.png"),
         QStringLiteral("Share destination not configured"), notConfigured},
        {"a capture without a file", profileFor(viewer), QString(), QStringLiteral("Share destination not configured"),
         notConfigured},
        {"an application removed since", profileFor(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.desktop")))),
         QStringLiteral("shot.png"), QStringLiteral("Application not found"), notFound},
        {"a type the application does not open", profileFor(viewer), QStringLiteral("clip.mp4"),
         QStringLiteral("Application not supported"), unsupported("mp4")},
        {"an application that opens no capture type", profileFor(editor), QStringLiteral("shot.png"),
         QStringLiteral("Application not supported"), unsupported("png")},
        {"a file without an extension", profileFor(editor), QStringLiteral("capture"),
         QStringLiteral("Application not supported"), unsupported("")},
    };
    // Lives outside the loop, so the check after it covers the open requests of all the cases
    // together.
    QRXFakeWorkspace::Scope scope;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new delegate for each case, so the event count starts at zero.
        delegate = std::make_shared<ThreadCheckingDelegate>();
        const auto info = capture(c.capture);
        share(info, c.profile);
        const auto events = delegate->events();   // reported inside the call
        // Counts every event and not just outcomes: a refused share must not report anything else
        // before it fails.
        ASSERT_EQ(events.size(), 1);
        ASSERT_EQ(events.first().kind, Kind::Failed);
        EXPECT_EQ(events.first().capture, info);
        EXPECT_EQ(events.first().profile, c.profile);
        EXPECT_EQ(*events.first().error, QRXError::withDescription(kDomain, -1, c.description, c.reason));
    }
    EXPECT_TRUE(scope.workspace().openRequests().isEmpty());
}

// Runs the same share twice, first with no workspace error and then with one. A launch error must
// reach the delegate unchanged, in its own domain and not wrapped in the plugin's.
TEST_F(ProgramShareTest, TheWorkspaceOutcomeIsTheShareOutcome)
{
    const QRXError launchError(QStringLiteral("QRXWorkspaceErrorDomain"), 2,
                               {{QStringLiteral("NSLocalizedDescription"), QStringLiteral("could not start")}});
    for (const std::optional<QRXError> &error : {std::optional<QRXError>(), std::optional<QRXError>(launchError)}) {
        SCOPED_TRACE(error ? "failed" : "opened");
        QRXFakeWorkspace::Scope scope;
        scope.workspace().setOpenError(error);
        delegate = std::make_shared<ThreadCheckingDelegate>();
        const auto info = capture(QStringLiteral("shot.png"));
        const auto profile = profileFor(viewer);
        share(info, profile);

        const auto requests = scope.workspace().openRequests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests.first().urls, QList<QUrl>{info->fileURL()});
        EXPECT_EQ(requests.first().applicationURL, viewer);
        // Asks for outcomes rather than events, so other reports along the way would not upset the
        // count.
        const auto outcomes = delegate->outcomes();
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(outcomes.first().kind, error ? Kind::Failed : Kind::Succeeded);
        EXPECT_EQ(outcomes.first().error, error);
        EXPECT_FALSE(outcomes.first().message.has_value());
        // Opening a file locally uploads nothing, so a successful share must not leave a link
        // either.
        EXPECT_TRUE(info->uploadURL().isEmpty());
    }
}

TEST_F(ProgramShareTest, WithoutACaptureOrADelegateNothingHappens)
{
    QRXFakeWorkspace::Scope scope;
    const QRXShareHandlerPtr handler = manager.shareHandlerFor(kIdentifier);
    // The first call has a delegate to tell and still must not report a failure. In the second,
    // file and application fit together, so the missing delegate is the one thing that can stop
    // the launch.
    handler->shareCapture(nullptr, delegate, profileFor(viewer));
    handler->shareCapture(capture(QStringLiteral("shot.png")), nullptr, profileFor(viewer));
    EXPECT_TRUE(delegate->events().isEmpty());
    EXPECT_TRUE(scope.workspace().openRequests().isEmpty());
}

// A real desktop entry in the private data folder, found by GIO, tested for PNG and launched.
TEST_F(ProgramShareTest, AnInstalledDesktopApplicationOpensTheCapture)
{
    const QString opened = m_dir.filePath(QStringLiteral("opened"));
    const QString recorder = m_dir.filePath(QStringLiteral("recorder"));
    // The script prints its arguments one per line to a temporary file and then renames it. A
    // rename within a folder is atomic, so once "opened" exists it is complete. Quoting "$@" keeps
    // the space in "Screen Shot.png" from splitting the path in two.
    writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(opened) + ".tmp'\nmv '"
                            + QFile::encodeName(opened) + ".tmp' '" + QFile::encodeName(opened) + "'\n");
    // Without the execute bit the desktop entry's command could not be started.
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // "%f" is the desktop entry code for a single local file path, which the script receives as
    // its argument.
    const QUrl entry = writeDesktopEntry(userApplications(), QStringLiteral("org.qrx.PngViewer"), "image/png;",
                                         QFile::encodeName(recorder) + " %f");

    QRXWorkspace::setShared(nullptr);   // the system's, on GIO
    const QList<QUrl> installed = QRXWorkspace::shared()->installedApplicationURLs();
    ASSERT_TRUE(installed.contains(entry)) << installed.size();
    EXPECT_TRUE(applicationSupportsFramixShareTypes(entry, QStringLiteral("png")));
    EXPECT_FALSE(applicationSupportsFramixShareTypes(entry, QStringLiteral("mp4")));

    // The application gets the capture's own path, also when its name is not UTF-8.
    for (const QByteArray &name : {QByteArray("Screen Shot.png"), QByteArray("bad\xff\xfe.png")}) {
        // Hex, because the second name is not valid text: its two odd bytes show as "fffe".
        SCOPED_TRACE(name.toHex().toStdString());
        delegate = std::make_shared<ThreadCheckingDelegate>();
        // Clears the result of the round before, which would otherwise satisfy the wait below at
        // once.
        QFile::remove(opened);
        // Built and compared as bytes, since a conversion to text and back could alter the second
        // name without the test noticing.
        const QByteArray path = QRXFileName::encode(m_dir.path()) + '/' + name;
        auto info = std::make_shared<QRXSharingCaptureInfo>();
        info->setFileURL(QUrl::fromLocalFile(qrx::test::writeFileNamedByBytes(path, "capture")));
        share(info, profileFor(entry));
        ASSERT_TRUE(delegate->waitForOutcome(10000));
        const auto outcomes = delegate->outcomes();
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(outcomes.first().kind, Kind::Succeeded) << (outcomes.first().error ? outcomes.first().error->localizedFailureReason().toStdString() : "");
        EXPECT_FALSE(delegate->offMainThread);

        // Success means that the application was started, not that the script is done, so its file
        // needs a wait of its own.
        ASSERT_TRUE(qrx::test::waitUntil([&] { return QFile::exists(opened); }, 10000));
        QFile file(opened);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Trimming removes the newline that printf adds after the path.
        EXPECT_EQ(file.readAll().trimmed(), path);
    }
}

} // namespace
