// Media files over FFmpeg: music files for the radio and video clips. A file
// is opened by its content, whatever its extension. Sound goes out through
// the sound library's stream voices (platform/sound/smanim.h).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Music (one radio station's player) ---------------------------------------
struct VpMusic;

// 1 when the file opens and has an audio stream this build can decode.
int VpMusicCanPlay(const char *path);
// The file with its audio decoder; null (and a reason in VpGetError) when it
// cannot be played. No sound voice is taken until it runs.
VpMusic *VpMusicOpen(const char *path);
void VpMusicClose(VpMusic *music);
// Starts or resumes; 0 when the sound library gives no voice.
int VpMusicRun(VpMusic *music);
void VpMusicPause(VpMusic *music);
// Stops and goes back to the start.
void VpMusicStop(VpMusic *music);
// 1 exactly once after the music has played to its end.
int VpMusicTakeComplete(VpMusic *music);
// Volume in hundredths of a decibel: 0 full, -10000 silent.
void VpMusicSetVolume(VpMusic *music, int32_t hundredthsDb);
// The gain of a volume in hundredths of a decibel.
float VpGainFromHundredthsDb(int32_t hundredthsDb);

// ---- Video clips -----------------------------------------------------------
// Pixel layouts of VpClipCopyToBuffer (the low bits of its flags).
constexpr uint32_t VP_SURFACE_32A = 5;   // 8888 B,G,R,A in memory
constexpr uint32_t VP_SURFACE_4444 = 7;
constexpr uint32_t VP_SURFACE_5551 = 8;  // 1555, alpha bit set
constexpr uint32_t VP_SURFACE_555 = 9;
constexpr uint32_t VP_SURFACE_565 = 10;
constexpr uint32_t VP_SURFACE_MASK = 0xF;

struct VpClip
{
    uint32_t Width;
    uint32_t Height;
    uint32_t Frames;    // 0 when the clip has no countable frames
    uint32_t FrameNum;  // current frame, 1-based
};

VpClip *VpClipOpen(const char *path);
void VpClipClose(VpClip *clip);
void VpClipSetSoundOnOff(VpClip *clip, int on);
// Decodes the current frame (once per frame number); 1 / 0.
int VpClipDoFrame(VpClip *clip);
// Converts the decoded frame into `dest` (`pitch` bytes a row, `destWidth` by
// `destHeight` pixels) with its top-left corner at (x, y); whatever falls
// outside the destination is left out. 1 / 0 (no frame, unknown layout).
int VpClipCopyToBuffer(VpClip *clip, void *dest, int32_t pitch, int32_t destWidth, int32_t destHeight, int32_t x,
                       int32_t y, uint32_t flags);
// Non-zero while it is not yet time for the next frame (wall clock).
int VpClipWait(VpClip *clip);
// Advances to the next frame; after the last one it wraps to the first.
void VpClipNextFrame(VpClip *clip);
// Goes to a frame (only 1, the start, is supported).
void VpClipGoto(VpClip *clip, uint32_t frame);

// The reason of the last failed open (this thread).
const char *VpGetError();

// Source of the wall clock in seconds; null restores the monotonic clock.
typedef double (*VpClockFunc)();
void VpSetClock(VpClockFunc clock);
// Decoder threads of every clip and music opened from now on (0: FFmpeg's
// choice). Benchmarks pin it.
void VpSetDecoderThreads(int threads);
