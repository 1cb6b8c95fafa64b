/*
 * Replaces the shared workspace with tables that a test fills in. Lookups answer from those
 * tables, while requests to open something are only recorded and answered with the preset result.
 * A Scope object installs the fake for as long as it lives. One mutex guards the tables and
 * records, and it is released before a completion or the base class is called.
 */
#include "QRXFakeWorkspace.h"

namespace qrx::test {

QRXFakeWorkspace::Scope::Scope() : m_workspace(std::make_shared<QRXFakeWorkspace>())
{
    QRXWorkspace::setShared(m_workspace);
}

// Clears the shared workspace rather than restoring an earlier one, so after nested scopes the end
// of the inner one leaves none installed.
QRXFakeWorkspace::Scope::~Scope()
{
    QRXWorkspace::setShared(nullptr);
}

void QRXFakeWorkspace::addApplication(const QString &identifier, const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    // Adds to the list for this identifier, in call order and with duplicates kept. The key is
    // normalized here and in urlsForApplication(), and both must do it the same way or the lookup
    // misses.
    m_applications[normalizedIdentifier(identifier)] << url;
}

void QRXFakeWorkspace::setSchemeHandler(const QString &scheme, const QUrl &applicationURL)
{
    QMutexLocker lock(&m_mutex);
    m_schemeHandlers[scheme.toLower()] = applicationURL;
}

void QRXFakeWorkspace::setRunningApplications(const QStringList &identifiers)
{
    QMutexLocker lock(&m_mutex);
    // Replaces the earlier list, unlike addApplication(), which adds to it.
    m_running.clear();
    for (const QString &identifier : identifiers)
        m_running << normalizedIdentifier(identifier);
}

void QRXFakeWorkspace::setIcon(const QUrl &fileURL, const QImage &icon)
{
    QMutexLocker lock(&m_mutex);
    m_icons[fileURL] = icon;
}

void QRXFakeWorkspace::setInstalledApplications(const QList<QUrl> &applicationURLs)
{
    QMutexLocker lock(&m_mutex);
    m_installed = applicationURLs;
}

void QRXFakeWorkspace::setDisplayName(const QUrl &fileURL, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_displayNames[fileURL] = name;
}

void QRXFakeWorkspace::setOpenURLResult(bool opened)
{
    QMutexLocker lock(&m_mutex);
    m_openURLResult = opened;
}

void QRXFakeWorkspace::setOpenError(const std::optional<QRXError> &error)
{
    QMutexLocker lock(&m_mutex);
    m_openError = error;
}

QList<QUrl> QRXFakeWorkspace::openedURLs() const
{
    QMutexLocker lock(&m_mutex);
    return m_openedURLs;
}

QList<QRXFakeWorkspace::OpenRequest> QRXFakeWorkspace::openRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_openRequests;
}

QList<QUrl> QRXFakeWorkspace::urlsForApplication(const QString &identifier) const
{
    QMutexLocker lock(&m_mutex);
    // An unknown identifier gives an empty list; value() does not insert an entry.
    return m_applications.value(normalizedIdentifier(identifier));
}

QUrl QRXFakeWorkspace::urlForApplicationToOpenScheme(const QString &scheme) const
{
    QMutexLocker lock(&m_mutex);
    return m_schemeHandlers.value(scheme.toLower());
}

QStringList QRXFakeWorkspace::runningApplicationIdentifiers() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

// The URL is recorded even when the preset result is false. Only this method fills openedURLs();
// openURLs() fills openRequests() instead.
bool QRXFakeWorkspace::openURL(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    m_openedURLs << url;
    return m_openURLResult;
}

void QRXFakeWorkspace::openURLs(const QList<QUrl> &urls, const QUrl &applicationURL, OpenCompletion completion)
{
    std::optional<QRXError> error;
    {
        QMutexLocker lock(&m_mutex);
        m_openRequests << OpenRequest{urls, applicationURL};
        // Copied so that the completion runs without the lock and may call back into this
        // workspace.
        error = m_openError;
    }
    completion(error);
}

QImage QRXFakeWorkspace::iconForFile(const QUrl &fileURL) const
{
    QMutexLocker lock(&m_mutex);
    return m_icons.value(fileURL);
}

QList<QUrl> QRXFakeWorkspace::installedApplicationURLs() const
{
    QMutexLocker lock(&m_mutex);
    return m_installed;
}

QString QRXFakeWorkspace::displayNameForFile(const QUrl &fileURL) const
{
    {
        QMutexLocker lock(&m_mutex);
        // Looks for the entry itself, not for a non-empty name, so an empty name set by the test
        // is returned as it is. The base rule runs after the lock is released.
        if (const auto it = m_displayNames.constFind(fileURL); it != m_displayNames.constEnd())
            return *it;
    }
    return QRXWorkspace::displayNameForFile(fileURL);
}

} // namespace qrx::test
