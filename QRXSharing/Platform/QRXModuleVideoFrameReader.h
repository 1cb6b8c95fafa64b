#pragma once

#include "QRXVideoFrameReader.h"

#include <QString>

#include <mutex>

namespace qrx {

// First frames from the video-frame module: a small library of its own that holds the FFmpeg
// reader (QRXFFmpegVideoFrameReader), so that neither the framework nor its hosts link FFmpeg and
// only a process that needs a first frame loads it. The module is opened on the first call. When it
// or FFmpeg is missing, every video simply has no first frame, and that is logged once.
class QRXModuleVideoFrameReader final : public QRXVideoFrameReader
{
public:
    // The module's one entry point, looked up by this name: the frame at time zero of the file's
    // first video track, or a null image.
    using EntryPoint = void (*)(const QString &path, QImage *frame);
    static constexpr char EntryPointName[] = "qrxVideoFrameModuleFirstFrame";

    // A reader on the module file at that path; nothing is opened yet.
    explicit QRXModuleVideoFrameReader(QString modulePath);

    QImage firstFrame(const QString &path) const override;

    // Where the framework's module is: $QRX_VIDEO_FRAME_MODULE when set (the build's tests use it),
    // else "QRXSharing/<module file>" in the folder of the binary that holds the framework (the
    // installed layout: the module beside libQRXSharing, in <libdir>/QRXSharing/).
    static QString defaultModulePath();

private:
    void load() const;

    QString m_modulePath;
    mutable std::once_flag m_loadOnce;
    mutable EntryPoint m_entryPoint = nullptr;
};

} // namespace qrx
