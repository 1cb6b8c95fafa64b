#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qrx {

// Turns an FTP destination (a host name, optionally followed by a slash and a folder path, with
// or without a scheme prefix) into its parts and into FTP URLs.
namespace FTPManagerStringAdditions {

// The part after the first "://", or the whole string. Logs a warning when the host part seems to
// carry a port (the port belongs in FTPServer::port); the string is not changed by that check.
QString stringWithoutProtocol(const QString &destination);

// The string without protocol up to its first "/", or all of it.
QString fmhost(const QString &destination);

// The part after the first "/" of the string without protocol (possibly empty); std::nullopt when
// there is no "/".
std::optional<QString> fmdir(const QString &destination);

// "ftp://" + host (with ":port" unless the port is 21) + "/" + the percent-encoded folder when
// there is one, always ending in "/". example.org/pub/img with port 21 gives
// ftp://example.org/pub/img/; example.org with port 2121 gives ftp://example.org:2121/.
QUrl ftpURLForPort(const QString &destination, int port);

} // namespace FTPManagerStringAdditions

} // namespace qrx
