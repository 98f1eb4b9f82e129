// The generated sounds and clip, read back through the game's sound system
// (menu sounds, songs, radio stations, engine models on a loopback device)
// and the video layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "platform/sound_test_support.h"
#include "platform/video/vpmedia.h"
#include "platform/win_test_support.h"
#include "tests/tools/qvdata_support.h"

namespace
{
using qvdatatest::Sample;

// Loads the generated sounds and clip through the playback code and checks what comes out by
// measuring it. The fixture puts this opener in place before it creates the sound system, so the
// engine sounds play into a buffer that the test can render and analyse. Loading, station counts
// and engine pitch share that fixture, with a new system for each test. The video test stands
// apart: it needs only the sample tree and reads one decoded frame back as pixels.
SndDevice *OpenLoopback() { return SndDeviceOpenLoopback(soundtest::kRate); }

class QvdataSounds : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        // The old directory is stored first so that TearDown can return to it. The move comes
        // before LogInit, so that files opened by relative name land in the scratch folder.
        ASSERT_EQ(chdir(scratch.Path().c_str()), 0);
        LogInit();
        Soundsystem::SetDeviceOpener(OpenLoopback);
        // The address of this variable serves as a non-null window handle; no real window stands
        // behind it.
        static int window;
        ASSERT_EQ(system.Create(reinterpret_cast<HWND>(&window), Sample().Path("Data/Sounds").c_str(), 1), 1);
        system.SetSoundOff(0);
    }
    void TearDown() override
    {
        // The system goes down while its opener is still set. The directory is restored here
        // because the members, scratch among them, are destroyed only after TearDown.
        system.Destroy();
        Soundsystem::SetDeviceOpener(nullptr);
        EXPECT_EQ(chdir(oldDir), 0);
    }
    wintest::TempDir scratch;
    char oldDir[4096] = {};
    Soundsystem system;
};

TEST_F(QvdataSounds, MenuSoundsSongsAndStationsLoad)
{
    for (const char *name : {"Click-On.wav", "Click-Off.wav", "Over.smx"})
        EXPECT_NE(system.LoadSound(name, kSoundMenu, nullptr), nullptr) << name;
    for (const char *name : {"song0.wav", "song1.wav", "song2.wav"})
        EXPECT_NE(system.LoadSound(name, kSoundMusic, nullptr), nullptr) << name;
    // Every station folder became a station with every song it holds.
    int32_t found = 0;
    for (const qvdata::StationInfo &st : qvdata::Stations())
        for (int32_t i = 0; i < system.stations.count; ++i)
            if (std::strncmp(system.stations.data[i]->name, st.folder, std::strlen(st.folder)) == 0)
            {
                ++found;
                EXPECT_EQ(system.stations.data[i]->songs.count, st.songs) << st.folder;
            }
    // Equality catches a station that is missing as well as one counted twice, for instance when
    // one folder name is the beginning of another.
    EXPECT_EQ(found, int32_t(qvdata::Stations().size()));
}

TEST_F(QvdataSounds, EngineModelsPlayLouderAndHigherWithRpm)
{
    for (const std::string &model : qvdata::EngineModels())
    {
        const float rpm[2] = {800.0f, 4000.0f};
        double pitch[2] = {0.0, 0.0};
        // Loaded as the game's engine sounds are, but not positional, so
        // that the loopback hears it at full level.
        const std::string path = Sample().Path("Data/Sounds/Car/" + model + "/engine.smx");
        int32_t error = -1;
        const uint32_t handle = SmAnimLoad(SMANIM_LOAD_SAMPLE, path.c_str(), 0, &error);
        ASSERT_EQ(error, SMANIM_OK) << model;
        ASSERT_EQ(SmAnimSetState(handle, SMANIM_STATE_PLAY), SMANIM_OK);
        for (int k = 0; k < 2; ++k)
        {
            SmAnimSetParam(handle, SMANIM_PARAM_INPUT, rpm[k]);
            // This first stretch is thrown away, so that the measured quarter second holds the new
            // rpm and not the change to it.
            soundtest::Render(2048);
            const std::vector<int16_t> s = soundtest::Render(soundtest::kRate / 4);
            EXPECT_GT(soundtest::Rms(s), 300.0) << model << " " << rpm[k];
            pitch[k] = soundtest::Pitch(s);
        }
        // The rpm rises fivefold, from 800 to 4000, but the pitch only has to more than double: 50
        // Hz at the low speed would need over 100 Hz at the high one.
        EXPECT_GT(pitch[1], 2.0 * pitch[0]) << model;
        EXPECT_EQ(SmAnimGetParam(handle, SMANIM_PARAM_STATE), 1.0f); // it loops
        SmAnimDestroy(handle);
    }
}

TEST(QvdataVideo, TheClipOpensWithItsSizeAndFramesAndRadioSongsPlay)
{
    ASSERT_TRUE(Sample().ok) << Sample().tree.error;
    VpClip *clip = VpClipOpen(Sample().Path("Data/Video/Swamp.bik").c_str());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->Width, uint32_t(qvdata::kClipWidth));
    EXPECT_EQ(clip->Height, uint32_t(qvdata::kClipHeight));
    EXPECT_EQ(clip->Frames, uint32_t(qvdata::kClipFrames));
    ASSERT_EQ(VpClipDoFrame(clip), 1);
    std::vector<uint32_t> pixels(size_t(qvdata::kClipWidth) * qvdata::kClipHeight);
    ASSERT_EQ(VpClipCopyToBuffer(clip, pixels.data(), qvdata::kClipWidth * 4, qvdata::kClipWidth,
                                 qvdata::kClipHeight, 0, 0, VP_SURFACE_32A),
              1);
    // The swamp clip's title card: a green ground, its blue above its red.
    const uint32_t sky = pixels[size_t(5) * qvdata::kClipWidth + 5];
    // Blue is the low byte and red is bits 16 to 23, so 0xFF204060 would pass with blue 96 above
    // red 32.
    EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF);
    VpClipClose(clip);
    for (const char *song : {"Data/Sounds/Stations/WBEZ/song0.3rm", "Data/Sounds/Stations/WSES/tracka.wav"})
        EXPECT_EQ(VpMusicCanPlay(Sample().Path(song).c_str()), 1) << song;
}
} // namespace
