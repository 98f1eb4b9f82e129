// Clip and WAV writers over libavformat / libavcodec / libswscale.
#include "platform/video/vpwrite.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <cstdio>
#include <vector>

namespace
{
// Encodes generated pictures and a sine tone into an AVI file, and writes caller-supplied samples
// to WAV by hand. For a clip, VpWriteClip sets up and opens the encoders, adds their streams, then
// writes the header. Each frame is converted from RGB and passed through Drain, followed by its
// slice of sound. Both encoders are flushed before the trailer. Writer owns the libav objects held
// in its fields, so an early return releases them through the destructor. The WAV path shares none
// of this state.
struct Writer
{
    AVFormatContext *oc = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *vs = nullptr;
    AVStream *as = nullptr;
    AVFrame *picture = nullptr;
    AVFrame *sound = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;

    ~Writer()
    {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&sound);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // The output file hangs off oc->pb, so it has to be closed before the context holding that
        // pointer is freed.
        if (oc)
        {
            if (oc->pb)
                avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }

    // Sends one frame, or null to flush, and writes every packet the encoder has ready. EAGAIN
    // means it wants more input and EOF that a flush is complete; both count as success.
    int Drain(AVCodecContext *c, AVStream *s, const AVFrame *f)
    {
        if (avcodec_send_frame(c, f) < 0)
            return 0;
        for (;;)
        {
            const int r = avcodec_receive_packet(c, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return 1;
            if (r < 0)
                return 0;
            // The muxer may have replaced the stream's time base when the header was written. With
            // 1/25 in the encoder and 1/1000 in the stream, pts 3 becomes 120.
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            // This call takes over the packet's data and leaves the packet blank, so the next turn
            // can reuse it.
            if (av_interleaved_write_frame(oc, packet) < 0)
                return 0;
        }
    }
};

// Returns an unopened context that the caller owns, or null if the encoder is unavailable or
// allocation fails.
AVCodecContext *NewEncoder(AVCodecID id)
{
    const AVCodec *codec = avcodec_find_encoder(id);
    return codec ? avcodec_alloc_context3(codec) : nullptr;
}
} // namespace

int VpWriteClip(const char *path, const VpClipSpec *spec)
{
    // Odd sizes are refused because 4:2:0 chroma is stored at half the width and height.
    if (!path || !spec || spec->width <= 0 || spec->height <= 0 || spec->frames < 0 || spec->fps <= 0 ||
        (spec->width & 1) || (spec->height & 1))
        return 0;
    // The log level is global to libav, so it stays changed for the whole process after the call.
    av_log_set_level(AV_LOG_ERROR);
    Writer w;
    if (avformat_alloc_output_context2(&w.oc, nullptr, "avi", nullptr) < 0 || !w.oc)
        return 0;
    w.video = NewEncoder(AV_CODEC_ID_MJPEG);
    if (!w.video)
        return 0;
    w.video->width = spec->width;
    w.video->height = spec->height;
    w.video->pix_fmt = AV_PIX_FMT_YUVJ420P;
    w.video->time_base = AVRational{1, spec->fps};
    // Selects a fixed quantiser of 2 instead of a target bit rate; FF_QP2LAMBDA converts it to the
    // encoder's lambda units.
    w.video->flags |= AV_CODEC_FLAG_QSCALE;
    w.video->global_quality = FF_QP2LAMBDA * 2;
    if (avcodec_open2(w.video, w.video->codec, nullptr) < 0 || !(w.vs = avformat_new_stream(w.oc, nullptr)))
        return 0;
    // Copied after the open, since opening the encoder can fill in parameters the stream needs.
    avcodec_parameters_from_context(w.vs->codecpar, w.video);
    w.vs->time_base = w.video->time_base;
    if (spec->audioRate > 0)
    {
        w.audio = NewEncoder(AV_CODEC_ID_PCM_S16LE);
        if (!w.audio)
            return 0;
        w.audio->sample_rate = spec->audioRate;
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        w.audio->time_base = AVRational{1, spec->audioRate};
        if (avcodec_open2(w.audio, w.audio->codec, nullptr) < 0 || !(w.as = avformat_new_stream(w.oc, nullptr)))
            return 0;
        avcodec_parameters_from_context(w.as->codecpar, w.audio);
        w.as->time_base = w.audio->time_base;
    }
    // Every stream must have been added by now, because the header describes them all.
    if (avio_open(&w.oc->pb, path, AVIO_FLAG_WRITE) < 0 || avformat_write_header(w.oc, nullptr) < 0)
        return 0;

    w.packet = av_packet_alloc();
    w.picture = av_frame_alloc();
    if (!w.packet || !w.picture)
        return 0;
    w.picture->format = AV_PIX_FMT_YUVJ420P;
    w.picture->width = spec->width;
    w.picture->height = spec->height;
    if (av_frame_get_buffer(w.picture, 0) < 0)
        return 0;
    w.sws = sws_getContext(spec->width, spec->height, AV_PIX_FMT_RGB24, spec->width, spec->height,
                           AV_PIX_FMT_YUVJ420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!w.sws)
        return 0;
    // Starts black and is kept between frames: without a callback the clip stays black, and a
    // callback finds its previous picture still there.
    std::vector<uint8_t> rgb(size_t(spec->width) * spec->height * 3, 0);
    // Whole samples per picture: 44100 Hz at 25 fps gives 1764.
    const int32_t perFrame = spec->audioRate > 0 ? spec->audioRate / spec->fps : 0;
    int64_t soundAt = 0;
    for (int32_t i = 0; i < spec->frames; ++i)
    {
        if (spec->picture)
            spec->picture(i, rgb.data(), spec->width, spec->height, spec->user);
        // The encoder may still hold a reference to the last picture's buffer; this supplies a
        // fresh one in that case, before sws_scale overwrites it.
        if (av_frame_make_writable(w.picture) < 0)
            return 0;
        const uint8_t *src[1] = {rgb.data()};
        // Rows are packed without padding, so a width of 64 gives a stride of 192 bytes.
        const int stride[1] = {spec->width * 3};
        sws_scale(w.sws, src, stride, 0, spec->height, w.picture->data, w.picture->linesize);
        w.picture->pts = i;
        w.picture->quality = w.video->global_quality;
        if (!w.Drain(w.video, w.vs, w.picture))
            return 0;
        if (!w.audio)
            continue;
        AVFrame *s = av_frame_alloc();
        s->format = AV_SAMPLE_FMT_S16;
        s->sample_rate = spec->audioRate;
        s->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        s->nb_samples = perFrame;
        if (av_frame_get_buffer(s, 0) < 0)
        {
            av_frame_free(&s);
            return 0;
        }
        int16_t *out = reinterpret_cast<int16_t *>(s->data[0]);
        for (int32_t n = 0; n < perFrame; ++n)
        {
            // Time runs on from the clip's start, so the sine keeps its phase across slices. With
            // 1764 samples per slice at 44100 Hz, the second begins at 0.04 s.
            const double t = double(soundAt + n) / spec->audioRate;
            const int16_t v = int16_t(16383.0 * std::sin(2.0 * M_PI * spec->toneHz * t));
            out[2 * n] = v;
            out[2 * n + 1] = v;
        }
        // Counted in samples, matching the encoder's time base of 1/audioRate.
        s->pts = soundAt;
        soundAt += perFrame;
        const int ok = w.Drain(w.audio, w.as, s);
        av_frame_free(&s);
        if (!ok)
            return 0;
    }
    // Null frames flush packets the encoders still hold, which must reach the file before the
    // trailer.
    if (!w.Drain(w.video, w.vs, nullptr) || (w.audio && !w.Drain(w.audio, w.as, nullptr)))
        return 0;
    return av_write_trailer(w.oc) == 0;
}

int VpWriteWav(const char *path, const int16_t *samples, int32_t frames, int32_t channels, int32_t rate)
{
    if (!path || frames < 0 || channels < 1 || channels > 2 || rate <= 0)
        return 0;
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return 0;
    // Two bytes per sample: 3 stereo frames take 12 bytes. Zero frames give a header alone, and
    // samples is not read.
    const uint32_t bytes = uint32_t(frames) * uint32_t(channels) * 2;
    uint8_t h[44];
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](int at, uint32_t v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count; 12 data
    // bytes give 48.
    put32(4, 36 + bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, uint32_t(channels));
    put32(24, uint32_t(rate));
    put32(28, uint32_t(rate) * uint32_t(channels) * 2);
    put16(32, uint32_t(channels) * 2);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, bytes);
    bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    // The 64-bit product keeps a large stereo frame count from overflowing int32_t.
    for (int64_t i = 0; ok && i < int64_t(frames) * channels; ++i)
    {
        // Low byte first whatever the host's byte order; -2 is written as FE FF.
        const uint8_t le[2] = {uint8_t(uint16_t(samples[i])), uint8_t(uint16_t(samples[i]) >> 8)};
        ok = std::fwrite(le, 1, 2, f) == 2;
    }
    // fclose comes first so the file is closed even after a failed write, and because buffered
    // data may only fail at this point.
    return std::fclose(f) == 0 && ok;
}
