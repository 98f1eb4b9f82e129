// Shell demo: the whole program with a mode of its own in the first-mode
// hook. The mode shows a loading screen over its twenty steps, saves a
// screenshot of the full bar into the Save folder, and then runs frames until
// Escape is pressed; the program then shuts down as the game does. Run it in
// an installation's System folder (or anywhere when the registry names the
// installation). The loading picture (Textures\Loads\Demo.bmp) and the
// cursor are made when missing.
//
//   qvshelldemo [--scripted]   --scripted: Escape is pressed by a script on
//                              the third frame, through the input library
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/Application.h"
#include "framework/Hooks.h"
#include "framework/InteractionMode.h"
#include "framework/LoadScreen.h"
#include "framework/Manager.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/input/dinput.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baraster.h"

namespace
{
constexpr uint8_t kEscape = 0x01;
bool g_scripted = false;
VnCamera *g_camera = nullptr;

void Put16(std::string &s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string &s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A 24-bit BMP of one colour, written field by field.
std::string SolidBmp(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    const uint32_t row = static_cast<uint32_t>((w * 3 + 3) & ~3);
    std::string s = "BM";
    Put32(s, 54 + row * static_cast<uint32_t>(h));
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(w));
    Put32(s, static_cast<uint32_t>(h));
    Put16(s, 1);
    Put16(s, 24);
    for (int i = 0; i < 6; ++i)
        Put32(s, 0);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
            s += std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
        s.append(row - static_cast<uint32_t>(w) * 3, '\0');
    }
    return s;
}

// Writes the file unless it exists; false when it cannot be written.
bool EnsureFile(const char *path, const std::string &bytes)
{
    if (WinFileExists(path))
        return true;
    FILE *f = WinFopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The picture and cursor the mode needs, under ..\Data\Textures.
bool EnsureDemoFiles()
{
    for (const char *folder : {"..\\Data\\Textures", "..\\Data\\Textures\\Loads", "..\\Data\\Textures\\Fonts",
                               "..\\Data\\Textures\\Cursors"})
        CreateDirectory(folder, nullptr);
    return EnsureFile("..\\Data\\Textures\\Loads\\Demo.bmp", SolidBmp(800, 600, 240, 160, 32)) &&
           EnsureFile("..\\Data\\Textures\\Cursors\\cursor0.bmp", SolidBmp(16, 16, 255, 255, 255));
}

class LoadingDemo : public InteractionMode
{
  public:
    int32_t frames = 0;
    int32_t escaped = 0;
    LoadScreen *screen = nullptr;

    LoadingDemo(MANAGER *m, int32_t id, uint32_t flags) : InteractionMode(m, id, flags)
    {
        std::snprintf(name, sizeof name, "%s", "LOADINGDEMO");
    }
    int32_t OnActivate() override
    {
        g_camera = VnCameraCreate();
        if (!g_camera)
            return ReportError("%s", "Could not create a camera");
        g_camera->frameBuffer = VnRasterCreate(manager->screenWidth, manager->screenHeight, 0, vnRASTERTYPECAMERA);
        g_camera->zBuffer = VnRasterCreate(manager->screenWidth, manager->screenHeight, 0, vnRASTERTYPEZBUFFER);
        if (!g_camera->frameBuffer || !g_camera->zBuffer || !manager->Activate(g_camera))
            return ReportError("%s", "Could not start 2D on the camera");
        screen = new LoadScreen(g_camera);
        if (!screen->Load("Demo"))
            return ReportError("%s", "Could not load the loading picture");
        for (int i = 0; i < kLoadScreenSteps; ++i)
            screen->Step(1);
        ScreenShot(); // the full bar
        return 1;
    }
    int32_t OnDeactivate() override
    {
        delete screen;
        screen = nullptr;
        manager->Term2D();
        if (g_camera)
        {
            if (g_camera->frameBuffer)
                VnRasterDestroy(g_camera->frameBuffer);
            if (g_camera->zBuffer)
                VnRasterDestroy(g_camera->zBuffer);
            g_camera->frameBuffer = g_camera->zBuffer = nullptr;
            VnCameraDestroy(g_camera);
            g_camera = nullptr;
        }
        return 1;
    }
    int32_t OnKey(int32_t code, int32_t) override
    {
        if (code == kEscape)
            escaped = 1;
        return 1;
    }
    int32_t Update(float) override
    {
        if (g_scripted && ++frames == 3)
            DiScriptKey(kEscape, 1);
        return escaped ? kModeFinished : kModeContinue;
    }
    int32_t PreRender(float) override
    {
        VnRGBA grey = {40, 40, 40, 255};
        VnCameraClear(g_camera, &grey, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
        return 1;
    }
};

InteractionMode *MakeDemo(MANAGER *manager, int32_t id, uint32_t flags)
{
    return new LoadingDemo(manager, id, flags);
}
} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--scripted"))
            g_scripted = true;
        else
        {
            std::fprintf(stderr, "usage: %s [--scripted]\n", argv[0]);
            return 2;
        }
    }
    FindSystemFolder();
    if (!EnsureDemoFiles())
    {
        std::fprintf(stderr, "qvshelldemo: could not write the demo's pictures under ..\\Data\\Textures\n");
        return 1;
    }
    if (g_scripted)
        DiUseScriptedBackend(1);
    D3d9SetBackendFactory(D3d9GlBackendCreate);
    Hooks().createFirstMode = MakeDemo;
    SetModeCameraFunction([](InteractionMode *) { return g_camera; });
    return ApplicationMain(nullptr);
}
