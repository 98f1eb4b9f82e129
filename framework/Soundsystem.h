// The sound system: the one sound object of the program. It owns the sound
// device and drives the sound library (voices, car-engine models, 3D
// emitters, the listener), keeps a record of every loaded sound, applies and
// saves the sound and music volumes, and owns the radio stations.
//
// The manager that will own it hands in what it keeps: the window, the
// Sounds folder and its MusicOn flag (Create), and the camera frame once a
// frame (UpdateListener).
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "platform/win/winapi.h"

struct VnFrame;
struct VpMusic;
struct SndDevice;

struct EmitterRecord
{
    float id;        // the library's emitter identifier
    int32_t users;   // sounds attached to it
    VnFrame *frame;  // the frame it follows
};

struct Sound;

struct PositionRecord
{
    float id;
    int32_t users;  // always 1
    VnFrame *frame;
    Sound *sound;
};

struct Sound
{
    char path[512];      // the loaded file (LoadPositionalSound: the bare name)
    uint32_t handle;     // the library's handle
    VnFrame *frame;      // frame the emitter follows (3D), or null
    const float *value;  // engine value driving a car-engine model, or null
    float intensityStart;
    float baseVolume;    // the library's own volume right after loading
    int32_t is3D;
    int32_t kind;
    EmitterRecord *emitter;  // shared emitter (LoadSound / LoadEngineSound 3D), or null
};

// What each vehicle keeps and hands to the 3D loads.
struct SoundSource
{
    const float *value;   // the drivetrain's engine value
    VnFrame *frame;       // the vehicle's frame
    int32_t fullVolume;   // 0: the engine model plays at 0.7 of its volume
};

constexpr int32_t kSoundVehicle = 0;
constexpr int32_t kSoundEngine = 1;
constexpr int32_t kSoundPositional = 2;
constexpr int32_t kSoundPlain = 3;
constexpr int32_t kSoundMenu = 4;
constexpr int32_t kSoundWeapon = 5;
constexpr int32_t kSoundMusic = 6;

// One radio station: a folder of songs and the player of the one playing.
struct RadioStation
{
    int32_t currentSong = 0;
    VpMusic *graph = nullptr;  // the station's player, null while it has none
    PtrArray<char *> songs;    // full paths, owned
    char name[32] = {};        // upper-cased folder name and the frequency of a known station
};

class Soundsystem
{
  public:
    int32_t on = 0;
    int32_t created = 0;
    float soundVolume = 1.0f;
    float musicVolume = 1.0f;
    float factor2D = 0.8f;
    float factor3D = 0.9f;
    float factorStation = 1.0f;
    float emitterMinDistance = 20.0f;
    float emitterMaxDistance = 125.0f;
    float listenerEmitter = 0.0f;
    PtrArray<Sound *> sounds;
    PtrArray<EmitterRecord *> emitters;
    PtrArray<PositionRecord *> positions;
    PtrArray<RadioStation *> stations;
    int32_t radioPlaying = 0;
    int32_t firstStartPending = 1;
    int32_t currentStation = 0;
    int32_t defaultStation = 0;
    float repeatGuardTime = 0.0f;
    const void *repeatGuardOwner = nullptr;

    // Songs kept per station at most.
    static constexpr int32_t kMaxSongs = 1000;

    Soundsystem();
    ~Soundsystem();
    Soundsystem(const Soundsystem &) = delete;
    Soundsystem &operator=(const Soundsystem &) = delete;

    int32_t Create(HWND window, const char *soundsFolder, int32_t musicOn);
    void SetSoundOff(int32_t off);
    void Destroy();

    Sound *LoadSound(const char *name, int32_t kind, const SoundSource *source);
    Sound *LoadPositionalSound(const char *name);
    Sound *LoadEngineSound(const char *carName, const SoundSource *source);
    EmitterRecord *GetEmitter(Sound *sound);
    int32_t IsPlaying(const Sound *sound);

    int32_t Play(Sound *sound, const void *owner);
    int32_t Restart(Sound *sound, const void *owner);
    int32_t PlayAt(Sound *sound, VnFrame *frame);
    int32_t PlayTracked(Sound *sound, const void *position, const void *velocity);
    int32_t PlayIfIdle(Sound *sound, const void *position, const void *velocity);
    int32_t PlayWithIntensity(Sound *sound, const void *position, const void *velocity, float intensity);
    int32_t Stop(Sound *sound);
    int32_t Pause(Sound *sound);

    int32_t SetVolumeScale(Sound *sound, float scale);
    int32_t SetFullVolume(Sound *sound, int32_t full);
    int32_t SetSoundVolume(float volume);
    int32_t SetMusicVolume(float volume);
    int32_t SaveVolumes();

    void StopAll();
    void StopEffects();
    void StopMusic();
    void TickRepeatGuard(float dt);
    // Per frame from the game modes; the listener sits at the camera's frame
    // (null: the listener stays where it is).
    int32_t UpdateListener(VnFrame *cameraFrame, float dt);

    int32_t DestroySound(Sound *sound);
    int32_t DestroyPosition(VnFrame *frame);
    void DestroyAllPositions();
    void DestroyAllSounds();
    void LogRemainingSounds();

    // Radio.
    int32_t StartRadio();
    int32_t NextStation();
    int32_t PreviousStation();
    int32_t PauseRadio();
    int32_t ResumeRadio();
    int32_t ApplyRadioVolume();
    void UpdateRadio();
    int32_t CreateStationGraph();
    // The station volume, in hundredths of a decibel, of a music volume.
    static int32_t StationVolume(float musicVolume, float factorStation);
    const char *GetCurrentStationName() const;

    const char *GetSoundsFolder() const { return soundsFolder; }

    // Opens the sound device for Create; null restores the default device.
    typedef SndDevice *(*DeviceOpenFunc)();
    static void SetDeviceOpener(DeviceOpenFunc open);

  private:
    char soundsFolder[WIN_MAX_PATH] = "";
    int32_t comStarted = 0;

    int32_t RepeatGuard(const void *owner);
    void MoveEmitter(Sound *sound);
    void ApplyVolume(Sound *sound, float scale);
    void ReleaseEmitter(Sound *sound);
    void DestroyPositionRecordsOf(Sound *sound);
    void FreeSound(Sound *sound, const char *errorFormat);
    Sound *Finish(Sound *sound);
    int32_t BuildPath(char *out, const char *pattern, const char *name);

    void SetUpStations();
    void AddStation(const char *folder);
    int32_t AddSong(RadioStation *station, const char *path);
    int32_t PlaySong(RadioStation *station);
    int32_t ChangeStation(int32_t delta);
    void ReleaseStations();
};

// The one sound system, owned by the manager.
extern Soundsystem *g_soundSystem;
