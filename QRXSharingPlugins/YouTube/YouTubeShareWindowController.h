#pragma once

#include "YouTubeShareWindowDelegate.h"

#include <QRXSharing/Platform/QRXOwnedWidget.h>
#include <QRXSharing/PluginFramework/QRXSharingTypes.h>

#include <QDialog>
#include <QObject>

#include <memory>

class QAbstractButton;

namespace Ui {
class YouTubeShareWindowController;
}

namespace qrx {

class YouTubeProfile;

// The per-share options window: the video's title (the capture file's name at first) and
// description, its privacy, and whether to show the window again; Upload or Cancel, each reported
// once to the delegate, which the window holds. Closing the window another way is a Cancel. The
// privacy radio buttons carry the tags 0, 1 and 2 (public, unlisted, private). Main thread.
class YouTubeShareWindowController : public QObject
{
    Q_OBJECT

public:
    YouTubeShareWindowController(const QString &windowName, std::shared_ptr<YouTubeProfile> profile,
                                 QRXCaptureInfoPtr captureInfo);
    ~YouTubeShareWindowController() override;

    std::shared_ptr<YouTubeShareWindowDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<YouTubeShareWindowDelegate> delegate) { m_delegate = std::move(delegate); }

    // Shows the window free-standing above others (level 8), centred, whatever the host offers for
    // sheets.
    void showWindow();
    QDialog *window() const { return m_window; }
    Ui::YouTubeShareWindowController &ui() { return *m_ui; }

    static int tagOf(const Ui::YouTubeShareWindowController &ui, const QAbstractButton *button);

public Q_SLOTS:
    void privacySettingChanged(QAbstractButton *sender);
    void cancel();
    void upload();

private:
    void awakeFromNib();
    void storeDialogPref();

    std::unique_ptr<Ui::YouTubeShareWindowController> m_ui;
    std::shared_ptr<YouTubeShareWindowDelegate> m_delegate;
    std::shared_ptr<YouTubeProfile> m_profile;
    QRXCaptureInfoPtr m_captureInfo;
    bool m_decided = false;
    QRXOwnedWidget<QDialog> m_window;   // last: goes first, while the members above are still there
};

} // namespace qrx
