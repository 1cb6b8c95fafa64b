/*
 * Looks up header fields in a received request and prints the request for test output. The lookups
 * walk the list in arrival order and ignore the case of names, so "etag" finds "ETag".
 */
#include "QRXLoopbackRequest.h"

namespace qrx::test {

QByteArray QRXLoopbackRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a field sent with an empty value from an absent one, which header() cannot.
bool QRXLoopbackRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QByteArray> QRXLoopbackRequest::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            values << value;
    }
    return values;
}

void PrintTo(const QRXLoopbackRequest &request, std::ostream *os)
{
    *os << request.method.toStdString() << ' ' << request.path.toStdString();
    // A fixed marker shows that there was a query without printing its items.
    if (!request.query.isEmpty())
        *os << "?<query>";
    *os << " headers [";
    for (qsizetype i = 0; i < request.headers.size(); ++i)
        *os << (i ? ", " : "") << request.headers[i].first.toStdString();
    *os << "] body " << request.bodySize << " bytes" << (request.secure ? " (TLS)" : "");
}

} // namespace qrx::test
