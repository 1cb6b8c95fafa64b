/*
 * Connects the settings widgets with a FileSystemProfile. setProfile fills the widgets from the
 * profile, and the button handlers write a chosen option back at once, while typed text reaches
 * the profile only when profile() is called. Which controls are enabled follows from the options
 * in the profile, not from the buttons, so an option has to be stored before the enabling is
 * worked out. The folder chooser runs without blocking and delivers its result later through a
 * signal.
 */
#include "FileSystemProfileViewController.h"

#include "FileSystemProfile.h"
#include "FileSystemStrings.h"
#include "ui_FileSystemProfileViewController.h"

#include <QButtonGroup>
#include <QFileDialog>

namespace qrx {

QRX_DEFINE_CLASS(FileSystemProfileViewController)

FileSystemProfileViewController::FileSystemProfileViewController(const QRXProfilePtr &profile)
    : m_ui(std::make_unique<Ui::FileSystemProfileViewController>())
    , m_view(new QWidget)
{
    m_ui->setupUi(m_view);
    m_ui->fileNameGroup->setTitle(filesystem::tr("File name"));
    m_ui->askFileNameButton->setText(filesystem::tr("Ask for a file name"));
    m_ui->autoFileNameButton->setText(filesystem::tr("Name automatically"));
    m_ui->fixedFileNameButton->setText(filesystem::tr("Always use:"));
    m_ui->folderGroup->setTitle(filesystem::tr("Folder"));
    m_ui->lastFolderButton->setText(filesystem::tr("Last folder used"));
    m_ui->fixedFolderButton->setText(filesystem::tr("Always save to:"));
    m_ui->browseButton->setText(filesystem::tr("Browse\u2026"));

    m_fileNameGroup = new QButtonGroup(m_view);
    // The button ids are the option values themselves, which lets setProfile compare an id
    // directly with the stored option.
    m_fileNameGroup->addButton(m_ui->askFileNameButton, FileSystemProfile::AskForName);
    m_fileNameGroup->addButton(m_ui->autoFileNameButton, FileSystemProfile::AutomaticName);
    m_fileNameGroup->addButton(m_ui->fixedFileNameButton, FileSystemProfile::FixedName);
    m_folderGroup = new QButtonGroup(m_view);
    m_folderGroup->addButton(m_ui->lastFolderButton, FileSystemProfile::LastFolder);
    m_folderGroup->addButton(m_ui->fixedFolderButton, FileSystemProfile::FixedFolder);

    connect(m_fileNameGroup, &QButtonGroup::buttonClicked, this, &FileSystemProfileViewController::fileNameButtonPressed);
    connect(m_folderGroup, &QButtonGroup::buttonClicked, this, &FileSystemProfileViewController::folderButtonPressed);
    connect(m_ui->browseButton, &QPushButton::clicked, this, &FileSystemProfileViewController::browseFolder);

    // Comes last because it uses the widgets and both button groups made above.
    setProfile(profile);
}

FileSystemProfileViewController::~FileSystemProfileViewController() = default;

QWidget *FileSystemProfileViewController::prefsView()
{
    return m_view;
}

QRXProfilePtr FileSystemProfileViewController::profile()
{
    // The fields belong to the view, so they are read only while it exists; without it the profile
    // is returned as it stands.
    if (m_fileSystemProfile && m_view) {
        m_fileSystemProfile->setFixedFileName(m_ui->filenameField->text());
        m_fileSystemProfile->setFixedFolderPath(m_ui->folderField->text());
    }
    return m_fileSystemProfile;
}

void FileSystemProfileViewController::setProfile(const QRXProfilePtr &profile)
{
    // A profile of another type becomes null here: the widgets keep what they showed, and the
    // handlers then change no profile.
    m_fileSystemProfile = std::dynamic_pointer_cast<FileSystemProfile>(profile);
    if (!m_fileSystemProfile || !m_view)
        return;
    // An option with no button turns every button of its group off.
    for (QButtonGroup *group : {m_fileNameGroup, m_folderGroup})
        group->setExclusive(false);
    // An exclusive group does not let its checked button be switched off, hence the pause in
    // exclusivity. With option 2 the ids 0, 1 and 2 become off, off and on. setChecked does not
    // emit buttonClicked, so the handlers do not run and the profile is not written while it is
    // being shown.
    for (QAbstractButton *button : m_fileNameGroup->buttons())
        button->setChecked(m_fileNameGroup->id(button) == m_fileSystemProfile->fileNameOption());
    for (QAbstractButton *button : m_folderGroup->buttons())
        button->setChecked(m_folderGroup->id(button) == m_fileSystemProfile->folderOption());
    for (QButtonGroup *group : {m_fileNameGroup, m_folderGroup})
        group->setExclusive(true);
    applyEnabling();
    m_ui->filenameField->setText(m_fileSystemProfile->fixedFileName());
    m_ui->folderField->setText(m_fileSystemProfile->fixedFolderPath());
}

void FileSystemProfileViewController::applyEnabling()
{
    if (!m_fileSystemProfile)
        return;
    const qint32 nameOption = m_fileSystemProfile->fileNameOption();
    // When a name is asked for, the folder is picked in the same save dialog, so the folder
    // controls are of no use.
    const bool choosesFolder = nameOption != FileSystemProfile::AskForName;
    m_ui->lastFolderButton->setEnabled(choosesFolder);
    m_ui->fixedFolderButton->setEnabled(choosesFolder);
    m_ui->folderField->setEnabled(choosesFolder);
    m_ui->filenameField->setEnabled(nameOption == FileSystemProfile::FixedName);
    // Browsing needs both conditions: AutomaticName with FixedFolder enables the button,
    // AutomaticName with LastFolder does not.
    m_ui->browseButton->setEnabled(choosesFolder && m_fileSystemProfile->folderOption() == FileSystemProfile::FixedFolder);
}

void FileSystemProfileViewController::fileNameButtonPressed(QAbstractButton *sender)
{
    if (m_fileSystemProfile) {
        if (sender == m_ui->askFileNameButton)
            m_fileSystemProfile->setFileNameOption(FileSystemProfile::AskForName);
        else if (sender == m_ui->autoFileNameButton)
            m_fileSystemProfile->setFileNameOption(FileSystemProfile::AutomaticName);
        else if (sender == m_ui->fixedFileNameButton)
            m_fileSystemProfile->setFileNameOption(FileSystemProfile::FixedName);
    }
    // Reads the name option back from the profile, so it has to follow the setters above.
    applyEnabling();
}

void FileSystemProfileViewController::folderButtonPressed(QAbstractButton *sender)
{
    if (!m_fileSystemProfile)
        return;
    if (sender == m_ui->lastFolderButton)
        m_fileSystemProfile->setFolderOption(FileSystemProfile::LastFolder);
    else if (sender == m_ui->fixedFolderButton)
        m_fileSystemProfile->setFolderOption(FileSystemProfile::FixedFolder);
    // Of all the controls only this button depends on the folder option. The condition repeats the
    // one in applyEnabling, and the two must stay the same.
    m_ui->browseButton->setEnabled(m_fileSystemProfile->fileNameOption() != FileSystemProfile::AskForName
                                   && m_fileSystemProfile->folderOption() == FileSystemProfile::FixedFolder);
}

void FileSystemProfileViewController::browseFolder()
{
    // One chooser at a time: a further press does nothing while a panel is open.
    if (!m_fileSystemProfile || m_folderPanel)
        return;
    auto *panel = new QFileDialog(nullptr, filesystem::tr("Choose a Folder"));
    panel->setObjectName(QStringLiteral("FileSystemFolderPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    if (!m_fileSystemProfile->fixedFolderPath().isEmpty())
        panel->setDirectory(m_fileSystemProfile->fixedFolderPath());
    m_folderPanel = panel;
    // With this as the context object, the connection ends when the controller is destroyed, so
    // the lambda cannot run on a dead one. The profile is looked up when the folder is chosen, so
    // the choice goes to the profile set at that moment.
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        if (!m_fileSystemProfile || folder.isEmpty())
            return;
        m_fileSystemProfile->setFixedFolderPath(folder);
        // The field must follow the profile, since profile() copies the field's text back and
        // would otherwise overwrite the chosen folder with the old one.
        if (m_view)
            m_ui->folderField->setText(folder);
    });
    panel->show();   // free-standing, not modal
}

} // namespace qrx
