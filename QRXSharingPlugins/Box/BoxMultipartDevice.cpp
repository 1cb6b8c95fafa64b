/*
 * Presents three pieces, a head, a file and a tail, as one seekable read-only stream. openBody
 * must come first, since it fixes the file length on which size and readData rely.
 */
#include "BoxMultipartDevice.h"

#include <cstring>

namespace qrx {

BoxMultipartDevice::BoxMultipartDevice(QByteArray head, const QString &filePath, QByteArray tail, QObject *parent)
    : QIODevice(parent)
    , m_head(std::move(head))
    , m_file(filePath)
    , m_tail(std::move(tail))
{
}

bool BoxMultipartDevice::openBody()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_fileSize = m_file.size();
    return open(QIODevice::ReadOnly);
}

qint64 BoxMultipartDevice::size() const
{
    return m_head.size() + m_fileSize + m_tail.size();
}

bool BoxMultipartDevice::seek(qint64 pos)
{
    if (pos < 0 || pos > size())
        return false;
    return QIODevice::seek(pos);
}

// Also releases the file, which openBody opened separately from this device.
void BoxMultipartDevice::close()
{
    m_file.close();
    QIODevice::close();
}

// Copies across the borders between the pieces. With a head of 100 bytes and a file of 1000,
// reading 200 bytes at position 50 takes 50 from the head and 150 from the file's start.
qint64 BoxMultipartDevice::readData(char *data, qint64 maxSize)
{
    qint64 position = pos();
    qint64 done = 0;
    while (done < maxSize && position < size()) {
        qint64 n = 0;
        if (position < m_head.size()) {
            n = std::min<qint64>(maxSize - done, m_head.size() - position);
            std::memcpy(data + done, m_head.constData() + position, size_t(n));
        } else if (position < m_head.size() + m_fileSize) {
            const qint64 inFile = position - m_head.size();
            // The device's seek does not move the file, so its position is brought into line here.
            if (m_file.pos() != inFile && !m_file.seek(inFile))
                return done > 0 ? done : -1;
            n = m_file.read(data + done, std::min<qint64>(maxSize - done, m_fileSize - inFile));
            // Bytes already copied are delivered as a short read; -1 is returned only when there
            // are none.
            if (n <= 0)
                return done > 0 ? done : -1;   // the file shrank or cannot be read
        } else {
            const qint64 inTail = position - m_head.size() - m_fileSize;
            n = std::min<qint64>(maxSize - done, m_tail.size() - inTail);
            std::memcpy(data + done, m_tail.constData() + inTail, size_t(n));
        }
        done += n;
        position += n;
    }
    return done;
}

qint64 BoxMultipartDevice::writeData(const char *, qint64)
{
    return -1;
}

} // namespace qrx
