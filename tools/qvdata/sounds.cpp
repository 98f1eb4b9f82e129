// Sounds: the menu's click and hover, the menu songs, the radio stations'
// songs, engine models whose layers are harmonic stacks recorded at several
// RPMs, and the first clip (MJPEG pictures with PCM sound).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/video/vpwrite.h"
#include "tools/qvdata/qvdata.h"

namespace qvdata
{
namespace
{
constexpr int32_t kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

int16_t Sample(double v) { return static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 32000.0); }

bool WriteWav(Tree &tree, const std::string &relative, const std::vector<int16_t> &samples, int32_t channels = 1)
{
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos && !MakeFolder(tree, relative.substr(0, slash)))
        return false;
    const int32_t frames = static_cast<int32_t>(samples.size() / size_t(channels));
    if (VpWriteWav(tree.Path(relative).c_str(), samples.data(), frames, channels, kRate) != 1)
        return tree.Fail("the WAV writer failed on " + relative);
    return CountFile(tree, relative);
}

// A short blip: a falling tone under a fast decay, with a little noise for
// the click.
std::vector<int16_t> Blip(double hz, double seconds, double noise, Rng &rng)
{
    const int32_t n = static_cast<int32_t>(seconds * kRate);
    std::vector<int16_t> s(static_cast<size_t>(n));
    double phase = 0.0;
    for (int32_t i = 0; i < n; ++i)
    {
        const double t = double(i) / kRate, env = std::exp(-t * 30.0);
        phase += 2.0 * kPi * hz * (1.0 - 0.4 * t / seconds) / kRate;
        s[size_t(i)] = Sample(env * (0.6 * std::sin(phase) + noise * rng.Range(-1.0f, 1.0f)));
    }
    return s;
}

// A tune: notes of a pentatonic scale chosen by the sequence, a bass on the
// beat, each note with a soft attack and decay.
std::vector<int16_t> Song(Rng &rng, double seconds, double root)
{
    static const int kSteps[5] = {0, 2, 4, 7, 9};
    const double beat = 0.25;
    const int32_t n = static_cast<int32_t>(seconds * kRate), noteLength = static_cast<int32_t>(beat * kRate);
    std::vector<int16_t> s(static_cast<size_t>(n));
    double melody = root, bass = root / 2.0;
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t inNote = i % noteLength;
        if (inNote == 0)
        {
            const int step = kSteps[rng.Below(5)] + 12 * rng.Below(2);
            melody = root * std::pow(2.0, step / 12.0);
            if ((i / noteLength) % 4 == 0)
                bass = root / 2.0 * std::pow(2.0, kSteps[rng.Below(3)] / 12.0);
        }
        const double t = double(i) / kRate, u = double(inNote) / noteLength;
        const double env = std::min(1.0, u * 20.0) * (1.0 - 0.7 * u);
        const double v = 0.35 * env * std::sin(2.0 * kPi * melody * t) +
                         0.15 * env * std::sin(4.0 * kPi * melody * t) + 0.25 * std::sin(2.0 * kPi * bass * t);
        s[size_t(i)] = Sample(v);
    }
    return s;
}

// One engine layer: the firing frequency of a six-cylinder engine at `rpm`
// and its harmonics, with a rumble. The length is a whole number of the
// fundamental's periods, so the loop joins without a click.
std::vector<int16_t> EngineLayer(double rpm, Rng &rng)
{
    const double fundamental = rpm / 60.0 * 3.0;
    const int32_t periods = std::max(1, static_cast<int32_t>(0.5 * fundamental));
    const int32_t n = static_cast<int32_t>(std::lround(periods * kRate / fundamental));
    const double f = periods * double(kRate) / n; // exactly periods in n samples
    double weights[6];
    for (double &w : weights)
        w = rng.Range(0.3f, 1.0f);
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (int h = 0; h < 6; ++h)
            v += weights[h] / (h + 1) * std::sin(2.0 * kPi * f * (h + 1) * i / kRate);
        // A half-order rumble: half the firing frequency, also whole periods only when periods is even.
        if (periods % 2 == 0)
            v += 0.3 * std::sin(kPi * f * i / kRate);
        s[size_t(i)] = Sample(0.3 * v);
    }
    return s;
}

const int32_t kLayerRpm[kEngineLayers] = {800, 1600, 2800, 4200};
} // namespace

const std::vector<StationInfo> &Stations()
{
    static const std::vector<StationInfo> stations = {{"WBEZ", true, 2}, {"WZOO", true, 1}, {"WSES", false, 2}};
    return stations;
}

const std::vector<CarSound> &CarSounds()
{
    static const std::vector<CarSound> sounds = {
        {"horn.wav", 440.0, 0.6, 0.0, false},       {"skiddir2.smx", 300.0, 0.5, 0.8, true},
        {"skidgra2.smx", 350.0, 0.5, 0.8, true},    {"skidsand.smx", 250.0, 0.5, 0.9, true},
        {"sand.smx", 200.0, 0.5, 0.9, true},        {"dirt2.smx", 180.0, 0.5, 0.9, true},
        {"gravel2.smx", 220.0, 0.5, 0.9, true},     {"burnout.smx", 500.0, 0.5, 0.7, true},
        {"glass.smx", 2500.0, 0.3, 0.6, false},     {"rifle.smx", 150.0, 0.2, 0.9, false},
        {"camerasnap.wav", 3000.0, 0.05, 0.5, false}, {"bigboom.smx", 60.0, 1.0, 0.9, false},
        {"airbrakeset.wav", 1500.0, 0.4, 0.9, false}, {"airbrakerel.wav", 1200.0, 0.3, 0.9, false},
        {"hitch.wav", 700.0, 0.2, 0.4, false},      {"unhitch.wav", 600.0, 0.2, 0.4, false},
        {"nogas.wav", 900.0, 0.5, 0.0, false},      {"backup.smx", 1000.0, 0.5, 0.0, true},
        {"carcar.smx", 120.0, 0.3, 0.8, false},     {"cawobig2.smx", 90.0, 0.5, 0.9, false},
        {"cawomed2.smx", 110.0, 0.4, 0.9, false},   {"objbump.smx", 160.0, 0.2, 0.7, false},
        {"skid.smx", 400.0, 0.5, 0.8, true},        {"nitro.smx", 260.0, 0.5, 0.6, true},
        {"sirlong.smx", 700.0, 1.0, 0.0, true},     {"sirshort.smx", 900.0, 0.4, 0.0, false}};
    return sounds;
}

const std::vector<std::string> &EngineModels()
{
    static const std::vector<std::string> models = {"chevy", "semi"};
    return models;
}

bool WriteBlipWav(Tree &tree, const std::string &relative, double hz, double seconds, double noise, Rng &rng)
{
    return WriteWav(tree, relative, Blip(hz, seconds, noise, rng));
}

bool WriteSounds(Tree &tree)
{
    Rng rng = Rng(tree.seed).Fork("sounds");
    if (!WriteWav(tree, "Data/Sounds/Menu/Click-On.wav", Blip(1200.0, 0.08, 0.3, rng)) ||
        !WriteWav(tree, "Data/Sounds/Menu/Click-Off.wav", Blip(800.0, 0.08, 0.3, rng)) ||
        !WriteWav(tree, "Data/Sounds/Menu/over.wav", Blip(1800.0, 0.05, 0.0, rng)) ||
        !WriteText(tree, "Data/Sounds/Menu/Over.smx", "smx 1\nvolume 0.5\nlayer 1000 over.wav\n"))
        return false;
    for (int i = 0; i < 3; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof name, "Data/Sounds/Stations/song%d.wav", i);
        if (!WriteWav(tree, name, Song(rng, 3.0, 220.0 * (1.0 + 0.25 * i))))
            return false;
    }
    // Radio stations: numbered stations play song<i>.3rm (opened by content,
    // so WAV bytes serve); the others every file of their folder.
    int32_t tune = 0;
    for (const StationInfo &st : Stations())
        for (int32_t i = 0; i < st.songs; ++i, ++tune)
        {
            char name[96];
            if (st.numbered)
                std::snprintf(name, sizeof name, "Data/Sounds/Stations/%s/song%d.3rm", st.folder, i);
            else
                std::snprintf(name, sizeof name, "Data/Sounds/Stations/%s/track%c.wav", st.folder, 'a' + i);
            if (!WriteWav(tree, name, Song(rng, 2.0, 180.0 + 30.0 * tune)))
                return false;
        }
    // The vehicles' sounds: plain WAVs, and one-layer models over a WAV of
    // their own name.
    for (const CarSound &c : CarSounds())
    {
        const std::string file = c.name;
        const size_t dot = file.rfind('.');
        const std::string stem = file.substr(0, dot), wav = stem + ".wav";
        const bool model = file.compare(dot, std::string::npos, ".smx") == 0;
        if (!WriteWav(tree, "Data/Sounds/Car/" + wav, Blip(c.hz, c.seconds, c.noise, rng)))
            return false;
        if (model && !WriteText(tree, "Data/Sounds/Car/" + file,
                                "smx 1\nvolume 0.8\nlayer 1000 " + wav + (c.loop ? "\nloop 1\n" : "\n")))
            return false;
    }
    for (const std::string &model : EngineModels())
    {
        const std::string folder = "Data/Sounds/Car/" + model + "/";
        std::string smx = "smx 1\nvolume 0.8\n";
        for (int32_t l = 0; l < kEngineLayers; ++l)
        {
            char name[32], line[64];
            std::snprintf(name, sizeof name, "rpm%d.wav", kLayerRpm[l]);
            std::snprintf(line, sizeof line, "layer %d %s\n", kLayerRpm[l], name);
            smx += line;
            if (!WriteWav(tree, folder + name, EngineLayer(kLayerRpm[l], rng)))
                return false;
        }
        smx += "loop 1\n";
        if (!WriteText(tree, folder + "engine.smx", smx))
            return false;
    }
    return true;
}

} // namespace qvdata
