#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>

namespace qrx {

// A request body made of bytes before, a file read on demand, and bytes after: the network layer
// pulls it piece by piece, so an upload never holds the file in memory.
class QRXMultipartFileBody : public QIODevice
{
    Q_OBJECT

public:
    QRXMultipartFileBody(QByteArray head, const QString &filePath, QByteArray tail, QObject *parent = nullptr);

    // Opens the file; false when it cannot be read.
    bool openBody();

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override { return pos() >= size(); }
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray m_head;
    QFile m_file;
    QByteArray m_tail;
    qint64 m_fileSize = 0;
};

} // namespace qrx
