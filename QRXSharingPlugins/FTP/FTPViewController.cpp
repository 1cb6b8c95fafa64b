/*
 * Binds the settings form to one FTPProfile and runs the connection test. Most edits go straight
 * into the profile, but a typed password is only flagged and is stored by applyPasswordEdit.
 * Whatever needs the current password, such as profile(), the keychain checkbox or the test, calls
 * that first. A test hands a server built from the profile to the manager, whose report comes back
 * through the forwarder to requestDidFinish on the main thread.
 */
#include "FTPViewController.h"

#include "FTPDelegate.h"
#include "FTPManager.h"
#include "FTPProfile.h"
#include "FTPStrings.h"
#include "ui_FTPViewController.h"

#include <QRXSharing/Platform/QRXMainQueue.h>
#include <QRXSharing/QRXSharingApplication.h>

#include <QPointer>
#include <QRegularExpression>

#include <limits>

namespace qrx {

QRX_DEFINE_CLASS(FTPViewController)

static_assert(!QRXMetaClass<FTPViewController>::hasAuthInit, "the settings view takes no authentication delegate");

namespace {

// Hands the transport's reports to the controller on the main thread, while it exists.
class FTPViewControllerDelegate : public FTPDelegate
{
public:
    explicit FTPViewControllerDelegate(FTPViewController *controller) : m_controller(controller) {}

    void requestDidFinish(const FTPOutcome &outcome) override
    {
        // The QPointer and the outcome are copied into the task, and the pointer is tested only
        // when the task runs, so a controller destroyed in between is skipped.
        QRXMainQueue::async([controller = m_controller, outcome] {
            if (controller)
                controller->requestDidFinish(outcome);
        });
    }

private:
    QPointer<FTPViewController> m_controller;
};

// An emptied field becomes a missing value, so the profile's dictionary leaves it out and
// FTPServer sees it as missing rather than empty.
std::optional<QString> fieldValue(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

FTPViewController::FTPViewController() : FTPViewController(nullptr) {}

FTPViewController::FTPViewController(const QRXProfilePtr &profile) : FTPViewController(profile, false) {}

// The setup flag changes nothing. The class must declare the forwarder before the manager: members
// are initialised in declaration order, and the manager's initialiser reads it.
FTPViewController::FTPViewController(const QRXProfilePtr &profile, bool /*setupMode*/)
    : m_ui(std::make_unique<Ui::FTPViewController>())
    , m_delegateForwarder(std::make_shared<FTPViewControllerDelegate>(this))
    , m_ftpManager(std::make_unique<FTPManager>(m_delegateForwarder))
    , m_view(new QWidget)
{
    // The widgets must exist before setProfile, which fills them.
    setUpView();
    setProfile(profile);
}

FTPViewController::~FTPViewController()
{
    // The manager goes first, while the forwarder and the form still exist.
    m_ftpManager.reset();
}

void FTPViewController::setUpView()
{
    m_ui->setupUi(m_view);
    m_ui->serverLabel->setText(ftp::tr("Server:"));
    m_ui->portLabel->setText(ftp::tr("Port:"));
    m_ui->directoryLabel->setText(ftp::tr("Directory:"));
    m_ui->usernameLabel->setText(ftp::tr("User name:"));
    m_ui->passwordLabel->setText(ftp::tr("Password:"));
    m_ui->storePasswordCheckBox->setText(ftp::tr("Store password in keychain"));
    m_ui->testConnectionButton->setText(ftp::tr("Test Connection"));
    m_ui->clipboardOptionLabel->setText(ftp::tr("After upload:"));
    // In the order of the clipboard options 0 to 3.
    m_ui->clipboardOptionButton->addItems({ftp::tr("Copy nothing"), ftp::tr("Copy the FTP URL"),
                                           ftp::tr("Copy the HTTP URL"), ftp::tr("Copy custom code")});
    m_ui->customCodeField->setPlaceholderText(ftp::tr("Custom code, e.g. http://example.org/[filename]"));
    m_ui->fileNamePlaceholderButton->setText(QString::fromLatin1(ftp::kFileNamePlaceholder));
    m_ui->fileHashPlaceholderButton->setText(QString::fromLatin1(ftp::kFileHashPlaceholder));
    m_ui->datePlaceholderButton->setText(QString::fromLatin1(ftp::kDatePlaceholder));
    m_ui->testSpinner->hide();

    // Makes a slot that passes the edited text to the given profile setter. The profile is looked
    // up at each edit, so the connections stay right after setProfile replaces it.
    const auto editString = [this](void (FTPProfile::*setter)(std::optional<QString>)) {
        return [this, setter](const QString &text) {
            if (m_profile)
                (m_profile.get()->*setter)(fieldValue(text));
        };
    };
    // textEdited fires for the user's typing but not for setText, so showProfile can fill the
    // fields without writing back to the profile.
    connect(m_ui->serverField, &QLineEdit::textEdited, this, editString(&FTPProfile::setHost));
    connect(m_ui->directoryField, &QLineEdit::textEdited, this, editString(&FTPProfile::setPath));
    connect(m_ui->usernameField, &QLineEdit::textEdited, this, editString(&FTPProfile::setUserName));
    // Handled when editing ends, because the slot rewrites the field and would disturb a number
    // still being typed.
    connect(m_ui->portField, &QLineEdit::editingFinished, this, &FTPViewController::portFieldEdited);
    // Typing only sets the flag; storing at each keystroke could mean a keychain write per
    // character.
    connect(m_ui->passwordField, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
    connect(m_ui->passwordField, &QLineEdit::editingFinished, this, &FTPViewController::applyPasswordEdit);
    connect(m_ui->storePasswordCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
        // The typed password goes into the profile first, so turning the option on stores the new
        // text and not the previous one.
        applyPasswordEdit();
        setStorePasswordInKeychain(checked);
    });
    // The index is stored as the option, so the order of the entries must match the enum. The
    // profile is updated before clipboardOptionChanged, which reads the option from there.
    connect(m_ui->clipboardOptionButton, &QComboBox::activated, this, [this](int index) {
        if (m_profile)
            m_profile->setClipboardOption(index);
        clipboardOptionChanged();
    });
    connect(m_ui->customCodeField, &QLineEdit::textEdited, this, &FTPViewController::customCodeChanged);
    for (QPushButton *button :
         {m_ui->fileNamePlaceholderButton, m_ui->fileHashPlaceholderButton, m_ui->datePlaceholderButton})
        connect(button, &QPushButton::clicked, this, [this, button] { customCodeButtonClicked(button); });
    connect(m_ui->testConnectionButton, &QPushButton::clicked, this, &FTPViewController::testConnectionClicked);
}

QWidget *FTPViewController::prefsView()
{
    return m_view;
}

QRXProfilePtr FTPViewController::profile()
{
    // The password field may still have the focus, with its editingFinished yet to come.
    applyPasswordEdit();
    return m_profile;
}

void FTPViewController::setProfile(const QRXProfilePtr &profile)
{
    m_profile = std::dynamic_pointer_cast<FTPProfile>(profile);
    // A null profile or one of another class is replaced by a default one, so the other methods
    // can use m_profile without a check.
    if (!m_profile)
        m_profile = std::make_shared<FTPProfile>();
    // Drops an edit not yet stored, which would otherwise end up in the new profile.
    m_passwordEdited = false;
    showProfile();
}

void FTPViewController::showProfile()
{
    if (!m_view)
        return;
    m_ui->serverField->setText(m_profile->host().value_or(QString()));
    m_ui->portField->setText(m_profile->port() ? QString::number(*m_profile->port()) : QString());
    m_ui->directoryField->setText(m_profile->path().value_or(QString()));
    m_ui->usernameField->setText(m_profile->userName().value_or(QString()));
    m_ui->passwordField->setText(m_profile->password().value_or(QString()));
    m_ui->storePasswordCheckBox->setChecked(m_profile->storePasswordInKeychain());
    const qint64 option = m_profile->clipboardOption();
    // An option without an entry selects nothing: 7 with four entries gives -1. The profile keeps
    // its value until the user picks another.
    m_ui->clipboardOptionButton->setCurrentIndex(option >= 0 && option < m_ui->clipboardOptionButton->count() ? int(option)
                                                                                                               : -1);
    m_ui->customCodeField->setText(m_profile->customCode().value_or(QString()));
    clipboardOptionChanged();
    showKeychainStatus();
}

std::optional<QString> FTPViewController::password()
{
    return m_profile->password();
}

void FTPViewController::setPassword(const std::optional<QString> &password)
{
    m_profile->setPassword(password);
    showKeychainStatus();
}

bool FTPViewController::storePasswordInKeychain() const
{
    return m_profile->storePasswordInKeychain();
}

void FTPViewController::setStorePasswordInKeychain(bool store)
{
    if (m_profile->storePasswordInKeychain() == store)
        return;
    // Set before password() is called: with the option on, that call can load an existing item,
    // which is then saved again. With the option still off it could return none, and the item
    // would be deleted. Turning the option off deletes the item but leaves a held password in
    // memory.
    m_profile->setStorePasswordInKeychain(store);
    m_profile->updateKeychainPassword(store ? m_profile->password() : std::nullopt);
    // setChecked does not emit clicked, so this does not run the checkbox's slot again.
    if (m_view)
        m_ui->storePasswordCheckBox->setChecked(store);
    showKeychainStatus();
}

// Shows the result of the profile's last keychain write, so it has to follow each call that may
// write; after a success it hides the message.
void FTPViewController::showKeychainStatus()
{
    if (!m_view)
        return;
    const std::optional<QRXError> &error = m_profile->keychainError();
    m_ui->keychainStatusMessage->setVisible(error.has_value());
    if (!error)
        return;
    m_ui->keychainStatusMessage->setText(error->localizedDescription() + QLatin1Char(' ') + error->localizedFailureReason());
    QPalette palette = m_ui->keychainStatusMessage->palette();
    palette.setColor(QPalette::WindowText, failureColor());
    m_ui->keychainStatusMessage->setPalette(palette);
}

void FTPViewController::applyPasswordEdit()
{
    if (!m_passwordEdited || !m_view)
        return;
    // Cleared at once, so an editingFinished that follows a click on the checkbox or the test
    // button does not store the same text twice.
    m_passwordEdited = false;
    m_profile->setPassword(fieldValue(m_ui->passwordField->text()));
    showKeychainStatus();
}

void FTPViewController::portFieldEdited()
{
    if (!m_view)
        return;
    const QString text = m_ui->portField->text().trimmed();
    // An empty field means no port of its own, and server() then uses 21.
    if (text.isEmpty()) {
        m_profile->setPort(std::nullopt);
        return;
    }
    // Like a scanner: the integer the text starts with, 0 when it starts with none.
    qint64 value = 0;
    static const QRegularExpression leadingInteger(QStringLiteral("^([+-]?)(\\d+)"));
    if (const QRegularExpressionMatch match = leadingInteger.match(text); match.hasMatch()) {
        bool ok = false;
        value = match.captured(0).toLongLong(&ok);
        // A number too long for 64 bits makes toLongLong return 0, which would end up at the low
        // end of the range. It is taken as the largest or smallest value by its sign, so
        // 99999999999999999999 is bounded to kMaximumPort.
        if (!ok)
            value = match.captured(1) == QLatin1String("-") ? std::numeric_limits<qint64>::min()
                                                            : std::numeric_limits<qint64>::max();
    }
    value = qBound(kMinimumPort, value, kMaximumPort);
    // The field shows what is stored: "2121abc" becomes 2121, provided it lies within the bounds.
    m_ui->portField->setText(QString::number(value));
    m_profile->setPort(value);
}

void FTPViewController::clipboardOptionChanged()
{
    if (m_view)
        m_ui->customClipboardDetailsView->setVisible(m_profile->clipboardOption() == FTPProfile::CustomCodeLink);
}

// Reads the field itself, so typing and the placeholder buttons can share it.
void FTPViewController::customCodeChanged()
{
    if (m_view)
        m_profile->setCustomCode(m_ui->customCodeField->text());
}

void FTPViewController::customCodeButtonClicked(QAbstractButton *sender)
{
    if (!m_view || !sender)
        return;
    QLineEdit *field = m_ui->customCodeField;
    const QString placeholder = sender->text();
    const bool editing = field->hasFocus();
    qsizetype position = 0;
    // A selection is not replaced; the placeholder goes in front of it. Without the focus it goes
    // to the start of the text.
    if (editing)
        position = field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
    QString text = field->text();
    text.insert(position, placeholder);
    // setText moves the cursor to the end, so it is put back behind the placeholder: "[date]"
    // inserted at 2 in "a/b" gives "a/[date]b" with the cursor at 8.
    field->setText(text);
    field->setCursorPosition(int(position + placeholder.size()));
    // setText emits no textEdited, so the new code has to be passed to the profile here.
    customCodeChanged();
}

void FTPViewController::testConnectionClicked()
{
    if (!m_view)
        return;
    applyPasswordEdit();
    m_ui->testStatusMessage->clear();
    m_ui->testSpinner->show();
    // The server is built from the fields as they are now; later edits do not reach a running
    // test.
    m_ftpManager->checkLogin(m_profile->server());
}

void FTPViewController::requestDidFinish(const FTPOutcome &outcome)
{
    // Anything but success, a cancellation included, is shown as a failed connection.
    const bool result = outcome.ok();
    if (!m_view)
        return;
    const QPointer<QWidget> spinner = m_ui->testSpinner;
    // Hidden in a later main queue task, by which time the view may be gone, hence the QPointer.
    QRXMainQueue::async([spinner] {
        if (spinner)
            spinner->hide();
    });
    QPalette palette = m_ui->testStatusMessage->palette();
    palette.setColor(QPalette::WindowText, result ? successColor() : failureColor());
    m_ui->testStatusMessage->setPalette(palette);
    m_ui->testStatusMessage->setText(result ? ftp::tr("Connection Successful") : ftp::tr("Connection Failed"));
}

QString FTPViewController::errorTestServer()
{
    return ftp::tr("Connection failed. Please verify your settings.");
}

QString FTPViewController::errorTestDirectory()
{
    return ftp::tr("Directory does not exist.");
}

QColor FTPViewController::successColor()
{
    return QColor(76, 175, 80);
}

// Shared by the test result and the keychain message.
QColor FTPViewController::failureColor()
{
    return QColor(255, 0, 0);
}

void FTPViewController::showHelp()
{
    // The anchor is a lookup key and not a displayed text, so it must stay the same in every
    // language.
    QRXSharingApplication::showHelpAnchor(QStringLiteral(NEVER_TRANSLATE("output")));
}

} // namespace qrx
