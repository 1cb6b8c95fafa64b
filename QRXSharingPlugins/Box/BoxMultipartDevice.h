#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>

namespace qrx {

// The upload body read on demand: a text head, the file's bytes, a text tail. Only a small part
// of the file is in memory at any time.
class BoxMultipartDevice : public QIODevice
{
    Q_OBJECT

public:
    BoxMultipartDevice(QByteArray head, const QString &filePath, QByteArray tail, QObject *parent = nullptr);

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
