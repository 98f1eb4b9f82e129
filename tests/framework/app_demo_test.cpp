// The whole program in this process, headless on the OpenGL backend, with a
// test mode in the first-mode hook: it runs a loading screen over its steps,
// takes a screenshot of the full bar, and ends when a scripted Escape
// arrives through the input library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "framework/Application.h"
#include "framework/Hooks.h"
#include "framework/InteractionMode.h"
#include "framework/LoadScreen.h"
#include "framework/Manager.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/input/dinput.h"
#include "install_support.h"
#include "platform/win_test_support.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baraster.h"

namespace
{
constexpr uint8_t kEscape = 0x01;

// Writes the low 16 bits of v, least significant byte first, the order BMP headers use. Higher
// bits are masked away: 800 (0x0320) goes out as the bytes 20 03.
void Put16(std::string &s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes first, so together with Put16 the four bytes come out little-endian.
void Put32(std::string &s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A 24-bit BMP of one colour, written field by field.
std::string SolidBmp(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    // BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes and gets 16;
    // widths 800 and 16, used below, need 2400 and 48 and get no padding.
    const uint32_t row = static_cast<uint32_t>((w * 3 + 3) & ~3);
    std::string s = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header, so an 800 x 600 picture gives 54
    // + 2400 * 600 = 1440054 bytes.
    Put32(s, 54 + row * static_cast<uint32_t>(h));
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(w));
    Put32(s, static_cast<uint32_t>(h));
    Put16(s, 1);
    Put16(s, 24);
    // Six zero fields, 24 bytes, complete the 40-byte info header; the first of them is the
    // compression field, where zero means plain pixels.
    for (int i = 0; i < 6; ++i)
        Put32(s, 0);
    for (int y = 0; y < h; ++y)
    {
        // Pixels are stored blue, green, red, hence the reversed order of the arguments.
        for (int x = 0; x < w; ++x)
            s += std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
        s.append(row - static_cast<uint32_t>(w) * 3, '\0');
    }
    return s;
}

// Reads a little-endian value. The casts to uint8_t keep bytes above 0x7F from being sign-extended
// into the higher ones. A read past the end gives 0, so for an empty file PixelAt sees 0 bits per
// pixel and returns its -1 colour.
uint32_t Get32(const std::string &s, size_t at)
{
    if (at + 4 > s.size())
        return 0;
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// The red, green and blue of a pixel (top-left origin) of a bottom-up BMP.
struct Rgb
{
    // -1 lies outside the byte range, so a pixel that could not be read fails the checks on red
    // below.
    int r = -1, g = -1, b = -1;
};
Rgb PixelAt(const std::string &bmp, int x, int y)
{
    const uint32_t offset = Get32(bmp, 10), width = Get32(bmp, 18), height = Get32(bmp, 22);
    // The bit count is a 16-bit field, so the mask drops the half of the next field that Get32
    // reads along with it.
    const uint32_t bpp = Get32(bmp, 28) & 0xFFFF;
    if (bpp != 24 && bpp != 32)
        return {};
    const uint32_t row = (width * (bpp / 8) + 3) & ~3u;
    // The file stores the bottom row first, so y is counted back from the height: y 565 of 600 is
    // stored row 34.
    const size_t at = offset + static_cast<size_t>(height - 1 - static_cast<uint32_t>(y)) * row +
                      static_cast<size_t>(x) * (bpp / 8);
    if (at + 3 > bmp.size())
        return {};
    return {static_cast<uint8_t>(bmp[at + 2]), static_cast<uint8_t>(bmp[at + 1]), static_cast<uint8_t>(bmp[at])};
}

// Shared by the mode, which sets it in OnActivate and clears it in OnDeactivate, and by the camera
// function installed in SetUp, a lambda without captures that can reach the camera only through a
// global.
VnCamera *g_demoCamera = nullptr;

// The test mode: a loading screen over its camera, then frames until the
// player presses Escape.
class LoadingDemo : public InteractionMode
{
  public:
    int32_t frames = 0;
    int32_t escaped = 0;
    LoadScreen *screen = nullptr;

    using InteractionMode::InteractionMode;
    // The camera needs both rasters before the manager can start 2D on it, and the loading screen
    // is built after that. The global is set ahead of the checks, so the camera can still be
    // reached for cleanup when one of them fails.
    int32_t OnActivate() override
    {
        VnCamera *camera = VnCameraCreate();
        if (!camera)
            return ReportError("%s", "no camera");
        camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
        camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
        g_demoCamera = camera;
        if (!camera->frameBuffer || !camera->zBuffer || !manager->Activate(camera))
            return ReportError("%s", "no 2D on the camera");
        screen = new LoadScreen(camera);
        // The name matches the Demo.bmp picture and the [Demo] section of Tags.txt that SetUp
        // writes.
        if (!screen->Load("Demo"))
            return ReportError("%s", "no loading picture");
        for (int i = 0; i < kLoadScreenSteps; ++i)
            screen->Step(1);
        ScreenShot(); // the full bar
        return 1;
    }
    // Takes things down in the reverse order of OnActivate: the screen that uses the camera, then
    // 2D, then the rasters and the camera itself.
    int32_t OnDeactivate() override
    {
        delete screen;
        screen = nullptr;
        manager->Term2D();
        if (g_demoCamera)
        {
            VnRasterDestroy(g_demoCamera->frameBuffer);
            VnRasterDestroy(g_demoCamera->zBuffer);
            // The camera must not keep pointers to destroyed rasters when it is destroyed in turn.
            g_demoCamera->frameBuffer = g_demoCamera->zBuffer = nullptr;
            VnCameraDestroy(g_demoCamera);
            g_demoCamera = nullptr;
        }
        return 1;
    }
    // The second argument is ignored, so any event that carries the Escape code sets the flag.
    int32_t OnKey(int32_t code, int32_t) override
    {
        if (code == kEscape)
            escaped = 1;
        return 1;
    }
    // Update only scripts the key and never sets the flag itself. The mode therefore finishes only
    // once the press has come back through the input library to OnKey.
    int32_t Update(float) override
    {
        // The script: Escape goes down on the third frame.
        if (++frames == 3)
            DiScriptKey(kEscape, 1);
        return escaped ? kModeFinished : kModeContinue;
    }
    int32_t PreRender(float) override
    {
        const VnRGBA grey = {40, 40, 40, 255};
        VnCameraClear(g_demoCamera, const_cast<VnRGBA *>(&grey), vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
        return 1;
    }
};

InteractionMode *MakeDemo(MANAGER *manager, int32_t id, uint32_t flags)
{
    return new LoadingDemo(manager, id, flags);
}

// The program runs inside the test process, so its working directory, hooks and backends are
// process-wide settings. SetUp points them at a temporary installation and TearDown puts them back
// for the next test.
class QvProgramDemo : public ::testing::Test
{
  protected:
    wintest::TempDir dir;
    char oldDir[4096] = {};
    void SetUp() override
    {
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_TRUE(installtest::MakeInstallation(dir));
        for (const char *d : {"Game/Data/Textures/Loads", "Game/Data/Textures/Fonts", "Game/Data/Textures/Cursors"})
            std::filesystem::create_directories(dir / d);
        ASSERT_TRUE(wintest::WriteFile(dir / "Game/Data/Textures/Loads/Demo.bmp", SolidBmp(800, 600, 240, 160, 32)));
        ASSERT_TRUE(wintest::WriteFile(dir / "Game/Data/Textures/Cursors/cursor0.bmp", SolidBmp(16, 16, 255, 255, 255)));
        ASSERT_TRUE(wintest::WriteFile(dir / "Game/Data/Tags.txt", "[Demo]\nBlock0=Mind the low bridges\n"));
        ASSERT_EQ(chdir((dir / "Game/System").c_str()), 0);
        ResetHooks();
        Hooks().createFirstMode = MakeDemo;
        SetModeCameraFunction([](InteractionMode *) { return g_demoCamera; });
        DiUseScriptedBackend(1);
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        // The counter starts over so that the one screenshot is saved as screen0.bmp, the name the
        // test reads.
        ResetScreenShotCounter();
    }
    void TearDown() override
    {
        D3d9SetBackendFactory(nullptr);
        DiUseScriptedBackend(0);
        SetModeCameraFunction(nullptr);
        ResetHooks();
        // The process leaves the temporary directory here, before dir is destroyed along with the
        // fixture.
        EXPECT_EQ(chdir(oldDir), 0);
    }
};

TEST_F(QvProgramDemo, LoadingScreenRunsAndEscapeEndsTheProgram)
{
    ASSERT_EQ(ApplicationMain(nullptr), 0);
    const std::string log = wintest::ReadFile(dir / "Game/System/Quorvane.log");
    EXPECT_NE(log.find("Started Quorvane at "), std::string::npos) << log;
    EXPECT_NE(log.find("Exit Called"), std::string::npos) << log;
    EXPECT_NE(log.find(" with 0 errors.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not show raster"), std::string::npos) << log;

    const std::string shot = wintest::ReadFile(dir / "Game/Save/screen0.bmp");
    // An empty file stops the test here, before any pixel is read.
    ASSERT_EQ(shot.substr(0, 2), "BM") << log;
    // The picture fills the screen; the bar is full: red from x 200 to 600,
    // 25 to 45 pixels above the bottom edge.
    const Rgb picture = PixelAt(shot, 400, 300);
    EXPECT_NEAR(picture.r, 240, 8);
    EXPECT_NEAR(picture.g, 160, 8);
    EXPECT_NEAR(picture.b, 32, 8);
    // 205 and 595 lie just inside the two ends of the bar, and row 565 is 35 pixels above the
    // bottom edge, midway between 25 and 45.
    for (int x : {205, 400, 595})
    {
        const Rgb bar = PixelAt(shot, x, 565);
        EXPECT_GT(bar.r, 200) << x;
        // The picture is itself strong in red (240), so it is the low green, against the picture's
        // 160, that tells the bar from it.
        EXPECT_LT(bar.g, 40) << x;
        EXPECT_LT(bar.b, 40) << x;
    }
    const Rgb beside = PixelAt(shot, 100, 565);
    EXPECT_NEAR(beside.r, 240, 8);
}
} // namespace
