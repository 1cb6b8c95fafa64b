#include "QRXDesktopModule.h"

#include "QRXFrameworkModule.h"
#include "QRXWorkspace.h"

#include <QRXSharing/KeyChain/QRXKeyChain.h>
#include <QRXSharing/KeyChain/QRXKeyChainBackend.h>

#include <QMutex>

namespace qrx {

namespace {

// Without the module: no application is found or started, and no file has an icon.
class UnavailableWorkspace final : public QRXWorkspace
{
public:
    QList<QUrl> urlsForApplication(const QString &) const override { return {}; }
    QUrl urlForApplicationToOpenScheme(const QString &) const override { return {}; }
    QStringList runningApplicationIdentifiers() const override { return {}; }
    bool openURL(const QUrl &) override { return false; }
    void openURLs(const QList<QUrl> &, const QUrl &applicationURL, OpenCompletion completion) override
    {
        // Runs before openURLs() returns, on the caller's thread.
        completion(QRXError::withDescription(QString::fromLatin1(ErrorDomain), ApplicationNotFound,
                                             QStringLiteral("The application cannot be found."),
                                             QStringLiteral("The desktop module is missing: %1 cannot be started.")
                                                 .arg(applicationURL.toDisplayString())));
    }
    QImage iconForFile(const QUrl &) const override { return {}; }
};

// Without the module: the keychain cannot be reached, as when no Secret Service runs.
class UnavailableKeyChainBackend final : public QRXKeyChainBackend
{
public:
    qint32 copyMatching(const QRXKeyChainQuery &, QByteArray *) override { return QRXKeyChain::StatusNotAvailable; }
    qint32 update(const QRXKeyChainQuery &, const QByteArray &) override { return QRXKeyChain::StatusNotAvailable; }
    qint32 add(const QRXKeyChainQuery &, const QByteArray &) override { return QRXKeyChain::StatusNotAvailable; }
    qint32 remove(const QRXKeyChainQuery &) override { return QRXKeyChain::StatusNotAvailable; }
};

QMutex g_workspaceMutex;
std::shared_ptr<QRXWorkspace> g_workspace;

} // namespace

// The process-wide workspace is kept here, with the module that makes it, so that QRXWorkspace.cpp
// holds only what the module's workspace builds on.
std::shared_ptr<QRXWorkspace> QRXWorkspace::shared()
{
    // Held while the workspace is made, so two first callers cannot make two. QMutex is not
    // recursive: calling shared() from within makeWorkspace() would deadlock.
    QMutexLocker lock(&g_workspaceMutex);
    if (!g_workspace)
        g_workspace = QRXDesktopModule::framework().makeWorkspace();
    return g_workspace;
}

void QRXWorkspace::setShared(std::shared_ptr<QRXWorkspace> workspace)
{
    QMutexLocker lock(&g_workspaceMutex);
    // A null pointer makes the next shared() build a new workspace. Callers that still hold the
    // old one keep it alive.
    g_workspace = std::move(workspace);
}

QRXDesktopModule::QRXDesktopModule(QString modulePath) : m_modulePath(std::move(modulePath)) {}

const QRXDesktopModule &QRXDesktopModule::framework()
{
    // The path is worked out once, on the first call, and stays the same for the life of the
    // process.
    static const QRXDesktopModule module(defaultModulePath());
    return module;
}

QString QRXDesktopModule::defaultModulePath()
{
    return QRXFrameworkModule::defaultPath("QRX_DESKTOP_MODULE", QRX_DESKTOP_MODULE_FILE);
}

void QRXDesktopModule::load() const
{
    if (m_modulePath.isEmpty()) {
        qWarning("No desktop applications and no keychain: the desktop module was not found");
        return;
    }
    const QRXFrameworkModule::Symbol workspace = QRXFrameworkModule::resolve(m_modulePath, WorkspaceEntryPointName);
    // When the first lookup fails, its result is carried over, so the one test below covers both
    // lookups and logs the error that came first.
    const QRXFrameworkModule::Symbol keyChainBackend =
        workspace.function ? QRXFrameworkModule::resolve(m_modulePath, KeyChainBackendEntryPointName) : workspace;
    if (!keyChainBackend.function) {
        qWarning("No desktop applications and no keychain: cannot use the desktop module %s - %s",
                 qPrintable(m_modulePath), qPrintable(keyChainBackend.error));
        return;
    }
    // Set only once both names are resolved, so a module with just one entry point counts as
    // unusable.
    m_workspace = reinterpret_cast<WorkspaceEntryPoint>(workspace.function);
    m_keyChainBackend = reinterpret_cast<KeyChainBackendEntryPoint>(keyChainBackend.function);
}

std::shared_ptr<QRXWorkspace> QRXDesktopModule::makeWorkspace() const
{
    // Threads that arrive during the load wait for it. A failed load also returns normally, so it
    // is not tried again.
    std::call_once(m_loadOnce, [this] { load(); });
    if (m_workspace)
        return std::shared_ptr<QRXWorkspace>(m_workspace());
    return std::make_shared<UnavailableWorkspace>();
}

std::shared_ptr<QRXKeyChainBackend> QRXDesktopModule::makeKeyChainBackend() const
{
    std::call_once(m_loadOnce, [this] { load(); });
    if (m_keyChainBackend)
        return std::shared_ptr<QRXKeyChainBackend>(m_keyChainBackend());
    return std::make_shared<UnavailableKeyChainBackend>();
}

} // namespace qrx
