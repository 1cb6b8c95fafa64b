// What the document outputs report: the errors made from script failures, the outcome sequences
// of shares of several captures, and the outcome on a system without a script engine.

#include "AppleScriptOutputsTestSupport.h"

#include <QRXSharing/Platform/QRXScriptRunner.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharingPlugins/MSPowerPoint/MSPowerPointAppleScript.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXRecordingScriptRunner.h>
#include <tests/support/QRXTestPrinters.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qrx;
using namespace qrx::test;
using Kind = QRXTestProgressDelegate::Kind;

namespace {

// The two keys a document output's error may carry. The checks compare the full map, so they also
// prove that nothing else is in it.
const QString kDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString kReasonKey = QStringLiteral("NSLocalizedFailureReason");

// One row: the output, what the runner answers, and the exact code, description and reason of the
// error that must reach the delegate.
struct ErrorCase
{
    const char *output;
    QRXScriptResult answer;   // of the insertion script; a not-installed row answers the installation test
    bool installed;
    qint64 code;
    const char *description;
    const char *reason;
};

// The brief message stands in for the failure reason when there is none; the applications'
// own texts replace both for 5001 and (Office only) -10000.
TEST(DocumentOutputErrors, ScriptFailuresBecomeTheseErrors)
{
    using R = QRXRecordingScriptRunner;
    // A success, given to the rows without the application: their error must come from the
    // installation test alone, as no insertion script is sent.
    const QRXScriptResult none = QRXScriptResult::success({});
    // Some rows differ only in what wins. For -10000 with the brief text "Brief", Excel reports
    // its own activation hint while Pages reports "Brief". For 5001 from the script, Word keeps
    // "Engine says" but replaces "Engine reason". With both a reason and a brief text,
    // PowerPoint's -1728 keeps the reason. An empty error dictionary gives code 0 and the general
    // texts.
    const ErrorCase cases[] = {
        {"MSWord", none, false, 5001, "Unable to share to Microsoft Word", "Word is not installed."},
        {"MSExcel", none, false, 5001, "Unable to share to Microsoft Excel", "Excel is not installed."},
        {"MSPowerPoint", none, false, 5001, "Unable to share to Microsoft PowerPoint", "Powerpoint is not installed."},
        {"iWorkPages", none, false, 5001, "Unable to share to Pages", "Pages is not installed."},
        {"iWorkNumbers", none, false, 5001, "Unable to share to Numbers", "Numbers is not installed."},
        {"iWorkKeynote", none, false, 5001, "Unable to share to Keynote", "Keynote is not installed."},
        // 5001 from the script itself, with texts of the engine's: the description stays.
        {"MSWord", R::failure(5001, "Engine says", "Engine reason"), true, 5001, "Engine says", "Word is not installed."},
        {"MSWord", R::failure(-10000), true, -10000, "Unable to share to Microsoft Word",
         "Make sure Microsoft Word is activated and try again."},
        {"MSExcel", R::failure(-10000, {}, {}, "Brief"), true, -10000, "Unable to share to Microsoft Excel",
         "Make sure Microsoft Excel is activated and try again."},
        {"MSPowerPoint", R::failure(-10000), true, -10000, "Unable to share to Microsoft PowerPoint",
         "Make sure Microsoft PowerPoint is activated and try again."},
        {"iWorkPages", R::failure(-10000, {}, {}, "Brief"), true, -10000, "Unable to share to Pages", "Brief"},
        {"iWorkKeynote", R::failure(-10000), true, -10000, "Unable to share to Keynote", "An unknown error occurred."},
        {"MSWord", R::failure(-1728, {}, {}, "Can't get slide 3."), true, -1728, "Unable to share to Microsoft Word",
         "Can't get slide 3."},
        {"MSPowerPoint", R::failure(-1728, "Described", "Reason", "Brief"), true, -1728, "Described", "Reason"},
        {"iWorkNumbers", R::failure(-2700), true, -2700, "Unable to share to Numbers", "An unknown error occurred."},
        {"MSExcel", QRXScriptResult::failure({}), true, 0, "Unable to share to Microsoft Excel", "An unknown error occurred."},
        // Texts that are no strings count as none.
        {"iWorkPages",
         QRXScriptResult::failure({{QStringLiteral("NSAppleScriptErrorNumber"), -50}, {kDescriptionKey, 12},
                                   {kReasonKey, QVariantList{}}, {QStringLiteral("NSAppleScriptErrorBriefMessage"), 3}}),
         true, -50, "Unable to share to Pages", "An unknown error occurred."},
    };
    const CaptureFiles files;
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.output << " " << c.code << " " << c.reason);
        // A new runner for each row, so neither the installed flag nor an unused answer carries
        // over to the next one.
        QRXRecordingScriptRunner::Scope scripts;
        scripts.runner().setInstalled(c.installed);
        scripts.runner().setAnswers({c.answer});
        auto delegate = std::make_shared<QRXTestProgressDelegate>();
        // Kept in a variable because the outcome is compared by pointer below: the delegate must
        // receive this very object, not an equal copy.
        const QRXCaptureInfoPtr capture = captureAt(files.first);
        const QRXProfilePtr profile = profileFor(outputIdentifier(c.output));

        share(outputIdentifier(c.output), {capture}, delegate, profile);

        const auto outcomes = delegate->outcomes();
        // Checked before first() is called, and it also rules out a second report for the same
        // failure.
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(outcomes.first().kind, Kind::Failed);
        EXPECT_EQ(outcomes.first().capture, capture);
        EXPECT_EQ(outcomes.first().profile, profile);
        ASSERT_TRUE(outcomes.first().error);
        const QRXError &error = *outcomes.first().error;
        EXPECT_EQ(error.domain(), QLatin1String("NSCocoaErrorDomain"));
        EXPECT_EQ(error.code(), c.code);
        // The engine's own keys must not pass through. The last Pages row answers with number -50
        // and a brief message of 3, yet the map holds just the description and the reason, and -50
        // appears only as the code.
        EXPECT_EQ(error.userInfo(), (QVariantMap{{kDescriptionKey, QString::fromUtf8(c.description)},
                                                 {kReasonKey, QString::fromUtf8(c.reason)}}));
        // Both sides are booleans: an installed application must have been sent a script, a
        // missing one must not.
        EXPECT_EQ(scripts.runner().scripts().isEmpty(), !c.installed) << "a missing application gets no script";
    }
}

// One row: an output, how many captures it is given, the runner's answers in order, and the
// reports and scripts that must follow.
struct SequenceCase
{
    const char *name;
    const char *output;
    // 0 asks for the current slide and 1 for a new one. It goes into the profile of every output,
    // including those without slides.
    int slideOption;
    int captures;
    QList<QRXScriptResult> answers;
    std::vector<Kind> outcomes;   // each names the first capture
    // Equal to the number of captures in every row, also where a script fails, because a failure
    // does not stop the remaining ones.
    int scriptsRun;
};

// Shows a failing row by its name in GoogleTest's messages.
void PrintTo(const SequenceCase &c, std::ostream *os)
{
    *os << c.name;
}

// Holds no state of its own: each row builds its files, runner and delegate in the test body.
class ShareSequenceTest : public testing::TestWithParam<SequenceCase>
{
};

// Word and PowerPoint report one success after the last capture; Pages and Keynote one per
// capture; after a failure nothing more is reported, though the remaining captures are still sent.
TEST_P(ShareSequenceTest, ReportsThisSequence)
{
    const SequenceCase &c = GetParam();
    const CaptureFiles files;
    QRXRecordingScriptRunner::Scope scripts;
    scripts.runner().setAnswers(c.answers);
    auto delegate = std::make_shared<QRXTestProgressDelegate>();
    QList<QRXCaptureInfoPtr> captures;
    // Even positions take the first file and odd ones the second, so neighbouring captures in a
    // share differ.
    for (int i = 0; i < c.captures; ++i)
        captures << captureAt(i % 2 ? files.second : files.first);
    const QRXProfilePtr profile =
        profileFor(outputIdentifier(c.output), QVariantMap{{QStringLiteral("slideOption"), c.slideOption}});

    share(outputIdentifier(c.output), captures, delegate, profile);

    const auto outcomes = delegate->outcomes();
    // An ASSERT, because at() on the expected vector would throw if there were more reports than
    // expected.
    ASSERT_EQ(outcomes.size(), qsizetype(c.outcomes.size()));
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes.at(i).kind, c.outcomes.at(i)) << i;
        // The reports after the second and third capture still name the first one, so a host
        // cannot tell from the capture how far a share has got.
        EXPECT_EQ(outcomes.at(i).capture, captures.first()) << i;
        EXPECT_EQ(outcomes.at(i).profile, profile) << i;
        EXPECT_FALSE(outcomes.at(i).message) << i;
    }
    // The delegate's events include more than outcomes, so equal counts mean that nothing but the
    // outcomes was reported.
    EXPECT_EQ(delegate->events().size(), outcomes.size()) << "no progress reports";
    EXPECT_EQ(scripts.runner().scripts().size(), c.scriptsRun);
    // A share of nothing must not reach the runner at all, so its runs are checked as well as its
    // scripts.
    if (c.captures == 0) {
        EXPECT_TRUE(scripts.runner().runs().isEmpty());
    }
}

// The two answers the rows below are built from; an output reacts to whether a script failed, and
// these rows do not check the error's texts.
const QRXScriptResult ok = QRXScriptResult::success({});
const QRXScriptResult failed = QRXRecordingScriptRunner::failure(-1728, {}, {}, QStringLiteral("Can't get it."));

// The second-fails rows show the two ways of reporting. With answers ok, failed, ok, Word gives a
// single failure, as its success would only have come at the end, while Pages gives a success,
// then a failure, and is silent about the third. PowerPointThreeFirstFails has two failing scripts
// and still one report.
INSTANTIATE_TEST_SUITE_P(
    AppleScriptOutputs, ShareSequenceTest,
    testing::Values(
        SequenceCase{"WordOne", "MSWord", 0, 1, {ok}, {Kind::Succeeded}, 1},
        SequenceCase{"WordThree", "MSWord", 0, 3, {ok, ok, ok}, {Kind::Succeeded}, 3},
        SequenceCase{"WordThreeSecondFails", "MSWord", 0, 3, {ok, failed, ok}, {Kind::Failed}, 3},
        SequenceCase{"WordNone", "MSWord", 0, 0, {}, {}, 0},
        SequenceCase{"PowerPointThree", "MSPowerPoint", 0, 3, {ok, ok, ok}, {Kind::Succeeded}, 3},
        SequenceCase{"PowerPointThreeFirstFails", "MSPowerPoint", 0, 3, {failed, ok, failed}, {Kind::Failed}, 3},
        SequenceCase{"PowerPointNone", "MSPowerPoint", 0, 0, {}, {}, 0},
        SequenceCase{"PagesThree", "iWorkPages", 0, 3, {ok, ok, ok}, {Kind::Succeeded, Kind::Succeeded, Kind::Succeeded}, 3},
        SequenceCase{"PagesThreeFirstFails", "iWorkPages", 0, 3, {failed, ok, ok}, {Kind::Failed}, 3},
        SequenceCase{"PagesThreeSecondFails", "iWorkPages", 0, 3, {ok, failed, ok}, {Kind::Succeeded, Kind::Failed}, 3},
        SequenceCase{"PagesNone", "iWorkPages", 0, 0, {}, {}, 0},
        SequenceCase{"KeynoteTwo", "iWorkKeynote", 0, 2, {ok, ok}, {Kind::Succeeded, Kind::Succeeded}, 2},
        SequenceCase{"KeynoteNone", "iWorkKeynote", 1, 0, {}, {}, 0},
        SequenceCase{"ExcelFails", "MSExcel", 0, 1, {failed}, {Kind::Failed}, 1},
        SequenceCase{"NumbersOne", "iWorkNumbers", 0, 1, {ok}, {Kind::Succeeded}, 1}),
    [](const testing::TestParamInfo<SequenceCase> &param) { return std::string(param.param.name); });

// A share of several puts every capture on a new slide whatever the profile says; a share of one
// capture, by either operation, follows the profile.
TEST(SlideOutputs, SeveralCapturesGoOnNewSlides)
{
    const CaptureFiles files;
    const QList<QRXCaptureInfoPtr> three{captureAt(files.first), captureAt(files.second), captureAt(files.first)};
    // The profile asks for the current slide, the opposite of what a share of several must do, so
    // a handler that followed it would fail the checks below.
    const QVariantMap currentSlide{{QStringLiteral("slideOption"), 0}};
    {
        QRXRecordingScriptRunner::Scope scripts;
        share(outputIdentifier("MSPowerPoint"), three, std::make_shared<QRXTestProgressDelegate>(),
              profileFor(outputIdentifier("MSPowerPoint"), currentSlide));
        QStringList expected;
        // The expected scripts come from the same function as the output uses, so this checks
        // which script is chosen and in what order, not its wording.
        for (const QRXCaptureInfoPtr &capture : three)
            expected << MSPowerPointAppleScript::getAddSlideScriptTextWithURL(capture->fileURL());
        EXPECT_EQ(scripts.runner().scripts(), expected);
    }
    // With a single capture both settings must have their effect, which shows that the new-slide
    // rule depends on the number of captures.
    for (const int option : {0, 1}) {
        SCOPED_TRACE(option);
        QRXRecordingScriptRunner::Scope scripts;
        const QList<QRXCaptureInfoPtr> one{captureAt(files.second)};
        const QRXProfilePtr profile =
            profileFor(outputIdentifier("MSPowerPoint"), QVariantMap{{QStringLiteral("slideOption"), option}});
        share(outputIdentifier("MSPowerPoint"), one, std::make_shared<QRXTestProgressDelegate>(), profile);
        const QUrl url = one.first()->fileURL();
        // Exactly one script is expected: the new-slide text for option 1, the current-slide text
        // for option 0, both for the second file.
        EXPECT_EQ(scripts.runner().scripts(),
                  QStringList{option ? MSPowerPointAppleScript::getAddSlideScriptTextWithURL(url)
                                     : MSPowerPointAppleScript::getCurrentSlideScriptTextWithURL(url)});
    }
    {
        QRXRecordingScriptRunner::Scope scripts;
        // The first two captures are enough to count as several; the profile again asks for the
        // current slide.
        share(outputIdentifier("iWorkKeynote"), three.mid(0, 2), std::make_shared<QRXTestProgressDelegate>(),
              profileFor(outputIdentifier("iWorkKeynote"), currentSlide));
        const QStringList sent = scripts.runner().scripts();
        ASSERT_EQ(sent.size(), 2);
        // Only the line that makes the slide is looked for, not the full script. The line break
        // and the indentation are part of the match, so a change in the script's layout fails here
        // too.
        for (const QString &script : sent)
            EXPECT_TRUE(script.contains(QLatin1String("\n   set aSlide to make new slide at after"))) << script.toStdString();
    }
}

// Without a script engine (no osascript on the PATH, as on Linux) every document output reports
// its application as not installed, and the mail output an unsupported client unless Outlook is
// the default mail handler.
TEST(LinuxDefault, OutputsReportTheirApplicationMissing)
{
    // An existing but empty directory as the whole PATH means that no program can be found by
    // name, so the result is the same on a machine that does have osascript.
    QTemporaryDir emptyBin;
    // Saved before it is overwritten, as the variable belongs to the whole process and later tests
    // need the real value.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    // Removes any runner set earlier, so the outputs use the default one and not a recorder with
    // prepared answers.
    QRXScriptRunner::setShared(nullptr);
    // Nothing is registered here yet, neither a mailto handler nor an application, so the mail row
    // finds no Outlook whatever the machine has installed.
    QRXFakeWorkspace::Scope workspace;
    const CaptureFiles files;
    // The document outputs fail with 5001 and their own texts. The mail output fails earlier, at
    // the client check, and so has code 0.
    const struct
    {
        const char *output;
        qint64 code;
        QString description;
        QString reason;
    } cases[] = {
        {"MSWord", 5001, QStringLiteral("Unable to share to Microsoft Word"), QStringLiteral("Word is not installed.")},
        {"MSExcel", 5001, QStringLiteral("Unable to share to Microsoft Excel"), QStringLiteral("Excel is not installed.")},
        {"MSPowerPoint", 5001, QStringLiteral("Unable to share to Microsoft PowerPoint"),
         QStringLiteral("Powerpoint is not installed.")},
        {"iWorkPages", 5001, QStringLiteral("Unable to share to Pages"), QStringLiteral("Pages is not installed.")},
        {"iWorkNumbers", 5001, QStringLiteral("Unable to share to Numbers"), QStringLiteral("Numbers is not installed.")},
        {"iWorkKeynote", 5001, QStringLiteral("Unable to share to Keynote"), QStringLiteral("Keynote is not installed.")},
        {"Email", 0, QStringLiteral("Unsupported email client"),
         QCoreApplication::applicationName() + QStringLiteral(" only supports Microsoft Outlook.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        auto delegate = std::make_shared<QRXTestProgressDelegate>();
        // No dictionary is given, so each output is shared with its default profile.
        share(outputIdentifier(c.output), {captureAt(files.first)}, delegate, profileFor(outputIdentifier(c.output)));
        const auto outcomes = delegate->outcomes();
        ASSERT_EQ(outcomes.size(), 1);
        ASSERT_TRUE(outcomes.first().error);
        EXPECT_EQ(outcomes.first().error->code(), c.code);
        // Read through the error's accessors this time, while the earlier tests compare the user
        // info map itself.
        EXPECT_EQ(outcomes.first().error->localizedDescription(), c.description);
        EXPECT_EQ(outcomes.first().error->localizedFailureReason(), c.reason);
    }

    // Outlook as the default mail handler: the script is sent, and the engine's absence is the
    // error the mail output reports as it is.
    workspace.workspace().setSchemeHandler(QStringLiteral("mailto"),
                                           QUrl::fromLocalFile(QStringLiteral("/Applications/Microsoft Outlook.app")));
    // A new delegate, so that the single outcome expected below belongs to this share and not to
    // the mail row of the loop.
    auto delegate = std::make_shared<QRXTestProgressDelegate>();
    share(outputIdentifier("Email"), {captureAt(files.first)}, delegate, profileFor(outputIdentifier("Email")));
    // The saved value goes back right after the last share that needs the empty PATH and ahead of
    // the checks below, which may end the test early.
    qputenv("PATH", path);
    const auto outcomes = delegate->outcomes();
    ASSERT_EQ(outcomes.size(), 1);
    ASSERT_TRUE(outcomes.first().error);
    // 5001 instead of the 0 seen in the loop shows that the client check now passed and the
    // failure came from running the script.
    EXPECT_EQ(outcomes.first().error->code(), 5001);
    // The mail output adds no texts of its own, unlike the document outputs, so the map must equal
    // the one the script runner supplies.
    EXPECT_EQ(outcomes.first().error->userInfo(), QRXScriptRunner::applicationNotInstalledErrorInfo());
}

} // namespace
