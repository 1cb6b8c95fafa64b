/*
 * Shows the destination's application and lets the user replace it through nested modal dialogs.
 * chooseApplication() runs ApplicationPanel, which lists installed applications and can open a
 * file panel for others; the URL it yields is tested once more before it reaches the profile.
 * panelShouldEnableURL() is the shared rule that greys out entries in both the list and the file
 * panel. The label is derived from the profile, so it is refreshed after each change made here.
 */
#include "ProgramProfileViewController.h"

#include "ProgramProfile.h"
#include "ProgramStrings.h"
#include "ui_ProgramProfileViewController.h"

#include <QRXSharing/Platform/QRXWorkspace.h>
#include <QRXSharing/AppleScript/QRXApplicationFileTypes.h>

#include <QCollator>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace qrx {

QRX_DEFINE_CLASS(ProgramProfileViewController)

namespace {

// Judges by name alone, ignoring case: "Editor.APP" counts, whether or not it is a folder.
bool isApplicationBundlePath(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("app"), Qt::CaseInsensitive) == 0;
}

// The file panel's items, with those the chooser refuses shown disabled.
class EnabledItemsModel : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Removes flags from refused items but hides none, so the user still sees them. Without a file
    // system model as the source there is no path to test, and the flags pass through unchanged.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files || !index.isValid())
            return flags;
        const QString path = files->filePath(mapToSource(index));
        // Views ask for flags again and again while painting and selecting, so each path is tested
        // once and the answer kept as long as this model lives. The cache is mutable because
        // flags() is const.
        auto known = m_enabled.constFind(path);
        if (known == m_enabled.constEnd())
            known = m_enabled.insert(path, ProgramProfileViewController::panelShouldEnableURL(QUrl::fromLocalFile(path)));
        if (!*known)
            flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return flags;
    }

private:
    mutable QHash<QString, bool> m_enabled;
};

// The chooser: the installed applications, and "Other…" for a file panel.
class ApplicationPanel : public QDialog
{
public:
    ApplicationPanel(QWidget *parent, const QString &startFolder) : QDialog(parent), m_startFolder(startFolder)
    {
        setObjectName(QStringLiteral("ProgramApplicationPanel"));
        setWindowTitle(program::tr("Choose Application"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(program::tr("Only supported applications can be selected"), this));

        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("applicationList"));
        m_list->setIconSize(QSize(24, 24));
        layout->addWidget(m_list);

        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
        m_otherButton = buttons->addButton(program::tr("Other…"), QDialogButtonBox::ActionRole);
        m_otherButton->setObjectName(QStringLiteral("otherButton"));
        m_openButton = buttons->button(QDialogButtonBox::Open);
        // Nothing is selected yet; the currentItemChanged handler below enables the button once an
        // enabled entry becomes current.
        m_openButton->setEnabled(false);
        layout->addWidget(buttons);

        fillList();
        connect(m_list, &QListWidget::currentItemChanged, this,
                [this](QListWidgetItem *item) { m_openButton->setEnabled(item && (item->flags() & Qt::ItemIsEnabled)); });
        // Activating an entry, by double click or Enter, does not go through the Open button, so
        // the enabled test is repeated here.
        connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
            if (item->flags() & Qt::ItemIsEnabled)
                accept();
        });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_otherButton, &QPushButton::clicked, this, [this] { chooseOther(); });
    }

    // The chosen application; empty when there is none.
    QUrl selectedURL() const
    {
        // A choice from the file panel wins over whatever entry is still current in the list.
        if (!m_otherURL.isEmpty())
            return m_otherURL;
        const QListWidgetItem *item = m_list->currentItem();
        return item ? item->data(Qt::UserRole).toUrl() : QUrl();
    }

private:
    void fillList()
    {
        const std::shared_ptr<QRXWorkspace> workspace = QRXWorkspace::shared();
        struct Entry
        {
            QString name;
            QUrl url;
        };
        // Names are fetched once, before sorting, so the comparisons need not ask the workspace.
        QList<Entry> entries;
        for (const QUrl &url : workspace->installedApplicationURLs())
            entries.append({workspace->displayNameForFile(url), url});
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Compares by the rules of the locale and without regard to case; entries with equal names
        // keep the workspace's order.
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const Entry &a, const Entry &b) { return collator.compare(a.name, b.name) < 0; });
        for (const Entry &entry : std::as_const(entries)) {
            auto *item = new QListWidgetItem(entry.name, m_list);
            item->setData(Qt::UserRole, entry.url);
            item->setToolTip(entry.url.toLocalFile());
            const QImage icon = workspace->iconForFile(entry.url);
            if (!icon.isNull())
                item->setIcon(QIcon(QPixmap::fromImage(icon)));
            // Applications that cannot open captures stay in the list, greyed out, rather than
            // disappearing.
            if (!ProgramProfileViewController::panelShouldEnableURL(entry.url))
                item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        }
    }

    void chooseOther()
    {
        QFileDialog files(this, program::tr("Only supported applications can be selected"));
        files.setObjectName(QStringLiteral("ProgramApplicationFilePanel"));
        // The proxy model below works only with Qt's own dialog, so this option has to be set
        // before setProxyModel().
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setFileMode(QFileDialog::ExistingFile);
        files.setNameFilter(program::tr("Applications (*.desktop *.app)"));
        files.setProxyModel(new EnabledItemsModel(&files));
        if (!m_startFolder.isEmpty())
            files.setDirectory(m_startFolder);
        // An application bundle is a folder, but it is chosen, not opened.
        QUrl bundle;
        // Entering a bundle ends the dialog with that folder as the result, since ExistingFile
        // mode would not return a folder. The cast is needed because QFileDialog makes done()
        // protected; the call is virtual and still reaches its override.
        connect(&files, &QFileDialog::directoryEntered, &files, [&](const QString &directory) {
            if (isApplicationBundlePath(directory)) {
                bundle = QUrl::fromLocalFile(directory);
                static_cast<QDialog &>(files).done(QDialog::Accepted);
            }
        });
        // Cancelling the file panel only returns to the chooser, which stays open.
        if (files.exec() != QDialog::Accepted)
            return;
        // value(0) gives an empty URL instead of failing when nothing is selected.
        const QUrl chosen = bundle.isEmpty() ? files.selectedUrls().value(0) : bundle;
        if (chosen.isEmpty())
            return;
        // Stored before accept(), because selectedURL() is read as soon as the chooser closes.
        m_otherURL = chosen;
        accept();
    }

    QString m_startFolder;
    QListWidget *m_list = nullptr;
    QPushButton *m_openButton = nullptr;
    QPushButton *m_otherButton = nullptr;
    QUrl m_otherURL;
};

} // namespace

ProgramProfileViewController::ProgramProfileViewController(const QRXProfilePtr &profile)
    : ProgramProfileViewController(profile, nullptr)
{
}

ProgramProfileViewController::ProgramProfileViewController(const QRXProfilePtr &profile,
                                                           const QRXAuthDelegatePtr &authDelegate)
    : m_ui(std::make_unique<Ui::ProgramProfileViewController>())
    , m_profile(profile)
    , m_authDelegate(authDelegate)
    , m_view(new QWidget)
{
    // The label and button exist only after setupUi(), so the texts, the connection and
    // updateLabel() have to follow it.
    m_ui->setupUi(m_view);
    m_ui->applicationCaption->setText(program::tr("Application:"));
    m_ui->chooseButton->setText(program::tr("Choose Application"));
    connect(m_ui->chooseButton, &QPushButton::clicked, this, &ProgramProfileViewController::chooseApplication);
    updateLabel();
}

ProgramProfileViewController::~ProgramProfileViewController() = default;

QWidget *ProgramProfileViewController::prefsView()
{
    return m_view;
}

void ProgramProfileViewController::setProfile(const QRXProfilePtr &profile)
{
    m_profile = profile;
    updateLabel();
}

void ProgramProfileViewController::updateLabel()
{
    // The label is a child of the view, so without the view there is nothing to write to.
    if (!m_view)
        return;
    // A missing profile or one of another type clears the label. Otherwise the file name is shown
    // with its suffix, for example "editor.desktop" for "/usr/share/applications/editor.desktop".
    const auto programProfile = std::dynamic_pointer_cast<ProgramProfile>(m_profile);
    const QUrl url = programProfile ? programProfile->applicationURL() : QUrl();
    m_ui->appLabel->setText(url.isEmpty() ? QString() : QFileInfo(url.toLocalFile()).fileName());
}

bool ProgramProfileViewController::panelShouldEnableURL(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    if (info.isDir() && !isApplicationBundlePath(info.filePath()))
        return true;
    // No capture is known at this point, so no extension is passed; ProgramShareHandler asks again
    // with the real one.
    return applicationSupportsFramixShareTypes(url, std::nullopt);
}

QString ProgramProfileViewController::applicationsFolder()
{
    // The user's own applications folder is among the standard locations too, so it is skipped by
    // comparison to reach a system-wide one.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &folder : folders) {
        if (folder != own)
            return folder;
    }
    return {};
}

void ProgramProfileViewController::chooseApplication()
{
    ApplicationPanel panel(m_view, applicationsFolder());
    if (panel.exec() != QDialog::Accepted)
        return;
    const QUrl url = panel.selectedURL();
    // The file panel's bundle shortcut accepts without testing support, so every choice is checked
    // here before the profile is touched.
    if (url.isEmpty() || !applicationSupportsFramixShareTypes(url, std::nullopt)) {
        QMessageBox alert(QMessageBox::Warning, program::tr("Application not supported"),
                          program::tr("Application not supported"), QMessageBox::Ok, m_view);
        alert.setObjectName(QStringLiteral("ProgramUnsupportedAlert"));
        alert.setInformativeText(program::tr("Apps must support opening images or videos."));
        alert.exec();
        return;
    }
    if (const auto programProfile = std::dynamic_pointer_cast<ProgramProfile>(m_profile)) {
        // The URL goes first because getApplicationIcon() looks up the icon of the URL already
        // stored.
        programProfile->setApplicationURL(url);
        programProfile->getApplicationIcon();
    }
    updateLabel();
}

} // namespace qrx
