#pragma once

#include <QString>
#include <QUrl>

namespace qrx {

// Names for copies placed beside other files.
class CopyFileOperation
{
public:
    // The URL's file name when nothing of that name is in the folder, else the first free one of
    // "<name>_1.<extension>", "<name>_2.<extension>", ... (clip.mp4, clip_1.mp4, clip_2.mp4).
    static QString fileNameForURL(const QUrl &url, const QString &directory);
};

} // namespace qrx
