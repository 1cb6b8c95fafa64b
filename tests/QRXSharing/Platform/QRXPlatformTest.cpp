/*
 * Exercises five platform services from the outside: stored defaults, notifications, attributed
 * text, error values and the main-thread queue. Most tests build their own objects, but the
 * defaults test works on the process-wide instance and must put its file path back before it ends.
 * Notification tests collect calls in local variables captured by reference, which works because
 * delivery finishes inside postNotification. The queue test relies on being run by the main
 * thread, since that thread has to serve the work a second thread hands over.
 */
#include <QRXSharing/Platform/QRXAttributedString.h>
#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/Platform/QRXNotificationCenter.h>
#include <QRXSharing/Platform/QRXUserDefaults.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>

#include <tests/support/QRXTestEnvironment.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

TEST(UserDefaults, TypesSurviveTheFileAndPathsAreIndependent)
{
    // The "nested" folder does not exist yet, so the first successful setObject also shows that
    // missing parent folders are created. The earlier path is kept because the defaults object is
    // shared with the rest of the process.
    QTemporaryDir dir;
    QRXUserDefaults &defaults = QRXUserDefaults::standardUserDefaults();
    const QString previous = defaults.filePath();
    const QString path = dir.filePath(QStringLiteral("nested/defaults.plist"));
    defaults.setFilePath(path);

    const QDateTime when(QDate(2030, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    EXPECT_TRUE(defaults.setObject(QStringLiteral("/home/u/Pictures"), QStringLiteral("kPreviousSaveFolder")));
    EXPECT_TRUE(defaults.setObject(true, QStringLiteral("flag")));
    EXPECT_TRUE(defaults.setObject(qint64(-12), QStringLiteral("number")));
    EXPECT_TRUE(defaults.setObject(when, QStringLiteral("date")));
    // A refused value must leave no trace: the key is looked up again after the reload below and
    // has to be absent.
    EXPECT_FALSE(defaults.setObject(QUrl(QStringLiteral("file:///x")), QStringLiteral("url")));   // no plist form

    // Switching to a file that does not exist must drop the values held for the first one,
    // otherwise "flag" would leak from one path to the other.
    defaults.setFilePath(dir.filePath(QStringLiteral("other.plist")));
    EXPECT_FALSE(defaults.containsKey(QStringLiteral("flag")));
    defaults.setFilePath(path);   // read back from disk
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("kPreviousSaveFolder")), QLatin1String("/home/u/Pictures"));
    // The stored type is checked apart from the value, because a boolean written as the number 1
    // would still pass boolForKey.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("number")), -12);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("date")).toDateTime(), when);
    EXPECT_FALSE(defaults.containsKey(QStringLiteral("url")));
    EXPECT_TRUE(defaults.stringForKey(QStringLiteral("number")).isEmpty());   // not a string

    defaults.removeObjectForKey(QStringLiteral("flag"));
    // Setting the same path again makes the object read the file once more, so this proves the
    // removal reached the disk and not just memory.
    defaults.setFilePath(path);
    EXPECT_FALSE(defaults.containsKey(QStringLiteral("flag")));

    // A damaged file reads as empty instead of failing.
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text stops after a key, with no value and no closing tags, so it cannot be parsed as a
    // property list.
    damaged.write("<plist><dict><key>x</key>");
    damaged.close();
    defaults.setFilePath(path);
    EXPECT_FALSE(defaults.containsKey(QStringLiteral("kPreviousSaveFolder")));
    defaults.setFilePath(previous);
}

// Has no behaviour of its own; two instances give the notification test two distinct sender
// identities to filter on.
class Sender : public QRXObject
{
    QRX_OBJECT(Sender)
};
QRX_DEFINE_CLASS(Sender)

TEST(NotificationCenter, DeliversByNameAndSenderSynchronously)
{
    QRXNotificationCenter center;
    auto sender = std::make_shared<Sender>();
    auto other = std::make_shared<Sender>();
    QStringList seen;
    // This token is the one kept, since this observer is removed later while the other two stay
    // registered.
    const auto any = center.addObserver(QStringLiteral("Changed"), [&](const QRXNotification &n) {
        seen << QStringLiteral("any:") + n.userInfo.value(QStringLiteral("k")).toString();
    });
    // The last argument limits the observer to one sender object, so posts from the other instance
    // must not reach it.
    center.addObserver(
        QStringLiteral("Changed"), [&](const QRXNotification &) { seen << QStringLiteral("fromSender"); }, sender.get());
    // An empty name matches notifications of whatever name, which is why "Other" is seen here and
    // nowhere else.
    center.addObserver(QString(), [&](const QRXNotification &n) { seen << QStringLiteral("all:") + n.name; });

    center.postNotification(QStringLiteral("Changed"), sender, {{QStringLiteral("k"), QStringLiteral("1")}});
    center.postNotification(QStringLiteral("Changed"), other, {{QStringLiteral("k"), QStringLiteral("2")}});
    center.postNotification(QStringLiteral("Other"));
    center.removeObserver(any);
    center.postNotification(QStringLiteral("Changed"), sender);
    // Observers run in the order they were added. Post 1 reaches three of them, post 2 skips the
    // sender-bound one, "Other" reaches just the nameless one, and the last post finds the first
    // observer gone: 3 + 2 + 1 + 2 = 8 entries.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("any:1"), QStringLiteral("fromSender"), QStringLiteral("all:Changed"),
                                 QStringLiteral("any:2"), QStringLiteral("all:Changed"), QStringLiteral("all:Other"),
                                 QStringLiteral("fromSender"), QStringLiteral("all:Changed")}));
}

TEST(NotificationCenter, AnObserverRemovedDuringDeliveryIsNotCalled)
{
    QRXNotificationCenter center;
    int secondCalls = 0;
    // Declared before the first observer because that lambda captures it by reference; the real
    // token is assigned after the second registration and read during the post.
    QRXNotificationCenter::Token second = 0;
    // Removal happens while the post is in progress, so delivery has to check that an observer is
    // still registered just before calling it.
    center.addObserver(QStringLiteral("N"), [&](const QRXNotification &) { center.removeObserver(second); });
    second = center.addObserver(QStringLiteral("N"), [&](const QRXNotification &) { ++secondCalls; });
    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(secondCalls, 0);
}

TEST(AttributedString, RunsMergeAndHtmlIsEscaped)
{
    QRXAttributedString text(QStringLiteral("Saved <1> & "));
    text.append(QStringLiteral("more"));
    text.appendLink(QStringLiteral("open \"it\""), QUrl(QStringLiteral("https://example.com/?a=1&b=\"2\"")));
    text.append(QStringLiteral("\nbold"), {QUrl(), true});
    // The plain "more" joins the run before it because the attributes match: 12 characters plus 4
    // give a first run of 16. The link and the bold text differ, which makes three runs.
    ASSERT_EQ(text.runs().size(), 3);
    EXPECT_EQ(text.runs().at(0).length, 16);
    EXPECT_EQ(text.firstLink(), QUrl(QStringLiteral("https://example.com/?a=1&b=\"2\"")));
    // Quotes inside the URL become %22 while its ampersand becomes &amp;, so the attribute cannot
    // end early. Quotes in the link text become &quot;, and the newline becomes <br> inside the
    // bold run.
    EXPECT_EQ(text.toHtml(),
              QStringLiteral("Saved &lt;1&gt; &amp; more<a href=\"https://example.com/?a=1&amp;b=%222%22\">open "
                             "&quot;it&quot;</a><b><br>bold</b>"));
}

TEST(Error, DescriptionFallsBackToDomainAndCode)
{
    // Without a description in the user info, the text is built from domain and code, and the
    // failure reason stays empty.
    const QRXError plain(QStringLiteral("FTP"), -1);
    EXPECT_TRUE(plain.localizedDescription().contains(QLatin1String("FTP error -1")));
    EXPECT_TRUE(plain.localizedFailureReason().isEmpty());
    const QRXError described = QRXError::withDescription(QStringLiteral("FileSystem Plugin"), -1,
                                                         QStringLiteral("Invalid Profile"), QStringLiteral("Fix it."));
    EXPECT_EQ(described.localizedDescription(), QLatin1String("Invalid Profile"));
    EXPECT_EQ(described.localizedFailureReason(), QLatin1String("Fix it."));
    EXPECT_EQ(described.userInfo().value(QLatin1String(QRXLocalizedDescriptionKey)).toString(),
              QLatin1String("Invalid Profile"));
}

TEST(MainQueue, SyncFromAWorkerRunsOnTheMainThreadAndSyncOnItRunsAtOnce)
{
    QThread *mainThread = QThread::currentThread();
    bool ranInline = false;
    // When called on the main thread, sync has to run the block directly; queuing it and waiting
    // would block the very thread that should run it.
    QRXMainQueue::sync([&] { ranInline = true; });
    EXPECT_TRUE(ranInline);

    QThread *ranOn = nullptr;
    bool done = false;
    // QThread::create hands ownership to the caller, so the unique_ptr deletes the thread object.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QRXMainQueue::sync([&] { ranOn = QThread::currentThread(); });
        done = true;
    }));
    worker->start();
    // This wait must come before worker->wait(): the worker is blocked in sync until the main
    // thread runs its block, so joining first would leave both threads waiting for each other.
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    worker->wait();
    EXPECT_EQ(ranOn, mainThread);

    bool asyncRan = false;
    QRXMainQueue::async([&] { asyncRan = true; });
    EXPECT_FALSE(asyncRan);   // never inside the call
    EXPECT_TRUE(test::waitUntil([&] { return asyncRan; }));
}

} // namespace
