/*
 * Plays the person at the screen for the tests: a sign-in delegate that counts its calls and
 * replies with a scripted error, and a helper that presses a button on a modal message box. Until
 * answerWith has run, a sign-in request is counted but its callback is not called. The counters
 * and the scripted error share one mutex.
 */
#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>

#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <optional>

namespace qrx::test {

// The ten scopes the output needs, as one granted-scope string.
inline QString allClipharborScopes()
{
    return QStringLiteral("qrx.clipharbor.folder.read qrx.clipharbor.folder.write qrx.clipharbor.user.read "
                          "qrx.clipharbor.mediaset.read qrx.clipharbor.mediaset.write qrx.clipharbor.mediaset.delete "
                          "qrx.clipharbor.upload.write qrx.clipharbor.upload.read qrx.clipharbor.media.read "
                          "qrx.clipharbor.media.delete");
}

// A host's sign-in service that answers each request at once with a scripted error (or none).
class RecordingAuthDelegate : public QRXSharingAuthenticationFlowSessionDelegateProtocol
{
    QRX_OBJECT(RecordingAuthDelegate)

public:
    void authenticationSucceededForProfileDict(const QVariantMap &) override { bump(m_succeeded); }
    void authenticationFailedForProfile(const QRXProfilePtr &, const QRXError &) override { bump(m_failed); }
    void authenticationRequiredForProfile(const QRXProfilePtr &, Callback callbackHandler) override
    {
        bump(m_required);
        // Runs with the mutex released, so the hook may itself call answerWith or read a counter;
        // QMutex is not recursive by default and would deadlock. An answer set here is the one
        // used below.
        if (onRequired)
            onRequired();
        std::optional<QRXError> error;
        {
            QMutexLocker locker(&m_mutex);
            error = m_answer;
        }
        if (m_answers)
            callbackHandler(std::nullopt, error);
    }

    void answerWith(std::optional<QRXError> error)
    {
        QMutexLocker locker(&m_mutex);
        m_answer = std::move(error);
        m_answers = true;
    }
    int required() const { return read(m_required); }
    // Runs when sign-in is asked for, before the answer.
    std::function<void()> onRequired;
    int succeeded() const { return read(m_succeeded); }
    int failed() const { return read(m_failed); }

private:
    void bump(int &counter)
    {
        QMutexLocker locker(&m_mutex);
        ++counter;
    }
    int read(const int &counter) const
    {
        QMutexLocker locker(&m_mutex);
        return counter;
    }
    mutable QMutex m_mutex;
    std::optional<QRXError> m_answer;
    // Tells "no script yet" from a script whose error is empty, which means success.
    bool m_answers = false;
    int m_required = 0;
    int m_succeeded = 0;
    int m_failed = 0;
};

// Clicks the button with this text on the next modal message box that appears.
inline void clickOnNextAlert(const QString &buttonText)
{
    // Polls because a modal box blocks its caller in a nested event loop, where timers still fire.
    // Call this before the box opens.
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, buttonText] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == buttonText) {
                // Stopped before the click, which may open another box that a later tick would
                // press.
                timer->stop();
                timer->deleteLater();
                button->click();
                return;
            }
        }
    });
    timer->start();
}

} // namespace qrx::test
