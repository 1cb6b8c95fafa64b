#pragma once

#include <QRXSharing/PluginFramework/QRXSharingTypes.h>

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace qrx {
class QRXSharingOutputManager;
class QRXSharingProfileManager;
} // namespace qrx

namespace qrx::host {

// The host's preferences: every output (icon, name, description) with its profiles. A profile is
// edited in its output's own settings view, embedded on the right; edits are read back and saved
// when the user applies, picks another profile or closes the window (Close, Esc or Ctrl+W). Removing
// a profile asks first.
class QRXSharePreferencesWindow : public QWidget
{
    Q_OBJECT

public:
    QRXSharePreferencesWindow(QRXSharingOutputManager &outputs, QRXSharingProfileManager &profiles,
                              QRXAuthDelegatePtr authDelegate, QWidget *parent = nullptr);
    ~QRXSharePreferencesWindow() override;

    // The output or profile row; nullptr when there is none.
    QTreeWidgetItem *outputItem(const QString &identifier) const;
    QTreeWidgetItem *profileItem(const QString &guid) const;
    QTreeWidget *tree() const { return m_tree; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *removeButton() const { return m_removeButton; }
    QPushButton *applyButton() const { return m_applyButton; }
    // The settings view being shown, or nullptr.
    QWidget *settingsView() const;

public Q_SLOTS:
    void addProfile();
    void removeProfile();
    void apply();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild(const QString &selectGuid = QString());
    void selectionChanged();
    void showSettings(const QString &identifier, const QRXProfilePtr &profile);
    void dropSettings();
    QString selectedIdentifier() const;
    QRXProfilePtr selectedProfile() const;
    void updateButtons();

    QRXSharingOutputManager &m_outputs;
    QRXSharingProfileManager &m_profiles;
    QRXAuthDelegatePtr m_authDelegate;

    QTreeWidget *m_tree;
    QPushButton *m_addButton;
    QPushButton *m_removeButton;
    QPushButton *m_applyButton;
    QVBoxLayout *m_settingsLayout;
    QLabel *m_placeholder;

    QRXProfileViewControllerPtr m_controller;
    QString m_editedIdentifier;
    bool m_rebuilding = false;
};

} // namespace qrx::host
