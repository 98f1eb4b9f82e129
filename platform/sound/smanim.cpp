// The sound library over OpenAL Soft. Every sound is one voice: an OpenAL
// source fed with short buffers by the worker (every 5 ms) or, on a loopback
// device, by SmAnimRender. Samples and engine models are resampled here (an
// engine model needs a pitch per layer); streams go out at their own rate.
#include "platform/sound/smanim.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/smanim_wav.h"
#include "platform/sound/sounddevice.h"
#include "platform/win/winapi.h"

namespace
{
using smanim::Pcm;

// Plays samples, layered models and streams through OpenAL voices kept in one shared Kit. The
// public calls take the Kit's lock, find a voice by handle, and change its fields and its OpenAL
// source together. For a playing voice, Fill takes back used buffers, has Produce mix layers or
// pull stream data into them, and queues them again. Emitters hold positions under float ids and
// are pushed to the sources when they change. SmAnimInit comes first and needs a current OpenAL
// context, as none is made here; SmAnimShutdown stops the worker and then frees the voices.
constexpr int kBuffers = 4;          // queued per voice
constexpr int32_t kBufferFrames = 512;
constexpr int32_t kRenderChunk = 256;  // loopback rendering step (below one buffer)
constexpr int64_t kMaxFileBytes = int64_t(256) << 20;

// One recording of a voice. A plain sample has a single layer with rpm 0; the PCM data is
// read-only and shared.
struct Layer
{
    float rpm;
    std::shared_ptr<const Pcm> pcm;
    // Read position in source frames. The fraction is kept between buffers so that resampling goes
    // on without a click.
    double position;
};

// The voice holding this owns the file, and FreeVoice closes it. The consumed count decides where
// the next read starts, so setting it to 0 rewinds the stream.
struct FileStream
{
    FILE *file;
    smanim::WavFormat format;
    int64_t consumed;  // bytes of the data chunk already read
};

// One sound and its OpenAL objects. Voices live on the heap behind unique_ptr, so their addresses
// stay fixed while the list grows; a file stream depends on this, because its user pointer leads
// to its own file member. The state field is what the caller asked for and can differ from the
// source's state for a moment, such as after an underrun.
struct Voice
{
    uint32_t handle;
    bool positional;
    bool loop;
    bool model;   // follows its input
    bool stream;  // pull or file: buffers at the source's own rate
    std::vector<Layer> layers;
    float volume = 1.0f;
    float pitch = 1.0f;
    float input = 0.0f;
    float link = 0.0f;
    float emitter = 0.0f;
    int32_t state = SMANIM_STATE_STOP;
    bool ended = false;  // nothing more to produce
    ALuint source = 0;
    ALuint buffers[kBuffers] = {};
    // Buffers not queued at the moment. Each of the voice's buffers is either here or on the
    // source.
    std::vector<ALuint> free;
    int32_t outChannels = 1;
    int32_t outRate = 44100;
    SmAnimPullFunc pull = nullptr;
    void *user = nullptr;
    FileStream file{};
    std::vector<float> mix;
    std::vector<int16_t> out;
};

// A place in the world that voices and the listener can refer to. The id is a float because it
// passes through the float value of SmAnimSetParam; 0 stands for no emitter.
struct Emitter
{
    float id;
    float pos[3];
    float vel[3];
    float minDistance;
    float maxDistance;
};

// All state of the library. The lock guards every member, and it is also held around the OpenAL
// calls made for voices and the listener.
struct Kit
{
    std::mutex lock;
    std::condition_variable wake;
    std::thread worker;
    bool started = false;
    bool stopping = false;
    bool loopback = false;
    SndDevice *device = nullptr;
    int32_t rate = 44100;
    float channels = 2.0f;
    std::vector<std::unique_ptr<Voice>> voices;
    std::vector<Emitter> emitters;
    // Starts at 1, because the load functions return 0 for failure.
    uint32_t nextHandle = 1;
    float nextEmitter = 1.0f;
    float listener = 0.0f;
    // In OpenAL's order: the forward vector, then the up vector.
    float orientation[6] = {0, 1, 0, 0, 0, 1};
};

// Built on first use, which C++ makes safe between threads.
Kit &K()
{
    static Kit kit;
    return kit;
}

// Counted without the lock, since no other data depends on the order. SmAnimIsStarted and
// SmAnimGetCallCount do not add to it.
std::atomic<uint64_t> gCalls{0};
void Count() { gCalls.fetch_add(1, std::memory_order_relaxed); }

// The caller must hold the lock. The pointer is good until the voice is destroyed.
Voice *Find(Kit &k, uint32_t handle)
{
    for (auto &v : k.voices)
        if (v->handle == handle)
            return v.get();
    return nullptr;
}

Emitter *FindEmitter(Kit &k, float id)
{
    for (Emitter &e : k.emitters)
        if (e.id == id)
            return &e;
    return nullptr;
}

// ---- Producing samples -------------------------------------------------------

// Engine models: the two layers around the input, equal-power crossfaded,
// each pitched by input / its RPM.
void LayerGains(const Voice &v, float *gains, float *pitches)
{
    // Both arrays need room for one entry per layer. Example: layers at 1000 and 3000 RPM with
    // input 2000 give t = 0.5, gains of about 0.71 each, and pitches 2.0 and 0.67, so both
    // recordings sound at the same engine speed.
    const size_t n = v.layers.size();
    for (size_t i = 0; i < n; ++i)
        gains[i] = 0.0f, pitches[i] = 1.0f;
    // Plain samples play at full gain and their own pitch; the input has no effect on them.
    if (!v.model || n == 1)
    {
        gains[0] = 1.0f;
        return;
    }
    const float rpm = v.input;
    auto pitchOf = [&](size_t i) { return std::clamp(rpm / v.layers[i].rpm, 0.05f, 8.0f); };
    // At or below the first layer that layer plays alone, slowed down. Example: input 500 with a
    // first layer at 1000 gives pitch 0.5.
    if (!(rpm > v.layers[0].rpm))
    {
        gains[0] = 1.0f;
        pitches[0] = pitchOf(0);
        return;
    }
    if (rpm >= v.layers[n - 1].rpm)
    {
        gains[n - 1] = 1.0f;
        pitches[n - 1] = pitchOf(n - 1);
        return;
    }
    size_t i = 0;
    // Needs the layers in ascending RPM order. It stops before the end because the input is below
    // the last layer's RPM, and the RPM gap divided by below is above zero, since the input is
    // under the upper layer and not under the lower.
    while (rpm >= v.layers[i + 1].rpm)
        ++i;
    const float t = (rpm - v.layers[i].rpm) / (v.layers[i + 1].rpm - v.layers[i].rpm);
    // The factor is half of pi, so the squares of the two gains add up to 1 and the loudness stays
    // even through the fade.
    gains[i] = std::cos(t * 1.5707964f);
    gains[i + 1] = std::sin(t * 1.5707964f);
    pitches[i] = pitchOf(i);
    pitches[i + 1] = pitchOf(i + 1);
}

// One output frame from position p (a + 1 within the sample).
template <int Ch, int Out> inline void MixOne(const int16_t *s, int64_t a, int64_t b, float f, float gain, float *mix)
{
    // The weight f runs from 0 at frame a to 1 at frame b. A stereo sample going to one channel is
    // averaged; a mono sample going to two is copied to both. Channel counts are template
    // arguments so that these choices cost nothing per frame.
    if constexpr (Out == 1)
    {
        float sa = s[a * Ch];
        float sb = s[b * Ch];
        if constexpr (Ch == 2)
            sa = 0.5f * (sa + s[a * 2 + 1]), sb = 0.5f * (sb + s[b * 2 + 1]);
        mix[0] += gain * (sa + (sb - sa) * f);
    }
    else
        for (int c = 0; c < 2; ++c)
        {
            const int sc = Ch == 2 ? c : 0;
            const float sa = s[a * Ch + sc];
            const float sb = s[b * Ch + sc];
            mix[c] += gain * (sa + (sb - sa) * f);
        }
}

// Adds `frames` output frames of one layer into the mix, linearly
// interpolated; false when a one-shot layer ran out. Runs between the wrap
// points go without per-sample bounds checks.
template <int Ch, int Out>
bool MixLayerOf(Layer &layer, bool loop, float gain, double step, float *mix, int32_t frames)
{
    const Pcm &pcm = *layer.pcm;
    const int64_t count = pcm.Frames();
    const int16_t *s = pcm.samples.data();
    double p = layer.position;
    int32_t i = 0;
    while (i < frames)
    {
        // Past the end a one-shot stops, and the rest of the mix stays as the other layers left
        // it. A loop keeps the overshoot: with 100 frames, position 101.5 goes on at 1.5.
        if (p >= double(count))
        {
            if (!loop)
            {
                layer.position = p;
                return false;
            }
            p = std::fmod(p, double(count));
        }
        // Frames whose interpolation partner lies inside the sample.
        int64_t run = p < double(count - 1) ? int64_t((double(count - 1) - p) / step) : 0;
        // Also limited to the frames still wanted. Example: 100 source frames, position 90 and
        // step 2 give (99 - 90) / 2, cut to 4 frames, read at 90, 92, 94 and 96; position 98 is
        // then handled singly below.
        run = std::min<int64_t>(run, frames - i);
        if (gain == 0.0f)
        {
            p += step * double(run);
            i += int32_t(run);
        }
        else if (step == 1.0 && p == std::floor(p))
        {
            // At the device's own rate and pitch: whole samples, no
            // interpolation (most menu and plain sounds).
            const int64_t a = int64_t(p);
            // With a whole position and step 1 the position stays whole, so each output frame is
            // one source frame.
            float *m = mix + size_t(i) * Out;
            for (int64_t k = 0; k < run; ++k)
                MixOne<Ch, Out>(s, a + k, a + k, 0.0f, gain, m + k * Out);
            p += double(run);
            i += int32_t(run);
        }
        else
            for (const int32_t end = i + int32_t(run); i < end; ++i, p += step)
            {
                const int64_t a = int64_t(p);
                MixOne<Ch, Out>(s, a, a + 1, float(p - double(a)), gain, mix + size_t(i) * Out);
            }
        if (i >= frames)
            break;
        // The run may have stepped over the end; the top of the loop then wraps or stops.
        if (p >= double(count))
            continue;
        // The last sample: its partner is the first (looping) or itself.
        const int64_t a = int64_t(p);
        const int64_t b = a + 1 < count ? a + 1 : (loop ? 0 : a);
        MixOne<Ch, Out>(s, a, b, float(p - double(a)), gain, mix + size_t(i) * Out);
        p += step;
        ++i;
    }
    // A one-shot that ends exactly with the buffer still returns true here; the next call finds
    // the position at the end and returns false.
    layer.position = p;
    return true;
}

bool MixLayer(Layer &layer, bool loop, float gain, double step, int32_t outChannels, float *mix, int32_t frames)
{
    // Picks the version compiled for this pair of channel counts, once per layer and buffer
    // instead of once per frame.
    const bool stereoIn = layer.pcm->channels == 2;
    if (outChannels == 1)
        return stereoIn ? MixLayerOf<2, 1>(layer, loop, gain, step, mix, frames)
                        : MixLayerOf<1, 1>(layer, loop, gain, step, mix, frames);
    return stereoIn ? MixLayerOf<2, 2>(layer, loop, gain, step, mix, frames)
                    : MixLayerOf<1, 2>(layer, loop, gain, step, mix, frames);
}

int32_t ProduceMixed(Kit &k, Voice &v, int16_t *out, int32_t frames)
{
    const size_t n = v.layers.size();
    // A voice must not have more than 16 layers, as LayerGains fills one entry per layer in both
    // arrays.
    float gains[16];
    float pitches[16];
    LayerGains(v, gains, pitches);
    // The layers add into the mix, so it has to start at zero for each buffer.
    v.mix.assign(size_t(frames) * v.outChannels, 0.0f);
    bool alive = true;
    for (size_t i = 0; i < n; ++i)
    {
        Layer &l = v.layers[i];
        // Source frames per output frame. Example: a 22050 Hz sample on a 44100 Hz device moves
        // 0.5 at pitch 1, and 1.0 at pitch 2. The floor of 0.01 keeps the step above zero, which
        // MixLayerOf divides by.
        const double step = double(l.pcm->rate) / double(k.rate) * pitches[i] * std::max(v.pitch, 0.01f);
        // Silent layers of a model keep their place, so that a layer fading
        // back in does not jump.
        if (gains[i] == 0.0f && v.model)
            continue;
        if (!MixLayer(l, v.loop, gains[i], step, v.outChannels, v.mix.data(), frames))
            alive = false;
    }
    // Layers are summed as floats and can pass the 16-bit range, so the sum is limited before it
    // is converted.
    for (size_t i = 0; i < v.mix.size(); ++i)
        out[i] = int16_t(std::clamp(v.mix[i], -32768.0f, 32767.0f));
    // The buffer is still returned in full: it holds the end of the sound followed by silence, and
    // ended stops the next one.
    if (!alive)
        v.ended = true;
    return frames;
}

// The pull function of file streams, with the voice's FileStream as user. A result of -1 tells
// Produce that the stream is over, whether by reaching the end of the data or by a failed read.
int32_t PullFile(void *user, int16_t *out, int32_t frames)
{
    FileStream &f = *static_cast<FileStream *>(user);
    const int64_t frameBytes = int64_t(f.format.channels) * (f.format.bits / 8);
    // Whole frames left in the data chunk, so chunks that follow it in the file are not played as
    // sound.
    const int64_t left = (f.format.dataBytes - f.consumed) / frameBytes;
    if (left <= 0)
        return -1;
    const int64_t want = std::min<int64_t>(frames, left);
    // Holds kBufferFrames frames of up to four bytes, such as 16-bit stereo; Produce asks for no
    // more than that.
    uint8_t raw[kBufferFrames * 4];
    // Seeking on each call lets Reset rewind the stream by clearing the count alone.
    if (std::fseek(f.file, long(f.format.dataStart + f.consumed), SEEK_SET) != 0)
        return -1;
    const size_t got = std::fread(raw, size_t(frameBytes), size_t(want), f.file);
    if (got == 0)
        return -1;
    // Advances by what was really read, so a short read carries on from the right place.
    f.consumed += int64_t(got) * frameBytes;
    smanim::ConvertToS16(raw, f.format.bits, int64_t(got) * f.format.channels, out);
    return int32_t(got);
}

// Returns the number of frames written to out. From a pull function, a negative result ends the
// voice, while 0 means nothing is ready yet and it is asked again at the next Fill.
int32_t Produce(Kit &k, Voice &v, int16_t *out)
{
    if (!v.stream)
        return ProduceMixed(k, v, out, kBufferFrames);
    const int32_t got = v.pull(v.user, out, kBufferFrames);
    if (got < 0)
    {
        v.ended = true;
        return 0;
    }
    // Keeps a pull function that reports too many frames from making Fill queue data beyond its
    // output buffer.
    return std::min(got, kBufferFrames);
}

void Unqueue(Voice &v)
{
    ALint processed = 0;
    // OpenAL gives back just the buffers it has finished playing, so no more than this number are
    // taken off.
    alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0)
    {
        ALuint b = 0;
        alSourceUnqueueBuffers(v.source, 1, &b);
        v.free.push_back(b);
    }
}

// Keeps a playing voice supplied. It runs from the worker, from SmAnimRender and once directly
// when play is requested, with the lock held each time.
void Fill(Kit &k, Voice &v)
{
    if (v.state != SMANIM_STATE_PLAY)
        return;
    // Has to come first: it refills the free list and makes the queued count below cover what is
    // still to be played.
    Unqueue(v);
    ALint queued = 0;
    alGetSourcei(v.source, AL_BUFFERS_QUEUED, &queued);
    v.out.resize(size_t(kBufferFrames) * v.outChannels);
    // Four full buffers of 512 frames are 2048 frames, about 46 ms at 44100 Hz. That covers
    // several 5 ms rounds of the worker, and it is also how late a new input or sample pitch can
    // be heard.
    while (!v.ended && !v.free.empty() && queued < kBuffers)
    {
        const int32_t frames = Produce(k, v, v.out.data());
        // The buffer has not been taken from the free list yet, so leaving here loses nothing.
        if (frames <= 0)
            break;
        const ALuint b = v.free.back();
        v.free.pop_back();
        // The size is in bytes, two per 16-bit sample: 512 stereo frames make 2048 bytes.
        alBufferData(b, v.outChannels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, v.out.data(),
                     ALsizei(frames * v.outChannels * 2), v.outRate);
        alSourceQueueBuffers(v.source, 1, &b);
        ++queued;
    }
    ALint st = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &st);
    // The source is not running because it has just been filled for the first time or because it
    // ran dry. With data queued it is started again; an empty queue ends the voice if nothing more
    // will come, while a stream that is merely late stays in the play state.
    if (st != AL_PLAYING)
    {
        if (queued > 0)
            alSourcePlay(v.source);
        else if (v.ended)
            v.state = SMANIM_STATE_STOP;  // played out
    }
}

void FillAll(Kit &k)
{
    for (auto &v : k.voices)
        Fill(k, *v);
}

// Back to the start: nothing queued, positions 0, a file stream rewound.
void Reset(Voice &v)
{
    // Stopping marks all queued buffers as processed; without it OpenAL would refuse to give back
    // those still waiting.
    alSourceStop(v.source);
    ALint queued = 0;
    alGetSourcei(v.source, AL_BUFFERS_QUEUED, &queued);
    while (queued-- > 0)
    {
        ALuint b = 0;
        alSourceUnqueueBuffers(v.source, 1, &b);
        v.free.push_back(b);
    }
    for (Layer &l : v.layers)
        l.position = 0.0;
    // Rewinds a file stream. A caller's own pull function is not told, so its data continues from
    // where it was.
    v.file.consumed = 0;
    v.ended = false;
}

void ApplyEmitter(Kit &k, Voice &v)
{
    if (!v.positional)
        return;
    // Id 0 and an id that no longer exists are treated alike: the voice is placed on the listener.
    const Emitter *e = v.emitter != 0.0f ? FindEmitter(k, v.emitter) : nullptr;
    if (!e)
    {
        // Relative to the listener at offset zero, so the sound comes from the centre and stays
        // there as the listener moves.
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(v.source, AL_POSITION, 0, 0, 0);
        return;
    }
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(v.source, AL_POSITION, e->pos[0], e->pos[1], e->pos[2]);
    alSource3f(v.source, AL_VELOCITY, e->vel[0], e->vel[1], e->vel[2]);
    // With the clamped linear model set in SmAnimInit, gain is full up to minDistance and falls
    // evenly to zero at maxDistance. Example: 10 and 50 give a gain of 0.5 at distance 30.
    alSourcef(v.source, AL_REFERENCE_DISTANCE, e->minDistance);
    alSourcef(v.source, AL_MAX_DISTANCE, e->maxDistance);
    alSourcef(v.source, AL_ROLLOFF_FACTOR, 1.0f);
}

void ApplyListener(Kit &k)
{
    // Without a listener emitter the last position and velocity stay in OpenAL, and just the
    // orientation is sent.
    if (const Emitter *e = k.listener != 0.0f ? FindEmitter(k, k.listener) : nullptr)
    {
        alListener3f(AL_POSITION, e->pos[0], e->pos[1], e->pos[2]);
        alListener3f(AL_VELOCITY, e->vel[0], e->vel[1], e->vel[2]);
    }
    alListenerfv(AL_ORIENTATION, k.orientation);
}

void WorkerLoop()
{
    Kit &k = K();
    std::unique_lock<std::mutex> hold(k.lock);
    while (!k.stopping)
    {
        FillAll(k);
        // Waiting releases the lock, which is when the public calls get in. SmAnimUpdate can end
        // the wait early, and a wake-up without cause just fills sooner.
        k.wake.wait_for(hold, std::chrono::milliseconds(5));
    }
}

// A new voice with its source and buffers; null when OpenAL has no source.
Voice *NewVoice(Kit &k, bool positional)
{
    auto v = std::make_unique<Voice>();
    // Clears an error left by earlier calls, so that the checks below see just their own.
    alGetError();
    alGenSources(1, &v->source);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    alGenBuffers(kBuffers, v->buffers);
    if (alGetError() != AL_NO_ERROR)
    {
        alDeleteSources(1, &v->source);
        return nullptr;
    }
    v->free.assign(v->buffers, v->buffers + kBuffers);
    v->positional = positional;
    v->handle = k.nextHandle++;
    // After wrapping around, the handle 0 is skipped because it means failure to callers.
    if (k.nextHandle == 0)
        k.nextHandle = 1;
    // Mixed voices are resampled to the device's rate; the stream functions replace this with the
    // stream's own.
    v->outRate = k.rate;
    if (!positional)
    {
        // Fixed to the listener with no rolloff, so distance has no effect on the gain.
        alSourcei(v->source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(v->source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    k.voices.push_back(std::move(v));
    return k.voices.back().get();
}

void FreeVoice(Voice &v)
{
    // OpenAL does not delete a buffer that is still queued, so the queue is emptied and the source
    // deleted before the buffers. The caller removes the voice from the list.
    Reset(v);
    alDeleteSources(1, &v.source);
    alDeleteBuffers(kBuffers, v.buffers);
    if (v.file.file)
        std::fclose(v.file.file);
    v.file.file = nullptr;
}

int ReadWhole(const char *path, std::vector<uint8_t> *out)
{
    FILE *f = WinFopen(path, "rb");
    if (!f)
        return 0;
    // The size is tested before memory is reserved: a failed seek or tell, or a file above 256
    // MiB, gives 0. A short read counts as failure too.
    int ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && size <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok)
    {
        out->resize(size_t(size));
        ok = std::fread(out->data(), 1, size_t(size), f) == size_t(size);
    }
    std::fclose(f);
    return ok;
}

// A file that cannot be read and one that cannot be parsed give different errors; out is written
// on success alone.
int32_t LoadPcm(const char *path, std::shared_ptr<const Pcm> *out)
{
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path, &bytes))
        return SMANIM_ERR_FILE;
    auto pcm = std::make_shared<Pcm>();
    if (!smanim::ParseWav(bytes.data(), bytes.size(), pcm.get()))
        return SMANIM_ERR_FORMAT;
    *out = std::move(pcm);
    return SMANIM_OK;
}

bool EndsWith(const char *s, const char *tail)
{
    const size_t a = std::strlen(s);
    const size_t b = std::strlen(tail);
    // The length test comes first, so the pointer does not fall before the start of a short
    // string. Case is ignored: ".SMX" matches ".smx".
    return a >= b && strcasecmp(s + a - b, tail) == 0;
}

// The layers of a sample or a model, and its base volume and looping.
int32_t LoadLayers(const char *path, std::vector<Layer> *layers, float *volume, bool *loop, bool *model)
{
    *volume = 1.0f;
    *loop = false;
    *model = false;
    if (!EndsWith(path, ".smx"))
    {
        std::shared_ptr<const Pcm> pcm;
        const int32_t e = LoadPcm(path, &pcm);
        if (e == SMANIM_OK)
            layers->push_back({0.0f, pcm, 0.0});
        return e;
    }
    std::vector<uint8_t> text;
    if (!ReadWhole(path, &text))
        return SMANIM_ERR_FILE;
    // A model with two or more layers follows its input; one with a single layer plays like a
    // plain sample. A negative loop value leaves the choice to this: several layers loop, one does
    // not.
    smanim::Model m;
    if (!smanim::ParseModel(reinterpret_cast<const char *>(text.data()), text.size(), &m))
        return SMANIM_ERR_FORMAT;
    // Layer files lie beside the model.
    const char *slash = std::max(std::strrchr(path, '\\'), std::strrchr(path, '/'));
    // Length of the folder part without the separator: for sound\car\a.smx it is 9, and a layer
    // file b.wav becomes sound\car\b.wav. With no folder the layer's name is used as it stands.
    const int folder = slash ? int(slash - path) : 0;
    for (const smanim::ModelLayer &ml : m.layers)
    {
        char layerPath[1024];
        const int n = folder ? std::snprintf(layerPath, sizeof layerPath, "%.*s\\%s", folder, path, ml.file)
                             : std::snprintf(layerPath, sizeof layerPath, "%s", ml.file);
        // A path that did not fit is refused, because its cut form could name another file.
        if (n < 0 || size_t(n) >= sizeof layerPath)
            return SMANIM_ERR_FILE;
        std::shared_ptr<const Pcm> pcm;
        const int32_t e = LoadPcm(layerPath, &pcm);
        if (e != SMANIM_OK)
            return e;
        layers->push_back({ml.rpm, pcm, 0.0});
    }
    *volume = m.volume;
    *model = layers->size() > 1;
    *loop = m.loop >= 0 ? m.loop == 1 : *model;
    return SMANIM_OK;
}
} // namespace

int32_t SmAnimInit(const SmAnimStartBlock *start)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    // A second start succeeds but keeps the first device and settings.
    if (k.started)
        return SMANIM_OK;
    if (!start || !start->device)
        return SMANIM_ERR_ARGUMENT;
    k.device = start->device;
    k.rate = SndDeviceGetRate(start->device);
    k.loopback = SndDeviceIsLoopback(start->device) != 0;
    k.stopping = false;
    k.nextEmitter = 1.0f;
    k.listener = 0.0f;
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    alListenerf(AL_GAIN, 1.0f);
    k.started = true;
    // The worker needs the lock held here, so it begins once this function returns. A loopback
    // device gets no thread, which leaves SmAnimRender in control of the timing.
    if (!k.loopback)
        k.worker = std::thread(WorkerLoop);
    return SMANIM_OK;
}

// Does nothing if the library is not started. Handles and emitter ids are invalid afterwards, and
// open stream files are closed.
void SmAnimShutdown()
{
    Count();
    Kit &k = K();
    {
        std::lock_guard<std::mutex> hold(k.lock);
        if (!k.started)
            return;
        // Set under the lock but joined after it is released: the worker needs the lock to wake
        // and see the flag, so joining while holding it would hang.
        k.stopping = true;
    }
    k.wake.notify_all();
    if (k.worker.joinable())
        k.worker.join();
    // With the worker gone, the lock still keeps other callers out while the voices are freed.
    std::lock_guard<std::mutex> hold(k.lock);
    for (auto &v : k.voices)
        FreeVoice(*v);
    k.voices.clear();
    k.emitters.clear();
    k.started = false;
    k.device = nullptr;
}

int32_t SmAnimIsStarted()
{
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    return k.started;
}

int32_t SmAnimSetGlobal(uint32_t id, float value)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return SMANIM_ERR_NOTSTARTED;
    if (id == SMANIM_GLOBAL_CHANNELS)
        k.channels = value;
    else if (id == SMANIM_GLOBAL_MASTER)
        alListenerf(AL_GAIN, std::max(value, 0.0f));
    else
        return SMANIM_ERR_ARGUMENT;
    return SMANIM_OK;
}

// Returns a handle, or 0 with the reason in error, which may be null. A sample gets a voice that
// is stopped, and sound starts with SmAnimSetState.
uint32_t SmAnimLoad(uint32_t type, const char *path, int32_t positional, int32_t *error)
{
    Count();
    int32_t dummy;
    int32_t &err = error ? *error : dummy;
    Kit &k = K();
    if (!path)
        return err = SMANIM_ERR_ARGUMENT, 0;
    // Files are read before the lock is taken, so that the worker never
    // waits for a disk.
    std::vector<Layer> layers;
    float volume = 1.0f;
    bool loop = false;
    bool model = false;
    FileStream file{};
    // A stream is opened here and read piece by piece while it plays; a sample is loaded into
    // memory whole.
    const bool stream = type == SMANIM_LOAD_STREAM;
    if (stream)
    {
        file.file = WinFopen(path, "rb");
        if (!file.file)
            return err = SMANIM_ERR_FILE, 0;
        std::fseek(file.file, 0, SEEK_END);
        const long size = std::ftell(file.file);
        if (size <= 0 || !smanim::ReadWavHeader(file.file, size, &file.format))
        {
            std::fclose(file.file);
            return err = SMANIM_ERR_FORMAT, 0;
        }
    }
    else if (type != SMANIM_LOAD_SAMPLE)
        return err = SMANIM_ERR_ARGUMENT, 0;
    else if ((err = LoadLayers(path, &layers, &volume, &loop, &model)) != SMANIM_OK)
        return 0;

    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
    {
        // The file belongs to this function until a voice takes it over, so each failing exit
        // before that closes it.
        if (file.file)
            std::fclose(file.file);
        return err = SMANIM_ERR_NOTSTARTED, 0;
    }
    // Streams are not placed in the world, even if the caller asks for it.
    Voice *v = NewVoice(k, positional && !stream);
    if (!v)
    {
        if (file.file)
            std::fclose(file.file);
        return err = SMANIM_ERR_VOICE, 0;
    }
    v->volume = volume;
    alSourcef(v->source, AL_GAIN, volume);
    if (stream)
    {
        v->stream = true;
        v->file = file;
        v->pull = PullFile;
        // Points into the voice itself, after the copy above, and not at the local variable that
        // goes away on return.
        v->user = &v->file;
        v->outChannels = file.format.channels;
        v->outRate = file.format.rate;
    }
    else
    {
        v->layers = std::move(layers);
        v->loop = loop;
        v->model = model;
        // Starting at the first layer's RPM makes a model play that layer alone at pitch 1 until
        // an input is set.
        v->input = v->layers[0].rpm;
        int32_t channels = 1;
        for (const Layer &l : v->layers)
            channels = std::max(channels, l.pcm->channels);
        // OpenAL places mono sound alone in space, so a positional voice is mixed down to one
        // channel. Otherwise one stereo layer is enough to make the voice stereo.
        v->outChannels = v->positional ? 1 : channels;
    }
    ApplyEmitter(k, *v);
    err = SMANIM_OK;
    return v->handle;
}

// The pull function runs with the library's lock held, on the worker thread or inside the caller's
// SmAnimSetState or SmAnimRender. It must not call functions here that take the lock, since that
// would hang. The user pointer is not owned and has to stay good until the voice is destroyed or
// the library is shut down.
uint32_t SmAnimCreateStream(int32_t channels, int32_t rate, SmAnimPullFunc pull, void *user, int32_t *error)
{
    Count();
    int32_t dummy;
    int32_t &err = error ? *error : dummy;
    if ((channels != 1 && channels != 2) || rate < 1000 || rate > 384000 || !pull)
        return err = SMANIM_ERR_ARGUMENT, 0;
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return err = SMANIM_ERR_NOTSTARTED, 0;
    Voice *v = NewVoice(k, false);
    if (!v)
        return err = SMANIM_ERR_VOICE, 0;
    v->stream = true;
    v->pull = pull;
    v->user = user;
    v->outChannels = channels;
    v->outRate = rate;
    err = SMANIM_OK;
    return v->handle;
}

int32_t SmAnimDestroy(uint32_t handle)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return SMANIM_ERR_NOTSTARTED;
    for (size_t i = 0; i < k.voices.size(); ++i)
        if (k.voices[i]->handle == handle)
        {
            // Done under the lock, so once this returns a stream's pull function is not called for
            // the voice again.
            FreeVoice(*k.voices[i]);
            k.voices.erase(k.voices.begin() + ptrdiff_t(i));
            return SMANIM_OK;
        }
    return SMANIM_ERR_HANDLE;
}

// An unknown handle, an unknown id and a library that is not started all give 0, which can also be
// a real value.
float SmAnimGetParam(uint32_t handle, uint32_t id)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    const Voice *v = k.started ? Find(k, handle) : nullptr;
    if (!v)
        return 0.0f;
    switch (id)
    {
    // Fill sets the stop state when a sound has played out, so polling this tells the caller that
    // it is over.
    case SMANIM_PARAM_STATE: return float(v->state);
    case SMANIM_PARAM_VOLUME: return v->volume;
    case SMANIM_PARAM_PITCH: return v->pitch;
    case SMANIM_PARAM_EMITTER: return v->emitter;
    case SMANIM_PARAM_INPUT: return v->stream ? v->link : v->input;
    default: return 0.0f;
    }
}

int32_t SmAnimSetState(uint32_t handle, int32_t state)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return SMANIM_ERR_NOTSTARTED;
    Voice *v = Find(k, handle);
    if (!v)
        return SMANIM_ERR_HANDLE;
    switch (state)
    {
    case SMANIM_STATE_STOP:
        // Stops from any state and rewinds, so the next play begins at the start.
        Reset(*v);
        v->state = SMANIM_STATE_STOP;
        return SMANIM_OK;
    case SMANIM_STATE_PAUSE:
        // Pausing a stopped voice is accepted and leaves it stopped. The queued buffers stay on
        // the source for resuming.
        if (v->state == SMANIM_STATE_PLAY)
        {
            alSourcePause(v->source);
            v->state = SMANIM_STATE_PAUSE;
        }
        return SMANIM_OK;
    case SMANIM_STATE_PLAY:
        // Play on a voice that is already playing does not restart it; stop it first for that.
        if (v->state == SMANIM_STATE_PLAY)
            return SMANIM_OK;
        // A voice that played out still has its ended flag and end positions, so it must be
        // rewound. A paused voice skips this and continues with what it has queued.
        if (v->state == SMANIM_STATE_STOP)
            Reset(*v);
        v->state = SMANIM_STATE_PLAY;
        ApplyEmitter(k, *v);
        // Filling at once lets the sound begin without waiting for the worker's next round.
        Fill(k, *v);
        return SMANIM_OK;
    default: return SMANIM_ERR_ARGUMENT;
    }
}

int32_t SmAnimSetParam(uint32_t handle, uint32_t id, float value)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return SMANIM_ERR_NOTSTARTED;
    Voice *v = Find(k, handle);
    if (!v)
        return SMANIM_ERR_HANDLE;
    // Refused here because a NaN would pass through the limits below and reach the read positions.
    if (!std::isfinite(value))
        return SMANIM_ERR_ARGUMENT;
    switch (id)
    {
    case SMANIM_PARAM_VOLUME:
        v->volume = std::max(value, 0.0f);
        alSourcef(v->source, AL_GAIN, v->volume);
        return SMANIM_OK;
    case SMANIM_PARAM_PITCH:
        v->pitch = std::clamp(value, 0.01f, 8.0f);
        // Streams go out unresampled, so OpenAL has to pitch them. For other voices ProduceMixed
        // applies the pitch, and setting it here too would count it twice.
        if (v->stream)
            alSourcef(v->source, AL_PITCH, v->pitch);
        return SMANIM_OK;
    case SMANIM_PARAM_EMITTER:
        // Zero detaches the voice. An unknown id is refused and the voice keeps its emitter.
        if (value != 0.0f && !FindEmitter(k, value))
            return SMANIM_ERR_HANDLE;
        v->emitter = value;
        ApplyEmitter(k, *v);
        return SMANIM_OK;
    case SMANIM_PARAM_INPUT:
        if (v->stream)
            v->link = value;
        else
            v->input = value;
        return SMANIM_OK;
    default: return SMANIM_ERR_ARGUMENT;
    }
}

float SmAnimCreateEmitter(float x, float y, float z, float vx, float vy, float vz, float minDistance,
                          float maxDistance, int32_t *error)
{
    Count();
    int32_t dummy;
    int32_t &err = error ? *error : dummy;
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return err = SMANIM_ERR_NOTSTARTED, 0.0f;
    // The comparisons are negated so that NaN distances fail as well. At 16777216 a float can no
    // longer grow by 1, so ids would repeat; creation stops there.
    if (!(minDistance >= 0.0f) || !(maxDistance >= minDistance) || k.nextEmitter >= 16777216.0f)
        return err = SMANIM_ERR_ARGUMENT, 0.0f;
    const Emitter e{k.nextEmitter, {x, y, z}, {vx, vy, vz}, minDistance, maxDistance};
    k.nextEmitter += 1.0f;
    k.emitters.push_back(e);
    err = SMANIM_OK;
    return e.id;
}

int32_t SmAnimUpdateEmitter(float id, float x, float y, float z, float vx, float vy, float vz)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return SMANIM_ERR_NOTSTARTED;
    Emitter *e = FindEmitter(k, id);
    if (!e)
        return SMANIM_ERR_HANDLE;
    // All six values are checked before one is stored, so a bad call leaves the emitter as it was.
    const float values[6] = {x, y, z, vx, vy, vz};
    for (float f : values)
        if (!std::isfinite(f))
            return SMANIM_ERR_ARGUMENT;
    std::memcpy(e->pos, values, sizeof e->pos);
    std::memcpy(e->vel, values + 3, sizeof e->vel);
    // OpenAL holds its own copy of the position, so each voice on this emitter has to be updated,
    // and the listener too if it sits here.
    for (auto &v : k.voices)
        if (v->positional && v->emitter == id)
            ApplyEmitter(k, *v);
    if (id == k.listener)
        ApplyListener(k);
    return SMANIM_OK;
}

int32_t SmAnimDestroyEmitter(float id)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return SMANIM_ERR_NOTSTARTED;
    for (size_t i = 0; i < k.emitters.size(); ++i)
        if (k.emitters[i].id == id)
        {
            k.emitters.erase(k.emitters.begin() + ptrdiff_t(i));
            // Voices left on it play where they are, centred.
            for (auto &v : k.voices)
                if (v->emitter == id)
                {
                    v->emitter = 0.0f;
                    ApplyEmitter(k, *v);
                }
            // The listener stays at the last position sent to OpenAL until another emitter is
            // chosen.
            if (k.listener == id)
                k.listener = 0.0f;
            return SMANIM_OK;
        }
    return SMANIM_ERR_HANDLE;
}

int32_t SmAnimSetListenerEmitter(float id)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return SMANIM_ERR_NOTSTARTED;
    // Id 0 has no emitter and is refused, so this call cannot detach the listener.
    if (!FindEmitter(k, id))
        return SMANIM_ERR_HANDLE;
    k.listener = id;
    ApplyListener(k);
    return SMANIM_OK;
}

int32_t SmAnimSetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return SMANIM_ERR_NOTSTARTED;
    const float o[6] = {fx, fy, fz, ux, uy, uz};
    for (float f : o)
        if (!std::isfinite(f))
            return SMANIM_ERR_ARGUMENT;
    // Kept in the Kit because ApplyListener sends the orientation again on each update.
    std::memcpy(k.orientation, o, sizeof o);
    ApplyListener(k);
    return SMANIM_OK;
}

int32_t SmAnimUpdate()
{
    Count();
    Kit &k = K();
    {
        std::lock_guard<std::mutex> hold(k.lock);
        if (!k.started)
            return SMANIM_ERR_NOTSTARTED;
        ApplyListener(k);
    }
    // Notified after the lock is released, so the worker can take it right away. On a loopback
    // device nobody waits, and just the listener is refreshed.
    k.wake.notify_all();
    return SMANIM_OK;
}

// Renders on the caller's thread, and on a loopback device alone. The out buffer needs room for
// two samples per frame.
int32_t SmAnimRender(int16_t *out, int32_t frames)
{
    Count();
    Kit &k = K();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.started)
        return SMANIM_ERR_NOTSTARTED;
    if (!k.loopback || !out || frames < 0)
        return SMANIM_ERR_ARGUMENT;
    for (int32_t done = 0; done < frames;)
    {
        // Voices are refilled before each small step, so a queue does not run dry within a long
        // request. Example: 600 frames are done as 256, 256 and 88.
        const int32_t n = std::min(kRenderChunk, frames - done);
        FillAll(k);
        SndDeviceRender(k.device, out + size_t(done) * 2, n);
        done += n;
    }
    return SMANIM_OK;
}

uint64_t SmAnimGetCallCount() { return gCalls.load(std::memory_order_relaxed); }
