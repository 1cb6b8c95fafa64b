/*
 * Presents head, file and tail as one continuous read-only device. openBody must succeed before
 * reading: it opens the file, fixes its length and then opens the device itself. From then on
 * readData maps the device position to one of the three parts and moves the file's own position
 * only when needed.
 */
#include "QRXMultipartFileBody.h"

#include "Platform/QRXRegularFile.h"

#include <cstring>

namespace qrx {

QRXMultipartFileBody::QRXMultipartFileBody(QByteArray head, const QString &filePath, QByteArray tail, QObject *parent)
    : QIODevice(parent)
    , m_head(std::move(head))
    , m_file(filePath)
    , m_tail(std::move(tail))
{
}

bool QRXMultipartFileBody::openBody()
{
    // Only a regular file: a named pipe would block the open, a device would never end.
    if (QRXRegularFile::open(m_file, m_file.fileName()))
        return false;
    // The length is taken once, so size() stays constant during an upload even if the file grows;
    // bytes added later are not sent.
    m_fileSize = m_file.size();
    return open(QIODevice::ReadOnly);
}

qint64 QRXMultipartFileBody::size() const
{
    return m_head.size() + m_fileSize + m_tail.size();
}

bool QRXMultipartFileBody::seek(qint64 pos)
{
    // The end itself is a valid position, where reads give 0 bytes. The file is not moved here;
    // readData does that.
    if (pos < 0 || pos > size())
        return false;
    return QIODevice::seek(pos);
}

void QRXMultipartFileBody::close()
{
    m_file.close();
    QIODevice::close();
}

qint64 QRXMultipartFileBody::readData(char *data, qint64 maxSize)
{
    // QIODevice advances pos() only after readData returns, so the loop tracks its own position
    // across part boundaries.
    qint64 position = pos();
    qint64 done = 0;
    while (done < maxSize && position < size()) {
        if (position < m_head.size()) {
            const qint64 n = std::min(maxSize - done, m_head.size() - position);
            std::memcpy(data + done, m_head.constData() + position, size_t(n));
            done += n;
            position += n;
        } else if (position < m_head.size() + m_fileSize) {
            const qint64 offset = position - m_head.size();
            if (m_file.pos() != offset && !m_file.seek(offset))
                return done > 0 ? done : -1;
            const qint64 n = m_file.read(data + done, std::min(maxSize - done, m_fileSize - offset));
            // Bytes already copied are delivered first; the error then surfaces on the next call,
            // which gets nothing and returns -1.
            if (n <= 0)   // the file shrank or broke while it was being sent
                return done > 0 ? done : -1;
            done += n;
            position += n;
        } else {
            // With a head of 100 bytes and a file of 1000, position 1120 is offset 20 in the tail.
            const qint64 offset = position - m_head.size() - m_fileSize;
            const qint64 n = std::min(maxSize - done, m_tail.size() - offset);
            std::memcpy(data + done, m_tail.constData() + offset, size_t(n));
            done += n;
            position += n;
        }
    }
    return done;
}

qint64 QRXMultipartFileBody::writeData(const char *, qint64)
{
    return -1;
}

} // namespace qrx
