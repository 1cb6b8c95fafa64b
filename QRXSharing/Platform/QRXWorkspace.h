#pragma once

#include "QRXError.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

// The desktop's applications: finding them, their default roles, launching them and their icons.
// One process-wide instance (the system's, on GIO); tests install a fake.
//
// An application is named by its identifier, the form a bundle identifier takes on this system: a
// desktop-entry id, with or without its ".desktop" suffix ("org.example.Viewer"). Its URL is the
// file URL of its desktop entry (or of its bundle folder).
class QRXWorkspace
{
public:
    // Called once with no error when the application has been asked to open the files.
    using OpenCompletion = std::function<void(const std::optional<QRXError> &error)>;

    virtual ~QRXWorkspace() = default;

    static std::shared_ptr<QRXWorkspace> shared();
    // A null pointer restores the system's workspace.
    static void setShared(std::shared_ptr<QRXWorkspace> workspace);

    // The URLs of the applications with this identifier, preferred first; empty when none.
    virtual QList<QUrl> urlsForApplication(const QString &identifier) const = 0;
    // The first of them, or an empty URL.
    QUrl urlForApplication(const QString &identifier) const;
    // The application that opens URLs of the scheme ("mailto"), or an empty URL.
    virtual QUrl urlForApplicationToOpenScheme(const QString &scheme) const = 0;
    // Identifiers (without ".desktop") of the running applications, in the system's order.
    virtual QStringList runningApplicationIdentifiers() const = 0;
    bool isApplicationRunning(const QString &identifier) const;

    // Opens the URL with its default application; whether that could be started.
    virtual bool openURL(const QUrl &url) = 0;
    // Asks the application at applicationURL to open the URLs; the completion runs on a thread of
    // the workspace's choosing.
    virtual void openURLs(const QList<QUrl> &urls, const QUrl &applicationURL, OpenCompletion completion) = 0;
    // The icon of a file or an application; a null image when there is none. Main thread only.
    virtual QImage iconForFile(const QUrl &fileURL) const = 0;
    // The URLs of the applications the desktop offers in its menus, in the system's order.
    virtual QList<QUrl> installedApplicationURLs() const { return {}; }
    // The name the desktop shows for a file: an application's own name (a desktop entry's Name, a
    // bundle folder's name without its extension), else the file's name.
    virtual QString displayNameForFile(const QUrl &fileURL) const;

    // The identifier without a ".desktop" suffix.
    static QString normalizedIdentifier(const QString &identifier);

    static constexpr char ErrorDomain[] = "QRXWorkspaceErrorDomain";
    enum ErrorCode { ApplicationNotFound = 1, LaunchFailed = 2 };
};

} // namespace qrx
