#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace qrx {

// The value of a data parameter: bytes in memory, or a region of a file that is read from disk
// while the body is sent (so an upload never holds more than the transfer's buffers).
struct QRXRESTDataPart
{
    QByteArray bytes;
    QString filePath;   // empty: the bytes are the value
    qint64 offset = 0;
    qint64 length = 0;

    static QRXRESTDataPart fromBytes(const QByteArray &data) { return {data, {}, 0, data.size()}; }
    static QRXRESTDataPart fromFile(const QString &path, qint64 offset, qint64 length)
    {
        return {{}, path, offset, length};
    }
    bool isFile() const { return !filePath.isEmpty(); }
    qint64 size() const { return isFile() ? length : bytes.size(); }
};

} // namespace qrx

Q_DECLARE_METATYPE(qrx::QRXRESTDataPart)
