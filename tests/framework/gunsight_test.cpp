// The scope and its gun sight: the shot and the reload, the zoom onto what
// the sight's ray meets, the scope's turn limits, the target lists, hits on
// people, vehicles and the world of a small level, the overlay handed to the
// device, and the scene's switch into and out of camera 4.
#include <cmath>
#include <string>
#include <vector>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "tests/framework/overlay_capture.h"
#include "tests/framework/scene_camera_support.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/bmp/vtbmp.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using colltest::Tri;

// A square of side 2 * half in the plane through `centre` across `axis` (0
// x, 2 z), wound both ways so that a line meets it from either side.
std::vector<Tri> Square(VnV3d centre, int axis, float half)
{
    const auto at = [&](float a, float b) {
        return axis == 0 ? VnV3d{centre.x, centre.y + a, centre.z + b} : VnV3d{centre.x + a, centre.y + b, centre.z};
    };
    const VnV3d p[4] = {at(-half, -half), at(half, -half), at(half, half), at(-half, half)};
    return {{{p[0], p[1], p[2]}}, {{p[0], p[2], p[3]}}, {{p[0], p[2], p[1]}}, {{p[0], p[3], p[2]}}};
}

using overlaytest::Capture;
using overlaytest::Draw;
using overlaytest::StateOf;
std::vector<Draw> &g_draws = overlaytest::Draws();

// What the scene's gun-sight hooks were handed.
struct ShotSeen
{
    int persons = 0, walls = 0;
    VnFrame *frame = nullptr;
    float point[3] = {}, direction[3] = {}, normal[3] = {};
    void *value = nullptr;
} g_seen;

class GunSight : public leveltest::SceneWithCameras
{
  protected:
    void SetUp() override
    {
        Level::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite));
        // Camera 4, the scope: widest view 0.5, its aim 2 out of the left
        // side and 1.5 up.
        std::string ini;
        for (int i = 0; i <= 14; ++i)
            ini += "[Camera" + std::to_string(i) + "]\n" +
                   (i == 4 ? "FoV.x=0.5\nFoV.y=0.75\nCameraLookTarget.x=-2\nCameraLookTarget.y=1.5\n" : "") +
                   "FoV.y=1\n";
        StartScene(ini, 15);
        ASSERT_EQ(scene.camera, cams->GameCamera);
        g_draws.clear();
        g_seen = ShotSeen();
    }
    void TearDown() override
    {
        vnInstance->dOpenDevice.fpIm2DRenderPrimitive = savedDraw;
        CamFunctions::ClearTargets();
        for (VpClump *c : clumps)
        {
            if (VpWorld *w = VpClumpGetWorld(c))
                VpWorldRemoveClump(w, c);
            VpClumpDestroy(c);
        }
        for (VpGeometry *g : geometries)
            VpGeometryDestroy(g);
        SceneWithCameras::TearDown();
    }

    // A world with a wall across the line of sight at 120 along +z (0.8 of
    // the ray from (0, 1, 0)), and a clump of one atomic: a 2 x 2 square
    // facing the sight at 75 along the ray (d = 0.5), or wherever it is put.
    VpClump *WallAndTarget()
    {
        UseWorld(Square({0, 1, 124}, 2, 60));
        return AddClump({0, 1, 79});
    }
    VpClump *AddClump(VnV3d at)
    {
        VpGeometry *g = colltest::GeometryOf(Square({0, 0, 0}, 2, 1));
        geometries.push_back(g);
        VpClump *clump = VpClumpCreate();
        VnFrame *frame = VnFrameCreate();
        frame->modelling.pos = at;
        VnFrameUpdateObjects(frame);
        VpClumpSetFrame(clump, frame);
        VpAtomic *atomic = VpAtomicCreate();
        VpAtomicSetFrame(atomic, frame);
        VpAtomicSetGeometry(atomic, g, 0);
        VpClumpAddAtomic(clump, atomic);
        VpWorldAddClump(scene.world, clump);
        clumps.push_back(clump);
        return clump;
    }
    static void MoveClump(VpClump *clump, VnV3d to)
    {
        VnFrame *f = VpClumpGetFrame(clump);
        f->modelling.pos = to;
        VnFrameUpdateObjects(f);
    }
    // The game camera at `pos` looking along +z.
    void Aim(VnV3d pos = {0, 1, 0})
    {
        VnMatrix *m = VnFrameGetMatrix(VnCameraGetFrame(scene.camera));
        m->right = {-1, 0, 0};
        m->up = {0, 1, 0};
        m->at = {0, 0, 1};
        m->pos = pos;
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(VnCameraGetFrame(scene.camera));
    }
    // One shot through the sight: the request, then the update that fires it.
    void Shoot()
    {
        cams->ReloadTimer = 0.0f;
        ASSERT_EQ(cams->Fire(), 1);
        ASSERT_EQ(cams->UpdateGunSight(0.01f), 1);
        ASSERT_EQ(cams->ShotFired, 1);
        cams->ShotFired = 0;
    }
    void CaptureDraws()
    {
        savedDraw = vnInstance->dOpenDevice.fpIm2DRenderPrimitive;
        vnInstance->dOpenDevice.fpIm2DRenderPrimitive = Capture;
    }
    std::string Particles() const { return root + "Textures/particles/"; }
    void WriteTexture(const std::string &name, int w, int h)
    {
        std::filesystem::create_directories(Particles());
        VnImage *image = VnImageCreate(w, h, 32);
        ASSERT_TRUE(image && VnImageAllocatePixels(image));
        std::memset(image->pixels, 0xFF, size_t(image->stride) * size_t(h));
        ASSERT_NE(VtBMPImageWrite(image, (Particles() + name + ".bmp").c_str()), nullptr);
        VnImageDestroy(image);
    }
    void WriteTextures()
    {
        WriteTexture("crosshairs", 64, 64);
        WriteTexture("snapshot", 64, 32);
        WriteTexture("lockedon", 32, 16);
        WriteTexture("inrange", 16, 8);
    }

    std::vector<VpClump *> clumps;
    std::vector<VpGeometry *> geometries;
    VnIm2DRenderPrimitiveFunction savedDraw = vnInstance ? vnInstance->dOpenDevice.fpIm2DRenderPrimitive : nullptr;
};

TEST_F(GunSight, AShotWaitsForTheGunToReload)
{
    const struct
    {
        int32_t rapid;
        float reload;
    } cases[] = {{0, 1.0f}, {1, 0.1f}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.rapid);
        cams->GunMode = 1;
        cams->RapidFire = c.rapid;
        Shoot();
        EXPECT_FLOAT_EQ(cams->ReloadTimer, c.reload);
        EXPECT_EQ(cams->FirePressed, 1); // the frame of the shot
        // Until the reload is over a request is refused and nothing fires.
        float t = 0.0f;
        for (; t < c.reload - 0.03f; t += 0.01f)
        {
            ASSERT_EQ(cams->UpdateGunSight(0.01f), 1);
            EXPECT_EQ(cams->Fire(), 0);
            EXPECT_EQ(cams->FirePressed, 0);
        }
        cams->UpdateGunSight(0.01f);
        EXPECT_EQ(cams->ShotFired, 0);
        for (int i = 0; i < 4; ++i)
            cams->UpdateGunSight(0.01f);
        EXPECT_EQ(cams->Fire(), 1);
        cams->UpdateGunSight(0.01f);
        EXPECT_EQ(cams->ShotFired, 1);
        cams->ShotFired = 0;
    }
}

TEST_F(GunSight, TheZoomFramesWhatTheSightMeetsByItsDistance)
{
    VpClump *clump = WallAndTarget();
    GunTarget target;
    target.Id = clump;
    Aim();
    cams->Zoom = 0.3f;

    // A person 75 ahead of the ray's start: d = 0.5.
    g_personTargets.Add(&target);
    cams->UpdateGunSight(0.1f);
    EXPECT_EQ(cams->TargetHit, 1);
    EXPECT_EQ(cams->PreciseHit, 1);
    EXPECT_NEAR(cams->HitFraction, 0.5f, 1e-4f);
    EXPECT_NEAR(cams->AutoZoomFov, std::pow(0.24f, 5.0f) + 0.02f, 1e-5f);
    EXPECT_NEAR(cams->AutoZoomFov, 0.0208f, 1e-4f);
    EXPECT_EQ(cams->CurrentTarget, clump);
    EXPECT_NEAR(cams->Zoom, 0.3f * (1.0f - 0.1f * 0.6f), 1e-6f); // on target: closing in
    EXPECT_NEAR(cams->ImpactPoint.z, 79.0f, 1e-3f);

    // As a vehicle at d = 0.45: t = 0.22, n = 2, 0.22 cubed + 0.1.
    CamFunctions::ClearTargets();
    g_vehicleTargets.Add(&target);
    MoveClump(clump, {0, 1, 71.5f});
    cams->UpdateGunSight(0.1f);
    EXPECT_EQ(cams->TargetHit, 1);
    EXPECT_NEAR(cams->AutoZoomFov, 0.110648f, 1e-5f);

    // A vehicle whose bounds reach the ray only past its end (d above 1)
    // frames like one at the end, never below the closest zoom.
    MoveClump(clump, {0, 1, 155});
    cams->UpdateGunSight(0.1f);
    EXPECT_EQ(cams->TargetHit, 1);
    EXPECT_EQ(cams->PreciseHit, 0);
    EXPECT_GT(cams->HitFraction, 1.0f);
    EXPECT_NEAR(cams->AutoZoomFov, 0.1f, 1e-6f);

    // Nothing in the sight: the widest zoom of the full ray, the view opening
    // up to the scope's widest.
    MoveClump(clump, {30, 1, 79});
    cams->Zoom = 0.45f;
    cams->UpdateGunSight(0.5f);
    EXPECT_EQ(cams->TargetHit, 0);
    EXPECT_FLOAT_EQ(cams->HitFraction, 1.0f);
    EXPECT_NEAR(cams->AutoZoomFov, 0.02f, 1e-6f);
    EXPECT_FLOAT_EQ(cams->Zoom, 0.5f);
}

TEST_F(GunSight, TheScopeTurnsWithinItsLimitsAndLooksOutOfTheLeftSide)
{
    cams->TargetRight = {1, 0, 0};
    cams->TargetUp = {0, 1, 0};
    cams->TargetAt = {0, 0, 1};
    cams->TargetPos = {10, 0, 5};
    cams->Zoom = 0.5f;
    ASSERT_EQ(cams->UpdateScopeCamera(0.02f), 1);
    const VnMatrix *m = VnFrameGetMatrix(VnCameraGetFrame(cams->GameCamera));
    EXPECT_NEAR(m->at.x, -1.0f, 1e-5f);
    EXPECT_NEAR(m->right.z, 1.0f, 1e-5f);
    EXPECT_NEAR(m->pos.x, 10.0f, 1e-5f);
    EXPECT_NEAR(cams->ScopeEye.x, 8.0f, 1e-5f); // 2 out along the view, 1.5 up
    EXPECT_NEAR(cams->ScopeEye.y, 1.5f, 1e-5f);

    const struct
    {
        float yaw, pitch;
        float wantYaw, wantPitch;
    } cases[] = {{1000, 0, 45, 0}, {-1000, 0, -45, 0}, {0, 1000, 0, 25}, {0, -1000, 0, -10}};
    for (const auto &c : cases)
    {
        cams->ScopeYaw = cams->ScopePitch = 0.0f;
        cams->ScopeYawInput = c.yaw;
        cams->ScopePitchInput = c.pitch;
        ASSERT_EQ(cams->UpdateScopeCamera(1.0f), 1);
        EXPECT_FLOAT_EQ(cams->ScopeYaw, c.wantYaw);
        EXPECT_FLOAT_EQ(cams->ScopePitch, c.wantPitch);
        EXPECT_EQ(cams->ScopeYawInput, 0.0f);
        EXPECT_EQ(cams->ScopePitchInput, 0.0f);
        // The aim point stays 2 out along the turned view.
        EXPECT_NEAR(cams->ScopeEye.x - 10.0f, 2.0f * m->at.x, 1e-4f);
        EXPECT_NEAR(cams->ScopeEye.z - 5.0f, 2.0f * m->at.z, 1e-4f);
    }
    // Yaw 45 at full width: 90 degrees a second.
    cams->ScopeYaw = cams->ScopePitch = 0.0f;
    cams->ScopeYawInput = 1.0f;
    cams->UpdateScopeCamera(0.1f);
    EXPECT_NEAR(cams->ScopeYaw, 9.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(m->at.z), std::sin(9.0f * float(M_PI) / 180.0f), 1e-4f);

    // The zoom input, and the zoom held between the framing zoom and the
    // widest view.
    cams->ScopeZoomInput = 100.0f;
    cams->UpdateScopeCamera(1.0f);
    EXPECT_NEAR(cams->Zoom, 0.4f, 1e-6f);
    cams->Zoom = 0.9f;
    cams->UpdateScopeCamera(0.1f);
    EXPECT_FLOAT_EQ(cams->Zoom, 0.5f);
    cams->AutoZoomFov = 0.1f;
    cams->Zoom = 0.05f;
    cams->UpdateScopeCamera(0.1f);
    EXPECT_FLOAT_EQ(cams->Zoom, 0.1f);
}

TEST_F(GunSight, NothingChangesWhileTheScopeSwitches)
{
    WallAndTarget();
    Aim();
    cams->ScopeDelay = 0.5f;
    cams->GunMode = 1;
    cams->FirePressed = 1;
    cams->ScopeYawInput = cams->ScopePitchInput = cams->ScopeZoomInput = 1.0f;
    cams->Zoom = 0.3f;
    cams->TimeOnTarget = 0.25f;
    const VnMatrix before = *VnFrameGetMatrix(VnCameraGetFrame(cams->GameCamera));
    EXPECT_EQ(cams->UpdateScopeCamera(0.1f), 0);
    EXPECT_EQ(cams->UpdateGunSight(0.1f), 0);
    EXPECT_EQ(cams->ScopeYaw, 0.0f);
    EXPECT_EQ(cams->ScopePitch, 0.0f);
    EXPECT_EQ(cams->ScopeYawInput, 1.0f);
    EXPECT_EQ(cams->Zoom, 0.3f);
    EXPECT_EQ(cams->ReloadTimer, 0.0f);
    EXPECT_EQ(cams->FirePressed, 1);
    EXPECT_EQ(cams->ShotFired, 0);
    EXPECT_EQ(cams->TargetHit, 0);
    EXPECT_EQ(cams->TimeOnTarget, 0.25f);
    const VnMatrix *after = VnFrameGetMatrix(VnCameraGetFrame(cams->GameCamera));
    EXPECT_EQ(after->pos.z, before.pos.z);
    EXPECT_EQ(after->at.z, before.at.z);
}

TEST_F(GunSight, TargetsAreFoundByEitherClumpFromTheLastAndLeaveWithTheirOwners)
{
    VpClump *a = VpClumpCreate(), *b = VpClumpCreate();
    clumps.push_back(a);
    clumps.push_back(b);
    GunTarget first, second, withAlt;
    first.Id = a;
    second.Id = a;
    withAlt.Id = b;
    withAlt.AltId = a;
    for (PtrArray<GunTarget *> *list : {&g_personTargets, &g_vehicleTargets})
    {
        list->Add(&first);
        list->Add(&second);
    }
    EXPECT_EQ(CamFunctions::FindPersonTarget(a), &second);
    EXPECT_EQ(CamFunctions::FindVehicleTarget(a), &second);
    g_vehicleTargets.Add(&withAlt);
    EXPECT_EQ(CamFunctions::FindVehicleTarget(a), &withAlt); // by its second clump
    EXPECT_EQ(CamFunctions::FindVehicleTarget(b), &withAlt);
    // No second clump is no match for no clump (an atomic outside a clump).
    EXPECT_EQ(CamFunctions::FindVehicleTarget(nullptr), nullptr);
    EXPECT_EQ(CamFunctions::FindPersonTarget(nullptr), nullptr);

    EXPECT_EQ(CamFunctions::RemoveTarget(&second), 1);
    EXPECT_EQ(CamFunctions::FindPersonTarget(a), &first);
    EXPECT_EQ(CamFunctions::ClearTargets(), 1);
    EXPECT_EQ(g_personTargets.count + g_vehicleTargets.count, 0);

    // An actor or an object that goes takes its record with it.
    ACTOR *actor = new ACTOR(&scene);
    OBJECT *object = new OBJECT(&scene);
    g_personTargets.Add(&actor->target);
    g_vehicleTargets.Add(&object->target);
    delete actor;
    delete object;
    EXPECT_EQ(g_personTargets.count + g_vehicleTargets.count, 0);
}

TEST_F(GunSight, AShotHitsThePersonTheVehicleOrTheWorldInItsWay)
{
    VpClump *clump = WallAndTarget();
    VpClump *dying = AddClump({0, -50, 0}); // out of the way
    Aim();
    cams->GunMode = 1;
    int32_t visible = 1, ownFlag = 0;

    // A person: its dying clump is reported, with its first atomic and value.
    GunTarget person;
    person.Id = clump;
    person.ReportClump = dying;
    person.Value = &visible;
    person.HitFlag = &ownFlag;
    g_personTargets.Add(&person);
    Shoot();
    EXPECT_EQ(cams->PersonShot, 1);
    EXPECT_EQ(cams->ShotClump, dying);
    ASSERT_NE(cams->ShotAtomic, nullptr);
    EXPECT_EQ(VpAtomicGetClump(cams->ShotAtomic), dying);
    EXPECT_EQ(cams->ShotValue, &visible);
    EXPECT_EQ(person.Hit, 1);
    EXPECT_EQ(ownFlag, 1);
    EXPECT_EQ(cams->WorldHit, 0);
    EXPECT_NEAR(cams->ImpactPoint.z, 79.0f, 1e-3f);
    // Without a clump to report, the clump hit.
    person.ReportClump = nullptr;
    Shoot();
    EXPECT_EQ(cams->ShotClump, clump);

    // The photo camera marks nothing.
    person.Hit = 0;
    cams->GunMode = 0;
    Shoot();
    EXPECT_EQ(person.Hit, 0);
    EXPECT_EQ(cams->PersonShot, 0);
    EXPECT_EQ(cams->ShotClump, nullptr);
    cams->GunMode = 1;

    // A vehicle is marked hit; nobody is reported shot.
    CamFunctions::ClearTargets();
    GunTarget vehicle;
    vehicle.Id = clump;
    g_vehicleTargets.Add(&vehicle);
    Shoot();
    EXPECT_EQ(vehicle.Hit, 1);
    EXPECT_EQ(cams->PersonShot, 0);
    EXPECT_EQ(cams->ShotClump, nullptr);

    // Out of the way, the shot meets the wall: its point and its normal
    // (towards the sight).
    vehicle.Hit = 0;
    MoveClump(clump, {30, 1, 79});
    Shoot();
    EXPECT_EQ(vehicle.Hit, 0);
    EXPECT_EQ(cams->WorldHit, 1);
    EXPECT_NEAR(cams->ImpactPoint.z, 124.0f, 1e-3f);
    EXPECT_NEAR(cams->ImpactPoint.y, 1.0f, 1e-4f);
    EXPECT_NEAR(cams->ImpactNormal.z, -1.0f, 1e-5f);

    // Behind the wall the target is out of reach.
    MoveClump(clump, {0, 1, 140});
    Shoot();
    EXPECT_EQ(vehicle.Hit, 0);
    EXPECT_EQ(cams->TargetHit, 0);
    EXPECT_EQ(cams->WorldHit, 1);
    EXPECT_NEAR(cams->ImpactPoint.z, 124.0f, 1e-3f);

    // A thing of the world that is no target, turned to face the sight
    // aslant: the impact is on it, with its own normal in world axes.
    CamFunctions::ClearTargets();
    VnFrame *f = VpClumpGetFrame(clump);
    const VnV3d up = {0, 1, 0};
    VnMatrixRotate(&f->modelling, &up, 30.0f, vnCOMBINEREPLACE);
    MoveClump(clump, {0, 1, 79});
    cams->ImpactNormal = {0, 0, 0};
    Shoot();
    EXPECT_EQ(cams->WorldHit, 1);
    EXPECT_NEAR(cams->ImpactPoint.z, 79.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(cams->ImpactNormal.x), 0.5f, 1e-4f);
    EXPECT_NEAR(std::fabs(cams->ImpactNormal.z), std::sqrt(0.75f), 1e-4f);
}

TEST_F(GunSight, TheOverlayDrawsTheSightOrThePhotoFrameAndTheIconOverTheScreen)
{
    WriteTextures();
    // Read while a dictionary is current, the textures stay the sight's when
    // the dictionary goes.
    VnTexDictionary *dict = VnTexDictionaryCreate();
    ASSERT_NE(dict, nullptr);
    VnTexDictionarySetCurrent(dict);
    ASSERT_EQ(cams->LoadCrosshairs(Particles().c_str()), 1);
    VnTexDictionaryDestroy(dict);
    for (int i = 0; i < CamFunctions::kOverlayTextures; ++i)
        ASSERT_NE(cams->OverlayRasters[i], nullptr) << i;
    const uintptr_t crosshairs = uintptr_t(cams->OverlayRasters[CamFunctions::kCrosshairs]);
    const uintptr_t lockedOn = uintptr_t(cams->OverlayRasters[CamFunctions::kLockedOn]);
    const uintptr_t inRange = uintptr_t(cams->OverlayRasters[CamFunctions::kInRange]);
    CaptureDraws();

    // The sight over the whole screen, a quarter of its texture left unused
    // to the right and below.
    cams->GunMode = 1;
    ASSERT_EQ(cams->DrawCrosshair(), 1);
    ASSERT_EQ(g_draws.size(), 1u);
    const Draw &sight = g_draws[0];
    EXPECT_EQ(sight.texture, crosshairs);
    EXPECT_EQ(sight.zTest, 0u);
    EXPECT_EQ(sight.vertexAlpha, 1u);
    EXPECT_EQ(sight.filter, 2u);
    ASSERT_EQ(sight.vertices.size(), 4u);
    const float corners[4][4] = {{-1, -1, 0, 0}, {-1, 600, 0, 0.5859375f}, {800, -1, 0.78125f, 0},
                                 {800, 600, 0.78125f, 0.5859375f}};
    for (int i = 0; i < 4; ++i)
    {
        const VnIm2DVertex &v = sight.vertices[size_t(i)];
        EXPECT_EQ(v.x, corners[i][0]);
        EXPECT_EQ(v.y, corners[i][1]);
        EXPECT_EQ(v.u, corners[i][2]);
        EXPECT_EQ(v.v, corners[i][3]);
        EXPECT_EQ(v.emissiveColor, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v.rhw, 1.0f / cams->ScreenCamera->nearPlane);
    }
    EXPECT_EQ(StateOf(vnRSSRCBLEND), 5u);
    EXPECT_EQ(StateOf(vnRSDESTBLEND), 6u);

    // The icon on target, by how close the zoom has come.
    const struct
    {
        float off;
        int32_t precise, fire, blink;
        uintptr_t icon;
    } cases[] = {
        {0.012f, 1, 1, 0, lockedOn}, {0.02f, 1, 1, 0, 0},      {0.012f, 1, 0, 0, 0},
        {0.008f, 1, 0, 0, inRange},  {0.008f, 0, 0, 0, 0},     {0.5f, 0, 0, 1, inRange},
    };
    cams->TargetHit = 1;
    cams->AutoZoomFov = 0.1f;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.off);
        g_draws.clear();
        cams->Zoom = cams->AutoZoomFov + c.off;
        cams->PreciseHit = c.precise;
        cams->FirePressed = c.fire;
        cams->InRangeBlink = c.blink;
        cams->DrawCrosshair();
        ASSERT_EQ(g_draws.size(), c.icon ? 2u : 1u);
        if (!c.icon)
            continue;
        const Draw &d = g_draws[1];
        EXPECT_EQ(d.texture, c.icon);
        const float iw = c.icon == lockedOn ? 32.0f : 16.0f, ih = c.icon == lockedOn ? 16.0f : 8.0f;
        EXPECT_EQ(d.vertices[0].x, (800 - iw) / 2 + 2);
        EXPECT_EQ(d.vertices[0].y, (600 - ih) / 2);
        EXPECT_EQ(d.vertices[3].x, (800 + iw) / 2);
        EXPECT_EQ(d.vertices[3].y, (600 + ih) / 2);
        EXPECT_EQ(d.vertices[3].u, 1.0f);
    }

    // The photo camera: its frame, and no icon; the shutter flashes black
    // without a texture for the first 0.2 s after a snapshot.
    cams->GunMode = 0;
    g_draws.clear();
    cams->DrawCrosshair();
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].texture, uintptr_t(cams->OverlayRasters[CamFunctions::kSnapshot]));
    g_draws.clear();
    cams->ReloadTimer = 0.85f;
    cams->DrawCrosshair();
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].texture, 0u);
    EXPECT_EQ(g_draws[0].vertices[0].emissiveColor, 0xFF000000u);

    // Without its textures the sight is left out, not drawn as a white sheet.
    ASSERT_EQ(cams->FreeCrosshairs(), 1);
    cams->GunMode = 1;
    g_draws.clear();
    cams->DrawCrosshair();
    EXPECT_TRUE(g_draws.empty());
}

TEST_F(GunSight, TheSceneLoadsTheOverlayAndTheSceneThatHoldsTheGameCameraFreesIt)
{
    // The fixture's scene found no textures: log lines, and it went on.
    for (const char *line : {"Crosshair texture not loaded", "Snapshot texture not loaded",
                             "lockOn texture not loaded", "Inrange texture not loaded"})
        EXPECT_TRUE(Logged(line)) << line;
    WriteTextures();
    GunTarget target;
    g_personTargets.Add(&target);
    {
        // A scene made beside it loads them, and leaves them (and the
        // targets) to the one with the game camera.
        SCENE other;
        ASSERT_EQ(other.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
        for (int i = 0; i < CamFunctions::kOverlayTextures; ++i)
            EXPECT_NE(cams->OverlayTextures[i], nullptr) << i;
    }
    EXPECT_NE(cams->OverlayTextures[CamFunctions::kCrosshairs], nullptr);
    EXPECT_EQ(g_personTargets.count, 1);
    scene.Destroy();
    for (int i = 0; i < CamFunctions::kOverlayTextures; ++i)
        EXPECT_EQ(cams->OverlayTextures[i], nullptr) << i;
    EXPECT_EQ(g_personTargets.count, 0);
    // The next scene reads them again.
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    EXPECT_NE(cams->OverlayTextures[CamFunctions::kInRange], nullptr);
}

TEST_F(GunSight, TheSceneSwitchesIntoTheScopeRunsTheSightAndSwitchesBack)
{
    // The scope looks out of the left side (-x): a wall at x = -124, a
    // person at x = -60.
    UseWorld(Square({-124, 0, 0}, 0, 60));
    VpClump *clump = AddClump({-60, 0, 30}); // out of the way at first
    const VnV3d up = {0, 1, 0};
    VnMatrixRotate(&VpClumpGetFrame(clump)->modelling, &up, 90.0f, vnCOMBINEPRECONCAT);
    VnFrameUpdateObjects(VpClumpGetFrame(clump));
    int32_t visible = 1;
    GunTarget person;
    person.Value = &visible;
    Hooks().gunShotPerson = [](SCENE *, VnFrame *frame, const float p[3], const float d[3], void *value) {
        ++g_seen.persons;
        g_seen.frame = frame;
        std::memcpy(g_seen.point, p, sizeof g_seen.point);
        std::memcpy(g_seen.direction, d, sizeof g_seen.direction);
        g_seen.value = value;
    };
    Hooks().gunShotWorld = [](SCENE *, const float p[3], const float n[3]) {
        ++g_seen.walls;
        std::memcpy(g_seen.point, p, sizeof g_seen.point);
        std::memcpy(g_seen.normal, n, sizeof g_seen.normal);
    };
    VnMatrix followed = {};
    followed.right = {1, 0, 0};
    followed.up = {0, 1, 0};
    followed.at = {0, 0, 1};
    const auto frames = [&](float seconds, float yaw = 0.0f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.02f)
        {
            cams->ScopeYawInput = yaw;
            scene.UpdateCamera(&followed, 2, 0.02f);
        }
    };
    scene.SelectCameraMode(13, nullptr);
    frames(0.1f);

    // Into the scope: two seconds to black, held by the scene's own update.
    ASSERT_EQ(scene.SelectCameraMode(4, nullptr), 4);
    EXPECT_EQ(cams->FadingOut, 1);
    EXPECT_EQ(cams->FadeHold[1], 1);
    EXPECT_EQ(cams->CrosshairOn, 0);
    EXPECT_FLOAT_EQ(cams->Zoom, 0.5f);
    EXPECT_FLOAT_EQ(cams->ZoomY, 0.75f);
    frames(1.9f, 1.0f);
    EXPECT_EQ(cams->ScopeYaw, 0.0f); // the scope waits for its view
    EXPECT_EQ(cams->StepFade(0.02f), 0); // held: the mode's fade step does nothing
    frames(0.2f, 1.0f);
    // The view is up behind the black and fades in over two seconds more.
    EXPECT_EQ(cams->FadingIn, 1);
    EXPECT_EQ(cams->FadeHold[0], 1);
    EXPECT_EQ(cams->CrosshairOn, 1);
    EXPECT_GT(cams->ScopeDelay, 1.8f);
    EXPECT_EQ(cams->ScopeYaw, 0.0f);
    frames(2.1f, 1.0f);
    cams->ScopeYaw = 0.0f;
    EXPECT_LE(cams->ScopeDelay, 0.0f);
    EXPECT_EQ(cams->FadeHold[0], 0);
    EXPECT_EQ(cams->FadeAlphaByte(-1.0f), 0);

    // The scope turns, and the camera looks at its aim point.
    frames(0.1f, 1.0f);
    EXPECT_NEAR(cams->ScopeYaw, 9.0f, 1e-3f); // 90 degrees a second at the widest view
    cams->ScopeYaw = 0.0f;
    frames(0.02f);
    const VnMatrix *m = VnFrameGetMatrix(VnCameraGetFrame(scene.camera));
    const VnV3d toAim = {cams->ScopeEye.x - m->pos.x, cams->ScopeEye.y - m->pos.y, cams->ScopeEye.z - m->pos.z};
    const float l = std::sqrt(toAim.x * toAim.x + toAim.y * toAim.y + toAim.z * toAim.z);
    EXPECT_NEAR(m->at.x, toAim.x / l, 1e-3f);
    EXPECT_NEAR(m->at.z, toAim.z / l, 1e-3f);

    // A shot at the wall shows on the wall; one at the person on the person.
    cams->GunMode = 1;
    ASSERT_EQ(cams->Fire(), 1);
    frames(0.02f);
    EXPECT_EQ(g_seen.walls, 1);
    EXPECT_NEAR(g_seen.point[0], -124.0f, 1e-3f);
    EXPECT_NEAR(g_seen.normal[0], 1.0f, 1e-5f);
    EXPECT_EQ(g_seen.persons, 0);
    person.Id = clump;
    g_personTargets.Add(&person);
    MoveClump(clump, {-60, 0, 0});
    frames(1.1f);
    ASSERT_EQ(cams->Fire(), 1);
    frames(0.02f);
    EXPECT_EQ(g_seen.persons, 1);
    EXPECT_EQ(g_seen.frame, VpClumpGetFrame(clump));
    EXPECT_NEAR(g_seen.point[0], -60.0f, 1e-3f);
    EXPECT_NEAR(g_seen.direction[0], 1.0f, 1e-2f); // back towards the camera
    EXPECT_EQ(g_seen.value, &visible);
    EXPECT_EQ(person.Hit, 1);
    EXPECT_EQ(cams->PersonShot, 0); // the scene took the report
    EXPECT_EQ(cams->ShotValue, nullptr);

    // Out again: camera 3 while it fades to black, then the camera asked for
    // last fades back in.
    ASSERT_EQ(scene.SelectCameraMode(4, nullptr), 3);
    EXPECT_EQ(cams->CrosshairOn, 0);
    EXPECT_EQ(cams->FadeHold[1], 1);
    EXPECT_EQ(cams->ScopeReturnCam, 13);
    frames(2.1f);
    EXPECT_EQ(scene.cameraMode, 13);
    EXPECT_EQ(cams->FadingIn, 1);
    EXPECT_EQ(cams->FadeHold[0], 1);
}

TEST_F(GunSight, ASceneForgetsTheCamerasOfCameraFunctionsThatWentFirst)
{
    VnMatrix followed = {};
    followed.right = {1, 0, 0};
    followed.up = {0, 1, 0};
    followed.at = {0, 0, 1};
    ASSERT_EQ(scene.UpdateCamera(&followed, 2, 0.02f), 1);
    g_camFunctions = nullptr;
    delete cams;
    cams = nullptr;
    EXPECT_EQ(scene.UpdateCamera(&followed, 2, 0.02f), 0);
    EXPECT_EQ(scene.camera, nullptr);
    EXPECT_EQ(scene.Render(0.02f, 1), 1);
    EXPECT_TRUE(Logged("Scene: the camera functions went before the scene, its cameras with them"));
    EXPECT_EQ(scene.Destroy(), 1);
}
} // namespace
