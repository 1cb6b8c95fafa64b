/*
 * Provides the shared fixture of the AppleScript output tests: PNG captures on disk and one way to
 * share them. A test builds CaptureFiles, wraps its paths with captureAt, gets a profile from
 * profileFor and passes both to share. Profiles and handlers are looked up by output identifier in
 * a new output manager on each call, so the functions here keep no state between calls. Failed
 * checks are recorded through GoogleTest in the calling test.
 */
#include "AppleScriptOutputsTestSupport.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>
#include <QRXSharing/QRXSharingOutputManager.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestProgressDelegate.h>

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace qrx::test {

namespace {

void writeImage(const QString &path, QSize pixels, int dotsPerInch)
{
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // PNG stores its resolution per metre and an inch is 0.0254 m, so 144 dots per inch become
    // 5669 and 72 become 2835.
    const int dotsPerMetre = qRound(dotsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

} // namespace

CaptureFiles::CaptureFiles()
{
    const QString root = QRXTestEnvironment::temporaryRoot();
    EXPECT_FALSE(root.contains(QLatin1Char('"')) || root.contains(QLatin1Char('\\')));
    folder = QDir(root).filePath(QStringLiteral("My \"Captures\" \\ 2"));
    QDir().mkpath(folder);
    first = QDir(folder).filePath(QStringLiteral("shot one.png"));
    second = QDir(folder).filePath(QStringLiteral("shot two.png"));
    writeImage(first, {2000, 1000}, 144);
    writeImage(second, {480, 270}, 72);
}

QString CaptureFiles::escaped(const QString &path)
{
    QString result = path;
    // Backslashes go first: done second, this step would also double the ones added before quotes,
    // turning a quote into two backslashes and a quote.
    result.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    result.replace(QStringLiteral("\""), QStringLiteral("\\\""));
    return result;
}

QRXCaptureInfoPtr captureAt(const QString &path)
{
    auto capture = std::make_shared<QRXSharingCaptureInfo>();
    capture->setFileURL(QUrl::fromLocalFile(path));
    return capture;
}

QRXProfilePtr profileFor(const QString &identifier, const std::optional<QVariantMap> &dictionary)
{
    const QRXSharingOutputManager manager;
    const QRXProfileClass *profileClass = manager.profileClassFor(identifier);
    // ASSERT_NE needs a void function, so the lookup is checked with EXPECT_NE and the null case
    // returns by hand.
    EXPECT_NE(profileClass, nullptr) << identifier.toStdString();
    if (!profileClass)
        return nullptr;
    return dictionary ? profileClass->profileWithDictionary(dictionary) : profileClass->defaultProfile();
}

void share(const QString &identifier, const QList<QRXCaptureInfoPtr> &captures,
           const std::shared_ptr<QRXTestProgressDelegate> &delegate, const QRXProfilePtr &profile)
{
    const QRXSharingOutputManager manager;
    const QRXShareHandlerPtr handler = manager.shareHandlerFor(identifier);
    ASSERT_NE(handler, nullptr) << identifier.toStdString();
    if (captures.size() == 1) {
        handler->shareCapture(captures.first(), delegate, profile);
        return;
    }
    // Sharing several is an optional interface of a handler, found at run time. An empty list
    // comes this way too.
    auto *several = dynamic_cast<QRXSharingShareCapturesProtocol *>(handler.get());
    ASSERT_NE(several, nullptr) << identifier.toStdString() << " shares one capture at a time";
    several->shareCaptures(captures, delegate, profile);
}

} // namespace qrx::test
