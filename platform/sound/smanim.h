// The sound library: voices, car-engine sound models, 3D emitters and the
// listener, mixed into OpenAL Soft sources by the library's own worker
// thread (a 5 ms tick). Every call is safe from the main thread while the
// worker runs; nothing of the library calls back into the game except the
// pull function of a stream voice, on the worker thread.
//
// Handles are small non-zero integers; emitter identifiers are carried as
// floats (exact below 2^24), as the game stores them. Error code 0 is success.
//
// Engine-sound models (".smx") are a text format of our own, one statement a
// line, '#' starting a comment:
//
//     smx 1                  optional first line: format version
//     volume 0.8             the model's base volume (parameter 1 after loading)
//     layer 800 idle.wav     a recording made at that RPM; 1 to 16 layers
//     layer 3000 mid.wav
//     loop 1                 optional: 0 plays once, 1 loops
//
// A layer's file is a bare name in the model's own folder (no separators,
// no ".."), a PCM WAV of 8 or 16 bits, mono or stereo. RPMs are positive and
// distinct. With two or more layers the model loops and follows its input
// (parameter 32, in RPM): the two layers around the input are crossfaded by
// their distance to it, each pitched by input / layer RPM. A one-layer file
// is a plain sound (it plays once unless it says "loop 1").
#pragma once

#include <cstdint>

struct SndDevice;

// Parameters.
constexpr uint32_t SMANIM_PARAM_STATE = 0;    // reads 1.0 while the sound plays
constexpr uint32_t SMANIM_PARAM_VOLUME = 1;   // gain, 0 and up
constexpr uint32_t SMANIM_PARAM_PITCH = 2;    // playback-rate factor
constexpr uint32_t SMANIM_PARAM_EMITTER = 4;  // emitter a positional sound is attached to
constexpr uint32_t SMANIM_PARAM_INPUT = 32;   // engine model: RPM; stream: link (kept)

// States for SmAnimSetState.
constexpr int32_t SMANIM_STATE_STOP = 0;
constexpr int32_t SMANIM_STATE_PLAY = 1;
constexpr int32_t SMANIM_STATE_PAUSE = 2;

// Load types.
constexpr uint32_t SMANIM_LOAD_SAMPLE = 0;     // WAV or .smx, read whole
constexpr uint32_t SMANIM_LOAD_STREAM = 0x200; // WAV read from the file while it plays

// Globals.
constexpr uint32_t SMANIM_GLOBAL_CHANNELS = 0;
constexpr uint32_t SMANIM_GLOBAL_MASTER = 1;

// Error codes.
constexpr int32_t SMANIM_OK = 0;
constexpr int32_t SMANIM_ERR_NOTSTARTED = 1;
constexpr int32_t SMANIM_ERR_FILE = 2;      // missing or unreadable
constexpr int32_t SMANIM_ERR_FORMAT = 3;    // not a WAV / model this library reads
constexpr int32_t SMANIM_ERR_HANDLE = 4;    // unknown handle or emitter
constexpr int32_t SMANIM_ERR_MEMORY = 5;
constexpr int32_t SMANIM_ERR_VOICE = 6;     // no OpenAL source could be had
constexpr int32_t SMANIM_ERR_ARGUMENT = 7;

// Start block: seven words, the device in the second and the window in the
// seventh. A loopback device runs without the worker: SmAnimRender pumps it.
struct SmAnimStartBlock
{
    uint32_t flags;
    SndDevice *device;
    uint32_t reserved[4];
    void *window;
};

int32_t SmAnimInit(const SmAnimStartBlock *start);
void SmAnimShutdown();  // joins the worker, frees every sound and emitter
// Whether the library runs; a query that counts as no call.
int32_t SmAnimIsStarted();
int32_t SmAnimSetGlobal(uint32_t id, float value);

// A sound file: 0 and *error set on failure.
uint32_t SmAnimLoad(uint32_t type, const char *path, int32_t positional, int32_t *error);
int32_t SmAnimDestroy(uint32_t handle);
float SmAnimGetParam(uint32_t handle, uint32_t id);
int32_t SmAnimSetParam(uint32_t handle, uint32_t id, float value);
int32_t SmAnimSetState(uint32_t handle, int32_t state);

// A voice fed by `pull` (interleaved 16-bit, `channels` 1 or 2, `rate` Hz):
// it returns the frames written (fewer, even 0, while no data is ready) or -1
// at the end of the data, after which the voice plays out and stops. Called
// on the worker thread with the library's lock held: it must not call back.
typedef int32_t (*SmAnimPullFunc)(void *user, int16_t *out, int32_t frames);
uint32_t SmAnimCreateStream(int32_t channels, int32_t rate, SmAnimPullFunc pull, void *user, int32_t *error);

float SmAnimCreateEmitter(float x, float y, float z, float vx, float vy, float vz, float minDistance,
                          float maxDistance, int32_t *error);
int32_t SmAnimUpdateEmitter(float id, float x, float y, float z, float vx, float vy, float vz);
int32_t SmAnimDestroyEmitter(float id);
int32_t SmAnimSetListenerEmitter(float id);
int32_t SmAnimSetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz);
// Commits the frame's listener and emitter moves.
int32_t SmAnimUpdate();

// Loopback devices: fills the voices and renders `frames` stereo frames.
int32_t SmAnimRender(int16_t *out, int32_t frames);

// Calls made into the library since the process started (started or not);
// lets a caller prove it made none.
uint64_t SmAnimGetCallCount();
