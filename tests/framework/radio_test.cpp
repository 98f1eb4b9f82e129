// The radio: station folders, names and songs, stepping through the stations
// with pause and resume, song chaining, volumes, and a missing Stations folder.
#include <string>

#include "platform/sound/smanim.h"
#include "sound_system_support.h"

using soundsystemtest::SoundsFolder;
using soundtest::Pitch;
using soundtest::Render;
using soundtest::Rms;

namespace
{
// Builds station folders below the sounds folder. Stations() has to run before Start(), which
// reads the folders into the station list, and StartAt() after it, because it works on the created
// system.
class Radio : public SoundsFolder
{
  protected:
    void Stations()
    {
        Folder("Sounds/Stations");
        // WZOO and WBEZ get a frequency added to their names, Jazz does not.
        for (const char *s : {"WZOO", "Jazz", "WBEZ", "Old.Songs"})
            Folder(std::string("Sounds/Stations/") + s);
        // Numbered songs stop at the first gap.
        for (int i : {0, 1, 3})
            Tone("Sounds/Stations/WZOO/song" + std::to_string(i) + ".3rm", 300.0f + 100.0f * i, 1.0f, 2);
        // A listing skips what cannot be played.
        Tone("Sounds/Stations/Jazz/a.mp9", 250.0f, 1.0f, 2);
        // A fatal failure here leaves only this helper, not the test that called it.
        ASSERT_TRUE(wintest::WriteFile(dir / "Sounds/Stations/Jazz/b notes.txt", "liner notes"));
        Tone("Sounds/Stations/Jazz/c.wav", 350.0f, 1.0f, 2);
        // Short songs, so that one ends within the test.
        Tone("Sounds/Stations/WBEZ/song0.3rm", 500.0f, 0.15f, 2);
        Tone("Sounds/Stations/WBEZ/song1.3rm", 800.0f, 0.15f, 2);
        // A folder with a dot in its name gives no station, even with a playable song in it: the
        // tests expect three stations and RADIO OFF.
        Tone("Sounds/Stations/Old.Songs/song0.3rm", 900.0f, 0.1f, 2);
    }
    // Folders are listed in case-insensitive name order.
    static constexpr int kJazz = 0, kWbez = 1, kWzoo = 2, kOff = 3;
    // Clearing firstStartPending makes StartRadio keep the station set here. While it is set, the
    // first start goes to the default station instead.
    void StartAt(int station)
    {
        system->currentStation = station;
        system->firstStartPending = 0;
        ASSERT_EQ(system->StartRadio(), 1);
    }
};

TEST_F(Radio, StationFoldersGiveNamesSongsAndTheFirstStation)
{
    Stations();
    Start(1);
    // Three folders and the RADIO OFF entry, which comes last.
    ASSERT_EQ(system->stations.count, 4);
    const char *names[] = {"JAZZ", "WBEZ 90.3", "WZOO 101.7", "RADIO OFF"};
    // WZOO has three files but two songs, since song2 is missing and song3 lies behind the gap.
    // JAZZ has two because the text file is skipped.
    const int songs[] = {2, 2, 2, 0};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(system->stations[i]->name, names[i]);
        EXPECT_EQ(system->stations[i]->songs.count, songs[i]) << names[i];
        // A station gets its player when it is first started, not when the list is built.
        EXPECT_EQ(system->stations[i]->graph, nullptr);
    }
    EXPECT_NE(LogText().find("Station JAZZ: cannot play b notes.txt, skipped"), std::string::npos);
    // The default is WBEZ although JAZZ comes first in the list.
    EXPECT_EQ(system->defaultStation, kWbez);
    EXPECT_EQ(system->radioPlaying, 0);

    ASSERT_EQ(system->StartRadio(), 1);
    EXPECT_EQ(system->currentStation, kWbez);
    EXPECT_STREQ(system->GetCurrentStationName(), "WBEZ 90.3");
    EXPECT_EQ(system->radioPlaying, 1);
    EXPECT_GT(Rms(Render(4096)), 1000.0);
}

TEST_F(Radio, SteppingPausesAndResumesStations)
{
    Stations();
    Start(1);
    StartAt(kWzoo);
    RadioStation *wzoo = system->stations[kWzoo];
    VpMusic *player = wzoo->graph;
    ASSERT_NE(player, nullptr);
    // The pitch tells which song is playing, so that the same one can be recognised after the
    // round trip. WZOO's lowest song is at 300 Hz.
    const double pitch = Pitch(Render(8192));
    EXPECT_GT(pitch, 290.0);

    // The last real station steps to RADIO OFF: silence.
    ASSERT_EQ(system->NextStation(), 0);
    EXPECT_EQ(system->currentStation, kOff);
    EXPECT_STREQ(system->GetCurrentStationName(), "RADIO OFF");
    EXPECT_EQ(system->radioPlaying, 0);
    // The first block after a change is thrown away, so that the measurement covers only what
    // follows it.
    Render(2048);
    EXPECT_LT(Rms(Render(2048)), 1.0);
    // One more step wraps to the first station, which gets a player.
    ASSERT_EQ(system->NextStation(), 1);
    EXPECT_EQ(system->currentStation, kJazz);
    EXPECT_NE(system->stations[kJazz]->graph, nullptr);
    ASSERT_EQ(system->NextStation(), 1);
    ASSERT_EQ(system->NextStation(), 1);
    // Back at WZOO the same player resumes its song.
    EXPECT_EQ(system->currentStation, kWzoo);
    // Leaving a station pauses its player and keeps it; a new one would lose the place in the
    // song.
    EXPECT_EQ(wzoo->graph, player);
    EXPECT_EQ(system->radioPlaying, 1);
    Render(2048);
    EXPECT_NEAR(Pitch(Render(8192)), pitch, 5.0);

    ASSERT_EQ(system->PreviousStation(), 1);  // WBEZ resumes
    EXPECT_EQ(system->currentStation, kWbez);
    ASSERT_EQ(system->PreviousStation(), 1);  // JAZZ resumes
    ASSERT_EQ(system->PreviousStation(), 0);  // wraps from the first to RADIO OFF
    EXPECT_EQ(system->currentStation, kOff);
    ASSERT_EQ(system->PreviousStation(), 1);
    EXPECT_EQ(system->currentStation, kWzoo);

    // Pausing goes silent without a step to RADIO OFF, and resuming brings the sound back.
    system->PauseRadio();
    EXPECT_EQ(system->radioPlaying, 0);
    Render(2048);
    EXPECT_LT(Rms(Render(2048)), 1.0);
    ASSERT_EQ(system->ResumeRadio(), 1);
    EXPECT_EQ(system->radioPlaying, 1);
    Render(1024);
    EXPECT_GT(Rms(Render(2048)), 1000.0);
}

TEST_F(Radio, AShortSongChainsToTheNext)
{
    Stations();
    Start(1);
    ASSERT_EQ(system->StartRadio(), 1);  // WBEZ, songs of 0.15 s
    ASSERT_EQ(system->currentStation, kWbez);
    RadioStation *wbez = system->stations[kWbez];
    // Either song may come first, so both expected pitches are worked out from the one that did.
    const int32_t first = wbez->currentSong;
    const double firstPitch = first == 0 ? 500.0 : 800.0;
    const double nextPitch = first == 0 ? 800.0 : 500.0;
    EXPECT_NEAR(Pitch(Render(4096)), firstPitch, 10.0);
    // Until the song has played out nothing changes.
    system->UpdateRadio();
    EXPECT_EQ(wbez->currentSong, first);
    // A quarter of a second is longer than the 0.15 s song, so it has ended before the next
    // update.
    Render(soundtest::kRate / 4);
    // The listener's update also drives the radio; no separate UpdateRadio call is needed for the
    // chaining.
    system->UpdateListener(nullptr, 0.02f);
    // The song number wraps: after song 1 comes song 0.
    EXPECT_EQ(wbez->currentSong, (first + 1) % 2);
    EXPECT_EQ(system->radioPlaying, 1);
    EXPECT_NEAR(Pitch(Render(4096)), nextPitch, 12.0);
}

TEST_F(Radio, VolumeMapping)
{
    // Volumes are in hundredths of a decibel. Between 0.25 and 1 they rise evenly with the
    // setting, about 417 for each quarter, and full volume gives -1, not 0. At 0.055 and below the
    // result is the silent -10000.
    struct Case
    {
        float music;
        int32_t volume;
    } cases[] = {{0.5f, -834}, {1.0f, -1}, {0.05f, -10000}, {0.055f, -10000}, {0.0f, -10000}, {0.25f, -1251}};
    for (const Case &c : cases)
        EXPECT_EQ(Soundsystem::StationVolume(c.music, 1.0f), c.volume) << c.music;

    Stations();
    Start(1);
    StartAt(kWzoo);
    system->SetMusicVolume(1.0f);
    Render(4096);
    // The level at full volume is the reference for the ratio below.
    const double loud = Rms(Render(4096));
    system->SetMusicVolume(0.05f);  // silent
    Render(4096);
    EXPECT_LT(Rms(Render(2048)), 1.0);
    system->SetMusicVolume(0.5f);   // -8.34 dB
    Render(4096);
    // -8.34 dB as an amplitude ratio is 10^(-8.34/20) = 0.3828.
    EXPECT_NEAR(Rms(Render(4096)) / loud, 0.3828, 0.05);
}

TEST_F(Radio, LongNamesAndManySongs)
{
    Folder("Sounds/Stations");
    const std::string longName = "WZOOTHEVERYLONGESTNAMEOFANYSTATIONEVER";
    Folder("Sounds/Stations/" + longName);
    Folder("Sounds/Stations/Big");
    Folder("Sounds/Stations/WPIG");
    // More songs than an 8-bit count holds.
    for (int i = 0; i < 260; ++i)
        Tone("Sounds/Stations/WPIG/song" + std::to_string(i) + ".3rm", 440.0f, 0.01f);
    Start(1);
    ASSERT_EQ(system->stations.count, 4);
    EXPECT_STREQ(system->stations[0]->name, "BIG");
    // A folder without songs still becomes a station.
    EXPECT_EQ(system->stations[0]->songs.count, 0);
    EXPECT_STREQ(system->stations[1]->name, "WPIG 870");
    // Held in 8 bits, 260 would read as 4.
    EXPECT_EQ(system->stations[1]->songs.count, 260);
    const std::string cut = system->stations[2]->name;
    EXPECT_EQ(cut.size(), 31u);
    // The name is cut to make room for the frequency: 25 letters and the six characters of "
    // 101.7" give 31. The 38-letter folder name still gets WZOO's frequency, from its first
    // letters.
    EXPECT_EQ(cut, longName.substr(0, 25) + " 101.7");
    system->currentStation = 1;
    system->firstStartPending = 0;
    EXPECT_EQ(system->StartRadio(), 1);
    EXPECT_LT(system->stations[1]->currentSong, 260);
    // An empty station behaves as RADIO OFF.
    system->currentStation = 3;
    // From RADIO OFF at index 3 the step wraps to BIG at 0. The station changes although the call
    // returns 0, as there is nothing to play.
    EXPECT_EQ(system->NextStation(), 0);
    EXPECT_EQ(system->currentStation, 0);
    EXPECT_EQ(system->radioPlaying, 0);
}

TEST_F(Radio, NoStationsFolderLosesOnlyTheRadio)
{
    // Stations() is not called, so there is no folder to list.
    Start(1);
    ASSERT_EQ(system->stations.count, 1);
    EXPECT_STREQ(system->stations[0]->name, "RADIO OFF");
    EXPECT_NE(LogText().find("Soundsystem:Could not create radio station at Sounds\\Stations\\*"), std::string::npos);
    EXPECT_EQ(system->StartRadio(), 0);
    EXPECT_EQ(system->NextStation(), 0);
    // Resuming returns 1 even with nothing to play, unlike starting and stepping, so radioPlaying
    // is what tells whether there is music.
    EXPECT_EQ(system->ResumeRadio(), 1);
    EXPECT_EQ(system->radioPlaying, 0);
    // Sounds still play.
    Sound *click = system->LoadSound("click.wav", kSoundMenu, nullptr);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(system->Play(click, nullptr), 1);
    EXPECT_GT(Rms(Render(1024)), 500.0);
}
} // namespace
