#include "tools/qvviewer/ViewerRig.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "framework/Actor.h"
#include "framework/DebugShapes.h"
#include "framework/Object.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "platform/win/winapi.h"
#include "tools/qvviewer/ViewerFiles.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/babbox.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bawrldob.h"

namespace viewer
{
namespace
{
// Where the driver stands: beside the cab's home place on the truck's
// right (the frames' x axis points to the left), facing back along the rig.
constexpr float kDriverSide = -2.8f;
constexpr float kDriverAhead = 0.5f;
// Between the driver and its clones, one behind the other.
constexpr float kCloneSpacing = 1.5f;
// Seconds of idling between two waves.
constexpr float kWaveEvery = 4.0f;
// The ground probe runs from this far above the route down this far below.
constexpr float kProbeAbove = 2.0f, kProbeBelow = 6.0f;
// How far a loaded tyre sinks into the road: a wheel's centre stands a hair
// less than its radius above the ground (the skid marks look for the road
// within the radius below it).
constexpr float kTyreSquash = 0.02f;

const VnRGBA kPartColour = {0, 255, 255, 255};
const VnRGBA kDriverColour = {255, 0, 255, 255};

// The "name" entry a frame carries in its user data, or null.
const char *FrameName(const VnFrame *frame)
{
    const VnInt32 n = VnFrameGetUserDataArrayCount(frame);
    for (VnInt32 i = 0; i < n; ++i)
    {
        const VpUserDataArray *a = VnFrameGetUserDataArray(frame, i);
        if (a && a->format == vpUSERDATASTRING && a->name && !std::strcmp(a->name, "name"))
            return VpUserDataArrayGetString(a, 0);
    }
    return nullptr;
}

// Calls `visit` on every frame below `frame` (not the frame itself).
template <typename Visit> void ForAllBelow(VnFrame *frame, Visit &visit)
{
    struct Walk
    {
        static VnFrame *Step(VnFrame *f, void *data)
        {
            Visit &v = *static_cast<Visit *>(data);
            v(f);
            VnFrameForAllChildren(f, Step, data);
            return f;
        }
    };
    VnFrameForAllChildren(frame, Walk::Step, &visit);
}

// The position, in the clump's root frame, of the frame the name gives; false
// when the clump has none of that name.
bool NamedFramePosition(VpClump *clump, const char *name, VnV3d *out)
{
    bool found = false;
    VnFrame *root = VpClumpGetFrame(clump);
    auto visit = [&](VnFrame *f)
    {
        const char *n = FrameName(f);
        if (found || !n || strcasecmp(n, name) != 0)
            return;
        // Parts hang below the root: their place is the root-relative one.
        VnV3d p = f->modelling.pos;
        for (VnFrame *up = VnFrameGetParent(f); up && up != root; up = VnFrameGetParent(up))
        {
            const VnV3d in = p;
            VnV3dTransformPoints(&p, &in, 1, &up->modelling);
        }
        *out = p;
        found = true;
    };
    if (root)
        ForAllBelow(root, visit);
    return found;
}

// The mean z, in the root frame, of the root's child frames whose name
// begins with the prefix; false without one.
bool MeanFrameZ(VpClump *clump, const char *prefix, float *out)
{
    VnFrame *root = VpClumpGetFrame(clump);
    float sum = 0.0f;
    int count = 0;
    auto visit = [&](VnFrame *f)
    {
        const char *n = FrameName(f);
        if (n && VnFrameGetParent(f) == root && strncasecmp(n, prefix, std::strlen(prefix)) == 0)
            sum += f->modelling.pos.z, ++count;
    };
    if (root)
        ForAllBelow(root, visit);
    if (count == 0)
        return false;
    *out = sum / float(count);
    return true;
}

// How far the vehicle's origin stands above its model's lowest vertex, less
// the tyres' squash; 0 when the model has no vertices or none below its
// origin.
float LiftOf(const OBJECT *vehicle)
{
    if (!vehicle || !vehicle->clump)
        return 0.0f;
    float lower[3], upper[3];
    EmptyBox(lower, upper);
    AtomicBounds bounds = {lower, upper, 0};
    VpClumpForAllAtomics(vehicle->clump, AtomicBoundsCallback, &bounds);
    if (!bounds.started || !std::isfinite(lower[1]) || lower[1] >= 0.0f)
        return 0.0f;
    return std::fmax(0.0f, -lower[1] - kTyreSquash);
}

VnV3d Unit(const VnV3d &v)
{
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return n > 1e-6f ? VnV3d{v.x / n, v.y / n, v.z / n} : v;
}

void SetFrame(VnFrame *frame, const VnMatrix &m)
{
    if (!frame)
        return;
    VnMatrix *f = VnFrameGetMatrix(frame);
    f->right = m.right;
    f->up = m.up;
    f->at = m.at;
    f->pos = m.pos;
    VnMatrixUpdate(f);
    VnFrameUpdateObjects(frame);
}

// A wire box round each atomic's geometry, in the atomic's frame.
VpAtomic *DrawAtomicBox(VpAtomic *atomic, void *data)
{
    const VpGeometry *g = VpAtomicGetGeometry(atomic);
    VnFrame *f = VpAtomicGetFrame(atomic);
    if (!g || !f || g->numMorphTargets < 1 || g->numVertices <= 0)
        return atomic;
    const VpMorphTarget *t = &g->morphTarget[0];
    if (!t->verts)
        return atomic;
    VnBBox box;
    VnBBoxCalculate(&box, t->verts, VnUInt32(g->numVertices));
    // The box is drawn centred on its matrix: move the matrix to its middle.
    VnMatrix m = *VnFrameGetWorldMatrix(f);
    const VnV3d middle = {0.5f * (box.sup.x + box.inf.x), 0.5f * (box.sup.y + box.inf.y),
                          0.5f * (box.sup.z + box.inf.z)};
    VnV3dTransformPoints(&m.pos, &middle, 1, VnFrameGetWorldMatrix(f));
    const float corners[6] = {box.inf.x, box.inf.y, box.inf.z, box.sup.x, box.sup.y, box.sup.z};
    DrawDebugBoxCorners(&m, corners, *static_cast<const VnRGBA *>(data));
    return atomic;
}

// The .anm files of a folder, sorted as the folder search gives them.
template <typename Each> void ForAllAnimations(const std::string &folder, Each each)
{
    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile((folder + "*.anm").c_str(), &found);
    if (search == WIN_INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            NameStaysInFolder(found.cFileName))
            each(found.cFileName);
    } while (FindNextFile(search, &found));
    FindClose(search);
}

// The model of the folder `preferred` under `parent`, or else of the first
// folder there, by the name the vehicles open in their folders: a tractor
// unit's "Car.dff", a trailer's "Trailer.dff"; the folder's name in `name`.
// Empty when there is none.
std::string FirstModel(const std::string &parent, bool trailer, const char *preferred, std::string *name)
{
    std::string folder = FirstEntry(parent + preferred, true);
    if (folder.empty())
        folder = FirstEntry(parent + "*", true);
    if (folder.empty())
        return {};
    const std::string file = FirstEntry(parent + folder + (trailer ? "\\Trailer.dff" : "\\Car.dff"), false);
    if (file.empty())
        return {};
    *name = folder;
    return parent + folder + "\\" + file;
}
} // namespace

VnV3d RoutePoint(const VpSpline *spline, float t)
{
    t -= std::floor(t);
    const VnV3d up = {0, 1, 0};
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    VpSplineFindPosition(spline, vpSPLINEPATHSMOOTH, t, &up, &m);
    return m.pos;
}

float RouteLength(const VpSpline *spline)
{
    float length = 0.0f;
    VnV3d last = RoutePoint(spline, 0.0f);
    for (int i = 1; i <= 200; ++i)
    {
        const VnV3d p = RoutePoint(spline, float(i) / 200.0f);
        length += std::sqrt((p.x - last.x) * (p.x - last.x) + (p.y - last.y) * (p.y - last.y) +
                            (p.z - last.z) * (p.z - last.z));
        last = p;
    }
    return length;
}

void Aim(VnMatrix *m, const VnV3d &pos, float heading, float pitch)
{
    const float cp = std::cos(pitch);
    VnV3d at = {std::sin(heading) * cp, std::sin(pitch), std::cos(heading) * cp};
    VnV3d right = {at.z, 0, -at.x}; // up x at with up vertical
    const float n = std::sqrt(right.x * right.x + right.z * right.z);
    right = n > 1e-6f ? VnV3d{right.x / n, 0, right.z / n} : VnV3d{1, 0, 0};
    const VnV3d up = {at.y * right.z - at.z * right.y, at.z * right.x - at.x * right.z,
                      at.x * right.y - at.y * right.x};
    m->right = right;
    m->up = up;
    m->at = at;
    m->pos = pos;
    VnMatrixUpdate(m);
}

void Rig::Create(SCENE *owner, const std::string &modelsFolder, const VpSpline *path, float length,
                 float homeAlong)
{
    Destroy();
    scene = owner;
    route = path;
    routeLength = std::fmax(1.0f, length);
    home = homeAlong;
    offset = 0.0f;
    placedOffset = -1.0f;
    LoadTractor(modelsFolder);
    LoadTrailer(modelsFolder);
    LoadDriver(modelsFolder);
    PlaceDriver(); // the driver stays where the cab stood
    Update(0.0f);
}

OBJECT *Rig::LoadVehicle(const std::string &modelsFolder, const char *folder, const char *kind,
                         std::string *name)
{
    // The plain box trailer before the special ones beside it.
    const bool trailer = !strcmp(folder, "Trailers");
    const std::string path = FirstModel(modelsFolder + folder + "\\", trailer, trailer ? "BoxTrailer" : "Truck", name);
    if (path.empty())
    {
        Log("Viewer: no %s under %s%s", kind, modelsFolder.c_str(), folder);
        return nullptr;
    }
    OBJECT *vehicle = new OBJECT(scene);
    if (!vehicle->Create(path.c_str()))
    {
        Log("Viewer: the %s %s could not be loaded", kind, path.c_str());
        delete vehicle;
        return nullptr;
    }
    Log("Viewer: %s %s", kind, name->c_str());
    return vehicle;
}

void Rig::LoadTractor(const std::string &modelsFolder)
{
    tractor = LoadVehicle(modelsFolder, "Trucks", "tractor unit", &cabName);
    tractorLift = LiftOf(tractor);
    // The wheels it stands on: the front axle and the middle of the rear
    // ones, on the left.
    VnV3d f = {}, b = {}, c = {};
    if (tractor && NamedFramePosition(tractor->clump, "TireLF", &f) && NamedFramePosition(tractor->clump, "TireLB", &b))
    {
        if (!NamedFramePosition(tractor->clump, "TireLC", &c))
            c = b;
        frontWheel = f;
        rearWheel = {0.5f * (b.x + c.x), 0.5f * (b.y + c.y), 0.5f * (b.z + c.z)};
    }
    if (tractor && !NamedFramePosition(tractor->clump, "Hitch", &hitch))
        Log("Viewer: the tractor unit has no Hitch frame, the trailer hangs %.1f behind",
            double(-hitch.z));
}

void Rig::LoadTrailer(const std::string &modelsFolder)
{
    trailer = LoadVehicle(modelsFolder, "Trailers", "trailer", &trailerName);
    if (!trailer)
        return;
    trailerLift = LiftOf(trailer);
    if (!NamedFramePosition(trailer->clump, "THitch", &kingpin))
        Log("Viewer: the trailer has no THitch frame");
    float axles = 0.0f;
    if (MeanFrameZ(trailer->clump, "TTire", &axles) && kingpin.z - axles >= 1.0f)
        kingpinToAxles = kingpin.z - axles;
}

void Rig::LoadDriver(const std::string &modelsFolder)
{
    const std::string actors = modelsFolder + "Actors\\";
    const std::string name = FirstEntry(actors + "*", true);
    if (name.empty())
    {
        Log("Viewer: no actor under %s", actors.c_str());
        return;
    }
    const std::string folder = actors + name + "\\";
    driver = new ACTOR(scene);
    if (!driver->Create(folder.c_str(), nullptr, 0) || !driver->hierarchy)
    {
        Log("Viewer: the actor %s could not be loaded", name.c_str());
        delete driver;
        driver = nullptr;
        return;
    }
    waveIndex = LoadAnimations(driver, folder, name);
    AddLights();
    Log("Viewer: actor %s with %i animations%s", name.c_str(), int(driver->anims.count),
        driver->idleAnim ? " and Idle" : "");
    CloneDriver(folder, name);
}

int Rig::LoadAnimations(ACTOR *actor, const std::string &folder, const std::string &name)
{
    int wave = -1;
    ForAllAnimations(folder,
                     [&](const char *file)
                     {
                         if (!strcasecmp(file, "Idle.anm"))
                             actor->LoadIdleAnim(file);
                         else if (actor->LoadAnim(file) && !strcasecmp(file, "Wave.anm"))
                             wave = actor->anims.count - 1;
                     });
    if (wave < 0 && actor->anims.count > 0)
        wave = 0;
    actor->AddToWorld();
    actor->Show();
    actor->SetAnimating(1);
    if (!actor->PlayIdleAnim() && !actor->PlayAnim(0))
        Log("Viewer: the actor %s has no animation", name.c_str());
    else if (actor->currentIndex >= 0)
        actor->SetLoop(1);
    return wave;
}

void Rig::CloneDriver(const std::string &folder, const std::string &name)
{
    for (int32_t i = 0; i < driverClones; ++i)
    {
        ACTOR *clone = new ACTOR(scene);
        if (!clone->CreateFromClone(folder.c_str(), driver->clump) || !clone->hierarchy)
        {
            Log("Viewer: the actor %s could not be cloned", name.c_str());
            delete clone;
            return;
        }
        LoadAnimations(clone, folder, name);
        // Each a little further into its animation than the one before.
        clone->Update(0.4f * float(i + 1));
        clones.push_back(clone);
    }
    if (!clones.empty())
        Log("Viewer: %i clones of the actor %s", int(clones.size()), name.c_str());
}

void AddModelLights(VpWorld *world, VpLight *lights[2], VnFrame *lightFrames[2])
{
    if (!world || lights[0])
        return;
    // A sun from high on one side and a fainter fill from low on the other.
    const VnV3d directions[2] = {{-0.45f, -0.8f, 0.4f}, {0.5f, -0.3f, -0.8f}};
    const VnRGBAReal colours[2] = {{0.85f, 0.82f, 0.75f, 1.0f}, {0.45f, 0.47f, 0.55f, 1.0f}};
    for (int i = 0; i < 2; ++i)
    {
        lights[i] = VpLightCreate(vpLIGHTDIRECTIONAL);
        lightFrames[i] = lights[i] ? VnFrameCreate() : nullptr;
        if (!lightFrames[i])
        {
            if (lights[i])
                VpLightDestroy(lights[i]);
            lights[i] = nullptr;
            Log("%s", "Viewer: no light for the models");
            break;
        }
        VnMatrix m;
        Aim(&m, {0, 0, 0}, std::atan2(directions[i].x, directions[i].z),
            std::asin(directions[i].y / std::sqrt(directions[i].x * directions[i].x +
                                                  directions[i].y * directions[i].y +
                                                  directions[i].z * directions[i].z)));
        SetFrame(lightFrames[i], m);
        VpLightSetColor(lights[i], &colours[i]);
        VpLightSetFlags(lights[i], vpLIGHTLIGHTATOMICS);
        VpLightSetFrame(lights[i], lightFrames[i]);
        VpWorldAddLight(world, lights[i]);
    }
}

void RemoveModelLights(VpWorld *world, VpLight *lights[2], VnFrame *lightFrames[2])
{
    for (int i = 0; i < 2; ++i)
    {
        if (lights[i])
        {
            if (world)
                VpWorldRemoveLight(world, lights[i]);
            VpLightDestroy(lights[i]);
        }
        if (lightFrames[i])
            VnFrameDestroy(lightFrames[i]);
        lights[i] = nullptr;
        lightFrames[i] = nullptr;
    }
}

void Rig::AddLights()
{
    AddModelLights(scene ? scene->world : nullptr, lights, lightFrames);
}

void Rig::RemoveLights()
{
    // A second Destroy comes after the scene has gone: with no lights left
    // the scene is not looked at.
    if (!lights[0] && !lights[1] && !lightFrames[0] && !lightFrames[1])
        return;
    RemoveModelLights(scene ? scene->world : nullptr, lights, lightFrames);
}

void Rig::Destroy()
{
    RemoveLights();
    // The vehicles are the scene's objects: it deletes them.
    tractor = trailer = nullptr;
    for (ACTOR *clone : clones)
        delete clone;
    clones.clear();
    delete driver;
    driver = nullptr;
    waveIndex = -1;
    idleTime = 0.0f;
}

void Rig::Drive(float speed, float dt)
{
    offset = std::fmax(0.0f, std::fmin(kTravel, offset + speed * dt));
}

float Rig::Ground(float x, float z, float above, float fallback) const
{
    if (!scene || !scene->world)
        return fallback;
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    is.shape.line.start = {x, above + kProbeAbove, z};
    is.shape.line.end = {x, above - kProbeBelow, z};
    CameraHit hit = {};
    VpCollisionWorldForAllIntersections(scene->world, &is, NearestHitCallback, &hit);
    if (!hit.hit)
        return fallback;
    return above + kProbeAbove - hit.distance * (kProbeAbove + kProbeBelow);
}

VnMatrix Rig::OnRoute(float along) const
{
    const float t = along / routeLength;
    const VnV3d p = RoutePoint(route, t);
    const VnV3d ahead = RoutePoint(route, t + 1.0f / routeLength);
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    if (route)
        Aim(&m, {p.x, Ground(p.x, p.z, p.y, p.y), p.z}, std::atan2(ahead.x - p.x, ahead.z - p.z),
            0.0f);
    return m;
}

void Rig::PlaceTractor()
{
    tractorMatrix = OnRoute(home + offset);
    StandOnRoad(&tractorMatrix);
    if (tractor)
        SetFrame(tractor->frame, tractorMatrix);
}

void Rig::StandOnRoad(VnMatrix *m) const
{
    // The road under both rear wheels and under the front axle's middle:
    // the rig leans to its slope and its rear wheels stand on it.
    const VnV3d c = m->pos, r = m->right, a = m->at;
    auto ground = [&](float side, float ahead)
    {
        const float x = c.x + r.x * side + a.x * ahead, z = c.z + r.z * side + a.z * ahead;
        return VnV3d{x, Ground(x, z, c.y, c.y), z};
    };
    const VnV3d left = ground(rearWheel.x, rearWheel.z), right = ground(-rearWheel.x, rearWheel.z);
    const VnV3d front = ground(0.0f, frontWheel.z);
    const VnV3d rear = {0.5f * (left.x + right.x), 0.5f * (left.y + right.y), 0.5f * (left.z + right.z)};
    VnV3d across, along, up;
    VnV3dSub(&across, &left, &right);
    VnV3dSub(&along, &front, &rear);
    m->right = Unit(across);
    VnV3dCrossProduct(&up, &along, &m->right);
    m->up = Unit(up);
    VnV3dCrossProduct(&m->at, &m->right, &m->up);
    // From the ground under the rear axles forward to the origin, then up.
    m->pos = rear;
    VnV3dIncrementScaled(&m->pos, &m->at, -rearWheel.z);
    VnV3dIncrementScaled(&m->pos, &m->up, tractorLift);
    VnMatrixUpdate(m);
}

void Rig::PlaceTrailer()
{
    if (!trailer)
        return;
    const VnMatrix &t = tractorMatrix;
    const VnV3d h = {t.pos.x + t.right.x * hitch.x + t.at.x * hitch.z, t.pos.y + hitch.y,
                     t.pos.z + t.right.z * hitch.x + t.at.z * hitch.z};
    // The axles trail the kingpin along the route.
    const VnV3d axles = OnRoute(home + offset + hitch.z - kingpinToAxles).pos;
    const float heading = std::atan2(h.x - axles.x, h.z - axles.z);
    const float s = std::sin(heading), c = std::cos(heading);
    // right = (cos, 0, -sin), at = (sin, 0, cos): the kingpin over the hitch.
    const float x = h.x - c * kingpin.x - s * kingpin.z;
    const float z = h.z + s * kingpin.x - c * kingpin.z;
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    Aim(&m, {x, Ground(x, z, t.pos.y, t.pos.y) + trailerLift, z}, heading, 0.0f);
    SetFrame(trailer->frame, m);
}

void Rig::PlaceDriver()
{
    if (!driver)
        return;
    // The clones in a row behind the driver, along the road.
    for (size_t i = 0; i <= clones.size(); ++i)
    {
        const VnMatrix at = OnRoute(home + kDriverAhead - kCloneSpacing * float(i));
        const float x = at.pos.x + at.right.x * kDriverSide, z = at.pos.z + at.right.z * kDriverSide;
        VnMatrix m;
        VnMatrixSetIdentity(&m);
        Aim(&m, {x, Ground(x, z, at.pos.y, at.pos.y), z}, std::atan2(-at.at.x, -at.at.z), 0.0f);
        const float rows[16] = {m.right.x, m.right.y, m.right.z, 0, m.up.x,  m.up.y,  m.up.z,  0,
                                m.at.x,    m.at.y,    m.at.z,    0, m.pos.x, m.pos.y, m.pos.z, 1};
        (i == 0 ? driver : clones[i - 1])->SetMatrix(rows);
    }
}

void Rig::AnimateDriver(float dt)
{
    if (!driver)
        return;
    driver->Update(dt);
    for (ACTOR *clone : clones)
        clone->Update(dt);
    if (waveIndex < 0 || !driver->idleAnim)
        return;
    // While the wave plays the idle waits queued behind it.
    if (driver->currentIndex != kActorIdle)
        return;
    idleTime += dt;
    if (idleTime >= kWaveEvery && driver->PlayAnim(waveIndex))
    {
        // Back to idling from the start when the wave has run once.
        driver->QueueAnim(kActorIdle);
        idleTime = 0.0f;
        Log("Viewer: the driver waves");
    }
}

void Rig::Update(float dt)
{
    // The vehicles' places follow from the offset alone (route probes and
    // ground rays): worked out again only when the rig has moved.
    if (offset != placedOffset)
    {
        PlaceTractor();
        PlaceTrailer();
        placedOffset = offset;
    }
    AnimateDriver(dt);
}

void Rig::DrawDebug() const
{
    if (tractor && tractor->clump)
        VpClumpForAllAtomics(tractor->clump, DrawAtomicBox, const_cast<VnRGBA *>(&kPartColour));
    if (trailer && trailer->clump)
        VpClumpForAllAtomics(trailer->clump, DrawAtomicBox, const_cast<VnRGBA *>(&kPartColour));
    if (driver && driver->clump)
        VpClumpForAllAtomics(driver->clump, DrawAtomicBox, const_cast<VnRGBA *>(&kDriverColour));
    DrawDebugAxes(&tractorMatrix);
    if (trailer && trailer->frame)
        DrawDebugAxes(VnFrameGetMatrix(trailer->frame));
    VnMatrix h = tractorMatrix;
    VnV3dTransformPoints(&h.pos, &hitch, 1, &tractorMatrix);
    DrawDebugAxes(&h);
}
} // namespace viewer
