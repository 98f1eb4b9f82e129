// The logo plug-in: its picture, its place on the camera raster, the draw at
// the end of a camera update and the render states around it; and the
// world toolkit's sector count.
#include <cstdint>
#include <vector>

#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/plugin/logo/vplogo.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/world/vtworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// Render states by number (the driver's header clashes with the world's).
enum : VnInt32
{
    vnRSTEXTURERASTER = 1,
    vnRSTEXTUREADDRESSU = 3,
    vnRSTEXTUREADDRESSV = 4,
    vnRSZTESTENABLE = 6,
    vnRSZWRITEENABLE = 8,
    vnRSTEXTUREFILTER = 9,
    vnRSSRCBLEND = 10,
    vnRSDESTBLEND = 11,
    vnRSVERTEXALPHAENABLE = 12,
    vnRSCULLMODE = 20,
};
// The order here fixes the index of each value that States returns; the expected list in the
// 800x600 test is written in the same order.
constexpr VnInt32 kStates[10] = {vnRSZTESTENABLE, vnRSZWRITEENABLE,  vnRSVERTEXALPHAENABLE, vnRSSRCBLEND,
                                 vnRSDESTBLEND,   vnRSTEXTURERASTER, vnRSTEXTUREFILTER,     vnRSCULLMODE,
                                 vnRSTEXTUREADDRESSU, vnRSTEXTUREADDRESSV};

std::vector<uintptr_t> States()
{
    std::vector<uintptr_t> out;
    for (VnInt32 s : kStates)
    {
        // Wide enough for a raster pointer, and zeroed each time so that a getter that writes only
        // a 32-bit value leaves no stale upper half.
        uintptr_t v = 0;
        vnInstance->dOpenDevice.fpRenderStateGet(s, &v);
        out.push_back(v);
    }
    return out;
}

// One captured primitive with the render states in force while it was drawn, not those before or
// after.
struct Draw
{
    VnInt32 type;
    std::vector<VnIm2DVertex> vertices;
    std::vector<uintptr_t> states;
};
std::vector<Draw> draws;

// Takes the place of the device's 2D primitive function. It copies the vertices, as the caller's
// array need not outlive the call, and reads the states at once because the logo puts them back
// afterwards. Returning 1 reports success.
VnInt32 Capture(VnInt32 type, const VnIm2DVertex *vertices, VnInt32 count)
{
    draws.push_back({type, std::vector<VnIm2DVertex>(vertices, vertices + count), States()});
    return 1;
}

class LogoTest : public worldtest::WorldEngine
{
protected:
    void RegisterPlugins() override { ASSERT_TRUE(VpLogoPluginAttach()); }
    void SetUp() override
    {
        WorldEngine::SetUp();
        draws.clear();
        // The device's function table belongs to the running engine, so it is patched after the
        // base SetUp and put back before the base TearDown.
        saved = vnInstance->dOpenDevice.fpIm2DRenderPrimitive;
        vnInstance->dOpenDevice.fpIm2DRenderPrimitive = Capture;
    }
    void TearDown() override
    {
        vnInstance->dOpenDevice.fpIm2DRenderPrimitive = saved;
        for (VnCamera *c : cameras)
        {
            VnRasterDestroy(c->frameBuffer);
            VnRasterDestroy(c->zBuffer);
            c->frameBuffer = c->zBuffer = nullptr;
            // The frame has to be fetched while the camera still exists, as nothing else remembers
            // it.
            VnFrame *f = VnCameraGetFrame(c);
            VnCameraDestroy(c);
            VnFrameDestroy(f);
        }
        WorldEngine::TearDown();
    }
    // Makes a camera with its own rasters and frame and registers it, so that TearDown releases
    // all of them. The near plane of 0.5 shows up again as rhw 1 / 0.5 = 2 in the vertices.
    VnCamera *MakeCamera(VnInt32 w, VnInt32 h, VnV2d window)
    {
        VnCamera *c = VnCameraCreate();
        c->frameBuffer = VnRasterCreate(w, h, 0, vnRASTERTYPECAMERA);
        c->zBuffer = VnRasterCreate(w, h, 0, vnRASTERTYPEZBUFFER);
        VnCameraSetFrame(c, VnFrameCreate());
        VnCameraSetViewWindow(c, &window);
        VnCameraSetNearClipPlane(c, 0.5f);
        cameras.push_back(c);
        return c;
    }
    // One camera update; the logo's place in it. The test engine has no
    // window, so the device refuses the scene, but every hook still runs.
    VpLogoGlobals Update(VnCamera *c)
    {
        VnCameraBeginUpdate(c);
        EXPECT_EQ(vnInstance->curCamera, c);
        // Copied by value between begin and end, since the placement is shared by all cameras and
        // the next update overwrites it.
        const VpLogoGlobals placed = *_vpLogoGetGlobals();
        VnCameraEndUpdate(c);
        EXPECT_EQ(vnInstance->curCamera, nullptr);
        return placed;
    }

    VnIm2DRenderPrimitiveFunction saved = nullptr;
    std::vector<VnCamera *> cameras;
};

TEST_F(LogoTest, IsOurOwnBadgeOnATextureRaster)
{
    const VnUInt8 *p = _vpLogoGetPixels();
    // The picture is 128 pixels of 4 bytes to a row, 512 bytes, with alpha in the fourth byte.
    // Pixel (127, 63) has its alpha at 63 * 512 + 127 * 4 + 3 = 32767, the last byte.
    const auto alpha = [p](int x, int y) { return p[y * 512 + x * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);     // rounded corners see through
    EXPECT_EQ(alpha(127, 63), 0);
    EXPECT_EQ(alpha(64, 2), 255);  // the rim
    EXPECT_GT(alpha(10, 32), 150); // the badge
    const VpLogoGlobals *g = _vpLogoGetGlobals();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->raster, nullptr);
    EXPECT_EQ(VnRasterGetType(g->raster), vnRASTERTYPETEXTURE);
    EXPECT_EQ(g->position, vpLOGOPOSITIONLOWERLEFT);
}

TEST_F(LogoTest, DrawsAtTheLowerLeftOf800x600AndRestoresTheRenderStates)
{
    VnCamera *c = MakeCamera(800, 600, {0.5f, 0.375f});
    // New cameras show no logo until asked to.
    EXPECT_EQ(VpLogoGetState(c), 0);
    VpLogoGlobals placed = Update(c);
    EXPECT_TRUE(draws.empty());
    // The call returns the state before it, so switching on twice answers 0 and then 1.
    EXPECT_EQ(VpLogoSetState(c, 1), 0);
    EXPECT_EQ(VpLogoSetState(c, 1), 1);

    const VnDevice &d = vnInstance->dOpenDevice;
    const auto value = [](uintptr_t v) { return reinterpret_cast<void *>(v); };
    // These values differ from the ones the logo draws with, such as source blend 2 against 5 and
    // culling 2 against 1, so a state it fails to put back shows up in the last comparison.
    d.fpRenderStateSet(vnRSZTESTENABLE, value(1));
    d.fpRenderStateSet(vnRSZWRITEENABLE, value(1));
    d.fpRenderStateSet(vnRSSRCBLEND, value(2));
    d.fpRenderStateSet(vnRSDESTBLEND, value(1));
    d.fpRenderStateSet(vnRSTEXTUREFILTER, value(1));
    d.fpRenderStateSet(vnRSCULLMODE, value(2));
    d.fpRenderStateSet(vnRSTEXTUREADDRESSU, value(3));
    d.fpRenderStateSet(vnRSTEXTUREADDRESSV, value(3));
    const std::vector<uintptr_t> before = States();

    placed = Update(c);
    EXPECT_EQ(placed.x, 16);
    // The logo is a tenth of the raster wide, 80, and ends 24 pixels above the bottom edge: 600 -
    // 24 - 40 = 536.
    EXPECT_EQ(placed.y, 536);
    EXPECT_EQ(placed.width, 80);
    EXPECT_EQ(placed.height, 40);
    ASSERT_EQ(draws.size(), 1u);
    const Draw &draw = draws[0];
    EXPECT_EQ(draw.type, vnPRIMTYPETRIFAN);
    ASSERT_EQ(draw.vertices.size(), 4u);
    // Each row is x, y, u, v. The fan runs from the top left down and round to the top right, with
    // v growing downwards like the screen's y.
    const float corners[4][4] = {{16, 536, 0, 0}, {16, 576, 0, 1}, {96, 576, 1, 1}, {96, 536, 1, 0}};
    for (int i = 0; i < 4; ++i)
    {
        const VnIm2DVertex &v = draw.vertices[static_cast<size_t>(i)];
        EXPECT_EQ(v.x, corners[i][0]) << i;
        EXPECT_EQ(v.y, corners[i][1]) << i;
        EXPECT_EQ(v.u, corners[i][2]) << i;
        EXPECT_EQ(v.v, corners[i][3]) << i;
        EXPECT_EQ(v.z, d.zBufferNear);
        EXPECT_EQ(v.rhw, 2.0f);
        EXPECT_EQ(v.emissiveColor, 0xFFFFFFFFu);
    }
    // In the order of kStates: no depth test or write, vertex alpha off, blends 5 and 6, then the
    // logo's raster, filter, culling and the two address modes.
    const std::vector<uintptr_t> during = {0, 0, 0, 5, 6, reinterpret_cast<uintptr_t>(placed.raster), 2, 1, 1, 1};
    EXPECT_EQ(draw.states, during);
    EXPECT_EQ(States(), before);

    // Off again: nothing drawn.
    EXPECT_EQ(VpLogoSetState(c, 0), 1);
    Update(c);
    EXPECT_EQ(draws.size(), 1u);
}

TEST_F(LogoTest, PlacementFollowsTheRasterAndTheViewWindow)
{
    // At 640 x 480 the top is 480 - 24 - 32 = 424. In the tall view the height stops at 100 - 48 =
    // 52, and the width shrinks with it to 10 instead of a tenth of 200. A window height of 0
    // gives no ratio to work with, so the placement stays all zero.
    struct Case
    {
        VnInt32 w, h;
        VnV2d window;
        VnInt32 x, y, width, height;
        bool drawn;
    } cases[] = {
        {640, 480, {0.5f, 0.375f}, 16, 424, 64, 32, true},
        // A tall view: the height is held to the raster less 48 pixels.
        {200, 100, {1.0f, 0.05f}, 16, 24, 10, 52, true},
        // No aspect: no logo.
        {200, 100, {1.0f, 0.0f}, 0, 0, 0, 0, false},
    };
    for (const Case &k : cases)
    {
        // Each case makes another camera, while the capture list would go on growing.
        draws.clear();
        VnCamera *c = MakeCamera(k.w, k.h, k.window);
        VpLogoSetState(c, 1);
        const VpLogoGlobals placed = Update(c);
        EXPECT_EQ(placed.x, k.x) << k.w << "x" << k.h;
        EXPECT_EQ(placed.y, k.y) << k.w << "x" << k.h;
        EXPECT_EQ(placed.width, k.width) << k.w << "x" << k.h;
        EXPECT_EQ(placed.height, k.height) << k.w << "x" << k.h;
        EXPECT_EQ(draws.size(), k.drawn ? 1u : 0u) << k.w << "x" << k.h;
    }
}

TEST_F(LogoTest, ASubRasterViewPlacesTheLogoInsideItsRectangle)
{
    // A 400 x 300 view at (100, 50) of the 800 x 600 raster.
    VnCamera *c = MakeCamera(800, 600, {0.5f, 0.375f});
    VnRaster *whole = c->frameBuffer;
    // Created without pixels or size, since VnRasterSubRaster gives it its rectangle inside the
    // whole raster.
    VnRaster *view = VnRasterCreate(0, 0, 0, vnRASTERTYPECAMERA | vnRASTERDONTALLOCATE);
    const VnRect rect = {100, 50, 400, 300};
    ASSERT_NE(VnRasterSubRaster(view, whole, &rect), nullptr);
    c->frameBuffer = view;
    VpLogoSetState(c, 1);
    const VpLogoGlobals placed = Update(c);
    // Offsets are added to the view's own corner: 100 + 16 = 116 across, and 50 + 300 - 24 - 20 =
    // 306 down. The size follows the view's width of 400, not the 800 of the whole raster.
    EXPECT_EQ(placed.x, 116);
    EXPECT_EQ(placed.y, 306);
    EXPECT_EQ(placed.width, 40);
    EXPECT_EQ(placed.height, 20);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertices[2].x, 156.0f);
    EXPECT_EQ(draws[0].vertices[2].y, 326.0f);
    // TearDown destroys whatever raster the camera holds, so the whole one must be back before the
    // view goes.
    c->frameBuffer = whole;
    VnRasterDestroy(view);
}

TEST_F(LogoTest, CamerasKeepTheirWorldHooksBehindTheLogo)
{
    // The world linkage wraps begin and end update too: the stamp and the
    // current world still follow each update with the logo on.
    const VnBBox box = {{10, 10, 10}, {-10, -10, -10}};
    VpWorld *world = VpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    VnCamera *c = MakeCamera(800, 600, {0.5f, 0.375f});
    VpLogoSetState(c, 1);
    VpWorldAddCamera(world, c);
    const VnUInt16 stamp = vnInstance->renderFrame;
    VnCameraBeginUpdate(c);
    EXPECT_EQ(vnInstance->curWorld, world);
    // The stamp is 16 bits wide; the cast lets 65535 be followed by 0.
    EXPECT_EQ(vnInstance->renderFrame, static_cast<VnUInt16>(stamp + 1));
    VnCameraEndUpdate(c);
    EXPECT_EQ(vnInstance->curWorld, nullptr);
    EXPECT_EQ(draws.size(), 1u);
    VpWorldRemoveCamera(world, c);
    VpWorldDestroy(world);
}

TEST_F(LogoTest, TheWorldToolkitCountsSectors)
{
    const VnBBox box = {{1, 1, 1}, {0, 0, 0}};
    VpWorld *world = VpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(VtWorldGetNumWorldSectors(world), 1);
    VpWorldDestroy(world);
    // Clears earlier errors, so the one taken below can only come from the null call.
    coretest::TakeError();
    EXPECT_EQ(VtWorldGetNumWorldSectors(nullptr), -1);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORNULLARG);
}
} // namespace
