/*
 * Builds a body from bytes in memory or from a file region; the factories only record path, range
 * and framing and open no file.
 */
#include "RequestBody.h"

namespace qrx {

RequestBody::RequestBody(QByteArray data)
    : m_data(std::move(data))
{
}

RequestBody RequestBody::fromFile(QString path, qint64 offset, qint64 length)
{
    RequestBody body;
    body.m_isFile = true;
    body.m_filePath = std::move(path);
    body.m_offset = offset;
    body.m_length = length;
    return body;
}

RequestBody RequestBody::framedFile(QByteArray head, QString path, QByteArray tail)
{
    // The default arguments select the whole file.
    RequestBody body = fromFile(std::move(path));
    body.m_head = std::move(head);
    body.m_tail = std::move(tail);
    return body;
}

} // namespace qrx
