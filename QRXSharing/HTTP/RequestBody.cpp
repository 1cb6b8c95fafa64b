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

} // namespace qrx
