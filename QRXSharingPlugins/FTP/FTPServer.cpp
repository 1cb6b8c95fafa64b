/*
 * Builds servers from plain strings, so destination, user name and password are all present, never
 * missing; the anonymous variant only supplies a login and takes the same path.
 */
#include "FTPServer.h"

namespace qrx {

std::shared_ptr<FTPServer> FTPServer::serverWithDestination(const QString &destination, const QString &username,
                                                            const QString &password)
{
    auto server = std::make_shared<FTPServer>();
    server->setDestination(destination);
    server->setUsername(username);
    server->setPassword(password);
    return server;
}

std::shared_ptr<FTPServer> FTPServer::anonymousServerWithDestination(const QString &destination)
{
    return serverWithDestination(destination, QStringLiteral("anonymous"), QStringLiteral(""));
}

} // namespace qrx
