#pragma once

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QObject>
#include <QUrl>

#include <memory>

class QLabel;

namespace Ui {
class ProgramProfileViewController;
}

namespace qrx {

// The open-with-application output's settings: the chosen application's name and a button that
// chooses another. The chooser lists the installed applications that open captures and, through
// "Other…", a file panel for a desktop entry or an application bundle anywhere. Main thread only.
class ProgramProfileViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT
    QRX_OBJECT(ProgramProfileViewController)

public:
    explicit ProgramProfileViewController(const QRXProfilePtr &profile);
    // The authentication delegate is kept but never called: this output needs no sign-in.
    ProgramProfileViewController(const QRXProfilePtr &profile, const QRXAuthDelegatePtr &authDelegate);
    ~ProgramProfileViewController() override;

    QWidget *prefsView() override;
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override { return m_profile; }
    void setProfile(const QRXProfilePtr &profile) override;
    QRXAuthDelegatePtr authDelegate() const override { return m_authDelegate; }
    void setAuthDelegate(const QRXAuthDelegatePtr &authDelegate) override { m_authDelegate = authDelegate; }

    Ui::ProgramProfileViewController &ui() { return *m_ui; }

    // Whether the chooser lets the user pick the item: folders other than application bundles
    // always (to look inside), anything else only when it is an application that opens captures.
    static bool panelShouldEnableURL(const QUrl &url);
    // Where the chooser's file panel starts: the first system-wide applications folder; empty
    // when there is none.
    static QString applicationsFolder();

public Q_SLOTS:
    // Runs the chooser modally; a usable choice becomes the profile's application and icon, an
    // unusable one is refused with a warning and changes nothing.
    void chooseApplication();

private:
    void updateLabel();

    std::unique_ptr<Ui::ProgramProfileViewController> m_ui;
    QRXProfilePtr m_profile;
    QRXAuthDelegatePtr m_authDelegate;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

} // namespace qrx
