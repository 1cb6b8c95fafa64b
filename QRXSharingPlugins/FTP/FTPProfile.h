#pragma once

#include "FTPServer.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

#include <optional>

namespace qrx {

// One FTP destination: the server, the folder on it, the login, and which link goes to the
// clipboard after an upload. The password is kept in the keychain (service "Velmarine FTP Output",
// the profile's guid as account) while storePasswordInKeychain is on, else only in memory; it is
// never part of the dictionary form. Main thread only.
class FTPProfile : public QRXSharingProfileProtocol,
                   public QRXSharingProfileSignOutProtocol,
                   public QRXSharingProfilePasswordProtocol
{
    QRX_OBJECT(FTPProfile)

public:
    // The dictionary keys.
    static constexpr char kUsernameKey[] = "userName";
    static constexpr char kHostKey[] = "host";
    static constexpr char kPortKey[] = "port";
    static constexpr char kPathKey[] = "path";
    static constexpr char kPasswordKey[] = "password";   // read, never written
    static constexpr char kStorePasswordKey[] = "storePasswordInKeychain";
    static constexpr char kClipboardOptionKey[] = "clipboardOption";
    static constexpr char kCustomCodeKey[] = "customCode";

    // What goes to the clipboard after a successful upload.
    enum ClipboardOption : qint64 { NoLink = 0, FTPLink = 1, HTTPLink = 2, CustomCodeLink = 3 };

    // Every field at its default: nothing set, the password not kept, no link.
    FTPProfile() = default;
    // The entries the dictionary holds with a usable type; the others keep their defaults. A
    // "password" entry is held in memory only.
    explicit FTPProfile(const QVariantMap &dictionary);

    static std::shared_ptr<FTPProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<FTPProfile> defaultProfile();
    // Every field but the guid.
    std::shared_ptr<FTPProfile> copy() const;

    // The set fields among userName, host, port, path and customCode, and always
    // storePasswordInKeychain and clipboardOption. Never the password.
    QVariantMap serializeToDictionary() override;
    QString guid() const override { return m_guid; }
    // A password that was to be kept in the keychain before the profile had a guid is stored now.
    void setGuid(const QString &guid) override;
    bool isValid() const override { return true; }
    // Forgets the password and deletes its keychain item.
    void signOut() override;

    const std::optional<QString> &userName() const { return m_userName; }
    void setUserName(std::optional<QString> userName) { m_userName = std::move(userName); }
    const std::optional<QString> &host() const { return m_host; }
    void setHost(std::optional<QString> host) { m_host = std::move(host); }
    // Not set means port 21.
    const std::optional<qint64> &port() const { return m_port; }
    void setPort(std::optional<qint64> port) { m_port = port; }
    // The folder on the server, without a leading slash.
    const std::optional<QString> &path() const { return m_path; }
    void setPath(std::optional<QString> path) { m_path = std::move(path); }
    const std::optional<QString> &customCode() const { return m_customCode; }
    void setCustomCode(std::optional<QString> customCode) { m_customCode = std::move(customCode); }
    qint64 clipboardOption() const { return m_clipboardOption; }
    void setClipboardOption(qint64 option) { m_clipboardOption = option; }

    // Only the option itself; FTPViewController moves the password in or out of the keychain.
    bool storePasswordInKeychain() const { return m_storePasswordInKeychain; }
    void setStorePasswordInKeychain(bool store) { m_storePasswordInKeychain = store; }

    // The held password; when none is held and the option is on, the keychain's (none when it has
    // no item).
    std::optional<QString> password();
    // Holds the password and, when the option is on, stores it in the keychain (none deletes it).
    void setPassword(const std::optional<QString> &password);
    // Turns the keychain option on and keeps the password there; the error when the keychain
    // could not keep it.
    std::optional<QRXError> storePasswordInKeychain(const QString &password) override;
    // Saves the password as the profile's keychain item, or deletes the item for none, and gives
    // the keychain's status (deleting an item that is not there succeeds). Without a guid the
    // keychain is not touched until the profile gets one.
    qint32 updateKeychainPassword(const std::optional<QString> &password);
    // Why the last keychain write of the password failed; none after one that succeeded.
    const std::optional<QRXError> &keychainError() const { return m_keychainError; }

    // "Velmarine FTP Output".
    static QString localized_PasswordManagerServiceName();

    // A new server from the fields: destination host + "/" + path, the user name, the password, and
    // the port (21 when not set).
    FTPServerPtr server();

private:
    QString m_guid;
    std::optional<QString> m_userName;
    std::optional<QString> m_host;
    std::optional<qint64> m_port;
    std::optional<QString> m_path;
    std::optional<QString> m_password;
    bool m_storePasswordInKeychain = false;
    qint64 m_clipboardOption = NoLink;
    std::optional<QString> m_customCode;
    // A keychain write that waits for the guid.
    bool m_keychainWritePending = false;
    std::optional<QRXError> m_keychainError;
};

} // namespace qrx
