#pragma once

#include "QRXWorkspace.h"

namespace qrx {

// The workspace on GIO: desktop entries, the default handlers of mimeapps.list, and launching.
// A running application is one whose desktop entry's program is the executable of one of the
// user's processes.
class QRXGioWorkspace : public QRXWorkspace
{
public:
    QList<QUrl> urlsForApplication(const QString &identifier) const override;
    QUrl urlForApplicationToOpenScheme(const QString &scheme) const override;
    QStringList runningApplicationIdentifiers() const override;
    bool openURL(const QUrl &url) override;
    void openURLs(const QList<QUrl> &urls, const QUrl &applicationURL, OpenCompletion completion) override;
    QImage iconForFile(const QUrl &fileURL) const override;
    // The desktop entries that GIO would show (not NoDisplay, not Hidden, for this desktop).
    QList<QUrl> installedApplicationURLs() const override;
    QString displayNameForFile(const QUrl &fileURL) const override;
};

} // namespace qrx
