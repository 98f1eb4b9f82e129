// The scene's camera control: which camera record is in force for a request
// and the vehicle's cab and trailer names, and the per-frame placement of the
// game camera from that record behind, beside or inside the followed vehicle.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/CamFunctions.h"
#include "framework/Hooks.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// Requests that are not camera numbers.
constexpr int32_t kRequestHold = 56;
constexpr int32_t kRequestTrailer = 57;
constexpr int32_t kRequestCab = 58;
constexpr int32_t kRequestCustom = 59;
constexpr int32_t kScopeCamera = 4;
constexpr float kScopeSeconds = 2.0f;
constexpr float kPullInRecovery = 2.0f;
constexpr float kSpeedDistanceLimit = 1.65f;
constexpr float kAvoidDegreesPerSecond = -12.0f;
constexpr float kCameraRadius = 0.3f;

// Used when there are no camera records at all.
const CameraRecord kDefaultRecord;

bool CabGroup(int32_t n) { return n == 11 || (n >= 34 && n <= 38); }
bool TrailerGroup(int32_t n) { return n == 12 || (n >= 39 && n <= 49); }

VnV3d V(const float p[3]) { return {p[0], p[1], p[2]}; }
void Store(float out[3], const VnV3d &v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }
VnV3d Sub(const VnV3d &a, const VnV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VnV3d Add(const VnV3d &a, const VnV3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VnV3d Mul(const VnV3d &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const VnV3d &a, const VnV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VnV3d Cross(const VnV3d &a, const VnV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const VnV3d &a) { return std::sqrt(Dot(a, a)); }
// The unit vector of a, or `fallback` when a has no length.
VnV3d Unit(const VnV3d &a, const VnV3d &fallback)
{
    const float l = Length(a);
    return l > 1e-6f && std::isfinite(l) ? Mul(a, 1.0f / l) : fallback;
}
// p turned about the unit axis through `centre` by `degrees`.
VnV3d Turn(const VnV3d &p, const VnV3d &centre, const VnV3d &axis, float degrees)
{
    const float a = degrees * float(M_PI) / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const VnV3d v = Sub(p, centre);
    const VnV3d r = Add(Add(Mul(v, c), Mul(Cross(axis, v), s)), Mul(axis, Dot(axis, v) * (1.0f - c)));
    return Add(centre, r);
}
// The offset {x, y, z} that puts a camera at d from its target, as a record
// in the target's axes places it: d = x right + y world-up + z at. On a
// level target that is (d . right, d.y, d . at); a target leaning on a
// slope adds at.y z and right.y x to the height, which are taken out again
// here, or an offset read back from the camera would climb with every
// reading.
VnV3d OffsetInTargetAxes(const VnV3d &d, const VnV3d &right, const VnV3d &at)
{
    const VnV3d up = {0.0f, 1.0f, 0.0f};
    const VnV3d upAt = Cross(up, at);
    const float det = Dot(right, upAt);
    if (!(std::fabs(det) > 1e-6f))
        return {Dot(d, right), d.y, Dot(d, at)};
    return {Dot(d, upAt) / det, Dot(right, Cross(d, at)) / det, Dot(right, Cross(up, d)) / det};
}
void CopyName(char (&out)[256], const char *name)
{
    if (name != out)
        std::snprintf(out, sizeof out, "%s", name ? name : "");
}
} // namespace

VpIntersection *NearestHitCallback(VpIntersection *is, VpWorldSector *, VpCollisionTriangle *triangle,
                                   float distance, void *data)
{
    CameraHit *hit = static_cast<CameraHit *>(data);
    if (!hit || !triangle)
        return is;
    if (!hit->hit || distance < hit->distance)
    {
        Store(hit->normal, triangle->normal);
        Store(hit->point, triangle->point);
        hit->distance = distance;
        hit->hit = 1;
    }
    return is;
}

namespace
{
VpWorldSector *GiveSectorTree(VpWorldSector *sector, void *data)
{
    if (sector->numTriangles > 0 && !VpCollisionWorldSectorGetTree(sector) &&
        !VpCollisionWorldSectorBuildData(sector, 4))
        ++*static_cast<int32_t *>(data);
    return sector;
}
} // namespace

void GiveCameraCollisionTrees(VpWorld *world)
{
    // Without the plug-in the sectors have no room for trees.
    if (!world || _vnPluginRegistryGetPluginOffset(&sectorTKList, vpIDCOLLISIONPLUGIN) < 0)
        return;
    int32_t failed = 0;
    VpWorldForAllWorldSectors(world, GiveSectorTree, &failed);
    if (failed)
        Log("Scene: %i world sectors have no collision tree, the camera passes their walls", failed);
}

CamFunctions *SCENE::Cams()
{
    if (g_camFunctions)
        return g_camFunctions;
    if (!ownCams)
        ownCams = new CamFunctions();
    return ownCams;
}

const CameraRecord &SCENE::Record(int32_t n)
{
    const CameraRecord *r = Cams()->GetCamera(n);
    return r ? *r : kDefaultRecord;
}

void SCENE::ComputePoints(int32_t n, float eyeScale, float lookScale)
{
    CamFunctions *c = Cams();
    if (c->GetCamera(n))
    {
        c->ComputeEyePoint(n, eyeScale);
        c->ComputeLookPoint(n, lookScale);
        return;
    }
    c->EyePoint = c->PlaceFromTarget(kDefaultRecord.Offset, eyeScale, false);
    c->LookPoint = c->PlaceFromTarget(kDefaultRecord.CameraLookTarget, lookScale, false);
}

int32_t SCENE::SelectCameraMode(int32_t request, const char *name)
{
    CamFunctions *c = Cams();
    // 1. The hold keeps everything as it is.
    if (request == kRequestHold)
    {
        c->KeepCamera = 1;
        return cameraMode;
    }
    if (request != kRequestCustom)
        c->KeepCamera = 0;
    const int32_t current = cameraMode;
    int32_t n = request;

    if (request == kRequestCustom)
    {
        if (CabGroup(current))
        {
            n = c->DriveCam;
            if (n == 11 && name)
                n = CamFunctions::GetCabCamera(name);
        }
        else if (TrailerGroup(current))
        {
            n = c->DriveTrailerCam;
            if (n == 12 && name)
                n = CamFunctions::GetTrailerCamera(name);
        }
        else if (current == 6 || current == 8)
            n = c->ReverseCam;
        else if (current == 7 || current == 9)
            n = c->ReverseTrailerCam;
        else
            n = c->DriveCam;
        c->CustomCamSet = 1;
    }
    else if (request == kRequestTrailer)
    {
        if (name)
            CopyName(cam.trailerName, name);
        Log("Trailor name (valid) %s", cam.trailerName);
        const char *trailer = cam.trailerName[0] ? cam.trailerName : nullptr;
        if (c->CustomCamSet)
        {
            if (current == c->ReverseCam)
                n = c->ReverseTrailerCam;
            else
            {
                n = c->DriveTrailerCam;
                if (n == 12 && trailer)
                    n = CamFunctions::GetTrailerCamera(trailer);
            }
        }
        else if (CabGroup(current))
            n = trailer ? CamFunctions::GetTrailerCamera(trailer) : 12;
        else if (current == 13)
            n = 14;
        else if (current == 6)
            n = 7;
        else if (current == 8)
            n = 9;
        else
            return 12; // no trailer view from here: nothing changes
    }
    else if (request == kRequestCab)
    {
        if (name)
            CopyName(cam.cabName, name);
        Log("Cab name (valid) %s", cam.cabName);
        const char *cab = cam.cabName[0] ? cam.cabName : nullptr;
        if (c->CustomCamSet)
        {
            if (current == c->ReverseTrailerCam)
                n = c->ReverseCam;
            else
            {
                n = c->DriveCam;
                if (n == 11 && cab)
                    n = CamFunctions::GetCabCamera(cab);
            }
        }
        else if (TrailerGroup(current))
            n = cab ? CamFunctions::GetCabCamera(cab) : 11;
        else if (current == 14)
            n = 13;
        else if (current == 7)
            n = 6;
        else if (current == 9)
            n = 8;
        else
            return 11;
    }

    // 5. The toggles 1, 2 and 4 do not become the last requested number.
    const bool wasScope = current == kScopeCamera;
    bool leavingScope = false;
    if (n == 1 || n == 2 || n == kScopeCamera)
    {
        if (n != current)
            cameraMode = n;
        else if (n == kScopeCamera)
        {
            cameraMode = 3;
            c->ScopeDelay = kScopeSeconds;
            c->ScopeSwitch = 1;
            c->ScopePhase = 1;
            c->ScopeReturnCam = int16_t(cam.lastRequested);
            FadeScope(c, 0);
            c->CrosshairOn = 0;
            leavingScope = true;
        }
        else
            cameraMode = cam.lastRequested;
    }
    else
    {
        cam.lastRequested = n & 0xFF;
        c->LastRequestedCam = int16_t(cam.lastRequested);
        cameraMode = n;
    }

    // 6. Into and out of the scope.
    if (cameraMode == kScopeCamera && !wasScope)
    {
        c->ScopeDelay = kScopeSeconds;
        c->ScopeSwitch = 1;
        c->ScopePhase = 0;
        FadeScope(c, 0);
        // The overlay shows once the scope's view is up.
        c->CrosshairOn = 0;
        const CameraRecord &scope = Record(kScopeCamera);
        c->Zoom = scope.FoV.x;
        c->ZoomY = scope.FoV.y;
        c->ScopeYaw = c->ScopePitch = 0.0f;
        ComputePoints(kScopeCamera, 1.0f, 1.0f);
        c->ScopeEye = c->LookPoint;
    }
    else if (wasScope && !leavingScope && cameraMode != kScopeCamera)
    {
        c->ScopeDelay = kScopeSeconds;
        c->ScopeSwitch = 0;
        c->CrosshairOn = 0;
    }

    // 7. Cab and trailer cameras by name.
    if (name && cameraMode == 11)
    {
        CopyName(cam.cabName, name);
        cameraMode = CamFunctions::GetCabCamera(name);
    }
    else if (name && cameraMode == 12)
    {
        CopyName(cam.trailerName, name);
        cameraMode = CamFunctions::GetTrailerCamera(name);
    }
    c->CurrentCustomCam = int16_t(cameraMode);
    c->RecordedCam = int16_t(cameraMode);

    // 8. The speed-dependent distance of the car and the motorcycle.
    if (cameraMode == 25 || cameraMode == 27)
    {
        const float d = Record(cameraMode).CameraMaxDist;
        c->SpeedDistanceOn = 1;
        c->FollowDistance = c->MinFollowDistance = d;
        c->MaxFollowDistance = kSpeedDistanceLimit * d;
    }
    else
        c->SpeedDistanceOn = 0;
    cam.heightOffset = 0.0f;
    Log("Cameramode = %i", cameraMode);
    return cameraMode;
}

void SCENE::FadeScope(CamFunctions *c, int32_t in)
{
    // The scene's camera update runs these fades down (through the hold
    // flags), whether or not the mode steps its fades.
    if (in)
    {
        c->FadeIn(kScopeSeconds);
        c->FadeHold[0] = 1;
    }
    else
    {
        c->FadeOut(kScopeSeconds);
        c->FadeHold[1] = 1;
    }
}

void SCENE::GunSightStep(CamFunctions *c, float dt)
{
    c->UpdateGunSight(dt);
    const VnV3d point = c->ImpactPoint;
    float at[3];
    Store(at, point);
    if (c->PersonShot && c->ShotClump)
    {
        // Blood on the person, sprayed back towards the camera.
        VnFrame *eye = VnCameraGetFrame(camera);
        const VnV3d toCamera = Unit(Sub(eye ? VnFrameGetMatrix(eye)->pos : point, point), {0.0f, 1.0f, 0.0f});
        float direction[3];
        Store(direction, toCamera);
        HookCall(Hooks().gunShotPerson, "gunShotPerson", this, VpClumpGetFrame(c->ShotClump),
                 static_cast<const float *>(at), static_cast<const float *>(direction), c->ShotValue);
        c->ShotValue = nullptr;
        c->PersonShot = 0;
    }
    if (c->WorldHit)
    {
        float normal[3];
        Store(normal, c->ImpactNormal);
        HookCall(Hooks().gunShotWorld, "gunShotWorld", this, static_cast<const float *>(at),
                 static_cast<const float *>(normal));
    }
}

void SCENE::OrientCamera(const float position[3], const float look[3], const float up[3])
{
    VnFrame *frame = camera ? VnCameraGetFrame(camera) : nullptr;
    if (!frame)
        return;
    VnMatrix *m = VnFrameGetMatrix(frame);
    const VnV3d pos = V(position);
    // A look target on the camera keeps the old direction.
    const VnV3d at = Unit(Sub(V(look), pos), Unit(m->at, {0.0f, 0.0f, 1.0f}));
    VnV3d right = Unit(Cross(V(up), at), {0.0f, 0.0f, 0.0f});
    if (Length(right) == 0.0f) // looking straight along the reference up
        right = Unit(Cross({0.0f, 0.0f, 1.0f}, at), {1.0f, 0.0f, 0.0f});
    const VnV3d u = Unit(Cross(at, right), {0.0f, 1.0f, 0.0f});
    m->right = right;
    m->up = u;
    m->at = at;
    m->pos = pos;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    std::memcpy(cam.position, position, sizeof cam.position);
}

void SCENE::TurnCamera(const float look[3], const float axis[3], float degrees, const float up[3])
{
    const VnV3d turned = Turn(V(cam.position), V(look), Unit(V(axis), {0.0f, 1.0f, 0.0f}), degrees);
    float p[3];
    Store(p, turned);
    OrientCamera(p, look, up);
}

void SCENE::ClampCameraDistance(const float look[3])
{
    VnFrame *frame = camera ? VnCameraGetFrame(camera) : nullptr;
    if (!frame)
        return;
    CamFunctions *c = Cams();
    const VnV3d pos = VnFrameGetMatrix(frame)->pos;
    const VnV3d target = V(look);
    const VnV3d d = Sub(target, pos);
    float allowed = c->SpeedDistanceOn ? c->FollowDistance : Record(cameraMode).CameraMaxDist;
    if (!(allowed >= 0.0f))
        allowed = 0.0f;
    const float length = Length(d);
    if (!(length > allowed) || chaseLock)
        return;
    VnV3d dir = Mul(d, 1.0f / length);
    VnV3d place;
    if ((dir.y > 0.2f || dir.y < -0.2f) && verticalReleaseTimer <= 0.0f)
    {
        // Too steep: held to a slope of 0.2 at the allowed distance, on the
        // camera's own side.
        dir.y = dir.y > 0.0f ? 0.2f : -0.2f;
        dir = Unit(dir, {0.0f, 0.0f, 1.0f});
        place = Sub(target, Mul(dir, allowed));
    }
    else
        place = Add(pos, Mul(dir, length - allowed));
    Store(cam.position, place);
}

int32_t SCENE::UpdateCamera(const VnMatrix *followed, int32_t gear, float dt)
{
    VnFrame *frame = CheckCameras() ? VnCameraGetFrame(camera) : nullptr;
    if (!frame || !followed)
        return 0;
    if (!(dt >= 0.0f) || !std::isfinite(dt))
        dt = 0.0f;
    CamFunctions *c = Cams();
    const VnV3d up = {0.0f, 1.0f, 0.0f};
    const VnV3d p = followed->pos;
    // Where the camera stood last frame (the scope steers the frame itself
    // before the camera is placed).
    const VnV3d before = VnFrameGetMatrix(frame)->pos;

    // A camera sequence moves on once its trigger time has passed.
    {
        const CameraRecord &r = Record(c->CurrentCustomCam);
        if (r.TriggerTime > 0.0f && c->CameraTime > r.TriggerTime && !c->EditorOn)
        {
            // The cursor moves on from the current camera; the sequence is
            // counted from the number it was started with, which stays.
            c->MenuItem[0] = int16_t(c->CurrentCustomCam + 1);
            c->CameraTime = 0.0f;
            const int16_t started = c->RecordedCam;
            SelectCameraMode(c->MenuItem[0] - started + 15, nullptr);
            c->RecordedCam = started;
        }
    }

    // 1. The followed speed, and the motorcycle's standing and moving cameras.
    if (cam.pullInTimer > 0.0f)
        cam.pullInTimer -= dt;
    cam.previousSpeed = cam.speed;
    // Where the followed object stood when the camera was last placed.
    const VnV3d placedFrom = cam.hasFollowed ? V(cam.followed) : p;
    const VnV3d placedRight = cam.hasFollowed ? V(cam.followedRight) : followed->right;
    const VnV3d placedAt = cam.hasFollowed ? V(cam.followedAt) : followed->at;
    cam.speed = cam.hasFollowed && dt > 0.0f ? Length(Sub(p, V(cam.followed))) / dt : 0.0f;
    Store(cam.followed, p);
    Store(cam.followedRight, followed->right);
    Store(cam.followedAt, followed->at);
    cam.hasFollowed = 1;
    if (c->CurrentCustomCam == 54 && cam.speed >= 0.5f)
        SelectCameraMode(27, nullptr);
    else if (c->CurrentCustomCam == 27 && cam.speed < 0.5f)
        SelectCameraMode(54, nullptr);

    // 2. The number in force; standard views are remembered.
    cameraMode = c->CurrentCustomCam;
    if (cameraMode == 3 || (cameraMode >= 11 && cameraMode <= 14) || c->CustomCamSet)
        c->LastDriveCam = int16_t(cameraMode);

    // 3. The followed frame; in the scope, its zoom and aim (not while the
    // scope's switch runs).
    c->SetTargetFrame(followed, dt);
    // The scope steers the camera functions' game camera: not while a scene
    // beside this one holds it.
    const bool steersScope = cameraMode == kScopeCamera &&
                             (c->GameCamera == camera || !c->GameCamera || !VnCameraGetFrame(c->GameCamera));
    if (steersScope)
        c->UpdateScopeCamera(dt);

    // 4. Reverse views while reversing, back again when driving forward.
    cam.direction = gear - 1 > 1 ? 1 : gear - 1;
    if (cam.direction == -1 && !cam.reverseLeft)
    {
        int32_t to = 0;
        if (c->CustomCamSet)
        {
            if (cameraMode == c->DriveCam || CabGroup(cameraMode))
                to = c->ReverseCam;
            else if (cameraMode == c->DriveTrailerCam || TrailerGroup(cameraMode))
                to = c->ReverseTrailerCam;
        }
        else if (CabGroup(cameraMode))
            to = 6;
        else if (TrailerGroup(cameraMode))
            to = 7;
        else if (cameraMode == 13)
            to = 8;
        else if (cameraMode == 14)
            to = 9;
        if (to)
        {
            cam.reverseLeft = cameraMode;
            cameraMode = SelectCameraMode(to, nullptr);
        }
    }
    else if (cam.direction == 1 && cam.reverseLeft)
    {
        const char *cab = cam.cabName[0] ? cam.cabName : nullptr;
        const char *trailer = cam.trailerName[0] ? cam.trailerName : nullptr;
        int32_t to = 0;
        const char *byName = nullptr;
        if (c->CustomCamSet && cameraMode == c->ReverseCam)
            to = c->DriveCam, byName = to == 11 ? cab : nullptr;
        else if (c->CustomCamSet && cameraMode == c->ReverseTrailerCam)
            to = c->DriveTrailerCam, byName = to == 12 ? trailer : nullptr;
        else if (cameraMode == 6)
            to = 11, byName = cab;
        else if (cameraMode == 7)
            to = 12, byName = trailer;
        else if (cameraMode == 8)
            to = 13;
        else if (cameraMode == 9)
            to = 14;
        cam.reverseLeft = 0;
        if (to)
            cameraMode = SelectCameraMode(to, byName);
    }

    // 5. The mirror shows from the cab views while reversing.
    if ((cameraMode == 3 || cameraMode == 5) && cam.direction == -1)
        inCabView = 1;
    else if (cam.direction != 0)
        inCabView = 0;

    CameraRecord *editable = c->GetCamera(cameraMode);
    // 6. The camera editor's continuous moves of the current record.
    c->EditorMoved = 0;
    VnV3d edited = {0.0f, 0.0f, 0.0f};
    if (c->EditorOn && editable && (editable->MovingOffset || editable->MovingLook))
    {
        const VnMatrix *cm = VnFrameGetMatrix(frame);
        // Across the view, up the world, and ahead along where the camera
        // looks on the ground, as the person at the editor sees it.
        const VnV3d flat = Unit({cm->at.x, 0.0f, cm->at.z}, {0.0f, 0.0f, 1.0f});
        const VnV3d &m = editable->MoveVector;
        const VnV3d world = Add(Add(Mul(cm->right, m.x), Mul(up, m.y)), Mul(flat, m.z));
        // A record placed in the followed object's axes takes the move in
        // those axes, as the re-reading of it from the camera does.
        const VnV3d delta = editable->OffsetWorld
                                ? world
                                : OffsetInTargetAxes(world, followed->right, followed->at);
        VnV3d &target = editable->MovingOffset ? editable->Offset : editable->CameraLookTarget;
        target = Add(target, delta);
        if (editable->MovingOffset)
            edited = world;
        if (editable->MovingOffset && m.z != 0.0f)
        {
            editable->CameraMaxDist = std::fabs(editable->Offset.z);
            Log("thiscam->CameraMaxDist");
            editable->CameraMinDist = 0.75f * editable->CameraMaxDist;
        }
        if (editable->NearClip <= 0.0f)
            editable->NearClip = 1.1f;
        c->EditorMoved = 1;
    }
    if (c->EditorSave && editable)
        c->SaveCameras(editable, cameraMode);

    // 7. The gun sight, once the scope's view is up, and what a shot shows.
    if (steersScope && c->ScopeDelay <= 0.0f)
        GunSightStep(c, dt);

    // 8. Transitions between cameras, and the scope's fades.
    const bool changed = cameraMode != cam.previousMode;
    if (changed && cam.previousMode >= 0)
    {
        const float seconds = Record(cameraMode).CameraTransitionTime;
        bool start = false;
        if (cameraMode >= 6 && cam.previousMode >= 6)
        {
            std::memcpy(cam.startPosition, cam.position, sizeof cam.position);
            std::memcpy(cam.startLook, cam.look, sizeof cam.look);
            start = true;
        }
        else if (c->ScopeDelay > 0.0f)
        {
            const int32_t from = cam.previousMode == kScopeCamera ? kScopeCamera : 3;
            if (from == kScopeCamera)
                cameraMode = 3;
            ComputePoints(from, 1.0f, 1.0f);
            Store(cam.startPosition, c->EyePoint);
            Store(cam.startLook, c->LookPoint);
            start = true;
        }
        // A transition of no length is the new view at once.
        if (start && seconds > 0.0f)
            cam.transitionTimer = cam.transitionTotal = seconds;
        else
            cam.transitionTimer = cam.transitionTotal = 0.0f;
    }
    if (c->ScopeDelay > 0.0f && c->ScopeDelay <= dt && c->ScopeSwitch)
    {
        c->ScopeSwitch = 0;
        if (c->ScopePhase == 0)
        {
            // The view changes to the scope behind the black; it fades in
            // while the delay runs once more.
            c->ScopeDelay = kScopeSeconds;
            FadeScope(c, 1);
            c->CrosshairOn = 1;
        }
        else
        {
            SelectCameraMode(c->ScopeReturnCam, nullptr);
            FadeScope(c, 1);
        }
    }

    // 9. Position and look target by the record's type.
    const CameraRecord &r = Record(cameraMode);
    const bool typeChanged = int32_t(r.CamType) != cam.previousType;
    const bool transition = cam.transitionTimer > 0.0f;
    VnV3d pos, look;
    switch (r.CamType)
    {
    case 2: // rotating about the look target
    {
        ComputePoints(cameraMode, 1.0f, 1.0f);
        look = c->LookPoint;
        if (typeChanged)
            cam.rotateAngle = 0.0f;
        cam.rotateAngle += r.Offset.x * dt;
        if (cam.rotateAngle > 360.0f)
            cam.rotateAngle -= 360.0f;
        const VnV3d flat = Unit({followed->at.x, 0.0f, followed->at.z}, {0.0f, 0.0f, 1.0f});
        const VnV3d offset = Add(Mul(flat, r.Offset.z), {0.0f, r.Offset.y, 0.0f});
        pos = Turn(Add(look, offset), look, up, cam.rotateAngle);
        break;
    }
    case 3: // world points
        pos = r.Offset;
        look = r.CameraLookTarget;
        break;
    case 4: // a fixed eye tracking the followed object
        pos = r.Offset;
        look = Add(Add(Add(p, {0.0f, r.CameraLookTarget.y, 0.0f}), Mul(followed->right, r.CameraLookTarget.x)),
                   Mul(followed->at, r.CameraLookTarget.z));
        break;
    case 1:
        ComputePoints(cameraMode, 1.0f, 1.0f);
        pos = c->EyePoint;
        look = c->LookPoint;
        break;
    default: // unlocked: the eye trails the wanted place
    {
        look = Add(Add(p, {0.0f, r.CameraLookTarget.y, 0.0f}), Mul(followed->at, r.CameraLookTarget.z));
        const float lift = c->SpeedDistanceOn ? cam.heightOffset : 0.0f;
        pos = Add(Add(Add(p, {0.0f, r.Offset.y + lift, 0.0f}), Mul(followed->right, r.Offset.x)),
                  Mul(followed->at, r.Offset.z));
        if (typeChanged || transition)
        {
            for (float &h : c->HeightRing)
                h = pos.y;
            c->HeightCount = CamFunctions::kHeightSamples;
            for (float &s : c->SpeedRing)
                s = 0.0f;
            c->SpeedCount = 0;
        }
        else
        {
            c->HeightRing[c->HeightIndex] = pos.y;
            c->HeightIndex = (c->HeightIndex + 1) % CamFunctions::kHeightSamples;
            if (c->HeightCount < CamFunctions::kHeightSamples)
                ++c->HeightCount;
        }
        float sum = 0.0f;
        for (int32_t i = 0; i < c->HeightCount; ++i)
            sum += c->HeightRing[i];
        if (c->HeightCount > 0)
            pos.y = sum / float(c->HeightCount);
        break;
    }
    }
    if (c->EditorMoved && editable && (r.CamType == 0 || r.CamType == 1))
    {
        // The edited record is re-read from where the camera now stands,
        // moved by this frame's edit, against where the followed object
        // stood, and in the axes it had, when the camera was put there: the
        // edit is kept and the object's own motion and turning do not creep
        // into the offset.
        const VnV3d d = Sub(Add(VnFrameGetMatrix(frame)->pos, edited), placedFrom);
        editable->Offset = editable->OffsetWorld ? d : OffsetInTargetAxes(d, placedRight, placedAt);
    }

    // 10. Where the camera goes, unless it holds.
    if (!c->KeepCamera)
    {
        if (r.CamType != 0 || typeChanged || transition || cam.previousMode < 0)
            Store(cam.position, pos);
        else
        {
            cam.position[1] = pos.y;
            float l[3];
            Store(l, look);
            ClampCameraDistance(l);
        }
        Store(cam.look, look);
    }
    else if (!cam.hasLook)
        Store(cam.look, look);
    cam.hasLook = 1;

    // 11. The blend of a transition.
    if (cam.transitionTimer > 0.0f && cam.transitionTotal > 0.0f)
    {
        const float k = cam.transitionTimer / cam.transitionTotal;
        for (int i = 0; i < 3; ++i)
        {
            cam.position[i] = cam.startPosition[i] * k + cam.position[i] * (1.0f - k);
            cam.look[i] = cam.startLook[i] * k + cam.look[i] * (1.0f - k);
        }
        cam.transitionTimer -= dt;
    }

    // 12. The scope aims where the scope and the gun sight say.
    if (cameraMode == kScopeCamera && c->ScopeDelay <= 0.0f)
        Store(cam.look, c->ScopeEye);
    if (c->ScopeDelay > 0.0f)
        c->ScopeDelay -= dt;

    // 13. Orientation and velocity.
    float refUp[3] = {0.0f, 1.0f, 0.0f};
    if (cameraMode < 6)
        Store(refUp, followed->up);
    float newPos[3];
    std::memcpy(newPos, cam.position, sizeof newPos);
    OrientCamera(newPos, cam.look, refUp);
    if (!changed && dt > 0.0f)
        Store(cam.velocity, Mul(Sub(V(cam.position), before), 1.0f / dt));
    else
    {
        cam.velocity[0] = cam.velocity[1] = cam.velocity[2] = 0.0f;
        if (r.NearClip > 0.0f)
            VnCameraSetNearClipPlane(camera, r.NearClip);
        cam.previousSpeed = 0.0f;
    }

    VpWorld *w = VnCameraGetWorld(camera);
    // 14. Locked cameras are pulled in front of walls, easing back out.
    if (r.CamType == 1 && cameraMode > 5 && w)
    {
        const VnV3d l = V(cam.look);
        const float found = c->PullInFromWalls(camera, &l);
        float limit = 1.0f;
        if (cam.pullInTimer > 0.0f)
            limit = (1.0f - cam.pullInFraction) * (1.0f - cam.pullInTimer * 0.5f) + cam.pullInFraction;
        if (found < limit)
        {
            cam.pullInFraction = found;
            cam.pullInTimer = kPullInRecovery;
            limit = found;
        }
        const float s = found < limit ? found : limit;
        if (s < 1.0f)
        {
            const float lookScale = (cameraMode == 8 || cameraMode == 9) ? s * s : s;
            ComputePoints(cameraMode, s, lookScale);
            float e[3], lp[3];
            Store(e, c->EyePoint);
            Store(lp, c->LookPoint);
            OrientCamera(e, lp, refUp);
        }
        else
            Store(cam.position, VnFrameGetMatrix(frame)->pos);
    }

    // 15. Unlocked cameras turn away from what stands between them and the
    // followed vehicle.
    if (r.CamType == 0 && w)
    {
        if (cam.sideTimer > 0.0f)
            cam.sideTimer -= dt;
        if (cam.secondTimer > 0.0f)
            cam.secondTimer -= dt;
        VpIntersection is = {};
        is.type = vpINTERSECTLINE;
        is.shape.line.start = p;
        is.shape.line.end = V(cam.position);
        CameraHit hit = {};
        VpCollisionWorldForAllIntersections(w, &is, NearestHitCallback, &hit);
        const VnMatrix *cm = VnFrameGetMatrix(frame);
        const float worldUp[3] = {0.0f, 1.0f, 0.0f};
        float right[3];
        Store(right, cm->right);
        if (hit.hit && hit.normal[1] >= -0.98f)
        {
            const float d = Dot(cm->at, Cross(V(hit.normal), up));
            cam.side = d > 0.0f ? 1.0f : -1.0f;
            TurnCamera(cam.look, worldUp, dt * cam.side * kAvoidDegreesPerSecond, refUp);
            cam.sideTimer = 0.5f;
        }
        else if (hit.hit && !transition)
        {
            TurnCamera(cam.look, right, dt * kAvoidDegreesPerSecond, refUp);
            cam.secondTimer = 0.5f;
        }
        else if (hit.hit)
        {
            const VnV3d moved = Add(p, Mul(Sub(V(cam.position), V(cam.look)), hit.distance));
            float m[3];
            Store(m, moved);
            OrientCamera(m, cam.look, refUp);
        }
        else
        {
            if (cam.sideTimer > 0.0f && cam.sideTimer < 1.0f)
                TurnCamera(cam.look, worldUp, dt * cam.side * kAvoidDegreesPerSecond, refUp);
            if (cam.secondTimer > 0.0f && cam.secondTimer < 1.0f)
                TurnCamera(cam.look, right, dt * kAvoidDegreesPerSecond, refUp);
        }
    }

    // 16. The camera keeps a little room from every surface.
    if (cameraMode != 15 && w)
    {
        VpIntersection is = {};
        is.type = vpINTERSECTSPHERE;
        is.shape.sphere = {V(cam.position), kCameraRadius};
        CameraHit hit = {};
        VpCollisionWorldForAllIntersections(w, &is, NearestHitCallback, &hit);
        if (hit.hit)
        {
            float m[3];
            Store(m, Add(V(cam.position), Mul(V(hit.normal), kCameraRadius)));
            OrientCamera(m, cam.look, refUp);
        }
    }

    // 17. The car's and the motorcycle's distance grows with speed.
    if ((cameraMode == 25 || cameraMode == 27) && c->SpeedDistanceOn)
    {
        c->SpeedRing[c->SpeedIndex] = cam.speed;
        c->SpeedIndex = (c->SpeedIndex + 1) % CamFunctions::kSpeedSamples;
        if (c->SpeedCount < CamFunctions::kSpeedSamples)
            ++c->SpeedCount;
        float sum = 0.0f;
        for (int32_t i = 0; i < c->SpeedCount; ++i)
            sum += c->SpeedRing[i];
        c->PreviousSmoothedSpeed = c->SmoothedSpeed;
        c->SmoothedSpeed = c->SpeedCount ? sum / float(c->SpeedCount) : 0.0f;
        const float fast = cameraMode == 25 ? 50.0f : 35.0f;
        const bool grow = (c->SmoothedSpeed > c->PreviousSmoothedSpeed && c->SmoothedSpeed > 10.0f &&
                           cam.direction == 1) ||
                          c->SmoothedSpeed > fast;
        c->FollowDistance *= grow ? 1.0f + 0.15f * dt : 1.0f - 0.15f * dt;
        if (c->FollowDistance > c->MaxFollowDistance)
            c->FollowDistance = c->MaxFollowDistance;
        if (c->FollowDistance < c->MinFollowDistance)
            c->FollowDistance = c->MinFollowDistance;
        // A record without a distance range has no lift.
        const float range = c->MaxFollowDistance - c->MinFollowDistance;
        cam.heightOffset = range > 0.0f ? (c->FollowDistance - c->MinFollowDistance) / range * r.Offset.y * 0.5f : 0.0f;
    }

    // 18. The view window, shaken while the shake runs.
    float width = r.FoV.x, high = r.FoV.y;
    if (cameraMode == kScopeCamera && !c->EditorOn)
        width = c->Zoom, high = c->ZoomY;
    if (cameraShakeTime > 0.0f)
    {
        width *= 1.0f + cam.shakeSign * cameraShakeTime / 60.0f;
        cam.shakeSign = -cam.shakeSign;
        cameraShakeTime -= dt;
    }
    const VnRaster *raster = camera->frameBuffer;
    const float aspect = raster && raster->width > 0 ? float(raster->height) / float(raster->width) : 0.75f;
    const VnV2d window = {width, width * aspect * high};
    VnCameraSetViewWindow(camera, &window);

    // 19. Time on this camera, and what the next frame compares with.
    c->CameraTime = r.TriggerTime > 0.0f ? c->CameraTime + dt : 0.0f;
    cam.previousType = r.CamType;
    c->PreviousCustomCam = int16_t(cameraMode);
    cam.previousMode = cameraMode;
    VnMatrix *m = VnFrameGetMatrix(frame);
    VnMatrixOrthoNormalize(m, m);
    VnFrameUpdateObjects(frame);
    return 1;
}
