/*
 * Plays one animation on a model placed in the world, by one of two routes. CreatePositional loads
 * the model, tries the morph file and falls back to the hierarchy file only when no morph
 * animation was read. `morphAnimation` then decides the route: when it is set, Update adds time to
 * each atomic with morph targets, and otherwise it advances the clump's hierarchy. The destructor
 * detaches the morph animation before freeing what was read.
 */
#include "objects/props/AnimateObject.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/props/PropFiles.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_animateType("ANIMATEOBJECT", nullptr, OBJECT::GetStaticType());

// A clump may mix atomics with and without morph targets, so both callbacks below ask here first;
// an atomic without geometry counts as having none.
bool HasMorphTargets(VpAtomic *atomic)
{
    VpGeometry *g = VpAtomicGetGeometry(atomic);
    return g && VpDMorphGeometryGetNumDMorphTargets(g) > 0;
}

// `data` is the animation to attach, or null to detach, as the destructor does.
VpAtomic *GiveMorph(VpAtomic *atomic, void *data)
{
    if (HasMorphTargets(atomic))
        VpDMorphAtomicSetAnimation(atomic, static_cast<VpDMorphAnimation *>(data));
    return atomic;
}

VpAtomic *AdvanceMorph(VpAtomic *atomic, void *data)
{
    if (HasMorphTargets(atomic))
        VpDMorphAtomicAddTime(atomic, *static_cast<const float *>(data));
    return atomic;
}
} // namespace

ANIMATEOBJECT::ANIMATEOBJECT(SCENE *owner) : OBJECT(owner) {}

ANIMATEOBJECT::~ANIMATEOBJECT()
{
    // The atomics let go of the morph animation before it is freed.
    if (clump && morphAnimation)
        VpClumpForAllAtomics(clump, GiveMorph, nullptr);
    if (clump)
        Destroy();
    clump = nullptr;
    if (morphAnimation)
        VpDMorphAnimationDestroy(morphAnimation);
    if (animation)
        VtAnimAnimationDestroy(animation);
    morphAnimation = nullptr;
    // `currentAnimation` is the same pointer as `animation`, so it is cleared and not freed a
    // second time.
    animation = currentAnimation = nullptr;
    Log("Destroyed Animate Object %i", arrayIndex);
}

TypeInfo *ANIMATEOBJECT::GetStaticType() { return &g_animateType; }
TypeInfo *ANIMATEOBJECT::GetType() const { return &g_animateType; }

// A 0 can come after the clump is already in the world; nothing is undone here, and the destructor
// deals with whatever the fields hold.
int32_t ANIMATEOBJECT::CreatePositional(const char *path, const char *base)
{
    clump = LoadClump(path);
    if (!clump)
        return 0;
    std::snprintf(name, sizeof name, "%s", base);
    if (scene && scene->world)
        VpWorldAddClump(scene->world, clump);
    frame = VpClumpGetFrame(clump);
    if (frame)
    {
        VnMatrixUpdate(VnFrameGetMatrix(frame));
        VnFrameUpdateObjects(frame);
        startMatrix = *VnFrameGetMatrix(frame);
    }
    visible = shown = active = 1;
    VpClumpForAllAtomics(clump, ShowAtomicCallback, nullptr);

    char file[kObjectNameSize];
    if (PropPath(file, sizeof file, "%s.dma", base))
        morphAnimation = VpDMorphAnimationRead(file);
    if (morphAnimation)
        VpClumpForAllAtomics(clump, GiveMorph, morphAnimation);
    else
    {
        if (!PropPath(file, sizeof file, "%s.anm", base))
            return 0;
        // The hierarchy is sought before the file is read, so a model without one fails with no
        // animation to free.
        hierarchy = SetupClumpHierarchy(clump);
        if (!hierarchy)
        {
            Log("Could not find hierarchy %s", file);
            return 0;
        }
        animation = VtAnimAnimationRead(file);
        if (!animation)
        {
            Log("Could not load Anim %s", file);
            return 0;
        }
        StartHierarchyAnim(hierarchy, animation, nullptr);
        currentAnimation = animation;
    }
    animSpeed = GetUserDataFloat(clump, "AnimSpeed", 1.0f);
    CreateAtomicEffects(nullptr);
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("Created Animate Point Object %s", base);
    return 1;
}

int32_t ANIMATEOBJECT::Update(float dt)
{
    if (!frame && clump)
        frame = VpClumpGetFrame(clump);
    if (!frame)
        return 1;
    lastMatrix = *VnFrameGetMatrix(frame);
    if (morphAnimation)
    {
        // Only the morph route uses `animSpeed`: at 2.0 a `dt` of 0.05 advances it by 0.1, while
        // the hierarchy below gets a fixed 1.0.
        const float step = dt * animSpeed;
        VpClumpForAllAtomics(clump, AdvanceMorph, const_cast<float *>(&step));
    }
    else if (currentAnimation && hierarchy)
        AdvanceHierarchyAnim(hierarchy, dt, 1.0f, nullptr);
    return 1;
}

namespace
{
void MakeAnimate(SCENE *scene, const char *, const char *, const char *path)
{
    char base[kObjectNameSize];
    PropBase(path, base, sizeof base);
    auto *object = new ANIMATEOBJECT(scene);
    KeepIfCreated(object, object->CreatePositional(path, base), kObjectAnimate);
}
} // namespace

int32_t CreateAnimateObjects(SCENE *scene, const char *objectsFolder)
{
    Log("Loading Animate Point Objects");
    LoadPropFolder(scene, objectsFolder, "Animations\\", ".dff", "CreateAnimateObjects", "Models", MakeAnimate);
    return 1;
}
