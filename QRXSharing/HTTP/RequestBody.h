#pragma once

#include <QByteArray>
#include <QString>

namespace qrx {

// The body of a request: bytes in memory, or a region of a file that is read while the request is
// sent, so that an upload never holds a whole file in memory.
class RequestBody
{
public:
    // A body of these bytes (an empty buffer is an empty body, not a missing one).
    RequestBody(QByteArray data);

    // A body of `length` bytes of the file at `path`, from `offset` (a negative length: up to the
    // end of the file). The file is opened when the request is built; if it cannot be opened or
    // is shorter than the region, the request fails without being sent.
    static RequestBody fromFile(QString path, qint64 offset = 0, qint64 length = -1);
    // A body of the bytes `head`, then the whole file at `path`, then the bytes `tail` (a multipart
    // form around a file, say); the file is read while the request is sent, as above.
    static RequestBody framedFile(QByteArray head, QString path, QByteArray tail);

    bool isFile() const { return m_isFile; }
    const QByteArray &data() const { return m_data; }
    const QString &filePath() const { return m_filePath; }
    qint64 fileOffset() const { return m_offset; }
    qint64 fileLength() const { return m_length; }
    // What a file body sends before and after the file's bytes.
    const QByteArray &fileHead() const { return m_head; }
    const QByteArray &fileTail() const { return m_tail; }

private:
    RequestBody() = default;

    bool m_isFile = false;
    QByteArray m_data;
    QString m_filePath;
    qint64 m_offset = 0;
    qint64 m_length = -1;
    QByteArray m_head;
    QByteArray m_tail;
};

} // namespace qrx
