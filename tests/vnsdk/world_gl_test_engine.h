// The engine on the OpenGL backend (headless llvmpipe) with the world plug-in,
// for the tests that draw through the world's pipelines into an 800 x 600
// camera and read the pixels back; a test skips when no OpenGL device could
// start. With the lights, the camera and the pixel reading those tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/d3d9backend.h"
#include "tests/vnsdk/raster_test_engine.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace worldgltest
{
class GlWorldEngine : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        window = rastertest::OpenTestWindow("QvWorldGlTest");
        ASSERT_NE(window, nullptr);
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        _vnEngineSetDeviceBlock(nullptr);
        ASSERT_TRUE(VnEngineInit(nullptr, 0, 1 << 20));
        ASSERT_TRUE(VpWorldPluginAttach());
        AttachPlugins();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(VnEngineOpen(&window));
        started = VnEngineStart() != 0;
    }
    void TearDown() override
    {
        if (started)
        {
            EXPECT_TRUE(VnEngineStop());
        }
        EXPECT_TRUE(VnEngineClose());
        EXPECT_TRUE(VnEngineTerm());
        D3d9SetBackendFactory(nullptr);
        rastertest::CloseTestWindow(window, "QvWorldGlTest");
    }
    // The plug-ins a test needs beside the world, attached before the engine opens.
    virtual void AttachPlugins() {}

    HWND window = nullptr;
    bool started = false;
};

// A light of `type` and `colour` in `world`, lighting atomics and the world,
// on `frame` when given.
inline VpLight *AddLight(VpWorld *world, VnUInt8 type, VnRGBAReal colour, VnFrame *frame)
{
    VpLight *light = VpLightCreate(type);
    VpLightSetColor(light, &colour);
    VpLightSetFlags(light, vpLIGHTLIGHTATOMICS | vpLIGHTLIGHTWORLD);
    if (frame)
        VpLightSetFrame(light, frame);
    VpWorldAddLight(world, light);
    return light;
}

// A camera at `position` looking along +z, with an 800 x 600 frame buffer
// and z buffer (the test checks that both were made), a view window of
// 0.5 x 0.375 and clip planes at 0.1 and 100.
inline VnCamera *MakeCamera(VnV3d position)
{
    VnCamera *camera = VnCameraCreate();
    VnFrame *frame = VnFrameCreate();
    VnCameraSetFrame(camera, frame);
    frame->modelling.pos = position;
    frame->modelling.flags = 0;
    VnFrameUpdateObjects(frame);
    camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    const VnV2d viewWindow = {0.5f, 0.375f};
    VnCameraSetViewWindow(camera, &viewWindow);
    VnCameraSetNearClipPlane(camera, 0.1f);
    VnCameraSetFarClipPlane(camera, 100);
    return camera;
}

// The camera with its frame and rasters (out of any world first).
inline void DestroyCamera(VnCamera *camera)
{
    VnFrame *frame = VnCameraGetFrame(camera);
    VnCameraSetFrame(camera, nullptr);
    VnFrameDestroy(frame);
    VnRaster *fb = camera->frameBuffer, *zb = camera->zBuffer;
    camera->frameBuffer = camera->zBuffer = nullptr;
    VnRasterDestroy(fb);
    VnRasterDestroy(zb);
    VnCameraDestroy(camera);
}

struct Rgb
{
    int r, g, b;
};

// The colour of a frame-buffer pixel of `bytes` bytes (16-bit 565 or 32-bit
// 8888), each channel on 0..255.
inline Rgb DecodePixel(const VnUInt8 *p, int bytes)
{
    VnUInt32 v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    if (bytes == 2)
        return {static_cast<int>((v >> 11 & 31) * 255 / 31),
                static_cast<int>((v >> 5 & 63) * 255 / 63), static_cast<int>((v & 31) * 255 / 31)};
    return {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255),
            static_cast<int>(v & 255)};
}

// The pixel (x, y) of a locked raster.
inline Rgb PixelAt(const VnRaster *raster, const VnUInt8 *pixels, int x, int y)
{
    const int bytes = raster->depth / 8;
    return DecodePixel(pixels + y * raster->stride + x * bytes, bytes);
}

inline void ExpectNear(Rgb got, Rgb want, int tolerance)
{
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
}
} // namespace worldgltest
