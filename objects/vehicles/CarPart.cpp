/*
 * Turns accumulated hits on one body piece into the atomic that is drawn for it. Bind finds the
 * three atomics and resets the piece, AddDamage moves it from state to state, and Refresh writes
 * the state into the atomics' flags. Bind has to succeed first: until Found is 1, the methods that
 * use the atomics return early.
 */
#include "objects/vehicles/CarPart.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "framework/base/Log.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

void CarPart::Bind(VpClump *clump, int32_t slot, const char *const names[3], SEMI *owner)
{
    Index = slot;
    Damage = 0.0f;
    PreviousState = State = kWhole;
    Found = 0;
    Name[0] = 0;
    for (VpAtomic *&a : Atomics)
        a = nullptr;
    if (!clump || !names[0])
        return;
    for (int s = 0; s < 3; ++s)
        if (!(Atomics[s] = FindAtomicByName(clump, names[s])))
        {
            // A partly found set is cleared again, so Atomics holds either three pointers or three
            // nulls.
            for (VpAtomic *&a : Atomics)
                a = nullptr;
            return;
        }
    Log("Found Car Part %i", slot);
    std::snprintf(Name, sizeof Name, "%s", names[0]);
    Found = 1;
    Owner = owner;
    DentLevel = 20.0f;
    BreakLevel = 40.0f;
}

void CarPart::AddDamage(float amount, float)
{
    if (!Found)
        return;
    PreviousState = State;
    Damage += amount;
    // With levels 20 and 40, hits of 15, 10 and 20 give 15 (whole), 25 (dented), then 45, held at
    // 40 (broken). Exactly 20 is still whole.
    if (Damage >= BreakLevel)
    {
        State = kBroken;
        Damage = BreakLevel;
    }
    else if (Damage > DentLevel)
    {
        // The lamps on the whole piece go with it.
        if (VnFrame *f = VpAtomicGetFrame(Atomics[kWhole]))
            EffectRemoveCoronas(f);
        State = kDented;
    }
    if (State != PreviousState)
        Refresh();
}

void CarPart::Refresh()
{
    if (!Found)
        return;
    for (int s = 0; s < 3; ++s)
        VpAtomicSetFlags(Atomics[s], s == State ? 5 : 0);
}

void CarPart::Repair()
{
    Damage = 0.0f;
    PreviousState = State = kWhole;
    Refresh();
}

float CarPart::DistanceTo(const float point[3]) const
{
    if (!Found)
        return 100.0f;
    // The start value is also the ceiling: a vertex 7 away leaves the answer at 5.
    float best = 5.0f;
    VpGeometry *g = VpAtomicGetGeometry(Atomics[kWhole]);
    VnFrame *frame = VpAtomicGetFrame(Atomics[kWhole]);
    if (!g || !frame || g->numMorphTargets < 1 || g->numVertices < 1)
        return best;
    std::vector<VnV3d> world(static_cast<size_t>(g->numVertices));
    VnV3dTransformPoints(world.data(), VpGeometryGetMorphTarget(g, 0)->verts, g->numVertices,
                         VnFrameGetWorldMatrix(frame));
    for (const VnV3d &v : world)
    {
        const float d = std::sqrt((v.x - point[0]) * (v.x - point[0]) + (v.y - point[1]) * (v.y - point[1]) +
                                  (v.z - point[2]) * (v.z - point[2]));
        if (d < best)
            best = d;
    }
    return best;
}
