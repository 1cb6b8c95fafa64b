#pragma once

#include <QtGlobal>

namespace qrx {

// An HTTP answer whose status code lies outside 200 to 399. It carries the code only; the answer's
// body is never decoded.
class HTTPResponseError
{
public:
    explicit HTTPResponseError(qint64 httpStatusCode) : m_httpStatusCode(httpStatusCode) {}

    qint64 httpStatusCode() const { return m_httpStatusCode; }

    bool operator==(const HTTPResponseError &other) const = default;

private:
    qint64 m_httpStatusCode;
};

} // namespace qrx
