#pragma once

#include <QFile>
#include <QIODevice>

namespace qrx {

// A read-only device over a region of a file, read on demand, optionally framed by bytes before
// and after it: the network layer pulls an upload's body from it piece by piece, so only a small
// buffer of the file is in memory at any time.
class HTTPFileRegionDevice : public QIODevice
{
    Q_OBJECT

public:
    // A negative length means up to the end of the file.
    HTTPFileRegionDevice(const QString &path, qint64 offset, qint64 length, QByteArray head = {},
                         QByteArray tail = {}, QObject *parent = nullptr);

    // Opens the file; false when it cannot be read or is shorter than the region.
    bool openRegion();

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_head.size() + m_length + m_tail.size(); }
    bool seek(qint64 pos) override;
    bool atEnd() const override { return pos() >= size(); }
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QFile m_file;
    qint64 m_offset;
    qint64 m_length;
    QByteArray m_head;
    QByteArray m_tail;
};

} // namespace qrx
