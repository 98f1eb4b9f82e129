// The media layer: clips opened by content whatever their name, pictures
// converted into every raster layout and clipped to the destination, frame
// stepping against the clock, and music and clip sound through the sound
// library on a loopback device.
#include <cstring>
#include <string>
#include <vector>

#include "platform/video/vpmedia.h"
#include "platform/win_test_support.h"
#include "sound_test_support.h"

using soundtest::kRate;
using soundtest::Pitch;
using soundtest::Render;
using soundtest::Rms;

namespace
{
struct Rgb
{
    uint8_t r, g, b;
};
// Neighbouring entries differ, so a picture shown a frame early or late has the wrong colour.
// Entry 0 is white, which is why a clip of one frame can serve the layout test.
const Rgb kColours[] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};

// The index counts from 0 while the clip's FrameNum counts from 1, so the picture of FrameNum 3 is
// kColours[2], green.
void SolidFrames(int32_t index, uint8_t *rgb, int32_t w, int32_t h, void *)
{
    const Rgb c = kColours[index % 5];
    for (int32_t i = 0; i < w * h; ++i)
    {
        rgb[3 * i] = c.r;
        rgb[3 * i + 1] = c.g;
        rgb[3 * i + 2] = c.b;
    }
}

// Writes a clip at 25 frames a second whose sound, if it has any, is a 500 Hz tone; the timing and
// pitch checks below depend on both numbers. A failed write is reported here but the path is still
// returned, so the caller has to check its own open.
std::string WriteClip(const wintest::TempDir &dir, const char *name, int32_t w, int32_t h, int32_t frames,
                      int32_t audioRate = 22050)
{
    const VpClipSpec spec{w, h, frames, 25, audioRate, 500.0f, SolidFrames, nullptr};
    const std::string path = dir / name;
    EXPECT_EQ(VpWriteClip(path.c_str(), &spec), 1);
    return path;
}

// Seconds as FakeClock reports them. Time stands still until a test moves this on, which makes the
// frame waits exact.
double gNow = 0.0;
double FakeClock() { return gNow; }

// 565 channels of a pixel, each scaled to 0..255.
Rgb From565(uint16_t p) { return {uint8_t((p >> 11) * 255 / 31), uint8_t(((p >> 5) & 63) * 255 / 63), uint8_t((p & 31) * 255 / 31)}; }

// One step of a five-bit channel is about 8 in 255, so a tolerance of 12 accepts a channel that is
// one step off and rejects one that is two steps off.
bool Near(Rgb a, Rgb b, int tolerance = 12)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(VpClips, OpenedByContentWhateverTheName)
{
    wintest::TempDir dir;
    const std::string path = WriteClip(dir, "Intro.bik", 64, 48, 10);
    VpClip *clip = VpClipOpen(path.c_str());
    ASSERT_NE(clip, nullptr) << VpGetError();
    EXPECT_EQ(clip->Width, 64u);
    EXPECT_EQ(clip->Height, 48u);
    EXPECT_EQ(clip->Frames, 10u);
    EXPECT_EQ(clip->FrameNum, 1u);
    VpClipClose(clip);
    VpClipClose(nullptr);

    // Windows-style names in any case find the file.
    clip = VpClipOpen((dir.Path() + "\\INTRO.BIK").c_str());
    // EXPECT is enough here, because closing a null clip has to work anyway, as the call above
    // shows.
    EXPECT_NE(clip, nullptr);
    VpClipClose(clip);

    ASSERT_TRUE(wintest::WriteFile(dir / "text.bik", "this is no clip at all"));
    struct Case
    {
        std::string path;
        const char *error;
    } bad[] = {{dir / "text.bik", "unknown file format"}, {dir / "none.bik", "file not found"}};
    for (const Case &c : bad)
    {
        // The error text is read straight after the open that failed, before another call can
        // replace it.
        EXPECT_EQ(VpClipOpen(c.path.c_str()), nullptr) << c.path;
        EXPECT_STREQ(VpGetError(), c.error);
    }
    // A sound file is no clip: it has no pictures.
    ASSERT_TRUE(soundtest::WriteTone(dir / "song.bik", 440, 0.1f));
    EXPECT_EQ(VpClipOpen((dir / "song.bik").c_str()), nullptr);
    EXPECT_STREQ(VpGetError(), "no pictures in the file");
}

TEST(VpClips, EveryLayoutConverts)
{
    wintest::TempDir dir;
    VpClip *clip = VpClipOpen(WriteClip(dir, "white.bik", 16, 16, 1, 0).c_str());
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(VpClipDoFrame(clip), 1);
    struct Case
    {
        // White sets each colour bit, so the expected value shows which bits a layout uses: 555
        // leaves the top bit clear and gives 0x7FFF, while 5551 and 4444 also fill their alpha and
        // give 0xFFFF.
        uint32_t surface;
        int bytes;
        uint32_t white;
    } cases[] = {{VP_SURFACE_565, 2, 0xFFFF}, {VP_SURFACE_555, 2, 0x7FFF},      {VP_SURFACE_5551, 2, 0xFFFF},
                 {VP_SURFACE_4444, 2, 0xFFFF}, {VP_SURFACE_32A, 4, 0xFFFFFFFF}};
    for (const Case &c : cases)
    {
        std::vector<uint8_t> buffer(16 * 16 * size_t(c.bytes), 0);
        // The extra top bit must not change which layout is picked.
        ASSERT_EQ(VpClipCopyToBuffer(clip, buffer.data(), 16 * c.bytes, 16, 16, 0, 0, c.surface | 0x80000000u), 1);
        uint32_t v = 0;
        // Takes the pixel at (8, 8), byte 272 of a two-byte layout. Since v starts at zero, two
        // copied bytes compare directly with the 16-bit values.
        std::memcpy(&v, buffer.data() + (8 * 16 + 8) * c.bytes, size_t(c.bytes));
        EXPECT_EQ(v, c.white) << c.surface;
    }
    // Sixteen pixels of two bytes fill a pitch of 32, which the first call below gives; the 20 in
    // the second is 12 bytes short.
    std::vector<uint8_t> buffer(16 * 16 * 2);
    EXPECT_EQ(VpClipCopyToBuffer(clip, buffer.data(), 32, 16, 16, 0, 0, 3), 0);   // no such layout
    EXPECT_EQ(VpClipCopyToBuffer(clip, buffer.data(), 20, 16, 16, 0, 0, 10), 0);  // pitch below a row
    VpClipClose(clip);
}

TEST(VpClips, PicturesStepWithTheClockAndStayInsideTheDestination)
{
    wintest::TempDir dir;
    // The fake clock goes in before the clip is opened, so that the clip takes no time from the
    // real one.
    VpSetClock(FakeClock);
    gNow = 100.0;
    VpClip *clip = VpClipOpen(WriteClip(dir, "colours.bik", 128, 96, 5, 0).c_str());
    ASSERT_NE(clip, nullptr);
    // An 800 x 600 565 destination; ASan guards its edges.
    std::vector<uint16_t> screen(800 * 600, 0x1234);
    // The picture is 128 x 96, so these places cover one wholly inside, one cut on the right (700
    // + 128 = 828), one cut at the left and top, one with 40 columns left, and one wholly outside,
    // where the copy must succeed and write nothing.
    struct Step
    {
        int32_t x, y;
    } places[] = {{0, 0}, {700, 500}, {-20, -30}, {760, 10}, {900, 700}};
    for (uint32_t frame = 1; frame <= 5; ++frame)
    {
        ASSERT_EQ(clip->FrameNum, frame);
        ASSERT_EQ(VpClipDoFrame(clip), 1);
        // Refilled for each frame, so pixels left from the previous place cannot pass for this
        // one's.
        std::fill(screen.begin(), screen.end(), 0x1234);
        const Step at = places[frame - 1];
        ASSERT_EQ(VpClipCopyToBuffer(clip, screen.data(), 800 * 2, 800, 600, at.x, at.y, VP_SURFACE_565), 1);
        const Rgb want = kColours[frame - 1];
        // A third of the rows and columns are sampled, which keeps this to 53,400 checks a frame
        // instead of 480,000.
        for (int32_t y = 0; y < 600; y += 3)
            for (int32_t x = 0; x < 800; x += 3)
            {
                const bool inside = x >= at.x && x < at.x + 128 && y >= at.y && y < at.y + 96;
                const uint16_t p = screen[size_t(y) * 800 + size_t(x)];
                if (inside)
                    ASSERT_TRUE(Near(From565(p), want)) << frame << " " << x << "," << y;
                else
                    ASSERT_EQ(p, 0x1234) << frame << " " << x << "," << y;
            }
        // Not yet time for the next frame until 1/25 s has passed.
        EXPECT_NE(VpClipWait(clip), 0);
        // A frame lasts 0.040 s; the extra millisecond keeps rounding in the sum from leaving the
        // clip just short of it.
        gNow += 0.041;
        EXPECT_EQ(VpClipWait(clip), 0);
        VpClipNextFrame(clip);
    }
    // After the last frame the clip wraps to the first.
    EXPECT_EQ(clip->FrameNum, 1u);
    ASSERT_EQ(VpClipDoFrame(clip), 1);
    ASSERT_EQ(VpClipCopyToBuffer(clip, screen.data(), 1600, 800, 600, 0, 0, VP_SURFACE_565), 1);
    EXPECT_TRUE(Near(From565(screen[0]), kColours[0]));
    VpClipClose(clip);
    // The clock is shared by the whole program, so the fake one must not stay behind for later
    // tests.
    VpSetClock(nullptr);
}

TEST(VpMedia, VolumeInHundredthsOfADecibel)
{
    // The gain is 10 to the power db / 2000: -600 gives 10^-0.3 = 0.501187. Values above 0 are
    // held at 1, and from -10000 down the result counts as silence.
    struct Case
    {
        int32_t db;
        float gain;
    } cases[] = {{0, 1.0f}, {-2000, 0.1f}, {-600, 0.501187f}, {-834, 0.382825f}, {-10000, 0.0f}, {-20000, 0.0f},
                 {500, 1.0f}};
    for (const Case &c : cases)
        EXPECT_NEAR(VpGainFromHundredthsDb(c.db), c.gain, 1e-4f) << c.db;
}

class VpLoopback : public soundtest::LoopbackKit
{
  protected:
    wintest::TempDir dir;
};

TEST_F(VpLoopback, MusicPlaysPausesCompletesOnceAndRewinds)
{
    ASSERT_TRUE(soundtest::WriteTone(dir / "song0.3rm", 600.0f, 0.3f, 22050, 2));
    ASSERT_TRUE(wintest::WriteFile(dir / "notes.3rm", "not music"));
    EXPECT_EQ(VpMusicCanPlay((dir / "song0.3rm").c_str()), 1);
    EXPECT_EQ(VpMusicCanPlay((dir / "notes.3rm").c_str()), 0);
    EXPECT_EQ(VpMusicCanPlay((dir / "song9.3rm").c_str()), 0);

    VpMusic *m = VpMusicOpen((dir / "song0.3rm").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(VpMusicTakeComplete(m), 0);
    ASSERT_EQ(VpMusicRun(m), 1);
    EXPECT_NEAR(Pitch(Render(kRate / 10)), 600.0, 10.0);
    VpMusicSetVolume(m, -10000);
    // This output is thrown away, so that sound mixed before the volume change does not reach the
    // measurement on the next line.
    Render(4096);
    EXPECT_LT(Rms(Render(2048)), 1.0);
    VpMusicSetVolume(m, 0);
    Render(kRate / 2);
    // Reading the completion also clears it, so the second call returns 0 although the music has
    // not been started again.
    EXPECT_EQ(VpMusicTakeComplete(m), 1);
    EXPECT_EQ(VpMusicTakeComplete(m), 0);
    // Stopped means back at the start: it plays again from there.
    VpMusicStop(m);
    ASSERT_EQ(VpMusicRun(m), 1);
    EXPECT_GT(Rms(Render(4096)), 1000.0);
    VpMusicPause(m);
    Render(1024);
    EXPECT_LT(Rms(Render(2048)), 1.0);
    VpMusicClose(m);
}

TEST_F(VpLoopback, ClipSoundGoesThroughTheSoundLibrary)
{
    VpClip *clip = VpClipOpen(WriteClip(dir, "talk.bik", 32, 32, 25).c_str());
    ASSERT_NE(clip, nullptr);
    // Pictures for half a second bring their sound along.
    for (int i = 0; i < 12; ++i)
    {
        // Twelve frames at 25 a second are 0.48 s of clip. The pitch check draws 0.2 s of that, so
        // sound is still left when it is switched off below.
        ASSERT_EQ(VpClipDoFrame(clip), 1);
        VpClipNextFrame(clip);
    }
    EXPECT_NEAR(Pitch(Render(kRate / 5)), 500.0, 10.0);
    VpClipSetSoundOnOff(clip, 0);
    Render(1024);
    EXPECT_LT(Rms(Render(2048)), 1.0);
    VpClipClose(clip);
}
} // namespace
