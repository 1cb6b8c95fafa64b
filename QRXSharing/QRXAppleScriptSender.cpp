/*
 * Runs scripts for one named application and reports the outcome to a delegate. sendScript is the
 * guarded path: it checks that the application is installed, then builds the source and hands it
 * to executeAppleScript, which runs it and reports success or failure. The delegate is optional,
 * and without one the outcomes are dropped.
 */
#include "QRXAppleScriptSender.h"

#include "QRXSharingApplescriptHelpers.h"

#include <QRXSharing/Platform/QRXScriptRunner.h>

#include <QImage>

namespace qrx {

QRXAppleScriptSender::QRXAppleScriptSender(QString applicationName,
                                           std::shared_ptr<QRXAppleScriptProgressDelegate> delegate)
    : m_applicationName(std::move(applicationName))
    , m_delegate(std::move(delegate))
{
}

bool QRXAppleScriptSender::isApplicationInstalled() const
{
    return QRXSharingApplescriptHelpers::isApplicationInstalled(m_applicationName);
}

bool QRXAppleScriptSender::checkApplicationInstalled()
{
    // Unlike isApplicationInstalled, a negative answer here has already been reported to the
    // delegate, so a caller that gets false should just stop.
    if (isApplicationInstalled())
        return true;
    failWithUninstallError();
    return false;
}

void QRXAppleScriptSender::sendScript(const std::function<QString()> &build)
{
    // The source is built only after the check passes, so build does no work for a missing
    // application.
    if (checkApplicationInstalled())
        executeAppleScript(build());
}

void QRXAppleScriptSender::executeAppleScript(const QString &source)
{
    // The script runs even when there is no delegate; only the report is skipped.
    const QRXScriptResult result = QRXScriptRunner::shared()->run(source);
    if (!m_delegate)
        return;
    if (result.succeeded())
        m_delegate->completedSuccessfully();
    else
        m_delegate->failedWithError(result.errorInfo());
}

void QRXAppleScriptSender::failWithUninstallError()
{
    if (m_delegate)
        m_delegate->failedWithError(QRXSharingApplescriptHelpers::uninstalledErrorDictionary());
}

QSizeF QRXAppleScriptSender::imageSizeInPoints(const QUrl &fileURL)
{
    // A file that cannot be decoded as an image gives an invalid QSizeF, not a zero size.
    const QImage image(fileURL.toLocalFile());
    if (image.isNull())
        return {};
    constexpr double pointsPerInch = 72.0;
    constexpr double metresPerInch = 0.0254;
    // Files keep their resolution in whole dots per metre (144 dpi is stored as 5669), so the
    // resolution is read back in whole dots per inch.
    const auto points = [&](int pixels, int dotsPerMetre) {
        // For 1440 pixels at 5669 dots per metre, 143.99 rounds to 144 and the result is 720
        // points; unrounded it would be about 720.04.
        const long dotsPerInch = qRound(dotsPerMetre * metresPerInch);
        // Without a usable resolution one pixel counts as one point, which also avoids dividing by
        // zero.
        if (dotsPerInch <= 0)
            return double(pixels);
        return pixels * pointsPerInch / double(dotsPerInch);
    };
    return {points(image.width(), image.dotsPerMeterX()), points(image.height(), image.dotsPerMeterY())};
}

QString QRXAppleScriptSender::posixPath(const QUrl &fileURL)
{
    return fileURL.toLocalFile();
}

} // namespace qrx
