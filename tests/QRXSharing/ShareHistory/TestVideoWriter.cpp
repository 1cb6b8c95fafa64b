/*
 * Writes tiny media files for the thumbnail tests to decode. For a video, the file name selects
 * the container, an MPEG-4 encoder is opened, and each solid picture is converted to YUV and
 * passed through writePackets; a last call with no frame flushes the encoder before the trailer.
 * The audio file needs no encoder and holds a single packet of raw samples. Scope guards release
 * the FFmpeg objects on early returns too.
 */
#include "TestVideoWriter.h"

#include <QFile>
#include <QImage>
#include <QScopeGuard>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace qrx::test {

namespace {

// Feeds one frame to the encoder and writes the packets that are ready. With a real frame the loop
// ends at EAGAIN, when the encoder wants more input; a null frame starts draining, and the loop
// then runs to AVERROR_EOF. Both endings count as success.
bool writePackets(AVFormatContext *format, AVCodecContext *encoder, AVStream *stream, const AVFrame *frame)
{
    if (avcodec_send_frame(encoder, frame) < 0)
        return false;
    AVPacket *packet = av_packet_alloc();
    const auto freePacket = qScopeGuard([&] { av_packet_free(&packet); });
    for (;;) {
        const int received = avcodec_receive_packet(encoder, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        // The encoder counts in 1/25 s, but writing the header may have changed the stream's time
        // base. In a base of 1/12800, for example, pts 1 becomes 512.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(format, packet) < 0)
            return false;
    }
}

} // namespace

bool TestVideoWriter::writeVideo(const QString &path, QSize size, const QList<QColor> &frameColours)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext *format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, nullptr, file.constData()) < 0)
        return false;
    // The file is closed first because pb is reached through the context; it is null if the file
    // was never opened.
    const auto freeFormat = qScopeGuard([&] {
        if (format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    });
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream *stream = codec ? avformat_new_stream(format, nullptr) : nullptr;
    AVCodecContext *encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    const auto freeEncoder = qScopeGuard([&] { avcodec_free_context(&encoder); });
    if (!stream || !encoder)
        return false;
    encoder->width = size.width();
    encoder->height = size.height();
    encoder->time_base = AVRational{1, 25};
    encoder->framerate = AVRational{25, 1};
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // Makes each frame a key frame, decodable without an earlier one.
    encoder->gop_size = 1;
    encoder->bit_rate = 400000;
    // Containers such as MP4 keep the codec headers in the file header, and the encoder must know
    // this before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return false;
    stream->time_base = encoder->time_base;
    if (avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(format, nullptr) < 0)
        return false;

    AVFrame *frame = av_frame_alloc();
    const auto freeFrame = qScopeGuard([&] { av_frame_free(&frame); });
    // av_frame_get_buffer works out the planes from format, width and height, so these are set
    // first.
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width();
    frame->height = size.height();
    if (av_frame_get_buffer(frame, 0) < 0)
        return false;
    SwsContext *scaler = sws_getContext(size.width(), size.height(), AV_PIX_FMT_RGBA, size.width(), size.height(),
                                        AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const auto freeScaler = qScopeGuard([&] { sws_freeContext(scaler); });
    for (int i = 0; i < frameColours.size(); ++i) {
        QImage picture(size, QImage::Format_RGBA8888);
        picture.fill(frameColours.at(i));
        const uint8_t *const planes[4] = {picture.constBits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
        // The encoder may still hold the previous picture's buffer; this gives the frame one of
        // its own before it is overwritten.
        if (av_frame_make_writable(frame) < 0)
            return false;
        sws_scale(scaler, planes, strides, 0, size.height(), frame->data, frame->linesize);
        // Counted in 1/25 s, so frame 2 is shown at 0.08 s.
        frame->pts = i;
        if (!writePackets(format, encoder, stream, frame))
            return false;
    }
    return writePackets(format, encoder, stream, nullptr) && av_write_trailer(format) == 0;
}

bool TestVideoWriter::writeAudioOnly(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext *format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, nullptr, file.constData()) < 0)
        return false;
    const auto freeFormat = qScopeGuard([&] {
        if (format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    });
    AVStream *stream = avformat_new_stream(format, nullptr);
    if (!stream)
        return false;
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    stream->codecpar->format = AV_SAMPLE_FMT_S16;
    stream->codecpar->sample_rate = 8000;
    stream->codecpar->bits_per_coded_sample = 16;
    av_channel_layout_default(&stream->codecpar->ch_layout, 1);
    stream->time_base = AVRational{1, 8000};
    if (avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(format, nullptr) < 0)
        return false;
    AVPacket *packet = av_packet_alloc();
    const auto freePacket = qScopeGuard([&] { av_packet_free(&packet); });
    // 1600 bytes are 800 mono samples of two bytes, a tenth of a second at 8000 Hz; zeros are
    // silence.
    if (av_new_packet(packet, 1600) < 0)
        return false;
    std::memset(packet->data, 0, 1600);
    packet->stream_index = stream->index;
    packet->pts = packet->dts = 0;
    // The muxer may have replaced the time base in the header; in milliseconds the 800 samples
    // become 100.
    packet->duration = av_rescale_q(800, AVRational{1, 8000}, stream->time_base);
    return av_interleaved_write_frame(format, packet) >= 0 && av_write_trailer(format) == 0;
}

} // namespace qrx::test
