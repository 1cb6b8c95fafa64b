#pragma once

#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// The file a publish sends, with the name its media set gets and the comment options.
struct ClipharborOMaticFileProperties
{
    std::optional<QString> title;
    QSizeF size{0, 0};   // of the capture; 0 x 0 when it has none (a video)
    QUrl mediaURL;
    bool comments = false;                   // viewers may comment, and comments are visible
    bool commentEmailNotification = false;   // the owner is e-mailed about comments

    static ClipharborOMaticFileProperties filePropertiesWithTitle(const std::optional<QString> &title, QSizeF size,
                                                                  const QUrl &mediaURL, bool comments = false,
                                                                  bool commentEmailNotification = false)
    {
        return {title, size, mediaURL, comments, commentEmailNotification};
    }
};

} // namespace qrx
