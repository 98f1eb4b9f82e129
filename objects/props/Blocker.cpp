/*
 * Turns a folder of models into fixed obstacles. MakeBlocker makes one BLOCKER for each file, and
 * Create loads its clump, measures the vertices and builds a box geometry, a collision model and a
 * transform from them. No body is made, so the box stays where the file places it. The constructor
 * lists the blocker in the class array before Create runs. Create can stop halfway with 0, so the
 * destructor tests each part before it lets go of it.
 */
#include "objects/props/Blocker.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/props/PropFiles.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_blockerType("BLOCKER", nullptr, OBJECT::GetStaticType());
constexpr float kBlockerMass = 5.0f;
} // namespace

PtrArray<BLOCKER *> &BLOCKER::Store()
{
    static PtrArray<BLOCKER *> store;
    return store;
}

// Add returns the new count, so the third blocker gets 3 and keeps index 2; a result of 0 means it
// was not stored and leaves -1.
BLOCKER::BLOCKER(SCENE *owner) : OBJECT(owner)
{
    const int32_t n = Store().Add(this);
    index = n > 0 ? n - 1 : -1;
}

BLOCKER::~BLOCKER()
{
    // The model and its box are the blocker's own, not a body's.
    if (model)
    {
        // The order matters: the model leaves the space before it is destroyed, the geometry it
        // was built on goes next, and the transform it points to goes last.
        if (McdSpaceModelIsInserted(model))
            McdSpaceRemoveModel(model);
        McdModelDestroy(model);
        model = nullptr;
    }
    if (geometry)
        McdGeometryDestroy(geometry);
    geometry = nullptr;
    std::free(transform);
    transform = nullptr;
    if (clump)
        Destroy();
    clump = nullptr;
    Log("Destroyed Blocker Object %i", arrayIndex);
    PtrArray<BLOCKER *> &store = Store();
    // Walking backwards keeps the remaining positions valid while entries are removed. The
    // survivors are then renumbered, because the ones behind the gap have moved down.
    for (int32_t i = store.count - 1; i >= 0; --i)
        if (store.data[i] == this)
            store.RemoveAt(i);
    for (int32_t i = 0; i < store.count; ++i)
        store.data[i]->index = i;
}

TypeInfo *BLOCKER::GetStaticType() { return &g_blockerType; }
TypeInfo *BLOCKER::GetType() const { return &g_blockerType; }

int32_t BLOCKER::Create(const char *path)
{
    std::snprintf(name, sizeof name, "%s", path);
    std::snprintf(folder, sizeof folder, "%s", path);
    clump = LoadClump(path);
    if (!clump)
    {
        LogError("Create: Could not create Clump %s", path);
        return 0;
    }
    // The clump is in the world from here on, even if a later step fails and returns 0.
    if (scene && scene->world)
        VpWorldAddClump(scene->world, clump);
    frame = VpClumpGetFrame(clump);
    visible = shown = 1;
    active = 0;
    mass = kBlockerMass;
    EmptyBox(boxMin, boxMax);
    AtomicBounds bounds = {boxMin, boxMax, 0};
    VpClumpForAllAtomics(clump, AtomicBoundsCallback, &bounds);
    if (!bounds.started || !frame)
    {
        // Without a vertex the box would have edges of infinite length.
        LogError("Create: Could not create Clump %s (no vertices)", path);
        return 0;
    }
    // The edge lengths come from the corners: an x range of -2 to 3 gives a width of 5.
    for (int k = 0; k < 3; ++k)
        dims[k] = std::fabs(boxMax[k] - boxMin[k]);

    ScenePhysics *p = scene ? &scene->physics : nullptr;
    if (!p || !p->framework)
        return 0;
    geometry = McdBoxCreate(p->framework, dims[0], dims[1], dims[2]);
    model = geometry ? McdModelCreate(geometry) : nullptr;
    if (!model)
        return 0;
    McdModelSetMaterial(model, p->groundMaterial);
    // aligned_alloc memory is released with std::free, as the destructor does.
    transform = static_cast<MeMatrix4 *>(std::aligned_alloc(16, sizeof(MeMatrix4)));
    if (!transform)
        return 0;
    const VnMatrix *m = VnFrameGetMatrix(frame);
    MeMatrix3 rotation;
    MatrixToKarma(rotation, m);
    // The rotation fills the upper three rows and the position goes into the fourth row, not the
    // fourth column.
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            (*transform)[r][c] = rotation[r][c];
        (*transform)[r][3] = 0.0f;
    }
    (*transform)[3][0] = m->pos.x;
    (*transform)[3][1] = m->pos.y;
    (*transform)[3][2] = m->pos.z;
    (*transform)[3][3] = 1.0f;
    LogVector("Blocker Pos", m->pos.x, m->pos.y, m->pos.z, 2);
    // The model keeps this pointer rather than a copy, so the matrix must live as long as the
    // model.
    McdModelSetTransformPtr(model, transform);
    if (p->space)
        McdSpaceInsertModel(p->space, model);

    active = 1;
    CreateAtomicEffects(nullptr);
    lastMatrix = *m;
    Log("Created Blocker Object %i %s", arrayIndex, path);
    return 1;
}

namespace
{
void MakeBlocker(SCENE *scene, const char *, const char *, const char *path)
{
    auto *blocker = new BLOCKER(scene);
    // The index is tested first, so a blocker that the class array could not take never loads its
    // model.
    KeepIfCreated(blocker, blocker->index >= 0 && blocker->Create(path), BLOCKER::kTypeCode);
}
} // namespace

int32_t CreateBlockers(SCENE *scene, const char *folder)
{
    Log("Loading Blocker Objects");
    BLOCKER::Store().RemoveAll();
    LoadPropFolder(scene, folder, "", ".dff", "CreateBlockers", "Models", MakeBlocker);
    return 1;
}
