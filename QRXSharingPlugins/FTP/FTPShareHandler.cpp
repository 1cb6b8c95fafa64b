#include "FTPShareHandler.h"

#include "FTPManagerStringAdditions.h"
#include "FTPProfile.h"
#include "FTPStrings.h"
#include "StringHashing.h"

#include <QRXSharing/Platform/QRXFileName.h>
#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace qrx {

QRX_DEFINE_CLASS(FTPShareHandler)

namespace {

constexpr int kProgressIntervalMs = 100;

// The last component of a path or URL text, trailing slashes aside ("a/b/" gives "b").
QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// A file name split at its last dot into name and extension; a leading dot starts no extension.
std::pair<QString, QString> splitExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

} // namespace

FTPShareHandler::FTPShareHandler() : m_ftpManager(std::make_unique<FTPManager>()) {}

FTPShareHandler::~FTPShareHandler()
{
    m_ftpManager.reset();   // aborts what still runs, and reports nothing
    if (m_progressTimer)
        m_progressTimer->deleteLater();   // on its own thread, wherever the handler goes
}

void FTPShareHandler::shareCapture(const QRXCaptureInfoPtr &capture, const QRXProgressDelegatePtr &progressDelegate,
                                   const QRXProfilePtr &profile)
{
    if (m_started)
        return;   // one share per handler
    m_started = true;
    m_progressDelegate = progressDelegate;
    m_captureInfo = capture;
    m_profile = profile;
    m_ftpProfile = std::dynamic_pointer_cast<FTPProfile>(profile);
    m_ftpManager->setDelegate(weak_from_this());

    if (!m_captureInfo || !m_ftpProfile) {
        requestDidFinish(FTPManager::failure());
        return;
    }
    const FTPServerPtr server = m_ftpProfile->server();
    const QUrl destination = destinationURL();

    auto *timer = new QTimer;
    timer->setInterval(kProgressIntervalMs);
    const std::weak_ptr<FTPShareHandler> weakSelf = weak_from_this();
    QObject::connect(timer, &QTimer::timeout, timer, [weakSelf] {
        if (const auto self = weakSelf.lock())
            self->reloadProgress();
    });
    timer->start();
    m_progressTimer = timer;

    m_ftpManager->uploadFile(m_captureInfo->fileURL(), server, destination);
}

void FTPShareHandler::cancelShare()
{
    m_ftpManager->abort();
}

void FTPShareHandler::reloadProgress()
{
    if (m_reported || !m_progressDelegate)
        return;
    const std::optional<QVariantMap> progress = m_ftpManager->getUploadProgress();
    if (!progress)
        return;
    m_progressDelegate->shareUpdateProgress(progress->value(QLatin1String(FTPProgressProgressKey)).toFloat(), m_profile,
                                            m_captureInfo,
                                            progress->value(QLatin1String(FTPProgressFileSizeProcessedKey)).toLongLong(),
                                            progress->value(QLatin1String(FTPProgressFileSizeKey)).toLongLong());
}

void FTPShareHandler::requestDidFinish(const FTPOutcome &outcome)
{
    // The transport ends on its worker (or, for a refusal, inside uploadFile): the timer and the
    // clipboard belong to the main thread, and handling the end there too keeps every progress
    // report before the outcome.
    const std::weak_ptr<FTPShareHandler> weakSelf = weak_from_this();
    QRXMainQueue::async([weakSelf, outcome] {
        if (const auto self = weakSelf.lock())
            self->finish(outcome);
    });
}

void FTPShareHandler::finish(const FTPOutcome &outcome)
{
    if (m_reported)
        return;
    m_reported = true;
    stopProgressTimer();
    if (!m_progressDelegate)
        return;

    if (outcome.ok()) {
        m_progressDelegate->shareCompletedSuccessfullyForProfile(m_profile, m_captureInfo,
                                                                 QRXAttributedString(ftp::tr("Upload Successful")));
        const QVariantList &items = outcome.value();
        if (!items.isEmpty() && items.first().canConvert<QUrl>()) {
            const QUrl uploaded = items.first().toUrl();
            if (!uploaded.isEmpty())
                copyURLtoClipboard(uploaded);
        }
        return;
    }
    if (outcome.cancelled()) {
        m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
        return;
    }
    QString reason = outcome.error().localizedFailureReason();
    if (reason.isEmpty())
        reason = ftp::tr("Error uploading with FTP");
    m_progressDelegate->shareFailedForProfile(
        m_profile, m_captureInfo,
        QRXError::withDescription(QString::fromLatin1(ftp::kErrorDomain), -1, ftp::tr("Your capture was not shared."),
                                  reason));
}

void FTPShareHandler::stopProgressTimer()
{
    if (m_progressTimer) {
        m_progressTimer->stop();
        delete m_progressTimer.data();
    }
}

std::optional<QString> FTPShareHandler::clipboardText(const QUrl &url)
{
    if (!m_ftpProfile)
        return std::nullopt;
    switch (m_ftpProfile->clipboardOption()) {
    case FTPProfile::FTPLink:
        return url.toString(QUrl::FullyEncoded);
    case FTPProfile::HTTPLink: {
        const QString text = url.toString(QUrl::FullyEncoded);
        return QStringLiteral("http") + text.mid(url.scheme().size());
    }
    case FTPProfile::CustomCodeLink:
        if (!m_captureInfo)
            return std::nullopt;
        return QRXFileName::displayName(customCodeFilename(m_captureInfo->fileURL()));
    default:
        return std::nullopt;
    }
}

void FTPShareHandler::copyURLtoClipboard(const QUrl &url)
{
    if (const std::optional<QString> text = clipboardText(url))
        QGuiApplication::clipboard()->setText(*text);
}

QString FTPShareHandler::customCodeFilename(const QUrl &fileURL)
{
    if (!m_ftpProfile || !m_ftpProfile->customCode())
        return fileURL.toString(QUrl::FullyEncoded);
    if (!m_uploadDate)
        m_uploadDate = QDateTime::currentDateTime();

    const auto [name, extension] = splitExtension(fileURL.fileName());
    const QString date = m_uploadDate->toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString code = *m_ftpProfile->customCode();
    // In this order, so a name holding the hash or date placeholder is expanded further.
    code.replace(QLatin1String(ftp::kFileNamePlaceholder), name);
    code.replace(QLatin1String(ftp::kFileHashPlaceholder), Hashing::md5(name));
    code.replace(QLatin1String(ftp::kDatePlaceholder), date);
    // A capture without an extension gets none: a lone trailing dot would only spoil the name.
    if (!extension.isEmpty() && splitExtension(lastPathComponent(code)).second != extension)
        code += QLatin1Char('.') + extension;
    return code;
}

QUrl FTPShareHandler::destinationURL()
{
    if (!m_ftpProfile || !m_captureInfo)
        return {};
    const FTPServerPtr server = m_ftpProfile->server();
    const QUrl fileURL = m_captureInfo->fileURL();
    QString remoteName = fileURL.fileName();
    if (m_ftpProfile->clipboardOption() == FTPProfile::CustomCodeLink && m_ftpProfile->customCode())
        remoteName = lastPathComponent(customCodeFilename(fileURL));
    QUrl url = FTPManagerStringAdditions::ftpURLForPort(server->destination().value_or(QString()), server->port());
    // The name goes on as the bytes that name the capture (a name that is not UTF-8 keeps them), the
    // folder as the destination spells it.
    url.setPath(url.path(QUrl::FullyEncoded) + QString::fromLatin1(QRXFileName::encode(remoteName).toPercentEncoding()),
                QUrl::StrictMode);
    return url;
}

} // namespace qrx
