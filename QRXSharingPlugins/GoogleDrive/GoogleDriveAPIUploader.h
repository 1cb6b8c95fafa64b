#pragma once

#include "GoogleDriveUploadInfo.h"

#include <QRXSharing/Google/GoogleRESTClient.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qrx {

class GoogleDriveProfile;

// A Drive folder: its file id and name.
struct GoogleDriveFolder
{
    QString id;
    QString name;
};

// The Drive work of the output: one object for the process, holding the authorization of the
// Drive service and the one running query (each query replaces it; its reply clears it), and the
// handlers of the upload in progress. One Google Drive share at a time is expected; a second
// upload replaces the first one's handlers. Main thread; replies arrive there.
class GoogleDriveAPIUploader
{
public:
    static constexpr char rootFolderID[] = "root";
    static constexpr char badFolderID[] = "bad";
    static constexpr char folderMIMEType[] = "application/vnd.google-apps.folder";
    static constexpr char velmarineFolderName[] = "Velmarine";
    // Formatted with the account's user id.
    static constexpr char didCreateFolderKeyFormat[] = "GoogleDrive.didCreateVelmarineFolderOnceFor:%1";

    // A folder reply: the id (none on error), the name and the error.
    using FolderCompletion = std::function<void(std::optional<QString> id, QString name, std::optional<QRXError> error)>;
    using ProgressHandler = std::function<void(float fraction, qint64 bytesSent, qint64 totalBytes)>;
    using UploadCompletion = std::function<void(std::optional<QString> link, std::optional<QRXError> error)>;

    static GoogleDriveAPIUploader &sharedUploader();

    void updateAuthorizer(const GoogleAuthorizationPtr &authorization) { m_authorizer = authorization; }
    GoogleAuthorizationPtr authorizer() const { return m_authorizer; }
    bool canAuthorize() const { return m_authorizer && m_authorizer->canAuthorize(); }

    void rootFolderWithCompletionHandler(FolderCompletion completion);
    // An unset or empty id: at once ("", "", none). A trashed or missing file: ("bad", "", none).
    void doesFolderIDExist(const std::optional<QString> &folderID, FolderCompletion completion);
    // The output's own folder; created once per account (see didCreateFolderKeyFormat), after
    // that a missing folder is an error of code 404.
    void findVelmarineFolderWithAuth(const GoogleAuthorizationPtr &authorization, FolderCompletion completion);
    void createVelmarineFolder(FolderCompletion completion);

    // Uploads the file (streamed from disk), opens it to anyone with the link, shortens the link.
    // The completion runs once, with the link or with the error.
    void uploadForInfo(const GoogleDriveUploadInfoPtr &info, ProgressHandler progress, UploadCompletion completion);
    void cancelUpload();

    // The MIME type of the name's extension, or the default when none is known.
    static QString MIMETypeFileName(const QString &fileName, const QString &defaultMIMEType);

    // The folder picker, run modally over `parent`; the chosen folder, or none.
    std::optional<GoogleDriveFolder> showFolderBrowserWithProfile(const std::shared_ptr<GoogleDriveProfile> &profile,
                                                                  QWidget *parent = nullptr);

    // The running query, if any.
    GoogleRESTTicketPtr ticket() const { return m_ticket; }

    using Reply = std::function<void(QRXResult<GoogleRESTReply>)>;
    // Sends one request and hands its reply on.
    using Sender = std::function<void(GoogleRESTClient::Request request, Reply reply)>;
    // Lists the files that match the query ("id" and "name" of each), every page of them: each
    // page's request goes through `send`, `page` gets each page's files in order and the next page
    // is asked for while the service names one it has not named before (a repeated page ends the
    // listing with an error); `finished` runs once at the end, with the error that stopped the
    // listing or none. Stops quietly when `send` never answers.
    static void listFiles(const QString &query, Sender send, std::function<void(const QJsonArray &files)> page,
                          std::function<void(std::optional<QRXError> error)> finished);

private:
    GoogleDriveAPIUploader() = default;

    void execute(GoogleRESTClient::Request request, Reply reply, GoogleRESTClient::ProgressHandler progress = {});
    void uploadFileWithUploadInfo(const GoogleDriveUploadInfoPtr &info);
    void progressIndicator(qint64 sent, qint64 expected);
    void setPermissionForFile(const QString &fileID, const QString &webViewLink);
    void finishUpload(std::optional<QString> link, std::optional<QRXError> error);

    GoogleAuthorizationPtr m_authorizer;
    GoogleRESTTicketPtr m_ticket;
    ProgressHandler m_uploadProgressHandler;
    UploadCompletion m_completionHandler;
    GoogleDriveUploadInfoPtr m_uploadInfo;
};

} // namespace qrx
