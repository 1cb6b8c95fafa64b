/*
 * Presents head bytes, a region of a file and tail bytes as one seekable stream. openRegion() has
 * to succeed before size() can be relied on, because it settles the region's length against the
 * real file. After that, each read works out from pos() which of the three parts it falls in and
 * returns bytes of that part alone, so a reader must expect short reads where parts meet.
 */
#include "HTTPFileRegionDevice.h"

#include "../Platform/QRXRegularFile.h"

#include <cstring>

namespace qrx {

HTTPFileRegionDevice::HTTPFileRegionDevice(const QString &path, qint64 offset, qint64 length, QByteArray head,
                                           QByteArray tail, QObject *parent)
    : QIODevice(parent)
    , m_file(path)
    , m_offset(offset)
    , m_length(length)
    , m_head(std::move(head))
    , m_tail(std::move(tail))
{
}

bool HTTPFileRegionDevice::openRegion()
{
    // Only a regular file: a named pipe would block the open, a device would never end.
    if (m_offset < 0 || QRXRegularFile::open(m_file, m_file.fileName(), QIODevice::Unbuffered))
        return false;
    const qint64 fileSize = m_file.size();
    if (m_offset > fileSize)
        return false;
    if (m_length < 0)
        m_length = fileSize - m_offset;
    // Subtracting the offset from the file size, rather than adding offset and length, keeps a
    // huge length from overflowing.
    if (m_length > fileSize - m_offset)
        return false;
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool HTTPFileRegionDevice::seek(qint64 pos)
{
    if (pos < 0 || pos > size())
        return false;
    return QIODevice::seek(pos);
}

void HTTPFileRegionDevice::close()
{
    QIODevice::close();
    m_file.close();
}

qint64 HTTPFileRegionDevice::readData(char *data, qint64 maxSize)
{
    const qint64 position = pos();
    if (position >= size() || maxSize <= 0)
        return -1;
    if (position < m_head.size()) {
        const qint64 n = qMin(maxSize, m_head.size() - position);
        std::memcpy(data, m_head.constData() + position, size_t(n));
        return n;
    }
    // With a head of 10 bytes, a region of 100 and a tail of 5, position 112 gives inFile 102 and
    // inTail 2, so at most 3 bytes are copied.
    const qint64 inFile = position - m_head.size();
    if (inFile >= m_length) {
        const qint64 inTail = inFile - m_length;
        const qint64 n = qMin(maxSize, m_tail.size() - inTail);
        std::memcpy(data, m_tail.constData() + inTail, size_t(n));
        return n;
    }
    if (!m_file.seek(m_offset + inFile))
        return -1;
    const qint64 read = m_file.read(data, qMin(maxSize, m_length - inFile));
    // The file shrinking under the upload is a read error, not a short body.
    return read > 0 ? read : -1;
}

qint64 HTTPFileRegionDevice::writeData(const char *, qint64)
{
    return -1;
}

} // namespace qrx
