// Sound demo: builds a small Sounds folder (menu sounds, an engine model,
// a horn, three radio stations, a clip), runs the sound system on a loopback
// device and writes what it renders to a 44.1 kHz stereo WAV file:
//
//     0.0 s  a click                 0.3 s  a hover
//     0.6 s  an engine sweep from 800 to 6000 RPM over 4 s
//     4.6 s  a horn passing from left to right over 3 s
//     7.6 s  three radio stations, 1 s each
//    10.6 s  a clip's sound for 2 s; the file ends at 12.6 s
//
// usage: sounddemo OUT.wav
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/Soundsystem.h"
#include "platform/sound/smanim.h"
#include "platform/sound/sounddevice.h"
#include "platform/video/vpmedia.h"
#include "platform/video/vpwrite.h"
#include "vnsdk/src/baframe.h"

namespace
{
// Renders a scripted run of the sound system offline and saves the result as a WAV file. BuildData
// first synthesises the sounds in a temporary folder, then main moves the truck and the engine
// speed step by step while Demo::Frames renders one game frame of audio per step. Frames also
// advances gClock, so time in the demo is the amount of audio rendered and not wall time. The
// device opener must be set before the sound system is created, and the folder is deleted only
// after the system is gone.
constexpr int32_t kRate = 44100;
// 44100 / 60 is exactly 735 sample frames, so whole game frames add up without drift: 18 steps
// give 13230 frames, or 0.3 s.
constexpr int32_t kStep = kRate / 60;  // one game frame
double gClock = 0.0;
double DemoClock() { return gClock; }

// A tone with a short attack and release; `harmonic` adds an octave above.
bool Tone(const std::string &path, float hz, float seconds, float amplitude, int channels, bool decay)
{
    const int32_t frames = int32_t(seconds * kRate);
    std::vector<int16_t> s(size_t(frames) * channels);
    for (int32_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / kRate;
        // Ramps over 5 ms at both ends (0.005 * 200 = 1), so the tone starts and stops near zero
        // without a click.
        double env = std::min(1.0, std::min(t, seconds - t) * 200.0);
        if (decay)
            env *= std::exp(-t * 12.0);
        // The amplitude must stay within 32767 for this cast to hold; the envelope never raises it
        // above the value passed in.
        const int16_t v = int16_t(amplitude * env * std::sin(2.0 * M_PI * hz * t));
        for (int c = 0; c < channels; ++c)
            s[size_t(i) * channels + c] = v;
    }
    return VpWriteWav(path.c_str(), s.data(), frames, channels, kRate) == 1;
}

bool Text(const std::string &path, const char *text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fputs(text, f) >= 0;
    // Closing comes first so that the file is closed even after a failed write, and because
    // buffered text may fail only when it is flushed here.
    return std::fclose(f) == 0 && ok;
}

void Orange(int32_t, uint8_t *rgb, int32_t w, int32_t h, void *)
{
    for (int32_t i = 0; i < w * h; ++i)
        rgb[3 * i] = 255, rgb[3 * i + 1] = 128, rgb[3 * i + 2] = 0;
}

bool BuildData(const std::string &root)
{
    const std::string s = root + "/Sounds";
    // Parents come before their children, and the empty entry makes Sounds itself. A folder that
    // already exists counts as a failure, so the root must be fresh.
    for (const char *d : {"", "/Car", "/Car/chevy", "/Menu", "/Stations", "/Stations/WBEZ", "/Stations/WMTL",
                          "/Stations/WZOO", "/Video"})
        if (mkdir((s + d).c_str(), 0755) != 0)
            return false;
    bool ok = Tone(s + "/Menu/click.wav", 1200.0f, 0.08f, 20000.0f, 1, true) &&
              Tone(s + "/Menu/hover.wav", 2000.0f, 0.1f, 12000.0f, 1, true) &&
              Tone(s + "/Car/horn.wav", 350.0f, 0.5f, 16000.0f, 1, false);
    // Engine layers recorded at their RPM: pitch RPM / 10.
    for (int rpm : {800, 2500, 4500, 6500})
        ok = ok && Tone(s + "/Car/chevy/e" + std::to_string(rpm) + ".wav", rpm / 10.0f, 0.5f, 14000.0f, 1, false);
    ok = ok && Text(s + "/Car/chevy/engine.smx",
                    "smx 1\nvolume 1.0\nlayer 800 e800.wav\nlayer 2500 e2500.wav\nlayer 4500 e4500.wav\n"
                    "layer 6500 e6500.wav\n");
    ok = ok && Text(s + "/Car/horn.smx", "layer 350 horn.wav\nloop 1\n");
    const float stationHz[] = {220.0f, 330.0f, 440.0f};
    const char *stations[] = {"WBEZ", "WMTL", "WZOO"};
    for (int i = 0; i < 3; ++i)
        ok = ok && Tone(s + "/Stations/" + stations[i] + "/song0.3rm", stationHz[i], 3.0f, 12000.0f, 2, false);
    const VpClipSpec clip{64, 48, 60, 25, kRate, 550.0f, Orange, nullptr};
    return ok && VpWriteClip((s + "/Video/demo.bik").c_str(), &clip) == 1;
}

// Callback for nftw: remove takes both files and empty directories, and a nonzero result ends the
// walk.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }

// Opens at kRate so that the rendered samples match both kStep and the rate given to the WAV
// writer.
SndDevice *OpenLoopback() { return SndDeviceOpenLoopback(kRate); }

struct Demo
{
    Soundsystem sound;
    VnFrame camera{};
    VnFrame truck{};
    std::vector<int16_t> out;

    void Frames(int32_t steps)
    {
        for (int32_t i = 0; i < steps; ++i)
        {
            sound.UpdateListener(&camera, 1.0f / 60.0f);
            // The write position is kept as an index, since the resize may move the buffer; each
            // step appends 735 * 2 interleaved samples.
            const size_t at = out.size();
            out.resize(at + size_t(kStep) * 2);
            SmAnimRender(out.data() + at, kStep);
            gClock += double(kStep) / kRate;
        }
    }
};
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: sounddemo OUT.wav\n");
        return 2;
    }
    char work[] = "/tmp/sounddemo-XXXXXX";
    if (!mkdtemp(work))
        return 1;
    // Taken after mkdtemp, which replaces the X characters in work in place.
    const std::string root = work;
    // Stays a failure until the WAV file has been written, so each earlier way out reports 1.
    int result = 1;
    if (!BuildData(root))
        std::fprintf(stderr, "sounddemo: could not build the demo data in %s\n", work);
    else
    {
        Soundsystem::SetDeviceOpener(OpenLoopback);
        static int window;
        auto *demo = new Demo;
        const std::string sounds = root + "/Sounds";
        // The listener looks along +y with +z up, so +x is to its right.
        demo->camera.root = &demo->camera;
        demo->camera.modelling.right = {1, 0, 0};
        demo->camera.modelling.up = {0, 0, 1};
        demo->camera.modelling.at = {0, 1, 0};
        demo->truck.root = &demo->truck;
        if (demo->sound.Create(reinterpret_cast<HWND>(&window), sounds.c_str(), 1))
        {
            Soundsystem &s = demo->sound;
            s.SetSoundOff(0);
            s.SetSoundVolume(1.0f);
            s.SetMusicVolume(1.0f);
            float engine = 0.0f;
            // Holds the addresses of engine and the truck's frame, so the loops below steer the
            // sounds by changing those two.
            const SoundSource source{&engine, &demo->truck, 1};
            Sound *click = s.LoadSound("click.wav", kSoundMenu, nullptr);
            Sound *hover = s.LoadSound("hover.wav", kSoundMenu, nullptr);
            Sound *motor = s.LoadEngineSound("chevy", &source);
            Sound *horn = s.LoadSound("horn.smx", kSoundVehicle, &source);
            s.Restart(click, &demo->camera);
            demo->Frames(18);
            s.Restart(hover, &demo->truck);
            demo->Frames(18);
            // The truck stands 10 units ahead while its engine sweeps.
            demo->truck.modelling.pos = {0, 10, 0};
            for (int i = 0; i < 240; ++i)
            {
                // Dividing by 239 makes the last of the 240 steps land on 6000 RPM exactly.
                const float rpm = 800.0f + (6000.0f - 800.0f) * float(i) / 239.0f;
                // Maps 800 RPM to about 6.67 and 6000 RPM to about 93.33.
                engine = (rpm - 400.0f) / 60.0f;
                s.PlayTracked(motor, nullptr, nullptr);
                demo->Frames(1);
            }
            s.Stop(motor);
            for (int i = 0; i < 180; ++i)
            {
                // Runs x from -60 to 60, left to right for the listener, while y stays 15 ahead.
                demo->truck.modelling.pos = {-60.0f + 120.0f * float(i) / 179.0f, 15, 0};
                s.Play(horn, nullptr);
                demo->Frames(1);
            }
            s.Stop(horn);
            s.StartRadio();
            demo->Frames(60);
            s.NextStation();
            demo->Frames(60);
            s.NextStation();
            demo->Frames(60);
            // Silences the radio so that the clip is heard without it.
            s.PauseRadio();
            // Puts the clip on the rendered-audio clock, which stands at about 10.6 s here; the
            // loop is not paced to real time.
            VpSetClock(DemoClock);
            // A clip that fails to open is not fatal: the loop still renders its 2 s.
            VpClip *clip = VpClipOpen((sounds + "\\Video\\demo.bik").c_str());
            std::vector<uint16_t> screen(800 * 600);
            for (int i = 0; i < 120; ++i)
            {
                if (clip)
                {
                    VpClipDoFrame(clip);
                    // The pitch is 800 * 2 = 1600 bytes, and (800 - 64) / 2 = 368 and (600 - 48) /
                    // 2 = 276 centre the 64 x 48 picture.
                    VpClipCopyToBuffer(clip, screen.data(), 1600, 800, 600, 368, 276, VP_SURFACE_565);
                    // Steps come at 60 a second, so the clip moves on only when it no longer asks
                    // to wait.
                    if (!VpClipWait(clip))
                        VpClipNextFrame(clip);
                }
                demo->Frames(1);
            }
            VpClipClose(clip);
            VpSetClock(nullptr);
            // Two samples make one stereo frame, hence the halved size.
            result = VpWriteWav(argv[1], demo->out.data(), int32_t(demo->out.size() / 2), 2, kRate) ? 0 : 1;
            if (result)
                std::fprintf(stderr, "sounddemo: could not write %s\n", argv[1]);
            else
                std::printf("sounddemo: %.1f s written to %s\n", double(demo->out.size() / 2) / kRate, argv[1]);
        }
        else
            std::fprintf(stderr, "sounddemo: no loopback sound device\n");
        // Deleted before the folder is removed below, so the sound system is gone before its files
        // are.
        delete demo;
        Soundsystem::SetDeviceOpener(nullptr);
    }
    // Runs after a failed build too, clearing a half-made tree. FTW_DEPTH visits contents before
    // their directory, which remove needs empty; FTW_PHYS keeps the walk from following symbolic
    // links.
    nftw(work, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return result;
}
