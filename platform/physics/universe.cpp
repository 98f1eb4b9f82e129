// Universe, world parameters, messages and the step.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/physics/physkit_internal.h"

namespace
{

// Creates, steps and destroys a physics universe over ODE, and checks parameters before they reach
// the solver. World, space, bridge and framework handles point at members inside MeUniverse, each
// with a pointer back to it, so a call on any of them ends up at the same shared state. World
// setters keep a copy in the universe and pass on to ODE what it needs; material ids pick entries
// in a table of unordered pairs. A step applies forces, collides, integrates and then copies
// transforms out, in that order. Messages from the layer and from ODE go through one table of
// handlers shared by the whole process.
enum Level
{
    kLevelInfo,
    kLevelLog,
    kLevelWarning,
    kLevelFatal,
    kLevelDebug,
    kLevelCount
};

// Indexed by Level and shared by all universes. A null entry, the state at start, sends that level
// to stderr.
MeMessageHandler g_handlers[kLevelCount];

// Hands finished text to a handler with an empty argument list.
void CallHandler(MeMessageHandler handler, int level, const char *text, ...)
{
    va_list args;
    va_start(args, text);
    handler(level, text, args);
    va_end(args);
}

// The level indexes the table unchecked, so it must be one of the Level values below kLevelCount.
void Deliver(int level, const char *text)
{
    if (g_handlers[level])
        CallHandler(g_handlers[level], level, text);
    else
        std::fprintf(stderr, "physics: %s\n", text);
}

void DeliverFormatted(int level, const char *format, va_list args)
{
    // Longer messages are cut to 1023 characters; vsnprintf still ends them with a zero.
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    Deliver(level, text);
}

// ODE's own messages; its error and debug paths end the process after the
// handler returns, which the layer's input checks keep from happening.
void OdeMessage(int, const char *format, va_list args)
{
    DeliverFormatted(kLevelWarning, format, args);
}
void OdeError(int, const char *format, va_list args)
{
    DeliverFormatted(kLevelFatal, format, args);
}
void OdeDebug(int, const char *format, va_list args)
{
    DeliverFormatted(kLevelDebug, format, args);
}

// Set once per process and not cleared by MeUniverseDestroy, so a later universe reuses the
// running ODE.
bool g_odeReady = false;

void EnsureOde()
{
    if (g_odeReady)
        return;
    // ODE has to be initialised before a world, space or joint group is created.
    dInitODE2(0);
    physkit::InstallOdeHandlers();
    g_odeReady = true;
}

// Gives ODE the softness derived from epsilon, gamma and the mass scale; it has to run again after
// a change to any of them. The division needs a mass scale above zero, which both places that set
// it check. Example: epsilon 0.0001 with mass scale 100 gives a CFM of 0.000001.
void ApplyWorldSoftness(MeUniverse *u)
{
    dWorldSetCFM(u->odeWorld, u->epsilon / u->massScale);
    dWorldSetERP(u->odeWorld, u->gamma);
}

bool PositiveFinite(double v)
{
    return physkit::Finite(v) && v > 0;
}

// Maps an unordered pair to its place in a triangular table, so (1, 3) and (3, 1) share one entry.
// Example: lo 1 and hi 3 give 3 * 4 / 2 + 1 = 7. With n materials the largest index is n * (n + 1)
// / 2 - 1, which fits the allocation in MeUniverseCreate.
int PairIndex(int m1, int m2)
{
    const int lo = m1 < m2 ? m1 : m2;
    const int hi = m1 < m2 ? m2 : m1;
    return hi * (hi + 1) / 2 + lo;
}

} // namespace

namespace physkit
{

void Warning(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    DeliverFormatted(kLevelWarning, format, args);
    va_end(args);
}

void Info(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    DeliverFormatted(kLevelInfo, format, args);
    va_end(args);
}

void InstallOdeHandlers()
{
    dSetMessageHandler(OdeMessage);
    dSetErrorHandler(OdeError);
    dSetDebugHandler(OdeDebug);
}

bool Finite(double v)
{
    return std::isfinite(v);
}

// A null vector counts as not finite, so callers need no separate null check.
bool Finite3(const MeReal *v)
{
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Returns null for an id that is negative or not handed out yet, even if the table already has
// room for it. The pointer stays good until the universe is destroyed.
PairEntry *Pair(MeUniverse *u, MstMaterialID m1, MstMaterialID m2)
{
    if (!u || m1 < 0 || m2 < 0 || m1 >= u->materialCount || m2 >= u->materialCount)
        return nullptr;
    return &u->pairs[PairIndex(m1, m2)];
}

// Transposes while it copies, because ODE multiplies column vectors. ODE's rows are four values
// apart, so rows[1] lands in out[1], out[5] and out[9].
void RowsToOde(const MeMatrix3 rows, dMatrix3 out)
{
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            out[i * 4 + j] = rows[j][i];
        // The fourth value of each ODE row is padding; it is cleared so that no stale number is
        // left in it.
        out[i * 4 + 3] = 0;
    }
}

// Inverse of RowsToOde: skips the padding column and converts to MeReal.
void OdeToRows(const dReal *r, MeMatrix3 out)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[j][i] = MeReal(r[i * 4 + j]);
}

} // namespace physkit

// As with the other handler setters, null brings back the printing to stderr.
void MeSetInfoHandler(MeMessageHandler handler)
{
    g_handlers[kLevelInfo] = handler;
}
void MeSetLogHandler(MeMessageHandler handler)
{
    g_handlers[kLevelLog] = handler;
}
void MeSetWarningHandler(MeMessageHandler handler)
{
    g_handlers[kLevelWarning] = handler;
}
void MeSetFatalErrorHandler(MeMessageHandler handler)
{
    g_handlers[kLevelFatal] = handler;
}
void MeSetDebugHandler(MeMessageHandler handler)
{
    g_handlers[kLevelDebug] = handler;
}

// Returns null with a warning on bad sizes or lack of memory. The caller owns the result and ends
// it with MeUniverseDestroy.
MeUniverseID MeUniverseCreate(const MeUniverseSizes *sizes)
{
    // The cap of 4096 materials bounds the pair table, which grows with the square of the count:
    // 4096 materials already need 8390656 entries.
    if (!sizes || sizes->bodies <= 0 || sizes->constraints <= 0 || sizes->models <= 0 ||
        sizes->pairs <= 0 || sizes->geometryInstances < 0 || sizes->materials <= 0 ||
        sizes->materials > 4096 || !PositiveFinite(sizes->lengthScale) ||
        !PositiveFinite(sizes->massScale))
    {
        physkit::Warning("MeUniverseCreate: invalid sizes");
        return nullptr;
    }
    EnsureOde();
    // Zeroed memory gives empty lists, null scratch buffers, zero counts and clamps, and gravity
    // 0, so just the fields with other defaults are set below.
    MeUniverse *u = static_cast<MeUniverse *>(std::calloc(1, sizeof(MeUniverse)));
    const size_t pairCount = size_t(sizes->materials) * size_t(sizes->materials + 1) / 2;
    if (u)
        u->pairs =
            static_cast<physkit::PairEntry *>(std::calloc(pairCount, sizeof(physkit::PairEntry)));
    if (!u || !u->pairs)
    {
        // If the universe itself could not be allocated this frees null, which does nothing;
        // otherwise just the pair table is missing.
        std::free(u);
        physkit::Warning("MeUniverseCreate: out of memory");
        return nullptr;
    }
    u->world.universe = u;
    u->space.universe = u;
    u->bridge.universe = u;
    u->framework.universe = u;
    u->framework.request.contactMaxCount = physkit::kMaxContactsPerPair;
    // A copy, so the caller's structure need not outlive this call.
    u->sizes = *sizes;
    // Fills the entries of materials not handed out yet too, so a new material starts with
    // defaults against every other one.
    for (size_t i = 0; i < pairCount; ++i)
        MdtContactParamsReset(&u->pairs[i].params);
    u->materialCount = 1; // the default material
    u->massScale = sizes->massScale;
    u->epsilon = physkit::kDefaultEpsilon;
    u->gamma = physkit::kDefaultGamma;
    u->odeWorld = dWorldCreate();
    u->odeSpace = dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_XZY);
    u->contactJoints = dJointGroupCreate(0);
    // The space must not destroy geoms on its own: the models own theirs, and MeUniverseDestroy
    // frees the models before the space.
    dSpaceSetCleanup(u->odeSpace, 0);
    // These two calls bring ODE in line with the zeroed gravity and autoDisable fields.
    dWorldSetGravity(u->odeWorld, 0, 0, 0);
    dWorldSetAutoDisableFlag(u->odeWorld, 0);
    ApplyWorldSoftness(u);
    return u;
}

// Tears down users before what they use: contact joints and constraints refer to bodies, models to
// geometries and bodies, and the ODE world goes last. All handles taken from the universe are
// invalid afterwards.
void MeUniverseDestroy(MeUniverseID u)
{
    if (!u)
        return;
    // Has to be set before the first free below, since it tells the free functions not to keep use
    // counts any more.
    u->destroying = true;
    dJointGroupEmpty(u->contactJoints);
    // This loop and the ones below take the list head each time, so they end because each free
    // unlinks its object from the list.
    while (u->constraints)
        physkit::ConstraintFree(u->constraints);
    while (u->models)
        physkit::ModelFree(u->models);
    while (u->geometries)
        physkit::GeometryFree(u->geometries);
    while (u->bodies)
    {
        MdtBody *b = u->bodies;
        // Unlinking needs the body's prev and next, so it comes before the memory is released.
        physkit::BodyUnlink(b);
        dBodyDestroy(b->id);
        std::free(b);
    }
    dJointGroupDestroy(u->contactJoints);
    dSpaceDestroy(u->odeSpace);
    dWorldDestroy(u->odeWorld);
    std::free(u->userTriangles);
    std::free(u->listVertices);
    std::free(u->listIndices);
    std::free(u->pairs);
    std::free(u);
}

// The handle points into the universe. It is not freed on its own and lasts as long as the
// universe does.
MdtWorldID MeUniverseGetWorld(MeUniverseID u)
{
    return u ? &u->world : nullptr;
}
McdSpaceID MeUniverseGetSpace(MeUniverseID u)
{
    return u ? &u->space : nullptr;
}
MstBridgeID MeUniverseGetBridge(MeUniverseID u)
{
    return u ? &u->bridge : nullptr;
}
McdFrameworkID MeUniverseGetFramework(MeUniverseID u)
{
    return u ? &u->framework : nullptr;
}

void MeUniverseStep(MeUniverseID u, MeReal dt)
{
    if (!u)
        return;
    // A zero, negative or non-finite step changes nothing: no forces are applied and no contacts
    // are made.
    if (!PositiveFinite(dt))
    {
        physkit::Warning("MeUniverseStep: invalid time step %g", double(dt));
        return;
    }
    // Forces have to be in place before dWorldStep, because ODE uses up its force accumulators in
    // the step and clears them.
    for (MdtBody *b = u->bodies; b; b = b->next)
        physkit::BodyStepForces(b, dt);
    for (MdtConstraint *c = u->constraints; c; c = c->next)
        physkit::ConstraintStepForces(c);
    u->pairsThisStep = 0;
    // Contacts are found at the positions before the integration. The near callback gets the
    // universe as its data, and the contact joints must exist when dWorldStep solves.
    dSpaceCollide(u->odeSpace, u, physkit::NearCallback);
    dWorldStep(u->odeWorld, dt);
    // Contact joints hold for a single step. Left in the group, they would pile up and keep acting
    // after the bodies have parted.
    dJointGroupEmpty(u->contactJoints);
    // Bodies have moved, so models with a body and a caller's matrix get that matrix refreshed.
    // Models without a body are left as placed.
    for (McdModel *m = u->models; m; m = m->next)
        if (m->body && m->transform)
            MdtBodyGetTransform(m->body, *m->transform);
}

// ---- World ------------------------------------------------------------------

void MdtWorldSetMassScale(MdtWorldID w, MeReal scale)
{
    if (!w)
        return;
    if (!PositiveFinite(scale))
    {
        physkit::Warning("MdtWorldSetMassScale: invalid scale %g", double(scale));
        return;
    }
    MeUniverse *u = w->universe;
    u->massScale = scale;
    // A new scale also puts epsilon back to its default. A caller who wants both has to set the
    // scale first: epsilon 0.01 followed by a scale of 10 ends with 0.0001 / 10.
    u->epsilon = physkit::kDefaultEpsilon;
    ApplyWorldSoftness(u);
}

MeReal MdtWorldGetMassScale(MdtWorldID w)
{
    return w ? MeReal(w->universe->massScale) : 0;
}

void MdtWorldSetMassClamp(MdtWorldID w, MeReal clamp)
{
    if (!w)
        return;
    // Zero is accepted, and it is also the value a new universe starts with. The clamp is stored
    // here and not sent to ODE.
    if (!physkit::Finite(clamp) || clamp < 0)
    {
        physkit::Warning("MdtWorldSetMassClamp: invalid clamp %g", double(clamp));
        return;
    }
    w->universe->massClamp = clamp;
}

void MdtWorldSetInertiaClamp(MdtWorldID w, MeReal clamp)
{
    if (!w)
        return;
    if (!physkit::Finite(clamp) || clamp < 0)
    {
        physkit::Warning("MdtWorldSetInertiaClamp: invalid clamp %g", double(clamp));
        return;
    }
    w->universe->inertiaClamp = clamp;
}

void MdtWorldSetEpsilon(MdtWorldID w, MeReal epsilon)
{
    if (!w)
        return;
    if (!PositiveFinite(epsilon))
    {
        physkit::Warning("MdtWorldSetEpsilon: invalid epsilon %g", double(epsilon));
        return;
    }
    w->universe->epsilon = epsilon;
    ApplyWorldSoftness(w->universe);
}

MeReal MdtWorldGetEpsilon(MdtWorldID w)
{
    return w ? MeReal(w->universe->epsilon) : 0;
}

void MdtWorldSetGamma(MdtWorldID w, MeReal gamma)
{
    if (!w)
        return;
    // Gamma becomes ODE's ERP, the share of joint error corrected per step, hence the range 0 to
    // 1.
    if (!physkit::Finite(gamma) || gamma < 0 || gamma > 1)
    {
        physkit::Warning("MdtWorldSetGamma: invalid gamma %g", double(gamma));
        return;
    }
    w->universe->gamma = gamma;
    ApplyWorldSoftness(w->universe);
}

MeReal MdtWorldGetGamma(MdtWorldID w)
{
    return w ? MeReal(w->universe->gamma) : 0;
}

void MdtWorldSetGravity(MdtWorldID w, MeReal x, MeReal y, MeReal z)
{
    if (!w)
        return;
    const MeReal g[3] = {x, y, z};
    if (!physkit::Finite3(g))
    {
        physkit::Warning("MdtWorldSetGravity: invalid gravity");
        return;
    }
    MeUniverse *u = w->universe;
    // The copy serves MdtWorldGetGravity; both are updated together so that they agree.
    u->gravity[0] = x;
    u->gravity[1] = y;
    u->gravity[2] = z;
    dWorldSetGravity(u->odeWorld, x, y, z);
}

void MdtWorldGetGravity(MdtWorldID w, MeVector3 out)
{
    if (!w)
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = MeReal(w->universe->gravity[i]);
}

void MdtWorldSetAutoDisable(MdtWorldID w, MeBool on)
{
    if (!w)
        return;
    w->universe->autoDisable = on ? 1 : 0;
    // ODE takes the world's flag as the default for bodies created later; this call does not
    // change bodies that already exist.
    dWorldSetAutoDisableFlag(w->universe->odeWorld, on ? 1 : 0);
}

MeBool MdtWorldGetAutoDisable(MdtWorldID w)
{
    return w ? w->universe->autoDisable : 0;
}

// Hands out the live request inside the universe, so writes through the pointer change the default
// itself.
McdRequest *McdFrameworkGetDefaultRequestPtr(McdFrameworkID f)
{
    return f ? &f->request : nullptr;
}

// ---- Materials ----------------------------------------------------------------

MstMaterialID MeBridgeGetNewMaterial(MstBridgeID bridge)
{
    if (!bridge)
        return -1;
    MeUniverse *u = bridge->universe;
    // The default material 0 takes one of the places: with sizes.materials at 4 the calls return
    // 1, 2, 3 and then -1. Ids are not given back.
    if (u->materialCount >= u->sizes.materials)
    {
        physkit::Warning("MeBridgeGetNewMaterial: all %d materials are in use", u->sizes.materials);
        return -1;
    }
    return u->materialCount++;
}

// The pointer leads into the pair table, so changes through it act on the pair in both orders.
// Null means an unknown id or a null bridge.
MdtContactParamsID MeBridgeGetContactParams(MstBridgeID bridge, MstMaterialID m1, MstMaterialID m2)
{
    physkit::PairEntry *e = bridge ? physkit::Pair(bridge->universe, m1, m2) : nullptr;
    return e ? &e->params : nullptr;
}

int MeBridgeSetPairCallback(MstBridgeID bridge, MstMaterialID m1, MstMaterialID m2,
                            MstPairCallback callback)
{
    physkit::PairEntry *e = bridge ? physkit::Pair(bridge->universe, m1, m2) : nullptr;
    if (!e)
        return 0;
    // Replaces the earlier callback; null returns the pair to the state it had at creation.
    e->pairCallback = callback;
    return 1;
}

int MeBridgeSetContactCallback(MstBridgeID bridge, MstMaterialID m1, MstMaterialID m2,
                               MstContactCallback callback)
{
    physkit::PairEntry *e = bridge ? physkit::Pair(bridge->universe, m1, m2) : nullptr;
    if (!e)
        return 0;
    e->contactCallback = callback;
    return 1;
}

// ---- Contact parameters -------------------------------------------------------

void MdtContactParamsReset(MdtContactParamsID p)
{
    if (!p)
        return;
    // Clearing first leaves restitution, slip and adhesive force at 0, and keeps values from an
    // earlier use of the block from surviving.
    std::memset(p, 0, sizeof(*p));
    p->type = kMdtContactTypeFriction2D;
    p->frictionModel[0] = p->frictionModel[1] = kMdtFrictionModelBox;
    // Bounce is not among the default options; MdtContactParamsSetRestitution turns it on.
    p->options = kMdtContactOptionSoft;
    p->velocityThreshold = 1.0f;
    p->softness = 0.0001f;
    p->friction[0] = p->friction[1] = 1000.0f;
    p->frictionCoefficient[0] = p->frictionCoefficient[1] = 1.0f;
}

namespace
{

// Values that reach ODE's solver must be finite and not negative.
bool SetChecked(MeReal *field, MeReal value, const char *what)
{
    // On a bad value the field keeps its old content, and the setter's name goes into the warning.
    if (!physkit::Finite(value) || value < 0)
    {
        physkit::Warning("%s: invalid value %g", what, double(value));
        return false;
    }
    *field = value;
    return true;
}

} // namespace

void MdtContactParamsSetType(MdtContactParamsID p, int type)
{
    // Relies on the type constants being consecutive from zero friction to 2D friction. A type
    // outside them is ignored without a warning.
    if (p && type >= kMdtContactTypeFrictionZero && type <= kMdtContactTypeFriction2D)
        p->type = type;
}
void MdtContactParamsSetPrimaryFrictionModel(MdtContactParamsID p, int model)
{
    if (p && (model == kMdtFrictionModelBox || model == kMdtFrictionModelNormalForce))
        p->frictionModel[0] = model;
}
void MdtContactParamsSetSecondaryFrictionModel(MdtContactParamsID p, int model)
{
    if (p && (model == kMdtFrictionModelBox || model == kMdtFrictionModelNormalForce))
        p->frictionModel[1] = model;
}
void MdtContactParamsSetFriction(MdtContactParamsID p, MeReal limit)
{
    // The second direction is written after the first has passed the check, so a bad limit changes
    // neither.
    if (p && SetChecked(&p->friction[0], limit, "MdtContactParamsSetFriction"))
        p->friction[1] = limit;
}
void MdtContactParamsSetPrimaryFriction(MdtContactParamsID p, MeReal limit)
{
    if (p)
        SetChecked(&p->friction[0], limit, "MdtContactParamsSetPrimaryFriction");
}
void MdtContactParamsSetSecondaryFriction(MdtContactParamsID p, MeReal limit)
{
    if (p)
        SetChecked(&p->friction[1], limit, "MdtContactParamsSetSecondaryFriction");
}
void MdtContactParamsSetPrimaryFrictionCoefficient(MdtContactParamsID p, MeReal c)
{
    if (p)
        SetChecked(&p->frictionCoefficient[0], c, "MdtContactParamsSetPrimaryFrictionCoefficient");
}
void MdtContactParamsSetSecondaryFrictionCoefficient(MdtContactParamsID p, MeReal c)
{
    if (p)
        SetChecked(&p->frictionCoefficient[1], c,
                   "MdtContactParamsSetSecondaryFrictionCoefficient");
}
void MdtContactParamsSetRestitution(MdtContactParamsID p, MeReal restitution)
{
    if (!p)
        return;
    if (!physkit::Finite(restitution) || restitution < 0 || restitution > 1)
    {
        physkit::Warning("MdtContactParamsSetRestitution: invalid value %g", double(restitution));
        return;
    }
    p->restitution = restitution;
    // The bounce option is set even for a restitution of 0; to turn bounce off, change the
    // options.
    p->options |= kMdtContactOptionBounce;
}
void MdtContactParamsSetRestitutionThreshold(MdtContactParamsID p, MeReal speed)
{
    if (p)
        SetChecked(&p->velocityThreshold, speed, "MdtContactParamsSetRestitutionThreshold");
}
void MdtContactParamsSetSoftness(MdtContactParamsID p, MeReal softness)
{
    if (p)
        SetChecked(&p->softness, softness, "MdtContactParamsSetSoftness");
}
void MdtContactParamsSetMaxAdhesiveForce(MdtContactParamsID p, MeReal force)
{
    if (p)
        SetChecked(&p->maxAdhesiveForce, force, "MdtContactParamsSetMaxAdhesiveForce");
}
void MdtContactParamsSetPrimarySlip(MdtContactParamsID p, MeReal slip)
{
    if (p)
        SetChecked(&p->slip[0], slip, "MdtContactParamsSetPrimarySlip");
}
void MdtContactParamsSetSecondarySlip(MdtContactParamsID p, MeReal slip)
{
    if (p)
        SetChecked(&p->slip[1], slip, "MdtContactParamsSetSecondarySlip");
}
void MdtContactParamsSetOptions(MdtContactParamsID p, unsigned options)
{
    // Replaces the whole set of bits. Called after MdtContactParamsSetRestitution, it drops bounce
    // unless the new options include it.
    if (p)
        p->options = options;
}
unsigned MdtContactParamsGetOptions(MdtContactParamsID p)
{
    return p ? p->options : 0;
}
