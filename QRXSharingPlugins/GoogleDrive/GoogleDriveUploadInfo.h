#pragma once

#include <QRXSharing/Google/GoogleAuthorization.h>

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace qrx {

// The destination and file of one upload; it travels through the share's steps and the options
// window edits its title and folder.
class GoogleDriveUploadInfo
{
public:
    static std::shared_ptr<GoogleDriveUploadInfo> infoForAuthToken(GoogleAuthorizationPtr authToken,
                                                                   std::optional<QString> folderID, QString fileTitle,
                                                                   QUrl fileURL);

    GoogleAuthorizationPtr authToken;
    // Unset or empty: none (the file goes to the root).
    std::optional<QString> folderID;
    // The file name without extension.
    QString fileTitle;
    QUrl fileURL;

    // Set, not empty and not "bad".
    bool folderIDAppearsValid() const;
};

using GoogleDriveUploadInfoPtr = std::shared_ptr<GoogleDriveUploadInfo>;

} // namespace qrx
