/*
 * Shows a picture with a progress bar while a level loads, putting out a whole frame on each step
 * because no frame loop does it meanwhile. Load reads the picture, makes the two bar paths and
 * fills the hints from the file set through SetTagsFilePath; Step then moves the bar, draws and
 * shows. Free serves both Load and Destroy, but only Destroy drops the camera, after which Step
 * does nothing.
 */
#include "framework/LoadScreen.h"

#include <cstdio>
#include <cstring>

#include "framework/Manager.h"
#include "framework/Sprite.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/2d/vt2d.h"

namespace
{
constexpr float kBarWidth = 400.0f;
constexpr float kBarHeight = 20.0f;
constexpr int32_t kRedBrush = 2;
constexpr int32_t kBlackBrush = 1;
char g_tagsPath[kManagerFolder + 16] = {};
} // namespace

void SetTagsFilePath(const char *path)
{
    std::snprintf(g_tagsPath, sizeof g_tagsPath, "%s", path ? path : "");
}

const char *GetTagsFilePath() { return g_tagsPath; }

int32_t LoadScreen::Load(const char *screenName)
{
    Free(); // a screen loaded again starts afresh, on the same camera
    const char *name = screenName ? screenName : "";
    rally = std::strstr(name, "Rally") != nullptr;
    char path[kManagerFolder + 300];
    const char *textures = g_manager ? g_manager->texturesFolder : "";
    const int n = std::snprintf(path, sizeof path, "%s\\Loads\\%s", textures, name);
    // A cut path is refused before the picture or a path is made, so there is nothing to undo.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return 0;
    image = CreateSprite(path);
    if (!image)
        return 0;
    bar = Vt2dPathCreate();
    frame = Vt2dPathCreate();
    // The outline keeps its shape and is built once; the filled part is rebuilt on each draw.
    if (frame)
        Vt2dPathRect(frame, 0.0f, 0.0f, kBarWidth, kBarHeight);
    ReadLoadScreenHints(g_tagsPath, name, hints);
    return 1;
}

void ReadLoadScreenHints(const char *tagsPath, const char *screenName,
                         char (&hints)[kLoadScreenHints][kLoadScreenHintSize])
{
    // Only logged: the loop below still runs and sets each hint to empty.
    if (!tagsPath || !WinFileExists(tagsPath))
        Log("%s not found: no hints", tagsPath && tagsPath[0] ? tagsPath : "Tags.txt");
    for (int32_t i = 0; i < kLoadScreenHints; ++i)
    {
        char key[16];
        std::snprintf(key, sizeof key, "Block%i", static_cast<int>(i));
        // A missing file, section or key reads as empty; a longer line is cut
        // to the field.
        GetPrivateProfileString(screenName ? screenName : "", key, "", hints[i], kLoadScreenHintSize,
                                tagsPath ? tagsPath : "");
    }
}

int32_t LoadScreen::Step(int32_t n)
{
    if (!camera || !image)
        return 1;
    progress += n;
    // From 18, a step of 5 gives 23 and is held at 20.
    if (progress > kLoadScreenSteps)
        progress = kLoadScreenSteps;
    if (progress < 0)
        progress = 0;
    int32_t width = 0, height = 0;
    if (g_manager)
        g_manager->GetScreenSize(&width, &height);
    VnRGBA black = {0, 0, 0, 255};
    VnCameraClear(camera, &black, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
    // The pop stands outside the update's test, so the push is matched even when the camera update
    // cannot begin.
    if (VnRasterPushContext(camera->frameBuffer))
    {
        if (VnCameraBeginUpdate(camera))
        {
            // Centres an 800 x 600 picture and a 400 wide bar: at 1024 x 768 the picture goes to
            // (112, 84) and the bar starts at x 312.
            DrawSpriteAt(image, width / 2 - 400, height / 2 - 300);
            DrawLoadingBar(bar, frame, progress, static_cast<float>(width / 2 - 200), 25.0f);
            VnCameraEndUpdate(camera);
        }
        VnRasterPopContext();
    }
    HWND window = g_manager ? g_manager->window : nullptr;
    if (!VnCameraShowRaster(camera, &window, 0))
        Log("Could not show raster");
    return 1;
}

void DrawLoadingBar(Vt2dPath *bar, Vt2dPath *frame, int32_t progress, float x, float y)
{
    if (progress <= 0 || !bar || !frame || !g_manager)
        return;
    Vt2dPathEmpty(bar);
    // One step is a twentieth of the width: progress 5 gives 5 * 0.05 * 400 = 100.
    Vt2dPathRect(bar, 0.0f, 0.0f, static_cast<float>(progress) * 0.05f * kBarWidth, kBarHeight);
    Vt2dCTMPush();
    Vt2dCTMSetIdentity();
    Vt2dCTMTranslate(x, y);
    if (Vt2dBrush *red = g_manager->GetBrush(kRedBrush))
        Vt2dPathFill(bar, red);
    if (Vt2dBrush *outline = g_manager->GetBrush(kBlackBrush))
        Vt2dPathStroke(frame, outline);
    Vt2dCTMPop();
}

int32_t LoadScreen::Destroy()
{
    Free();
    camera = nullptr;
    return 0;
}

void LoadScreen::Free()
{
    // Pointers are cleared after freeing, so the destructor may follow an explicit Destroy.
    if (image)
        DestroySprite(image);
    image = nullptr;
    if (bar)
        Vt2dPathDestroy(bar);
    if (frame)
        Vt2dPathDestroy(frame);
    bar = frame = nullptr;
    progress = 0;
    rally = 0;
    std::memset(hints, 0, sizeof hints);
}
