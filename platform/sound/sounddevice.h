// The sound device: OpenAL Soft's default playback device with one context,
// or a loopback device whose output the caller renders into memory (tests
// and the sound demo). Only the sound library and the sound system use it.
#pragma once

#include <cstdint>

struct SndDevice;

// The default output device and a context made current for the process;
// null (with nothing left open) when there is no usable device.
SndDevice *SndDeviceOpenDefault();
// A loopback device producing interleaved 16-bit stereo at `rate`; null when
// the library has no loopback support.
SndDevice *SndDeviceOpenLoopback(int32_t rate);
void SndDeviceClose(SndDevice *device);

int32_t SndDeviceGetRate(const SndDevice *device);
int SndDeviceIsLoopback(const SndDevice *device);
// Renders `frames` stereo frames of a loopback device (no-op otherwise).
void SndDeviceRender(SndDevice *device, int16_t *out, int32_t frames);
