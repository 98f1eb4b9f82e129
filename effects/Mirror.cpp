/*
 * Renders the world twice per call from a backward-facing camera, once for each eye, into two
 * camera textures, and draws these later as framed quads that slide in from the screen's edges.
 * `ready` gates both steps, so Init has to succeed first; Render then sets the slide and the
 * visible flag that Draw reads. One camera, frame and z raster serve both images, with only the
 * colour raster and the eye changed between passes. The free functions wrap a single global mirror
 * and accept its absence.
 */
#include "effects/Mirror.h"

#include <cstdio>
#include <new>

#include "framework/AlphaAtomics.h"
#include "framework/Manager.h"
#include "framework/OverlayQuad.h"
#include "framework/Scene.h"
#include "framework/SceneStates.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/pvs/rppvs.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

Mirror *g_mirror = nullptr;
int32_t MirrorVisible = 0;

namespace
{
// The images' place on the screen, as fractions of its size.
constexpr float kEdgeGap = 0.02f;
// Top and bottom add up to 1, which centres the images: on a 480 high screen they take rows 140 to
// 340.
constexpr float kTop = 0.29166666f;
constexpr float kBottom = 0.7083333f;
// The frame round each image, in pixels on every side, and where the two
// frame pictures lie in the texture (each drawn mirror-inverted).
constexpr float kFrameBorder = 10.0f;
// The two frame pictures are equally wide, as 1 - 0.763671875 = 0.236328125.
constexpr float kLeftFrameU = 0.236328125f;
constexpr float kRightFrameU = 0.763671875f;
constexpr float kFrameV = 0.53125f;
// Without its texture a frame is drawn in the frame picture's colour.
constexpr uint32_t kFrameColour = 0xFF303034u; // (48, 48, 52)
// The eyes: 1.5 to each side of the vehicle and 0.5 down from the mirror
// frame, which stands 0.5 above the vehicle's frame.
constexpr float kEyeSide = 1.5f;
constexpr float kEyeDrop = 0.5f;
constexpr float kRaise = 0.5f;

void *State(uintptr_t v) { return reinterpret_cast<void *>(v); }

VnV3d Add(const VnV3d &a, const VnV3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VnV3d Mul(const VnV3d &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
VnV3d Neg(const VnV3d &a) { return {-a.x, -a.y, -a.z}; }

// The followed matrix: the target's frame, else the player's vehicle.
const VnMatrix *FollowedMatrix(VpClump *target)
{
    VnFrame *f = target ? VpClumpGetFrame(target) : nullptr;
    if (!f)
        if (CurrentModeView *view = CurrentView())
            f = view->PlayerFrame();
    return f ? VnFrameGetWorldMatrix(f) : nullptr;
}

// Shows the player's vehicle for the mirror's passes when it is hidden (a
// cab view hides it) and puts it back as it was afterwards.
class PlayerShownForPasses
{
  public:
    // The view is remembered only when the vehicle was hidden, so the destructor leaves one that
    // was already shown alone.
    PlayerShownForPasses()
    {
        CurrentModeView *view = CurrentView();
        if (view && view->PlayerFrame() && !view->PlayerShown())
        {
            view->ShowPlayer();
            shown = view;
        }
    }
    ~PlayerShownForPasses()
    {
        if (shown)
            shown->HidePlayer();
    }
    PlayerShownForPasses(const PlayerShownForPasses &) = delete;
    PlayerShownForPasses &operator=(const PlayerShownForPasses &) = delete;

  private:
    CurrentModeView *shown = nullptr;
};
} // namespace

// The camera is taken out of the world and loses its frame and rasters before any of these is
// destroyed, so it never points at something freed. Each member is tested because Init can stop
// halfway.
Mirror::~Mirror()
{
    if (camera)
    {
        if (VpWorld *w = VnCameraGetWorld(camera))
            VpWorldRemoveCamera(w, camera);
        VnCameraSetFrame(camera, nullptr);
        camera->frameBuffer = nullptr;
        camera->zBuffer = nullptr;
    }
    if (frame)
        VnFrameDestroy(frame);
    for (VnRaster *r : {zRaster, images[1], images[0]})
        if (r)
            VnRasterDestroy(r);
    if (camera)
        VnCameraDestroy(camera);
    if (background)
        VnTextureDestroy(background);
}

// `ready` is cleared first and set last, so each early return leaves the mirror switched off.
// Resources are made only where they are missing, which lets Init run again after a failure.
int32_t Mirror::Init(SCENE *forScene)
{
    scene = forScene;
    MirrorVisible = 0;
    OpenTime = 0.0f;
    Slide = 0.0f;
    OpenTimeMax = 0.5f;
    Width = 0.125f;
    farClip = 200.0f;
    nearClip = 0.1f;
    ready = 0;

    char folder[kManagerFolder + 16];
    std::snprintf(folder, sizeof folder, "%s\\particles\\", g_manager ? g_manager->texturesFolder : ".");
    VnImageSetPath(folder);
    if (!background)
        background = ReadOverlayTexture("mirror");
    // Not a failure: Draw falls back to plain coloured frames.
    if (!background)
        Log("Mirror background texture not loaded");
    backgroundRaster = background ? VnTextureGetRaster(background) : nullptr;

    for (VnRaster *&image : images)
        if (!image)
            image = VnRasterCreate(kImageSize, kImageSize, 0, vnRASTERTYPECAMERATEXTURE);
    if (!images[0] || !images[1])
    {
        Log("Could not create mirror raster");
        return 0;
    }
    if (!zRaster)
        zRaster = VnRasterCreate(kImageSize, kImageSize, 0, vnRASTERTYPEZBUFFER);
    if (!zRaster)
    {
        Log("Could not create mirror z raster");
        return 0;
    }
    if (!frame)
        frame = VnFrameCreate();
    if (!frame)
    {
        Log("Could not create reflect mirror frame");
        return 0;
    }
    if (!camera)
        camera = VnCameraCreate();
    if (!camera || !scene || !scene->world)
    {
        Log("Could not create mirror camera");
        return 0;
    }
    camera->frameBuffer = images[0];
    camera->zBuffer = zRaster;
    VnCameraSetFrame(camera, frame);
    VnCameraSetFarClipPlane(camera, farClip);
    VnCameraSetNearClipPlane(camera, nearClip);
    const OverlayArea screen = OverlayAreaOf(scene->camera);
    // The window keeps the screen's proportions: 640 by 480 gives 0.6 by 0.45.
    viewWindow = {0.6f, 0.6f * screen.height / screen.width};
    VnCameraSetViewWindow(camera, &viewWindow);
    if (!VnCameraGetWorld(camera))
        VpWorldAddCamera(scene->world, camera);
    ready = 1;
    return 1;
}

// Renders one eye's view into `image`. The frame's axes must already be set by Render, as only the
// position is written here.
void Mirror::RenderImage(VnRaster *image, const VnV3d &eye)
{
    VnMatrix *m = VnFrameGetMatrix(frame);
    m->pos = eye;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    camera->frameBuffer = image;
    VnRGBA clear = {scene->clearColour[0], scene->clearColour[1], scene->clearColour[2], 255};
    VnCameraClear(camera, &clear, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
    if (!VnCameraBeginUpdate(camera))
    {
        Log("Error rendering world mirror cam");
        return;
    }
    if (scene->skybox && scene->skyboxVisible)
    {
        // With depth off the sky leaves nothing behind that could hide the world drawn after it.
        SceneSetDepth(0);
        if (!VpClumpRender(scene->skybox))
            Log("Error closing mirror skybox camera");
        SceneSetDepth(1);
    }
    VpWorld *world = scene->world;
    const bool pvs = scene->worldHasPVS != 0;
    // Visibility is worked out for this eye, and the hook is taken off again so that later renders
    // are not culled from the mirror's position.
    if (pvs)
    {
        VpPVSHook(world);
        VpPVSSetViewPosition(world, &eye);
    }
    if (!VpWorldRender(world))
        Log("Error rendering world mirror cam");
    if (pvs)
        VpPVSUnhook(world);
    // Drawn over the finished world, and before the camera's update ends.
    RenderAlphaAtomics();
    VnCameraEndUpdate(camera);
}

void Mirror::Render(VpClump *target, float dt, int32_t open)
{
    if (!ready)
        return;
    OpenTime += open ? dt : -dt;
    // Written as a negation so that a NaN time closes the mirror as well. While it stays closed
    // each call ends here and renders nothing.
    if (!(OpenTime >= 0.0f))
    {
        OpenTime = 0.0f;
        Slide = 0.0f;
        MirrorVisible = 0;
        return;
    }
    // With the limit at 0.5 s, an OpenTime of 0.1 gives a Slide of 0.2.
    if (OpenTime < OpenTimeMax)
        Slide = OpenTime / OpenTimeMax;
    else
    {
        OpenTime = OpenTimeMax;
        Slide = 1.0f;
    }
    MirrorVisible = 1;

    // The slide has already moved on by now, so without a frame to follow the images just keep
    // their last contents.
    const VnMatrix *followed = FollowedMatrix(target);
    if (!followed || !scene->world || VnCameraGetWorld(camera) != scene->world)
        return;
    // Looking backwards from above the followed frame.
    VnMatrix *m = VnFrameGetMatrix(frame);
    // Turning two axes round and keeping the third is a half turn about up. Negating `at` alone
    // would change the frame's handedness.
    m->right = Neg(followed->right);
    m->up = followed->up;
    m->at = Neg(followed->at);
    const VnV3d base = {followed->pos.x, followed->pos.y + kRaise, followed->pos.z};
    // `right` is the camera's axis, already negated, so its plus side is opposite to the followed
    // frame's. For an upright vehicle kRaise and kEyeDrop cancel out and the eyes sit at its own
    // height.
    const VnV3d right = m->right, down = Mul(m->up, -kEyeDrop);

    // Lives to the end of the function, so it covers both passes.
    PlayerShownForPasses showing;
    RenderImage(images[1], Add(Add(base, Mul(right, kEyeSide)), down));
    RenderImage(images[0], Add(Add(base, Mul(right, -kEyeSide)), down));
    camera->frameBuffer = images[0];
}

int32_t Mirror::Draw()
{
    if (!ready || !MirrorVisible)
        return 0;
    const OverlayArea area = OverlayAreaOf(scene ? scene->camera : nullptr);
    const float w = area.width, h = area.height;
    const float size = w * Width;
    // On a 640 wide screen an image is 80 wide. Its left edge goes from -67.2 to 12.8 on the left
    // side and from 627.2 to 547.2 on the right as Slide goes from 0 to 1.
    const float left = w * (kEdgeGap - (1.0f - Slide) * Width);
    const float right = w * ((1.0f - Width * Slide) - kEdgeGap);
    const float top = h * kTop, bottom = h * kBottom;
    const float b = kFrameBorder;

    SetOverlayStates(backgroundRaster);
    const uint32_t frameColour = backgroundRaster ? 0xFFFFFFFFu : kFrameColour;
    // The frames go first; the images then cover all but their border.
    DrawOverlayQuad(left - b, top - b, left + size + b, bottom + b, kLeftFrameU, 0.0f, 0.0f, kFrameV, frameColour,
                    area.rhw);
    DrawOverlayQuad(right - b, top - b, right + size + b, bottom + b, 1.0f, 0.0f, kRightFrameU, kFrameV,
                    frameColour, area.rhw);

    // The images opaque, mirror-inverted.
    VnRenderStateSet(vnRSSRCBLEND, State(2));
    VnRenderStateSet(vnRSDESTBLEND, State(1));
    VnRenderStateSet(vnRSTEXTURERASTER, images[0]);
    DrawOverlayQuad(left, top, left + size, bottom, 1.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, area.rhw);
    VnRenderStateSet(vnRSTEXTURERASTER, images[1]);
    DrawOverlayQuad(right, top, right + size, bottom, 1.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, area.rhw);
    RestoreOverlayBlend();
    return 1;
}

int32_t CreateMirror()
{
    // A failed allocation leaves the global null, which the other entry points test for.
    if (!g_mirror)
        g_mirror = new (std::nothrow) Mirror();
    return 1;
}

int32_t InitMirror(SCENE *scene)
{
    return g_mirror ? g_mirror->Init(scene) : 0;
}

void RenderMirror(VpClump *target, float dt, int32_t open)
{
    if (g_mirror)
        g_mirror->Render(target, dt, open);
}

int32_t DrawMirror()
{
    return g_mirror ? g_mirror->Draw() : 0;
}

int32_t DestroyMirror()
{
    delete g_mirror;
    g_mirror = nullptr;
    MirrorVisible = 0;
    return 1;
}
