// The sound system: no device, the repeat guard, shared emitters and
// position records, engine sounds driven by RPM, volumes and the settings.
#include <cstring>
#include <string>
#include <vector>

#include "framework/Observers.h"

#include "platform/sound/smanim.h"
#include "sound_system_support.h"
#include "vnsdk/src/baframe.h"

using soundsystemtest::SoundsFolder;
using soundtest::Pitch;
using soundtest::Render;
using soundtest::Rms;

namespace
{
// A stand-alone frame whose modelling and world positions are `x, y, z`.
struct TestFrame
{
    // The frame is its own root through a pointer to itself, so a copied TestFrame would still
    // name the source's frame as its root. Pass these by reference or address.
    VnFrame frame{};
    TestFrame(float x = 0, float y = 0, float z = 0)
    {
        frame.root = &frame;
        Move(x, y, z);
    }
    // Writes the world position directly as well as the modelling one, so a moved frame reads
    // right at once, with no hierarchy update in between.
    void Move(float x, float y, float z)
    {
        frame.modelling.pos = {x, y, z};
        frame.ltm.pos = {x, y, z};
    }
};

// Replaces the loopback opener from SetUp with one that returns null, then makes the calls a game
// would make and compares the library's call count before and after. TearDown clears the opener
// again.
TEST_F(SoundsFolder, NoDeviceMeansNoLibraryCallEver)
{
    Soundsystem::SetDeviceOpener(soundsystemtest::OpenNothing);
    const std::string iniBefore = soundsystemtest::ReadText(dir / "Quorvane.ini");
    const uint64_t calls = SmAnimGetCallCount();
    {
        // The inner scope ends the system's life before the checks below, so library calls and
        // settings writes made by its destructor are counted too.
        Soundsystem s;
        EXPECT_EQ(s.Create(soundsystemtest::FakeWindow(), "Sounds", 1), 0);
        s.SetSoundOff(0);
        EXPECT_EQ(s.on, 0);
        EXPECT_EQ(s.created, 0);
        TestFrame f;
        const SoundSource source{nullptr, &f.frame, 1};
        EXPECT_EQ(s.LoadSound("click.wav", kSoundMenu, nullptr), nullptr);
        EXPECT_EQ(s.LoadSound("horn.wav", kSoundVehicle, &source), nullptr);
        EXPECT_EQ(s.LoadEngineSound("chevy", &source), nullptr);
        EXPECT_EQ(s.LoadPositionalSound("Over.wav"), nullptr);
        EXPECT_EQ(s.Play(nullptr, nullptr), 0);
        EXPECT_EQ(s.UpdateListener(&f.frame, 0.1f), 0);
        EXPECT_EQ(s.SetMusicVolume(0.2f), 0);
        s.StopAll();
        EXPECT_EQ(s.StartRadio(), 0);
        EXPECT_EQ(s.NextStation(), 0);
    }
    EXPECT_EQ(SmAnimGetCallCount(), calls);
    EXPECT_NE(LogText().find("  Could not create Direct Sound\n"), std::string::npos);
    // A system that never read the volumes does not write its defaults over them.
    EXPECT_EQ(soundsystemtest::ReadText(dir / "Quorvane.ini"), iniBefore);

    // The opener still returns null here, so the log text is what tells a refusal for the window
    // from one for the device.
    Soundsystem s;
    EXPECT_EQ(s.Create(nullptr, "Sounds", 0), 0);
    EXPECT_NE(LogText().find("Sound System Create: Null Window Handle\n"), std::string::npos);
}

TEST_F(SoundsFolder, RepeatGuardRefusesTheSameOwnerForHalfASecond)
{
    Start();
    Sound *click = system->LoadSound("click.wav", kSoundMenu, nullptr);
    ASSERT_NE(click, nullptr);
    int owner = 0;
    int other = 0;
    EXPECT_EQ(system->Play(click, &owner), 1);
    EXPECT_EQ(system->Restart(click, &owner), 0);  // refused, and the guard starts again
    // 0.4 s of the 0.5 s pass, leaving about 0.1 s, so the next Play by the same owner is still
    // refused. That refusal sets the time back to 0.5, which the check after it reads; without the
    // reset it would be about 0.1.
    system->TickRepeatGuard(0.4f);
    EXPECT_EQ(system->Play(click, &owner), 0);
    EXPECT_FLOAT_EQ(system->repeatGuardTime, 0.5f);
    EXPECT_EQ(system->Play(click, nullptr), 1);    // a null owner always plays
    EXPECT_EQ(system->Play(click, &other), 1);     // as does another owner
    EXPECT_EQ(system->Play(click, &other), 0);
    TestFrame camera;
    // 0.6 s is more than the full 0.5 s guard, so one frame step is enough for the same owner to
    // be accepted again.
    system->UpdateListener(&camera.frame, 0.6f);   // the frame step runs it down too
    EXPECT_EQ(system->Restart(click, &other), 1);
    EXPECT_EQ(system->IsPlaying(click), 1);
    // Off: every play refuses.
    system->SetSoundOff(1);
    // A null owner passes the repeat guard, so a refusal here can only come from the sound being
    // off.
    EXPECT_EQ(system->Play(click, nullptr), 0);
    EXPECT_EQ(system->IsPlaying(click), 0);
    EXPECT_EQ(system->LoadSound("click.wav", kSoundMenu, nullptr), nullptr);
}

// The play runner hears every start by its file: once per start, whatever
// the call, never for a refused play or a sound that already plays.
TEST_F(SoundsFolder, TheSoundObserverHearsEveryStartOnce)
{
    // Static, so the observer lambda can reach it without a capture. It keeps its contents between
    // runs of the test in one process, hence the clear.
    static std::vector<std::string> heard;
    heard.clear();
    Start();
    Sound *click = system->LoadSound("click.wav", kSoundMenu, nullptr);
    TestFrame truck(5, 0, 0);
    const SoundSource source{nullptr, &truck.frame, 1};
    Sound *horn = system->LoadSound("horn.wav", kSoundVehicle, &source);
    ASSERT_TRUE(click && horn);
    const std::string clickPath = click->path, hornPath = horn->path;
    EXPECT_NE(clickPath.find("click.wav"), std::string::npos);
    Observers().soundStarted = [](const char *path) { heard.push_back(path); };
    EXPECT_EQ(system->Play(click, nullptr), 1);
    EXPECT_EQ(system->Play(click, nullptr), 1);       // already playing: not started again
    EXPECT_EQ(system->Restart(click, nullptr), 1);    // stopped and started: heard again
    // Returns 1 although the click is already playing: the result says that the sound plays, not
    // that this call started it.
    EXPECT_EQ(system->PlayIfIdle(click, nullptr, nullptr), 1);
    EXPECT_EQ(system->PlayWithIntensity(horn, nullptr, nullptr, 100.0f), 1);
    TestFrame at(1, 2, 3);
    // The horn still plays from PlayWithIntensity. Stopping it first makes PlayAt a real start,
    // which gives the second horn entry.
    system->Stop(horn);
    EXPECT_EQ(system->PlayAt(horn, &at.frame), 1);
    system->SetSoundOff(1);
    EXPECT_EQ(system->Play(horn, nullptr), 0);        // refused: nothing heard
    system->SetSoundOff(0);
    // The four entries in order: the click's first Play, its Restart, the horn's
    // PlayWithIntensity, and its PlayAt after the Stop.
    EXPECT_EQ(heard, (std::vector<std::string>{clickPath, clickPath, hornPath, hornPath}));
    Observers().soundStarted = nullptr;
    // Without the Stop, a click that still played would not reach the observer anyway, and the
    // check for the empty entry would prove nothing.
    system->Stop(click);
    EXPECT_EQ(system->Play(click, nullptr), 1);       // an empty entry is skipped
    EXPECT_EQ(heard.size(), 4u);
}

// Emitters are shared by frame and counted in `users`: two loads with one source give one record
// with two users, and the record and the library's emitter go when the count falls from 1 to 0.
TEST_F(SoundsFolder, SoundsOfOneFrameShareAnEmitterUntilTheLastGoes)
{
    Start();
    TestFrame truck(5, 0, 0);
    const SoundSource source{nullptr, &truck.frame, 1};
    Sound *horn = system->LoadSound("horn.wav", kSoundVehicle, &source);
    Sound *brake = system->LoadSound("brake.wav", kSoundVehicle, &source);
    ASSERT_TRUE(horn && brake);
    ASSERT_EQ(system->emitters.count, 1);
    EmitterRecord *e = system->emitters[0];
    EXPECT_EQ(e->users, 2);
    EXPECT_EQ(horn->emitter, e);
    EXPECT_EQ(brake->emitter, e);
    // Copied out because the record is gone once the last sound is destroyed, while the id is
    // still needed to ask the library about it.
    const float id = e->id;
    EXPECT_EQ(SmAnimGetParam(brake->handle, SMANIM_PARAM_EMITTER), id);

    ASSERT_EQ(system->DestroySound(horn), 1);
    ASSERT_EQ(system->emitters.count, 1);
    EXPECT_EQ(e->users, 1);
    // The other sound still follows the frame.
    truck.Move(9, 8, 7);
    EXPECT_EQ(system->Play(brake, nullptr), 1);
    EXPECT_EQ(SmAnimGetParam(brake->handle, SMANIM_PARAM_EMITTER), id);
    // Used as a probe: the library answers OK while the emitter exists and a handle error once it
    // has been removed, as checked after the second destroy.
    EXPECT_EQ(SmAnimUpdateEmitter(id, 9, 8, 7, 0, 0, 0), SMANIM_OK);

    ASSERT_EQ(system->DestroySound(brake), 1);
    EXPECT_EQ(system->emitters.count, 0);
    EXPECT_EQ(SmAnimUpdateEmitter(id, 0, 0, 0, 0, 0, 0), SMANIM_ERR_HANDLE);
    // The pointer is stale by now, so DestroySound has to find it by comparing addresses in its
    // list before reading anything through it.
    EXPECT_EQ(system->DestroySound(brake), 0);
    EXPECT_NE(LogText().find("Sound not located to destroy"), std::string::npos);

    // A vehicle that goes while its sounds remain: they lose the emitter,
    // never keep a freed one.
    Sound *again = system->LoadSound("horn.wav", kSoundVehicle, &source);
    ASSERT_NE(again, nullptr);
    // Removes by frame instead of by sound. The sound stays loaded with a null emitter and can
    // still play; a second call finds no record for the frame and returns 0.
    EXPECT_EQ(system->DestroyPosition(&truck.frame), 1);
    EXPECT_EQ(again->emitter, nullptr);
    EXPECT_EQ(system->Play(again, nullptr), 1);
    EXPECT_EQ(system->DestroyPosition(&truck.frame), 0);
}

TEST_F(SoundsFolder, PositionRecordsNeverOutliveTheirSound)
{
    Start();
    TestFrame a(1, 0, 0);
    TestFrame b(2, 0, 0);
    TestFrame camera;
    Sound *shot = system->LoadPositionalSound("Over.wav");
    Sound *other = system->LoadPositionalSound("Over.wav");
    ASSERT_TRUE(shot && other);
    EXPECT_STREQ(shot->path, "Over.wav");
    ASSERT_EQ(system->PlayAt(shot, &a.frame), 1);
    EXPECT_EQ(system->positions.count, 1);
    EXPECT_EQ(system->PlayAt(shot, &a.frame), 1);  // the same frame: nothing changes
    EXPECT_EQ(system->positions.count, 1);
    // Playing at another frame restarts it there; its record stays its own.
    ASSERT_EQ(system->PlayAt(shot, &b.frame), 1);
    EXPECT_EQ(shot->frame, &b.frame);
    EXPECT_EQ(system->IsPlaying(shot), 1);
    // The first sound once played at this same frame, yet a new record is made: records belong to
    // a sound, not to a frame, so two sounds give two records.
    ASSERT_EQ(system->PlayAt(other, &a.frame), 1);
    EXPECT_EQ(system->positions.count, 2);
    // Takes the sound's record with it. A record left behind would hold a freed sound that the
    // next UpdateListener would read.
    ASSERT_EQ(system->DestroySound(shot), 1);
    ASSERT_EQ(system->positions.count, 1);
    EXPECT_EQ(system->positions[0]->sound, other);
    system->UpdateListener(&camera.frame, 0.01f);  // touches only live sounds (ASan)
    // A record whose sound has played out goes at the next frame step.
    Render(soundtest::kRate / 4);
    system->UpdateListener(&camera.frame, 0.01f);
    EXPECT_EQ(system->positions.count, 0);
    EXPECT_EQ(system->PlayAt(nullptr, &a.frame), 0);
    EXPECT_NE(LogText().find("no sound to play"), std::string::npos);
}

// The engine value becomes RPM as value * 60 + 400, and the model's layers sound at RPM / 10 Hz,
// so the rendered pitch shows which RPM reached the library.
TEST_F(SoundsFolder, EngineSoundFollowsRpm)
{
    Start();
    TestFrame truck;
    float engine = 100.0f;
    // The last field picks the loudness: 0 scales the model's volume by 0.7, while 1, used further
    // down, leaves it whole.
    const SoundSource quiet{&engine, &truck.frame, 0};
    // A writable array, so the test can show that lowering the case for the path does not touch
    // the caller's text.
    char name[] = "Kenworth";  // has no model of its own: the fallback plays
    Sound *s = system->LoadEngineSound(name, &quiet);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(name, "Kenworth");
    EXPECT_STREQ(s->path, "Sounds\\Car\\kenworth\\engine.smx");
    EXPECT_FLOAT_EQ(s->baseVolume, 0.5f * 0.7f);
    // The base volume stays 0.35, and the handle gets it multiplied by two more factors: 0.35 *
    // 0.9 * 0.5 = 0.1575.
    EXPECT_FLOAT_EQ(SmAnimGetParam(s->handle, SMANIM_PARAM_VOLUME), 0.5f * 0.7f * 0.9f * 0.5f);
    ASSERT_EQ(system->PlayTracked(s, nullptr, nullptr), 1);
    // 100 * 60 + 400 = 6400.
    EXPECT_FLOAT_EQ(SmAnimGetParam(s->handle, SMANIM_PARAM_INPUT), 6400.0f);
    double previous = 0.0;
    for (float rpm : {800.0f, 2000.0f, 3500.0f, 6000.0f})
    {
        // The inverse of that formula: 2000 RPM needs (2000 - 400) / 60, about 26.7. The sound
        // reads the variable again at each PlayTracked, so it must outlive the sound's use.
        engine = (rpm - 400.0f) / 60.0f;
        system->PlayTracked(s, nullptr, nullptr);
        // This output is thrown away so that the change of pitch does not blur the measurement
        // that follows.
        Render(2048);
        const double pitch = Pitch(Render(soundtest::kRate / 4));
        // The tolerance is 3 percent: at 2000 RPM, between two layers, 200 Hz give or take 6.
        EXPECT_NEAR(pitch, rpm / 10.0, rpm / 10.0 * 0.03) << rpm;
        EXPECT_GT(pitch, previous);
        previous = pitch;
    }
    const SoundSource full{&engine, &truck.frame, 1};
    Sound *loud = system->LoadEngineSound("CHEVY", &full);
    ASSERT_NE(loud, nullptr);
    EXPECT_FLOAT_EQ(loud->baseVolume, 0.5f);

    // Car names from data never leave the Car folder.
    for (const char *bad : {"../Menu", "a\\b", "x/y", "", ".."})
        EXPECT_EQ(system->LoadEngineSound(bad, &full), nullptr) << bad;
    // With the fallback model gone, a car without its own model has nothing left to load, so the
    // load fails and is logged.
    ASSERT_EQ(std::remove((dir / "Sounds/Car/chevy/engine.smx").c_str()), 0);
    EXPECT_EQ(system->LoadEngineSound("volvo", &full), nullptr);
    EXPECT_NE(LogText().find("No engine sound found/error loading engine sound"), std::string::npos);
}

TEST_F(SoundsFolder, VolumesComeFromTheSettingsAndGoBack)
{
    const std::string ini = dir / "Quorvane.ini";
    // Must be written before Start, because the system takes its volumes from the settings as it
    // comes up. The 7 is out of range and arrives as 1.0.
    ASSERT_TRUE(WritePrivateProfileString("Options", "SoundVolume", "0.25", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Options", "MusicVolume", "7", ini.c_str()));
    Start();
    EXPECT_FLOAT_EQ(system->soundVolume, 0.25f);
    EXPECT_FLOAT_EQ(system->musicVolume, 1.0f);
    Folder("Sounds/Stations");
    Tone("Sounds/Stations/song0.wav", 200.0f, 0.2f, 2);
    Sound *click = system->LoadSound("click.wav", kSoundMenu, nullptr);
    Sound *song = system->LoadSound("song0.wav", kSoundMusic, nullptr);
    ASSERT_TRUE(click && song);
    // A menu sound carries a factor of 0.8 on top of the sound volume: 0.8 * 0.25 = 0.2.
    EXPECT_FLOAT_EQ(SmAnimGetParam(click->handle, SMANIM_PARAM_VOLUME), 0.8f * 0.25f);
    EXPECT_FLOAT_EQ(SmAnimGetParam(song->handle, SMANIM_PARAM_VOLUME), 1.0f);
    struct Case
    {
        float in, stored;
    } cases[] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.3f, 0.3f}};
    // The order matters: 0.3 has to come last, as the later volume checks and the 0.3000 read back
    // from the settings rest on it.
    for (const Case &c : cases)
    {
        system->SetSoundVolume(c.in);
        EXPECT_FLOAT_EQ(system->soundVolume, c.stored);
        EXPECT_FLOAT_EQ(SmAnimGetParam(click->handle, SMANIM_PARAM_VOLUME), 0.8f * c.stored);
        EXPECT_FLOAT_EQ(SmAnimGetParam(song->handle, SMANIM_PARAM_VOLUME), 1.0f);  // music keeps its own
    }
    system->SetMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(SmAnimGetParam(song->handle, SMANIM_PARAM_VOLUME), 0.5f);
    system->SetFullVolume(click, 0);
    EXPECT_FLOAT_EQ(SmAnimGetParam(click->handle, SMANIM_PARAM_VOLUME), 0.3f * 0.8f);
    // The scale multiplies what was there: 0.8 * 0.3 = 0.24, halved to 0.12.
    system->SetVolumeScale(click, 0.5f);
    EXPECT_FLOAT_EQ(SmAnimGetParam(click->handle, SMANIM_PARAM_VOLUME), 0.8f * 0.3f * 0.5f);
    // The streamed song plays and stops with the music.
    system->Play(song, nullptr);
    EXPECT_NEAR(Pitch(Render(4096)), 200.0, 6.0);
    system->StopMusic();
    EXPECT_EQ(system->IsPlaying(song), 0);

    // The click and the song are still loaded, so the log gives a count of 2 and then one line for
    // each, numbered from 0.
    system->LogRemainingSounds();
    EXPECT_NE(LogText().find("************   Number Sounds remaining = 2\n0\n1\n"), std::string::npos);
    // Deleted here because the destructor writes the settings that are read next. The pointer is
    // then cleared so that TearDown does not delete it twice.
    delete system;
    system = nullptr;
    char text[16];
    GetPrivateProfileString("Options", "SoundVolume", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "0.3000");
    GetPrivateProfileString("Options", "MusicVolume", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "0.5000");
    EXPECT_NE(LogText().find("Destroyed Sound System"), std::string::npos);
}
} // namespace
