// The rear-view mirrors on the recording device: the slide in and out, the
// two image passes (which raster, in which order, with the sky box, the
// world and the alpha atomics), the framed quads over the screen, the
// player's vehicle shown only for the passes it needs, a set-up that fails
// anywhere, and the mirror and reflection made and destroyed by the scene
// through the effect hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "effects/EffectHooks.h"
#include "effects/Mirror.h"
#include "effects/Reflection.h"
#include "framework/AlphaAtomics.h"
#include "objects/CurrentModeView.h"
#include "platform/d3d9/d3d9log.h"
#include "tests/framework/overlay_capture.h"
#include "tests/framework/scene_camera_support.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/bmp/vtbmp.h"
#include "vnsdk/world/baworld.h"

namespace
{
using overlaytest::Draw;
using overlaytest::Draws;

// Thirty of these steps add up to the half second that the mirror takes to open.
constexpr float kFrame = 1.0f / 60.0f;

// What happened during the mirror's passes, in order.
struct Event
{
    std::string what; // "begin", "sky", "world", "alpha"
    // The mirror camera's frame buffer at that moment, which tells the two image passes apart;
    // null when there is no mirror.
    VnRaster *raster;
    uintptr_t zTest, zWrite;
    // The position of the mirror camera's own frame, or the origin when there is no mirror.
    VnV3d eye;
    int32_t playerShown;
};
// Global because the render callbacks are plain functions with no argument for a test's data.
// SetUp empties it for each test.
std::vector<Event> g_events;
// Filled by MakeMirror before RecordBegin is put in its place; RecordBegin passes each call on to
// it.
VnCameraBeginUpdateFunc g_realBegin = nullptr;
// Filled by RecordPasses before RecordSector is put in its place.
VpWorldSectorCallBackRender g_realSector = nullptr;

// The player's vehicle as the mirror sees it through the current-mode view.
class TestView : public CurrentModeView
{
  public:
    VnFrame *frame = nullptr;
    int32_t shown = 1;
    // Calls counted since the view was last reset. A test that sets `shown` directly does not
    // disturb them.
    int32_t shows = 0, hides = 0;
    VnFrame *PlayerFrame() override { return frame; }
    void ShowPlayer() override { shown = 1, ++shows; }
    void HidePlayer() override { shown = 0, ++hides; }
    int32_t PlayerShown() override { return shown; }
} g_view;

// Takes the render states, the raster, the eye and the vehicle's visibility at the moment of the
// call, since the passes change them as they go. Works without a mirror too, and then records null
// and the origin.
void Note(const char *what)
{
    VnCamera *c = g_mirror ? g_mirror->camera : nullptr;
    const VnMatrix *m = c ? VnFrameGetMatrix(VnCameraGetFrame(c)) : nullptr;
    g_events.push_back({what, c ? c->frameBuffer : nullptr, overlaytest::StateOf(vnRSZTESTENABLE),
                        overlaytest::StateOf(vnRSZWRITEENABLE), m ? m->pos : VnV3d{0, 0, 0}, g_view.shown});
}
// Noted before the real begin runs, so the depth states in a "begin" event are those left by
// whatever came before.
VnCamera *RecordBegin(VnCamera *camera)
{
    Note("begin");
    return g_realBegin(camera);
}
// Only notes the call and draws nothing, so the sky atomic can do without a geometry.
VpAtomic *RecordSky(VpAtomic *atomic) { return Note("sky"), atomic; }
VpAtomic *RecordAlpha(VpAtomic *atomic) { return Note("alpha"), atomic; }
// The world calls this once for each sector it draws, so a run of calls is folded into one "world"
// event. The "begin" of the next pass ends the run, and two passes give two events however many
// sectors there are.
VpWorldSector *RecordSector(VpWorldSector *sector)
{
    if (g_events.empty() || g_events.back().what != "world")
        Note("world");
    return g_realSector(sector);
}

bool Near(const VnV3d &a, const VnV3d &b)
{
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

// SetUp leaves the scene, the target vehicle and the recording view ready but makes no mirror, so
// that a test can first write the texture or arrange a failure. The usual order is
// WriteMirrorTexture if wanted, MakeMirror, RecordPasses if the passes matter, then Open.
class MirrorTest : public leveltest::SceneWithCameras
{
  protected:
    void SetUp() override
    {
        Level::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite));
        StartScene("[Camera0]\nFoV.y=1\n", 1);
        // A floor and a wall across the road 30 behind the target.
        UseWorld({{{{-40, 0, -40}, {40, 0, 40}, {40, 0, -40}}},
                  {{{-40, 0, -40}, {-40, 0, 40}, {40, 0, 40}}},
                  {{{-40, 0, -30}, {40, 0, -30}, {40, 20, -30}}},
                  {{{-40, 0, -30}, {40, 20, -30}, {-40, 20, -30}}}});
        target = VpClumpCreate();
        VnFrame *f = VnFrameCreate();
        VnMatrix *m = VnFrameGetMatrix(f);
        // The engine's frames: right = up x at.
        m->right = {1, 0, 0};
        m->up = {0, 1, 0};
        m->at = {0, 0, 1};
        // The expected eye positions in the pass test are worked out from this point.
        m->pos = {2, 1, 0};
        VnFrameUpdateObjects(f);
        VpClumpSetFrame(target, f);
        g_events.clear();
        // The view is global, so its counts and visibility from the previous test are wiped here.
        g_view = TestView();
        g_view.frame = f;
        SetCurrentView(&g_view);
        D3d9LogEnable(1);
        // Drops what was logged so far, so the tests count from a clean start.
        D3d9LogClear();
    }
    void TearDown() override
    {
        D3d9LogEnable(0);
        SetCurrentView(nullptr);
        // The mirror goes before the scene that it was set up with. Some tests have already
        // destroyed it, so the call has to accept that there is none.
        DestroyMirror();
        for (VpClump *c : {target, sky})
            if (c)
            {
                // Fetched while the clump still exists, as there is no other way to the frame
                // afterwards. Only the target's frame was made by this fixture; the sky clump is
                // given none.
                VnFrame *f = VpClumpGetFrame(c);
                VpClumpDestroy(c);
                if (f && c == target)
                    VnFrameDestroy(f);
            }
        sky = nullptr;
        // It still points at the clump destroyed above, and the scene's own tear-down must not
        // find it.
        scene.skybox = nullptr;
        SceneWithCameras::TearDown();
    }
    std::string Particles() const { return root + "Textures/particles/"; }
    // Has to run before MakeMirror, because the mirror reads its background during set-up.
    void WriteMirrorTexture()
    {
        std::filesystem::create_directories(Particles());
        VnImage *image = VnImageCreate(256, 256, 32);
        ASSERT_TRUE(image && VnImageAllocatePixels(image));
        std::memset(image->pixels, 0x80, size_t(image->stride) * 256);
        ASSERT_NE(VtBMPImageWrite(image, (Particles() + "mirror.bmp").c_str()), nullptr);
        VnImageDestroy(image);
    }
    // Makes a working mirror and puts the recorder in front of its camera. The real function has
    // to be saved before it is replaced, or RecordBegin would call itself.
    void MakeMirror()
    {
        ASSERT_EQ(CreateMirror(), 1);
        ASSERT_EQ(InitMirror(&scene), 1);
        g_realBegin = g_mirror->camera->beginUpdate;
        g_mirror->camera->beginUpdate = RecordBegin;
    }
    // A sky box and an alpha atomic behind the target, both recording when
    // they are drawn.
    void RecordPasses()
    {
        sky = VpClumpCreate();
        VpAtomic *a = VpAtomicCreate();
        VpAtomicSetRenderCallBack(a, RecordSky);
        VpClumpAddAtomic(sky, a);
        scene.skybox = sky;
        scene.skyboxVisible = 1;
        g_realSector = VpWorldGetSectorRenderCallBack(scene.world);
        VpWorldSetSectorRenderCallBack(scene.world, RecordSector);
    }
    // Steps the mirror with the open flag set. This advances the slide and renders the two images;
    // putting them on the screen is left to DrawMirror.
    void Open(int frames, float dt = kFrame)
    {
        for (int i = 0; i < frames; ++i)
            RenderMirror(target, dt, 1);
    }

    VpClump *target = nullptr;
    VpClump *sky = nullptr;
};

TEST_F(MirrorTest, OpensInThirtyFramesStaysOpenAndClosesAgain)
{
    MakeMirror();
    // 29 steps come to about 0.483 of the 0.5 seconds, just short of fully open.
    Open(29);
    EXPECT_LT(g_mirror->Slide, 1.0f);
    EXPECT_EQ(MirrorVisible, 1);
    Open(1);
    EXPECT_EQ(g_mirror->Slide, 1.0f);
    Open(20);
    EXPECT_EQ(g_mirror->Slide, 1.0f);
    // After 50 steps the plain sum would be 0.83, so the time is held at 0.5. Without that limit,
    // closing would start late.
    EXPECT_EQ(g_mirror->OpenTime, 0.5f);
    // One step more than the opening took, which leaves room for rounding in the summed time.
    for (int i = 0; i < 31; ++i)
        RenderMirror(target, kFrame, 0);
    EXPECT_EQ(MirrorVisible, 0);
    EXPECT_EQ(g_mirror->OpenTime, 0.0f);
    EXPECT_EQ(DrawMirror(), 0);
}

TEST_F(MirrorTest, ClosedItRendersAndDrawsNothing)
{
    MakeMirror();
    RecordPasses();
    // The log is not empty here, so the clears are compared with the count before the call.
    const size_t clears = D3d9LogCountOf("Clear");
    RenderMirror(target, kFrame, 0);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(D3d9LogCountOf("Clear"), clears);
    overlaytest::CaptureScope capture;
    EXPECT_EQ(DrawMirror(), 0);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(MirrorTest, EachImagePassClearsDrawsSkyWorldAndAlphaRightImageFirst)
{
    MakeMirror();
    RecordPasses();
    // A see-through atomic of the world, deferred by its world pass.
    VpClump *glass = VpClumpCreate();
    VnFrame *gf = VnFrameCreate();
    // Ten behind the vehicle, between it and the wall at z = -30, so it stands in the mirror's
    // view.
    VnFrameGetMatrix(gf)->pos = {2, 1, -10};
    VnFrameUpdateObjects(gf);
    VpClumpSetFrame(glass, gf);
    VpAtomic *pane = VpAtomicCreate();
    VpAtomicSetFrame(pane, gf);
    VpGeometry *g = colltest::GeometryOf({{{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}}});
    VpAtomicSetGeometry(pane, g, 0);
    VpClumpAddAtomic(glass, pane);
    VpWorldAddClump(scene.world, glass);
    VpAtomicSetRenderCallBack(pane, RecordAlpha);
    RegisterAlphaAtomic(pane);

    const size_t clears = D3d9LogCountOf("Clear");
    // A single step of half a second opens the mirror fully.
    Open(1, 0.5f);
    // One clear for each image.
    EXPECT_EQ(D3d9LogCountOf("Clear"), clears + 2);
    std::vector<std::string> order;
    for (const Event &e : g_events)
        order.push_back(e.what);
    EXPECT_EQ(order, (std::vector<std::string>{"begin", "sky", "world", "alpha", "begin", "sky", "world",
                                                "alpha"}));
    ASSERT_EQ(g_events.size(), 8u);
    // Right image into the second raster from the vehicle's other side; the
    // mirror frame looks backwards from 0.5 above the vehicle, the eyes 0.5
    // below that.
    for (int k = 0; k < 2; ++k)
    {
        // The eight events come four to a pass, so 4k is the pass's begin, 4k + 1 its sky and 4k +
        // 2 its world.
        const Event &begin = g_events[size_t(4 * k)], &skyPass = g_events[size_t(4 * k + 1)];
        // Pass 0 fills images[1] and pass 1 fills images[0].
        EXPECT_EQ(begin.raster, g_mirror->images[1 - k]) << k;
        EXPECT_EQ(skyPass.zTest, 0u);
        EXPECT_EQ(skyPass.zWrite, 0u);
        // The sky is drawn with depth test and write off, and the test has to be back on before
        // the world, or the wall and floor would not hide what lies behind them.
        EXPECT_EQ(g_events[size_t(4 * k + 2)].zTest, 1u);
        const float side = k == 0 ? -1.5f : 1.5f; // the mirror frame's right is the vehicle's -right
        // The vehicle stands at x = 2, so the eyes are at 0.5 and then 3.5. Their height is 1 +
        // 0.5 - 0.5 = 1.
        EXPECT_TRUE(Near(begin.eye, {2 + side, 1, 0})) << k << ": " << begin.eye.x << " " << begin.eye.y;
    }
    const VnMatrix *m = VnFrameGetMatrix(VnCameraGetFrame(g_mirror->camera));
    EXPECT_TRUE(Near(m->at, {0, 0, -1}));
    EXPECT_TRUE(Near(m->right, {-1, 0, 0}));
    // images[0] was filled last, so it is the raster still bound to the camera.
    EXPECT_EQ(g_mirror->camera->frameBuffer, g_mirror->images[0]);
    EXPECT_EQ(g_mirror->camera->zBuffer, g_mirror->zRaster);

    // The clump leaves the world and the alpha list before it is destroyed, so that neither is
    // left pointing at it.
    VpWorldRemoveClump(scene.world, glass);
    DestroyAlphaAtomics();
    VpClumpDestroy(glass);
    VpGeometryDestroy(g);
}

TEST_F(MirrorTest, FullyOpenTheFramedImagesLieAtTheScreenEdgesMirrorInverted)
{
    WriteMirrorTexture();
    MakeMirror();
    ASSERT_NE(g_mirror->backgroundRaster, nullptr);
    Open(30);
    overlaytest::CaptureScope capture;
    ASSERT_EQ(DrawMirror(), 1);
    ASSERT_EQ(Draws().size(), 4u);
    const struct
    {
        // Opposite corners of each quad, matched with vertices 0 and 3. An image is 0.125 of the
        // 800 wide screen, or 100, and stands 0.02, or 16, from the edge; its frame reaches 10
        // further on every side. On the images u runs from 1 to 0, which gives the left-right swap
        // of a mirror.
        float x0, y0, x1, y1, u0, v0, u1, v1;
        VnRaster *texture;
        uintptr_t src, dest;
    } want[4] = {
        {6, 165, 126, 435, 0.236328125f, 0, 0, 0.53125f, g_mirror->backgroundRaster, 5, 6},
        {674, 165, 794, 435, 1, 0, 0.763671875f, 0.53125f, g_mirror->backgroundRaster, 5, 6},
        {16, 175, 116, 425, 1, 0, 0, 1, g_mirror->images[0], 2, 1},
        {684, 175, 784, 425, 1, 0, 0, 1, g_mirror->images[1], 2, 1},
    };
    for (int i = 0; i < 4; ++i)
    {
        // The two frames come first and the images after them, since with no depth test a later
        // quad covers an earlier one.
        const Draw &d = Draws()[size_t(i)];
        ASSERT_EQ(d.vertices.size(), 4u);
        EXPECT_NEAR(d.vertices[0].x, want[i].x0, 1e-3) << i;
        EXPECT_NEAR(d.vertices[0].y, want[i].y0, 1e-3) << i;
        EXPECT_NEAR(d.vertices[3].x, want[i].x1, 1e-3) << i;
        EXPECT_NEAR(d.vertices[3].y, want[i].y1, 1e-3) << i;
        EXPECT_EQ(d.vertices[0].u, want[i].u0) << i;
        EXPECT_EQ(d.vertices[0].v, want[i].v0) << i;
        EXPECT_EQ(d.vertices[3].u, want[i].u1) << i;
        EXPECT_EQ(d.vertices[3].v, want[i].v1) << i;
        EXPECT_EQ(d.vertices[0].emissiveColor, 0xFFFFFFFFu) << i;
        EXPECT_EQ(d.texture, uintptr_t(want[i].texture)) << i;
        EXPECT_EQ(d.zTest, 0u);
        EXPECT_EQ(d.srcBlend, want[i].src) << i;
        EXPECT_EQ(d.destBlend, want[i].dest) << i;
    }
    // The images are drawn with another blend pair, so this checks that the usual one is back
    // afterwards.
    EXPECT_EQ(overlaytest::StateOf(vnRSSRCBLEND), 5u);
    EXPECT_EQ(overlaytest::StateOf(vnRSDESTBLEND), 6u);

    // Half closed, the images stand half off the screen.
    for (int i = 0; i < 15; ++i)
        RenderMirror(target, kFrame, 0);
    // The earlier quads are dropped so that indices 2 and 3 below mean the images of this second
    // drawing.
    Draws().clear();
    DrawMirror();
    ASSERT_EQ(Draws().size(), 4u);
    // Fifteen closing steps take the time from 0.5 to 0.25 and the slide to 0.5, so each image
    // moves out by half its width, 50. The left one goes from 16 to 800 * (0.02 - 0.0625) = -34,
    // the right one from 684 to 734. The tolerance allows for the summed time.
    EXPECT_NEAR(Draws()[2].vertices[0].x, 800 * (0.02f - 0.5f * 0.125f), 0.05);
    EXPECT_NEAR(Draws()[3].vertices[0].x, 800 * ((1 - 0.0625f) - 0.02f), 0.05);
}

TEST_F(MirrorTest, WithoutItsTextureTheFramesAreDrawnInTheFrameColour)
{
    MakeMirror();
    EXPECT_TRUE(Logged("Mirror background texture not loaded"));
    Open(30);
    overlaytest::CaptureScope capture;
    ASSERT_EQ(DrawMirror(), 1);
    ASSERT_EQ(Draws().size(), 4u);
    // Only the first two quads are frames; the images after them keep their textures.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Draws()[size_t(i)].texture, 0u);
        // Opaque, with red 48, green 48 and blue 52.
        EXPECT_EQ(Draws()[size_t(i)].vertices[0].emissiveColor, 0xFF303034u);
    }
}

TEST_F(MirrorTest, TheVehicleIsShownForThePassesOnlyWhenHiddenAndLeftAsItWas)
{
    MakeMirror();
    RecordPasses();
    // A cab view hides the vehicle: shown for the passes, hidden again.
    g_view.shown = 0;
    Open(1);
    ASSERT_FALSE(g_events.empty());
    // Each event carries the visibility at its own moment, so this shows that the vehicle was in
    // sight throughout both passes.
    for (const Event &e : g_events)
        EXPECT_EQ(e.playerShown, 1) << e.what;
    EXPECT_EQ(g_view.shown, 0);
    // One showing serves both passes.
    EXPECT_EQ(g_view.shows, 1);

    // Closing behind a chase view, the vehicle stays in sight.
    g_view = TestView();
    g_view.frame = VpClumpGetFrame(target);
    // Uses up the single opening step made above, so that the second half begins with a closed
    // mirror.
    for (int i = 0; i < 10; ++i)
        RenderMirror(target, kFrame, 0);
    EXPECT_EQ(MirrorVisible, 0);
    Open(5);
    for (int i = 0; i < 5; ++i)
        RenderMirror(target, kFrame, 0);
    EXPECT_EQ(g_view.shown, 1);
    EXPECT_EQ(g_view.hides, 0);
    // With the vehicle already in sight the mirror must not touch it at all. A needless hide at
    // the end would leave it missing from a chase view.
    EXPECT_EQ(g_view.shows, 0);
}

TEST_F(MirrorTest, ASetUpThatFailsPartWayLeavesAMirrorThatDoesNothingAndFreesWhatItMade)
{
    WriteMirrorTexture();
    std::set<std::string> lines;
    const char *const kLines[] = {"Could not create mirror raster", "Could not create mirror z raster"};
    int failures = 0;
    // The texture read makes the first texture; out of video memory, a
    // camera texture is not tried in another way.
    const struct
    {
        const char *call;
        // How many calls of that name go through before one fails. With CreateTexture, 0 hits the
        // background, and 1 and 2 hit the two images.
        std::vector<unsigned> skips;
        // What InitMirror should return. Only the background can be done without; an image or the
        // depth raster cannot.
        int32_t made;
    } faults[] = {{"CreateTexture", {0}, 1},
                  {"CreateTexture", {1}, 0},
                  {"CreateTexture", {2}, 0},
                  {"CreateDepthStencilSurface", {0}, 0}};
    for (const auto &f : faults)
    {
        LogInit();
        for (unsigned skip : f.skips)
            D3d9FailCall(f.call, skip, D3DERR_OUTOFVIDEOMEMORY);
        // Called directly, not through MakeMirror, which insists that the set-up succeeds.
        CreateMirror();
        const int32_t made = InitMirror(&scene);
        D3d9LogClear();
        EXPECT_EQ(made, f.made) << f.call << " " << f.skips[0];
        if (!made)
        {
            ++failures;
            // Enough steps to open a working mirror fully, so staying hidden really is due to the
            // failed set-up.
            Open(30);
            EXPECT_EQ(MirrorVisible, 0) << f.call << " " << f.skips[0];
            overlaytest::CaptureScope capture;
            EXPECT_EQ(DrawMirror(), 0);
            EXPECT_TRUE(Draws().empty());
            for (const char *l : kLines)
                if (Logged(l))
                    lines.insert(l);
        }
        // Has to cope with a mirror of which only some parts were made.
        DestroyMirror();
        EXPECT_EQ(g_mirror, nullptr);
    }
    // Makes sure that the three fatal faults really took effect. They give two different messages,
    // as both image rasters share one.
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(lines.size(), 2u);

    // A scene without a world has nowhere to put the camera.
    CreateMirror();
    EXPECT_EQ(InitMirror(nullptr), 0);
    EXPECT_TRUE(Logged("Could not create mirror camera"));
    DestroyMirror();
}

TEST_F(MirrorTest, TheSceneMakesOpensAndDestroysTheMirrorAndTheReflectionThroughTheHooks)
{
    FillEffectHooks(Hooks());
    {
        SCENE withEffects;
        ASSERT_EQ(withEffects.Create(nullptr, 0, 0, 0, 1, 0, nullptr, 1), 1);
        ASSERT_NE(g_mirror, nullptr);
        EXPECT_EQ(g_mirror->ready, 1);
        ASSERT_NE(g_reflection, nullptr);
        EXPECT_EQ(g_reflection->surfaces.count, 0);
        // Through the scene, this flag takes the place of the open argument of RenderMirror.
        withEffects.inCabView = 1;
        // Scene updates alone move the mirror; no Render call is needed for it to open.
        for (int i = 0; i < 30; ++i)
            withEffects.Update(target, kFrame);
        EXPECT_EQ(MirrorVisible, 1);
        EXPECT_EQ(g_mirror->Slide, 1.0f);
        EXPECT_EQ(Hooks().mirrorShown(), 1);
        withEffects.inCabView = 0;
        for (int i = 0; i < 31; ++i)
            withEffects.Update(target, kFrame);
        EXPECT_EQ(Hooks().mirrorShown(), 0);
        // Destroyed by hand, before the scope ends, so that the globals and the log can be
        // checked.
        withEffects.Destroy();
        EXPECT_EQ(g_mirror, nullptr);
        EXPECT_EQ(g_reflection, nullptr);
        EXPECT_TRUE(Logged("Destroying reflection class***************************"));
    }
}
} // namespace
