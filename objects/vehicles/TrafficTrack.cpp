/*
 * Moves a vehicle along a spline track and hands it between two drivers, the track and a physics
 * body. OpenTrack must succeed before the other track code has a spline to read, and SettleAtStart
 * then puts the model in the world with its body switched off. From there PresenceByDistance uses
 * the player's distance to show or remove the car and to switch the body on or off. DriveBody
 * copies the frame into the body, FollowBody copies the body back into the frames, and SeatBody
 * does a full re-seat from trackPos. The flags shown, bodyInSpace and damaged tell which of these
 * states the car is in.
 */
#include "objects/vehicles/TrafficTrack.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/ModelCache.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "platform/physics/physkit.h"
#include "platform/win/winapi.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
const VnV3d kWorldUp = {0.0f, 1.0f, 0.0f};

// Lengths of 1e-6 or less give the fallback. The test is written negated so that a NaN length
// takes that branch too, and the finite check catches components so large that their squares
// overflow.
void Normalise(VnV3d *v, const VnV3d &fallback)
{
    const float l = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (!(l > 1e-6f) || !std::isfinite(l))
        *v = fallback;
    else
        *v = {v->x / l, v->y / l, v->z / l};
}

// The order of the arguments sets the sign. World up (0,1,0) crossed with at (0,0,1) gives right
// (1,0,0), and at crossed with that right gives up again, which is how FrameOnTrack builds its
// axes.
VnV3d Cross(const VnV3d &a, const VnV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Works on textured materials only; an untextured one keeps its effect. The material is returned
// so that the iteration goes on to the next one.
VpMaterial *PaintWithoutEnvironment(VpMaterial *material, void *)
{
    if (VpMaterialGetTexture(material))
    {
        const VpMatFXEffectType type = VpMatFXMaterialGetEffects(material);
        // Only the two effects that contain an environment map are switched off, so another effect
        // on the material survives.
        if (type == vpMATFXENV || type == vpMATFXBUMPENV)
            VpMatFXMaterialSetEffects(material, vpMATFXNONE);
    }
    return material;
}

// The paint is changed first and the common preparation runs afterwards, so that preparation
// already sees materials without environment maps.
VpAtomic *PrepareAtomic(VpAtomic *atomic, void *)
{
    if (VpMatFXAtomicQueryEffects(atomic))
        if (VpGeometry *g = VpAtomicGetGeometry(atomic))
            VpGeometryForAllMaterials(g, PaintWithoutEnvironment, nullptr);
    return PrepAtomicCallback(atomic, nullptr);
}

VpAtomic *FindByName(VpClump *c, const char *name)
{
    AtomicSearch search = {nullptr, name};
    VpClumpForAllAtomics(c, FindFrameByUserDataCallback, &search);
    return search.found;
}

// Does nothing for a null clump or one that is in no world, so leaving the world and destroying
// the car may both call it.
void RemoveFromWorld(VpClump *c)
{
    if (c)
        if (VpWorld *w = VpClumpGetWorld(c))
            VpWorldRemoveClump(w, c);
}
} // namespace

// One subtraction is made, so the result is in range for a start below twice numPoints. On a track
// of 10 points 12 becomes 2 and -3 becomes 0.
int32_t ClampTrackStart(int32_t start, int32_t numPoints, int32_t shown)
{
    if (start >= numPoints)
    {
        start -= numPoints;
        Log("Clamping high point to %i", shown);
    }
    if (start < 0)
    {
        start = 0;
        Log("Clamping low point to %i", shown);
    }
    return start;
}

// One digit is read, so "Urban12.spl" gives 1. The '.' in the search set stops the scan at the
// extension, so a digit after the first dot does not count.
int32_t TrafficTrackNumberOf(const char *fileName)
{
    if (!fileName)
        return -1;
    const char *c = std::strpbrk(fileName, "0123456789.");
    if (!c || c == fileName || *c == '.')
        return -1;
    return *c - '0';
}

std::vector<std::string> ListFolderFiles(const char *pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile(pattern, &found);
    if (search == WIN_INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFile has already filled in the first match, so the record is used before the next
    // one is asked for.
    do
        if (NameStaysInFolder(found.cFileName))
            names.push_back(found.cFileName);
    while (FindNextFile(search, &found));
    FindClose(search);
    return names;
}

// Works in two passes: every name first gets the number it spells, and only then are the gaps
// filled. With "Urban1.spl", "Loop.spl" and "Ring.spl" the first keeps 1, Loop takes 0 and Ring
// takes 2.
std::vector<TrafficTrackFile> ListTrafficTracks(const char *pattern, const char *loader)
{
    std::vector<TrafficTrackFile> files;
    for (const std::string &name : ListFolderFiles(pattern))
        files.push_back({name, TrafficTrackNumberOf(name.c_str())});
    if (files.empty())
        Log("%s:Could not find any Models at %s", loader, pattern);
    // The list is captured by reference, so a number given earlier in the filling loop counts as
    // taken for the next file. Entries still at -1 never match, because the search starts at 0.
    auto taken = [&files](int32_t n) {
        for (const TrafficTrackFile &f : files)
            if (f.number == n)
                return true;
        return false;
    };
    for (TrafficTrackFile &f : files)
        if (f.number < 0)
        {
            int32_t n = 0;
            while (taken(n))
                ++n;
            f.number = n;
            Log("%s: %s names no track number, it takes %i", loader, f.name.c_str(), n);
        }
    return files;
}

void SetTrafficImagePath()
{
    char textures[kObjectNameSize];
    std::snprintf(textures, sizeof textures, "%s\\", g_manager ? g_manager->texturesFolder : "");
    VnImageSetPath(textures);
}

// The pointers come in by reference and are nulled here, so a second call finds nothing to free.
// Everything that may hold a clump's address is told to let go before that clump is destroyed.
void DestroyOwnedClumps(OBJECT *o, VpClump *&first, VpClump *&second)
{
    ForgetExplodingFrame(first, second);
    for (VpClump **c : {&first, &second})
        if (*c)
        {
            HookCall(Hooks().forgetEffectOwner, "forgetEffectOwner", static_cast<const void *>(*c));
            RemoveFromWorld(*c);
            VpClumpDestroy(*c);
            // Only the address is compared here; the freed clump is not read.
            if (*c == o->clump)
                o->clump = nullptr;
            *c = nullptr;
        }
    // The frame belonged to one of the clumps, so the link must not outlive them.
    o->frame = nullptr;
}

// The list is handed the address of the record inside the object, so the object has to stay where
// it is while it is listed. A full list is only logged, and the car goes on without a target.
void AppendVehicleTarget(OBJECT *o, VpClump *first, VpClump *second)
{
    o->target.Id = first;
    o->target.AltId = second;
    o->target.ReportClump = nullptr;
    o->target.Value = nullptr;
    o->target.Hit = 0;
    o->target.HitFlag = nullptr;
    if (!g_vehicleTargets.Add(&o->target))
        Log("ERROR::%s:The gun sight's vehicle list is full; no target", o->GetType()->name);
}

TrafficVehicle::TrafficVehicle(SCENE *owner) : OBJECT(owner)
{
    mass = 180.0f;
    lampRecord.headlights = lampRecord.fogLight = lampRecord.idle = 1;
    // The lamp record points at this object's own shown flag, so lamps follow the car's
    // visibility. A byte copy of the object would leave the copy's lamps tied to the first car.
    lampRecord.shown = &shown;
}

TrafficVehicle::~TrafficVehicle()
{
    // The lamp record is a member of this object, so the effects must drop it before the memory
    // goes.
    EffectForgetOwner(&lampRecord);
    if (track)
        VpSplineDestroy(track);
    track = nullptr;
    DestroyOwnedClumps(this, baseClump, damagedClump);
    visible = shown = 0;
}

int32_t TrafficVehicle::Step(float)
{
    if (!frame && clump && shown && bodyInSpace && !damaged && !wrecked)
        frame = VpClumpGetFrame(clump);
    return 1;
}

// ---- The track ------------------------------------------------------------------------

int32_t TrafficVehicle::ReadTrack(const char *trackFile)
{
    // A track that proves too short stays in the member although 0 is returned; the destructor
    // frees it.
    track = LoadSplineFile(trackFile);
    if (!track)
        return 0;
    Log("Found Track");
    numPoints = VpSplineGetNumControlPoints(track);
    if (numPoints < kTrafficMinimumPoints)
    {
        Log("Track %i has %i points, fewer than %i: no traffic on %s", trackNumber, numPoints, kTrafficMinimumPoints,
            trackFile);
        return 0;
    }
    return 1;
}

namespace
{
// Turns a position counted in points into the spline's 0 to 1 parameter: point 5 of 20 is 0.25. On
// an open track 25 of 20 is held at 1, on a closed one 1.25 is passed on. A value that is not
// finite becomes 0.
float TrackParameter(const VpSpline *track, int32_t numPoints, float p)
{
    float t = numPoints > 0 ? p / float(numPoints) : 0.0f;
    if (!std::isfinite(t))
        t = 0.0f;
    // An open track ends at its last point; a closed one wraps.
    if (track->splineType != vpSPLINECLOSED)
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return t;
}
} // namespace

// The spline gives the orientation. The parameter i / numPoints need not land on control point i,
// so the position is then replaced by the control point itself, with i clamped to the valid
// indices. Without a track the result is the identity.
void TrafficVehicle::TrackMatrix(int32_t i, VnMatrix *out) const
{
    VnMatrixSetIdentity(out);
    if (!track || numPoints <= 0)
        return;
    VpSplineFindPosition(track, vpSPLINEPATHSMOOTH, TrackParameter(track, numPoints, float(i)), &kWorldUp, out);
    const int32_t k = i < 0 ? 0 : (i >= numPoints ? numPoints - 1 : i);
    VnV3d p;
    if (VpSplineGetControlPoint(track, k, &p))
        out->pos = p;
    // The position was written straight into the matrix, so the matrix has to be brought up to
    // date before use.
    VnMatrixUpdate(out);
}

void TrafficVehicle::TrackPoint(float p, float out[3]) const
{
    out[0] = out[1] = out[2] = 0.0f;
    if (!track || numPoints <= 0)
        return;
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    VpSplineFindPosition(track, vpSPLINEPATHSMOOTH, TrackParameter(track, numPoints, p), &kWorldUp, &m);
    out[0] = m.pos.x;
    out[1] = m.pos.y;
    out[2] = m.pos.z;
}

// The direction is the chord from p to the point five ahead, and the axes are built from it
// without roll. p is in control points, not in world units.
void TrafficVehicle::FrameOnTrack(float p, VnMatrix *out) const
{
    float a[3], b[3];
    TrackPoint(p, a);
    float ahead = p + 5.0f;
    // Wraps only on a closed track: with 20 points and p = 18 the target 23 becomes 3. On an open
    // track TrackParameter holds the target at the end.
    if (ahead > float(numPoints) && track && track->splineType == vpSPLINECLOSED)
        ahead -= float(numPoints);
    TrackPoint(ahead, b);
    VnMatrixSetIdentity(out);
    VnV3d at = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    // Negated so that NaN takes this branch as well. The limit is on the squared length, so it
    // stands for a distance of 0.00001.
    if (!(at.x * at.x + at.y * at.y + at.z * at.z > 1e-10f))
    {
        // At the end of an open track: the points behind give the way.
        float c[3];
        TrackPoint(p - 5.0f, c);
        at = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
    }
    Normalise(&at, {0.0f, 0.0f, 1.0f});
    // If the track runs straight up or down this product vanishes, and the world x axis stands in
    // for right.
    VnV3d right = Cross(kWorldUp, at);
    Normalise(&right, {1.0f, 0.0f, 0.0f});
    VnV3d up = Cross(at, right);
    Normalise(&up, kWorldUp);
    out->right = right;
    out->up = up;
    out->at = at;
    out->pos = {a[0], a[1], a[2]};
    VnMatrixUpdate(out);
}

// The search line starts d above the point, so d has to clear any rise of the road over the track.
// The trap world is preferred to the visible world when the scene has one. With y = 2, d = 3 and
// no world the result is -5.
float TrafficVehicle::Ground(const float at[3], float d) const
{
    const float start[3] = {at[0], at[1] + d, at[2]};
    VpWorld *w = scene ? (scene->trapWorld ? scene->trapWorld : scene->world) : nullptr;
    return w ? GroundBelowPoint(w, start) : start[1] - 10.0f;
}

float TrafficVehicle::GroundProbe(const float at[3], float d) const { return Ground(at, d) + rideHeight; }

// Pitch and roll are dropped. The position is saved first and written back last, because both the
// identity and the replacing rotation would wipe it.
void TrafficVehicle::TurnToHeading(VnMatrix *m)
{
    const float heading = GetHeadingDegrees(m);
    const VnV3d pos = m->pos;
    VnMatrixSetIdentity(m);
    VnMatrixRotate(m, &kWorldUp, heading, 0);
    m->pos = pos;
    VnMatrixUpdate(m);
}

// Both models take the same matrix, so swapping intact for damaged does not make the car jump. The
// object's current clump may be one of the two; writing it twice gives the same result.
void TrafficVehicle::PlaceFrames(const VnMatrix *m)
{
    for (VpClump *c : {baseClump, damagedClump, clump})
        if (c)
            if (VnFrame *f = VpClumpGetFrame(c))
            {
                *VnFrameGetMatrix(f) = *m;
                VnMatrixUpdate(VnFrameGetMatrix(f));
                VnFrameUpdateObjects(f);
            }
}

void TrafficVehicle::PlaceOnTrack(float probe)
{
    VnMatrix m;
    FrameOnTrack(trackPos, &m);
    // A probe of 0 keeps the height of the spline itself.
    if (probe > 0.0f)
    {
        const float at[3] = {m.pos.x, m.pos.y, m.pos.z};
        m.pos.y = GroundProbe(at, probe);
    }
    PlaceFrames(&m);
}

// ---- The model -----------------------------------------------------------------------------

VpClump *TrafficVehicle::CloneModel(const char *subFolder, const char *modelName, const char *what)
{
    char folderPath[kObjectNameSize];
    std::snprintf(folderPath, sizeof folderPath, "%s\\%s\\", g_manager ? g_manager->modelsFolder : "", subFolder);
    Log("Loading %s %s%s", what, folderPath, modelName);
    CachedModel *cached = GetCachedModelInFolder(modelName, folderPath);
    // The cache keeps its own model. The car gets a clone that it can destroy without touching
    // other cars.
    return cached && cached->clump ? VpClumpClone(cached->clump) : nullptr;
}

// Half of 1.25 times the model's height: a box 1.6 high gives 1.0. The factor equals the y entry
// of kBodyScale in SettleAtStart, so the two belong together.
float TrafficRideHeight(VpClump *from)
{
    float lower[3], upper[3];
    EmptyBox(lower, upper);
    AtomicBounds bounds = {lower, upper, 0};
    VpClumpForAllAtomics(from, AtomicBoundsCallback, &bounds);
    // With no geometry the box is still in its empty starting state, so it is set to zero and the
    // ride height comes out as 0.
    if (!bounds.started)
        for (int k = 0; k < 3; ++k)
            lower[k] = upper[k] = 0.0f;
    LogVector("V BBOX INF", lower[0], lower[1], lower[2], 2);
    LogVector("V BBOX SUP", upper[0], upper[1], upper[2], 2);
    return std::fabs((upper[1] - lower[1]) * 1.25f) * 0.5f;
}

int32_t TrafficVehicle::OpenTrack(const char *trackFile, int32_t number)
{
    std::snprintf(name, sizeof name, "%s", trackFile ? trackFile : "");
    std::snprintf(folder, sizeof folder, "%s", trackFile ? trackFile : "");
    // Set before the track is read, because ReadTrack names the number in its log line.
    trackNumber = number;
    if (!scene || !scene->world)
    {
        Log("ERROR::Create: Invalid Scene->GetWorld() or camera");
        return 0;
    }
    return trackFile && ReadTrack(trackFile) ? 1 : 0;
}

void PrepareTrafficClump(VpClump *c)
{
    if (c)
        VpClumpForAllAtomics(c, PrepareAtomic, nullptr);
}

// The array order is left front, right front, left back, right back. A part the model lacks leaves
// a null, and without withRadiator the radiator pointer keeps its value.
void TrafficVehicle::FindTyres(VpClump *c, bool withRadiator)
{
    static const char *const kTyres[4] = {"TireLF", "TireRF", "TireLB", "TireRB"};
    if (withRadiator)
        radiatorAtomic = FindByName(c, "radiator");
    for (int i = 0; i < 4; ++i)
        tireAtomics[i] = FindByName(c, kTyres[i]);
}

void TrafficVehicle::LogStart() const
{
    const VnMatrix &m = spareMatrix;
    LogVector("Start pos ", m.pos.x, m.pos.y, m.pos.z, 2);
    LogVector("Start at ", m.at.x, m.at.y, m.at.z, 2);
    LogVector("Start right ", m.right.x, m.right.y, m.right.z, 2);
    LogVector("Start up ", m.up.x, m.up.y, m.up.z, 2);
}

// Needs a clump, a scene with a world and a filled spareMatrix. The frame is placed and the mass
// set before the body is made, and lastMatrix starts at the same place as the frame.
void TrafficVehicle::SettleAtStart(float bodyMass)
{
    static const float kBodyScale[3] = {1.0f, 1.25f, 1.0f};
    VpWorldAddClump(scene->world, clump);
    frame = VpClumpGetFrame(clump);
    PlaceFrames(&spareMatrix);
    active = visible = shown = 1;
    mass = bodyMass;
    VpClumpForAllAtomics(clump, ShowAtomicCallback, nullptr);
    CreateBoxBody(0, kBodyScale);
    // The body waits switched off, and EnableBody turns it on once the player is close enough.
    if (body)
        MdtBodyDisable(body);
    bodyInSpace = 0;
    lastMatrix = *VnFrameGetMatrix(frame);
    AddToUpdateList(1);
}

// ---- Presence ---------------------------------------------------------------------------------

void TrafficVehicle::EnterWorld()
{
    // The flag is set even if the clump is already in a world; the check below keeps it from being
    // added twice.
    shown = 1;
    if (clump && scene && scene->world && !VpClumpGetWorld(clump))
        VpWorldAddClump(scene->world, clump);
}

// The frame keeps its last position, so PlayerDistanceToCar still works for a car that is out of
// the world and can bring it back.
void TrafficVehicle::LeaveWorld()
{
    RemoveFromWorld(clump);
    shown = 0;
}

// The insertion test lets this be called again on an active car. bodyInSpace records that the body
// is enabled, even for a car without a collision model.
void TrafficVehicle::EnableBody()
{
    if (!body)
        return;
    MdtBodyEnable(body);
    if (model && scene && scene->physics.space && !McdSpaceModelIsInserted(model))
        McdSpaceInsertModel(scene->physics.space, model);
    bodyInSpace = 1;
}

void TrafficVehicle::DisableBody()
{
    if (body)
        MdtBodyDisable(body);
    if (model && McdSpaceModelIsInserted(model))
        McdSpaceRemoveModel(model);
    bodyInSpace = 0;
}

// Infinity stands for no player, and for a distance that is not finite. Each test of the form
// distance < range then fails, so the car counts as far away.
float TrafficVehicle::PlayerDistance(const float at[3])
{
    CurrentModeView *view = CurrentView();
    VnFrame *player = view ? view->PlayerFrame() : nullptr;
    if (!player)
        return std::numeric_limits<float>::infinity();
    const VnV3d &p = VnFrameGetWorldMatrix(player)->pos;
    const float d = std::sqrt((p.x - at[0]) * (p.x - at[0]) + (p.y - at[1]) * (p.y - at[1]) +
                              (p.z - at[2]) * (p.z - at[2]));
    return std::isfinite(d) ? d : std::numeric_limits<float>::infinity();
}

float TrafficVehicle::PlayerDistanceToCar() const
{
    if (!frame)
        return std::numeric_limits<float>::infinity();
    const VnV3d &p = VnFrameGetMatrix(frame)->pos;
    const float at[3] = {p.x, p.y, p.z};
    return PlayerDistance(at);
}

float TrafficVehicle::PlayerDistanceToStart() const
{
    const float at[3] = {spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z};
    return PlayerDistance(at);
}

// With activation 100 and physics 40, a car at 90 enters the world, at 30 gets its body and at 50
// loses it again. A damaged one keeps its body until it passes 100.
void TrafficVehicle::PresenceByDistance(float activation, float physics, bool bodyAllowed)
{
    if (!shown)
    {
        if (PlayerDistanceToCar() < activation)
            EnterWorld();
        // An entering car gets no body in this call; the physics test waits for the next one.
        return;
    }
    if (!(PlayerDistanceToCar() < activation) && !pinned)
    {
        LeaveWorld();
        if (bodyInSpace)
            DisableBody();
        if (damaged)
        {
            // damaged is cleared after the reset, so ResetBody still sees the car as damaged.
            ResetBody(1);
            damaged = 0;
        }
    }
    // Measured again because the reset may have moved the car.
    const float d = PlayerDistanceToCar();
    if (!bodyInSpace && d < physics && bodyAllowed)
    {
        EnableBody();
        // While the body was off the car went on without it, so an intact car's body is brought
        // back to the track. A damaged car's body stays where it lies.
        if (!damaged)
            ResetBody(0);
    }
    else if (bodyInSpace && !damaged && !(d < physics))
        DisableBody();
}

// ---- The body ---------------------------------------------------------------------------------

void TrafficVehicle::HeadingQuaternion(float q[4]) const
{
    // A turn about the y axis with the scalar part first. 90 degrees gives about (0.706, 0, 0.708,
    // 0), and a car without a frame gives no turn, (1, 0, 0, 0).
    const float h = (frame ? GetHeadingDegrees(VnFrameGetMatrix(frame)) : 0.0f) * kTrafficDegreesToRadians;
    q[0] = std::cos(h / 2);
    q[1] = 0.0f;
    q[2] = std::sin(h / 2);
    q[3] = 0.0f;
}

// Overwrites the body's position, velocity and spin from the frame, so whatever the simulation did
// to them is lost. The velocity lets a collision feel the car's speed. Only the heading reaches
// the body; the frame's pitch does not.
void TrafficVehicle::DriveBody(float speed)
{
    if (!body || !frame)
        return;
    const VnMatrix *m = VnFrameGetMatrix(frame);
    MdtBodySetLinearVelocity(body, m->at.x * speed, m->at.y * speed, m->at.z * speed);
    MdtBodySetAngularVelocity(body, 0, 0, 0);
    MdtBodySetPosition(body, m->pos.x + bodyLift * m->up.x, m->pos.y + bodyLift * m->up.y,
                       m->pos.z + bodyLift * m->up.z);
    float q[4];
    HeadingQuaternion(q);
    MdtBodySetQuaternion(body, q[0], q[1], q[2], q[3]);
}

// The inverse of DriveBody: the lift is taken off along the up axis the body has now, so it stays
// right when the car is tilted.
void TrafficVehicle::FollowBody()
{
    if (!body || !frame)
        return;
    VnMatrix m = *VnFrameGetMatrix(frame);
    BodyToMatrix(&m, body);
    m.pos.x -= bodyLift * m.up.x;
    m.pos.y -= bodyLift * m.up.y;
    m.pos.z -= bodyLift * m.up.z;
    // Works on a copy, so a body whose position has become invalid leaves the frames at their last
    // good place.
    if (!std::isfinite(m.pos.x) || !std::isfinite(m.pos.y) || !std::isfinite(m.pos.z))
        return;
    PlaceFrames(&m);
}

// Speed and heading come from the frame as it stands, so a caller that wants the track's direction
// must turn the frame first. height has to include bodyLift, because FollowBody subtracts the lift
// again at the end.
void TrafficVehicle::SeatBody(int32_t toStart, float speed, float probe, float height)
{
    if (!body || !frame)
        return;
    const VnMatrix *m = VnFrameGetMatrix(frame);
    MdtBodySetLinearVelocity(body, m->at.x * speed, m->at.y * speed, m->at.z * speed);
    MdtBodySetAngularVelocity(body, 0, 0, 0);
    MeMatrix3 r;
    MatrixToKarma(r, m);
    MdtBodySetOrientation(body, r);
    float q[4];
    HeadingQuaternion(q);
    // Replaces the full orientation set just above, so the body stands level with the frame's
    // heading only.
    MdtBodySetQuaternion(body, q[0], q[1], q[2], q[3]);
    if (toStart)
    {
        pointIndex = startIndex;
        trackPos = float(startIndex);
    }
    float at[3];
    TrackPoint(trackPos, at);
    at[1] = Ground(at, probe) + height;
    MdtBodySetPosition(body, at[0], at[1], at[2]);
    FollowBody();
}

bool TrafficVehicle::Ahead(const TrafficVehicle *other, float gap) const
{
    // A car out of the world stands where it left: waiting for it would hold
    // the cars behind at the edge of the player's range for good.
    if (!other || other == this || !other->shown || other->trackNumber != trackNumber || other->slot == slot ||
        !frame || !other->frame)
        return false;
    const VnMatrix *a = VnFrameGetMatrix(frame), *b = VnFrameGetMatrix(other->frame);
    const float d[3] = {b->pos.x - a->pos.x, b->pos.y - a->pos.y, b->pos.z - a->pos.z};
    if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < gap * gap))
        return false;
    // The sign of the projection on this car's direction tells front from back. A car exactly
    // alongside gives 0 and does not count as ahead.
    return a->at.x * d[0] + a->at.y * d[1] + a->at.z * d[2] > 0.0f;
}
