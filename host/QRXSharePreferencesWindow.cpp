/*
 * Edits the stored share profiles: a tree of outputs and their profiles on the left, the settings
 * of the selected profile on the right. A selection change first applies the edits of the view
 * being left, then asks the output manager for a controller for the newly selected profile.
 * apply() passes the controller's profile to the profile manager and saves it. Adding or removing
 * a profile changes the manager first and then rebuilds the whole tree. m_controller and
 * m_editedIdentifier describe the profile being edited and are dropped together.
 */
#include "QRXSharePreferencesWindow.h"

#include "QRXShareAuthenticationHost.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingPluginProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>
#include <QRXSharing/QRXSharingOutputManager.h>
#include <QRXSharing/QRXSharingProfileManager.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qrx::host {

namespace {
// Both roles sit on column 0. Output rows carry just the identifier; profile rows carry the
// identifier and the GUID.
constexpr int kIdentifierRole = Qt::UserRole;
constexpr int kGuidRole = Qt::UserRole + 1;

// The number is the profile's place under its output, counted from 1, and is not stored with it.
// The second profile reads "Profile 2", or "Profile 2 (incomplete)" while it is not valid, and may
// become "Profile 1" when the first is removed.
QString profileLabel(const QRXProfilePtr &profile, int number)
{
    return QStringLiteral("Profile %1%2").arg(number).arg(profile->isValid() ? QString() : QStringLiteral(" (incomplete)"));
}
} // namespace

QRXSharePreferencesWindow::QRXSharePreferencesWindow(QRXSharingOutputManager &outputs, QRXSharingProfileManager &profiles,
                                                     QRXAuthDelegatePtr authDelegate, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_outputs(outputs)
    , m_profiles(profiles)
    , m_authDelegate(std::move(authDelegate))
    , m_tree(new QTreeWidget(this))
    , m_addButton(new QPushButton(QStringLiteral("Add Profile"), this))
    , m_removeButton(new QPushButton(QStringLiteral("Remove Profile"), this))
    , m_applyButton(new QPushButton(QStringLiteral("Apply"), this))
    , m_settingsLayout(new QVBoxLayout)
    , m_placeholder(new QLabel(this))
{
    setObjectName(QStringLiteral("preferencesWindow"));
    setWindowTitle(QStringLiteral("qrxshare Preferences"));
    m_tree->setObjectName(QStringLiteral("outputTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(24, 24));
    m_addButton->setObjectName(QStringLiteral("addProfileButton"));
    m_removeButton->setObjectName(QStringLiteral("removeProfileButton"));
    m_applyButton->setObjectName(QStringLiteral("applyButton"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);

    auto *left = new QVBoxLayout;
    left->addWidget(m_tree);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    left->addLayout(buttons);
    auto *right = new QVBoxLayout;
    m_settingsLayout->addWidget(m_placeholder);
    right->addLayout(m_settingsLayout, 1);
    right->addWidget(m_applyButton, 0, Qt::AlignRight);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 2);
    layout->addLayout(right, 3);

    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &QRXSharePreferencesWindow::selectionChanged);
    connect(m_addButton, &QPushButton::clicked, this, &QRXSharePreferencesWindow::addProfile);
    connect(m_removeButton, &QPushButton::clicked, this, &QRXSharePreferencesWindow::removeProfile);
    connect(m_applyButton, &QPushButton::clicked, this, &QRXSharePreferencesWindow::apply);

    // Comes after the layout and the connections because it ends in selectionChanged(), which
    // fills the placeholder and sets the buttons.
    rebuild();
    resize(820, 480);
}

QRXSharePreferencesWindow::~QRXSharePreferencesWindow()
{
    // The view is a child of this window while shown but goes with its controller, so it is taken
    // out of the layout while the window is still whole.
    dropSettings();
}

QTreeWidgetItem *QRXSharePreferencesWindow::outputItem(const QString &identifier) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        if (m_tree->topLevelItem(i)->data(0, kIdentifierRole).toString() == identifier)
            return m_tree->topLevelItem(i);
    }
    return nullptr;
}

// Looks one level below the outputs, where the profile rows are. Null when no row has the GUID,
// which apply() takes as no label to refresh.
QTreeWidgetItem *QRXSharePreferencesWindow::profileItem(const QString &guid) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *output = m_tree->topLevelItem(i);
        for (int j = 0; j < output->childCount(); ++j) {
            if (output->child(j)->data(0, kGuidRole).toString() == guid)
                return output->child(j);
        }
    }
    return nullptr;
}

QWidget *QRXSharePreferencesWindow::settingsView() const
{
    return m_controller ? m_controller->prefsView() : nullptr;
}

void QRXSharePreferencesWindow::rebuild(const QString &selectGuid)
{
    // Clearing and filling the tree can change the selection. The flag makes selectionChanged()
    // ignore that, or it would act on a half-built tree.
    m_rebuilding = true;
    m_tree->clear();
    for (const QString &identifier : m_outputs.allOutputIdentifiers()) {
        auto *output = new QTreeWidgetItem(m_tree);
        output->setText(0, m_outputs.outputNameFor(identifier).value_or(identifier));
        output->setToolTip(0, m_outputs.humanReadableDescriptionFor(identifier).value_or(QString()));
        output->setIcon(0, QPixmap::fromImage(m_outputs.iconFor(identifier).value_or(QImage())));
        output->setData(0, kIdentifierRole, identifier);
        // The manager takes a pattern, so the identifier is escaped: the dot in "a.b" would
        // otherwise match "axb" as well.
        QList<QRXProfilePtr> profiles = m_profiles.profilesForIdentifier(QRegularExpression::escape(identifier));
        // Sorting by GUID keeps the numbers the same from one rebuild to the next as long as the
        // set of profiles is the same.
        std::sort(profiles.begin(), profiles.end(), [](const QRXProfilePtr &a, const QRXProfilePtr &b) { return a->guid() < b->guid(); });
        int number = 0;
        for (const QRXProfilePtr &profile : profiles) {
            auto *item = new QTreeWidgetItem(output);
            item->setText(0, profileLabel(profile, ++number));
            item->setToolTip(0, profile->guid());
            item->setData(0, kIdentifierRole, identifier);
            item->setData(0, kGuidRole, profile->guid());
        }
        output->setExpanded(true);
    }
    m_rebuilding = false;
    // Selecting the row brings selectionChanged() in through the signal. Without a row to select
    // it is called directly, as the changes made during the rebuild were ignored.
    if (QTreeWidgetItem *item = selectGuid.isEmpty() ? nullptr : profileItem(selectGuid))
        m_tree->setCurrentItem(item);
    else
        selectionChanged();
}

QString QRXSharePreferencesWindow::selectedIdentifier() const
{
    const QTreeWidgetItem *item = m_tree->currentItem();
    return item ? item->data(0, kIdentifierRole).toString() : QString();
}

QRXProfilePtr QRXSharePreferencesWindow::selectedProfile() const
{
    const QTreeWidgetItem *item = m_tree->currentItem();
    // The row holds the GUID alone, and the profile is looked up in the manager on each call.
    return item ? m_profiles.profileForGuid(item->data(0, kGuidRole).toString()) : nullptr;
}

void QRXSharePreferencesWindow::selectionChanged()
{
    if (m_rebuilding)
        return;
    // Has to come before the settings are replaced. The tree already points at the new row by now,
    // so apply() relies on m_editedIdentifier and the controller, not on the selection.
    apply();
    const QRXProfilePtr profile = selectedProfile();
    if (profile)
        showSettings(selectedIdentifier(), profile);
    else {
        dropSettings();
        m_placeholder->setText(selectedIdentifier().isEmpty() ? QStringLiteral("Select an output or a profile.")
                                                              : QStringLiteral("Add a profile to set this output up."));
        m_placeholder->show();
    }
    updateButtons();
}

void QRXSharePreferencesWindow::showSettings(const QString &identifier, const QRXProfilePtr &profile)
{
    dropSettings();
    m_controller = m_outputs.profileViewControllerFor(identifier, m_authDelegate);
    // The authentication host is told which profile is being edited, even when the output turns
    // out to have no controller. Another kind of delegate is passed over.
    if (auto *authHost = dynamic_cast<QRXShareAuthenticationHost *>(m_authDelegate.get()))
        authHost->setEditedProfile(profile);
    if (!m_controller) {
        m_placeholder->setText(QStringLiteral("This output has no settings."));
        m_placeholder->show();
        return;
    }
    // Set only when there is a controller; apply() does nothing while it is empty.
    m_editedIdentifier = identifier;
    // The controller gets its profile before its view is asked for and shown.
    m_controller->setProfile(profile);
    m_placeholder->hide();
    if (QWidget *view = m_controller->prefsView()) {
        m_settingsLayout->addWidget(view);
        view->show();
    }
}

// Discards edits that were not applied, so callers that want to keep them call apply() first. Does
// no harm when nothing is being edited.
void QRXSharePreferencesWindow::dropSettings()
{
    if (m_controller) {
        if (QWidget *view = m_controller->prefsView()) {
            m_settingsLayout->removeWidget(view);
            view->hide();
        }
        m_controller.reset();   // takes its view along
    }
    m_editedIdentifier.clear();
}

// Stores the edits under the identifier they were opened with. Runs from the button, on a
// selection change, before a profile is added and on closing, and does nothing when no settings
// are open.
void QRXSharePreferencesWindow::apply()
{
    if (!m_controller || m_editedIdentifier.isEmpty())
        return;
    const QRXProfilePtr profile = m_controller->profile();
    if (!profile)
        return;
    m_profiles.setProfile(profile, m_editedIdentifier);
    m_profiles.saveProfile(profile);   // a failure is logged, and told when the window closes
    // An edit can make a profile valid or incomplete, so its label is made again: the child at
    // index 1 is "Profile 2", as in rebuild().
    if (QTreeWidgetItem *item = profileItem(profile->guid())) {
        const QTreeWidgetItem *parent = item->parent();
        item->setText(0, profileLabel(profile, parent->indexOfChild(item) + 1));
    }
}

void QRXSharePreferencesWindow::updateButtons()
{
    const QString identifier = selectedIdentifier();
    const QRXPluginPtr plugin = identifier.isEmpty() ? nullptr : m_outputs.outputFor(identifier);
    const bool hasProfiles = plugin && !m_profiles.profilesForIdentifier(QRegularExpression::escape(identifier)).isEmpty();
    // An output that allows a single profile can get one only while it has none.
    m_addButton->setEnabled(plugin && (plugin->allowsMultipleInstances() || !hasProfiles));
    m_removeButton->setEnabled(selectedProfile() != nullptr);
    m_applyButton->setEnabled(m_controller != nullptr);
}

void QRXSharePreferencesWindow::addProfile()
{
    const QString identifier = selectedIdentifier();
    const QRXPluginPtr plugin = identifier.isEmpty() ? nullptr : m_outputs.outputFor(identifier);
    if (!plugin)
        return;
    // The same rule as for the button, checked again for calls that do not come from it.
    if (!plugin->allowsMultipleInstances()
        && !m_profiles.profilesForIdentifier(QRegularExpression::escape(identifier)).isEmpty())
        return;
    // Saves the edits of the open profile, which dropSettings() below would lose.
    apply();
    const QRXProfilePtr profile = plugin->profileClass().defaultProfile();
    if (!profile)
        return;
    const QString guid = m_profiles.setProfile(profile, identifier);
    m_profiles.saveProfile(profile);
    // With the settings dropped, the apply() that the new selection sets off in rebuild() finds
    // nothing to store.
    dropSettings();
    rebuild(guid);
}

void QRXSharePreferencesWindow::removeProfile()
{
    const QRXProfilePtr profile = selectedProfile();
    if (!profile)
        return;
    // Read before rebuild() clears the tree, so that the output can be selected again afterwards.
    const QString identifier = selectedIdentifier();
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Remove Profile"),
                    QStringLiteral("Remove the profile “%1”?").arg(m_tree->currentItem()->text(0)),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("removeProfileQuestion"));
    // Pressing Enter without choosing keeps the profile.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    // Must come before the rebuild: selectionChanged() calls apply(), which would store the
    // removed profile again if its controller were still there.
    dropSettings();   // its edits go with it
    m_profiles.removeProfile(profile);
    rebuild();
    // The rebuild leaves no row selected. Going back to the output lets the user add another
    // profile to it straight away.
    if (QTreeWidgetItem *output = outputItem(identifier))
        m_tree->setCurrentItem(output);
}

void QRXSharePreferencesWindow::closeEvent(QCloseEvent *event)
{
    // Edits are kept on closing without pressing Apply; there is no way here to close and discard
    // them.
    apply();
    QWidget::closeEvent(event);
}

void QRXSharePreferencesWindow::keyPressEvent(QKeyEvent *event)
{
    // Both keys go through close(), so closeEvent() applies the edits as it does for the window's
    // own close button.
    if (event->matches(QKeySequence::Cancel)
        || event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_W)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace qrx::host
