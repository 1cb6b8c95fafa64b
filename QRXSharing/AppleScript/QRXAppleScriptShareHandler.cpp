/*
 * Turns each script outcome into at most one report to the host. beginShare has to come first,
 * since the later reports take the capture, profile and host delegate from the members it sets.
 * Senders report back through scriptDelegate, and an outcome is passed on only while the host's
 * delegate is still held.
 */
#include "QRXAppleScriptShareHandler.h"

#include <QRXSharing/Platform/QRXError.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>

namespace qrx {

namespace {

// Empty when the key is absent or its value is not a string, so a number stored there never
// becomes text.
QString nonEmptyString(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

void QRXAppleScriptShareHandler::beginShare(const QRXCaptureInfoPtr &captureInfo,
                                            const QRXProgressDelegatePtr &progressDelegate, const QRXProfilePtr &profile)
{
    m_captureInfo = captureInfo;
    m_progressDelegate = progressDelegate;
    m_profile = profile;
}

std::shared_ptr<QRXAppleScriptProgressDelegate> QRXAppleScriptShareHandler::scriptDelegate()
{
    if (const auto self = weak_from_this().lock())
        return self;
    // Not owned by a shared pointer: the sender, which lives inside this handler's call, refers to
    // it without owning it.
    return std::shared_ptr<QRXAppleScriptProgressDelegate>(std::shared_ptr<void>(), this);
}

void QRXAppleScriptShareHandler::failedWithError(const QVariantMap &errorInfo)
{
    // Emptied before the call, so a report that arrives while the host handles this one finds no
    // delegate.
    const QRXProgressDelegatePtr delegate = std::exchange(m_progressDelegate, nullptr);
    if (delegate)
        delegate->shareFailedForProfile(m_profile, m_captureInfo, errorForScriptFailure(errorInfo));
}

void QRXAppleScriptShareHandler::completedSuccessfully()
{
    // Counts only in AfterLastCapture mode. With three shares, the calls that reach 1 and 2 return
    // here and the one that reaches 3 reports.
    if (m_successReports == SuccessReports::AfterLastCapture && ++m_sharesCompleted != m_numberOfShares)
        return;
    if (m_progressDelegate)
        m_progressDelegate->shareCompletedSuccessfullyForProfile(m_profile, m_captureInfo, std::nullopt);
}

QString QRXAppleScriptShareHandler::pulloutErrorReason(const QVariantMap &errorInfo)
{
    const QString reason = nonEmptyString(errorInfo, QRXLocalizedFailureReasonKey);
    return reason.isEmpty() ? nonEmptyString(errorInfo, QRXAppleScriptErrorBriefMessageKey) : reason;
}

qint32 QRXAppleScriptShareHandler::appleScriptErrorNumber(const QVariantMap &errorInfo)
{
    return errorInfo.value(QString::fromLatin1(QRXAppleScriptErrorNumberKey)).toInt();
}

QRXError QRXAppleScriptShareHandler::documentOutputError(const QVariantMap &errorInfo,
                                                         const QRXAppleScriptFailureTexts &texts)
{
    constexpr qint32 notInstalled = 5001;
    constexpr qint32 notActivated = -10000;

    QString description = nonEmptyString(errorInfo, QRXLocalizedDescriptionKey);
    if (description.isEmpty())
        description = texts.unableToShare;
    const qint32 number = appleScriptErrorNumber(errorInfo);
    QString reason = pulloutErrorReason(errorInfo);
    // Number 5001 overrides even a reason the dictionary gives. Number -10000 does so only when
    // the output has a text for it; otherwise the dictionary's reason stands, or the unknown-error
    // text if that is empty.
    if (number == notInstalled)
        reason = texts.notInstalled;
    else if (number == notActivated && !texts.notActivated.isEmpty())
        reason = texts.notActivated;
    else if (reason.isEmpty())
        reason = texts.unknownError;
    return QRXError::withDescription(QString::fromLatin1(QRXCocoaErrorDomain), number, description, reason);
}

} // namespace qrx
