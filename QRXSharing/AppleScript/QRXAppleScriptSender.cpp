#include "QRXAppleScriptSender.h"

#include "QRXSharingApplescriptHelpers.h"

#include <QRXSharing/Platform/QRXRegularFile.h>
#include <QRXSharing/Platform/QRXScriptRunner.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

namespace qrx {

namespace {

// Files keep their resolution in whole dots per metre (144 dpi is stored as 5669), so it is read
// back in whole dots per inch.
double wholeDotsPerInch(qint64 dotsPerMetre)
{
    return dotsPerMetre > 0 ? double(qRound64(dotsPerMetre * 0.0254)) : 0.0;
}

// The resolution a PNG file states in its "pHYs" chunk, in dots per inch; none (0 by 0) when it
// states none or only an aspect ratio.
QSizeF pngDotsPerInch(const QString &path)
{
    QFile file;
    if (QRXRegularFile::open(file, path) || file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return {};
    const auto bigEndian = [](const QByteArray &bytes, int at) { return qFromBigEndian<quint32>(bytes.constData() + at); };
    for (;;) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return {};
        const quint32 length = bigEndian(header, 0);
        const QByteArray type = header.mid(4);
        if (type == "IDAT" || type == "IEND")
            return {};   // the chunk comes before the image data or not at all
        if (type == "pHYs" && length == 9) {
            const QByteArray data = file.read(9);
            if (data.size() != 9 || data.at(8) != 1)   // unit 1: metres
                return {};
            return {wholeDotsPerInch(bigEndian(data, 0)), wholeDotsPerInch(bigEndian(data, 4))};
        }
        if (!file.seek(file.pos() + qint64(length) + 4))   // the data and its checksum
            return {};
    }
}

} // namespace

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
    if (isApplicationInstalled())
        return true;
    failWithUninstallError();
    return false;
}

void QRXAppleScriptSender::sendScript(const std::function<QString()> &build)
{
    if (checkApplicationInstalled())
        executeAppleScript(build());
}

void QRXAppleScriptSender::executeAppleScript(const QString &source)
{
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
    const QString path = fileURL.toLocalFile();
    // Not even looked at unless it is a regular file: a named pipe would block the reader for ever.
    // Read on its descriptor, as the name may hold bytes that are not UTF-8.
    QFile file;
    if (QRXRegularFile::open(file, path))
        return {};
    QImageReader reader(&file);
    const QSize pixels = reader.size();
    QSizeF dotsPerInch;
    if (reader.format() == "png") {
        dotsPerInch = pngDotsPerInch(path);
    } else {
        // Other readers leave an image without a stated resolution at the display's default,
        // which is taken as none.
        const QImage image = reader.read();
        if (image.isNull())
            return {};
        const QImage unstated(1, 1, QImage::Format_Mono);
        if (image.dotsPerMeterX() != unstated.dotsPerMeterX() || image.dotsPerMeterY() != unstated.dotsPerMeterY())
            dotsPerInch = QSizeF(wholeDotsPerInch(image.dotsPerMeterX()), wholeDotsPerInch(image.dotsPerMeterY()));
    }
    if (!pixels.isValid())
        return {};
    constexpr double pointsPerInch = 72.0;
    const auto points = [&](int count, double dpi) { return dpi > 0 ? count * pointsPerInch / dpi : double(count); };
    return {points(pixels.width(), dotsPerInch.width()), points(pixels.height(), dotsPerInch.height())};
}

QString QRXAppleScriptSender::posixPath(const QUrl &fileURL)
{
    return fileURL.toLocalFile();
}

} // namespace qrx
