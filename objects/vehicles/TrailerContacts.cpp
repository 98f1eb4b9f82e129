// The trailer's three per-contact callbacks (its body against objects, its
// body against the landscape, its wheels against the landscape) and the
// cargo damage a hard ground contact causes.
#include <cmath>

#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"

namespace
{
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
// Normalised in place; the fallback when it has no length.
void NormaliseOr(float v[3], float x, float y, float z)
{
    const float len = std::sqrt(Dot3(v, v));
    if (len > 0.0f && std::isfinite(len))
    {
        for (int k = 0; k < 3; ++k)
            v[k] /= len;
        return;
    }
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// A contact's kept-contact and face rules shared by the three callbacks:
// 0 when a contact other than the pair's kept one (its deepest facing like
// its first) has a normal within 60 degrees of the first's (and
// `dropSimilar` asks for it); otherwise the collision contact takes the
// dynamics normal when it is the kept one or lies on a face.
int32_t FirstContactRules(McdModelPair *pair, McdContact *contact, MdtContactID dc, bool dropSimilar, float n[3])
{
    MeVector3 normal;
    MdtContactGetNormal(dc, normal);
    for (int k = 0; k < 3; ++k)
        n[k] = normal[k];
    const bool first = !pair || pair->contactCount < 1 || pair->contacts + PairKeptContact(pair) == contact;
    if (dropSimilar && !first && Dot3(pair->contacts[0].normal, n) > 0.5f)
        return 0;
    if (first || (contact->dims >> 8) == 2)
        for (int k = 0; k < 3; ++k)
            contact->normal[k] = n[k];
    return 1;
}

// The body of either model of the pair, the first that has one.
MdtBodyID EitherBody(McdModelPair *pair)
{
    if (!pair)
        return nullptr;
    MdtBodyID b = pair->model1 ? McdModelGetBody(pair->model1) : nullptr;
    if (!b && pair->model2)
        b = McdModelGetBody(pair->model2);
    return b;
}
// The trailer a wheel belongs to: the user data of its joint's chassis body.
TRAILER *TrailerOfWheel(const WHEEL *wheel)
{
    MdtBodyID chassis = wheel && wheel->Joint ? MdtConstraintGetBody(wheel->Joint, 0) : nullptr;
    return chassis ? static_cast<TRAILER *>(MdtBodyGetUserData(chassis)) : nullptr;
}
} // namespace

int TRAILER::ObjectContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    if (!contact || contact->separation > 0.01f)
        return 0;
    OBJECT *o1, *o2;
    if (!PairObjects(pair, &o1, &o2))
        return 1;
    // Only the box trailer's code is recognised: a car carrier's contacts
    // with objects (type 34) are kept as they are, with no penalty or hit.
    TRAILER *trailer = nullptr;
    OBJECT *hit = nullptr;
    if (o1->typeCode == kObjectTrailer)
    {
        trailer = static_cast<TRAILER *>(o1);
        hit = o2;
    }
    else if (o2->typeCode == kObjectTrailer)
    {
        trailer = static_cast<TRAILER *>(o2);
        hit = o1;
    }
    else
        return 1;
    float n[3];
    if (!FirstContactRules(pair, contact, dc, true, n))
        return 0;
    // Friction down the slope of the contact plane.
    const float up[3] = {0.0f, 1.0f, 0.0f}, minus[3] = {-n[0], -n[1], -n[2]};
    float across[3], d[3];
    Cross3(up, n, across);
    Cross3(minus, across, d);
    NormaliseOr(d, 1.0f, 0.0f, 0.0f);
    MdtContactSetPrimaryDirection(dc, d);
    MeVector3 position;
    MdtContactGetPosition(dc, position);
    if (hit->typeCode != kObjectMobileBlocker)
        if (CurrentModeView *view = CurrentView())
            view->AddCollisionPenalty(hit, position, 0);
    if (!trailer->HitThisFrame)
    {
        trailer->HitThisFrame = 1;
        switch (hit->typeCode)
        {
        case kObjectUrbanCar:
            hit->OnHit(5.0f, trailer);
            break;
        case kObjectPoint:
        case 8:
        case kObjectStaticCar:
        case kObjectMobileBlocker:
            hit->OnHit(10.0f, trailer);
            break;
        default:
            break;
        }
    }
    return 1;
}

int TRAILER::GroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    MdtBodyID b = EitherBody(pair);
    auto *trailer = b ? static_cast<TRAILER *>(MdtBodyGetUserData(b)) : nullptr;
    if (!trailer || !contact)
        return 1;
    // The mean force of the first four wheel joints (those that exist).
    float F[3] = {};
    for (int32_t i = 0; i < 4 && i < trailer->WheelCount; ++i)
        if (trailer->Wheels[i] && trailer->Wheels[i]->Joint)
        {
            MeVector3 f;
            MdtConstraintGetForce(trailer->Wheels[i]->Joint, 0, f);
            for (int k = 0; k < 3; ++k)
                F[k] += f[k];
        }
    for (float &f : F)
        f *= 0.25f;
    float n[3];
    FirstContactRules(pair, contact, dc, false, n);
    MdtContactParamsID p = MdtContactGetParams(dc);
    MdtContactParamsSetPrimaryFriction(p, 100.0f);
    MdtContactParamsSetSecondaryFriction(p, 100.0f);
    MdtContactParamsSetPrimarySlip(p, 1.1f);
    MdtContactParamsSetSecondarySlip(p, 1.1f);
    MeVector3 position;
    MdtContactGetPosition(dc, position);
    trailer->AddCargoDamage(position, F);
    return 1;
}

int TRAILER::WheelContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    if (!contact || contact->separation > 0.01f)
        return 0;
    MdtBodyID b = EitherBody(pair);
    auto *wheel = b ? static_cast<WHEEL *>(MdtBodyGetUserData(b)) : nullptr;
    if (!wheel)
        return 1;
    float n[3];
    if (!FirstContactRules(pair, contact, dc, true, n))
        return 0;
    wheel->Separation = contact->separation;
    TRAILER *trailer = TrailerOfWheel(wheel);
    MeVector3 position;
    MdtContactGetPosition(dc, position);

    // The surface under the wheel: the nearest floor-like triangle on the
    // line from the wheel's centre to the contact.
    VpWorld *world = trailer ? trailer->LandscapeWorld() : nullptr;
    if (world && wheel->Frame)
    {
        const VnV3d c = VnFrameGetWorldMatrix(wheel->Frame)->pos;
        const float dp[3] = {position[0] - c.x, position[1] - c.y, position[2] - c.z};
        const float s = Dot3(dp, dp);
        TriangleProbe probe = {{c.x, c.y, c.z}, s, {c.x, c.y, c.z}, {0.0f, 0.0f, 0.0f}, -1};
        ProbeLine(world, position, &probe);
        if (probe.best < s && probe.normal[1] >= 0.7f)
        {
            wheel->Surface = 0;
            wheel->GroundMaterial = probe.material;
        }
    }
    wheel->Grounded = 1;

    // Friction along the rolling direction.
    MeVector3 hinge = {1.0f, 0.0f, 0.0f};
    if (wheel->Joint)
        MdtCarWheelGetHingeAxis(wheel->Joint, hinge);
    float dir[3];
    Cross3(n, hinge, dir);
    NormaliseOr(dir, 1.0f, 0.0f, 0.0f);
    MdtContactSetPrimaryDirection(dc, dir);

    MdtContactParamsID p = MdtContactGetParams(dc);
    if (!trailer || !trailer->Hitched)
    {
        MdtContactParamsSetPrimarySlip(p, 0.00001f);
        MdtContactParamsSetSecondarySlip(p, 0.00001f);
        MdtContactParamsSetPrimaryFrictionCoefficient(p, 3.0f);
        MdtContactParamsSetSecondaryFrictionCoefficient(p, 5.0f);
        return 1;
    }
    const int32_t surface = wheel->Surface >= 0 && wheel->Surface < kSurfaceCount ? wheel->Surface : 0;
    const float mu = trailer->scene ? trailer->scene->physics.surfaces[surface].friction : 1.0f;
    MdtContactParamsSetPrimarySlip(p, 0.001f);
    MdtContactParamsSetSecondarySlip(p, 0.0001f);
    MdtContactParamsSetPrimaryFrictionCoefficient(p, mu * 0.5f);
    MdtContactParamsSetSecondaryFrictionCoefficient(p, mu);
    return 1;
}

void TRAILER::AddCargoDamage(const float *, const float force[3])
{
    if (NoCargoDamage || !Tractor || CargoDamagedThisFrame)
        return;
    const DRIVETRAIN *d = Tractor->Drivetrain;
    if (!d || std::fabs(d->MPH) < 2.0f)
        return;
    float f = std::sqrt(force[0] * force[0] + force[1] * force[1] + force[2] * force[2]);
    if (!std::isfinite(f))
        f = 500.0f;
    f = std::fmin(500.0f, std::fmax(1.0f, f));
    CargoDamagedThisFrame = 1;
    CargoDamage += f * 0.05f * frameTime;
}
