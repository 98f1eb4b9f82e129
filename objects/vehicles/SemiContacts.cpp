// The tractor's chassis contacts with the ground, with other vehicles and
// with the level's objects: they take the bounce out of the contact, play
// the crash sounds, set the touching flags the driving uses, damage the
// body and tell the mode and the object about the hit.
#include <cmath>
#include <initializer_list>

#include "framework/Soundsystem.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/Wheel.h"

namespace
{
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

OBJECT *BodyObject(McdModelID model)
{
    MdtBodyID b = model ? McdModelGetBody(model) : nullptr;
    return b ? static_cast<OBJECT *>(MdtBodyGetUserData(b)) : nullptr;
}

// The contact's normal and position. The layer's normal points from model 2
// to model 1; `n` is turned to point from `self` toward the other model, so
// that "at . n < 0" means the thing touched is behind. 0 when the normal
// has no direction.
int32_t ContactFrame(McdModelPair *pair, MdtContactID dc, const OBJECT *self, float n[3], float p[3])
{
    MeVector3 normal, position;
    MdtContactGetNormal(dc, normal);
    MdtContactGetPosition(dc, position);
    const float len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(len > 1e-6f) || !std::isfinite(len))
        return 0;
    const float sign = pair && BodyObject(pair->model1) == self ? -1.0f : 1.0f;
    for (int k = 0; k < 3; ++k)
    {
        n[k] = sign * normal[k] / len;
        p[k] = position[k];
    }
    return 1;
}

void MarkTouch(VEHICLE *v, const float n[3])
{
    v->Touching = 1;
    if (Dot3(v->BodyAt, n) < 0.0f)
        v->HitBehind = 1;
}
} // namespace

int32_t SEMI::CrashSound(float impact)
{
    return CrashSoundFor(impact, kSemiCrashBig, kSemiCrashMedium, kSemiObjectBump);
}

float SEMI::OnHitAmount(int32_t typeCode) { return PropHitAmountFor(typeCode, true); }

int SEMI::GroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    OBJECT *o = pair ? BodyObject(pair->model1) : nullptr;
    if (!o && pair)
        o = BodyObject(pair->model2);
    if (!o || o->typeCode != kObjectSemi || !contact)
        return 1;
    auto *semi = static_cast<SEMI *>(o);
    float n[3], p[3];
    if (!ContactFrame(pair, dc, semi, n, p))
        return 0; // no direction to push along
    float F[3] = {};
    for (int32_t i = 0; i < semi->WheelCount; ++i)
        if (semi->Wheels[i] && semi->Wheels[i]->Joint)
        {
            MeVector3 f;
            MdtConstraintGetForce(semi->Wheels[i]->Joint, 0, f);
            for (int k = 0; k < 3; ++k)
                F[k] += 0.25f * f[k];
        }
    MeVector3 v;
    MdtBodyGetLinearVelocity(semi->body, v);
    const float vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
    MdtBodySetLinearVelocity(semi->body, v[0] - vn * n[0], v[1] - vn * n[1], v[2] - vn * n[2]);
    float impact = 1.2f * std::sqrt(Dot3(semi->velocity, semi->velocity));
    if (semi->HasParts)
        semi->HitParts(p, F, 10.0f);
    const int32_t crash = CrashSound(impact);
    if (crash >= 0)
    {
        if (g_soundSystem)
            g_soundSystem->PlayIfIdle(semi->Sounds[crash], p, &impact);
        EffectParticleEmit12(p, 8, impact);
    }
    MarkTouch(semi, n);
    return 1;
}

int SEMI::CarContact(McdModelPair *pair, McdContact *, MdtContactID dc)
{
    OBJECT *a = pair ? BodyObject(pair->model1) : nullptr, *b = pair ? BodyObject(pair->model2) : nullptr;
    if (!a || !b || a->familyCode != kObjectVehicle || b->familyCode != kObjectVehicle)
        return 1;
    auto *va = static_cast<VEHICLE *>(a), *vb = static_cast<VEHICLE *>(b);
    float n[3], p[3];
    if (!ContactFrame(pair, dc, va, n, p))
        return 1;
    // The tractor's own bump; the other vehicle's sound table is laid out its own way.
    VEHICLE *truck = va->typeCode == kObjectSemi ? va : vb;
    float impact = 0.0f;
    if (g_soundSystem && truck->typeCode == kObjectSemi)
        g_soundSystem->PlayIfIdle(truck->Sounds[kSemiCarCar], p, &impact);
    MarkTouch(va, n);
    const float toA[3] = {-n[0], -n[1], -n[2]};
    MarkTouch(vb, toA);
    for (VEHICLE *v : {va, vb})
        if (v->typeCode == kObjectZandorCop)
            v->KnockOut();
    return 1;
}

int SEMI::ObjectContact(McdModelPair *pair, McdContact *, MdtContactID dc)
{
    OBJECT *a = pair ? BodyObject(pair->model1) : nullptr, *b = pair ? BodyObject(pair->model2) : nullptr;
    OBJECT *object = nullptr;
    SEMI *semi = nullptr;
    if (a && a->familyCode == kObjectVehicle && a->typeCode == kObjectSemi)
        semi = static_cast<SEMI *>(a), object = b;
    else if (b && b->familyCode == kObjectVehicle && b->typeCode == kObjectSemi)
        semi = static_cast<SEMI *>(b), object = a;
    if (!semi || !object)
        return 1;
    float n[3], p[3];
    if (!ContactFrame(pair, dc, semi, n, p))
        return 1;
    float amount = 10.0f;
    if (g_soundSystem)
        g_soundSystem->PlayIfIdle(semi->Sounds[kSemiObjectBump], p, &amount);
    if (object->typeCode != kObjectMobileBlocker)
        if (CurrentModeView *view = CurrentView())
            view->AddCollisionPenalty(object, p, 0);
    // Pinned against a prop the truck counts as touching, as against a wall,
    // so that a self-driving truck backs away from it; the prop is behind
    // when the contact lies behind the truck's middle (a box's normals at
    // a corner point every way).
    semi->Touching = 1;
    const float toContact[3] = {p[0] - semi->BodyPosition[0], p[1] - semi->BodyPosition[1],
                                p[2] - semi->BodyPosition[2]};
    if (Dot3(semi->BodyAt, toContact) < 0.0f)
        semi->HitBehind = 1;
    if (!semi->ObjectHitLatch)
    {
        semi->ObjectHitLatch = 1;
        if (const float hit = OnHitAmount(object->typeCode))
            object->OnHit(hit, semi);
    }
    return 1;
}
