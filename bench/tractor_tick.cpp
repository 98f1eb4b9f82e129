// One physics tick of the tractor unit cruising at 30 mph on the generated
// town's highway deck (SCENE::Step(0.01): the kit's world step with the
// wheels' contact callbacks, then the tractor's drive step) against the
// same seven bodies, geometries and six hinge-2 joints on raw ODE: the
// world's ERP and CFM, the joints' suspension, stops and motors, the level's
// triangle mesh and the contact surfaces the kit gives the pairs. One
// thread each. Every 1000 ticks both sides go back to the same cruising
// state (outside the timing), so the rig stays on the straight. The same
// tick with the chassis scraping along a wall is measured against the
// plain one.
#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include <cmath>
#include <array>
#include <cstring>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "bench/vehicle_tick.h"
#include "framework/Landscape.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "framework/LevelFiles.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/Wheel.h"

namespace
{
using namespace vehiclebench;

// ---- the tractor through the game -------------------------------------------------

// A trailer's wheel as the kit has it.
struct TrailerWheel
{
    MdtBodyID body = nullptr;
    MdtCarWheelID joint = nullptr;
    McdModelID model = nullptr;
    float radius = 0;
};

struct KitRig
{
    MANAGER *manager = nullptr;
    SCENE *scene = nullptr;
    SEMI *semi = nullptr;
    std::vector<BodyState> cruising;
    std::vector<MdtBodyID> bodies;
    bool ok = false;
    // The hitched trailer, built with kit calls.
    MdtBodyID trailer = nullptr;
    McdModelID trailerModel = nullptr;
    McdGeometryID trailerShape = nullptr, trailerBoxes[2] = {};
    MeMatrix4 trailerTransforms[2] = {};
    // The landing legs wound up under the floor while hitched.
    float trailerDims[3] = {}, standHeight = 0.4f, hitchOffset = 0;
    std::vector<TrailerWheel> trailerWheels;
    bool hitched = false;

    void Snapshot()
    {
        cruising.clear();
        for (MdtBodyID b : bodies)
            cruising.push_back(Save(b));
    }
    bool Hitch();

    void Frame()
    {
        for (int i = 0; i < 3; ++i)
            scene->Step(kTick);
        semi->Update(3.0f * kTick);
    }
    void Restore()
    {
        for (size_t i = 0; i < bodies.size(); ++i)
            Load(bodies[i], cruising[i]);
        semi->Update(0.0f);
    }
};

KitRig &Kit()
{
    static KitRig rig = []
    {
        KitRig r;
        r.manager = benchinstall::StartManager(false, nullptr);
        if (!r.manager)
            return r;
        const std::string level = benchinstall::TheSample().LevelFolder();
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level.c_str());
        r.scene = new SCENE();
        if (!r.scene->Create(level.c_str(), 0, 1, 0, 0, 0, nullptr, 1))
            return r;
        // On the highway deck's first straight, facing along it.
        const auto points = qvdata::HighwayPoints();
        const float dx = points[1][0] - points[0][0], dz = points[1][2] - points[0][2];
        const float n = std::sqrt(dx * dx + dz * dz);
        VnMatrix start;
        VnMatrixSetIdentity(&start);
        start.at = {dx / n, 0, dz / n};
        start.right = {dz / n, 0, -dx / n};
        start.pos = {points[0][0], points[0][1] + 1.0f, points[0][2]};
        VnMatrixUpdate(&start);
        r.semi = new SEMI(r.scene);
        const std::string truck = benchinstall::TheSample().Path(qvdata::kTractorFolder);
        if (!r.semi->Create(level.c_str(), truck.c_str(), 1, 0, &start))
            return r;
        r.semi->Drivetrain->Reset(0);
        for (int f = 0; f < 30 * 20 && r.semi->Drivetrain->MPH < 30.0f; ++f)
        {
            r.semi->Forward(1.0f);
            r.Frame();
        }
        r.semi->StopForward();
        r.semi->UseBoost();
        for (int f = 0; f < 60; ++f)
            r.Frame();
        r.bodies.push_back(r.semi->body);
        for (int i = 0; i < r.semi->WheelCount; ++i)
            r.bodies.push_back(r.semi->Wheels[i]->Body);
        r.Snapshot();
        std::printf("tractor cruising at %.1f mph in gear %d, %zu bodies\n", double(r.semi->Drivetrain->MPH),
                    r.semi->Drivetrain->Gear, r.bodies.size());
        r.ok = true;
        return r;
    }();
    return rig;
}


// The box trailer of the sample tree behind the tractor, coupled by the
// tractor's hitch joint (mask 0x706, soft swing and twist) as the trailer's
// hitching sets it: a body of two boxes (the body and the stand), a
// car-wheel joint per trailer wheel.
bool KitRig::Hitch()
{
    if (hitched)
        return true;
    const std::string folder = benchinstall::TheSample().Path("Data/Models/Trailers/BoxTrailer");
    VpClump *model = LoadClumpFile((folder + "/Trailer.dff").c_str());
    if (!model)
        return false;
    ScenePhysics &ph = scene->physics;
    const VnMatrix &t = *VnFrameGetMatrix(semi->frame);
    const VnMatrix *hm = VnFrameGetWorldMatrix(semi->HitchFrame);
    VpAtomic *kingpin = FindAtomicByName(model, "THitch");
    VpAtomic *body = FindAtomicByName(model, "TMainBody");
    if (!kingpin || !body)
        return false;
    const VnV3d k = VnFrameGetMatrix(VpAtomicGetFrame(kingpin))->pos;
    hitchOffset = k.z;
    float lower[3], upper[3];
    EmptyBox(lower, upper);
    AtomicBounds bounds = {lower, upper, 0};
    AtomicBoundsCallback(body, &bounds);
    for (int i = 0; i < 3; ++i)
        trailerDims[i] = upper[i] - lower[i];
    // The kingpin on the hitch point, the trailer facing as the tractor;
    // the body box stands on the floor, clear of the chassis.
    VnMatrix place = t;
    place.pos = {hm->pos.x - k.z * t.at.x, hm->pos.y - k.y, hm->pos.z - k.z * t.at.z};
    trailer = MdtBodyCreate(ph.physicsWorld);
    trailerShape = McdAggregateCreate(ph.framework, 2);
    trailerBoxes[0] = McdBoxCreate(ph.framework, trailerDims[0], trailerDims[1], trailerDims[2]);
    trailerBoxes[1] = McdBoxCreate(ph.framework, 2.0f, standHeight, 0.6f);
    const float centres[2][3] = {{0, 0.5f * (lower[1] + upper[1]), 0},
                                 {0, lower[1] - 0.5f * standHeight - 0.01f, 0.5f * k.z}};
    for (int i = 0; i < 2; ++i)
    {
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                trailerTransforms[i][a][b] = a == b ? 1.0f : 0.0f;
        for (int c = 0; c < 3; ++c)
            trailerTransforms[i][3][c] = centres[i][c];
        McdAggregateAddElement(trailerShape, trailerBoxes[i], trailerTransforms[i]);
    }
    trailerModel = McdModelCreate(trailerShape);
    McdModelSetBody(trailerModel, trailer);
    McdModelSetMaterial(trailerModel, ph.trailerMaterial);
    McdSpaceInsertModel(ph.space, trailerModel);
    MdtBodyEnable(trailer);
    PlaceBody(trailer, &place);
    MdtBodySetMass(trailer, 300.0f);
    MdtBodySetSphericalInertia(trailer, trailerDims[0] * trailerDims[0] * 300.0f * 0.4f);
    const MeVector3 com = {0.0f, -0.65f, 0.05f};
    MdtBodySetCenterOfMassRelativePosition(trailer, com);
    // Moving with the tractor, its wheels rolling.
    MeVector3 v;
    MdtBodyGetLinearVelocity(semi->body, v);
    MdtBodySetLinearVelocity(trailer, v[0], v[1], v[2]);
    McdSpaceDisablePair(trailerModel, semi->model);
    const char *const names[] = {"TTireLA", "TTireRA", "TTireLB", "TTireRB", "TTireLC", "TTireRC"};
    const MstMaterialID material = MeBridgeGetNewMaterial(ph.bridge);
    MdtContactParamsID p = MeBridgeGetContactParams(ph.bridge, ph.groundMaterial, material);
    MdtContactParamsSetType(p, kMdtContactTypeFriction2D);
    MdtContactParamsSetPrimaryFrictionModel(p, kMdtFrictionModelNormalForce);
    MdtContactParamsSetSecondaryFrictionModel(p, kMdtFrictionModelNormalForce);
    MdtContactParamsSetSoftness(p, 0.0001f);
    MdtContactParamsSetPrimarySlip(p, 0.00001f);
    MdtContactParamsSetSecondarySlip(p, 0.00001f);
    MdtContactParamsSetOptions(p, MdtContactParamsGetOptions(p) | 0x34);
    MeBridgeSetPairCallback(ph.bridge, ph.groundMaterial, material, FilterCloseContacts);
    for (const char *name : names)
    {
        VpAtomic *a = FindAtomicByName(model, name);
        if (!a)
            continue;
        TrailerWheel w;
        VpAtomicUpdateBoundingSphere(a);
        w.radius = 0.96f * a->boundingSphere.radius;
        const VnV3d rest = VnFrameGetMatrix(VpAtomicGetFrame(a))->pos;
        const float wp[3] = {place.pos.x + rest.x * place.right.x + rest.y * place.up.x + rest.z * place.at.x,
                             place.pos.y + rest.x * place.right.y + rest.y * place.up.y + rest.z * place.at.y,
                             place.pos.z + rest.x * place.right.z + rest.y * place.up.z + rest.z * place.at.z};
        w.body = MdtBodyCreate(ph.physicsWorld);
        w.model = McdModelCreate(McdSphereCreate(ph.framework, w.radius));
        McdModelSetBody(w.model, w.body);
        McdModelSetMaterial(w.model, material);
        McdSpaceInsertModel(ph.space, w.model);
        MdtBodyEnable(w.body);
        MdtBodySetMass(w.body, 30.0f);
        MdtBodySetSphericalInertia(w.body, 0.4f * 30.0f * w.radius * w.radius);
        MdtBodySetPosition(w.body, wp[0], wp[1], wp[2]);
        MeMatrix3 r;
        MatrixToKarma(r, &place);
        MdtBodySetOrientation(w.body, r);
        MdtBodySetLinearVelocity(w.body, v[0], v[1], v[2]);
        const float spin = (v[0] * place.at.x + v[2] * place.at.z) / w.radius;
        MdtBodySetAngularVelocity(w.body, spin * place.right.x, spin * place.right.y, spin * place.right.z);
        McdSpaceDisablePair(w.model, trailerModel);
        for (const TrailerWheel &o : trailerWheels)
            McdSpaceDisablePair(w.model, o.model);
        w.joint = MdtCarWheelCreate(ph.physicsWorld);
        MdtCarWheelSetBodies(w.joint, trailer, w.body);
        const MeVector3 up = {place.up.x, place.up.y, place.up.z}, right = {place.right.x, place.right.y, place.right.z};
        MdtCarWheelSetSteeringAndHingeAxes(w.joint, up, right);
        MdtCarWheelSetPosition(w.joint, wp[0], wp[1], wp[2]);
        MdtCarWheelSetSteeringLock(w.joint, 0.0f, 1.0e9f);
        MdtCarWheelSetOptions(w.joint, kMdtCarWheelOptionNoSteering);
        MdtCarWheelSetSuspension(w.joint, 2800.0f, 1500.0f, 1.0f, -1.0f, 1.0f, 0.0f);
        MdtCarWheelSetHingeMotor(w.joint, 0.0f, 0.0f);
        MdtConstraintEnable(w.joint);
        trailerWheels.push_back(w);
    }
    VpClumpDestroy(model);
    MdtConfigurableJointID j = semi->HitchJoint;
    MdtConfigurableJointSetLockMask(j, 0x706);
    MdtConfigurableJointSetBodies(j, semi->body, trailer);
    MdtConfigurableJointSetPosition(j, hm->pos.x, hm->pos.y, hm->pos.z);
    const MeVector3 primary = {t.up.x, t.up.y, t.up.z}, secondary = {t.at.x, t.at.y, t.at.z};
    MdtConfigurableJointSetAxes(j, primary, secondary);
    MdtConfigurableJointSetSoftOptions(j, 3);
    MdtConfigurableJointSetSwingSoftness(j, 0.0001f, 0.01f);
    MdtConfigurableJointSetTwistSoftness(j, 0.0001f, 0.01f);
    MeVector4 q;
    MdtBodyGetQuaternion(semi->body, q);
    MdtConfigurableJointSetReferenceQuaternion(j, q);
    MdtConstraintEnable(j);
    semi->Hitched = 1;
    hitched = true;
    // Cruise with the load a while, then keep that state.
    for (int f = 0; f < 90; ++f)
        Frame();
    bodies.push_back(trailer);
    for (const TrailerWheel &w : trailerWheels)
        bodies.push_back(w.body);
    Snapshot();
    std::printf("tractor and trailer cruising at %.1f mph, %zu bodies, %zu trailer wheels\n",
                double(semi->Drivetrain->MPH), bodies.size(), trailerWheels.size());
    return true;
}

void BM_TractorTick(benchmark::State &state)
{
    RunTicks(state, Kit(), "the tractor could not be built on the sample tree",
             [](KitRig &r) { r.scene->Step(kTick); });
}
BENCHMARK(BM_TractorTick)->Unit(benchmark::kMicrosecond);

// A wall of the level's ground material along the cruising tractor's right
// (its frame's -x: the x axis points to the left), reaching 3 cm into its
// chassis box, and the wheel turned a little toward it: the chassis scrapes along it, so that the ground contact callback
// (the normal velocity taken out, the touch and crash-sound watch) runs in
// the tick. The share of ticks in which the tractor touched is reported.
struct ScrapingWall
{
    McdGeometryID box = nullptr;
    McdModelID model = nullptr;
    alignas(16) MeMatrix4 transform = {};

    // Along the tractor's right as its chassis body stands now.
    explicit ScrapingWall(KitRig &k)
    {
        ScenePhysics &ph = k.scene->physics;
        VnMatrix t;
        BodyToMatrix(&t, k.semi->body);
        const float half = 0.5f * k.semi->ChassisDims[0];
        const float thick = 0.5f, length = 300.0f, into = 0.03f;
        const float side = -(half + 0.5f * thick - into), ahead = 0.5f * length - 20.0f;
        box = McdBoxCreate(ph.framework, thick, 3.0f, length);
        model = McdModelCreate(box);
        McdModelSetMaterial(model, ph.groundMaterial);
        const VnV3d axes[3] = {t.right, t.up, t.at};
        for (int r = 0; r < 3; ++r)
        {
            transform[r][0] = axes[r].x;
            transform[r][1] = axes[r].y;
            transform[r][2] = axes[r].z;
        }
        transform[3][0] = t.pos.x + side * t.right.x + ahead * t.at.x;
        transform[3][1] = t.pos.y + 0.5f;
        transform[3][2] = t.pos.z + side * t.right.z + ahead * t.at.z;
        transform[3][3] = 1.0f;
        McdModelSetTransformPtr(model, &transform);
        McdSpaceInsertModel(ph.space, model);
        McdSpaceUpdateModel(model); // a model without a body stands where its transform says once told
    }
    ~ScrapingWall()
    {
        if (McdSpaceModelIsInserted(model))
            McdSpaceRemoveModel(model);
        McdModelDestroy(model);
        McdGeometryDestroy(box);
    }
};

void BM_TractorScrapingTick(benchmark::State &state)
{
    KitRig &k = Kit();
    if (!k.ok)
    {
        state.SkipWithError("the tractor could not be built on the sample tree");
        return;
    }
    k.Restore();
    int touching = 0, ticks = 0;
    {
        const ScrapingWall wall(k);
        RunTicks(state, k, "",
             [&](KitRig &r)
             {
                 r.semi->SteerAxis(0.05f);
                 r.semi->Touching = 0;
                 r.scene->Step(kTick);
                 touching += r.semi->Touching ? 1 : 0;
                 ++ticks;
             });
    }
    k.semi->SteerAxis(0.0f);
    if (ticks > 0)
        state.counters["touching"] = double(touching) / double(ticks);
}
BENCHMARK(BM_TractorScrapingTick)->Unit(benchmark::kMicrosecond);

// ---- the same rig on raw ODE ----------------------------------------------------------

struct RawWheel
{
    dBodyID body;
    float mu, mu2, slip, softness;
};

struct RawRig : RawBodies
{
    dSpaceID space = nullptr;
    dJointGroupID contacts = nullptr;
    std::vector<float> vertices;
    std::vector<int> indices;
    dBodyID chassis = nullptr;
    std::vector<RawWheel> wheels;
    double massScale = 5;
    bool ok = false;

    void Box(dBodyID b, size_t index, const float dims[3], const MeMatrix4 &t)
    {
        dGeomID g = dCreateBox(space, dims[0], dims[1], dims[2]);
        dGeomSetBody(g, b);
        dGeomSetOffsetPosition(g, t[3][0] - centres[index][0], t[3][1] - centres[index][1], t[3][2] - centres[index][2]);
    }
    void Wheel(MdtBodyID kit, float radius, float mu, float mu2, float slip, float softness)
    {
        RawWheel w = {Body(kit), mu, mu2, slip, softness};
        dGeomID g = dCreateSphere(space, radius);
        dGeomSetBody(g, w.body);
        wheels.push_back(w);
    }
    // A hinge-2 joint as the kit made the car wheel: its axes, suspension,
    // locked steering and motor.
    void Hinge(dBodyID chassisBody, const RawWheel &w, MdtCarWheelID kit, float stiffness, float damping)
    {
        const dReal *p = dBodyGetPosition(w.body);
        dJointID j = dJointCreateHinge2(world, nullptr);
        dJointAttach(j, chassisBody, w.body);
        dJointSetHinge2Anchor(j, p[0], p[1], p[2]);
        MeVector3 up, right;
        MdtCarWheelGetSteeringAxis(kit, up);
        MdtCarWheelGetHingeAxis(kit, right);
        const dReal a1[4] = {up[0], up[1], up[2], 0}, a2[4] = {right[0], right[1], right[2], 0};
        dJointSetHinge2Axes(j, a1, a2);
        const double hk = kTick * stiffness;
        dJointSetHinge2Param(j, dParamSuspensionERP, hk / (hk + damping));
        dJointSetHinge2Param(j, dParamSuspensionCFM, 1.0 / (hk + damping));
        dJointSetHinge2Param(j, dParamLoStop, 0);
        dJointSetHinge2Param(j, dParamHiStop, 0);
        dJointSetHinge2Param(j, dParamVel2, -MdtCarWheelGetHingeMotorSpeed(kit));
        dJointSetHinge2Param(j, dParamFMax2, MdtCarWheelGetHingeMotorMaxForce(kit));
    }
};

RawWheel *WheelOf(RawRig *r, dBodyID b)
{
    for (RawWheel &w : r->wheels)
        if (w.body == b)
            return &w;
    return nullptr;
}

// The kit's surfaces: a wheel on the ground with its friction (coefficients
// of the normal force), softness and slip; a chassis on the ground with the
// starting block (box friction 1000, softness 0.0001).
void RawNear(void *data, dGeomID o1, dGeomID o2)
{
    RawRig *r = static_cast<RawRig *>(data);
    dBodyID b1 = dGeomGetBody(o1), b2 = dGeomGetBody(o2);
    if (!b1 && !b2)
        return;
    if (b1 && b2)
        return; // the rig's own parts never collide with each other
    RawWheel *w = WheelOf(r, b1 ? b1 : b2);
    dContactGeom found[8];
    const int n = dCollide(o1, o2, 8, found, sizeof(dContactGeom));
    for (int i = 0; i < n; ++i)
    {
        dContact c;
        std::memset(&c, 0, sizeof(c));
        c.geom = found[i];
        c.surface.mode = dContactMu2 | dContactSoftCFM;
        if (w)
        {
            c.surface.mode |= dContactApprox1 | dContactSlip1 | dContactSlip2;
            c.surface.mu = w->mu;
            c.surface.mu2 = w->mu2;
            c.surface.soft_cfm = w->softness / r->massScale;
            c.surface.slip1 = c.surface.slip2 = w->slip / r->massScale;
        }
        else
        {
            c.surface.mu = c.surface.mu2 = 1000;
            c.surface.soft_cfm = 0.0001 / r->massScale;
        }
        dJointID j = dJointCreateContact(r->world, r->contacts, &c);
        dJointAttach(j, b1, b2);
    }
}

// The kit rig's bodies on raw ODE: the tractor, and its trailer when it is
// hitched (a ball joint and an angular motor for the hitch).
RawRig MakeRaw()
{
    RawRig r;
    KitRig &k = Kit();
    if (!k.ok)
        return r;
    dInitODE2(0);
    const ScenePhysics &ph = k.scene->physics;
    SEMI *semi = k.semi;
    r.massScale = ph.massScale;
    r.world = dWorldCreate();
    dWorldSetGravity(r.world, 0, ph.gravity, 0);
    dWorldSetERP(r.world, MdtWorldGetGamma(ph.physicsWorld));
    dWorldSetCFM(r.world, MdtWorldGetEpsilon(ph.physicsWorld) / ph.massScale);
    r.space = dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_XZY);
    r.contacts = dJointGroupCreate(0);
    LevelMesh(ph, r.space, r.vertices, r.indices);
    // The tractor's chassis: the two boxes of its aggregate with the edges its
    // data file gives them.
    r.chassis = r.Body(semi->body);
    for (const char *section : {"Chassis", "Roof"})
    {
        const char *path = semi->DataPath;
        const float dims[3] = {VehicleData::Value(path, section, "DimsX", "1.73"),
                               VehicleData::Value(path, section, "DimsY", "0.57"),
                               VehicleData::Value(path, section, "DimsZ", "3.4")};
        r.Box(r.chassis, 0, dims, section[0] == 'C' ? semi->ChassisTransform : semi->RoofTransform);
    }
    for (int i = 0; i < semi->WheelCount; ++i)
    {
        WHEEL *kw = semi->Wheels[i];
        const float friction = ph.surfaces[0].friction * (i > 1 ? 1.1f : 1.0f) * kw->TireQuality;
        r.Wheel(kw->Body, kw->Radius, friction, friction * 1.5f, 0.01f * 30.0f / 115.0f * 0.001f, 0.00001f);
    }
    dBodyID trailer = nullptr;
    if (k.hitched)
    {
        trailer = r.Body(k.trailer);
        const float stand[3] = {2.0f, k.standHeight, 0.6f};
        r.Box(trailer, r.bodies.size() - 1, k.trailerDims, k.trailerTransforms[0]);
        r.Box(trailer, r.bodies.size() - 1, stand, k.trailerTransforms[1]);
        for (const TrailerWheel &w : k.trailerWheels)
            r.Wheel(w.body, w.radius, 1.0f, 1.0f, 0.00001f, 0.0001f);
    }
    r.saved = k.cruising;
    r.Restore();
    float stiffness = 0, damping = 0;
    SuspensionValues(ph.gravity, semi->mass * 0.25f, 0.6f, 0.7f, 0.3f, &stiffness, &damping);
    for (int i = 0; i < semi->WheelCount; ++i)
        r.Hinge(r.chassis, r.wheels[size_t(i)], semi->Wheels[i]->Joint, stiffness, damping);
    if (trailer)
    {
        for (size_t i = 0; i < k.trailerWheels.size(); ++i)
            r.Hinge(trailer, r.wheels[size_t(semi->WheelCount) + i], k.trailerWheels[i].joint, 2800.0f, 1500.0f);
        const VnMatrix *hm = VnFrameGetWorldMatrix(semi->HitchFrame);
        const VnMatrix &t = *VnFrameGetMatrix(semi->frame);
        dJointID ball = dJointCreateBall(r.world, nullptr);
        dJointAttach(ball, r.chassis, trailer);
        dJointSetBallAnchor(ball, hm->pos.x, hm->pos.y, hm->pos.z);
        dJointID motor = dJointCreateAMotor(r.world, nullptr);
        dJointAttach(motor, r.chassis, trailer);
        dJointSetAMotorMode(motor, dAMotorEuler);
        dJointSetAMotorAxis(motor, 0, 1, t.up.x, t.up.y, t.up.z);
        dJointSetAMotorAxis(motor, 2, 2, t.at.x, t.at.y, t.at.z);
        // Twist free, both swings held softly (stiffness 0.0001, damping 0.01).
        const double hk = kTick * 0.0001, erp = hk / (hk + 0.01), cfm = 1.0 / (hk + 0.01);
        const int groups[3] = {0, dParamGroup2, dParamGroup3};
        for (int i = 0; i < 3; ++i)
        {
            dJointSetAMotorParam(motor, groups[i] + dParamLoStop, i == 0 ? -dInfinity : 0.0);
            dJointSetAMotorParam(motor, groups[i] + dParamHiStop, i == 0 ? dInfinity : 0.0);
            dJointSetAMotorParam(motor, groups[i] + dParamStopERP, erp);
            dJointSetAMotorParam(motor, groups[i] + dParamStopCFM, cfm);
        }
    }
    r.ok = true;
    return r;
}

RawRig &Raw()
{
    static RawRig rig = MakeRaw();
    return rig;
}

void RawTick(RawRig &r)
{
    // The kit's damping forces and the drive step's push, as forces.
    const dReal *v = dBodyGetLinearVel(r.chassis), *w = dBodyGetAngularVel(r.chassis);
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    dBodyAddForce(r.chassis, -speed * 0.0025 * v[0], -speed * 0.0025 * v[1] - 100.0, -speed * 0.0025 * v[2]);
    dBodyAddTorque(r.chassis, -5.0 * w[0], -5.0 * w[1], -5.0 * w[2]);
    dSpaceCollide(r.space, &r, RawNear);
    dWorldStep(r.world, kTick);
    dJointGroupEmpty(r.contacts);
}

void BM_RawOdeTractorTick(benchmark::State &state)
{
    RunTicks(state, Raw(), "the raw rig has no tractor to copy", RawTick);
}
BENCHMARK(BM_RawOdeTractorTick)->Unit(benchmark::kMicrosecond);

KitRig &KitWithTrailer()
{
    KitRig &k = Kit();
    if (k.ok && !k.hitched)
    {
        k.Restore(); // from the tractor's own cruise, wherever its benchmark left it
        if (!k.Hitch())
            k.ok = false;
    }
    return k;
}

void BM_TractorTrailerTick(benchmark::State &state)
{
    RunTicks(state, KitWithTrailer(), "the trailer could not be hitched", [](KitRig &r) { r.scene->Step(kTick); });
}
BENCHMARK(BM_TractorTrailerTick)->Unit(benchmark::kMicrosecond);

void BM_RawOdeTractorTrailerTick(benchmark::State &state)
{
    KitWithTrailer();
    static RawRig rig = MakeRaw();
    RunTicks(state, rig, "the raw rig has no trailer to copy", RawTick);
}
BENCHMARK(BM_RawOdeTractorTrailerTick)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // raw ODE time / the game's tick: below 1, how many times the raw step the tick takes.
    const int result = imagebench::RunWithRatios(argc, argv, {{"BM_TractorTick", "BM_RawOdeTractorTick"}, {"BM_TractorScrapingTick", "BM_TractorTick"}, {"BM_TractorTrailerTick", "BM_RawOdeTractorTrailerTick"}});
    KitRig &k = Kit();
    delete k.semi;
    k.semi = nullptr;
    delete k.scene;
    k.scene = nullptr;
    delete g_manager;
    g_manager = nullptr;
    return result;
}
