/*
 * Runs ClipharborOMatic's upload pipeline against a local fake of the service and checks what was
 * sent and what was reported. PipelineFixture points the client at the fake through a user default
 * and scripts a run that succeeds; a test then replaces single replies or changes the job to force
 * another path. RecordingDelegate collects progress and the final outcome, while the fake's call
 * record shows the order and parameters of the requests. The remaining tests check title
 * correction, the error table and the choice of base address without running an upload.
 */
#include "ClipharborFakeService.h"

#include <QRXSharingPlugins/Clipharbor/ClipharborBuildSettings.h>
#include <QRXSharingPlugins/Clipharbor/ClipharborOMatic.h>
#include <QRXSharingPlugins/Clipharbor/ClipharborOMaticDelegateProtocol.h>
#include <QRXSharingPlugins/Clipharbor/ProgressObserver.h>

#include <QRXSharing/Platform/QRXUserDefaults.h>

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <tests/support/QRXTestNetworkState.h>
#include <tests/support/QRXFakeCloudAccount.h>
#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

using namespace qrx;
using qrx::test::ClipharborFakeService;
using qrx::test::QRXLoopbackResponse;
using Call = ClipharborFakeService::Call;

namespace {

const QString kEmail = QStringLiteral("ann@example.com");
const QString kToken = QStringLiteral("tok-1");

// The kind stays none until a callback arrives, so a run that reports nothing fails the kind
// checks. The info is filled for success and the error for failure.
struct Outcome
{
    enum Kind { none, succeeded, cancelled, failed } kind = none;
    QVariantMap info;
    std::optional<QRXError> error;
};

// Serves as both the upload delegate and the progress observer. The mutex is needed because the
// asynchronous run reports from a worker while the test polls outcomeCount().
class RecordingDelegate : public ClipharborOMaticDelegateProtocol, public ProgressObserver
{
public:
    void uploadSucceededWithUploadInfo(const QVariantMap &info) override { set({Outcome::succeeded, info, {}}); }
    void uploadCancelled() override { set({Outcome::cancelled, {}, {}}); }
    void uploadFailedWithError(const std::optional<QRXError> &error) override { set({Outcome::failed, {}, error}); }
    bool updateProgress(float percent, qint64 bytesSent, qint64 totalSize, const QVariant &) override
    {
        QMutexLocker locker(&m_mutex);
        // Percentages are rounded to whole numbers so that tests can compare them exactly.
        percents.append(int(std::lround(percent)));
        bytes.append(bytesSent);
        total = totalSize;
        // The callback runs with m_mutex held, so it must not call outcome() or outcomeCount(),
        // which would deadlock on the same mutex.
        if (onProgress)
            onProgress(percent);
        return true;
    }
    Outcome outcome() const
    {
        QMutexLocker locker(&m_mutex);
        return m_outcome;
    }
    int outcomeCount() const
    {
        QMutexLocker locker(&m_mutex);
        return m_count;
    }

    // These fields are public and read without the lock, so read them only when no upload is
    // running.
    QList<int> percents;
    QList<qint64> bytes;
    qint64 total = 0;
    std::function<void(float)> onProgress;

private:
    // Keeps only the latest outcome but counts them all, so a test can tell one report from
    // several.
    void set(const Outcome &outcome)
    {
        QMutexLocker locker(&m_mutex);
        m_outcome = outcome;
        ++m_count;
    }
    mutable QMutex m_mutex;
    Outcome m_outcome;
    int m_count = 0;
};

struct PipelineFixture : ::testing::Test
{
    PipelineFixture()
    {
        // The client takes its endpoint from this default. Setting it again redirects the next
        // run, which the cancellation test relies on for its fresh services.
        QRXUserDefaults::standardUserDefaults().setObject(service.endpoint(), QStringLiteral("ClipharborAPI"));
        omatic->setDelegate(delegate);
        // The replies from here on describe a run in which everything succeeds and the folder
        // already exists. Clipharbor.Upload.GetInfo is left out, so a run that asks for it without
        // a test's own reply gets error 2.
        service.on(QStringLiteral("Clipharbor.User.GetInfo"),
                   ClipharborFakeService::ok("<userInfo><userName>ann</userName><userId>7</userId></userInfo>"));
        service.on(QStringLiteral("Clipharbor.MediaGroup.FindByUserAndTitle"),
                   ClipharborFakeService::ok("<mediaGroupId>g1</mediaGroupId>"));
        // The created folder has another id than the found one, so the reported folderId shows
        // which way the run went: g1 for found, g2 for created.
        service.on(QStringLiteral("Clipharbor.MediaGroup.Create"), ClipharborFakeService::ok("<mediaGroupId>g2</mediaGroupId>"));
        service.on(QStringLiteral("Clipharbor.MediaGroup.SetAccess"), ClipharborFakeService::ok("<status>ok</status>"));
        service.on(QStringLiteral("Clipharbor.Customization.MediaGroup.SetCustomizationGuidFromTemplate"),
                   ClipharborFakeService::ok("<linkUrl>x</linkUrl>"));
        service.on(QStringLiteral("Clipharbor.MediaSet.Create"), ClipharborFakeService::ok("<mediaSetId>s1</mediaSetId>"));
        service.on(QStringLiteral("Clipharbor.MediaGroup.AddMediaSet"),
                   ClipharborFakeService::ok("<status>media set successfully added</status>"));
        service.on(QStringLiteral("Clipharbor.Upload.BeginUpload"), ClipharborFakeService::ok("<mediaId>m1</mediaId>"));
        service.on(QStringLiteral("Clipharbor.Upload.AppendData"), ClipharborFakeService::ok("<status>ok</status>"));
        service.on(QStringLiteral("Clipharbor.MediaSet.SetDefaultMedia"), ClipharborFakeService::ok("<update>success</update>"));
        service.on(QStringLiteral("Clipharbor.MediaSet.Delete"), ClipharborFakeService::ok("<status>deleted</status>"));
        for (const char *flag : {"SetIsCommentEnabled", "SetIsCommentVisible", "SetIsCommentEmailNotificationEnabled"})
            service.on(QStringLiteral("Clipharbor.MediaSet.") + QLatin1String(flag), ClipharborFakeService::ok("<status>x</status>"));
    }
    // User defaults and the network state outlive the fixture, so both are put back here;
    // otherwise the next test would inherit a dead endpoint or an offline network.
    ~PipelineFixture() override
    {
        QRXUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("ClipharborAPI"));
        qrx::test::QRXTestNetworkState::install(std::nullopt);
    }

    QString writeFile(qint64 size, const QString &name = QStringLiteral("capture.mp4"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(size, Qt::Uninitialized);
        // The alphabet repeats every 26 bytes, which does not divide the chunk size. Offset 100000
        // therefore holds 'e' (100000 % 26 = 4), and a chunk read from the start of the file by
        // mistake would not match.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        file.write(bytes);
        // The file object closes as it goes out of scope, which flushes the data before an upload
        // reads the path.
        return path;
    }

    // Builds a job that succeeds with the default replies. Pass std::nullopt as the token for a
    // job without one.
    ClipharborOMatic::Job job(const QString &path, std::optional<QString> token = kToken)
    {
        ClipharborOMatic::Job j;
        // The colon in the title is not allowed by the service's title rules, so the created media
        // set should carry "My_ clip" instead.
        j.mediaProperties = ClipharborOMaticFileProperties::filePropertiesWithTitle(QStringLiteral("My: clip"), QSizeF(0, 0),
                                                                                   QUrl::fromLocalFile(path));
        j.authCode = token;
        j.folderName = QStringLiteral("Framix");
        j.responder = delegate;
        j.userEmail = kEmail;
        return j;
    }

    // Lists the offsets in the order the service received them. A missing or unreadable parameter
    // counts as 0, so a plain 0 does not prove that the offset was sent.
    QList<qint64> appendOffsets() const
    {
        QList<qint64> offsets;
        for (const Call &call : service.calls(QStringLiteral("Clipharbor.Upload.AppendData")))
            offsets.append(call.parameters.value(QStringLiteral("offset")).toLongLong());
        return offsets;
    }
    QList<qint64> appendLengths() const
    {
        QList<qint64> lengths;
        for (const Call &call : service.calls(QStringLiteral("Clipharbor.Upload.AppendData")))
            lengths.append(call.parameters.value(QStringLiteral("dataLength")).toLongLong());
        return lengths;
    }

    QTemporaryDir dir;
    // Members are destroyed in reverse order, so the fixture lets go of the delegate and the
    // uploader before the service and the directory disappear.
    ClipharborFakeService service;
    std::shared_ptr<ClipharborOMatic> omatic = ClipharborOMatic::clipharborOMatic();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(PipelineFixture, PublishesIntoAnExistingFolderInChunksReadFromDisk)
{
    const QString path = writeFile(250000);
    // uploadData() works through the whole run before it returns, so the outcome can be checked
    // right after it.
    omatic->uploadData(job(path));

    const Outcome outcome = delegate->outcome();
    ASSERT_EQ(outcome.kind, Outcome::succeeded) << outcome.error.value_or(QRXError()).localizedDescription().toStdString();
    EXPECT_EQ(outcome.info, (QVariantMap{{QStringLiteral("mediaSetId"), QStringLiteral("s1")}, {QStringLiteral("folderId"), QStringLiteral("g1")}}));
    // 250000 bytes make two full chunks of 100000 and a last one of 50000.
    EXPECT_EQ(appendOffsets(), (QList<qint64>{0, 100000, 200000}));
    EXPECT_EQ(appendLengths(), (QList<qint64>{100000, 100000, 50000}));
    // The chunk values fit 15 + 80 * sent / total: 100000 of 250000 gives 47, 200000 gives 79 and
    // the full size gives 95. The values around them come from the steps before and after the
    // data.
    EXPECT_EQ(delegate->percents, (QList<int>{5, 10, 47, 79, 95, 95, 100}));
    EXPECT_EQ(delegate->total, 250000);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The middle chunk is compared with the file because its offset is neither zero nor the end,
    // so a wrong seek would show.
    const Call second = service.calls(QStringLiteral("Clipharbor.Upload.AppendData")).at(1);
    file.seek(100000);
    EXPECT_EQ(second.parameters.value(QStringLiteral("fileData")), file.read(100000));
    EXPECT_EQ(second.authorization, "Bearer " + kToken.toUtf8());

    // The folder was found, so none may be created, and a successful run must not remove its media
    // set.
    EXPECT_TRUE(service.calls(QStringLiteral("Clipharbor.MediaGroup.Create")).isEmpty());
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaSet.Create")).first().parameters.value(QStringLiteral("title")), "My_ clip");
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaSet.SetIsCommentEnabled")).first().parameters.value(QStringLiteral("isCommentEnabled")),
              "false");
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaSet.SetIsCommentEmailNotificationEnabled")).size(), 1);
    EXPECT_TRUE(service.calls(QStringLiteral("Clipharbor.MediaSet.Delete")).isEmpty());
}

TEST_F(PipelineFixture, CreatesAMissingFolderHiddenWithTheHostTemplate)
{
    // A successful answer without a mediaGroupId means that the folder does not exist, which is
    // different from a failed look-up.
    service.on(QStringLiteral("Clipharbor.MediaGroup.FindByUserAndTitle"), ClipharborFakeService::ok("<nothing/>"));
    omatic->uploadData(job(writeFile(10)));
    ASSERT_EQ(delegate->outcome().kind, Outcome::succeeded);
    EXPECT_EQ(delegate->outcome().info.value(QStringLiteral("folderId")), QStringLiteral("g2"));
    const Call create = service.calls(QStringLiteral("Clipharbor.MediaGroup.Create")).first();
    EXPECT_EQ(create.parameters.value(QStringLiteral("description")), "Place for sharing");
    // A new folder also needs its access level and its template set, two calls that the run into
    // an existing folder does not need.
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaGroup.SetAccess")).first().parameters.value(QStringLiteral("accessLevel")),
              "Hidden");
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.Customization.MediaGroup.SetCustomizationGuidFromTemplate")).size(), 1);
}

TEST_F(PipelineFixture, ChunkSizeHalvesOnFailureAndResumesAtTheReceivedCount)
{
    int appends = 0;
    service.on(QStringLiteral("Clipharbor.Upload.AppendData"), [&appends](const Call &) {
        // Only the second append fails; the first and all later ones succeed.
        return ++appends == 2 ? ClipharborFakeService::fail(53) : ClipharborFakeService::ok("<status>ok</status>");
    });
    service.on(QStringLiteral("Clipharbor.Upload.GetInfo"),
               ClipharborFakeService::ok("<uploadInfo><totalReceived>60000</totalReceived></uploadInfo>"));
    omatic->uploadData(job(writeFile(250000)));
    ASSERT_EQ(delegate->outcome().kind, Outcome::succeeded);
    // After the failure the chunk size drops from 100000 to 50000 and stays there. Sending resumes
    // at 60000, so the starts are 60000, 110000, 160000 and 210000, with 40000 bytes left for the
    // last chunk.
    EXPECT_EQ(appendOffsets(), (QList<qint64>{0, 100000, 60000, 110000, 160000, 210000}));
    EXPECT_EQ(appendLengths(), (QList<qint64>{100000, 100000, 50000, 50000, 50000, 40000}));
    EXPECT_TRUE(service.calls(QStringLiteral("Clipharbor.Upload.GetInfo")).first().authorization.startsWith("Bearer "));
}

TEST_F(PipelineFixture, SixFailedAppendsInARowEndTheUpload)
{
    service.on(QStringLiteral("Clipharbor.Upload.AppendData"), ClipharborFakeService::fail(53, "busy"));
    // This answer has no totalReceived element, so the service gives no count to resume from.
    service.on(QStringLiteral("Clipharbor.Upload.GetInfo"), ClipharborFakeService::ok("<uploadInfo/>"));
    omatic->uploadData(job(writeFile(250000)));
    ASSERT_EQ(delegate->outcome().kind, Outcome::failed);
    EXPECT_EQ(delegate->outcome().error->code(), 53);
    // Each failure halves the chunk, but not below 4000: 6250 would become 3125 and is raised to
    // 4000. The sixth failure in a row ends the run with the service's own code.
    EXPECT_EQ(appendLengths(), (QList<qint64>{100000, 50000, 25000, 12500, 6250, 4000}));
    // The media set was created before the first append, so a failed upload has to remove it.
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaSet.Delete")).size(), 1);
}

TEST_F(PipelineFixture, CancelDuringTheChunksDeletesTheSetAndReportsCancellation)
{
    delegate->onProgress = [this](float percent) {
        // The values before the data are 5 and 10, so the first one above 15 is the 47 of the
        // first chunk. The cancel thus falls in the middle of the data.
        if (percent > 15)
            omatic->cancelUpload();
    };
    omatic->uploadData(job(writeFile(250000)));
    EXPECT_EQ(delegate->outcome().kind, Outcome::cancelled);
    // The second append still reaches the service after the cancel, but the third, at 200000, does
    // not.
    EXPECT_EQ(appendOffsets(), (QList<qint64>{0, 100000}));
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaSet.Delete")).size(), 1);
    EXPECT_FALSE(omatic->cancelled());
}

// A cancel at any moment ends the run with one cancellation report, and nothing more is sent
// (a completed media set is removed again).
TEST_F(PipelineFixture, CancelAtAnyMomentEndsWithTheCancellation)
{
    struct Case
    {
        const char *name;
        const char *cancelDuring;   // the service method whose answer the cancel precedes; none: before the run
        bool failTheCall;
        QStringList methods;        // what reached the service
    };
    // The expected lists follow from when the media set exists: a cancel during the look-ups
    // leaves nothing to delete, while a later one ends with MediaSet.Delete. In the failing append
    // the cancel wins over error 53, so there is no Upload.GetInfo and no retry. After
    // SetDefaultMedia the comment settings are skipped.
    const Case cases[] = {
        {"before the run made its client", nullptr, false, {}},
        {"during the user look-up", "Clipharbor.User.GetInfo", false, {"Clipharbor.User.GetInfo"}},
        {"during the folder look-up", "Clipharbor.MediaGroup.FindByUserAndTitle", false,
         {"Clipharbor.User.GetInfo", "Clipharbor.MediaGroup.FindByUserAndTitle"}},
        {"an append that then fails", "Clipharbor.Upload.AppendData", true,
         {"Clipharbor.User.GetInfo", "Clipharbor.MediaGroup.FindByUserAndTitle", "Clipharbor.MediaSet.Create",
          "Clipharbor.MediaGroup.AddMediaSet", "Clipharbor.Upload.BeginUpload", "Clipharbor.Upload.AppendData",
          "Clipharbor.MediaSet.Delete"}},
        {"after the last chunk", "Clipharbor.MediaSet.SetDefaultMedia", false,
         {"Clipharbor.User.GetInfo", "Clipharbor.MediaGroup.FindByUserAndTitle", "Clipharbor.MediaSet.Create",
          "Clipharbor.MediaGroup.AddMediaSet", "Clipharbor.Upload.BeginUpload", "Clipharbor.Upload.AppendData",
          "Clipharbor.MediaSet.SetDefaultMedia", "Clipharbor.MediaSet.Delete"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case keeps its call record free of earlier cases; the default
        // must then point to the new port.
        ClipharborFakeService fresh;
        QRXUserDefaults::standardUserDefaults().setObject(fresh.endpoint(), QStringLiteral("ClipharborAPI"));
        // Methods that a cancelled run should not reach are scripted too, so a run that wrongly
        // goes on would succeed and show up in methods().
        for (const char *method : {"Clipharbor.User.GetInfo", "Clipharbor.MediaGroup.FindByUserAndTitle",
                                   "Clipharbor.MediaSet.Create", "Clipharbor.MediaGroup.AddMediaSet",
                                   "Clipharbor.Upload.BeginUpload", "Clipharbor.Upload.AppendData",
                                   "Clipharbor.MediaSet.SetDefaultMedia", "Clipharbor.MediaSet.Delete",
                                   "Clipharbor.MediaSet.SetIsCommentEnabled", "Clipharbor.MediaSet.SetIsCommentVisible",
                                   "Clipharbor.MediaSet.SetIsCommentEmailNotificationEnabled"}) {
            const QString name = QString::fromLatin1(method);
            // The name and the case are captured by value because the reply is stored and runs
            // later, during the upload.
            fresh.on(name, [this, name, c](const Call &) {
                if (c.cancelDuring && name == QLatin1String(c.cancelDuring)) {
                    // The cancel happens before the answer is returned, so the client is still
                    // waiting for this call when the flag is set.
                    omatic->cancelUpload();
                    if (c.failTheCall)
                        return ClipharborFakeService::fail(53);
                }
                return ClipharborFakeService::ok(name == QLatin1String("Clipharbor.User.GetInfo")
                                                     ? "<userInfo><userName>ann</userName></userInfo>"
                                                 : name.endsWith(QLatin1String("FindByUserAndTitle")) ? "<mediaGroupId>g1</mediaGroupId>"
                                                 : name.endsWith(QLatin1String("MediaSet.Create")) ? "<mediaSetId>s1</mediaSetId>"
                                                 : name.endsWith(QLatin1String("BeginUpload")) ? "<mediaId>m1</mediaId>"
                                                                                               : "<status>ok</status>");
            });
        }
        // A new delegate starts its count at zero, which the check for exactly one report needs.
        // It has to be set both on the uploader and as the job's responder, since job() fills in
        // the fixture's delegate.
        auto observed = std::make_shared<RecordingDelegate>();
        omatic->setDelegate(observed);
        // With no method named, the cancel comes before uploadData(), which must respect a flag
        // that is already set and send nothing.
        if (!c.cancelDuring)
            omatic->cancelUpload();
        ClipharborOMatic::Job j = job(writeFile(10));
        j.responder = observed;
        omatic->uploadData(j);
        EXPECT_EQ(observed->outcome().kind, Outcome::cancelled);
        EXPECT_EQ(observed->outcomeCount(), 1);
        EXPECT_EQ(fresh.methods(), c.methods);
        // The same uploader serves all the cases, so a flag left set would cancel the next one too
        // early.
        EXPECT_FALSE(omatic->cancelled()) << "the flag is cleared once the cancellation is reported";
    }
}

TEST_F(PipelineFixture, AsynchronousRunReportsOnceFromTheWorker)
{
    omatic->uploadMediaAsynchronously(job(writeFile(10)).mediaProperties, kToken, QStringLiteral("F"), {}, std::nullopt,
                                      delegate, {}, kEmail);
    // The call returns before the upload is done, so the test waits for the first report, with a
    // limit so that a hung run fails.
    ASSERT_TRUE(test::waitUntil([this] { return delegate->outcomeCount() > 0; }, 10000));
    EXPECT_EQ(delegate->outcome().kind, Outcome::succeeded);
    // The condition never holds, so this is a plain pause that gives a wrong second report time to
    // arrive before the count is checked.
    test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(delegate->outcomeCount(), 1);
}

// One way for a run to fail and the error it must report. The arrange function is called after the
// job is built and before the upload, and may change the service's replies, the job or the network
// state.
struct FailureCase
{
    // Becomes part of the test's name, so it must be unique and use only letters and digits.
    const char *name;
    std::function<void(PipelineFixture &, ClipharborOMatic::Job &)> arrange;
    qint64 code;
    QString title;
    // True when the failure comes after MediaSet.Create, because only then is there something to
    // remove.
    bool mediaSetDeleted;
};

// PipelineFixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class PipelineFailures : public PipelineFixture, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(PipelineFailures, ReportTheTableError)
{
    ClipharborOMatic::Job j = job(writeFile(250000));
    GetParam().arrange(*this, j);
    omatic->uploadData(j);
    const Outcome outcome = delegate->outcome();
    ASSERT_EQ(outcome.kind, Outcome::failed);
    // Must stop the test when there is no error, since the checks below dereference it.
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), QStringLiteral("com.velmarine.ClipharborFramework"));
    EXPECT_EQ(outcome.error->code(), GetParam().code);
    EXPECT_EQ(outcome.error->localizedDescription(), GetParam().title);
    EXPECT_EQ(service.calls(QStringLiteral("Clipharbor.MediaSet.Delete")).size(), GetParam().mediaSetDeleted ? 1 : 0);
    EXPECT_EQ(delegate->outcomeCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PipelineFailures,
    ::testing::Values(
        FailureCase{"NoToken", [](PipelineFixture &, ClipharborOMatic::Job &j) { j.authCode.reset(); }, -1,
                    QStringLiteral("Clipharbor log in failed"), false},
        FailureCase{"UserLookUp",
                    [](PipelineFixture &f, ClipharborOMatic::Job &) {
                        f.service.on(QStringLiteral("Clipharbor.User.GetInfo"), ClipharborFakeService::fail(28));
                    },
                    28, QStringLiteral("Account Expired."), false},
        FailureCase{"StorageLimitEndsAtOnce",
                    [](PipelineFixture &f, ClipharborOMatic::Job &) {
                        f.service.on(QStringLiteral("Clipharbor.Upload.AppendData"), ClipharborFakeService::fail(26));
                    },
                    26, QStringLiteral("Storage Limit Reached."), true},
        FailureCase{"DefaultMedia",
                    [](PipelineFixture &f, ClipharborOMatic::Job &) {
                        // All the data has been sent by this point, yet the set is still deleted,
                        // since the run counts as failed.
                        f.service.on(QStringLiteral("Clipharbor.MediaSet.SetDefaultMedia"), ClipharborFakeService::fail(53));
                    },
                    53, QStringLiteral("Unable to connect to Clipharbor."), true},
        FailureCase{"EmptyFile",
                    [](PipelineFixture &f, ClipharborOMatic::Job &j) {
                        // The arranged file replaces the 250000 bytes that the test body wrote.
                        // With nothing to send, the run ends before a media set is made.
                        j.mediaProperties.mediaURL = QUrl::fromLocalFile(f.writeFile(0, QStringLiteral("empty.mp4")));
                    },
                    2000, QStringLiteral("File cannot be opened."), false},
        FailureCase{"NamedPipeMedia",   // refused at once, never a blocked open
                    [](PipelineFixture &f, ClipharborOMatic::Job &j) {
                        const QString pipe = f.dir.filePath(QStringLiteral("pipe.mp4"));
                        // Opening a pipe for reading normally blocks until someone writes to it,
                        // which would hang the test. A failing assertion here leaves only this
                        // lambda, and the test goes on with the ordinary file.
                        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
                        j.mediaProperties.mediaURL = QUrl::fromLocalFile(pipe);
                    },
                    2000, QStringLiteral("File cannot be opened."), false},
        FailureCase{"NetworkLost",
                    [](PipelineFixture &, ClipharborOMatic::Job &) {
                        // Only the reported network state changes; the loopback server still
                        // answers, which is why the deletion can be counted.
                        qrx::test::QRXTestNetworkState::installOnline(false);
                    },
                    30001, QStringLiteral("Unable to connect to Clipharbor."), true},
        FailureCase{"ServiceGone",
                    [](PipelineFixture &f, ClipharborOMatic::Job &) {
                        // Here the HTTP status itself signals the failure, unlike fail(), which
                        // answers 200 with an error element.
                        f.service.on(QStringLiteral("Clipharbor.User.GetInfo"), QRXLoopbackResponse::withStatus(410));
                    },
                    30005, QStringLiteral("Error"), false}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(ClipharborTitles, InvalidUnitsBecomeUnderscores)
{
    // Replacement works on UTF-16 units, so an emoji outside the basic plane, stored as two units,
    // becomes two underscores. Accented Latin letters are kept. A missing title becomes
    // "Untitled", but an empty one stays empty.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("a: b/c"), QStringLiteral("a_ b_c")},
        {std::nullopt, QStringLiteral("Untitled")},
        {QString(), QString()},
        {QStringLiteral("caf\u00e9 \u00c9t\u00e9"), QStringLiteral("caf\u00e9 \u00c9t\u00e9")},
        {QStringLiteral("x\U0001F600y"), QStringLiteral("x__y")},
        {QStringLiteral("\u6f22\u5b57"), QStringLiteral("__")},
        {QStringLiteral("()-.,$!'_09 "), QStringLiteral("()-.,$!'_09 ")},
    };
    for (const auto &[title, corrected] : cases) {
        EXPECT_EQ(ClipharborOMatic::validateAndCorrectFilename(title), corrected) << title.value_or(QStringLiteral("<none>")).toStdString();
        // Corrected titles must themselves pass the check, including the empty one.
        EXPECT_EQ(ClipharborOMatic::validFilename(corrected), true);
    }
    EXPECT_FALSE(ClipharborOMatic::validFilename(QStringLiteral("a&b")));
    EXPECT_TRUE(ClipharborOMatic::validFilename(QString()));
}

TEST(ClipharborErrors, TableRowsAndDictionaries)
{
    const QRXError limit = ClipharborOMatic::errorForErrorCode(26);
    // The storage limit has one entry more than the other codes checked here, the redirect.
    EXPECT_EQ(limit.userInfo().size(), 3);
    EXPECT_EQ(limit.userInfo().value(QStringLiteral("redirect")), QStringLiteral("clipharborlimit"));
    for (qint64 code : {2, 28, 53, 2000, 30001, 30002, 30003, 30004, 30005, 23, 0})
        EXPECT_EQ(ClipharborOMatic::errorForErrorCode(code).userInfo().size(), 2) << code;
    // These codes share one general title and reason, among them 0, the code that an empty
    // dictionary produces.
    for (qint64 code : {30002, 30004, 30005, 23, 24, 0}) {
        EXPECT_EQ(ClipharborOMatic::errorForErrorCode(code).localizedDescription(), QStringLiteral("Error"));
        EXPECT_EQ(ClipharborOMatic::errorForErrorCode(code).localizedFailureReason(),
                  QStringLiteral("An error occurred while uploading to Clipharbor."));
    }
    EXPECT_EQ(ClipharborOMatic::errorForErrorCode(2000).localizedFailureReason(),
              QStringLiteral("Unable to share your capture.  Local file cannot be opened."));
    // The service's own message takes the place of the table's title, which for 53 is "Unable to
    // connect to Clipharbor."
    const auto fromDictionary = ClipharborOMatic::errorFromClipharborErrorDictionary(
        QVariantMap{{QStringLiteral("code"), 53}, {QStringLiteral("msg"), QStringLiteral("svc")}});
    EXPECT_EQ(fromDictionary->code(), 53);
    EXPECT_EQ(fromDictionary->localizedDescription(), QStringLiteral("svc"));
    // An empty dictionary still gives an error, with code 0, while no dictionary at all gives
    // none.
    EXPECT_EQ(ClipharborOMatic::errorFromClipharborErrorDictionary(QVariantMap{})->code(), 0);
    EXPECT_FALSE(ClipharborOMatic::errorFromClipharborErrorDictionary(std::nullopt));
}

} // namespace

namespace {

TEST(ClipharborBaseAddress, CloudEnvironmentSelectsTheTestHosts)
{
    const auto services = test::QRXFakeCloudServices::install();
    // An empty environment and "prod" both expect the framework's configured address, or the
    // production host when there is none.
    const std::pair<QString, QString> cases[] = {
        {QString(), clipharbor::ClipharborBuildSettings::frameworkInfoAPIBaseURL().value_or(
                        clipharbor::ClipharborBuildSettings::productionAPIHost())},
        {QStringLiteral("dev"), clipharbor::ClipharborBuildSettings::developmentAPIHost()},
        {QStringLiteral("stage"), clipharbor::ClipharborBuildSettings::stagingAPIHost()},
        {QStringLiteral("prod"), clipharbor::ClipharborBuildSettings::frameworkInfoAPIBaseURL().value_or(
                                     clipharbor::ClipharborBuildSettings::productionAPIHost())},
    };
    for (const auto &[environment, host] : cases) {
        services->setEnvironment(environment);
        // Clearing the address makes the next read work it out again from the environment just
        // set; without this, each case would see the host of the one before.
        ClipharborOMatic::setClipHarborProxyUrl(std::nullopt);
        EXPECT_EQ(ClipharborOMatic::clipharborProxyUrl(), host) << environment.toStdString();
        // Switching to "dev" after the first read must change nothing, since the address is kept
        // once computed. In the "dev" case itself this cannot show a difference.
        services->setEnvironment(QStringLiteral("dev"));
        EXPECT_EQ(ClipharborOMatic::clipharborProxyUrl(), host) << "computed once";
        EXPECT_EQ(ClipharborOMatic::clipharborProxyNoAuthSet()->url(), host + QStringLiteral("/v2/rest.ashx"));
    }
    // Drops the address computed under the fake environment so that later tests do not pick it up.
    ClipharborOMatic::setClipHarborProxyUrl(std::nullopt);
    test::QRXFakeCloudServices::uninstall();
}

} // namespace
