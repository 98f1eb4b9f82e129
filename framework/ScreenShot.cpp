// Screenshots of a mode's camera raster into the Save folder.
#include <cstdint>
#include <cstdio>

#include "framework/InteractionMode.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace
{
// The program-wide counter: where the search for a free number starts.
int32_t g_screenShotCounter = 0;
// The longest number has ten digits, so backslash, "screen", digits and ".bmp" take 21 characters,
// plus the terminator.
constexpr size_t kShotPath = kManagerFolder + 32;

const char *SaveFolderOf(const InteractionMode *mode)
{
    const MANAGER *manager = mode->manager ? mode->manager : g_manager;
    return manager ? manager->saveFolder : "";
}

// snprintf returns the length it needed, so a result of kShotPath or more means the path was cut
// short and must not be used.
bool ShotPath(char *out, const char *folder, int32_t number)
{
    const int n = std::snprintf(out, kShotPath, "%s\\screen%i.bmp", folder, static_cast<int>(number));
    return n >= 0 && static_cast<size_t>(n) < kShotPath;
}

// Writes the camera raster to the path; 1 when the file was written.
int32_t WriteShot(InteractionMode *mode, const char *path)
{
    VnCamera *camera = ModeCamera(mode);
    VnRaster *raster = camera ? camera->frameBuffer : nullptr;
    // No raster gives -1, which is also true in a plain test, so callers compare with 1.
    if (!raster)
        return -1;
    return WriteRasterShot(raster, path);
}
} // namespace

int32_t WriteRasterShot(VnRaster *raster, const char *path)
{
    if (!raster || !path)
        return 0;
    const int32_t width = VnRasterGetWidth(raster), height = VnRasterGetHeight(raster);
    VnImage *image = VnImageCreate(width, height, 32);
    int32_t ok = 0;
    // The pixels must exist before the raster is copied into them; the first step to fail skips
    // the rest and leaves ok at 0.
    if (image && VnImageAllocatePixels(image) && VnImageSetFromRaster(image, raster))
        ok = VtBMPImageWrite(image, path) != nullptr;
    if (image)
        VnImageDestroy(image);
    if (ok)
        Log("Screen Shot %s", path);
    else
        Log("Screen Shot failed %s, %i, %i", path, width, height);
    return ok;
}

int32_t NextScreenShotNumber(const char *saveFolder)
{
    char path[kShotPath];
    // Only reads the counter: from 0, with screen0.bmp and screen1.bmp on disk, the result is 2. A
    // path that doesn't fit also ends the search, so the caller has to check the path again.
    int32_t n = g_screenShotCounter;
    // Earlier runs' shots are kept: their numbers are skipped.
    while (n < INT32_MAX && ShotPath(path, saveFolder, n) && WinFileExists(path))
        ++n;
    return n;
}

void ResetScreenShotCounter() { g_screenShotCounter = 0; }

void InteractionMode::ScreenShot()
{
    const char *folder = SaveFolderOf(this);
    const int32_t number = NextScreenShotNumber(folder);
    char path[kShotPath];
    if (!ShotPath(path, folder, number))
    {
        Log("Screen Shot failed: the Save folder's path is too long");
        return;
    }
    // Moves on only after a successful write, so a failed shot's number is tried again.
    if (WriteShot(this, path) == 1)
        g_screenShotCounter = number + 1;
}

void InteractionMode::SaveEvidenceShot()
{
    char path[kShotPath];
    const int n = std::snprintf(path, sizeof path, "%s\\Evidence.bmp", SaveFolderOf(this));
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
    {
        Log("Screen Shot failed: the Save folder's path is too long");
        return;
    }
    // The file name has no number, but the shared counter still advances: from 3, the next
    // numbered search starts at 4.
    if (WriteShot(this, path) == 1)
        ++g_screenShotCounter;
}
