/*
 * Adds up and reads out a request body made of memory and file pieces. The reader keeps a position
 * across calls and serves at most one piece per call, so callers such as toByteArray loop until
 * they have all the bytes.
 */
#include "QRXRESTBody.h"

#include <QRXSharing/Platform/QRXRegularFile.h>

#include <QFile>

#include <cstring>

namespace qrx {

qint64 QRXRESTBody::size() const
{
    qint64 total = 0;
    for (const QRXRESTDataPart &piece : m_pieces)
        total += piece.size();
    return total;
}

std::optional<QByteArray> QRXRESTBody::toByteArray() const
{
    QByteArray all;
    all.resize(size());
    QRXRESTBodyReader reader(*this);
    qint64 done = 0;
    while (done < all.size()) {
        const qint64 n = reader.read(all.data() + done, all.size() - done);
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return all;
}

qint64 QRXRESTBodyReader::read(char *buffer, qint64 maxLength)
{
    const std::vector<QRXRESTDataPart> &pieces = m_body.pieces();
    // Steps over finished and empty pieces, so that 0 is returned at the end of the body alone.
    // Dropping the file makes the next file piece open its own.
    while (m_piece < pieces.size() && m_inPiece >= pieces[m_piece].size()) {
        ++m_piece;
        m_inPiece = 0;
        m_file.reset();
    }
    if (m_piece >= pieces.size() || maxLength <= 0)
        return 0;
    const QRXRESTDataPart &piece = pieces[m_piece];
    const qint64 n = std::min(maxLength, piece.size() - m_inPiece);
    if (piece.isFile()) {
        if (!m_file) {
            m_file = std::make_unique<QFile>();
            // A true result from open means failure. The seek happens once; later reads continue
            // from there.
            if (QRXRegularFile::open(*m_file, piece.filePath) || !m_file->seek(piece.offset))
                return -1;
        }
        qint64 done = 0;
        while (done < n) {
            const qint64 got = m_file->read(buffer + done, n - done);
            if (got <= 0)
                return -1;   // the file shrank or cannot be read
            done += got;
        }
    } else {
        std::memcpy(buffer, piece.bytes.constData() + m_inPiece, size_t(n));
    }
    m_inPiece += n;
    return n;
}

} // namespace qrx
