#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace qrx {

// The connection parameters of one FTP destination. A value that is missing (std::nullopt) is
// different from an empty one: FTPManager refuses a server whose destination, user name or password
// is missing, but lets empty strings through.
class FTPServer
{
public:
    FTPServer() = default;

    // A server with port 21 and the three strings.
    static std::shared_ptr<FTPServer> serverWithDestination(const QString &destination, const QString &username,
                                                            const QString &password);
    // A server with port 21, the user name "anonymous" and the empty password.
    static std::shared_ptr<FTPServer> anonymousServerWithDestination(const QString &destination);

    // A host name, or a host name, a slash and a folder path; a scheme prefix such as "ftp://" is
    // tolerated; no port.
    const std::optional<QString> &destination() const { return m_destination; }
    void setDestination(std::optional<QString> destination) { m_destination = std::move(destination); }

    const std::optional<QString> &username() const { return m_username; }
    void setUsername(std::optional<QString> username) { m_username = std::move(username); }

    const std::optional<QString> &password() const { return m_password; }
    void setPassword(std::optional<QString> password) { m_password = std::move(password); }

    // The highest TCP port; FTPManager refuses a port above it, as it refuses 0.
    static constexpr qint32 kHighestPort = 65535;
    qint32 port() const { return m_port; }
    void setPort(qint32 port) { m_port = port; }

private:
    std::optional<QString> m_destination;
    std::optional<QString> m_password;
    std::optional<QString> m_username;
    qint32 m_port = 21;
};

using FTPServerPtr = std::shared_ptr<FTPServer>;

} // namespace qrx
