// The mail output: which mail clients it accepts, what each mode sends and reports, the clipboard
// it pastes from, and scripts started on a worker thread running on the main thread.

#include "AppleScriptOutputsTestSupport.h"

#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXRecordingScriptRunner.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

const QString kOutlookIdentifier = QStringLiteral("com.microsoft.Outlook");
const QUrl kOutlookEntry = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/com.microsoft.Outlook.desktop"));

// With embed true the captures are pasted into the mail one by one; with false they are attached
// together. The tests below choose the mode through this one key.
QRXProfilePtr mailProfile(bool embed)
{
    return profileFor(outputIdentifier("Email"), QVariantMap{{QStringLiteral("embedCapture"), embed}});
}

// Each row sets up a default mail client and an installed or missing Outlook, then shares one
// capture. A supported row must end in one success and one script, an unsupported one in a single
// error with nothing run.
TEST(EmailClients, OutlookAsDefaultOrInstalledIsSupported)
{
    const struct
    {
        const char *defaultClient;   // the mailto handler's file path; "" for none
        bool outlookInstalled;
        bool supported;
    } cases[] = {
        {"/Applications/Microsoft Outlook.app", false, true},
        {"/opt/mail/Microsoft Outlook.desktop", false, true},
        {"/usr/share/applications/thunderbird.desktop", true, true},
        {"", true, true},
        {"/usr/share/applications/thunderbird.desktop", false, false},
        {"/usr/share/applications/outlook.desktop", false, false},   // the name must hold "Microsoft Outlook"
        {"", false, false},
    };
    // The image files serve every row, while the workspace, the script runner and the delegate are
    // made anew inside the loop, so no row sees the handler or the scripts of the row before.
    const CaptureFiles files;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.defaultClient << "\" installed " << c.outlookInstalled);
        QRXFakeWorkspace::Scope workspace;
        // An empty string has the terminating zero as its first character, so those rows register
        // no mailto handler at all.
        if (*c.defaultClient)
            workspace.workspace().setSchemeHandler(QStringLiteral("mailto"), QUrl::fromLocalFile(QString::fromUtf8(c.defaultClient)));
        if (c.outlookInstalled)
            workspace.workspace().addApplication(kOutlookIdentifier, kOutlookEntry);
        QRXRecordingScriptRunner::Scope scripts;
        auto delegate = std::make_shared<QRXTestProgressDelegate>();

        share(outputIdentifier("Email"), {captureAt(files.first)}, delegate, mailProfile(false));

        const auto outcomes = delegate->outcomes();
        ASSERT_EQ(outcomes.size(), 1);
        if (c.supported) {
            EXPECT_EQ(outcomes.first().kind, Kind::Succeeded);
            EXPECT_EQ(scripts.runner().scripts().size(), 1);
            continue;
        }
        EXPECT_TRUE(scripts.runner().runs().isEmpty());
        ASSERT_TRUE(outcomes.first().error);
        const QRXError &error = *outcomes.first().error;
        EXPECT_EQ(error.domain(), QLatin1String("NSCocoaErrorDomain"));
        EXPECT_EQ(error.code(), 0);
        // The whole map is compared, so an additional key in the error would fail the row as
        // surely as a wrong text.
        EXPECT_EQ(error.userInfo(),
                  (QVariantMap{{QStringLiteral("NSLocalizedDescription"), QStringLiteral("Unsupported email client")},
                               {QStringLiteral("NSLocalizedFailureReason"),
                                QCoreApplication::applicationName() + QStringLiteral(" only supports Microsoft Outlook.")}}));
    }
}

// One row of the sequence test: how the mail is set up, what the script runner answers, and the
// reports and script count expected from it.
struct MailCase
{
    const char *name;
    bool embed;
    bool supported;
    int captures;
    // Handed to the runner in the order the scripts are expected; empty in the rows that expect no
    // script.
    QList<QRXScriptResult> answers;
    std::vector<Kind> outcomes;
    int scriptsRun;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MailCase. Without it a failing row would be shown as raw bytes rather than by name.
void PrintTo(const MailCase &c, std::ostream *os)
{
    *os << c.name;
}

class MailShareTest : public testing::TestWithParam<MailCase>
{
};

// Attaching is one script and one report; pasting runs one script per capture, each success
// reported; after a failure the follow-up scripts still run but report nothing. A script's error
// reaches the host as its own dictionary.
TEST_P(MailShareTest, ReportsThisSequence)
{
    const MailCase &c = GetParam();
    const CaptureFiles files;
    QRXFakeWorkspace::Scope workspace;
    if (c.supported)
        workspace.workspace().addApplication(kOutlookIdentifier, kOutlookEntry);
    QRXRecordingScriptRunner::Scope scripts;
    scripts.runner().setAnswers(c.answers);
    auto delegate = std::make_shared<QRXTestProgressDelegate>();
    QList<QRXCaptureInfoPtr> captures;
    // The two files alternate: three captures are the first, the second and the first file again,
    // each in a capture object of its own.
    for (int i = 0; i < c.captures; ++i)
        captures << captureAt(i % 2 ? files.second : files.first);

    share(outputIdentifier("Email"), captures, delegate, mailProfile(c.embed));

    const auto outcomes = delegate->outcomes();
    // Stops the test on a wrong count, because the loop below indexes the expected list with the
    // positions of the actual one.
    ASSERT_EQ(outcomes.size(), qsizetype(c.outcomes.size()));
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes.at(i).kind, c.outcomes.at(i)) << i;
        // Every report names the first capture, even the second and third success of a pasted
        // share. With no captures the loop is not entered, so first() is not called on an empty
        // list.
        EXPECT_EQ(outcomes.at(i).capture, captures.first()) << i;
        // A failure in an unsupported row comes from the client check and has no script answer to
        // compare with. In the supported rows that fail, the refused answer is the first one,
        // which is why answers.first() is the right dictionary.
        if (outcomes.at(i).kind == Kind::Failed && c.supported) {
            EXPECT_EQ(outcomes.at(i).error->code(), -1743);
            EXPECT_EQ(outcomes.at(i).error->userInfo(), c.answers.first().errorInfo());
        }
    }
    EXPECT_EQ(scripts.runner().scripts().size(), c.scriptsRun);
}

const QRXScriptResult ok = QRXScriptResult::success({});
const QRXScriptResult refused = QRXRecordingScriptRunner::failure(-1743, {}, {}, QStringLiteral("Not authorised."));

// The lambda makes the row name the last part of the test name, as in
// AppleScriptOutputs/MailShareTest.ReportsThisSequence/AttachThree, so names must be unique and
// free of spaces. EmbedFirstFails shows the rule after a failure: the answers are refused, ok, ok,
// three scripts run, and the only report is the failure.
INSTANTIATE_TEST_SUITE_P(
    AppleScriptOutputs, MailShareTest,
    testing::Values(MailCase{"AttachThree", false, true, 3, {ok}, {Kind::Succeeded}, 1},
                    MailCase{"AttachFails", false, true, 2, {refused}, {Kind::Failed}, 1},
                    MailCase{"EmbedThree", true, true, 3, {ok, ok, ok}, {Kind::Succeeded, Kind::Succeeded, Kind::Succeeded}, 3},
                    MailCase{"EmbedFirstFails", true, true, 3, {refused, ok, ok}, {Kind::Failed}, 3},
                    MailCase{"EmbedUnsupported", true, false, 3, {}, {Kind::Failed}, 0},
                    MailCase{"EmbedNone", true, true, 0, {}, {}, 0},
                    MailCase{"AttachNone", false, true, 0, {}, {}, 0}),
    [](const testing::TestParamInfo<MailCase> &param) { return std::string(param.param.name); });

// Each pasting script finds its own capture on the clipboard; a file that is no image leaves it
// empty, and the script runs all the same.
TEST(EmailEmbed, EachScriptPastesItsOwnCapture)
{
    const CaptureFiles files;
    QRXFakeWorkspace::Scope workspace;
    workspace.workspace().addApplication(kOutlookIdentifier, kOutlookEntry);

    // Looks at the clipboard at the moment each script runs, then lets the base class record and
    // answer it. A look after the share could show only what the last capture left there.
    class ClipboardRecorder : public QRXRecordingScriptRunner
    {
    public:
        QRXScriptResult run(const QString &source) override
        {
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            // A default QSize is invalid, with width and height -1, so it stands for "no image"
            // and cannot be mistaken for the size of a real one.
            clipboardSizes << (data && data->hasImage() ? qvariant_cast<QImage>(data->imageData()).size() : QSize());
            return QRXRecordingScriptRunner::run(source);
        }
        QList<QSize> clipboardSizes;
    };
    auto runner = std::make_shared<ClipboardRecorder>();
    QRXScriptRunner::setShared(runner);
    const QString notAnImage = files.folder + QStringLiteral("/notes.txt");
    QFile text(notAnImage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();

    auto delegate = std::make_shared<QRXTestProgressDelegate>();
    // The text file goes between the two images on purpose: its empty entry shows that the 480 by
    // 270 image pasted before it was cleared, not left for the next script.
    share(outputIdentifier("Email"), {captureAt(files.second), captureAt(notAnImage), captureAt(files.first)}, delegate,
          mailProfile(true));
    // Takes the recorder out of use for later tests. The local pointer still owns it, so the
    // recorded sizes can be read below.
    QRXScriptRunner::setShared(nullptr);

    EXPECT_EQ(runner->clipboardSizes, (QList<QSize>{{480, 270}, QSize(), {2000, 1000}}));
    EXPECT_EQ(delegate->outcomes().size(), 3);
}

// Started on a worker thread, every script (and the clipboard) is handled on the main thread
// while the worker waits.
TEST(EmailThreads, ScriptsStartedOnAWorkerRunOnTheMainThread)
{
    const CaptureFiles files;
    QRXFakeWorkspace::Scope workspace;
    workspace.workspace().addApplication(kOutlookIdentifier, kOutlookEntry);
    QRXRecordingScriptRunner::Scope scripts;
    auto delegate = std::make_shared<QRXTestProgressDelegate>();
    // Captures and profile are made before the worker starts. The lambda holds them by reference,
    // which is valid because the thread is joined before they go out of scope.
    const QList<QRXCaptureInfoPtr> captures{captureAt(files.first), captureAt(files.second)};
    const QRXProfilePtr profile = mailProfile(true);

    std::atomic<bool> done = false;
    std::thread worker([&] {
        share(outputIdentifier("Email"), captures, delegate, profile);
        done = true;
    });
    // The main thread must stay free to handle the scripts here. Joining straight away would leave
    // it waiting for a worker that is itself waiting for the main thread.
    const bool finished = waitUntil([&] { return done.load(); }, 10000);
    // The join comes before the assertion, since a failed ASSERT returns, and destroying a thread
    // that is still joinable ends the whole program.
    worker.join();
    ASSERT_TRUE(finished);

    const auto runs = scripts.runner().runs();
    ASSERT_EQ(runs.size(), 2);
    for (const auto &run : runs)
        EXPECT_TRUE(run.onMainThread);
    EXPECT_EQ(delegate->outcomes().size(), 2);

    // Started on the main thread, the scripts run there at once.
    QRXRecordingScriptRunner::Scope again;
    share(outputIdentifier("Email"), captures, std::make_shared<QRXTestProgressDelegate>(), profile);
    // The second recorder counts only its own share, so two runs are expected here, not four.
    ASSERT_EQ(again.runner().runs().size(), 2);
    EXPECT_TRUE(again.runner().runs().first().onMainThread);
}

} // namespace
