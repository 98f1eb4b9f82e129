// The scope (camera 4) and its gun sight: the scope's zoom and aim, the
// sight's ray through the world and the shootable targets, the automatic
// zoom onto what it meets, the shot, and the overlay drawn over the scope.
#include <cmath>
#include <cstdint>

#include "framework/CamFunctions.h"
#include "framework/OverlayQuad.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

PtrArray<GunTarget *> g_personTargets(kPtrArrayGrowShift);
PtrArray<GunTarget *> g_vehicleTargets(kPtrArrayGrowShift);

namespace
{
constexpr int32_t kScopeCamera = 4;
constexpr float kRayStart = 4.0f;    // ahead of the game camera
constexpr float kRayLength = 150.0f; // what the sight reaches
constexpr float kReload = 1.0f;
constexpr float kRapidReload = 0.1f;
constexpr float kShutterFlash = 0.8f; // the first 0.2 s after a snapshot
constexpr float kMaxYaw = 45.0f;
constexpr float kMaxPitchUp = 25.0f;
constexpr float kMaxPitchDown = -10.0f;

// File names and the log line of a texture that could not be read.
const char *const kOverlayNames[CamFunctions::kOverlayTextures] = {"crosshairs", "snapshot", "lockedon",
                                                                     "inrange"};
const char *const kOverlayMissing[CamFunctions::kOverlayTextures] = {
    "Crosshair texture not loaded", "Snapshot texture not loaded", "lockOn texture not loaded",
    "Inrange texture not loaded"};

VnV3d Add(const VnV3d &a, const VnV3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VnV3d Mul(const VnV3d &a, float s) { return {a.x * s, a.y * s, a.z * s}; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The last record of the list for the clump; a null clump is no target.
GunTarget *FindTarget(const PtrArray<GunTarget *> &list, const VpClump *id)
{
    if (!id)
        return nullptr;
    for (int32_t i = list.count - 1; i >= 0; --i)
    {
        GunTarget *t = list.data[i];
        if (t && (t->Id == id || t->AltId == id))
            return t;
    }
    return nullptr;
}

void MarkHit(GunTarget *t)
{
    t->Hit = 1;
    if (t->HitFlag)
        *t->HitFlag = 1;
}

VpAtomic *TakeFirst(VpAtomic *atomic, void *data)
{
    *static_cast<VpAtomic **>(data) = atomic;
    return nullptr;
}

VpAtomic *FirstAtomic(VpClump *clump)
{
    VpAtomic *first = nullptr;
    if (clump)
        VpClumpForAllAtomics(clump, TakeFirst, &first);
    return first;
}

// What the sight's ray met among the world's atomics.
struct AtomicHit
{
    VpAtomic *atomic = nullptr; // the last reported, or the one with a triangle hit
    float fraction = 1.0f;      // along the ray
    int32_t triangleHit = 0;
    float triangleFraction = 1.0f;
    VnV3d normal = {0.0f, 1.0f, 0.0f}; // of the nearest triangle hit, model space
};

VpIntersection *NearestTriangle(VpIntersection *is, VpCollisionTriangle *triangle, VnReal distance, void *data)
{
    AtomicHit *h = static_cast<AtomicHit *>(data);
    if (!h->triangleHit || distance < h->triangleFraction)
    {
        h->triangleFraction = distance;
        h->normal = triangle->normal;
        h->triangleHit = 1;
    }
    return is;
}

VpIntersection *RememberAtomic(VpIntersection *is, VpWorldSector *, VpAtomic *atomic, VnReal distance, void *data)
{
    AtomicHit *h = static_cast<AtomicHit *>(data);
    // An atomic that takes no collisions (the lift's hidden stand marks)
    // stops no shot.
    if (!(VpAtomicGetFlags(atomic) & vpATOMICCOLLISIONTEST))
        return is;
    h->atomic = atomic;
    h->fraction = distance;
    VpAtomicForAllIntersections(atomic, is, NearestTriangle, h);
    if (!h->triangleHit)
        return is;
    h->fraction = h->triangleFraction;
    return nullptr; // the first atomic with a triangle hit is the one aimed at
}

// The model-space normal of the atomic's triangle in world axes.
VnV3d WorldNormal(VpAtomic *atomic, const VnV3d &n)
{
    VnFrame *frame = atomic ? VpAtomicGetFrame(atomic) : nullptr;
    if (!frame)
        return n;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    const VnV3d w = Add(Add(Mul(m->right, n.x), Mul(m->up, n.y)), Mul(m->at, n.z));
    const float l = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    return l > 1e-6f && std::isfinite(l) ? Mul(w, 1.0f / l) : n;
}
} // namespace

void CamFunctions::ResetGunState()
{
    GunMode = 0;
    ReloadTimer = 0.0f;
    RapidFire = FirePressed = ShotFired = 0;
    ZoomIn = ZoomOut = 0;
    AutoZoomFov = 0.0f;
    ScopeZoomInput = ScopeYawInput = ScopePitchInput = 0.0f;
    ScopeEye = {0.0f, 0.0f, 0.0f};
    ScopeDelay = 0.0f;
    ScopeSwitch = ScopePhase = 0;
    ScopeReturnCam = 11;
    TargetHit = PreciseHit = InRangeBlink = WorldHit = PersonShot = 0;
    HitFraction = 1.0f;
    CurrentTarget = nullptr;
    TimeOnTarget = 0.0f;
    ImpactPoint = {0.0f, 0.0f, 0.0f};
    ImpactNormal = {0.0f, 1.0f, 0.0f};
    ShotClump = nullptr;
    ShotAtomic = nullptr;
    ShotValue = nullptr;
}

int32_t CamFunctions::LoadCrosshairs(const char *folder)
{
    if (folder)
        VnImageSetPath(folder);
    for (int32_t i = 0; i < kOverlayTextures; ++i)
    {
        if (OverlayTextures[i])
            continue;
        VnTexture *t = ReadOverlayTexture(kOverlayNames[i]);
        if (!t)
        {
            Log("%s", kOverlayMissing[i]);
            continue;
        }
        OverlayTextures[i] = t;
        OverlayRasters[i] = VnTextureGetRaster(t);
    }
    return 1;
}

int32_t CamFunctions::FreeCrosshairs()
{
    for (int32_t i = 0; i < kOverlayTextures; ++i)
    {
        if (OverlayTextures[i])
            VnTextureDestroy(OverlayTextures[i]);
        OverlayTextures[i] = nullptr;
        OverlayRasters[i] = nullptr;
    }
    return 1;
}

int32_t CamFunctions::Fire()
{
    if (ReloadTimer > 0.0f)
    {
        FirePressed = 0;
        return 0;
    }
    FirePressed = 1;
    return 1;
}

int32_t CamFunctions::ClearTargets()
{
    g_personTargets.RemoveAll();
    g_vehicleTargets.RemoveAll();
    return 1;
}

int32_t CamFunctions::RemoveTarget(const GunTarget *target)
{
    int32_t removed = 0;
    for (PtrArray<GunTarget *> *list : {&g_personTargets, &g_vehicleTargets})
        for (int32_t i = list->count - 1; i >= 0; --i)
            if (list->data[i] == target)
            {
                list->RemoveAt(i);
                removed = 1;
            }
    return removed;
}

GunTarget *CamFunctions::FindPersonTarget(const VpClump *id) { return FindTarget(g_personTargets, id); }

GunTarget *CamFunctions::FindVehicleTarget(const VpClump *id) { return FindTarget(g_vehicleTargets, id); }

int32_t CamFunctions::UpdateScopeCamera(float dt)
{
    if (ScopeDelay > 0.0f)
        return 0;
    const CameraRecord *scope = GetCamera(kScopeCamera);
    const float widest = scope ? scope->FoV.x : CameraRecord().FoV.x;
    if (ScopeZoomInput != 0.0f)
        Zoom *= 1.0f - dt * ScopeZoomInput * 0.002f;
    if (Zoom > widest)
        Zoom = widest;
    else if (Zoom < AutoZoomFov)
        Zoom = AutoZoomFov;

    // 0 at full zoom, 1 at the widest view of 0.5: the view turns faster the
    // wider it is.
    const float k = (Zoom - 0.02f) * 2.0833335f;
    const float rate = k * 60.0f + 30.0f;
    if (ScopeYawInput != 0.0f)
        ScopeYaw = Clamp(ScopeYaw + rate * ScopeYawInput * dt, -kMaxYaw, kMaxYaw);
    if (ScopePitchInput != 0.0f)
        ScopePitch = Clamp(ScopePitch + rate * ScopePitchInput * dt, kMaxPitchDown, kMaxPitchUp);

    // The view looks out of the followed frame's left side, turned by the
    // yaw about the world's up axis and by the pitch about the frame's at.
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    m.right = TargetAt;
    m.up = TargetUp;
    m.at = Mul(TargetRight, -1.0f);
    m.pos = {0.0f, 0.0f, 0.0f};
    VnMatrixUpdate(&m);
    VnMatrixOrthoNormalize(&m, &m);
    const VnV3d worldUp = {0.0f, 1.0f, 0.0f};
    VnMatrixRotate(&m, &worldUp, ScopeYaw, vnCOMBINEPOSTCONCAT);
    if (TargetAt.x * TargetAt.x + TargetAt.y * TargetAt.y + TargetAt.z * TargetAt.z > 1e-12f)
        VnMatrixRotate(&m, &TargetAt, ScopePitch, vnCOMBINEPOSTCONCAT);
    VnMatrixTranslate(&m, &TargetPos, vnCOMBINEPOSTCONCAT);
    if (VnFrame *frame = GameCamera ? VnCameraGetFrame(GameCamera) : nullptr)
    {
        *VnFrameGetMatrix(frame) = m;
        VnFrameUpdateObjects(frame);
    }

    const VnV3d look = scope ? scope->CameraLookTarget : CameraRecord().CameraLookTarget;
    ScopeEye = Add(Add(TargetPos, Mul(TargetUp, look.y)), Mul(m.at, -look.x));
    ScopeZoomInput = ScopeYawInput = ScopePitchInput = 0.0f;
    return 1;
}

int32_t CamFunctions::UpdateGunSight(float dt)
{
    if (ScopeDelay > 0.0f)
        return 0;
    const CameraRecord *scope = GetCamera(kScopeCamera);
    const float widest = scope ? scope->FoV.x : CameraRecord().FoV.x;

    // 1. The shot, once the gun has reloaded.
    ReloadTimer -= dt;
    bool shot = false;
    if (FirePressed)
    {
        if (ReloadTimer <= 0.0f)
        {
            ReloadTimer = RapidFire ? kRapidReload : kReload;
            ShotFired = 1;
            shot = true;
        }
        else
            FirePressed = 0;
    }
    const bool gunShot = shot && GunMode;

    // 2.
    TimeOnTarget += dt;
    TargetHit = InRangeBlink = PreciseHit = WorldHit = PersonShot = 0;
    HitFraction = 1.0f;

    // 3. The ray, from just ahead of the game camera.
    VnFrame *frame = GameCamera ? VnCameraGetFrame(GameCamera) : nullptr;
    VpWorld *world = GameCamera ? VnCameraGetWorld(GameCamera) : nullptr;
    VnV3d at = {0.0f, 0.0f, 1.0f}, start = {0.0f, 0.0f, 0.0f};
    if (frame)
    {
        const VnMatrix *m = VnFrameGetMatrix(frame);
        at = m->at;
        start = Add(m->pos, Mul(at, kRayStart));
    }
    float length = kRayLength;

    // 4. A shot stops at the world's walls.
    bool wallHit = false;
    float wallFraction = 1.0f;
    if (gunShot && world)
    {
        VpIntersection is = {};
        is.type = vpINTERSECTLINE;
        is.shape.line = {start, Add(start, Mul(at, length))};
        CameraHit hit = {};
        VpCollisionWorldForAllIntersections(world, &is, NearestHitCallback, &hit);
        if (hit.hit && hit.distance < 1.0f)
        {
            wallHit = true;
            wallFraction = hit.distance > 0.0f ? hit.distance : 0.0f;
            length = wallFraction * kRayLength;
            ImpactNormal = {hit.normal[0], hit.normal[1], hit.normal[2]};
            WorldHit = 1;
        }
    }

    // 5. What the ray meets among the world's atomics, and whose it is.
    AtomicHit aimed;
    if (world)
    {
        VpIntersection is = {};
        is.type = vpINTERSECTLINE;
        is.shape.line = {start, Add(start, Mul(at, length))};
        VpWorldForAllAtomicIntersections(world, &is, RememberAtomic, &aimed);
    }
    VpClump *clump = aimed.atomic ? VpAtomicGetClump(aimed.atomic) : nullptr;
    GunTarget *person = FindPersonTarget(clump);
    GunTarget *vehicle = person ? nullptr : FindVehicleTarget(clump);
    const bool precise = aimed.triangleHit != 0;

    // 6. The zoom that frames it. An atomic reported beyond the ray's end
    // (its bounding sphere reaches the line) counts as at the end.
    const float d = aimed.fraction * length / kRayLength;
    HitFraction = d;
    if (vehicle)
    {
        float t = (1.0f - d) * 0.4f;
        if (d < 0.0f || t < 0.0f)
            t = 0.0f;
        const int32_t n = int32_t(t * 10.0f);
        AutoZoomFov = std::pow(t, float(n + 1)) + 0.1f;
    }
    else
    {
        float t = (1.0f - d) * 0.48f;
        if (d < 0.0f || t < 0.0f)
            t = 0.0f;
        AutoZoomFov = std::pow(t, 5.0f) + 0.02f;
    }

    const auto widen = [&](float rate) {
        Zoom *= 1.0f + dt * rate;
        if (Zoom > widest)
            Zoom = widest;
    };
    const auto blink = [&]() { InRangeBlink = (int32_t(TimeOnTarget * 5.0f) & 1) != 0; };
    GunTarget *target = person ? person : vehicle;
    if (!target)
    {
        // 7. Nothing to aim at: the view opens up again.
        HitFraction = 1.0f;
        PreciseHit = 0;
        if (AutoZoom)
            widen(0.5f);
    }
    else
    {
        // 8. On target.
        TargetHit = 1;
        if (clump != CurrentTarget)
        {
            CurrentTarget = clump;
            TimeOnTarget = 0.0f;
        }
        InRangeBlink = 1;
        if (AutoZoom)
        {
            if (precise)
            {
                PreciseHit = 1;
                Zoom *= 1.0f - dt * 0.6f;
                blink();
            }
            else
                widen(0.25f);
        }
        else
        {
            if (precise)
                PreciseHit = 1;
            if (ZoomIn)
            {
                Zoom *= 1.0f - dt * 0.6f;
                blink();
            }
            else if (ZoomOut)
            {
                widen(0.5f);
                if (Zoom < widest)
                    blink();
            }
        }
    }

    // 9. What the shot hit.
    ShotClump = nullptr;
    if (gunShot)
    {
        if (person)
        {
            ShotClump = person->ReportClump ? person->ReportClump : clump;
            ShotAtomic = FirstAtomic(ShotClump);
            ShotValue = person->Value;
            PersonShot = 1;
            MarkHit(person);
            WorldHit = 0;
        }
        else if (vehicle)
            MarkHit(vehicle);
        else if (precise)
        {
            // Something of the world that is no target: the impact lies on
            // that triangle, so its normal is the one to report.
            WorldHit = 1;
            ImpactNormal = WorldNormal(aimed.atomic, aimed.normal);
        }
    }
    if (!GunMode)
        PersonShot = WorldHit = 0;

    // 10. Where the ray ends.
    const float reach = wallHit && !precise ? wallFraction * kRayLength : aimed.fraction * length;
    ImpactPoint = Add(start, Mul(at, reach));
    return 1;
}

int32_t CamFunctions::DrawCrosshair()
{
    const bool photo = GunMode == 0;
    const bool flash = photo && ReloadTimer > kShutterFlash;
    VnRaster *overlay = OverlayRasters[photo ? kSnapshot : kCrosshairs];
    const OverlayArea area = OverlayAreaOf(ScreenCamera);
    const float w = area.width, h = area.height, rhw = area.rhw;

    SetOverlayStates(nullptr);
    // Without its texture the sight is left out rather than drawn as a
    // white sheet over the view; the shutter flash needs none.
    if (flash || overlay)
    {
        VnRenderStateSet(vnRSTEXTURERASTER, flash ? nullptr : overlay);
        DrawOverlayQuad(-1.0f, -1.0f, 800.0f, 600.0f, 0.0f, 0.0f, 0.78125f, 0.5859375f,
                        flash ? 0xFF000000u : 0xFFFFFFFFu, rhw);
    }

    if (!photo && TargetHit)
    {
        const float off = std::fabs(Zoom - AutoZoomFov);
        VnRaster *icon = nullptr;
        if (off <= 0.015f && PreciseHit && FirePressed)
            icon = OverlayRasters[kLockedOn];
        else if ((off <= 0.01f && PreciseHit) || InRangeBlink)
            icon = OverlayRasters[kInRange];
        if (icon)
        {
            const float iw = float(VnRasterGetWidth(icon)), ih = float(VnRasterGetHeight(icon));
            VnRenderStateSet(vnRSTEXTURERASTER, icon);
            DrawOverlayQuad((w - iw) * 0.5f + 2.0f, (h - ih) * 0.5f, (w + iw) * 0.5f, (h + ih) * 0.5f, 0.0f,
                            0.0f, 1.0f, 1.0f, 0xFFFFFFFFu, rhw);
        }
    }
    RestoreOverlayBlend();
    return 1;
}
