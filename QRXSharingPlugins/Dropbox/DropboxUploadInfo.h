#pragma once

#include <QString>

#include <optional>

namespace qrx {

// The file name (without extension) and the destination folder's display path of one upload;
// an unset folder or "Dropbox" stands for the root.
struct DropboxUploadInfo
{
    QString fileName;
    std::optional<QString> folderName;
};

} // namespace qrx
