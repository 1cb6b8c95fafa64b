#pragma once

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>

namespace qrx::test {

// Small real media files made with FFmpeg's own libraries, for the thumbnail tests.
struct TestVideoWriter
{
    // An MPEG-4 video (container from the file extension) whose frames are filled with the colours,
    // in order; true when the file was written.
    static bool writeVideo(const QString &path, QSize size, const QList<QColor> &frameColours);
    // A file with one silent PCM audio track and no video track.
    static bool writeAudioOnly(const QString &path);
};

} // namespace qrx::test
