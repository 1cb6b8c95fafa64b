#pragma once

#include <QRXSharing/Platform/QRXWorkspace.h>

#include <QMap>
#include <QMutex>

namespace qrx::test {

// A workspace for tests: answers what the test put in, records what it was asked to open, and
// runs open completions at once on the calling thread. Install it with QRXFakeWorkspace::Scope.
class QRXFakeWorkspace : public QRXWorkspace
{
public:
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
        QRXFakeWorkspace &workspace() { return *m_workspace; }

    private:
        std::shared_ptr<QRXFakeWorkspace> m_workspace;
    };

    struct OpenRequest
    {
        QList<QUrl> urls;
        QUrl applicationURL;
    };

    // What it answers.
    void addApplication(const QString &identifier, const QUrl &url);
    void setSchemeHandler(const QString &scheme, const QUrl &applicationURL);
    void setRunningApplications(const QStringList &identifiers);
    void setIcon(const QUrl &fileURL, const QImage &icon);
    void setInstalledApplications(const QList<QUrl> &applicationURLs);
    void setDisplayName(const QUrl &fileURL, const QString &name);
    void setOpenURLResult(bool opened);
    // The error every openURLs() completion gets; none: success.
    void setOpenError(const std::optional<QRXError> &error);

    // What it was asked.
    QList<QUrl> openedURLs() const;
    QList<OpenRequest> openRequests() const;

    QList<QUrl> urlsForApplication(const QString &identifier) const override;
    QUrl urlForApplicationToOpenScheme(const QString &scheme) const override;
    QStringList runningApplicationIdentifiers() const override;
    bool openURL(const QUrl &url) override;
    void openURLs(const QList<QUrl> &urls, const QUrl &applicationURL, OpenCompletion completion) override;
    QImage iconForFile(const QUrl &fileURL) const override;
    QList<QUrl> installedApplicationURLs() const override;
    // The name set for the file, else the system's rule.
    QString displayNameForFile(const QUrl &fileURL) const override;

private:
    mutable QMutex m_mutex;
    QMap<QString, QList<QUrl>> m_applications;
    QMap<QString, QUrl> m_schemeHandlers;
    QStringList m_running;
    QMap<QUrl, QImage> m_icons;
    QList<QUrl> m_installed;
    QMap<QUrl, QString> m_displayNames;
    bool m_openURLResult = true;
    std::optional<QRXError> m_openError;
    QList<QUrl> m_openedURLs;
    QList<OpenRequest> m_openRequests;
};

} // namespace qrx::test
