#pragma once

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>

#include <QObject>
#include <QWidget>

#include <memory>

namespace Ui {
class EmailViewController;
}

namespace qrx {

class EmailProfile;

// The mail output's settings: one check box, attach or paste into the message body.
class EmailViewController : public QObject, public QRXSharingProfileViewControllerProtocol
{
    Q_OBJECT
    QRX_OBJECT(EmailViewController)

public:
    explicit EmailViewController(const QRXProfilePtr &profile);
    ~EmailViewController() override;

    QWidget *prefsView() override { return m_view; }
    void showHelp() override {}
    QWidget *initialFirstResponder() override { return nullptr; }
    QRXProfilePtr profile() override;
    // A profile that is not a mail profile (or none) is replaced by a new one.
    void setProfile(const QRXProfilePtr &profile) override;

    bool embedCapture() const { return m_embedCapture; }
    // Shows the value and writes it to the profile.
    void setEmbedCapture(bool embed);

    Ui::EmailViewController &ui() { return *m_ui; }

private:
    std::unique_ptr<Ui::EmailViewController> m_ui;
    std::shared_ptr<EmailProfile> m_profile;
    bool m_embedCapture = false;
    QRXOwnedWidget<QWidget> m_view;   // last: goes first, while the members above are still there
};

} // namespace qrx
