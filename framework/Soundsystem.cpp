// The sound system over the sound library (platform/sound/smanim.h).
#include "framework/Soundsystem.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/Observers.h"
#include "framework/base/Log.h"
#include "platform/sound/smanim.h"
#include "platform/sound/sounddevice.h"
#include "vnsdk/src/baframe.h"

Soundsystem *g_soundSystem = nullptr;

namespace
{
// Create stores it and the destructor clears it, so a plain Destroy leaves the last window in
// place.
HWND gWindow = nullptr;
SndDevice *gDevice = nullptr;
Soundsystem::DeviceOpenFunc gOpenDevice = nullptr;

// NaN fails both comparisons and comes out as 0, so a damaged setting gives silence instead of
// spreading through the gain products.
float Clamp01(float v) { return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f); }

const VnV3d &PositionOf(VnFrame *frame) { return VnFrameGetMatrix(frame)->pos; }

float ReadVolume(const char *key)
{
    // Eight characters and the terminator are enough for what SaveVolumes writes: "%.4f" of a
    // clamped volume takes six, such as "0.5000". A missing key reads as 0.5, while text that is
    // no number parses as 0 and mutes.
    char text[9];
    GetPrivateProfileString("Options", key, "0.5", text, sizeof text, GetIniFilePath());
    return Clamp01(float(std::strtod(text, nullptr)));
}

// A name from data stays in its folder: no separators, no "..".
bool IsBareName(const char *name)
{
    if (!name || !name[0] || std::strstr(name, ".."))
        return false;
    return !std::strpbrk(name, "/\\:");
}

// Every start of a sound goes through here, so a tool can watch them.
void StartPlaying(Sound *sound)
{
    SmAnimSetState(sound->handle, SMANIM_STATE_PLAY);
    if (Observers().soundStarted)
        Observers().soundStarted(sound->path);
}
} // namespace

// Only Create reads the stored opener, so it has to be set before Create; a later change leaves an
// already open device alone.
void Soundsystem::SetDeviceOpener(DeviceOpenFunc open) { gOpenDevice = open; }

Soundsystem::Soundsystem() = default;

Soundsystem::~Soundsystem()
{
    // Destroy must run before the flags are cleared here: it tests created to decide whether
    // library handles are released and volumes saved.
    Log("Sound system destructor");
    Destroy();
    gWindow = nullptr;
    on = 0;
    created = 0;
    sounds.RemoveAll();
    emitters.RemoveAll();
    positions.RemoveAll();
    stations.RemoveAll();
}

// Returns 1 when the system is running, also when it was already created. In that case the folder
// and the music flag of the new call are ignored, but the window and the default station have been
// reset by then. Each failure returns before created is set, so Destroy will not shut down a
// library that was not started.
int32_t Soundsystem::Create(HWND window, const char *folder, int32_t musicOn)
{
    Log("initializing sound");
    defaultStation = 0;
    gWindow = window;
    if (!window)
    {
        Log("Sound System Create: Null Window Handle");
        return 0;
    }
    if (created)
        return 1;
    const int n = std::snprintf(soundsFolder, sizeof soundsFolder, "%s", folder ? folder : "");
    // snprintf returns the length it wanted, so a value equal to the buffer size already means the
    // last character was cut. A shortened folder would send each later load to a wrong path, hence
    // the refusal.
    if (n < 0 || size_t(n) >= sizeof soundsFolder)
    {
        LogError("Sound System Create: Sounds folder path too long");
        soundsFolder[0] = 0;
        return 0;
    }
    emitterMinDistance = 20.0f;
    emitterMaxDistance = 125.0f;
    gDevice = (gOpenDevice ? gOpenDevice : SndDeviceOpenDefault)();
    if (!gDevice)
    {
        LogError("  Could not create Direct Sound");
        return 0;
    }
    SmAnimStartBlock start{};
    start.device = gDevice;
    start.window = window;
    if (musicOn)
        SetUpStations();
    // Added after SetUpStations, so the silent entry follows whatever stations that call added,
    // and it is there even when music is off. Running out of memory only costs this entry; Create
    // goes on.
    RadioStation *off = new (std::nothrow) RadioStation;
    if (off)
    {
        std::snprintf(off->name, sizeof off->name, "%s", "RADIO OFF");
        if (!stations.Add(off))
            delete off;
    }
    radioPlaying = 0;

    SmAnimInit(&start);
    SmAnimSetGlobal(SMANIM_GLOBAL_CHANNELS, 2.0f);
    SmAnimSetGlobal(SMANIM_GLOBAL_MASTER, 1.0f);
    int32_t error = 0;
    listenerEmitter = SmAnimCreateEmitter(0, 0, 0, 0, 0, 0, 20.0f, 125.0f, &error);
    SmAnimSetListenerEmitter(listenerEmitter);
    // The first three numbers are the viewing direction and the last three the up vector, the same
    // order UpdateListener uses: facing +y with z up until a camera frame arrives.
    SmAnimSetListenerOrientation(0, 1, 0, 0, 0, 1);

    // Both volumes are read before created is set, because Destroy writes them back to the
    // settings once that flag is on.
    soundVolume = ReadVolume("SoundVolume");
    musicVolume = ReadVolume("MusicVolume");
    on = 1;
    created = 1;
    // Clips play their sound through the same library (platform/video).
    Log("Initialization ok");
    return 1;
}

void Soundsystem::SetSoundOff(int32_t off)
{
    // Sound stays off unless the library was started: a failed Create must
    // never let a later call reach it.
    on = off == 0 && created;
}

// The order matters: sounds, emitters and stations go while the library runs, then the library,
// then the device it was started on. The tests use created and not on, so everything is released
// even after SetSoundOff(1). Clearing the flags and the device pointer lets the destructor call
// this again after an explicit Destroy.
void Soundsystem::Destroy()
{
    DestroyAllSounds();
    // The stations' players give back their voices while the library runs.
    ReleaseStations();
    if (created)
    {
        // Only volumes read from the settings are written back: a system
        // that never started would overwrite them with its defaults.
        SaveVolumes();
        SmAnimShutdown();
    }
    if (gDevice)
    {
        SndDeviceClose(gDevice);
        gDevice = nullptr;
    }
    if (comStarted)
    {
        CoUninitialize();
        comStarted = 0;
    }
    on = 0;
    created = 0;
    Log("Destroyed Sound System");
}

// out must hold 512 bytes. Returns 0 when the path was cut short, so the callers give up instead
// of loading a truncated name. With "menu" and "a.wav" the result is the Sounds folder followed by
// \Menu\a.wav; an unlisted pattern such as "plain" puts the name straight into the Sounds folder.
int32_t Soundsystem::BuildPath(char *out, const char *pattern, const char *name)
{
    int n = -1;
    if (std::strcmp(pattern, "car") == 0)
        n = std::snprintf(out, 512, "%s\\Car\\%s", soundsFolder, name);
    else if (std::strcmp(pattern, "menu") == 0)
        n = std::snprintf(out, 512, "%s\\Menu\\%s", soundsFolder, name);
    else if (std::strcmp(pattern, "weapons") == 0)
        n = std::snprintf(out, 512, "%s\\Weapons\\%s", soundsFolder, name);
    else if (std::strcmp(pattern, "stations") == 0)
        n = std::snprintf(out, 512, "%s\\Stations\\%s", soundsFolder, name);
    else
        n = std::snprintf(out, 512, "%s\\%s", soundsFolder, name);
    return n >= 0 && n < 512;
}

// Appends a loaded sound; null (sound freed) when the array cannot grow.
Sound *Soundsystem::Finish(Sound *sound)
{
    // The array owns the sound from here on. Loaders must return this function's result and not
    // their own pointer, which is already freed when the array could not grow.
    if (sounds.Add(sound))
        return sound;
    FreeSound(sound, "Error destroying sound %i");
    return nullptr;
}

// Returns null on any failure, with nothing left allocated. Subfolders are allowed in name, but
// ".." is refused so the path cannot climb out of the Sounds folder. The result belongs to the
// system and is released through DestroySound or DestroyAllSounds.
Sound *Soundsystem::LoadSound(const char *name, int32_t kind, const SoundSource *source)
{
    if (!on || !name || std::strstr(name, ".."))
        return nullptr;
    struct KindRow
    {
        const char *pattern;
        int is3D;
        uint32_t type;
    };
    // Indexed directly by kind, so the rows must stay in the order of the kSound constants: row 4
    // is kSoundMenu, row 6 kSoundMusic, the only stream. A new kind needs its row here and a new
    // upper bound in the check below.
    static const KindRow rows[] = {
        {"car", 1, SMANIM_LOAD_SAMPLE},       {"car", 1, SMANIM_LOAD_SAMPLE},     {"plain", 1, SMANIM_LOAD_SAMPLE},
        {"plain", 0, SMANIM_LOAD_SAMPLE},     {"menu", 0, SMANIM_LOAD_SAMPLE},    {"weapons", 1, SMANIM_LOAD_SAMPLE},
        {"stations", 0, SMANIM_LOAD_STREAM},
    };
    // An unknown kind is loaded as a plain 3D sample, which means it also needs a source.
    const KindRow row = kind >= 0 && kind <= kSoundMusic ? rows[kind] : KindRow{"plain", 1, SMANIM_LOAD_SAMPLE};
    if (row.is3D && !source)
    {
        LogError("Error loading %s,code=%i", name, SMANIM_ERR_ARGUMENT);
        return nullptr;
    }
    Sound *sound = new (std::nothrow) Sound{};
    if (!sound)
        return nullptr;
    sound->kind = kind;
    sound->is3D = row.is3D;
    if (!BuildPath(sound->path, row.pattern, name))
    {
        LogError("Error loading %s,code=%i", name, SMANIM_ERR_ARGUMENT);
        delete sound;
        return nullptr;
    }
    int32_t error = 0;
    sound->handle = SmAnimLoad(row.type, sound->path, row.is3D, &error);
    if (error != SMANIM_OK)
    {
        LogError("Error loading %s,code=%i", sound->path, error);
        SmAnimDestroy(sound->handle);
        delete sound;
        return nullptr;
    }
    // Taken before the first volume is set, since every later volume is computed from this value;
    // reading it afterwards would apply the factors twice.
    sound->baseVolume = SmAnimGetParam(sound->handle, SMANIM_PARAM_VOLUME);
    if (row.is3D)
    {
        sound->value = source->value;
        sound->frame = source->frame;
        // With a base volume of 1.0, factor3D at 0.9 and the sound volume at 0.5, the library gets
        // 0.45.
        SmAnimSetParam(sound->handle, SMANIM_PARAM_VOLUME, sound->baseVolume * factor3D * soundVolume);
        // GetEmitter looks the emitter up by sound->frame, so the frame must be assigned first.
        // Without a frame or an emitter the load still succeeds and the sound simply has no
        // position.
        sound->emitter = GetEmitter(sound);
        if (sound->emitter)
            SmAnimSetParam(sound->handle, SMANIM_PARAM_EMITTER, sound->emitter->id);
    }
    else if (kind == kSoundMusic)
    {
        // Music takes its gain from the station factor and the music volume alone; baseVolume is
        // left out, and SetMusicVolume repeats the same product.
        SmAnimSetParam(sound->handle, SMANIM_PARAM_VOLUME, factorStation * musicVolume);
        SmAnimSetParam(sound->handle, SMANIM_PARAM_INPUT, float(sound->handle));
    }
    else
        SmAnimSetParam(sound->handle, SMANIM_PARAM_VOLUME, sound->baseVolume * factor2D * soundVolume);
    return Finish(sound);
}

// Loads a 3D sample that is tied to no frame yet: PlayAt supplies the frame and a private emitter
// at each start. Only the bare name is kept in sound->path; the full path is local and serves the
// load.
Sound *Soundsystem::LoadPositionalSound(const char *name)
{
    if (!on || !name || std::strstr(name, ".."))
        return nullptr;
    Sound *sound = new (std::nothrow) Sound{};
    if (!sound)
        return nullptr;
    sound->kind = kSoundPositional;
    sound->is3D = 1;
    char path[512];
    const int n = std::snprintf(sound->path, sizeof sound->path, "%s", name);
    if (n < 0 || size_t(n) >= sizeof sound->path || !BuildPath(path, "plain", name))
    {
        LogError("Error loading %s,code=%i", name, SMANIM_ERR_ARGUMENT);
        delete sound;
        return nullptr;
    }
    int32_t error = 0;
    sound->handle = SmAnimLoad(SMANIM_LOAD_SAMPLE, path, 1, &error);
    if (error != SMANIM_OK)
    {
        LogError("Error loading %s,code=%i", path, error);
        SmAnimDestroy(sound->handle);
        delete sound;
        return nullptr;
    }
    sound->baseVolume = SmAnimGetParam(sound->handle, SMANIM_PARAM_VOLUME);
    SmAnimSetParam(sound->handle, SMANIM_PARAM_VOLUME, sound->baseVolume * factor3D * soundVolume);
    return Finish(sound);
}

// Loads the engine model from the car's own folder and falls back to a common one when that fails.
// The sound keeps source->value as a pointer, read by PlayTracked, so the float must outlive the
// sound.
Sound *Soundsystem::LoadEngineSound(const char *carName, const SoundSource *source)
{
    if (!on || !source)
        return nullptr;
    // The car name comes from the vehicle's data file: it must name a folder
    // of Car and nothing else. It is lower-cased in a copy; the caller's text
    // stays as it is.
    char lower[64];
    // A name of 63 characters still fits with its terminator; 64 is refused.
    if (!IsBareName(carName) || std::strlen(carName) >= sizeof lower)
    {
        LogError("No engine sound found/error loading engine sound");
        return nullptr;
    }
    // The copy comes before the test, so the terminator is written to lower as well.
    for (size_t i = 0;; ++i)
    {
        lower[i] = char(std::tolower(static_cast<unsigned char>(carName[i])));
        if (!carName[i])
            break;
    }
    Sound *sound = new (std::nothrow) Sound{};
    if (!sound)
        return nullptr;
    sound->kind = kSoundEngine;
    sound->is3D = 1;
    sound->frame = source->frame;
    sound->value = source->value;
    std::snprintf(sound->path, sizeof sound->path, "%s\\Car\\%s\\engine.smx", soundsFolder, lower);
    int32_t error = 0;
    sound->handle = SmAnimLoad(SMANIM_LOAD_SAMPLE, sound->path, 1, &error);
    if (error != SMANIM_OK)
    {
        // The failed handle is given up before the second load overwrites it. sound->path keeps
        // the car's own file, so a watcher of started sounds sees that path even when the fallback
        // is playing.
        SmAnimDestroy(sound->handle);
        char fallback[512];
        std::snprintf(fallback, sizeof fallback, "%s\\Car\\chevy\\engine.smx", soundsFolder);
        sound->handle = SmAnimLoad(SMANIM_LOAD_SAMPLE, fallback, 1, &error);
        if (error != SMANIM_OK)
        {
            LogError("No engine sound found/error loading engine sound");
            SmAnimDestroy(sound->handle);
            delete sound;
            return nullptr;
        }
    }
    sound->emitter = GetEmitter(sound);
    if (sound->emitter)
        SmAnimSetParam(sound->handle, SMANIM_PARAM_EMITTER, sound->emitter->id);
    sound->baseVolume = SmAnimGetParam(sound->handle, SMANIM_PARAM_VOLUME);
    // The reduction goes into baseVolume itself, so it survives later volume changes: a base of
    // 1.0 becomes 0.7, and at sound volume 0.5 the gain is 0.7 * 0.9 * 0.5 = 0.315.
    if (!source->fullVolume)
        sound->baseVolume *= 0.7f;
    SmAnimSetParam(sound->handle, SMANIM_PARAM_VOLUME, sound->baseVolume * factor3D * soundVolume);
    return Finish(sound);
}

// Sounds on the same frame share one emitter, counted in users. The count goes up on each call, so
// the caller must store the result in sound->emitter for ReleaseEmitter to take it back once. Null
// means the sound gets no emitter, not that the load failed.
EmitterRecord *Soundsystem::GetEmitter(Sound *sound)
{
    if (!on || !sound || !sound->frame)
        return nullptr;
    for (int32_t i = 0; i < emitters.count; ++i)
        if (emitters[i]->frame == sound->frame)
        {
            ++emitters[i]->users;
            return emitters[i];
        }
    const VnV3d &p = PositionOf(sound->frame);
    int32_t error = 0;
    const float id = SmAnimCreateEmitter(p.x, p.y, p.z, 0, 0, 0, emitterMinDistance, emitterMaxDistance, &error);
    if (error != SMANIM_OK)
        return nullptr;
    EmitterRecord *e = new (std::nothrow) EmitterRecord{id, 1, sound->frame};
    // If either step fails, the library emitter just created is destroyed too, since no record
    // would be left to free it. Deleting a null record does nothing.
    if (!e || !emitters.Add(e))
    {
        delete e;
        SmAnimDestroyEmitter(id);
        return nullptr;
    }
    return e;
}

int32_t Soundsystem::IsPlaying(const Sound *sound)
{
    if (!on || !sound)
        return 0;
    // Any state other than exactly 1.0 counts as not playing, and so does every sound while the
    // system is off.
    return SmAnimGetParam(sound->handle, SMANIM_PARAM_STATE) == 1.0f;
}

// Returns 0 when the same owner asks again within half a second. A refused request restarts the
// wait: after a start at 0 s and a refusal at 0.3 s, the owner is held off until about 0.8 s. Only
// the last owner is remembered, so another owner gets through at once and takes its place. A null
// owner bypasses the guard without touching it.
int32_t Soundsystem::RepeatGuard(const void *owner)
{
    if (!owner)
        return 1;
    if (owner == repeatGuardOwner && repeatGuardTime >= 0.0f)
    {
        repeatGuardTime = 0.5f;
        return 0;
    }
    repeatGuardTime = 0.5f;
    repeatGuardOwner = owner;
    return 1;
}

// The emitter is shared, so this moves every sound attached to the same frame.
void Soundsystem::MoveEmitter(Sound *sound)
{
    if (!sound->emitter || !sound->frame)
        return;
    const VnV3d &p = PositionOf(sound->frame);
    SmAnimUpdateEmitter(sound->emitter->id, p.x, p.y, p.z, 0, 0, 0);
}

int32_t Soundsystem::Play(Sound *sound, const void *owner)
{
    // The guard is tested last, so a call with sound off or a null sound does not use up the
    // owner's turn. Restart relies on the same order.
    if (!on || !sound || !RepeatGuard(owner))
        return 0;
    if (sound->is3D)
        MoveEmitter(sound);
    if (!IsPlaying(sound))
        StartPlaying(sound);
    // 1 also covers a sound that was already running and was only repositioned.
    return 1;
}

int32_t Soundsystem::Restart(Sound *sound, const void *owner)
{
    if (!on || !sound || !RepeatGuard(owner))
        return 0;
    if (IsPlaying(sound))
        SmAnimSetState(sound->handle, SMANIM_STATE_STOP);
    StartPlaying(sound);
    return 1;
}

// Meant for repeated calls while a sound lasts: it starts the sound if needed, then refreshes its
// position. The two unnamed pointers are ignored; the place comes from the sound's frame.
int32_t Soundsystem::PlayTracked(Sound *sound, const void *, const void *)
{
    if (!on || !sound)
        return 0;
    if (!IsPlaying(sound))
        StartPlaying(sound);
    MoveEmitter(sound);
    if (sound->kind == kSoundEngine && sound->value)
        SmAnimSetParam(sound->handle, SMANIM_PARAM_INPUT, *sound->value * 60.0f + 400.0f);
    return 1;
}

int32_t Soundsystem::PlayIfIdle(Sound *sound, const void *, const void *)
{
    if (!on || !sound)
        return 0;
    // Unlike PlayTracked, a sound that is already running keeps its emitter where it is; the
    // position is taken only at the start.
    if (!IsPlaying(sound))
    {
        MoveEmitter(sound);
        StartPlaying(sound);
    }
    return 1;
}

// The pitch rises with the intensity, measured together with the one stored at the start. Starting
// at 50 gives x = 100 and pitch 0.85; a later call with 20 gives x = 70 and 0.805.
int32_t Soundsystem::PlayWithIntensity(Sound *sound, const void *, const void *, float intensity)
{
    if (!on || !sound)
        return 0;
    float x;
    if (!IsPlaying(sound))
    {
        sound->intensityStart = intensity;
        StartPlaying(sound);
        x = 2.0f * intensity;
    }
    else
        x = intensity + sound->intensityStart;
    MoveEmitter(sound);
    float pitch = std::fabs(x) * 0.0015f + 0.7f;
    // Written as a negated test so that NaN also ends up at 1.0. The floor is 0.7, because fabs
    // keeps the added part from going negative.
    if (!(pitch <= 1.0f))
        pitch = 1.0f;
    SmAnimSetParam(sound->handle, SMANIM_PARAM_PITCH, pitch);
    return 1;
}

void Soundsystem::DestroyPositionRecordsOf(Sound *sound)
{
    // Runs from the end, so removing an entry does not disturb the lower indexes still to be
    // visited.
    for (int32_t i = positions.count - 1; i >= 0; --i)
    {
        PositionRecord *r = positions[i];
        if (!r)
        {
            Log("Null soundposdata at 0 index");
            positions.RemoveAt(i);
            continue;
        }
        if (r->sound != sound)
            continue;
        positions.RemoveAt(i);
        const int32_t code = SmAnimDestroyEmitter(r->id);
        if (code != SMANIM_OK)
            LogError("Error destroying soundpos %i", code);
        delete r;
    }
}

// Plays a sound at a frame through an emitter of its own, kept in a PositionRecord that
// UpdateListener moves and later frees. Calling it while the sound plays at another frame restarts
// it there with the same record.
int32_t Soundsystem::PlayAt(Sound *sound, VnFrame *frame)
{
    if (!on)
        return 0;
    if (!sound)
    {
        Log("no sound to play");
        return 0;
    }
    if (!frame)
        return 0;
    if (IsPlaying(sound))
    {
        if (sound->frame != frame)
        {
            SmAnimSetState(sound->handle, SMANIM_STATE_STOP);
            // Changing sound->frame is enough to move it: UpdateListener follows the sound's frame
            // and not the one in the record.
            sound->frame = frame;
            StartPlaying(sound);
        }
        return 1;
    }
    // A record left from the sound's last playback (not yet seen stopped)
    // goes first, so that one sound never holds two.
    DestroyPositionRecordsOf(sound);
    sound->frame = frame;
    const VnV3d &p = PositionOf(frame);
    int32_t error = 0;
    const float id = SmAnimCreateEmitter(p.x, p.y, p.z, 0, 0, 0, emitterMinDistance, emitterMaxDistance, &error);
    if (error != SMANIM_OK)
        return 0;
    PositionRecord *r = new (std::nothrow) PositionRecord{id, 1, frame, sound};
    // The record must be in the list before the sound starts, otherwise nothing would move or free
    // the emitter; on failure the emitter is destroyed and the sound stays silent.
    if (!r || !positions.Add(r))
    {
        delete r;
        SmAnimDestroyEmitter(id);
        return 0;
    }
    SmAnimSetParam(sound->handle, SMANIM_PARAM_EMITTER, id);
    StartPlaying(sound);
    return 1;
}

int32_t Soundsystem::Stop(Sound *sound)
{
    if (!on || !sound)
        return 0;
    // The position record of a sound started by PlayAt stays for now; the next UpdateListener
    // finds the sound stopped and frees it.
    SmAnimSetState(sound->handle, SMANIM_STATE_STOP);
    return 1;
}

int32_t Soundsystem::Pause(Sound *sound)
{
    if (!on || !sound)
        return 0;
    SmAnimSetState(sound->handle, SMANIM_STATE_PAUSE);
    return 1;
}

// The scale is not stored, so it lasts only until the next volume change. Music does not belong
// here, because its gain depends on musicVolume.
void Soundsystem::ApplyVolume(Sound *sound, float scale)
{
    const float factor = sound->is3D ? factor3D : factor2D;
    SmAnimSetParam(sound->handle, SMANIM_PARAM_VOLUME, sound->baseVolume * factor * soundVolume * scale);
}

int32_t Soundsystem::SetVolumeScale(Sound *sound, float scale)
{
    if (!on || !sound)
        return 0;
    ApplyVolume(sound, scale);
    return 1;
}

int32_t Soundsystem::SetFullVolume(Sound *sound, int32_t full)
{
    if (!on || !sound)
        return 0;
    // The 1.0 or 0.8 takes the place of factor2D or factor3D, so a 3D sound set to full is louder
    // than its usual 0.9.
    SmAnimSetParam(sound->handle, SMANIM_PARAM_VOLUME, sound->baseVolume * soundVolume * (full ? 1.0f : 0.8f));
    return 1;
}

int32_t Soundsystem::SetSoundVolume(float volume)
{
    if (!on)
        return 0;
    soundVolume = Clamp01(volume);
    // Every effect is set again at scale 1.0, which drops what SetVolumeScale or SetFullVolume had
    // chosen for it.
    for (int32_t i = 0; i < sounds.count; ++i)
        if (sounds[i] && sounds[i]->kind != kSoundMusic)
            ApplyVolume(sounds[i], 1.0f);
    return 1;
}

int32_t Soundsystem::SetMusicVolume(float volume)
{
    // Tests created and not on, so the music volume can still be changed after SetSoundOff(1).
    if (!created)
        return 0;
    musicVolume = Clamp01(volume);
    ApplyRadioVolume();
    // The same gain as at load: moving the slider must not change the song's
    // loudness by itself.
    for (int32_t i = 0; i < sounds.count; ++i)
        if (sounds[i] && sounds[i]->kind == kSoundMusic)
            SmAnimSetParam(sounds[i]->handle, SMANIM_PARAM_VOLUME, factorStation * musicVolume);
    return 1;
}

int32_t Soundsystem::SaveVolumes()
{
    soundVolume = Clamp01(soundVolume);
    musicVolume = Clamp01(musicVolume);
    const char *ini = GetIniFilePath();
    if (!ini[0])
        return 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", double(soundVolume));
    int ok = WritePrivateProfileString("Options", "SoundVolume", text, ini);
    std::snprintf(text, sizeof text, "%.4f", double(musicVolume));
    // &= and not &&: the music volume is written even when the first write failed, and the result
    // is 1 only if both worked.
    ok &= WritePrivateProfileString("Options", "MusicVolume", text, ini);
    return ok;
}

void Soundsystem::StopAll()
{
    // Tests created, so sounds can still be silenced after SetSoundOff(1), when Stop would refuse.
    if (!created)
        return;
    for (int32_t i = 0; i < sounds.count; ++i)
        if (sounds[i])
            SmAnimSetState(sounds[i]->handle, SMANIM_STATE_STOP);
    StopMusic();
}

void Soundsystem::StopEffects()
{
    if (!created)
        return;
    for (int32_t i = 0; i < sounds.count; ++i)
        if (sounds[i] && sounds[i]->kind != kSoundMusic)
            SmAnimSetState(sounds[i]->handle, SMANIM_STATE_STOP);
}

// For frames that do not call UpdateListener, which already takes dt off; calling both in one
// frame would run the guard down twice as fast.
void Soundsystem::TickRepeatGuard(float dt)
{
    if (on)
        repeatGuardTime -= dt;
}

// Once a frame: runs down the repeat guard, updates the radio, moves or retires the PlayAt
// emitters, places the listener, then updates the library. The library update comes last so that
// it works with this frame's positions.
int32_t Soundsystem::UpdateListener(VnFrame *cameraFrame, float dt)
{
    if (!on)
        return 0;
    repeatGuardTime -= dt;
    UpdateRadio();
    for (int32_t i = positions.count - 1; i >= 0; --i)
    {
        PositionRecord *r = positions[i];
        if (!r || !r->sound)
            continue;
        if (IsPlaying(r->sound))
        {
            if (r->sound->frame)
            {
                const VnV3d &p = VnFrameGetWorldMatrix(r->sound->frame)->pos;
                SmAnimUpdateEmitter(r->id, p.x, p.y, p.z, 0, 0, 0);
            }
            continue;
        }
        // The sound has stopped, so its private emitter is no longer needed. The sound itself
        // stays loaded and PlayAt makes a new record next time.
        positions.RemoveAt(i);
        const int32_t code = SmAnimDestroyEmitter(r->id);
        if (code != SMANIM_OK)
            LogError("Error destroying soundpos %i", code);
        delete r;
    }
    if (cameraFrame)
    {
        const VnMatrix *m = VnFrameGetMatrix(cameraFrame);
        SmAnimUpdateEmitter(listenerEmitter, m->pos.x, m->pos.y, m->pos.z, 0, 0, 0);
        SmAnimSetListenerOrientation(m->at.x, m->at.y, m->at.z, m->up.x, m->up.y, m->up.z);
    }
    SmAnimUpdate();
    return 1;
}

// One user fewer on the sound's shared emitter; the last one frees it.
void Soundsystem::ReleaseEmitter(Sound *sound)
{
    EmitterRecord *e = sound->emitter;
    sound->emitter = nullptr;
    // With two sounds on a frame the first release leaves users at 1 and keeps the record; the
    // second brings it to 0 and frees it.
    if (!e || --e->users > 0)
        return;
    const int32_t at = emitters.Find(e, 0);
    if (at >= 0)
        emitters.RemoveAt(at);
    const int32_t code = SmAnimDestroyEmitter(e->id);
    if (code != SMANIM_OK)
        LogError("Error destroying sound position %i", code);
    delete e;
}

// Expects the sound to be out of the sounds array already. Its position records must go before the
// delete, since UpdateListener reads the sound through them. errorFormat needs one %i for the
// library's code.
void Soundsystem::FreeSound(Sound *sound, const char *errorFormat)
{
    if (created)
    {
        SmAnimSetState(sound->handle, SMANIM_STATE_STOP);
        DestroyPositionRecordsOf(sound);
        ReleaseEmitter(sound);
        const int32_t code = SmAnimDestroy(sound->handle);
        if (code != SMANIM_OK)
            LogError(errorFormat, code);
    }
    delete sound;
}

int32_t Soundsystem::DestroySound(Sound *sound)
{
    // The pointer is only compared until it is found, so one that is not in the list is reported
    // and not dereferenced.
    const int32_t at = sounds.Find(sound, 0);
    if (at < 0)
    {
        LogError("Sound not located to destroy");
        return 0;
    }
    if (!sounds[at])
    {
        Log("Null sound at %i index", at);
        return 1;
    }
    sounds.RemoveAt(at);
    FreeSound(sound, "Error destroying sound %i");
    return 1;
}

// Drops the shared emitter of a frame, whatever its user count. GetEmitter keeps one record per
// frame, so the first match is the only one. Records made by PlayAt are not touched. Returns 0
// when the frame had no emitter.
int32_t Soundsystem::DestroyPosition(VnFrame *frame)
{
    for (int32_t i = 0; i < emitters.count; ++i)
    {
        EmitterRecord *e = emitters[i];
        if (!e || e->frame != frame)
            continue;
        // Sounds still on it lose it (they play centred) rather than keep a
        // freed record.
        for (int32_t s = 0; s < sounds.count; ++s)
            if (sounds[s] && sounds[s]->emitter == e)
            {
                sounds[s]->emitter = nullptr;
                SmAnimSetParam(sounds[s]->handle, SMANIM_PARAM_EMITTER, 0.0f);
            }
        const int32_t code = SmAnimDestroyEmitter(e->id);
        if (code != SMANIM_OK)
            LogError("Error destroying sound position %i", code);
        emitters.RemoveAt(i);
        delete e;
        return 1;
    }
    return 0;
}

void Soundsystem::DestroyAllPositions()
{
    while (positions.count > 0)
    {
        PositionRecord *r = positions.Extract(positions.count - 1);
        if (!r)
        {
            Log("Null soundposdata at 0 index");
            continue;
        }
        // Without a running library there is no emitter to destroy, so only the record is freed.
        // DestroyAllSounds does the same.
        const int32_t code = created ? SmAnimDestroyEmitter(r->id) : SMANIM_OK;
        if (code != SMANIM_OK)
            LogError("Error destroying sound %i", code);
        delete r;
    }
}

// Sounds go first, because FreeSound still reads their shared emitter records; freeing those
// earlier would leave it with dangling pointers. The second loop collects emitters no sound
// released, as happens when the library is not running.
void Soundsystem::DestroyAllSounds()
{
    while (sounds.count > 0)
    {
        Sound *s = sounds.Extract(sounds.count - 1);
        if (s)
            FreeSound(s, "Error destroying sound %i");
    }
    while (emitters.count > 0)
    {
        EmitterRecord *e = emitters.Extract(emitters.count - 1);
        if (!e)
            continue;
        const int32_t code = created ? SmAnimDestroyEmitter(e->id) : SMANIM_OK;
        if (code != SMANIM_OK)
            LogError("Error destroying sound %i", code);
        delete e;
    }
    DestroyAllPositions();
    sounds.RemoveAll();
    emitters.RemoveAll();
    positions.RemoveAll();
}

void Soundsystem::LogRemainingSounds()
{
    Log("************   Number Sounds remaining = %i", sounds.count);
    for (int32_t i = 0; i < sounds.count; ++i)
        Log("%i", i);
}
