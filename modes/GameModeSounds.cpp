// The mode's sounds with the packed pedestrian voices, and the result
// stamps' textures, both loaded at activation and released with it.
#include <cstdio>

#include "framework/Manager.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "modes/GameMode.h"
#include "objects/vehicles/VehicleEffects.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/batextur.h"

const char *const kModeSoundFiles[kModeSoundCount] = {
    "bandloop.smx",     "vezuddead.wav",   "coin.wav",         "ding.wav",        "bigboom.smx",
    "glass.smx",        "wood.smx",        "buzz.wav",         "shiftbeep.wav",   "damagebeep.wav",
    "rain.smx",         "hydrant.smx",     "balcony.smx",      "hormone.smx",     "jewel.wav",
    "letter.smx",       "airbrakeset.wav", "airbrakerel.wav",  "truckdoorin.wav", "truckdoorout.wav",
    "truckcrank.wav",
};

const char *const kResultStampNames[kResultStampCount] = {
    "gameover",     "pickupfailed", "pickuppassed", "trucklogapproved", "trucklogdenied", "bailpaid",
    "ticketpaid",   "tollpaid",     "evidencerec",  "bribe",            "brokedown",      "cargolost",
    "outofmoney",   "familyjewel",  "cluefound",    "certified",        "losttime",       "complete",
    "obst_complete", "obst_failed", "deli_complete", "deli_failed",     "outoftime",      "nogas",
};

namespace
{
// 0 positional, 3 plain, 4 menu.
constexpr int32_t kKinds[kModeSoundCount] = {0, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0};

Sound *Load(const char *file, int32_t kind)
{
    if (!g_soundSystem)
        return nullptr;
    return kind == 0 ? g_soundSystem->LoadPositionalSound(file) : g_soundSystem->LoadSound(file, kind, nullptr);
}

// Each voice file that loads takes the next free slot; the number loaded.
uint8_t LoadVoices(const char *pattern, Sound *slots[kVoiceSlots])
{
    uint8_t count = 0;
    for (int32_t i = 0; i < kVoiceSlots; ++i)
    {
        if (slots[count])
        {
            ++count;
            continue;
        }
        char file[32];
        std::snprintf(file, sizeof file, pattern, i);
        if (Sound *s = Load(file, 0))
            slots[count++] = s;
    }
    return count;
}

void Destroy(Sound *&sound)
{
    if (sound && g_soundSystem)
        g_soundSystem->DestroySound(sound);
    sound = nullptr;
}
} // namespace

int32_t GAMEMODE::LoadSounds()
{
    // Every sound only while its handle is empty, so a second call (a
    // restart) neither leaks nor loads twice.
    for (int32_t i = 0; i < kModeSoundCount; ++i)
        if (!sounds[i])
            sounds[i] = Load(kModeSoundFiles[i], kKinds[i]);
    maleCount = LoadVoices("male%i.smx", maleVoices);
    femaleCount = LoadVoices("female%i.smx", femaleVoices);
    maleCursor = femaleCursor = 0;
    return 1;
}

void GAMEMODE::ReleaseSounds()
{
    for (Sound *&s : sounds)
        Destroy(s);
    for (int32_t i = 0; i < kVoiceSlots; ++i)
    {
        Destroy(maleVoices[i]);
        Destroy(femaleVoices[i]);
    }
    maleCount = femaleCount = maleCursor = femaleCursor = 0;
}

void GAMEMODE::PlayModeSound(ModeSound sound)
{
    if (g_soundSystem && sounds[sound])
        g_soundSystem->Play(sounds[sound], nullptr);
}

int32_t GAMEMODE::PlayPedestrianVoice(VnFrame *frame, int32_t isMale)
{
    // The line names whether there is a frame, not its address: the same
    // play gives the same log.
    Log("Frame=%i..ismale=%i", frame ? 1 : 0, isMale);
    uint8_t &count = isMale ? maleCount : femaleCount;
    uint8_t &cursor = isMale ? maleCursor : femaleCursor;
    Sound **voices = isMale ? maleVoices : femaleVoices;
    if (count == 0)
        return 1;
    cursor = uint8_t(cursor + 1 >= count ? 0 : cursor + 1);
    if (g_soundSystem && voices[cursor])
        g_soundSystem->PlayAt(voices[cursor], frame);
    return 1;
}

int32_t GAMEMODE::LoadResultTextures()
{
    char path[kManagerFolder + 64];
    std::snprintf(path, sizeof path, "%s\\Particles\\", g_manager ? g_manager->texturesFolder : ".");
    VnImageSetPath(path);
    for (int32_t i = 0; i < kResultStampCount; ++i)
    {
        if (stampTextures[i])
            continue;
        stampTextures[i] = VnTextureRead(kResultStampNames[i], nullptr);
        stampRasters[i] = stampTextures[i] ? VnTextureGetRaster(stampTextures[i]) : nullptr;
        if (!stampTextures[i])
            Log("Could not load result texture %s", kResultStampNames[i]);
    }
    return 1;
}

void GAMEMODE::ReleaseResultTextures()
{
    for (int32_t i = 0; i < kResultStampCount; ++i)
    {
        // No shattered stamp may go on showing a picture that goes.
        if (stampRasters[i])
            EffectStampShatterForget(stampRasters[i]);
        if (stampTextures[i])
            VnTextureDestroy(stampTextures[i]);
        stampTextures[i] = nullptr;
        stampRasters[i] = nullptr;
    }
}
