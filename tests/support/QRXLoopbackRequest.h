#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <ostream>
#include <utility>

namespace qrx::test {

// One request as the loopback server received it.
struct QRXLoopbackRequest
{
    QByteArray method;                                   // "GET", "PUT", ...
    QString path;                                        // decoded, without the query
    QUrlQuery query;                                     // the query items
    QList<std::pair<QByteArray, QByteArray>> headers;    // in arrival order, names as sent
    QByteArray body;                                     // up to the server's body record limit
    qint64 bodySize = 0;                                 // every body byte received
    bool secure = false;                                 // arrived over TLS

    // The first value of a field, the name compared without regard to case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // Every value of a field, in arrival order.
    QList<QByteArray> headerValues(QByteArrayView name) const;
};

// Test output names the method, the path, the header names and the body size, never a header
// value or the query: those carry tokens.
void PrintTo(const QRXLoopbackRequest &request, std::ostream *os);

} // namespace qrx::test
