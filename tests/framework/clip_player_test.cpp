// The clip player on the recording engine: the copy flags of the screen's
// format, frames drawn into an 800 x 600 565 raster and kept inside it
// wherever the clip is placed, finished clips, and failures.
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/BinkPlayer.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "platform/video/vpmedia.h"
#include "platform/video/vpwrite.h"
#include "platform/win_test_support.h"
#include "sound_system_support.h"
#include "vnsdk/raster_test_engine.h"

namespace
{
// Writes small clips of one flat orange, plays them into a raster filled with a known background,
// and judges the player by which pixels changed, what its calls return and what the log says.
// SetUp enters a temporary folder before it starts the log, so the log is read back from there,
// and installs a clock that stands still until a test moves gNow. Fill restores the background
// between draws, and ExpectOnlyInside compares the whole raster with one rectangle.
void Orange(int32_t, uint8_t *rgb, int32_t w, int32_t h, void *)
{
    for (int32_t i = 0; i < w * h; ++i)
    {
        rgb[3 * i] = 255;
        rgb[3 * i + 1] = 128;
        rgb[3 * i + 2] = 0;
    }
}

// Red 1, green 2 and blue 1 in 565: far from the clip's orange and not zero, so pixels drawn black
// would show up too.
constexpr uint16_t kBackground = 0x0841;

// The clips' clock: frames advance only when a test moves it.
double gNow = 0.0;
double FakeClock() { return gNow; }

class ClipPlayer : public rastertest::WindowedEngine
{
  protected:
    void SetUp() override
    {
        // TearDown needs the old folder to leave the temporary one before dir is destroyed.
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        LogInit();
        gNow = 10.0;
        VpSetClock(FakeClock);
        WindowedEngine::SetUp();
        screen = VnRasterCreate(800, 600, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT565);
        ASSERT_NE(screen, nullptr);
        Fill();
    }
    void TearDown() override
    {
        // The clip and the raster go before the base fixture's TearDown. The video mode index is
        // static and a test leaves it at 99, so 5 is put back for the next one.
        player.Close();
        if (screen)
            VnRasterDestroy(screen);
        WindowedEngine::TearDown();
        BinkPlayer::SetVideoModeIndex(5);
        VpSetClock(nullptr);
        EXPECT_EQ(chdir(oldDir), 0);
    }
    std::string Clip(const char *name, int32_t w, int32_t h, int32_t frames)
    {
        // 25 frames a second, so a frame lasts 0.04 s. EXPECT is used because ASSERT cannot return
        // from a function that has a result.
        const VpClipSpec spec{w, h, frames, 25, 22050, 440.0f, Orange, nullptr};
        EXPECT_EQ(VpWriteClip((dir / name).c_str(), &spec), 1);
        return dir / name;
    }
    void Fill()
    {
        uint8_t *p = VnRasterLock(screen, 0, vnRASTERLOCKWRITE);
        ASSERT_NE(p, nullptr);
        // Rows are found by the stride, which may be wider than 800 pixels of two bytes.
        for (int32_t y = 0; y < 600; ++y)
            for (int32_t x = 0; x < 800; ++x)
                reinterpret_cast<uint16_t *>(p + y * VnRasterGetStride(screen))[x] = kBackground;
        VnRasterUnlock(screen);
    }
    // Every pixel inside the rectangle is the clip's orange, every other one
    // the background.
    void ExpectOnlyInside(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        uint8_t *p = VnRasterLock(screen, 0, vnRASTERLOCKREAD);
        ASSERT_NE(p, nullptr);
        int wrong = 0;
        for (int32_t y = 0; y < 600; ++y)
            for (int32_t x = 0; x < 800; ++x)
            {
                const uint16_t v = reinterpret_cast<const uint16_t *>(p + y * VnRasterGetStride(screen))[x];
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                // 255, 128, 0 is 31, 32, 0 in 565; the margins leave room for colour conversion,
                // while the background has to match exactly.
                const bool orange = (v >> 11) >= 30 && ((v >> 5) & 63) >= 28 && ((v >> 5) & 63) <= 36 && (v & 31) <= 2;
                wrong += inside ? !orange : v != kBackground;
            }
        VnRasterUnlock(screen);
        EXPECT_EQ(wrong, 0);
    }
    std::string LogText() const { return soundsystemtest::ReadText(dir / "Quorvane.log"); }

    wintest::TempDir dir;
    char oldDir[4096] = {};
    VnRaster *screen = nullptr;
    BinkPlayer player;
};

TEST_F(ClipPlayer, PlaysIntoA565ScreenAndStaysInside)
{
    const std::string clip = Clip("Intro.bik", 160, 120, 3);
    ASSERT_EQ(player.Open(clip.c_str(), 0x80000000u, 0, 1), 1);
    // The low bits are the surface type of a 565 raster, 10, added to the flags passed in.
    EXPECT_EQ(player.copyFlags, 0x8000000Au);
    EXPECT_NE(LogText().find("Raster Format 565\n"), std::string::npos);
    EXPECT_NE(LogText().find("Width 160 Height 120\n"), std::string::npos);

    // 160 x 120 at 700, 500 would reach 860, 620, so only 100 x 100 pixels of it fit.
    ASSERT_EQ(player.DrawFrame(screen, 700, 500), 1);
    ExpectOnlyInside(700, 500, 800, 600);
    Fill();
    // 40 columns and 20 rows fall off the top left, leaving 120 x 100.
    ASSERT_EQ(player.DrawFrame(screen, -40, -20), 1);
    ExpectOnlyInside(0, 0, 120, 100);
    Fill();
    ASSERT_EQ(player.DrawFrameInRect(screen, 700, 500), 1);
    EXPECT_EQ(player.subRaster, nullptr);
    ExpectOnlyInside(700, 500, 800, 600);
    Fill();
    ASSERT_EQ(player.DrawFrameInRect(screen, 900, 10), 1);  // wholly outside: nothing drawn
    ExpectOnlyInside(0, 0, 0, 0);

    // The clip runs to its last frame by the clock, then reports the end.
    int draws = 0;
    // DrawFrame returns 0 once the clip has finished; the limit of 100 ends the loop if that never
    // happens.
    while (player.DrawFrame(screen, 0, 0) && draws < 100)
    {
        ++draws;
        gNow += 0.01;
    }
    EXPECT_EQ(player.bink->FrameNum, 3u);
    EXPECT_GE(draws, 8);  // two frame steps of 1/25 s at 0.01 s a draw
    EXPECT_LT(draws, 100);
    player.Rewind();
    EXPECT_EQ(player.bink->FrameNum, 1u);
    player.Close();
    // Closing twice has to work, as TearDown closes the player once more.
    player.Close();
    EXPECT_EQ(player.bink, nullptr);
    EXPECT_EQ(player.DrawFrame(screen, 0, 0), 0);
}

TEST_F(ClipPlayer, OneFrameAndEmptyClips)
{
    ASSERT_EQ(player.Open(Clip("one.bik", 32, 32, 1).c_str(), 0x80000000u, 0, 0), 1);
    EXPECT_EQ(player.DrawFrame(screen, 10, 10), 0);  // drawn, and finished
    ExpectOnlyInside(10, 10, 42, 42);
    // Looping, the same clip never finishes.
    ASSERT_EQ(player.Open(Clip("loop.bik", 32, 32, 1).c_str(), 0x80000000u, 1, 0), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(player.DrawFrame(screen, 10, 10), 1);
    // A clip without frames counts as finished at once.
    ASSERT_EQ(player.Open(Clip("empty.bik", 32, 32, 0).c_str(), 0x80000000u, 0, 0), 1);
    EXPECT_EQ(player.bink->Frames, 0u);
    EXPECT_EQ(player.DrawFrame(screen, 0, 0), 0);
}

TEST_F(ClipPlayer, OpenReadsTheManagersSelectedMode)
{
    // manager is a local, so g_manager has to be cleared before the test ends; the EXPECT checks
    // let it get that far even when one fails.
    MANAGER manager;
    g_manager = &manager;
    BinkPlayer::SetVideoModeIndex(99); // not what counts while there is a manager
    manager.selectedMode.engineMode = 5;
    EXPECT_EQ(player.Open(Clip("ok.bik", 32, 32, 1).c_str(), 0x80000000u, 0, 0), 1);
    player.Close();
    BinkPlayer::SetVideoModeIndex(5);
    manager.selectedMode.engineMode = 99;
    EXPECT_EQ(player.Open(Clip("ok.bik", 32, 32, 1).c_str(), 0x80000000u, 0, 0), 0);
    EXPECT_NE(LogText().find("ERROR::Bink Unsupported primary surface format.\n"), std::string::npos);
    g_manager = nullptr;
}

TEST_F(ClipPlayer, FailuresAreLogged)
{
    EXPECT_EQ(player.Open((dir / "missing.bik").c_str(), 0x80000000u, 0, 1), 0);
    EXPECT_NE(LogText().find("ERROR::Bink file not found\n"), std::string::npos);
    BinkPlayer::SetVideoModeIndex(99);
    EXPECT_EQ(player.Open(Clip("ok.bik", 32, 32, 1).c_str(), 0x80000000u, 0, 1), 0);
    EXPECT_NE(LogText().find("Raster Format Unsuported\nERROR::Bink Unsupported primary surface format.\n"),
              std::string::npos);
    // Two formats share type 5, and the one without a surface type gives -1.
    struct Case
    {
        int32_t format;
        int32_t surface;
    } cases[] = {{vnRASTERFORMAT1555, 8}, {vnRASTERFORMAT565, 10}, {vnRASTERFORMAT4444, 7}, {vnRASTERFORMAT8888, 5},
                 {vnRASTERFORMAT888, 5},  {vnRASTERFORMAT555, 9},  {vnRASTERFORMATLUM8, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(BinkPlayer::SurfaceTypeOf(c.format), c.surface) << c.format;
}
} // namespace
