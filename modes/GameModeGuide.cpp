// Models and cameras placed relative to the player's vehicle: the guidance
// arrow (toward a target or along the job's spline), the cab interior of the
// cab views, the vehicle's chase and trailer cameras, and the camera
// editor's overlay.
#include "modes/GameMode.h"

#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "framework/Actor.h"
#include "framework/AlphaAtomics.h"
#include "framework/LevelFiles.h"
#include "input/InputManager.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// Computes where things belong relative to the player's vehicle and the scene camera, and writes
// the result straight into their frames. Both arrow updates end in PlaceArrow: one aims at the
// frame in arrowTarget, the other at a spline point a few steps past the nearest one, which the
// search functions keep in splineGuide. The cab interior is loaded once into the interior struct;
// the update then puts its clump in or out of the world by camera mode and drives its steering
// animation and needles. The camera editor applies the mouse to the current record before drawing
// it, so its figures include this frame's change. SetGuideSpline has to come before the spline
// search and LoadInterior before UpdateInterior, since both do nothing useful without that state.
constexpr float kPi = 3.14159265358979f;
// The arrow's offsets in front of the camera: a wide view needs it nearer.
constexpr float kWideFov = 0.6f;
// The look-ahead window and how far ahead of the current point it aims.
constexpr int32_t kSplineWindow = 50, kSplineAimAhead = 5;
// Nothing nearer in the window and farther than this: search it all.
constexpr float kSplineLost = 10.0f;

// A NaN fails both comparisons and comes back as it is, so callers that can divide by zero have to
// guard before calling.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Takes the second point as a bare float array because the vehicle's position comes both from a
// frame's matrix and from the BodyPosition array.
float Distance(const VnV3d &a, const float b[3])
{
    const float dx = a.x - b[0], dy = a.y - b[1], dz = a.z - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct FrameSearch
{
    const char *name;
    VnFrame *found;
};

// A frame's name is the first string of its first user data array. Frames with no user data, or
// whose first array holds another format, match nothing. The comparison is exact, including case.
bool FrameIsNamed(const VnFrame *frame, const char *name)
{
    const VpUserDataArray *array = VnFrameGetUserDataArrayCount(frame) > 0 ? VnFrameGetUserDataArray(frame, 0) : nullptr;
    if (!array || array->format != vpUSERDATASTRING)
        return false;
    const char *own = VpUserDataArrayGetString(array, 0);
    return own && std::strcmp(own, name) == 0;
}

// Depth-first walk that tests a frame before its children. Returning null once a match is stored
// ends the walk, and the check of found on entry keeps the first match even if another frame is
// still visited.
VnFrame *FindNamedFrameCallback(VnFrame *frame, void *data)
{
    auto *search = static_cast<FrameSearch *>(data);
    if (search->found)
        return nullptr;
    if (FrameIsNamed(frame, search->name))
    {
        search->found = frame;
        return nullptr;
    }
    VnFrameForAllChildren(frame, FindNamedFrameCallback, data);
    return search->found ? nullptr : frame;
}

// The frame of the hierarchy below (and including) the root that carries
// the name, or null.
VnFrame *FindNamedFrame(VnFrame *root, const char *name)
{
    if (!root)
        return nullptr;
    FrameSearch search = {name, nullptr};
    // The callback is called directly on the root because the library walk visits children only;
    // otherwise a root carrying the name would be missed.
    FindNamedFrameCallback(root, &search);
    return search.found;
}

// Turns the atomic's frame about its z axis, keeping its position.
void TurnNeedle(VpAtomic *needle, float degrees)
{
    VnFrame *frame = needle ? VpAtomicGetFrame(needle) : nullptr;
    if (!frame)
        return;
    VnMatrix *m = VnFrameGetMatrix(frame);
    // The rotation replaces the whole matrix, translation included, so the position is copied out
    // first and put back after. The angle is therefore absolute, not added to the last one, and
    // any tilt the frame had is lost.
    const VnV3d pos = m->pos;
    const VnV3d z = {0.0f, 0.0f, 1.0f};
    VnMatrixRotate(m, &z, degrees, vnCOMBINEREPLACE);
    m->pos = pos;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
}

void SetFrameMatrix(VnFrame *frame, const VnMatrix &matrix)
{
    // This is the frame's own matrix, relative to its parent. Callers pass world-space matrices,
    // so the result is where they mean it to be when the frame has no parent.
    VnMatrix *m = VnFrameGetMatrix(frame);
    // The struct copy would also bring the source's flags, which describe another matrix, so the
    // frame's own flags are saved and put back before the update.
    const VnUInt32 flags = m->flags;
    *m = matrix;
    m->flags = flags;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
}

// Writes row by row with 0, 0, 0, 1 as the fourth column, so the translation lands in elements 12
// to 14.
void MatrixToFloats(const VnMatrix &m, float out[16])
{
    const VnV3d *rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int32_t r = 0; r < 4; ++r)
    {
        out[r * 4 + 0] = rows[r]->x;
        out[r * 4 + 1] = rows[r]->y;
        out[r * 4 + 2] = rows[r]->z;
        out[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

// The current point wrapped into the spline (one subtraction of the
// count, anything still outside taken as 0) and saved as the previous one;
// its distance from `from`.
float StartSplineSearch(SplineGuide &g, const float from[3])
{
    // With 100 points, 103 becomes 3, while 250 becomes 150 and then falls to 0 in the next test.
    if (g.current >= g.pointCount)
        g.current -= g.pointCount;
    if (g.current < 0 || g.current >= g.pointCount)
        g.current = 0;
    g.previous = g.current;
    VnV3d p;
    // The result seeds the search as the distance to beat. If the point can't be read the seed is
    // 0, no point can be nearer, and the current index stays where it is.
    return VpSplineGetControlPoint(g.spline, g.current, &p) ? Distance(p, from) : 0.0f;
}

// Asking for the owning world first lets the update functions call this on every frame, with a
// null clump or one that was already removed.
void RemoveFromWorld(VpClump *clump)
{
    if (clump)
        if (VpWorld *w = VpClumpGetWorld(clump))
            VpWorldRemoveClump(w, clump);
}
} // namespace

// ---- Vehicle cameras -------------------------------------------------------------

int32_t GAMEMODE::SelectVehicleCamera()
{
    if (!scene || !playerVehicle)
        return 1;
    switch (playerVehicle->typeCode)
    {
    case kObjectMotorcycle:
        scene->SelectCameraMode(27, nullptr);
        break;
    case kObjectForklift:
        scene->SelectCameraMode(26, nullptr);
        break;
    case kObjectCar:
        scene->SelectCameraMode(25, nullptr);
        break;
    default:
        scene->SelectCameraMode(11, playerVehicle->name);
        break;
    }
    // Comes after the vehicle's own mode, so with a trailer hitched mode 57 is the last one
    // selected. The trailerName hook may be unset, in which case an empty name is passed.
    if (TRAILER *t = HitchedTrailer())
        scene->SelectCameraMode(57, GetModeLoaders().trailerName ? GetModeLoaders().trailerName(t) : "");
    return 1;
}

int32_t GAMEMODE::RestoreDriveCamera()
{
    if (!scene || !playerVehicle || !g_camFunctions)
        return 1;
    CamFunctions *c = g_camFunctions;
    SEMI *semi = PlayerSemi();
    // Other vehicles take the remembered mode as it stands, without the remapping below.
    if (!semi)
    {
        scene->SelectCameraMode(c->LastDriveCam, playerVehicle->name);
        return 1;
    }
    int32_t cam = c->LastDriveCam;
    // A custom camera uses DriveCam unchanged. Otherwise the remembered modes 6 and 7 turn into
    // 11, 8 and 9 into 13, and the rest are kept: a LastDriveCam of 7 selects 11, a LastDriveCam
    // of 12 selects 12.
    if (c->CustomCamSet)
        cam = c->DriveCam;
    else if (cam == 6 || cam == 7)
        cam = 11;
    else if (cam == 8 || cam == 9)
        cam = 13;
    scene->SelectCameraMode(cam, semi->name);
    if (TRAILER *t = HitchedTrailer())
        scene->SelectCameraMode(57, GetModeLoaders().trailerName ? GetModeLoaders().trailerName(t) : "");
    return 1;
}

void GAMEMODE::PointArrowAtFirstCrossing()
{
    // First means slot 0 of the trigger store, not the nearest crossing. Without a usable trigger
    // the target is cleared, which makes UpdateGuideArrow take the arrow out of the world.
    RAILTRIGGER *first = RAILTRIGGER::Store().Fetch(0);
    if (!first || !first->frame)
    {
        Log("No railway-crossing trigger in the level: no arrow");
        SetArrowTarget(nullptr);
        return;
    }
    // The frame pointer itself is kept and read again on each arrow update, so the frame must
    // outlive its use as a target or be replaced through SetArrowTarget first.
    SetArrowTarget(first->frame);
}

// ---- Guidance arrow ----------------------------------------------------------------

void GAMEMODE::SetArrowTarget(VnFrame *target) { arrowTarget = target; }

// Degrees from 0 up to 360, with 0 along +z and 90 along +x; the vertical part is ignored. A
// direction of x = -1, z = 0 gives acos(0) = 90, is negated to -90 and ends as 270.
float GAMEMODE::ArrowHeading(const float direction[3])
{
    // The direction in the horizontal plane, normalised.
    const float x = direction[0], z = direction[2];
    const float length = std::sqrt(x * x + z * z);
    // Written as a negated comparison so that a NaN length returns 0 as well as a target straight
    // above or below, where there is no heading to compute.
    if (!(length > 1e-6f))
        return 0.0f;
    // Rounding can push the quotient just past 1, where acos returns NaN, hence the clamp. acos
    // covers only 0 to 180, so the sign of x picks the side afterwards.
    float degrees = std::acos(Clamp(z / length, -1.0f, 1.0f)) * 180.0f / kPi;
    if (x / length < 0.0f)
        degrees = -degrees;
    if (degrees < 0.0f)
        degrees += 360.0f;
    return degrees;
}

void GAMEMODE::PlaceArrow(const float target[3])
{
    VnFrame *arrowFrame = arrowClump ? VpClumpGetFrame(arrowClump) : nullptr;
    VnFrame *cameraFrame = scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
    if (!arrowFrame || !cameraFrame)
        return;
    const VnMatrix *c = VnFrameGetWorldMatrix(cameraFrame);
    // The heading is taken from the camera, not the vehicle, because the arrow hangs in front of
    // the camera and has to look right from there.
    const float toTarget[3] = {target[0] - c->pos.x, target[1] - c->pos.y, target[2] - c->pos.z};
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    const VnV3d up = {0.0f, 1.0f, 0.0f}, xAxis = {1.0f, 0.0f, 0.0f};
    VnMatrixRotate(&m, &up, ArrowHeading(toTarget), vnCOMBINEREPLACE);
    // Combined in front of the heading turn, the 15 degree tilt is about the arrow's own x axis.
    // Applied after it, the tilt would be about the world's x axis and would look different for
    // each heading.
    VnMatrixRotate(&m, &xAxis, 15.0f, vnCOMBINEPRECONCAT);
    // Without camera records the arrow sits as for the default view.
    float fov = CameraRecord().FoV.x;
    if (g_camFunctions && scene)
        if (const CameraRecord *r = g_camFunctions->GetCamera(scene->cameraMode))
            fov = r->FoV.x;
    // Offsets run along the camera's own at and up vectors, so the arrow keeps its place in the
    // view as the camera turns. A field of view of 0.7 gives 2.1 ahead and 1.05 up; 0.5 gives 2.8
    // and 1.0.
    const float ahead = fov >= kWideFov ? 2.1f : 2.8f;
    const float lift = fov >= kWideFov ? 1.05f : 1.0f;
    m.pos.x = c->pos.x + ahead * c->at.x + lift * c->up.x;
    m.pos.y = c->pos.y + ahead * c->at.y + lift * c->up.y;
    m.pos.z = c->pos.z + ahead * c->at.z + lift * c->up.z;
    SetFrameMatrix(arrowFrame, m);
}

void GAMEMODE::UpdateGuideArrow(float)
{
    if (!arrowClump)
        return;
    if (arrowTarget && !arrowHidden && scene && scene->world)
    {
        // Runs on every update, so the clump is added only when it is in no world yet.
        if (!VpClumpGetWorld(arrowClump))
            VpWorldAddClump(scene->world, arrowClump);
        const VnMatrix *t = VnFrameGetWorldMatrix(arrowTarget);
        const float at[3] = {t->pos.x, t->pos.y, t->pos.z};
        PlaceArrow(at);
    }
    else
        RemoveFromWorld(arrowClump);
}

void GAMEMODE::RestartSplineSearch(float within)
{
    if (!splineGuide.spline)
        return;
    // Starting from point 0 makes its distance the one to beat, and StartSplineSearch then records
    // 0 as the previous point too.
    splineGuide.current = 0;
    splineGuide.distance = within;
    FindNearestSplinePoint();
}

void GAMEMODE::SetGuideSpline(VpSpline *spline)
{
    // The whole struct is reset so that no index, distance or aim from the old spline is applied
    // to the new one. A null spline leaves the point count at 0, which switches the guide off. The
    // spline is only referred to; nothing here destroys it.
    splineGuide = SplineGuide();
    splineGuide.spline = spline;
    splineGuide.pointCount = spline ? VpSplineGetNumControlPoints(spline) : 0;
}

void GAMEMODE::UpdateSplineArrow(float)
{
    SplineGuide &g = splineGuide;
    if (!arrowClump)
        return;
    if (arrowHidden || !g.spline || g.pointCount <= 0 || !scene || !scene->world)
    {
        RemoveFromWorld(arrowClump);
        return;
    }
    if (!VpClumpGetWorld(arrowClump))
        VpWorldAddClump(scene->world, arrowClump);
    // Has to come before the aim is computed, as it moves the current index to where the vehicle
    // is now.
    SplineLookAhead(kSplineWindow);
    int32_t aim = g.current + kSplineAimAhead;
    // With 200 points and current 197, the aim is 202 and wraps to 2. The remainder below covers
    // splines shorter than the look-ahead: with 3 points and current 2, 7 becomes 4 and then 1.
    if (aim >= g.pointCount)
        aim -= g.pointCount;
    g.aim = aim % g.pointCount;
    VnV3d p;
    // If the point can't be read the arrow stays in the world with its last placement.
    if (!VpSplineGetControlPoint(g.spline, g.aim, &p))
        return;
    // The arrow points level: the point at the camera's height.
    const VnMatrix *c = scene->camera && VnCameraGetFrame(scene->camera)
                            ? VnFrameGetWorldMatrix(VnCameraGetFrame(scene->camera))
                            : nullptr;
    const float at[3] = {p.x, c ? c->pos.y : p.y, p.z};
    PlaceArrow(at);
}

void GAMEMODE::SplineLookAhead(int32_t window)
{
    SplineGuide &g = splineGuide;
    const int32_t count = g.pointCount;
    if (!g.spline || count <= 0 || !playerVehicle || !playerVehicle->frame)
        return;
    const VnMatrix *truck = VnFrameGetWorldMatrix(playerVehicle->frame);
    const float from[3] = {truck->pos.x, truck->pos.y, truck->pos.z};
    // Shared by both walks below, so the second has to beat whatever distance the first one left.
    float best = StartSplineSearch(g, from);
    VnV3d p;
    // Visits first..last in order: a nearer point becomes current; the
    // first that is not nearer after a find ends the walk.
    auto walk = [&](int32_t first, int32_t last, bool warnPastEnd) {
        bool found = false;
        // The walk begins on the current point, which is not nearer than itself. That does not end
        // it, because nothing has been found yet, so points that lie farther off are passed until
        // one is nearer or the window runs out.
        for (int32_t i = first; i <= last; ++i)
        {
            if (i >= count)
            {
                if (warnPastEnd)
                    Log("OVER THE SPLINE");
                break;
            }
            if (!VpSplineGetControlPoint(g.spline, i, &p))
                break;
            const float d = Distance(p, from);
            if (d < best)
            {
                best = d;
                g.current = i;
                found = true;
            }
            else if (found)
                break;
        }
        return found;
    };
    // With 200 points, current 100 gives an end of 150 and a forward walk. Current 170 gives 220,
    // wrapped to 20; that is not past 170, so the forward walk is skipped and the index moves only
    // through the full search below.
    int32_t end = g.current + window;
    if (end >= count)
        end -= count;
    bool found = false;
    if (end > g.current)
        found = walk(g.current, end, true);
    // The walk keeps its stopping rule here too: it ends at the first point that is not nearer
    // after a find. FindNearestSplinePoint is the one that compares every point.
    if (!found && best > kSplineLost)
        walk(0, count - 1, false);
    g.distance = best;
    StoreSplinePoint();
}

// Measures from BodyPosition, while SplineLookAhead uses the vehicle's frame. The strict
// comparison keeps the point already held when two are equally near.
void GAMEMODE::FindNearestSplinePoint()
{
    SplineGuide &g = splineGuide;
    const int32_t count = g.pointCount;
    if (!g.spline || count <= 0 || !playerVehicle)
        return;
    const float *body = playerVehicle->BodyPosition;
    float best = StartSplineSearch(g, body);
    VnV3d p;
    for (int32_t i = 0; i < count; ++i)
        if (VpSplineGetControlPoint(g.spline, i, &p))
        {
            const float d = Distance(p, body);
            if (d < best)
                best = d, g.current = i;
        }
    g.distance = best;
    StoreSplinePoint();
}

void GAMEMODE::StoreSplinePoint()
{
    SplineGuide &g = splineGuide;
    const VnV3d up = {0.0f, 1.0f, 0.0f};
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    // The path position is the index as a fraction of the count: point 50 of 200 asks for 0.25.
    // Both callers have checked that the count is above 0, and the index is below it, so the
    // fraction stays under 1.
    VpSplineFindPosition(g.spline, vpSPLINEPATHSMOOTH, VnReal(g.current) / VnReal(g.pointCount), &up, &m);
    MatrixToFloats(m, g.matrix);
    // Set to zero first so that a failed read stores the origin and not leftover stack values.
    VnV3d p = {0.0f, 0.0f, 0.0f};
    VpSplineGetControlPoint(g.spline, g.current, &p);
    g.point[0] = p.x, g.point[1] = p.y, g.point[2] = p.z;
}

// ---- Cab interior ------------------------------------------------------------------

const char *GAMEMODE::CabName(const char *vehicleName)
{
    // The name is lower-cased into a fixed buffer, cut off if longer, so the search ignores case.
    // A null name leaves it empty and ends at the fallback.
    char lower[kObjectNameSize];
    size_t n = 0;
    // The cast to unsigned char is required: std::tolower has undefined behaviour for negative
    // values, which a plain char can hold.
    for (; vehicleName && vehicleName[n] && n + 1 < sizeof lower; ++n)
        lower[n] = char(std::tolower(static_cast<unsigned char>(vehicleName[n])));
    lower[n] = 0;
    // The first entry found wins, so order matters. A name like "Trucks\Duke" under some folder
    // holds both "duke" and "\truck"; with the general "\truck" last, it still yields Duke.
    static const char *const kCabs[][2] = {
        {"cabover", "Cabover"}, {"duke", "Duke"},     {"tex", "Tex"},       {"duck", "Duck"},     {"swan", "Swan"},
        {"mixer", "Mixer"},     {"green", "Green"},   {"voodoo", "Voodoo"}, {"\\truck", "Truck"},
    };
    for (const auto &cab : kCabs)
        if (std::strstr(lower, cab[0]))
            return cab[1];
    return "Zandor";
}

// Full scale is an engine speed of 50: 25 gives half of the 200 degree sweep, 100 degrees, and
// values beyond either end rest on the stop.
float GAMEMODE::RevNeedleDegrees(float engineSpeed) { return Clamp(engineSpeed * 0.02f, 0.0f, 1.0f) * 200.0f; }

// Full scale is 70 mph: 35 gives half of the sweep, 106 degrees. A negative speed leaves the
// needle at 0.
float GAMEMODE::SpeedNeedleDegrees(float mph) { return Clamp(mph * 0.014285714f, 0.0f, 1.0f) * 212.0f; }

VpClump *GAMEMODE::CurrentCabInterior()
{
    GAMEMODE *mode = CurrentGameMode();
    return mode ? mode->interior.clump : nullptr;
}

// Returns 0 only when a model loaded but its hierarchy or an animation is missing. Having no
// vehicle, too long a path or no interior model returns 1, and the game goes on without a cab.
int32_t GAMEMODE::LoadInterior()
{
    // Releasing first makes a repeated load replace the old interior instead of leaking it, and
    // clears the dash frames that pointed into it.
    ReleaseInterior();
    if (!playerVehicle || !manager)
        return 1;
    const char *cab = CabName(playerVehicle->name);
    char folder[kManagerFolder + 64];
    // snprintf returns the length it needed, so a result at or above the buffer size means the
    // path was cut and must not be used.
    if (std::snprintf(folder, sizeof folder, "%s\\Trucks\\%s\\Interior\\", manager->modelsFolder, cab) >=
        int(sizeof folder))
        return 1;
    // Larger than folder by 32 bytes, which leaves room for the longest file name appended below,
    // "interior_right.anm".
    char path[kManagerFolder + 96];
    std::snprintf(path, sizeof path, "%sInterior.dff", folder);
    VpClump *clump = LoadClump(path);
    if (!clump)
        return 1;
    CabInterior &in = interior;
    in.clump = clump;
    in.frame = VpClumpGetFrame(clump);
    VpClumpForAllAtomics(clump, PrepVehicleAtomicCallback, nullptr);
    if (scene)
        scene->PreInstanceClump(clump);
    static const char *const kDashFrames[4] = {"DCamNear", "DCamFar", "DCamFax", "DCamCB"};
    // A missing dash frame is logged but does not fail the load; its slot stays null and
    // UpdateInterior checks for that.
    for (int32_t i = 0; i < 4; ++i)
        if (!(dashFrames[i] = FindNamedFrame(in.frame, kDashFrames[i])))
            Log("Could not find frame %s", kDashFrames[i]);
    // Index 0 leaves the camera where it is; UpdateInterior moves it only for 1 to 3.
    dashFrameIndex = 0;
    in.speedNeedle = FindAtomicByName(clump, "Needle_00");
    in.revNeedle = FindAtomicByName(clump, "Needle_01");
    in.windscreen = FindAtomicByName(clump, "WinF");
    if (!in.windscreen)
        in.windscreen = FindAtomicByName(clump, "Glass");
    // The parts other than the windscreen are optional too, hence the null check inside the loop.
    for (VpAtomic *a : {in.windscreen, FindAtomicByName(clump, "NoseB"), FindAtomicByName(clump, "Bottle")})
        if (a)
            RegisterAlphaAtomic(a);
    in.hierarchy = SetupClumpHierarchy(clump);
    if (!in.hierarchy)
    {
        Log("Could not find hierarchy %s", path);
        ReleaseInterior();
        return 0;
    }
    static const char *const kAnims[kInteriorAnims] = {"interior_left.anm", "interior_right.anm", "interior.anm"};
    for (int32_t i = 0; i < kInteriorAnims; ++i)
    {
        std::snprintf(path, sizeof path, "%s%s", folder, kAnims[i]);
        if (!(in.anims[i] = VtAnimAnimationRead(path)))
        {
            // A half-loaded interior would be drawn without its animations.
            Log("Could not load Anim %s", path);
            ReleaseInterior();
            return 0;
        }
    }
    // The straight animation is started here so that the hierarchy agrees with currentAnim before
    // the first update compares against it.
    StartHierarchyAnim(in.hierarchy, in.anims[kInteriorStraight], nullptr);
    in.currentAnim = kInteriorStraight;
    return 1;
}

void GAMEMODE::ReleaseInterior()
{
    CabInterior &in = interior;
    if (in.hierarchy && in.hierarchy->interpolator)
    {
        // The interpolator must not keep an animation freed here.
        in.hierarchy->interpolator->currentAnim = nullptr;
        in.hierarchy->interpolator->nextFrame = nullptr;
    }
    for (VtAnimAnimation *&a : in.anims)
    {
        if (a)
            VtAnimAnimationDestroy(a);
        a = nullptr;
    }
    if (in.clump)
    {
        // The clump leaves its world before it is destroyed, so the world keeps no reference to
        // freed memory.
        RemoveFromWorld(in.clump);
        VpClumpDestroy(in.clump);
    }
    in = CabInterior();
    // These pointers live outside the interior struct but refer to frames of the clump just
    // destroyed, so they have to be cleared separately.
    for (VnFrame *&f : dashFrames)
        f = nullptr;
}

void GAMEMODE::UpdateInterior(float dt)
{
    CabInterior &in = interior;
    if (eventActive || vehicleHidden)
    {
        RemoveFromWorld(in.clump);
        return;
    }
    SEMI *semi = PlayerSemi();
    if (!in.clump || !semi || !scene || !semi->frame)
        return;
    CamFunctions *c = g_camFunctions;
    const int32_t mode = scene->cameraMode;
    // Modes 0 to 3 show the cab. A higher mode still shows it while ScopeDelay runs and the
    // crosshair is not yet on. Otherwise the cab is removed, with the truck's own model hidden in
    // modes 4 and 5 and shown again above that.
    if (mode > 3 && (!c || c->ScopeDelay <= 0.0f || c->CrosshairOn))
    {
        if (mode <= 5)
            semi->Hide();
        else
            semi->Show();
        RemoveFromWorld(in.clump);
        return;
    }
    // The outer model would overlap the cab drawn in its place.
    semi->Hide();
    if (!VpClumpGetWorld(in.clump) && scene->world)
        VpWorldAddClump(scene->world, in.clump);
    if (in.windscreen)
        (scene->useFadedFog ? HideAtomicCallback : ShowAtomicCallback)(in.windscreen, nullptr);

    // The interior follows the truck's frame, shifted one unit along the truck's own up axis, so
    // the offset tilts with it.
    VnMatrix m = *VnFrameGetWorldMatrix(semi->frame);
    m.pos.x += m.up.x, m.pos.y += m.up.y, m.pos.z += m.up.z;
    SetFrameMatrix(in.frame, m);

    // Must follow the placement of the interior: the dash frames hang below its frame, and their
    // world matrices would otherwise belong to the previous update.
    if (dashFrameIndex > 0 && dashFrameIndex < 4 && dashFrames[dashFrameIndex] && scene->camera)
        if (VnFrame *cameraFrame = VnCameraGetFrame(scene->camera))
            SetFrameMatrix(cameraFrame, *VnFrameGetWorldMatrix(dashFrames[dashFrameIndex]));

    const float steer = semi->SteerAngle;
    const int32_t want = steer > 0.0f ? kInteriorLeft : steer < 0.0f ? kInteriorRight : kInteriorStraight;
    // The left and right animations start only when the side changes, so they can play on while
    // the wheel is held. The straight one is started again on every update.
    if (want == kInteriorStraight || want != in.currentAnim)
    {
        StartHierarchyAnim(in.hierarchy, in.anims[want], nullptr);
        in.currentAnim = want;
    }
    AdvanceHierarchyAnim(in.hierarchy, dt, 1.0f, nullptr);

    const DRIVETRAIN *d = semi->Drivetrain;
    TurnNeedle(in.revNeedle, RevNeedleDegrees(d ? d->EngineRPM : 0.0f));
    TurnNeedle(in.speedNeedle, SpeedNeedleDegrees(d ? d->MPH : 0.0f));
}

// ---- Camera editor -------------------------------------------------------------------

void GAMEMODE::EditCameraRecord(float dx, float dy, float dz)
{
    CamFunctions *c = g_camFunctions;
    if (!c)
        return;
    // Set on each call before the menu level is looked at: 1 if the mouse moved or the menu
    // changed, 0 otherwise.
    c->EditorSave = dx != 0.0f || dy != 0.0f || dz != 0.0f || c->MenuChanged ? 1 : 0;
    // The pointer leads to the live record, so the changes below take effect on the camera at
    // once.
    CameraRecord *r = c->GetCamera(c->CurrentCustomCam);
    if (c->MenuLevel == 0 || !r)
        return;
    switch (c->MenuItem[1])
    {
    case 1:
    case 2:
    {
        VnV3d &v = c->MenuItem[1] == 1 ? r->Offset : r->CameraLookTarget;
        v.x += dx, v.y += dy, v.z += dz;
        break;
    }
    // The mouse gives 0.01 per pixel, so 10 pixels up is 0.1 and moves a clip distance by 1. The
    // fields of view below use a factor of 0.1 instead, which makes the same motion 0.01.
    case 3:
        r->NearClip += dy * 10.0f;
        break;
    case 4:
        r->FarClip += dy * 10.0f;
        break;
    case 5:
        r->FoV.x += dx * 0.1f;
        r->FoV.y += dy * 0.1f;
        break;
    case 6:
    case 7:
    case 8:
    {
        float &seconds = c->MenuItem[1] == 6 ? r->CameraTransitionTime : c->MenuItem[1] == 7 ? r->TriggerTime : r->FadeTime;
        // Times stop at 0: 0.05 seconds with a step of -0.1 gives 0, not a negative duration.
        seconds = std::fmax(0.0f, seconds + dy * 0.1f);
        break;
    }
    default:
        break;
    }
}

void GAMEMODE::DrawCameraEditor(float)
{
    CamFunctions *c = g_camFunctions;
    if (!c)
        return;
    // The mouse since the last frame: offsets from the screen's centre and
    // the wheel, put back to rest afterwards.
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;
    if (manager && manager->input)
    {
        // The starting values are the rest position, the centre of an 800 by 600 screen, so an
        // unwritten result counts as no movement.
        int32_t mx = 400, my = 300, wheel = 0;
        manager->input->GetMousePosition(&mx, &my);
        manager->input->GetMouseWheel(&wheel);
        dx = float(mx - 400) * 0.01f;
        // Reversed against x because screen y grows downward: moving the mouse up gives a positive
        // dy.
        dy = float(300 - my) * 0.01f;
        dz = float(wheel) * 0.01f;
        // Without putting the mouse back, the same offset from the centre would be applied again
        // on the next frame.
        manager->input->ResetMousePosition();
    }
    EditCameraRecord(dx, dy, dz);

    // One buffer serves all the lambdas below: text draws whatever it holds, so it must be filled
    // right before each call.
    char line[128];
    auto text = [&](int32_t x, int32_t y, bool current) {
        // The current entry passes a random value from 0 to 5, new on each draw, where the others
        // pass -1.
        DisplayText(x, y, line, 0, current ? 3 : 0, 0, current ? std::rand() % 6 : -1, 0.0f);
    };
    for (int32_t i = 0; i < 10; ++i)
    {
        // Shows a page of at most ten cameras starting at BaseCamera, and stops early at the last
        // one.
        const int32_t n = c->BaseCamera + i;
        if (n >= c->GetCameraCount())
            break;
        std::snprintf(line, sizeof line, "Camera%i", int(n));
        text(5, 50 + 25 * i, n == c->CurrentCustomCam);
    }
    const struct
    {
        const char *format;
        int32_t value;
    } readouts[] = {{"CamFunctions->BaseCamera=%i", c->BaseCamera},
                    {"CamFunctions->CurrentCustomCam=%i", c->CurrentCustomCam},
                    {"CamFunctions->MaxMenuItem=%i", c->MaxMenuItem[0]}};
    for (int32_t i = 0; i < 3; ++i)
    {
        std::snprintf(line, sizeof line, readouts[i].format, int(readouts[i].value));
        text(5, 310 + 25 * i, false);
    }
    const CameraRecord *r = c->GetCamera(c->CurrentCustomCam);
    if (c->MenuLevel == 0 || !r)
        return;
    const int32_t item = c->MenuItem[1];
    for (int32_t i = 0; i < 10; ++i)
    {
        std::snprintf(line, sizeof line, "%s", c->ItemLabels[i] ? c->ItemLabels[i] : "");
        text(100, 50 + 25 * i, i == item);
    }
    // The current item's help and value.
    int32_t y = 310;
    // Both lambdas advance y by 25, so the order of the calls decides the layout.
    auto say = [&](const char *what) {
        std::snprintf(line, sizeof line, "%s", what);
        text(250, y, false);
        y += 25;
    };
    // The format must hold exactly one floating-point conversion, as a single double is passed.
    auto number = [&](const char *format, float value) {
        std::snprintf(line, sizeof line, format, double(value));
        text(250, y, false);
        y += 25;
    };
    static const char *const kTypes[4] = {"Unlocked", "Locked", "Rotating", "World (static)"};
    // The item numbers are the same ones EditCameraRecord switches on; a change to one has to be
    // made in both.
    switch (item)
    {
    case 0:
        // A type of 4 or more would read past the table, so it is shown as type 0.
        say(kTypes[r->CamType < 4 ? r->CamType : 0]);
        if (r->CamType == 2)
            say("Offset.z is distance when rotating, Offset.x is speed");
        say("Hitting right again will cycle thru the camera types");
        break;
    case 1:
    case 2:
    {
        const VnV3d &v = item == 1 ? r->Offset : r->CameraLookTarget;
        say(item == 1 ? "Use page up/down or mouse roller to move foward and back"
                      : "Use roller to move foward and back or pg up/down");
        number("X = %f", v.x);
        number("Y = %f", v.y);
        number("Z = %f", v.z);
        break;
    }
    case 3:
    case 4:
    {
        const float clip = item == 3 ? r->NearClip : r->FarClip;
        number("%f", clip);
        if (clip <= 0.0f)
            say("(Using default value)");
        break;
    }
    case 5:
        number("X = %f", r->FoV.x);
        number("Y = %f", r->FoV.y);
        break;
    case 6:
    case 7:
    case 8:
        number("%f second(s)", item == 6 ? r->CameraTransitionTime : item == 7 ? r->TriggerTime : r->FadeTime);
        break;
    default:
        say("Hitting right toggles World or object(default) positioning");
        say(r->OffsetWorld ? "World" : "Object");
        break;
    }
}
