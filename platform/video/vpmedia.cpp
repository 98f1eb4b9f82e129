// Music files and video clips over libavformat / libavcodec, converted by
// libswscale (pictures) and libswresample (sound, to 16-bit stereo).
#include "platform/video/vpmedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include "platform/sound/smanim.h"
#include "platform/win/winapi.h"

namespace
{
// Plays music files and video clips through FFmpeg, with sound leaving by stream voices of the
// sound library. AudioOut is shared by both: it decodes packets, converts them to 16-bit stereo
// and keeps them in a fifo that a voice's pull callback empties. For music the sound library's
// worker demuxes and decodes inside PullMusic; for a clip the caller's thread does so in
// DecodeNextPicture, and the worker just takes finished sound. A mutex in each player guards what
// the two threads share. A clip is driven by VpClipDoFrame, VpClipCopyToBuffer, VpClipWait and
// VpClipNextFrame, in that order.
thread_local char gError[256] = "";
std::atomic<int> gThreads{0};
VpClockFunc gClock = nullptr;

void SetError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(gError, sizeof gError, format, args);
    va_end(args);
}

double Now()
{
    if (gClock)
        return gClock();
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void QuietOnce()
{
    static std::once_flag once;
    // The log level is global to FFmpeg, so it is set once, even when several threads open files
    // together.
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

// Opens a local file by its content. Only the file protocol is allowed, so
// that a name from data can never reach the network or another file.
AVFormatContext *OpenInput(const char *path)
{
    QuietOnce();
    char resolved[4096];
    if (!path || !WinResolvePath(path, resolved, sizeof resolved) || !WinFileExists(path))
    {
        SetError("%s", "file not found");
        return nullptr;
    }
    // The prefix makes FFmpeg take the rest as a path even when it holds a colon. The buffer is
    // larger than resolved so that prefix and path fit together.
    char url[4200];
    std::snprintf(url, sizeof url, "file:%s", resolved);
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *fmt = nullptr;
    const int r = avformat_open_input(&fmt, url, nullptr, &options);
    av_dict_free(&options);
    // avformat_open_input frees the context itself on failure, so there is nothing to close here,
    // unlike in the next check.
    if (r < 0)
    {
        SetError("%s", "unknown file format");
        return nullptr;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0)
    {
        avformat_close_input(&fmt);
        SetError("%s", "unreadable stream information");
        return nullptr;
    }
    return fmt;
}

AVCodecContext *OpenDecoder(AVStream *stream)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext *c = avcodec_alloc_context3(codec);
    if (!c)
        return nullptr;
    // Must be set before avcodec_open2, which creates the decoder's threads.
    c->thread_count = gThreads.load();
    if (avcodec_parameters_to_context(c, stream->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0)
    {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// Decoded sound, 16-bit stereo at the stream's own rate, waiting for the
// sound library's worker.
struct AudioOut
{
    AVCodecContext *decoder = nullptr;
    SwrContext *swr = nullptr;
    AVFrame *frame = nullptr;
    int32_t rate = 0;
    std::vector<int16_t> fifo;  // interleaved
    size_t read = 0;            // frames of fifo already taken (times 2 samples)
    size_t limitFrames = 0;     // beyond this the oldest sound is dropped

    // On 0 the parts already made stay in the members, so the owner must still call Close, which
    // copes with null ones.
    int Open(AVStream *stream)
    {
        decoder = OpenDecoder(stream);
        frame = av_frame_alloc();
        rate = decoder ? decoder->sample_rate : 0;
        if (!decoder || !frame || rate < 1000 || rate > 384000)
            return 0;
        // Ten seconds of sound, for example 441000 frames at 44100 Hz.
        limitFrames = size_t(rate) * 10;
        return 1;
    }
    void Close()
    {
        swr_free(&swr);
        av_frame_free(&frame);
        avcodec_free_context(&decoder);
    }
    // The fifo counts samples and read counts frames. With 2000 samples and read at 400, 1000 -
    // 400 = 600 frames wait.
    size_t Available() const { return fifo.size() / 2 - read; }
    void Clear()
    {
        fifo.clear();
        read = 0;
    }
    // Converts one decoded frame onto the fifo.
    void Append(const AVFrame *f)
    {
        // The converter is made here and not in Open because it takes its input format from a
        // decoded frame. If that fails, swr is null again, this frame is dropped and the next one
        // retries.
        if (!swr)
        {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, rate, const_cast<AVChannelLayout *>(&f->ch_layout),
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0)
            {
                swr_free(&swr);
                return;
            }
        }
        // This is an upper bound that includes samples still held inside the converter. The fifo
        // grows by that much and is cut back below to what was really written, or to its old
        // length on an error.
        const int room = swr_get_out_samples(swr, f->nb_samples);
        if (room <= 0)
            return;
        // Compact what was already taken before growing.
        if (read > 0)
        {
            fifo.erase(fifo.begin(), fifo.begin() + ptrdiff_t(read * 2));
            read = 0;
        }
        const size_t old = fifo.size();
        fifo.resize(old + size_t(room) * 2);
        uint8_t *out = reinterpret_cast<uint8_t *>(fifo.data() + old);
        const int got = swr_convert(swr, &out, room, const_cast<const uint8_t **>(f->extended_data), f->nb_samples);
        fifo.resize(old + size_t(std::max(got, 0)) * 2);
        // read is 0 after the compaction above, so cutting from the front needs no correction of
        // it. With a limit of 441000 frames and 442000 waiting, the oldest 1000 frames (2000
        // samples) go.
        if (fifo.size() / 2 > limitFrames)
            fifo.erase(fifo.begin(), fifo.begin() + ptrdiff_t(fifo.size() - limitFrames * 2));
    }
    // Feeds a packet (null: drain) and converts what comes out.
    void Decode(const AVPacket *packet)
    {
        // A packet the decoder refuses is skipped. The loop below empties the decoder after each
        // send, so that it has room for the next packet.
        if (avcodec_send_packet(decoder, packet) < 0 && packet)
            return;
        while (avcodec_receive_frame(decoder, frame) == 0)
        {
            Append(frame);
            av_frame_unref(frame);
        }
    }
    // Taken samples stay in the vector until the next Append or Clear; here just read moves. With
    // 1000 frames waiting and 480 asked for, 480 are copied and 520 remain.
    int32_t Take(int16_t *out, int32_t frames)
    {
        const size_t n = std::min(size_t(frames), Available());
        if (n == 0)
            return 0;
        std::memcpy(out, fifo.data() + read * 2, n * 2 * sizeof(int16_t));
        read += n;
        return int32_t(n);
    }
};

// Folds FFmpeg's various negative error codes into -1, the value the stream fields use for none.
int FindStream(AVFormatContext *fmt, AVMediaType type)
{
    const int i = av_find_best_stream(fmt, type, -1, -1, nullptr, 0);
    return i >= 0 ? i : -1;
}

// Moves just the demuxer. The caller must also flush its decoders, which still hold data from the
// old position.
void Rewind(AVFormatContext *fmt)
{
    // Some files start at a timestamp other than 0, so the container's own start is tried first.
    // The fallback accepts whatever position the demuxer can reach near 0.
    if (av_seek_frame(fmt, -1, fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0, AVSEEK_FLAG_BACKWARD) < 0)
        avformat_seek_file(fmt, -1, INT64_MIN, 0, INT64_MAX, 0);
}
} // namespace

const char *VpGetError() { return gError; }
void VpSetClock(VpClockFunc clock) { gClock = clock; }
void VpSetDecoderThreads(int threads) { gThreads = std::max(threads, 0); }

float VpGainFromHundredthsDb(int32_t hundredthsDb)
{
    if (hundredthsDb <= -10000)
        return 0.0f;
    // Divides by 100 for decibels and by 20 for amplitude. So -2000 (-20 dB) gives 0.1 and -600
    // gives about 0.5; values above 0 are held at full gain.
    return std::pow(10.0f, float(std::min(hundredthsDb, 0)) / 2000.0f);
}

// ---- Music ---------------------------------------------------------------------

struct VpMusic
{
    std::mutex lock;  // the worker's pull against the main thread's stop
    AVFormatContext *fmt = nullptr;
    int stream = -1;
    AudioOut audio;
    AVPacket *packet = nullptr;
    bool demuxEnded = false;
    bool ended = false;    // the pull reported the end
    bool running = false;  // Run was called and no stop or completion since
    uint32_t voice = 0;
    // Kept here so that a volume set before the voice exists is applied when VpMusicRun creates
    // it.
    float gain = 1.0f;
};

namespace
{
// Takes no lock, so the voice must already be gone. Also frees a half-opened player, since these
// FFmpeg calls accept null members.
void FreeMusic(VpMusic *m)
{
    m->audio.Close();
    av_packet_free(&m->packet);
    avformat_close_input(&m->fmt);
    delete m;
}

// Demuxes until `frames` of sound wait or the file ends.
void DecodeAhead(VpMusic &m, size_t frames)
{
    while (m.audio.Available() < frames && !m.demuxEnded)
    {
        if (av_read_frame(m.fmt, m.packet) < 0)
        {
            // The decoder may hold back its last frames until it is drained. demuxEnded keeps this
            // from happening twice before a rewind.
            m.audio.Decode(nullptr);
            m.demuxEnded = true;
            break;
        }
        if (m.packet->stream_index == m.stream)
            m.audio.Decode(m.packet);
        av_packet_unref(m.packet);
    }
}

// Runs on the sound library's worker. The end is reported once nothing is left: with 300 frames
// remaining and 480 asked for, this call returns 300 and the next one returns -1 and sets ended.
int32_t PullMusic(void *user, int16_t *out, int32_t frames)
{
    VpMusic &m = *static_cast<VpMusic *>(user);
    std::lock_guard<std::mutex> hold(m.lock);
    DecodeAhead(m, size_t(frames));
    const int32_t n = m.audio.Take(out, frames);
    if (n == 0 && m.demuxEnded)
    {
        m.ended = true;
        return -1;
    }
    return n;
}

// A drained decoder accepts no packets until it is flushed, so the seek alone would leave the
// music silent. Clearing the fifo drops sound from the old position. Callers stop an existing
// voice first.
void RewindMusic(VpMusic &m)
{
    std::lock_guard<std::mutex> hold(m.lock);
    Rewind(m.fmt);
    avcodec_flush_buffers(m.audio.decoder);
    m.audio.Clear();
    m.demuxEnded = false;
    m.ended = false;
}
} // namespace

VpMusic *VpMusicOpen(const char *path)
{
    AVFormatContext *fmt = OpenInput(path);
    if (!fmt)
        return nullptr;
    VpMusic *m = new (std::nothrow) VpMusic;
    if (!m)
    {
        avformat_close_input(&fmt);
        SetError("%s", "out of memory");
        return nullptr;
    }
    // From here the player owns the file, so later failures go through FreeMusic.
    m->fmt = fmt;
    m->stream = FindStream(fmt, AVMEDIA_TYPE_AUDIO);
    m->packet = av_packet_alloc();
    if (m->stream < 0 || !m->packet || !m->audio.Open(fmt->streams[m->stream]))
    {
        SetError("%s", m->stream < 0 ? "no sound in the file" : "no decoder for its sound");
        FreeMusic(m);
        return nullptr;
    }
    return m;
}

// Performs a full open, decoder included, and so leaves its reason in VpGetError on failure.
// FreeMusic is enough because VpMusicRun is what creates a voice.
int VpMusicCanPlay(const char *path)
{
    VpMusic *m = VpMusicOpen(path);
    if (!m)
        return 0;
    FreeMusic(m);
    return 1;
}

void VpMusicClose(VpMusic *music)
{
    if (!music)
        return;
    // Once the voice is gone the worker no longer pulls from it.
    if (music->voice)
        SmAnimDestroy(music->voice);
    FreeMusic(music);
}

int VpMusicRun(VpMusic *music)
{
    if (!music)
        return 0;
    if (!music->voice)
    {
        int32_t error = 0;
        music->voice = SmAnimCreateStream(2, music->audio.rate, PullMusic, music, &error);
        if (!music->voice)
        {
            SetError("%s", "no sound voice");
            return 0;
        }
        SmAnimSetParam(music->voice, SMANIM_PARAM_VOLUME, music->gain);
    }
    // Copied out under the lock, which is then released, because RewindMusic locks the same
    // non-recursive mutex and would otherwise deadlock.
    bool ended;
    {
        std::lock_guard<std::mutex> hold(music->lock);
        ended = music->ended;
    }
    // After the end PullMusic would just report -1 again, so the music restarts from the
    // beginning. Paused music has not ended and goes on where it was.
    if (ended)
    {
        SmAnimSetState(music->voice, SMANIM_STATE_STOP);
        RewindMusic(*music);
    }
    music->running = true;
    return SmAnimSetState(music->voice, SMANIM_STATE_PLAY) == SMANIM_OK;
}

void VpMusicPause(VpMusic *music)
{
    if (music && music->voice)
        SmAnimSetState(music->voice, SMANIM_STATE_PAUSE);
}

void VpMusicStop(VpMusic *music)
{
    if (!music)
        return;
    if (music->voice)
        SmAnimSetState(music->voice, SMANIM_STATE_STOP);
    RewindMusic(*music);
    // A stop is not a completion, so VpMusicTakeComplete stays at 0 until the next run.
    music->running = false;
}

// Polled by the caller. PullMusic sets ended when the last sound has been handed over, which is
// earlier than when it has been heard, so the voice's state is checked as well. Clearing running
// makes the report happen once; ended stays set so that VpMusicRun knows to rewind.
int VpMusicTakeComplete(VpMusic *music)
{
    if (!music || !music->running || !music->voice)
        return 0;
    {
        std::lock_guard<std::mutex> hold(music->lock);
        if (!music->ended)
            return 0;
    }
    if (SmAnimGetParam(music->voice, SMANIM_PARAM_STATE) != 0.0f)
        return 0;  // still playing out what was queued
    music->running = false;
    return 1;
}

void VpMusicSetVolume(VpMusic *music, int32_t hundredthsDb)
{
    if (!music)
        return;
    music->gain = VpGainFromHundredthsDb(hundredthsDb);
    if (music->voice)
        SmAnimSetParam(music->voice, SMANIM_PARAM_VOLUME, music->gain);
}

// ---- Clips ----------------------------------------------------------------------

namespace
{
// The private part behind a VpClip. The public functions cast the pointer back to this type, so
// they must be given clips made by VpClipOpen.
struct Clip : VpClip
{
    std::mutex lock;  // the audio fifo against the worker
    AVFormatContext *fmt = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    AVCodecContext *video = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    bool haveFrame = false;
    // The FrameNum that was current when frame was decoded. Frame numbers start at 1, so 0 matches
    // none.
    uint32_t decodedFor = 0;
    bool demuxEnded = false;
    bool drained = false;
    double fps = 25.0;
    // Clock time at which the first frame was asked for; negative until then.
    double start = -1.0;
    SwsContext *sws = nullptr;
    // Scratch picture for copies that are clipped by the destination.
    std::vector<uint8_t> converted;
    AudioOut audio;
    bool hasAudio = false;
    bool soundOn = true;
    uint32_t voice = 0;
};

// An empty fifo returns 0 and not -1: more sound arrives as pictures are decoded, so running dry
// is not the end.
int32_t PullClip(void *user, int16_t *out, int32_t frames)
{
    Clip &c = *static_cast<Clip *>(user);
    std::lock_guard<std::mutex> hold(c.lock);
    return c.audio.Take(out, frames);
}

// Prefers the container's own count, then the stream's duration, then the file's. A duration of
// 10000 at a time base of 1/1000 and 25 fps gives 250.5, cut to 250; the 0.5 rounds to the nearest
// frame. With none of them known the result is 0.
uint32_t CountFrames(const AVFormatContext *fmt, const AVStream *s, double fps)
{
    double n = 0.0;
    if (s->nb_frames > 0)
        n = double(s->nb_frames);
    else if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        n = double(s->duration) * av_q2d(s->time_base) * fps + 0.5;
    else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        n = double(fmt->duration) / AV_TIME_BASE * fps + 0.5;
    // Converting a double that does not fit into uint32_t is undefined, hence the cap.
    return n >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(n);
}

void FreeClip(Clip *c)
{
    // The voice goes first, because the worker could otherwise be in PullClip while the fifo is
    // freed.
    if (c->voice)
        SmAnimDestroy(c->voice);
    sws_freeContext(c->sws);
    c->audio.Close();
    av_frame_free(&c->frame);
    av_packet_free(&c->packet);
    avcodec_free_context(&c->video);
    avformat_close_input(&c->fmt);
    delete c;
}

// The next picture out of the decoder, reading packets as needed; sound met
// on the way goes to the fifo. 0 at the end of the clip.
int DecodeNextPicture(Clip &c)
{
    for (;;)
    {
        const int r = avcodec_receive_frame(c.video, c.frame);
        if (r == 0)
            return 1;
        // EAGAIN means the decoder wants more input. Any other code, such as the end after
        // draining, finishes the clip.
        if (r != AVERROR(EAGAIN) || c.drained)
            return 0;
        if (c.demuxEnded)
        {
            // The null packet releases pictures the decoder held back for reordering. drained
            // stops it from being sent again, and the loop then collects them one per call.
            avcodec_send_packet(c.video, nullptr);
            c.drained = true;
            continue;
        }
        if (av_read_frame(c.fmt, c.packet) < 0)
        {
            c.demuxEnded = true;
            if (c.hasAudio && c.voice)
            {
                std::lock_guard<std::mutex> hold(c.lock);
                c.audio.Decode(nullptr);
            }
            continue;
        }
        // The result is not checked: a packet that cannot be decoded is passed over and the loop
        // reads on.
        if (c.packet->stream_index == c.videoStream)
            avcodec_send_packet(c.video, c.packet);
        else if (c.packet->stream_index == c.audioStream && c.voice && c.soundOn)
        {
            std::lock_guard<std::mutex> hold(c.lock);
            c.audio.Decode(c.packet);
        }
        av_packet_unref(c.packet);
    }
}

struct Layout
{
    AVPixelFormat format;
    int bytes;
    uint16_t alphaBits;  // set in every 16-bit pixel written
};

// The 4444 and 5551 targets use pixel formats without alpha, so their alphaBits are set after the
// conversion in VpClipCopyToBuffer.
int LayoutOf(uint32_t surface, Layout *out)
{
    switch (surface)
    {
    case VP_SURFACE_32A: *out = {AV_PIX_FMT_BGRA, 4, 0}; return 1;
    case VP_SURFACE_4444: *out = {AV_PIX_FMT_RGB444LE, 2, 0xF000}; return 1;
    case VP_SURFACE_5551: *out = {AV_PIX_FMT_RGB555LE, 2, 0x8000}; return 1;
    case VP_SURFACE_555: *out = {AV_PIX_FMT_RGB555LE, 2, 0}; return 1;
    case VP_SURFACE_565: *out = {AV_PIX_FMT_RGB565LE, 2, 0}; return 1;
    default: return 0;
    }
}
} // namespace

VpClip *VpClipOpen(const char *path)
{
    AVFormatContext *fmt = OpenInput(path);
    if (!fmt)
        return nullptr;
    Clip *c = new (std::nothrow) Clip;
    if (!c)
    {
        avformat_close_input(&fmt);
        SetError("%s", "out of memory");
        return nullptr;
    }
    c->fmt = fmt;
    c->videoStream = FindStream(fmt, AVMEDIA_TYPE_VIDEO);
    c->frame = av_frame_alloc();
    c->packet = av_packet_alloc();
    if (c->videoStream < 0 || !c->frame || !c->packet ||
        !(c->video = OpenDecoder(fmt->streams[c->videoStream])))
    {
        SetError("%s", c->videoStream < 0 ? "no pictures in the file" : "no decoder for its pictures");
        FreeClip(c);
        return nullptr;
    }
    AVStream *vs = fmt->streams[c->videoStream];
    const AVRational rate = av_guess_frame_rate(fmt, vs, nullptr);
    // Without a usable rate the default of 25 stays. The clamp holds a guess of 1000 at 240.
    if (rate.num > 0 && rate.den > 0)
        c->fps = std::clamp(av_q2d(rate), 1.0, 240.0);
    c->Width = uint32_t(std::max(c->video->width, 0));
    c->Height = uint32_t(std::max(c->video->height, 0));
    if (c->Width == 0 || c->Height == 0 || c->Width > 8192 || c->Height > 8192)
    {
        SetError("%s", "picture size out of range");
        FreeClip(c);
        return nullptr;
    }
    c->Frames = CountFrames(fmt, vs, c->fps);
    c->FrameNum = 1;
    c->audioStream = FindStream(fmt, AVMEDIA_TYPE_AUDIO);
    // No sound library (no device): the clip plays silent.
    if (c->audioStream >= 0 && SmAnimIsStarted() && c->audio.Open(fmt->streams[c->audioStream]))
    {
        c->hasAudio = true;
        // The voice is created but not started, since VpClipDoFrame starts it together with the
        // clock. If none is given, voice is 0 and the clip's sound packets are skipped.
        c->voice = SmAnimCreateStream(2, c->audio.rate, PullClip, c, nullptr);
    }
    return c;
}

void VpClipClose(VpClip *clip)
{
    if (clip)
        FreeClip(static_cast<Clip *>(clip));
}

void VpClipSetSoundOnOff(VpClip *clip, int on)
{
    if (!clip)
        return;
    Clip &c = *static_cast<Clip *>(clip);
    // While this is off, DecodeNextPicture discards sound packets without decoding them.
    c.soundOn = on != 0;
    if (c.voice && !c.soundOn)
        SmAnimSetState(c.voice, SMANIM_STATE_STOP);
}

int VpClipDoFrame(VpClip *clip)
{
    if (!clip)
        return 0;
    Clip &c = *static_cast<Clip *>(clip);
    // Time runs from the first frame asked for and not from the open, so loading in between costs
    // no frames.
    if (c.start < 0.0)
    {
        c.start = Now();
        if (c.voice && c.soundOn)
            SmAnimSetState(c.voice, SMANIM_STATE_PLAY);
    }
    // Lets the caller ask again while it waits, without moving the decoder on to the next picture.
    if (c.haveFrame && c.decodedFor == c.FrameNum)
        return 1;
    if (c.Frames == 0)
        return 0;
    if (!DecodeNextPicture(c))
    {
        // Fewer pictures than the header promised: the last one shown is the
        // last frame.
        const uint32_t last = c.FrameNum > 0 ? c.FrameNum - 1 : 0;
        // If 100 frames were promised and the 98th cannot be decoded, Frames and FrameNum become
        // 97, and VpClipNextFrame then wraps. If the first one fails, Frames becomes 0 and
        // FrameNum stays 1.
        c.Frames = last;
        c.FrameNum = std::max(last, 1u);
        return c.haveFrame;
    }
    c.haveFrame = true;
    c.decodedFor = c.FrameNum;
    return 1;
}

int VpClipCopyToBuffer(VpClip *clip, void *dest, int32_t pitch, int32_t destWidth, int32_t destHeight, int32_t x,
                       int32_t y, uint32_t flags)
{
    if (!clip || !dest)
        return 0;
    Clip &c = *static_cast<Clip *>(clip);
    Layout layout;
    // The product is taken in 64 bits so that a large width cannot overflow. A row must fit in the
    // pitch, which also rules out negative pitches.
    if (!c.haveFrame || !LayoutOf(flags & VP_SURFACE_MASK, &layout) || destWidth < 0 || destHeight < 0 ||
        int64_t(pitch) < int64_t(destWidth) * layout.bytes)
        return 0;
    const int64_t w = c.frame->width;
    const int64_t h = c.frame->height;
    // The part of the picture that lands inside the destination.
    const int64_t sx = std::max<int64_t>(0, -int64_t(x));
    // (sx, sy) is the first visible picture pixel and (dx, dy) is where it lands. A 640 wide
    // picture at x = -40 in a 600 wide destination has sx = 40, dx = 0 and cw = 600; at x = 100 it
    // has sx = 0, dx = 100 and cw = 500.
    const int64_t sy = std::max<int64_t>(0, -int64_t(y));
    const int64_t dx = std::max<int64_t>(0, x);
    const int64_t dy = std::max<int64_t>(0, y);
    const int64_t cw = std::min(w - sx, int64_t(destWidth) - dx);
    const int64_t ch = std::min(h - sy, int64_t(destHeight) - dy);
    // A picture wholly outside the destination is a success with nothing to draw.
    if (cw <= 0 || ch <= 0)
        return 1;
    // Source and target sizes are equal, so this converts pixels without scaling. The context is
    // reused until the size or one of the formats changes.
    c.sws = sws_getCachedContext(c.sws, int(w), int(h), AVPixelFormat(c.frame->format), int(w), int(h),
                                 layout.format, SWS_POINT, nullptr, nullptr, nullptr);
    if (!c.sws)
        return 0;
    uint8_t *base = static_cast<uint8_t *>(dest);
    // A picture that fits is converted straight into the destination. Otherwise swscale would
    // write past its edges, so the whole picture goes to converted and the visible part of each
    // row is copied.
    const bool whole = sx == 0 && sy == 0 && cw == w && ch == h;
    if (whole)
    {
        uint8_t *planes[4] = {base + dy * pitch + dx * layout.bytes, nullptr, nullptr, nullptr};
        int strides[4] = {pitch, 0, 0, 0};
        sws_scale(c.sws, c.frame->data, c.frame->linesize, 0, int(h), planes, strides);
    }
    else
    {
        const int stride = int(w) * layout.bytes;
        c.converted.resize(size_t(stride) * size_t(h));
        uint8_t *planes[4] = {c.converted.data(), nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        sws_scale(c.sws, c.frame->data, c.frame->linesize, 0, int(h), planes, strides);
        for (int64_t row = 0; row < ch; ++row)
            std::memcpy(base + (dy + row) * pitch + dx * layout.bytes,
                        c.converted.data() + (sy + row) * stride + sx * layout.bytes, size_t(cw * layout.bytes));
    }
    if (layout.alphaBits)
        for (int64_t row = 0; row < ch; ++row)
        {
            uint8_t *p = base + (dy + row) * pitch + dx * 2;
            for (int64_t i = 0; i < cw; ++i)
            {
                // Pixels are little-endian, so alpha sits in the second byte: 0xF0 is set for 4444
                // and 0x80 for 5551. Working by bytes needs no alignment of the rows.
                p[2 * i + 1] |= uint8_t(layout.alphaBits >> 8);
            }
        }
    return 1;
}

int VpClipWait(VpClip *clip)
{
    if (!clip)
        return 0;
    const Clip &c = *static_cast<const Clip *>(clip);
    if (c.start < 0.0)
        return 0;
    // Frame n is held until n / fps seconds after the start: at 25 fps, frame 1 until 0.04 s and
    // frame 25 until 1 s. Measuring from the start keeps delays from adding up.
    return Now() < c.start + double(c.FrameNum) / c.fps;
}

void VpClipGoto(VpClip *clip, uint32_t)
{
    if (!clip)
        return;
    Clip &c = *static_cast<Clip *>(clip);
    Rewind(c.fmt);
    // Drops pictures from before the seek and ends the drained state, in which the decoder would
    // take no packets.
    avcodec_flush_buffers(c.video);
    {
        // The worker may be taking from the fifo in PullClip at this moment.
        std::lock_guard<std::mutex> hold(c.lock);
        if (c.hasAudio)
        {
            avcodec_flush_buffers(c.audio.decoder);
            c.audio.Clear();
        }
    }
    c.demuxEnded = false;
    c.drained = false;
    c.haveFrame = false;
    c.decodedFor = 0;
    c.FrameNum = 1;
    // A clip that has not started stays so, and a started one restarts its clock so that frame 1
    // is timed from now.
    c.start = c.start < 0.0 ? -1.0 : Now();
}

// Decodes nothing; the next VpClipDoFrame sees the changed number and does that. With 250 frames,
// number 250 is followed by a rewind to 1.
void VpClipNextFrame(VpClip *clip)
{
    if (!clip)
        return;
    if (clip->Frames > 0 && clip->FrameNum >= clip->Frames)
        VpClipGoto(clip, 1);
    else
        ++clip->FrameNum;
}
