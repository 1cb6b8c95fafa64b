/*
 * Gathers the account, folder, title and file of one upload in a shared object and judges whether
 * its folder can be used.
 */
#include "GoogleDriveUploadInfo.h"

#include "GoogleDriveAPIUploader.h"

namespace qrx {

std::shared_ptr<GoogleDriveUploadInfo> GoogleDriveUploadInfo::infoForAuthToken(GoogleAuthorizationPtr authToken,
                                                                               std::optional<QString> folderID,
                                                                               QString fileTitle, QUrl fileURL)
{
    auto info = std::make_shared<GoogleDriveUploadInfo>();
    info->authToken = std::move(authToken);
    info->folderID = std::move(folderID);
    info->fileTitle = std::move(fileTitle);
    info->fileURL = std::move(fileURL);
    return info;
}

bool GoogleDriveUploadInfo::folderIDAppearsValid() const
{
    // The order matters: the id is dereferenced only once it is known to be set.
    return folderID && !folderID->isEmpty() && *folderID != QLatin1String(GoogleDriveAPIUploader::badFolderID);
}

} // namespace qrx
