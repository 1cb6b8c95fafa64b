/*
 * Shows the share form and publishes the capture through PanoptoAPI. windowDidLoad() embeds the
 * sign-in panel, whose status reports switch the Share button, and fills in the title; typing then
 * passes through a filter and length checks that drive the error label. share() starts the upload
 * and closes the window at once, so progress and outcome go to the progress delegate. The
 * controller must be owned by a shared_ptr, and its profile and capture info set, before
 * windowDidLoad().
 */
#include "PanoptoShareWindowController.h"

#include "PanoptoAPI.h"
#include "PanoptoProfile.h"
#include "PanoptoProfileViewController.h"
#include "PanoptoStrings.h"
#include "ui_PanoptoShareWindow.h"

#include <QRXSharing/PluginFramework/QRXSharingAuthenticationFlowSessionDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingCaptureInfo.h>
#include <QRXSharing/PluginFramework/QRXSharingProgressDelegateProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingWindowPresenter.h>
#include <QRXSharing/QRXSharingApplication.h>

#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace qrx {

namespace {

// Characters as the user sees them.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary() returns -1 past the end, which stops the loop, so an empty text counts 0. A
    // letter followed by a combining accent is two QChars but counts as 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString withoutDisallowedCharacters(QString text)
{
    text.remove(QLatin1Char('<'));
    text.remove(QLatin1Char('>'));
    text.remove(QLatin1Char('&'));
    return text;
}

} // namespace

PanoptoShareWindowController::PanoptoShareWindowController()
    : m_ui(std::make_unique<Ui::PanoptoShareWindow>())
    , m_window(new QWidget)
{
    m_ui->setupUi(m_window);
    m_window->setWindowTitle(panopto::tr("Panopto"));
    m_ui->titleLabel->setText(panopto::tr("Title:"));
    m_ui->descriptionLabel->setText(panopto::tr("Description:"));
    m_ui->submitButton->setText(panopto::tr("Share"));
    m_ui->cancelButton->setText(panopto::tr("Cancel"));
    connect(m_ui->submitButton, &QPushButton::clicked, this, &PanoptoShareWindowController::share);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &PanoptoShareWindowController::cancel);
    // textEdited fires for typing and pasting but not for setText(), so the setText() in
    // controlTextDidChange() does not call it again.
    connect(m_ui->titleField, &QLineEdit::textEdited, this, [this] { controlTextDidChange(m_ui->titleField); });
    connect(m_ui->descriptionField, &QLineEdit::textEdited, this,
            [this] { controlTextDidChange(m_ui->descriptionField); });
}

PanoptoShareWindowController::~PanoptoShareWindowController()
{
    // addWidget() gave the panel's widget a parent inside m_window. The panel goes here, ahead of
    // the members, while that parent still exists.
    m_loginVC.reset();
}

QString PanoptoShareWindowController::message(ErrorType error)
{
    switch (error) {
    case ErrorType::titleRequired:
        //: Error for missing Title in Panopto Share
        return panopto::tr("Title is required");
    case ErrorType::titleTooLong:
        //: Error for long Title in Panopto Share
        return panopto::tr("Title must be less than 128 characters");
    case ErrorType::descriptionTooLong:
        //: Error for long Description in Panopto Share
        return panopto::tr("Description must be less than 5000 characters");
    case ErrorType::fileNotFound:
        // Leaves the switch, so the text after it also serves as the return for a value outside
        // the enumerators.
        break;
    }
    //: Error for missing file in Panopto Share
    return panopto::tr("File not found");
}

void PanoptoShareWindowController::windowDidLoad()
{
    loadLoginView();
    populateView();
}

void PanoptoShareWindowController::showWindow()
{
    if (m_window)
        QRXSharingWindowPresenter::present(m_window, m_progressDelegate);
}

void PanoptoShareWindowController::loadLoginView()
{
    // The application's delegate: the host's authentication delegate, when it set one.
    const QRXAuthDelegatePtr delegate = QRXSharingApplication::delegate();
    if (!delegate || !m_profile)
        return;
    m_loginVC = std::make_unique<PanoptoProfileViewController>(m_profile, delegate);
    // weak_from_this() would be empty in the constructor, so the panel has to be set up in this
    // later step. The panel's first report is queued and so arrives after this line.
    m_loginVC->setStatusDelegate(weak_from_this());
    auto *layout = m_ui->loginContainerView->layout();
    if (!layout)
        layout = new QVBoxLayout(m_ui->loginContainerView);
    layout->addWidget(m_loginVC->prefsView());
    m_ui->loginContainerView->update();
}

void PanoptoShareWindowController::populateView()
{
    m_ui->errorField->setVisible(false);
    if (m_captureInfo)
        m_ui->titleField->setText(m_captureInfo->title());
}

void PanoptoShareWindowController::updateError(std::optional<ErrorType> error)
{
    const QString text = error ? message(*error) : QString();
    m_ui->errorField->setText(text);
    m_ui->errorField->setVisible(!text.isEmpty());
}

// Called from the sign-in panel's updateUI(): first soon after the window is loaded, then after a
// sign-out or a sign-in attempt.
void PanoptoShareWindowController::loginStatusChanged(bool loggedIn)
{
    m_ui->submitButton->setEnabled(loggedIn);
}

void PanoptoShareWindowController::controlTextDidChange(QObject *field)
{
    auto *edit = qobject_cast<QLineEdit *>(field);
    if (!edit)
        return;
    const QString filtered = withoutDisallowedCharacters(edit->text());
    if (filtered != edit->text()) {
        // The cursor moves back by the number of characters removed before it. With a<b and the
        // cursor at 2, after the '<', the part before it shrinks from 2 to 1, so the cursor lands
        // at 1, between a and b.
        const int removedBeforeCursor =
            int(edit->text().left(edit->cursorPosition()).size()
                - withoutDisallowedCharacters(edit->text().left(edit->cursorPosition())).size());
        const int cursor = edit->cursorPosition() - removedBeforeCursor;
        edit->setText(filtered);
        // setText() puts the cursor at the end, so its place is restored afterwards.
        edit->setCursorPosition(cursor);
    }
    // With >=, a title of exactly maxTitleCharCount graphemes is already too long, in keeping with
    // the "less than" of the message.
    if (edit == m_ui->titleField && graphemeCount(filtered) >= maxTitleCharCount)
        updateError(ErrorType::titleTooLong);
    else if (edit == m_ui->descriptionField && graphemeCount(filtered) >= maxDescriptionCharCount)
        updateError(ErrorType::descriptionTooLong);
    else
        updateError(std::nullopt);
}

void PanoptoShareWindowController::share()
{
    const QString title = m_ui->titleField->text();
    if (title.isEmpty()) {
        updateError(ErrorType::titleRequired);
        return;
    }
    if (!m_captureInfo || m_captureInfo->fileURL().isEmpty()) {
        updateError(ErrorType::fileNotFound);
        return;
    }
    // The publish holds the controller until it has reported, so the outcome reaches the host even
    // when nothing else keeps the window.
    std::shared_ptr<PanoptoShareWindowController> self = shared_from_this();
    PanoptoAPI::shared()->upload(
        m_captureInfo->fileURL(), title, m_ui->descriptionField->text(), std::nullopt,
        [self](const std::optional<QString> &link, const std::optional<QRXError> &error) {
            if (error) {
                if (self->m_progressDelegate)
                    self->m_progressDelegate->shareFailedForProfile(self->m_profile, self->m_captureInfo, error);
                return;
            }
            if (!link)
                return;
            const QUrl url(*link, QUrl::StrictMode);
            // StrictMode makes a malformed link invalid, and an empty URL is stored for it; the
            // share still counts as completed. The URL is set first so that the delegate can find
            // it in the capture info.
            self->m_captureInfo->setUploadURL(url.isValid() ? url : QUrl());
            if (self->m_progressDelegate) {
                //: Confirmation message for successful Panopto upload
                const QString message = panopto::tr("Panopto Upload Successful!");
                self->m_progressDelegate->shareCompletedSuccessfullyForProfile(self->m_profile, self->m_captureInfo,
                                                                               QRXAttributedString(message));
            }
        },
        [self](double fraction) {
            if (self->m_progressDelegate)
                self->m_progressDelegate->shareUpdateProgress(float(fraction), self->m_profile, self->m_captureInfo, 0, 0);
        });
    // Closing the window leaves the upload running, with its callbacks holding the controller.
    if (m_window)
        m_window->close();
}

void PanoptoShareWindowController::cancel()
{
    // The host is told only when all three are set; the window closes in either case.
    if (m_profile && m_captureInfo && m_progressDelegate)
        m_progressDelegate->shareCancelledForProfile(m_profile, m_captureInfo);
    if (m_window)
        m_window->close();
}

} // namespace qrx
