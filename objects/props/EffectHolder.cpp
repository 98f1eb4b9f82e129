/*
 * Runs the effect scan over clumps handed to it and keeps those clumps until the holder itself
 * goes. One global pointer names the holder in use, and Of replaces it when asked for a different
 * scene.
 */
#include "objects/props/EffectHolder.h"

#include "framework/Hooks.h"
#include "framework/base/Log.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_holderType("EFFECTHOLDER", nullptr, OBJECT::GetStaticType());
EFFECTHOLDER *g_holder = nullptr;

void TakeOutOfWorld(VpClump *clump)
{
    if (VpClumpGetWorld(clump))
        VpWorldRemoveClump(VpClumpGetWorld(clump), clump);
}
} // namespace

EFFECTHOLDER::EFFECTHOLDER(SCENE *owner) : OBJECT(owner)
{
    visible = shown = 1;
    active = 0;
}

EFFECTHOLDER::~EFFECTHOLDER()
{
    // The effects let go of the holder and of every frame and atomic of its
    // clumps before the clumps are freed.
    HookCall(Hooks().forgetEffectOwner, "forgetEffectOwner", static_cast<const void *>(this));
    // Each clump leaves the list before it is freed, so the list never holds a dead pointer.
    while (kept.count > 0)
    {
        VpClump *c = kept.data[kept.count - 1];
        kept.RemoveAt(kept.count - 1);
        HookCall(Hooks().forgetEffectOwner, "forgetEffectOwner", static_cast<const void *>(c));
        TakeOutOfWorld(c);
        VpClumpDestroy(c);
    }
    kept.RemoveAll();
    // Of may already have moved the pointer on to another scene's holder, which must stay current
    // when this one goes.
    if (g_holder == this)
        g_holder = nullptr;
}

TypeInfo *EFFECTHOLDER::GetStaticType() { return &g_holderType; }
TypeInfo *EFFECTHOLDER::GetType() const { return &g_holderType; }

EFFECTHOLDER *EFFECTHOLDER::Current() { return g_holder; }

EFFECTHOLDER *EFFECTHOLDER::Of(SCENE *scene)
{
    if (!g_holder || g_holder->scene != scene)
        g_holder = new EFFECTHOLDER(scene);
    return g_holder;
}

int32_t EFFECTHOLDER::Scan(VpClump *model, const char *effectName)
{
    if (!model)
        return 0;
    // The scan comes first, while the clump is still visible and in the world its loader chose;
    // only then is it removed and hidden.
    CreateClumpEffects(model, effectName);
    TakeOutOfWorld(model);
    VpClumpForAllAtomics(model, HideAtomicCallback, nullptr);
    if (!kept.Add(model))
    {
        Log("Could not keep the effects' model %s", effectName);
        HookCall(Hooks().forgetEffectOwner, "forgetEffectOwner", static_cast<const void *>(model));
        VpClumpDestroy(model);
        return 0;
    }
    return 1;
}
