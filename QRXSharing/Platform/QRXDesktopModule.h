#pragma once

#include <QString>

#include <memory>
#include <mutex>

namespace qrx {

class QRXKeyChainBackend;
class QRXWorkspace;

// The desktop module: a small library of its own (see QRXFrameworkModule) that holds the workspace
// on GIO (QRXGioWorkspace) and the keychain on the Secret Service (QRXSecretServiceKeyChainBackend),
// so that neither the framework nor its hosts link GIO or libsecret. The framework's module is
// opened the first time the process asks for the system's workspace or keychain. When a module
// cannot be used, that is logged once, and stand-ins answer: a workspace that finds no application
// and opens nothing, and a keychain that answers QRXKeyChain::StatusNotAvailable to everything, as
// when no Secret Service runs. Secrets are never kept anywhere else.
class QRXDesktopModule
{
public:
    // The module's entry points, looked up by these names: a new workspace or keychain store, owned
    // by the caller.
    using WorkspaceEntryPoint = QRXWorkspace *(*)();
    using KeyChainBackendEntryPoint = QRXKeyChainBackend *(*)();
    static constexpr char WorkspaceEntryPointName[] = "qrxDesktopModuleWorkspace";
    static constexpr char KeyChainBackendEntryPointName[] = "qrxDesktopModuleKeyChainBackend";

    // The module file at that path; nothing is opened yet.
    explicit QRXDesktopModule(QString modulePath);

    // The framework's module, at defaultModulePath().
    static const QRXDesktopModule &framework();
    // Where the framework's module is: $QRX_DESKTOP_MODULE when set, else beside the framework.
    static QString defaultModulePath();

    // A new workspace or keychain store from the module, or its stand-in.
    std::shared_ptr<QRXWorkspace> makeWorkspace() const;
    std::shared_ptr<QRXKeyChainBackend> makeKeyChainBackend() const;

private:
    void load() const;

    QString m_modulePath;
    mutable std::once_flag m_loadOnce;
    mutable WorkspaceEntryPoint m_workspace = nullptr;
    mutable KeyChainBackendEntryPoint m_keyChainBackend = nullptr;
};

} // namespace qrx
