/*
 * Shared groundwork for the trigger classes: measuring and comparing boxes, switching objects in
 * and out of the world, finding and loading their files, and running animated markers. Loaders
 * build a path, then hand each file to a maker function supplied by the trigger class. A marker
 * goes through CreateMarker, SwitchMarker, MarkerMet or ReportMarkerOnce each frame, and finally
 * ReleaseMarker. Boxes of six floats hold the maximum corner first, then the minimum.
 */
#include "objects/triggers/TriggerBase.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "framework/Actor.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/ModelCache.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Vehicle.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/win/winapi.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/babbox.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bawrldob.h"

int32_t BoxesOverlap(const float a[6], const float b[6])
{
    for (int k = 0; k < 3; ++k)
    {
        // Two boxes overlap on an axis when their centres are no further apart than their half
        // sizes together. For 0..2 and 2..6 the distance is 3 and the reach 1 + 2, so touching
        // counts. Taking absolute sizes makes the order of the corners irrelevant, which PlayerBox
        // relies on.
        const float distance = std::fabs((a[k] + a[k + 3]) * 0.5f - (b[k] + b[k + 3]) * 0.5f);
        const float reach = std::fabs(a[k] - a[k + 3]) * 0.5f + std::fabs(b[k] - b[k + 3]) * 0.5f;
        if (!(distance <= reach))
            return 0;
    }
    return 1;
}

VpAtomic *AtomicWorldBoundsCallback(VpAtomic *atomic, void *data)
{
    auto *record = static_cast<WorldBoundsRecord *>(data);
    VpGeometry *g = VpAtomicGetGeometry(atomic);
    VnFrame *frame = VpAtomicGetFrame(atomic);
    // An atomic with nothing to measure leaves the record untouched, so started tells the caller
    // whether the corners mean anything.
    if (!record || !g || !frame || g->numMorphTargets < 1 || g->numVertices < 1)
        return atomic;
    const VnMatrix world = *VnFrameGetWorldMatrix(frame);
    std::vector<VnV3d> points(static_cast<size_t>(g->numVertices));
    // Each vertex is moved into the world before measuring, so a turned model gets a box that fits
    // its turned shape.
    VnV3dTransformPoints(points.data(), VpGeometryGetMorphTarget(g, 0)->verts, g->numVertices, &world);
    VnBBox box;
    box.sup = {record->boxMax[0], record->boxMax[1], record->boxMax[2]};
    box.inf = {record->boxMin[0], record->boxMin[1], record->boxMin[2]};
    for (const VnV3d &p : points)
    {
        // The very first point replaces whatever the corners held. Later points, including those
        // of further atomics sharing the record, only widen the box.
        if (!record->started)
            VnBBoxInitialize(&box, &p);
        else
            VnBBoxAddPoint(&box, &p);
        record->started = 1;
    }
    record->boxMax[0] = box.sup.x, record->boxMax[1] = box.sup.y, record->boxMax[2] = box.sup.z;
    record->boxMin[0] = box.inf.x, record->boxMin[1] = box.inf.y, record->boxMin[2] = box.inf.z;
    return atomic;
}

int32_t LocalBoxAtPosition(VpClump *clump, const float position[3], float boxMax[3], float boxMin[3])
{
    // AtomicBounds takes the minimum first, the opposite of WorldBoundsRecord.
    AtomicBounds bounds = {boxMin, boxMax, 0};
    for (int k = 0; k < 3; ++k)
        boxMax[k] = boxMin[k] = 0.0f;
    if (clump)
        VpClumpForAllAtomics(clump, AtomicBoundsCallback, &bounds);
    for (int k = 0; k < 3; ++k)
    {
        // Only the position is added, so a rotation in the placement does not turn the box. A
        // clump without measurable atomics gives a box of no size at the position.
        boxMax[k] += position[k];
        boxMin[k] += position[k];
    }
    return bounds.started ? 1 : 0;
}

void LogTriggerBox(const float boxMax[3], const float boxMin[3])
{
    LogVector("Inf ", boxMin[0], boxMin[1], boxMin[2], 2);
    LogVector("Sup ", boxMax[0], boxMax[1], boxMax[2], 2);
}

int32_t PlayerBox(const OBJECT *vehicle, float box[6])
{
    if (!vehicle || !vehicle->frame)
        return 0;
    float line[2][3];
    for (int k = 0; k < 3; ++k)
    {
        line[0][k] = vehicle->boxMax[k];
        line[1][k] = vehicle->boxMin[k];
    }
    // Only the two corners are transformed, so they may change order. After a quarter turn, (1, 4)
    // and (-1, -4) in x and z can become (4, -1) and (-4, 1), where the first z is the smaller.
    TransformLine(line, VnFrameGetMatrix(vehicle->frame));
    for (int k = 0; k < 3; ++k)
    {
        box[k] = line[0][k];
        box[k + 3] = line[1][k];
    }
    return 1;
}

namespace
{
VpIntersection *TriangleHitCallback(VpIntersection *is, VpCollisionTriangle *, VnReal, void *data)
{
    *static_cast<int32_t *>(data) = 1;
    return is;
}
} // namespace

int32_t SphereTouchesAtomic(VpAtomic *atomic, const float centre[3], float radius)
{
    if (!atomic)
        return 0;
    VpIntersection is;
    is.type = vpINTERSECTSPHERE;
    is.shape.sphere.center = {centre[0], centre[1], centre[2]};
    is.shape.sphere.radius = radius;
    int32_t hit = 0;
    // hit becomes 1 however many triangles the sphere meets. The callers here pass a centre in
    // world coordinates, taken from FramePosition.
    VpAtomicForAllIntersections(atomic, &is, TriangleHitCallback, &hit);
    return hit;
}

VpAtomic *GetFirstAtomic(VpClump *clump) { return GetAtomicByIndex(clump, 0); }

int32_t LoadOwnClump(OBJECT *object, const char *path)
{
    object->clump = LoadClump(path);
    if (!object->clump)
    {
        // The numbered families try numbers that need not exist.
        if (path && WinFileExists(path))
            Log("Could not read trigger model %s", path);
        return 0;
    }
    std::snprintf(object->name, sizeof object->name, "%s", path);
    if (object->scene && object->scene->world)
        VpWorldAddClump(object->scene->world, object->clump);
    object->frame = VpClumpGetFrame(object->clump);
    // The object comes out switched on; a trigger that should start off has to switch itself off
    // afterwards.
    object->visible = object->shown = object->active = 1;
    object->lastMatrix = *VnFrameGetMatrix(object->frame);
    return 1;
}

int32_t WheelOnAtomic(const WHEEL *wheel, VpAtomic *atomic)
{
    if (!wheel || !wheel->Frame)
        return 0;
    float centre[3];
    FramePosition(wheel->Frame, centre);
    // The sphere is half as large again as the wheel: a radius of 0.5 reaches 0.75 from the
    // centre, so a wheel just above the surface still counts.
    return SphereTouchesAtomic(atomic, centre, wheel->Radius * 1.5f);
}

OBJECT *CurrentPlayer()
{
    CurrentModeView *view = CurrentView();
    // A non-null result implies that there was a current view, which lets callers use the view
    // after testing the player alone.
    return view ? view->PlayerVehicle() : nullptr;
}

VEHICLE *CurrentPlayerVehicle()
{
    OBJECT *player = CurrentPlayer();
    return player && player->IsA(VEHICLE::GetStaticType()) ? static_cast<VEHICLE *>(player) : nullptr;
}

void FramePosition(VnFrame *frame, float out[3])
{
    // The world matrix is used because a wheel's own matrix may be relative to a parent frame.
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    out[0] = m->pos.x, out[1] = m->pos.y, out[2] = m->pos.z;
}

void SwitchMarker(OBJECT *object, ACTOR *marker, int32_t on)
{
    if (marker)
    {
        if (on)
        {
            marker->PlayAnim(0);
            marker->SetLoop(1);
            marker->AddToWorld();
            marker->Show();
            marker->SetAnimating(1);
        }
        else
        {
            // Animation stops and the marker is hidden before it leaves the world, the reverse of
            // switching on.
            marker->SetAnimating(0);
            marker->Hide();
            marker->RemoveFromWorld();
        }
    }
    object->active = object->shown = on ? 1 : 0;
}

void SwitchClump(OBJECT *object, int32_t on, int32_t withShown)
{
    VpClump *clump = object->clump;
    VpWorld *in = clump ? VpClumpGetWorld(clump) : nullptr;
    // The world test makes repeated calls harmless: a clump already in a world is not added twice,
    // and one outside is not removed. The flags below change even when there is no clump.
    if (on && clump && !in && object->scene && object->scene->world)
        VpWorldAddClump(object->scene->world, clump);
    if (!on && in)
        VpWorldRemoveClump(in, clump);
    object->active = on ? 1 : 0;
    if (withShown)
        object->shown = object->active;
}

int32_t BuildTriggerPath(char *out, size_t size, const char *base, const char *inside, const char *loader)
{
    const int n = std::snprintf(out, size, "%s%s", base, inside);
    // The returned length excludes the terminator, so a length equal to size is already too long.
    // On 0 the buffer may hold a cut-off path, and callers must not use it.
    if (n < 0 || size_t(n) >= size)
    {
        Log("%s: path too long, skipped: %s", loader, inside);
        return 0;
    }
    return 1;
}

void LoadNumbered(SCENE *scene, const char *folder, const char *prefix, int32_t first, int32_t last,
                  TriggerMaker make)
{
    for (int32_t i = first; i <= last; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof name, "%s%i.dff", prefix, i);
        char path[kObjectNameSize];
        // The maker's result is ignored, so gaps in the numbering are allowed; last is included.
        if (BuildTriggerPath(path, sizeof path, folder, name, prefix))
            make(scene, path, i);
    }
}

void LoadEveryModel(SCENE *scene, const char *folder, const char *loader, TriggerMaker make)
{
    LoadMatches(scene, folder, "*.dff", loader, make, true);
}

int32_t LoadMatches(SCENE *scene, const char *folder, const char *filePattern, const char *loader, TriggerMaker make,
                    bool notFound, bool stopAtFirst)
{
    char pattern[kObjectNameSize];
    if (!BuildTriggerPath(pattern, sizeof pattern, folder, filePattern, loader))
        return 0;
    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile(pattern, &found);
    if (search == WIN_INVALID_HANDLE_VALUE)
    {
        if (notFound)
            Log("%s:Could not find any Models at %s", loader, pattern);
        return 0;
    }
    int32_t number = 0;
    do
    {
        char path[kObjectNameSize];
        // continue goes on to FindNextFile in the loop condition, so a refused name is passed over
        // without using up a number.
        if (!NameStaysInFolder(found.cFileName) ||
            !BuildTriggerPath(path, sizeof path, folder, found.cFileName, loader))
            continue;
        // The number rises for each call of make, even a failing one. With three files of which
        // the second is refused above, the makers get 0 and 1 and the result is 2.
        if (make(scene, path, number++) && stopAtFirst)
            break;
    } while (FindNextFile(search, &found));
    // Reached after the break as well, so the search handle is closed however the loop ends.
    FindClose(search);
    return number;
}

void LoadUntilSecondMiss(SCENE *scene, const char *folder, const char *prefix, NamedMaker make, const void *user)
{
    bool missedOnce = false;
    for (int32_t i = 0;; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof name, "%s%i", prefix, i);
        // One gap is forgiven: if 0 and 2 load but 1, 3 and 4 fail, the run ends at 4. A success
        // clears the earlier miss.
        if (make(scene, folder, name, user))
            missedOnce = false;
        else if (missedOnce)
            return;
        else
            missedOnce = true;
    }
}

int32_t TriggersModelFolder(char *out, size_t size)
{
    const int n = std::snprintf(out, size, "%s\\Triggers\\", g_manager ? g_manager->modelsFolder : ".");
    if (n < 0 || size_t(n) >= size)
    {
        Log("Triggers folder too long");
        return 0;
    }
    return 1;
}

void ObjectBox(const OBJECT *object, float box[6])
{
    // Copied without a transform, because the triggers keep these corners in world coordinates,
    // unlike a vehicle's, which PlayerBox has to transform.
    for (int k = 0; k < 3; ++k)
    {
        box[k] = object->boxMax[k];
        box[k + 3] = object->boxMin[k];
    }
}

int32_t CreateMarker(OBJECT *object, ACTOR *&marker, const char *path, const MarkerLook &look)
{
    VpClump *placement = LoadClump(path);
    if (!placement)
    {
        Log("Could not load positional %s", path);
        return 0;
    }
    // The placement is only read for its matrix: it goes on every path.
    struct PlacementGuard
    {
        VpClump *clump;
        ~PlacementGuard() { VpClumpDestroy(clump); }
    } guard{placement};
    // Stored in the owner's pointer at once, so after any later failure ReleaseMarker can still
    // free it.
    marker = new ACTOR(object->scene);
    if (!TriggersModelFolder(object->folder, sizeof object->folder))
        return 0;
    const char *modelFile = look.model ? look.model : "DTrigger";
    bool made;
    if (look.model)
        made = marker->Create(object->folder, look.model, 0) != 0;
    else
    {
        // The default model is shared through the cache and cloned; a model named in look is
        // loaded for this marker alone.
        object->cachedModel = GetCachedModelInFolder("DTrigger", object->folder);
        made = object->cachedModel && marker->CreateFromClone(object->folder, object->cachedModel->clump);
    }
    if (!made)
    {
        if (look.shortErrors)
            Log("ERROR: Could not create actor %s", path);
        else
            Log("ERROR: Could not create actor %s %s", object->folder, modelFile);
        return 0;
    }
    if (!marker->LoadAnim(look.anim))
    {
        if (look.shortErrors)
            Log("ERROR: Could not create anim %s", path);
        else
            Log("ERROR: Could not create anim %s %s", object->folder, look.anim);
        return 0;
    }
    object->clump = marker->clump;
    if (!object->clump)
        return 0;
    object->frame = VpClumpGetFrame(object->clump);
    object->startMatrix = *VnFrameGetMatrix(VpClumpGetFrame(placement));
    *VnFrameGetMatrix(object->frame) = object->startMatrix;
    // The matrix was overwritten directly, so the frame has to be told before its new position is
    // relied on.
    VnMatrixUpdate(VnFrameGetMatrix(object->frame));
    VnFrameUpdateObjects(object->frame);
    object->lastMatrix = object->startMatrix;
    const float position[3] = {object->startMatrix.pos.x, object->startMatrix.pos.y, object->startMatrix.pos.z};
    LocalBoxAtPosition(object->clump, position, object->boxMax, object->boxMin);
    object->boxMax[1] += look.reach;
    object->boxMin[1] -= look.reach;
    LogTriggerBox(object->boxMax, object->boxMin);
    // The marker joins the update list, but active is not set here; SwitchMarker does that.
    object->AddToUpdateList(1);
    return 1;
}

int32_t MarkerMet(OBJECT *object, ACTOR *marker, float dt)
{
    if (!object->active)
        return 0;
    // The animation advances before the player is looked up, so it keeps running even when there
    // is no player.
    if (marker)
        marker->Update(dt);
    float player[6];
    if (!PlayerBox(CurrentPlayer(), player) || !CurrentView())
        return 0;
    float box[6];
    ObjectBox(object, box);
    return BoxesOverlap(box, player);
}

void ReportMarkerOnce(OBJECT *object, ACTOR *marker, float dt, int32_t id)
{
    if (!MarkerMet(object, marker, dt))
        return;
    CurrentView()->OnTrigger(dt, 1, 0, id);
    // This clears active, so MarkerMet returns 0 from the next frame until the marker is switched
    // on again.
    SwitchMarker(object, marker, 0);
}

void ReleaseMarker(OBJECT *object, ACTOR *&marker, const char *tag)
{
    if (marker)
    {
        // The clump is the marker's: the actor frees it.
        delete marker;
        marker = nullptr;
        // The object's pointers into the freed clump are cleared too, so that nothing destroys it
        // a second time.
        object->clump = nullptr;
        object->frame = nullptr;
    }
    else if (object->clump)
        object->Destroy();
    object->visible = object->shown = 0;
    Log("Destroyed %s Object %i", tag, object->arrayIndex);
}
