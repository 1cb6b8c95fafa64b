/*
 * Decodes a local video file just far enough to get one picture and returns it as an RGBA image,
 * or a null image on any failure. firstFrame() opens the input, picks a stream, opens its decoder,
 * then feeds packets until a frame comes out, which convertFrame() scales to the wanted size.
 * Scope guards release everything in reverse order, so the input, which owns the stream, is closed
 * last.
 */
#include "QRXFFmpegVideoFrameReader.h"

#include "QRXFileName.h"
#include "QRXModuleVideoFrameReader.h"

#include <QFile>
#include <QScopeGuard>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace qrx {

namespace {

// A damaged file may hold endless packets that decode to nothing; give up after this many.
constexpr int kMaxPacketsWithoutFrame = 512;

QImage convertFrame(const AVFrame *frame, int width, int height)
{
    // Refuses zero and overflowing sizes before a scaler or an image is made for them.
    if (av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) < 0)
        return {};
    SwsContext *scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                        AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler)
        return {};
    const auto freeScaler = qScopeGuard([&] { sws_freeContext(scaler); });
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    uint8_t *const planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    // Rows are spaced by the image's own stride, which need not be a bare width times 4.
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    // The result is the number of rows written; fewer than height would leave part of the image
    // unset.
    if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) != height)
        return {};
    return image;
}

} // namespace

QImage QRXFFmpegVideoFrameReader::firstFrame(const QString &path)
{
    AVFormatContext *format = nullptr;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // With the explicit prefix, a name such as "a:b.mp4" is not taken for a protocol called "a".
    const QByteArray url = QByteArrayLiteral("file:") + QRXFileName::encode(path);
    const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
    // The open call leaves the entries it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (opened < 0)
        return {};
    // Set up only after a successful open, since a failed one frees the context itself.
    const auto closeInput = qScopeGuard([&] { avformat_close_input(&format); });
    if (avformat_find_stream_info(format, nullptr) < 0)
        return {};

    // The first video track; cover art attached to audio files is not a track.
    const AVStream *stream = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *candidate = format->streams[i];
        if (candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            stream = candidate;
            break;
        }
    }
    if (!stream)
        return {};
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return {};
    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    if (!decoder)
        return {};
    const auto freeDecoder = qScopeGuard([&] { avcodec_free_context(&decoder); });
    if (avcodec_parameters_to_context(decoder, stream->codecpar) < 0 || avcodec_open2(decoder, codec, nullptr) < 0)
        return {};

    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // Comes before the null check, so if only one allocation succeeds it is still freed.
    const auto freeBuffers = qScopeGuard([&] {
        av_packet_free(&packet);
        av_frame_free(&frame);
    });
    if (!packet || !frame)
        return {};

    // Each side falls back to the frame's own size separately. A stream of 1920 by 1080 whose
    // frame is 960 by 540 is scaled up to 1920 by 1080.
    const auto naturalImage = [&]() -> QImage {
        const int width = stream->codecpar->width > 0 ? stream->codecpar->width : frame->width;
        const int height = stream->codecpar->height > 0 ? stream->codecpar->height : frame->height;
        return convertFrame(frame, width, height);
    };

    bool draining = false;
    // Counts only packets of the chosen stream, so a long run of audio packets does not use up the
    // limit.
    for (int packets = 0; packets < kMaxPacketsWithoutFrame;) {
        if (!draining) {
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // End of file and read errors are handled alike: the null packet asks the decoder
                // for frames it still holds back.
                draining = true;
                avcodec_send_packet(decoder, nullptr);
            } else {
                const bool ours = packet->stream_index == stream->index;
                const int sent = ours ? avcodec_send_packet(decoder, packet) : 0;
                // Needed for packets of other streams too, before the packet is reused for the
                // next read.
                av_packet_unref(packet);
                if (!ours)
                    continue;
                ++packets;
                // A packet the decoder rejects is skipped, and a later one may still give the
                // frame.
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    continue;
            }
        }
        const int received = avcodec_receive_frame(decoder, frame);
        if (received == 0)
            return naturalImage();
        // Before draining, EAGAIN means the decoder wants more input, so the loop reads on. While
        // draining, anything but a frame ends the search.
        if (received == AVERROR_EOF || (draining && received != AVERROR(EAGAIN)))
            return {};
        if (draining)
            return {};
    }
    return {};
}

} // namespace qrx

// The module's entry point (QRXModuleVideoFrameReader::EntryPointName).
extern "C" Q_DECL_EXPORT void qrxVideoFrameModuleFirstFrame(const QString &path, QImage *frame)
{
    *frame = qrx::QRXFFmpegVideoFrameReader::firstFrame(path);
}
// An extern "C" symbol carries no parameter types, so a signature that drifts from EntryPoint is
// caught here, at build time.
static_assert(std::is_same_v<decltype(&qrxVideoFrameModuleFirstFrame), qrx::QRXModuleVideoFrameReader::EntryPoint>);
