#pragma once

#include "QRXAppleScriptProgressDelegate.h"

#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace qrx {

// Sends one script to one desktop application and reports the outcome to its delegate: the
// installation test, then the script run through the process-wide QRXScriptRunner. Everything
// runs synchronously on the calling thread; running a script waits until the application has
// answered. The per-application senders derive from it and build their scripts from templates.
class QRXAppleScriptSender
{
public:
    // applicationName: the application as the scripting system knows it ("Microsoft Word");
    // empty for senders that make no installation test.
    QRXAppleScriptSender(QString applicationName, std::shared_ptr<QRXAppleScriptProgressDelegate> delegate);
    virtual ~QRXAppleScriptSender() = default;

    const QString &applicationName() const { return m_applicationName; }
    const std::shared_ptr<QRXAppleScriptProgressDelegate> &delegate() const { return m_delegate; }

    bool isApplicationInstalled() const;
    // The installation test; when it fails, the not-installed failure and false.
    bool checkApplicationInstalled();
    // The installation test, then the script that build() gives, run on the calling thread.
    // Nothing is built for an application that is not installed.
    void sendScript(const std::function<QString()> &build);
    // Runs the script on the calling thread and reports its outcome.
    void executeAppleScript(const QString &source);
    // The not-installed failure (error number 5001, empty texts).
    void failWithUninstallError();

    // The image file's size in points (72 per inch) from its pixel size and the resolution the file
    // states; an image that states none counts 72 dots per inch, a file that is not an image
    // measures 0 by 0.
    static QSizeF imageSizeInPoints(const QUrl &fileURL);
    // The POSIX path of a file URL.
    static QString posixPath(const QUrl &fileURL);

private:
    QString m_applicationName;
    std::shared_ptr<QRXAppleScriptProgressDelegate> m_delegate;
};

} // namespace qrx
