// One damageable piece of a truck's body: its whole, dented and broken
// atomics, of which only the one of its state is drawn.
#pragma once

#include <cstdint>

struct VpAtomic;
struct VpClump;
class SEMI;

class CarPart
{
  public:
    enum : int32_t
    {
        kWhole,
        kDented,
        kBroken
    };
    float DentLevel = 20.0f;
    float BreakLevel = 40.0f;
    uint32_t Found = 0;
    int32_t Index = 0;
    float Damage = 0.0f;
    int32_t PreviousState = 0;
    int32_t State = 0;
    VpAtomic *Atomics[3] = {};
    char Name[128] = {};
    SEMI *Owner = nullptr;

    // Binds the three atomics of the names (whole, dented, broken) in the
    // clump; a null whole name, or any atomic missing, leaves it unbound.
    void Bind(VpClump *clump, int32_t slot, const char *const names[3], SEMI *owner);
    // Adds damage; above the dent level the part shows dented, at the break
    // level broken, and the damage stops there.
    void AddDamage(float amount, float ignored);
    // Draws the atomic of the state and hides the two others.
    void Refresh();
    // Whole again, its whole atomic drawn.
    void Repair();
    // The distance from the point to the whole atomic's nearest vertex in
    // the world, at most 5; 100 when unbound.
    float DistanceTo(const float point[3]) const;
};
