#pragma once

#include "QRXRESTDataPart.h"

#include <QByteArray>
#include <QFile>

#include <memory>
#include <optional>

#include <vector>

namespace qrx {

// A request body as a sequence of pieces, some of them regions of files: its bytes are produced
// while it is sent.
class QRXRESTBody
{
public:
    void append(const QByteArray &bytes) { m_pieces.push_back(QRXRESTDataPart::fromBytes(bytes)); }
    void append(const QRXRESTDataPart &part) { m_pieces.push_back(part); }

    qint64 size() const;
    const std::vector<QRXRESTDataPart> &pieces() const { return m_pieces; }
    // The whole body in memory (small bodies and tests); none when a file region cannot be read.
    std::optional<QByteArray> toByteArray() const;

private:
    std::vector<QRXRESTDataPart> m_pieces;
};

// Reads a body piece by piece, files included. One reader per attempt.
class QRXRESTBodyReader
{
public:
    explicit QRXRESTBodyReader(const QRXRESTBody &body) : m_body(body) {}
    // Up to maxLength bytes into buffer; 0 at the end; -1 when a file region cannot be read whole.
    qint64 read(char *buffer, qint64 maxLength);

private:
    const QRXRESTBody &m_body;
    std::unique_ptr<QFile> m_file;   // open on the current file piece
    size_t m_piece = 0;
    qint64 m_inPiece = 0;
};

} // namespace qrx
