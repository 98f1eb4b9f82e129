// Engine test card: the engine on the OpenGL backend in an 800 x 600 window,
// drawing a picture whose every pixel is known: a sky gradient, a road of
// immediate-mode triangles and a chequered raster. With --shot FILE the
// camera raster is read back and written as a BMP, so a developer (or a
// script under Xvfb) can check the whole path from the engine to the screen.
//
//   qvtestcard [--frames N] [--shot FILE.bmp] [--recording]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/d3d9backend.h"
#include "platform/win/window.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace
{
bool quitRequested = false;

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE || message == WM_DESTROY)
        quitRequested = true;
    return DefWindowProc(window, message, wParam, lParam);
}

VnUInt32 Argb(int r, int g, int b) { return 0xFF000000u | (VnUInt32)r << 16 | (VnUInt32)g << 8 | (VnUInt32)b; }

VnIm2DVertex Vertex(float x, float y, VnUInt32 colour)
{
    VnIm2DVertex v = {};
    v.x = x;
    v.y = y;
    v.z = vnInstance->dOpenDevice.zBufferNear;
    v.rhw = 1.0f;
    v.emissiveColor = colour;
    return v;
}

void DrawScene(VnRaster *chequer)
{
    const VnDevice &device = vnInstance->dOpenDevice;
    // Flat colour, no culling: the strips below are wound either way.
    device.fpRenderStateSet(vnRSTEXTURERASTER, nullptr);
    device.fpRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    // Sky: a vertical gradient, light at the horizon.
    const VnIm2DVertex sky[4] = {Vertex(0, 0, Argb(40, 90, 170)), Vertex(800, 0, Argb(40, 90, 170)),
                                 Vertex(0, 360, Argb(170, 200, 230)), Vertex(800, 360, Argb(170, 200, 230))};
    device.fpIm2DRenderPrimitive(vnPRIMTYPETRISTRIP, sky, 4);
    // Ground and a road running to the horizon, with a centre line.
    const VnIm2DVertex ground[4] = {Vertex(0, 360, Argb(70, 120, 60)), Vertex(800, 360, Argb(70, 120, 60)),
                                    Vertex(0, 600, Argb(50, 90, 40)), Vertex(800, 600, Argb(50, 90, 40))};
    device.fpIm2DRenderPrimitive(vnPRIMTYPETRISTRIP, ground, 4);
    const VnIm2DVertex road[4] = {Vertex(380, 360, Argb(80, 80, 85)), Vertex(420, 360, Argb(80, 80, 85)),
                                  Vertex(100, 600, Argb(60, 60, 65)), Vertex(700, 600, Argb(60, 60, 65))};
    device.fpIm2DRenderPrimitive(vnPRIMTYPETRISTRIP, road, 4);
    for (int i = 0; i < 6; ++i)
    {
        const float y0 = 370.0f + i * 40.0f, y1 = y0 + 20.0f;
        const float w0 = 1.0f + i * 1.2f, w1 = w0 + 0.6f;
        const VnIm2DVertex dash[4] = {Vertex(400 - w0, y0, Argb(240, 230, 120)),
                                      Vertex(400 + w0, y0, Argb(240, 230, 120)),
                                      Vertex(400 - w1, y1, Argb(240, 230, 120)),
                                      Vertex(400 + w1, y1, Argb(240, 230, 120))};
        device.fpIm2DRenderPrimitive(vnPRIMTYPETRISTRIP, dash, 4);
    }
    // A textured raster in the corner, drawn through the raster path.
    if (chequer)
        VnRasterRender(chequer, 16, 16);
}

VnRaster *MakeChequer()
{
    VnRaster *raster = VnRasterCreate(64, 64, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT888);
    if (!raster)
        return nullptr;
    VnUInt8 *texels = VnRasterLock(raster, 0, vnRASTERLOCKWRITE);
    if (!texels)
    {
        VnRasterDestroy(raster);
        return nullptr;
    }
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const VnUInt32 c = ((x / 8 + y / 8) & 1) ? 0xFFF0F0F0u : 0xFFC02020u;
            std::memcpy(texels + y * raster->stride + x * 4, &c, 4);
        }
    VnRasterUnlock(raster);
    return raster;
}

bool SaveShot(VnRaster *frame, const char *path)
{
    VnImage *image = VnImageCreate(frame->width, frame->height, 32);
    if (!image || !VnImageAllocatePixels(image) || !VnImageSetFromRaster(image, frame))
    {
        if (image)
            VnImageDestroy(image);
        return false;
    }
    const bool ok = VtBMPImageWrite(image, path) != nullptr;
    VnImageDestroy(image);
    return ok;
}

int Fail(const char *what)
{
    VnError error;
    VnErrorGet(&error);
    std::fprintf(stderr, "qvtestcard: %s (engine error %d 0x%08X)\n", what, error.pluginID, (unsigned)error.errorCode);
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    int frames = 120;
    const char *shot = nullptr;
    bool recording = false;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else if (!std::strcmp(argv[i], "--recording"))
            recording = true;
        else
        {
            std::fprintf(stderr, "usage: %s [--frames N] [--shot FILE.bmp] [--recording]\n", argv[0]);
            return 2;
        }
    }
    if (!recording)
        D3d9SetBackendFactory(D3d9GlBackendCreate);

    WNDCLASS wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "QvTestCard";
    if (!RegisterClass(&wc))
        return Fail("could not register the window class");
    // A captioned window whose client area is the 800 x 600 picture.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    RECT frame = {0, 0, 800, 600};
    AdjustWindowRect(&frame, style, 0);
    HWND window = CreateWindow("QvTestCard", "Vantor test card", style, 0, 0, frame.right - frame.left,
                               frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
    if (!window)
        return Fail("could not create the window");

    if (!VnEngineInit(nullptr, 0, 0x800000) || !VnEngineOpen(&window))
        return Fail("the engine did not open");
    if (!VnEngineStart())
    {
        VnEngineClose();
        VnEngineTerm();
        return Fail("the engine did not start (no graphics device)");
    }

    int result = 0;
    VnCamera *camera = VnCameraCreate();
    if (camera)
    {
        camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
        camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    }
    if (!camera || !camera->frameBuffer || !camera->zBuffer)
        result = Fail("could not create the camera");
    VnRaster *chequer = result ? nullptr : MakeChequer();

    for (int frame = 0; !result && frame < frames && !quitRequested; ++frame)
    {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
                quitRequested = true;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        VnRGBA clear = {0, 0, 0, 255};
        VnCameraClear(camera, &clear, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
        if (!VnCameraBeginUpdate(camera))
        {
            result = Fail("camera update failed");
            break;
        }
        VnRasterPushContext(camera->frameBuffer);
        DrawScene(chequer);
        VnRasterPopContext();
        VnCameraEndUpdate(camera);
        if (shot && frame == frames - 1 && !SaveShot(camera->frameBuffer, shot))
            result = Fail("could not write the screenshot");
        VnCameraShowRaster(camera, &window, 0);
    }

    if (chequer)
        VnRasterDestroy(chequer);
    if (camera)
    {
        for (VnRaster **r : {&camera->frameBuffer, &camera->zBuffer})
            if (*r)
            {
                VnRasterDestroy(*r);
                *r = nullptr;
            }
        VnCameraDestroy(camera);
    }
    VnEngineStop();
    VnEngineClose();
    VnEngineTerm();
    DestroyWindow(window);
    return result;
}
