/*
 * Shows one Drive folder's child folders at a time and lets the user walk down by double-click and
 * back up with a button. m_path is the trail from the root to the open folder, and openFolder
 * always appends to it, so a caller going back must first take the target off the trail. Listings
 * arrive page by page through callbacks, and m_ticket holds the request in flight so that a new
 * folder or the destructor can cancel it.
 */
#include "GoogleDriveFolderBrowser.h"

#include "GoogleDriveStrings.h"

#include <QDialogButtonBox>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qrx {

namespace {
constexpr int kFolderIDRole = Qt::UserRole + 1;
}

GoogleDriveFolderBrowser::GoogleDriveFolderBrowser(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(googledrive::tr("Choose a Folder"));
    auto *layout = new QVBoxLayout(this);
    m_location = new QLabel(this);
    m_list = new QListWidget(this);
    auto *buttons = new QDialogButtonBox(this);
    auto *upButton = buttons->addButton(googledrive::tr("Up"), QDialogButtonBox::ActionRole);
    m_chooseButton = buttons->addButton(googledrive::tr("Choose"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(m_location);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The button box's accepted signal is not connected, so choose() has to close the dialog
    // itself.
    connect(m_chooseButton, &QPushButton::clicked, this, &GoogleDriveFolderBrowser::choose);
    connect(upButton, &QPushButton::clicked, this, [this] {
        if (m_path.size() < 2)
            return;
        // Drops the open folder, then takes its parent off as well, because openFolder appends it
        // again. From My Drive / A / B the trail shrinks to My Drive, and opening A makes it My
        // Drive / A.
        m_path.removeLast();
        const GoogleDriveFolder parentFolder = m_path.takeLast();
        openFolder(parentFolder);
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // The id and name are copied into a folder value first, since openFolder clears the list
        // and thereby deletes this item.
        openFolder({item->data(kFolderIDRole).toString(), item->text()});
    });
    openFolder({QLatin1String(GoogleDriveAPIUploader::rootFolderID), googledrive::tr("My Drive")});
}

GoogleDriveFolderBrowser::~GoogleDriveFolderBrowser()
{
    if (m_ticket)
        m_ticket->cancel();
}

QString GoogleDriveFolderBrowser::childFoldersQuery(const QString &folderID)
{
    QString escaped = folderID;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled too and the quote would end the string. An id a'b becomes a\'b.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral(NEVER_TRANSLATE("mimeType='%1' and trashed = false and '%2' in parents"))
        .arg(QLatin1String(GoogleDriveAPIUploader::folderMIMEType), escaped);
}

void GoogleDriveFolderBrowser::openFolder(const GoogleDriveFolder &folder)
{
    if (m_ticket)
        m_ticket->cancel();
    m_path.append(folder);
    QStringList names;
    for (const GoogleDriveFolder &step : std::as_const(m_path))
        names.append(step.name);
    m_location->setText(names.join(QStringLiteral(" / ")));
    m_list->clear();
    // Every page of the folder's listing, each shown as it arrives; opening another folder cancels
    // the listing, whose later pages then never come.
    QPointer<GoogleDriveFolderBrowser> self(this);
    // The first callback runs for each request and keeps its ticket, so cancelling reaches the
    // page now loading. The callbacks hold a guarded pointer because a reply can outlive the
    // dialog.
    GoogleDriveAPIUploader::listFiles(
        childFoldersQuery(folder.id),
        [self](GoogleRESTClient::Request request, GoogleDriveAPIUploader::Reply reply) {
            if (self)
                self->m_ticket = GoogleRESTClient::send(std::move(request), GoogleDriveAPIUploader::sharedUploader().authorizer(),
                                                        std::move(reply));
        },
        [self](const QJsonArray &files) {
            if (!self)
                return;
            for (const QJsonValue &value : files) {
                const QJsonObject file = value.toObject();
                auto *item = new QListWidgetItem(file.value(QStringLiteral("name")).toString(), self->m_list);
                item->setData(kFolderIDRole, file.value(QStringLiteral("id")).toString());
            }
        },
        [self](std::optional<QRXError>) {
            if (self)
                self->m_ticket.reset();
        });
}

void GoogleDriveFolderBrowser::choose()
{
    // Opening a folder clears the list, so with nothing selected since then the last step of the
    // trail is the answer.
    if (QListWidgetItem *item = m_list->currentItem())
        m_chosen = GoogleDriveFolder{item->data(kFolderIDRole).toString(), item->text()};
    else if (!m_path.isEmpty())
        m_chosen = m_path.last();
    done(1);
}

} // namespace qrx
