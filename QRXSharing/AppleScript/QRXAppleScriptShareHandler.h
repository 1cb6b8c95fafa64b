#pragma once

#include "QRXAppleScriptProgressDelegate.h"

#include <QRXSharing/PluginFramework/QRXSharingShareHandlerProtocol.h>

#include <QString>

#include <memory>

namespace qrx {

// The texts of an output that drives a document application, for the errors it reports.
struct QRXAppleScriptFailureTexts
{
    QString unableToShare;   // the description when the error dictionary has none
    QString notInstalled;    // the reason for error number 5001
    QString notActivated;    // the reason for error number -10000; empty: no text of its own
    QString unknownError;    // the reason when the dictionary gives none
};

// The share handler of an output that drives a desktop application by AppleScript. It is the
// delegate of the script senders it creates (one per capture, or one for the share) and turns
// their reports into the host's outcome reports, each naming the share's profile and its capture
// (the first one of a share of several), success without a message. After the first failure it
// lets go of the host's delegate: scripts still run, but nothing more is reported.
class QRXAppleScriptShareHandler : public QRXSharingShareHandlerProtocol,
                                   public QRXAppleScriptProgressDelegate,
                                   public std::enable_shared_from_this<QRXAppleScriptShareHandler>
{
public:
    enum class SuccessReports {
        EveryScript,        // each script that succeeds reports a success
        AfterLastCapture,   // one success, when sharesCompleted reaches numberOfShares
    };

    void failedWithError(const QVariantMap &errorInfo) override;
    void completedSuccessfully() override;

    QRXCaptureInfoPtr captureInfo() const { return m_captureInfo; }
    QRXProgressDelegatePtr progressDelegate() const { return m_progressDelegate; }
    QRXProfilePtr profile() const { return m_profile; }
    qint64 numberOfShares() const { return m_numberOfShares; }
    void setNumberOfShares(qint64 count) { m_numberOfShares = count; }
    qint64 sharesCompleted() const { return m_sharesCompleted; }
    void setSharesCompleted(qint64 count) { m_sharesCompleted = count; }

    // The dictionary's failure reason when it is a non-empty string, else its brief message
    // (empty when that is no string).
    static QString pulloutErrorReason(const QVariantMap &errorInfo);
    // The dictionary's "NSAppleScriptErrorNumber" as a 32-bit integer; 0 when it has none.
    static qint32 appleScriptErrorNumber(const QVariantMap &errorInfo);
    // The error of a document output: NSCocoaErrorDomain, the AppleScript error number as code, the
    // dictionary's description (or the output's own) and a reason: the output's text for numbers
    // 5001 and -10000, else the dictionary's reason or brief message, else the unknown-error text.
    static QRXError documentOutputError(const QVariantMap &errorInfo, const QRXAppleScriptFailureTexts &texts);

protected:
    explicit QRXAppleScriptShareHandler(SuccessReports successReports) : m_successReports(successReports) {}

    // Stores what the reports name.
    void beginShare(const QRXCaptureInfoPtr &captureInfo, const QRXProgressDelegatePtr &progressDelegate,
                    const QRXProfilePtr &profile);
    // This handler as the delegate of a script sender.
    std::shared_ptr<QRXAppleScriptProgressDelegate> scriptDelegate();
    // The error reported for a failed script.
    virtual QRXError errorForScriptFailure(const QVariantMap &errorInfo) const = 0;

private:
    SuccessReports m_successReports;
    QRXCaptureInfoPtr m_captureInfo;
    QRXProgressDelegatePtr m_progressDelegate;
    QRXProfilePtr m_profile;
    qint64 m_numberOfShares = 0;
    qint64 m_sharesCompleted = 0;
};

} // namespace qrx
