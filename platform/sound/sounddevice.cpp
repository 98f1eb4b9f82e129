// OpenAL Soft device and context handling.
#include "platform/sound/sounddevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <new>

// Opens an OpenAL Soft device with one context, either the default output or a loopback whose
// sound the caller pulls into memory. Both open functions pass their raw device to Finish, which
// takes it over and closes it again if the context or the handle cannot be made. The context is
// made current on opening, and SndDeviceClose undoes the steps in reverse order.
struct SndDevice
{
    ALCdevice *device;
    ALCcontext *context;
    int loopback;
    int32_t rate;
};

namespace
{
SndDevice *Finish(ALCdevice *device, const ALCint *attributes, int loopback)
{
    ALCcontext *context = alcCreateContext(device, attributes);
    if (!context || !alcMakeContextCurrent(context))
    {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    // 44100 is a fallback that stays when the query below yields no positive rate.
    SndDevice *d = new (std::nothrow) SndDevice{device, context, loopback, 44100};
    if (!d)
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    ALCint rate = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    if (rate > 0)
        d->rate = rate;
    return d;
}
} // namespace

SndDevice *SndDeviceOpenDefault()
{
    ALCdevice *device = alcOpenDevice(nullptr);
    if (!device)
        return nullptr;
    return Finish(device, nullptr, 0);
}

SndDevice *SndDeviceOpenLoopback(int32_t rate)
{
    if (rate <= 0 || !alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return nullptr;
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    if (!open)
        return nullptr;
    ALCdevice *device = open(nullptr);
    if (!device)
        return nullptr;
    // A loopback context has to be told its render format. Stereo shorts make one frame 4 bytes in
    // SndDeviceRender, and the final 0 ends the list.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, rate, 0};
    return Finish(device, attributes, 1);
}

void SndDeviceClose(SndDevice *device)
{
    if (!device)
        return;
    // OpenAL does not destroy a context that is still current. Another context that is current
    // stays so.
    if (alcGetCurrentContext() == device->context)
        alcMakeContextCurrent(nullptr);
    alcDestroyContext(device->context);
    alcCloseDevice(device->device);
    delete device;
}

int32_t SndDeviceGetRate(const SndDevice *device) { return device ? device->rate : 0; }
int SndDeviceIsLoopback(const SndDevice *device) { return device && device->loopback; }

void SndDeviceRender(SndDevice *device, int16_t *out, int32_t frames)
{
    if (!device || !device->loopback || frames <= 0)
        return;
    static LPALCRENDERSAMPLESSOFT render =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (render)
        render(device->device, out, frames);
}
