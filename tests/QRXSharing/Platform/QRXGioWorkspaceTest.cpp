// The GIO workspace against real GIO, on desktop entries and default handlers of a private XDG
// tree (set before GIO first reads it), with a launcher that records what it was asked to open.

#include <QRXSharing/Platform/QRXGioWorkspace.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// The tree under s_dir is built once and shared by all tests of the suite, while each test gets
// its own m_workspace. What one test leaves in the "opened" file would be read by the next call of
// takeOpened().
class GioWorkspaceTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QDir root(s_dir->path());
        root.mkpath(QStringLiteral("data/applications"));
        root.mkpath(QStringLiteral("config"));
        // This folder stays empty and takes the place of the system-wide data and config folders,
        // so no entry or handler installed on the machine can change a result.
        root.mkpath(QStringLiteral("nothing"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath(QStringLiteral("nothing"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath(QStringLiteral("nothing"))));
        // Without a desktop name GIO reads the plain mimeapps.list and no desktop-specific variant
        // of it.
        qunsetenv("XDG_CURRENT_DESKTOP");

        // ASSERT_TRUE needs a function that returns nothing, and on failure it leaves only this
        // lambda, not the whole set-up.
        const auto write = [](const QString &path, const QByteArray &text) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        const QByteArray dir = QFile::encodeName(s_dir->path());
        // The script gathers its arguments in opened.tmp and renames that at the end. The rename
        // happens in one step, so whoever sees "opened" sees the complete list.
        write(root.filePath(QStringLiteral("recorder")),
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + dir + "/opened.tmp'; done\n"
              "mv '" + dir + "/opened.tmp' '" + dir + "/opened'\n");
        // Running a script takes both bits: execute to start it, read because the shell opens the
        // file itself.
        QFile::setPermissions(root.filePath(QStringLiteral("recorder")), QFile::ReadOwner | QFile::ExeOwner);
        // The copy gives a process with a path and name of its own, which no other sleep on the
        // machine shares.
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), root.filePath(QStringLiteral("qrx-idle"))));
        // Width and height differ so that swapped sides would show in the icon test.
        QImage icon(24, 16, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        ASSERT_TRUE(icon.save(root.filePath(QStringLiteral("recorder.png"))));

        // The absolute icon path makes the lookup independent of any icon theme, and %U lets the
        // launcher receive URLs as arguments.
        write(root.filePath(QStringLiteral("data/applications/org.qrx.Recorder.desktop")),
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + dir + "/recorder %U\nIcon=" + dir
                  + "/recorder.png\nMimeType=x-scheme-handler/qrxtest;image/png;\n");
        write(root.filePath(QStringLiteral("data/applications/org.qrx.Idle.desktop")),
              "[Desktop Entry]\nType=Application\nName=Idle\nExec=" + dir + "/qrx-idle 60\n");
        // Only qrxtest gets a default handler; qrxnothing is left without one for the failing
        // lookups.
        write(root.filePath(QStringLiteral("config/mimeapps.list")),
              "[Default Applications]\nx-scheme-handler/qrxtest=org.qrx.Recorder.desktop\n");
    }

    // Deleting the QTemporaryDir also removes the tree on disk.
    static void TearDownTestSuite() { delete s_dir; }

    static QUrl recorderURL()
    {
        return QUrl::fromLocalFile(s_dir->filePath(QStringLiteral("data/applications/org.qrx.Recorder.desktop")));
    }

    // What the recorder was last asked to open, one argument a line.
    static QStringList takeOpened()
    {
        // The application runs as a separate process, so its file is awaited for up to ten
        // seconds; an empty list means that nothing arrived. Removing the file after reading makes
        // the next call wait for a new launch.
        QFile file(s_dir->filePath(QStringLiteral("opened")));
        if (!test::waitUntil([&] { return file.exists(); }, 10000))
            return {};
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        file.close();
        file.remove();
        return lines;
    }

    static inline QTemporaryDir *s_dir = nullptr;
    QRXGioWorkspace m_workspace;
};

TEST_F(GioWorkspaceTest, FindsApplicationsAndDefaultHandlers)
{
    const QList<QUrl> recorder{recorderURL()};
    // The identifier is accepted with and without its ".desktop" suffix, and both forms lead to
    // the same single entry.
    EXPECT_EQ(m_workspace.urlsForApplication(QStringLiteral("org.qrx.Recorder")), recorder);
    EXPECT_EQ(m_workspace.urlsForApplication(QStringLiteral("org.qrx.Recorder.desktop")), recorder);
    EXPECT_EQ(m_workspace.urlForApplication(QStringLiteral("org.qrx.Missing")), QUrl());
    EXPECT_EQ(m_workspace.urlForApplicationToOpenScheme(QStringLiteral("qrxtest")), recorderURL());
    EXPECT_EQ(m_workspace.urlForApplicationToOpenScheme(QStringLiteral("qrxnothing")), QUrl());
}

TEST_F(GioWorkspaceTest, KnowsWhichApplicationsRun)
{
    EXPECT_FALSE(m_workspace.isApplicationRunning(QStringLiteral("org.qrx.Idle")));
    QProcess idle;
    // The process is started directly, not through its desktop entry, so the workspace has to
    // recognise a program it did not launch.
    idle.start(s_dir->filePath(QStringLiteral("qrx-idle")), {QStringLiteral("60")});
    ASSERT_TRUE(idle.waitForStarted());
    EXPECT_TRUE(m_workspace.isApplicationRunning(QStringLiteral("org.qrx.Idle")));
    EXPECT_TRUE(m_workspace.runningApplicationIdentifiers().contains(QStringLiteral("org.qrx.Idle")));
    // An installed application that was not started must not count as running.
    EXPECT_FALSE(m_workspace.isApplicationRunning(QStringLiteral("org.qrx.Recorder")));
    idle.kill();
    // Waiting collects the ended child; until then the system could still list it as a process.
    idle.waitForFinished();
    EXPECT_FALSE(m_workspace.isApplicationRunning(QStringLiteral("org.qrx.Idle.desktop")));
}

TEST_F(GioWorkspaceTest, OpensURLsAndFilesWithTheApplication)
{
    EXPECT_TRUE(m_workspace.openURL(QUrl(QStringLiteral("qrxtest:hello?x=1"))));
    EXPECT_EQ(takeOpened(), QStringList{QStringLiteral("qrxtest:hello?x=1")});
    EXPECT_FALSE(m_workspace.openURL(QUrl(QStringLiteral("qrxnothing:hello"))));

    const struct
    {
        QUrl application;
        // No value stands for a launch that succeeds.
        std::optional<qint64> errorCode;
    } cases[] = {
        {recorderURL(), std::nullopt},
        {QUrl::fromLocalFile(s_dir->filePath(QStringLiteral("missing.desktop"))), QRXWorkspace::ApplicationNotFound},
        {QUrl(QStringLiteral("https://example.invalid/app.desktop")), QRXWorkspace::ApplicationNotFound},
    };
    // The file is never created; only its name matters. The space is there because the URL may
    // carry it as %20, yet the recorder must get "a b.png" unescaped and as one argument, since a
    // split would give two lines.
    const QUrl file = QUrl::fromLocalFile(s_dir->filePath(QStringLiteral("a b.png")));
    for (const auto &c : cases) {
        QMutex mutex;
        // The outer optional tells whether the callback has run, the inner one carries its error:
        // empty outside is still pending, empty inside is success. The mutex allows for a callback
        // on another thread.
        std::optional<std::optional<QRXError>> outcome;
        m_workspace.openURLs({file}, c.application, [&](const std::optional<QRXError> &error) {
            QMutexLocker lock(&mutex);
            outcome = error;
        });
        ASSERT_TRUE(test::waitUntil([&] {
            QMutexLocker lock(&mutex);
            return outcome.has_value();
        }));
        QMutexLocker lock(&mutex);
        EXPECT_EQ(outcome->has_value(), c.errorCode.has_value()) << c.application.toString().toStdString();
        if (c.errorCode && *outcome) {
            EXPECT_EQ((*outcome)->domain(), QLatin1String(QRXWorkspace::ErrorDomain));
            EXPECT_EQ((*outcome)->code(), *c.errorCode);
        }
        if (!c.errorCode) {
            EXPECT_EQ(takeOpened(), QStringList{file.toLocalFile()});   // GIO hands local files over as paths
        }
    }
}

TEST_F(GioWorkspaceTest, IconOfAnApplication)
{
    EXPECT_EQ(m_workspace.iconForFile(recorderURL()).size(), QSize(24, 16));
    EXPECT_TRUE(m_workspace.iconForFile(QUrl::fromLocalFile(s_dir->filePath(QStringLiteral("missing")))).isNull());
}

} // namespace
