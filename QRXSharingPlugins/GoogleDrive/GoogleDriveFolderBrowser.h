#pragma once

#include "GoogleDriveAPIUploader.h"

#include <QDialog>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

namespace qrx {

// The Drive folder picker: the folders of one folder of the user's Drive, starting at the root;
// double-clicking a folder opens it, Choose answers the selected folder (or the open one when none
// is selected). Listings are read through the shared uploader's authorization; the dialog stays
// responsive while they load. exec() answers 1 when a folder was chosen.
class GoogleDriveFolderBrowser : public QDialog
{
    Q_OBJECT

public:
    explicit GoogleDriveFolderBrowser(QWidget *parent = nullptr);
    ~GoogleDriveFolderBrowser() override;

    std::optional<GoogleDriveFolder> chosenFolder() const { return m_chosen; }
    // Opens a folder: lists its folders.
    void openFolder(const GoogleDriveFolder &folder);

    // The query text that lists the folders in a folder.
    static QString childFoldersQuery(const QString &folderID);

private:
    void choose();

    QLabel *m_location = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_chooseButton = nullptr;
    QList<GoogleDriveFolder> m_path;
    std::optional<GoogleDriveFolder> m_chosen;
    GoogleRESTTicketPtr m_ticket;
};

} // namespace qrx
