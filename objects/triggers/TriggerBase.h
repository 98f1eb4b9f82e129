// What the trigger classes share: the stores of their instances, the
// numbered and wildcard loaders, the box functions and the player box, the
// sphere test against one atomic, and the marker switch. Triggers report to
// the current mode through the current-mode view only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/base/PtrArray.h"

class ACTOR;
class OBJECT;
class SCENE;
class VEHICLE;
class WHEEL;
struct VpAtomic;
struct VpClump;
struct VnFrame;

// The instances of one trigger class, by position. A position never moves
// while its object lives: a deleted object leaves null behind, and the
// empty positions at the end are given back, so that the store is empty
// once every trigger of it has gone. With `fixedPositions` (the generic
// triggers, one position per file number) the positions stay until the
// store is emptied by its loader or the last trigger goes.
template <class T> class TriggerStore
{
  public:
    explicit TriggerStore(bool fixedPositions = false) : fixed(fixedPositions) {}

    // Emptied, its storage freed.
    void Reset() { items.RemoveAll(); }
    // Appends; the new position, or -1 when the store cannot grow.
    int32_t Add(T *item)
    {
        const int32_t n = items.Add(item);
        return n > 0 ? n - 1 : -1;
    }
    // Puts `item` at `position`, growing the store with empty positions.
    // 0 when it cannot grow.
    int32_t Place(int32_t position, T *item)
    {
        while (items.count <= position)
            if (!items.Add(nullptr))
                return 0;
        items.data[position] = item;
        return 1;
    }
    // The entry at the position clamped to the last one; null on an empty
    // store or at an empty position.
    T *Fetch(int32_t position) const
    {
        if (items.count <= 0)
            return nullptr;
        const int32_t at = position < 0 ? 0 : (position >= items.count ? items.count - 1 : position);
        return items.data[at];
    }
    // Takes the object out by pointer.
    void Remove(const T *item)
    {
        bool any = false;
        for (int32_t i = 0; i < items.count; ++i)
        {
            if (items.data[i] == item)
                items.data[i] = nullptr;
            any = any || items.data[i];
        }
        if (fixed)
        {
            if (!any)
                items.RemoveAll();
            return;
        }
        while (items.count > 0 && !items.data[items.count - 1])
            items.RemoveAt(items.count - 1);
        if (items.count == 0)
            items.RemoveAll();
    }
    int32_t Count() const { return items.count; }

  private:
    PtrArray<T *> items;
    bool fixed;
};

// The trigger box test: two boxes of two corner points each (in any order)
// overlap when on every axis the distance of their centres is not greater
// than the sum of their half extents; touching counts. 1 / 0.
int32_t BoxesOverlap(const float a[6], const float b[6]);

// The box record of AtomicWorldBoundsCallback.
struct WorldBoundsRecord
{
    float *boxMax;
    float *boxMin;
    int32_t started;
};
// Grows the record's box by every vertex of the atomic in world space.
VpAtomic *AtomicWorldBoundsCallback(VpAtomic *atomic, void *record);

// The local box of the clump (its vertices in the clump frame's space), the
// placement position added: max and min corners. 0 when the clump has no
// vertices (the box is then the position).
int32_t LocalBoxAtPosition(VpClump *clump, const float position[3], float boxMax[3], float boxMin[3]);
// "Inf " and "Sup " through LogVector, two decimals.
void LogTriggerBox(const float boxMax[3], const float boxMin[3]);

// The player box: the vehicle's model box, its two corners transformed by
// the frame's modelling matrix (only those two points), as six floats.
// 0 without a frame.
int32_t PlayerBox(const OBJECT *vehicle, float box[6]);

// 1 when a sphere of the radius about the world point touches a triangle of
// the atomic (whatever the atomic's flags); 0 for a null atomic.
int32_t SphereTouchesAtomic(VpAtomic *atomic, const float centre[3], float radius);
VpAtomic *GetFirstAtomic(VpClump *clump);
// The object's own model from the path: its name, the clump in the scene's
// world, its frame and matrix, and the three flags set. 0 when the file
// gives no model.
int32_t LoadOwnClump(OBJECT *object, const char *path);
// A wheel stands on the atomic: a sphere of 1.5 times its radius about its
// frame's position touches it. 0 for a missing wheel or frame.
int32_t WheelOnAtomic(const WHEEL *wheel, VpAtomic *atomic);

// The player's vehicle of the current mode, null when no mode runs or it
// has none; as a VEHICLE when it is one.
OBJECT *CurrentPlayer();
VEHICLE *CurrentPlayerVehicle();
// The world position of a frame.
void FramePosition(VnFrame *frame, float out[3]);

// The marker switch: on plays animation 0 looping, puts the marker in the
// world, shows it and animates it; off stops, hides and takes it out. The
// object's active and shown flags follow.
void SwitchMarker(OBJECT *object, ACTOR *marker, int32_t on);

// The markers' shared creation: the placement file gives the matrix, the
// marker actor (the shared "DTrigger" model cloned when `model` is null,
// else "<model>" of the Triggers model folder, which becomes the object's
// folder) stands there with `anim` loaded, and its clump is the object's.
// The box is the marker model's at the placement, `reach` added above and
// below. The placement clump is freed on every path; the actor made before
// a failure stays with the object, whose destructor frees it. The flags are
// left to the caller. 1 / 0 after the failure's line.
struct MarkerLook
{
    const char *model; // null: the cached "DTrigger"
    const char *anim;
    bool shortErrors;  // "ERROR: Could not create actor <path>" in place of "<folder> <file>"
    float reach;
};
int32_t CreateMarker(OBJECT *object, ACTOR *&marker, const char *path, const MarkerLook &look);
// The markers' test: with the object on, the marker advanced by dt; 1 when
// the player's box overlaps the object's box.
int32_t MarkerMet(OBJECT *object, ACTOR *marker, float dt);
// The one-shot markers' Update: when met, OnTrigger(dt, 1, 0, id) and the
// marker switched off.
void ReportMarkerOnce(OBJECT *object, ACTOR *marker, float dt, int32_t id);
// The markers' destructor: the actor goes with the clump it owns (without
// an actor the object's own clump goes), and "Destroyed <tag> Object <i>"
// is logged.
void ReleaseMarker(OBJECT *object, ACTOR *&marker, const char *tag);
// The object's box as the six floats BoxesOverlap takes.
void ObjectBox(const OBJECT *object, float box[6]);

// The clump switch: in the world exactly while on. The object's active flag
// follows; with `withShown`, its shown flag too.
void SwitchClump(OBJECT *object, int32_t on, int32_t withShown);

// The loaders' shared steps. Each candidate is created by `make` from its
// path; a failed one is deleted (its destructor takes it out of the global
// array and its store). `make` returns the created object or null.
using TriggerMaker = OBJECT *(*)(SCENE *scene, const char *path, int32_t number);
// The maker of a class whose constructor enters its store and whose
// Create takes the path: the type code written on success.
template <class T> OBJECT *MakeTrigger(SCENE *scene, const char *path, int32_t)
{
    T *trigger = new T(scene);
    if (trigger->Create(path))
    {
        trigger->typeCode = T::kTypeCode;
        return trigger;
    }
    delete trigger;
    return nullptr;
}
// "<folder><prefix><i>.dff" for i = first..last; paths that do not fit are
// logged and skipped.
void LoadNumbered(SCENE *scene, const char *folder, const char *prefix, int32_t first, int32_t last,
                  TriggerMaker make);
// Every "<folder>*.dff" in the listing's order (names compared without
// case); "<loader>:Could not find any Models at <pattern>" when none.
void LoadEveryModel(SCENE *scene, const char *folder, const char *loader, TriggerMaker make);
// Every match of "<folder><filePattern>" in the listing's order, each made
// from "<folder><match>" with `number` 0, 1, ...; with `stopAtFirst` the
// search ends at the first object made. The number of matches; with
// `notFound` set, the not-found line is logged when there is none.
int32_t LoadMatches(SCENE *scene, const char *folder, const char *filePattern, const char *loader, TriggerMaker make,
                    bool notFound, bool stopAtFirst = false);
// The numbered loaders that end at the second failure in a row: "<prefix><i>"
// for i = 0, 1, ... in `folder`, each tried by `make` (1 made, 0 failed).
using NamedMaker = int32_t (*)(SCENE *scene, const char *folder, const char *name, const void *user);
void LoadUntilSecondMiss(SCENE *scene, const char *folder, const char *prefix, NamedMaker make, const void *user);
// "<base><inside>" into out; 0 (logged with the loader's name) when it does
// not fit.
int32_t BuildTriggerPath(char *out, size_t size, const char *base, const char *inside, const char *loader);
// "<models folder>\Triggers\" into out; 0 when it does not fit.
int32_t TriggersModelFolder(char *out, size_t size);
