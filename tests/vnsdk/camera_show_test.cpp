// A frame through the driver's camera functions on the recording backend:
// clear, begin update, end update and show, the resize reset and recovery
// from a lost device.
#include "raster_test_engine.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/baresour.h"

using rastertest::Ext;

namespace
{
// Fixture that gives each test a camera on its own frame, with a colour and a Z raster of 800 x
// 600. Tests then drive the camera functions and read the result from two places: the recorded
// device calls and the driver's global state. TearDown copes with a SetUp that stopped half-way,
// since the members start as null.
class CameraShow : public rastertest::WindowedEngine
{
protected:
    void SetUp() override
    {
        WindowedEngine::SetUp();
        // A fatal assertion only leaves the function it is in, so a failed base SetUp has to be
        // noticed here before anything is created on the device.
        if (HasFatalFailure())
            return;
        frame = VnFrameCreate();
        camera = VnCameraCreate();
        ASSERT_TRUE(frame && camera);
        VnCameraSetFrame(camera, frame);
        camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
        camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
        ASSERT_TRUE(camera->frameBuffer && camera->zBuffer);
        // Emptied last, so the calls made while creating the rasters do not enter the counts a
        // test checks.
        D3d9LogClear();
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that failed, when the camera or its rasters may still
        // be null.
        if (camera)
        {
            VnRaster *fb = camera->frameBuffer, *z = camera->zBuffer;
            // Both rasters are taken off the camera before either is destroyed.
            camera->frameBuffer = camera->zBuffer = nullptr;
            if (fb)
                VnRasterDestroy(fb);
            if (z)
                VnRasterDestroy(z);
            // The frame is detached before the camera goes, and is itself destroyed only after
            // that.
            VnCameraSetFrame(camera, nullptr);
            VnCameraDestroy(camera);
        }
        if (frame)
            VnFrameDestroy(frame);
        WindowedEngine::TearDown();
    }

    VnFrame *frame = nullptr;
    VnCamera *camera = nullptr;
};

TEST_F(CameraShow, OneSceneForTwoCameraUpdates)
{
    const VnRGBA blue = {0, 0, 255, 255};
    ASSERT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&blue), 3), nullptr);
    const D3d9CallRecord *clear = D3d9LogLast("Clear");
    ASSERT_NE(clear, nullptr);
    // The stencil flag is expected only when the device's depth buffer has stencil bits.
    const DWORD expectFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (_vnD3D9HasStencil ? D3DCLEAR_STENCIL : 0);
    EXPECT_EQ(clear->args[2], expectFlags);
    // The clear colour reaches the device packed as alpha, red, green, blue: {0, 0, 255, 255}
    // becomes 0xFF0000FF.
    EXPECT_EQ(clear->args[3], 0xFF0000FFu);

    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(_vnD3D9CameraGetCurrent(), camera);
    ASSERT_NE(VnCameraEndUpdate(camera), nullptr);
    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    ASSERT_NE(VnCameraEndUpdate(camera), nullptr);
    EXPECT_EQ(_vnD3D9CameraGetCurrent(), nullptr);
    // The second begin update joins the scene the first one opened. End update leaves it open, and
    // only the show below ends it, so there is one EndScene for each presented frame and not one
    // for each camera.
    EXPECT_EQ(D3d9LogCountOf("BeginScene"), 1u);
    EXPECT_EQ(D3d9LogCountOf("EndScene"), 0u);
    const D3d9CallRecord *viewport = D3d9LogLast("SetViewport");
    EXPECT_NE(viewport, nullptr);

    ASSERT_NE(VnCameraShowRaster(camera, nullptr, 0), nullptr);
    EXPECT_EQ(D3d9LogCountOf("EndScene"), 1u);
    EXPECT_EQ(D3d9LogCountOf("Present"), 1u);
    EXPECT_FALSE(_vnD3D9InScene);
}

TEST_F(CameraShow, ProjectionFollowsTheCamera)
{
    const VnV2d window = {2.0f, 1.0f};
    VnCameraSetViewWindow(camera, &window);
    VnCameraSetNearClipPlane(camera, 1.0f);
    VnCameraSetFarClipPlane(camera, 11.0f);
    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    VnCameraEndUpdate(camera);
    const D3DMATRIX &p = _vnD3D9ProjectionMatrix;
    // The scale is one over the view window: 1 / 2 = 0.5 across and 1 / 1 = 1 up.
    EXPECT_FLOAT_EQ(p._11, 0.5f);
    EXPECT_FLOAT_EQ(p._22, 1.0f);
    // Depth scale is far / (far - near) = 11 / 10, and _43 is minus near times that. At z = 1 this
    // gives 1.1 - 1.1 = 0, and at z = 11 it gives (12.1 - 1.1) / 11 = 1, since _34 = 1 puts z into
    // w.
    EXPECT_FLOAT_EQ(p._33, 11.0f / 10.0f);
    EXPECT_FLOAT_EQ(p._34, 1.0f);
    EXPECT_FLOAT_EQ(p._43, -1.1f);
    EXPECT_FLOAT_EQ(p._44, 0.0f);
    // An identity frame mirrors x only.
    EXPECT_FLOAT_EQ(_vnD3D9ViewMatrix._11, -1.0f);
    EXPECT_FLOAT_EQ(_vnD3D9ViewMatrix._22, 1.0f);
    EXPECT_FLOAT_EQ(_vnD3D9ViewMatrix._33, 1.0f);
    EXPECT_FLOAT_EQ(_vnD3D9ViewMatrix._44, 1.0f);
    VnCameraShowRaster(camera, nullptr, 0);
}

TEST_F(CameraShow, RecoversFromALostDevice)
{
    D3d9SetDeviceLost(_vnD3D9Device, 1);
    EXPECT_EQ(VnCameraBeginUpdate(camera), nullptr);  // lost and not resettable: nothing drawn
    EXPECT_EQ(D3d9LogCountOf("BeginScene"), 0u);
    VnCameraEndUpdate(camera);
    // In state 2 the device is still lost but accepts a Reset, so the next begin update can
    // recover by itself.
    D3d9SetDeviceLost(_vnD3D9Device, 2);
    // Cleared here so that the counts below cover the recovery alone.
    D3d9LogClear();
    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(D3d9LogCountOf("Reset"), 1u);
    EXPECT_EQ(D3d9LogLast("Reset")->result, D3D_OK);
    EXPECT_EQ(D3d9LogCountOf("BeginScene"), 1u);
    VnCameraEndUpdate(camera);
    EXPECT_NE(VnCameraShowRaster(camera, nullptr, 0), nullptr);
    // The Z raster of the window's size still stands for the device's surface.
    EXPECT_EQ(Ext(camera->zBuffer)->texture, _vnD3D9DepthStencilSurface);
}

// Restore callbacks seen, and the window's client width at the last one.
int restores = 0;
// The restore callback takes no argument, so the window it measures and the width it finds pass
// through globals.
LONG restoreClientWidth = 0;
HWND restoreWindow = nullptr;
// Measures the window at the moment of the callback, which lets a test tell whether the window was
// resized before or after restoring.
void CountRestore()
{
    ++restores;
    RECT client = {};
    GetClientRect(restoreWindow, &client);
    restoreClientWidth = client.right;
}

// Begin update while the first Reset it makes is refused, counting restores.
bool BeginAfterARefusedReset(VnCamera *camera, HWND window)
{
    D3d9LogClear();
    D3d9FailCall("Reset", 0, D3DERR_INVALIDCALL);
    // The counter and the window are set before the callback is installed, because begin update
    // may call it at once.
    restores = 0;
    restoreWindow = window;
    VnD3D9SetDeviceRestoreCallBack(CountRestore);
    const bool begun = VnCameraBeginUpdate(camera) != nullptr;
    // Taken out again before returning, so a later Reset does not add to the count.
    VnD3D9SetDeviceRestoreCallBack(nullptr);
    return begun;
}

TEST_F(CameraShow, RefusedResetAfterLossRetriesOnTheDesktopFormat)
{
    D3d9SetDeviceLost(_vnD3D9Device, 2);
    ASSERT_TRUE(BeginAfterARefusedReset(camera, window));
    EXPECT_EQ(restores, 1); // after the Reset that succeeded only
    // The first Reset is the refused one and the second the retry that succeeds.
    EXPECT_EQ(D3d9LogCountOf("Reset"), 2u);
    EXPECT_EQ(D3d9LogCountOf("BeginScene"), 1u);
    D3DDISPLAYMODE desktop = {};
    ASSERT_EQ(_vnD3D9Object->GetAdapterDisplayMode(_vnD3D9Adapter, &desktop), D3D_OK);
    // Mode, present parameters and both cached depths have to change together. If one kept the old
    // format, the driver's state would disagree with the device after the retry.
    EXPECT_EQ(_vnD3D9GetCurrentMode()->format, desktop.Format);
    EXPECT_EQ(_vnD3D9GetCurrentModeDepth(), _vnD3D9FormatDepth(desktop.Format));
    EXPECT_EQ(_vnD3D9GetPresentParameters()->BackBufferFormat, desktop.Format);
    EXPECT_EQ(_vnD3D9GetBackBufferDepth(), _vnD3D9FormatDepth(desktop.Format));
    VnCameraEndUpdate(camera);
    EXPECT_NE(VnCameraShowRaster(camera, nullptr, 0), nullptr);
}

TEST_F(CameraShow, RetraceFlagResetsOnlyOnChange)
{
    // The first show changes the interval and resets the device. The second asks for the same
    // interval and must not, so the count stays at 1 until the flag goes back to 0.
    VnCameraShowRaster(camera, nullptr, 1);
    VnCameraShowRaster(camera, nullptr, 1);
    EXPECT_EQ(D3d9LogCountOf("Reset"), 1u);
    EXPECT_EQ(_vnD3D9GetPresentParameters()->PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    VnCameraShowRaster(camera, nullptr, 0);
    EXPECT_EQ(D3d9LogCountOf("Reset"), 2u);
    EXPECT_EQ(_vnD3D9GetPresentParameters()->PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
}

TEST_F(CameraShow, ResizedWindowResetsBeforeDrawing)
{
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER));
    RECT client = {};
    GetClientRect(window, &client);
    // The sizes below assume that the client area equals the size asked for, so this is checked
    // first.
    ASSERT_EQ(client.right, 640);
    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    // The change of size is picked up by begin update itself, and the mode and the camera's own
    // raster both follow it to 640 x 480.
    EXPECT_EQ(D3d9LogCountOf("Reset"), 1u);
    EXPECT_EQ(_vnD3D9GetCurrentMode()->width, 640u);
    EXPECT_EQ(_vnD3D9GetCurrentMode()->height, 480u);
    EXPECT_EQ(camera->frameBuffer->width, 640);
    EXPECT_EQ(camera->frameBuffer->height, 480);
    VnCameraEndUpdate(camera);
    VnCameraShowRaster(camera, nullptr, 0);
}

TEST_F(CameraShow, RefusedResizeGoesBackToTheModeSizeBeforeRestoring)
{
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(BeginAfterARefusedReset(camera, window));
    // The Reset for the new size is refused, and the second one goes back to the mode's 800
    // pixels, so the resize is undone instead of leaving the device lost.
    EXPECT_EQ(D3d9LogCountOf("Reset"), 2u);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(restoreClientWidth, 800); // the window was sized back first
    EXPECT_EQ(_vnD3D9GetCurrentMode()->width, 800u);
    EXPECT_EQ(_vnD3D9GetPresentParameters()->BackBufferWidth, 800u);
    VnCameraEndUpdate(camera);
}

TEST_F(CameraShow, CameraTextureWithoutRenderTargetGetsTheImage)
{
    VnRaster *target = VnRasterCreate(64, 64, 0, vnRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    // A camera texture refused as a render target falls back to a plain
    // texture filled from the back buffer.
    IDirect3DTexture9 *plain = nullptr;
    // Usage 0 makes this a texture that cannot be a render target.
    ASSERT_EQ(_vnD3D9Device->CreateTexture(64, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    // The raster drops its old texture and takes over the reference CreateTexture returned, so the
    // test does not release the plain one itself.
    Ext(target)->texture->Release();
    Ext(target)->texture = plain;
    VnRaster *saved = camera->frameBuffer;
    camera->frameBuffer = target;
    D3d9LogClear();
    ASSERT_NE(VnCameraBeginUpdate(camera), nullptr);
    // Begin update notes that the image has to be copied, and end update makes the copy with a
    // single StretchRect and clears the note.
    EXPECT_TRUE(_vnD3D9CopyAtEnd);
    VnCameraEndUpdate(camera);
    EXPECT_FALSE(_vnD3D9CopyAtEnd);
    EXPECT_EQ(D3d9LogCountOf("StretchRect"), 1u);
    // The fixture's raster goes back before the show and before the target is destroyed, so the
    // camera never points at a dead raster and TearDown finds what SetUp made.
    camera->frameBuffer = saved;
    VnCameraShowRaster(camera, nullptr, 0);
    VnRasterDestroy(target);
}
// The arena's current and older lists trade places once per shown frame, so
// the list an entry lands in tells how often the show aged the arena.
TEST_F(CameraShow, ShowAgesTheResourceArenaOnce)
{
    // With one aging, the first entry stays in its list and the second goes into the other one.
    // The list head's address, taken from the lone first entry, serves as the list's identity in
    // the checks below.
    VnResEntry *before = nullptr, *after = nullptr;
    ASSERT_NE(VnResourcesAllocateResEntry(nullptr, &before, 16, nullptr), nullptr);
    const VnLLLink *firstList = before->link.next;  // alone: its next is the list head
    ASSERT_NE(VnCameraShowRaster(camera, nullptr, 0), nullptr);
    ASSERT_NE(VnResourcesAllocateResEntry(nullptr, &after, 16, nullptr), nullptr);
    EXPECT_NE(after->link.next, &before->link);  // not aged: both in the current list
    EXPECT_EQ(before->link.next, firstList);     // aged twice: moved into the other list
    EXPECT_NE(after->link.next, firstList);
    EXPECT_EQ(D3d9LogCountOf("Present"), 1u);
    VnResourcesFreeResEntry(after);
    VnResourcesFreeResEntry(before);
}
} // namespace
