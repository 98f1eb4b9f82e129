// One physics tick of the tractor unit cruising at 30 mph on the generated
// town's highway deck (SCENE::Step(0.01): the kit's world step with the
// wheels' contact callbacks, then the tractor's drive step) against the
// same seven bodies, geometries and six hinge-2 joints on raw ODE: the
// world's ERP and CFM, the joints' suspension, stops and motors, the level's
// triangle mesh and the contact surfaces the kit gives the pairs. One
// thread each. Every 1000 ticks both sides go back to the same cruising
// state (outside the timing), so the rig stays on the straight.
#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "framework/Landscape.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/Wheel.h"

namespace
{
constexpr float kTick = 0.01f;
constexpr int kRestoreEvery = 1000;

struct BodyState
{
    MeVector3 position, linear, angular;
    MeVector4 quaternion;
};

BodyState Save(MdtBodyID b)
{
    BodyState s;
    MdtBodyGetPosition(b, s.position);
    MdtBodyGetQuaternion(b, s.quaternion);
    MdtBodyGetLinearVelocity(b, s.linear);
    MdtBodyGetAngularVelocity(b, s.angular);
    return s;
}

void Load(MdtBodyID b, const BodyState &s)
{
    MdtBodySetPosition(b, s.position[0], s.position[1], s.position[2]);
    MdtBodySetQuaternion(b, s.quaternion[0], s.quaternion[1], s.quaternion[2], s.quaternion[3]);
    MdtBodySetLinearVelocity(b, s.linear[0], s.linear[1], s.linear[2]);
    MdtBodySetAngularVelocity(b, s.angular[0], s.angular[1], s.angular[2]);
}

// ---- the tractor through the game -------------------------------------------------

struct KitRig
{
    MANAGER *manager = nullptr;
    SCENE *scene = nullptr;
    SEMI *semi = nullptr;
    std::vector<BodyState> cruising;
    std::vector<MdtBodyID> bodies;
    bool ok = false;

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
        for (MdtBodyID b : r.bodies)
            r.cruising.push_back(Save(b));
        std::printf("tractor cruising at %.1f mph in gear %d, %zu bodies\n", double(r.semi->Drivetrain->MPH),
                    r.semi->Drivetrain->Gear, r.bodies.size());
        r.ok = true;
        return r;
    }();
    return rig;
}

// Ticks the rig, putting it back into its cruising state every
// kRestoreEvery ticks outside the timing.
template <typename Rig, typename Tick> void RunTicks(benchmark::State &state, Rig &r, const char *missing, Tick tick)
{
    if (!r.ok)
    {
        state.SkipWithError(missing);
        return;
    }
    r.Restore();
    int n = 0;
    for (auto _ : state)
    {
        if (++n % kRestoreEvery == 0)
        {
            state.PauseTiming();
            r.Restore();
            state.ResumeTiming();
        }
        tick(r);
    }
}

void BM_TractorTick(benchmark::State &state)
{
    RunTicks(state, Kit(), "the tractor could not be built on the sample tree",
             [](KitRig &r) { r.scene->Step(kTick); });
}
BENCHMARK(BM_TractorTick)->Unit(benchmark::kMicrosecond);

// ---- the same rig on raw ODE ----------------------------------------------------------

struct RawWheel
{
    dBodyID body;
    dJointID joint;
    float mu, mu2, slip;
};

struct RawRig
{
    dWorldID world = nullptr;
    dSpaceID space = nullptr;
    dJointGroupID contacts = nullptr;
    dTriMeshDataID data = nullptr;
    std::vector<float> vertices;
    std::vector<int> indices;
    dBodyID chassis = nullptr;
    std::vector<RawWheel> wheels;
    std::vector<BodyState> cruising;
    MeVector3 comOffset = {};
    double cfm = 0, massScale = 5;
    bool ok = false;

    void Restore()
    {
        for (size_t i = 0; i < cruising.size(); ++i)
        {
            const BodyState &s = cruising[i];
            dBodyID b = i == 0 ? chassis : wheels[i - 1].body;
            dQuaternion q = {s.quaternion[0], s.quaternion[1], s.quaternion[2], s.quaternion[3]};
            dBodySetQuaternion(b, q);
            double p[3] = {s.position[0], s.position[1], s.position[2]};
            if (i == 0)
            {
                // The kit keeps the body's frame; ODE its centre of mass.
                dVector3 w;
                dBodyVectorToWorld(b, comOffset[0], comOffset[1], comOffset[2], w);
                for (int k = 0; k < 3; ++k)
                    p[k] += w[k];
            }
            dBodySetPosition(b, p[0], p[1], p[2]);
            dBodySetLinearVel(b, s.linear[0], s.linear[1], s.linear[2]);
            dBodySetAngularVel(b, s.angular[0], s.angular[1], s.angular[2]);
        }
    }
};

RawWheel *WheelOf(RawRig *r, dBodyID b)
{
    for (RawWheel &w : r->wheels)
        if (w.body == b)
            return &w;
    return nullptr;
}

// The kit's surfaces: a wheel on the ground with its callback's friction
// (coefficients of the normal force), softness and slip; the chassis on the
// ground with the starting block (box friction 1000, softness 0.0001).
void RawNear(void *data, dGeomID o1, dGeomID o2)
{
    RawRig *r = static_cast<RawRig *>(data);
    dBodyID b1 = dGeomGetBody(o1), b2 = dGeomGetBody(o2);
    if (!b1 && !b2)
        return;
    if (b1 && b2)
        return; // wheel - chassis and wheel - wheel never collide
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
            c.surface.soft_cfm = 0.00001 / r->massScale;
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

RawRig &Raw()
{
    static RawRig rig = []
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
        // The level's collision triangles as one mesh.
        const LandscapeSource &src = ph.landscape->source;
        const int count = src.triangleCount(src.data);
        for (int i = 0; i < count; ++i)
        {
            LandscapeTriangle t;
            if (!src.triangle(src.data, i, &t))
                continue;
            for (auto &corner : t.corners)
                for (float v : corner)
                    r.vertices.push_back(v);
        }
        for (int i = 0; i < int(r.vertices.size() / 3); ++i)
            r.indices.push_back(i);
        r.data = dGeomTriMeshDataCreate();
        dGeomTriMeshDataBuildSingle(r.data, r.vertices.data(), 3 * sizeof(float), int(r.vertices.size() / 3),
                                    r.indices.data(), int(r.indices.size()), 3 * sizeof(int));
        dCreateTriMesh(r.space, r.data, nullptr, nullptr, nullptr);
        // The chassis: its mass and inertia about the centre of mass, the two
        // boxes of its aggregate placed from its frame.
        MdtBodyGetCenterOfMassRelativePosition(semi->body, r.comOffset);
        r.chassis = dBodyCreate(r.world);
        dMass m;
        dMassSetZero(&m);
        m.mass = MdtBodyGetMass(semi->body);
        MeMatrix3 inertia;
        MdtBodyGetInertiaTensor(semi->body, inertia);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                m.I[a * 4 + b] = inertia[a][b];
        dBodySetMass(r.chassis, &m);
        // The boxes' edges as the tractor's data file gives them.
        for (const char *section : {"Chassis", "Roof"})
        {
            const MeMatrix4 &t = section[0] == 'C' ? semi->ChassisTransform : semi->RoofTransform;
            const char *path = semi->DataPath;
            dGeomID g = dCreateBox(r.space, VehicleData::Value(path, section, "DimsX", "1.73"),
                                   VehicleData::Value(path, section, "DimsY", "0.57"),
                                   VehicleData::Value(path, section, "DimsZ", "3.4"));
            dGeomSetBody(g, r.chassis);
            dGeomSetOffsetPosition(g, t[3][0] - r.comOffset[0], t[3][1] - r.comOffset[1], t[3][2] - r.comOffset[2]);
        }
        for (int i = 0; i < semi->WheelCount; ++i)
        {
            WHEEL *kw = semi->Wheels[i];
            RawWheel w;
            w.body = dBodyCreate(r.world);
            dMass wm;
            dMassSetZero(&wm);
            wm.mass = kw->Mass;
            wm.I[0] = wm.I[5] = wm.I[10] = 0.4 * kw->Mass * kw->Radius * kw->Radius;
            dBodySetMass(w.body, &wm);
            dGeomID g = dCreateSphere(r.space, kw->Radius);
            dGeomSetBody(g, w.body);
            const float friction = ph.surfaces[0].friction * (i > 1 ? 1.1f : 1.0f) * kw->TireQuality;
            w.mu = friction;
            w.mu2 = friction * 1.5f;
            w.slip = 0.01f * 30.0f / 115.0f * 0.001f;
            r.wheels.push_back(w);
        }
        r.cruising = k.cruising;
        r.Restore();
        for (int i = 0; i < semi->WheelCount; ++i)
        {
            WHEEL *kw = semi->Wheels[i];
            RawWheel &w = r.wheels[size_t(i)];
            const dReal *p = dBodyGetPosition(w.body);
            w.joint = dJointCreateHinge2(r.world, nullptr);
            dJointAttach(w.joint, r.chassis, w.body);
            dJointSetHinge2Anchor(w.joint, p[0], p[1], p[2]);
            MeVector3 up, right;
            MdtCarWheelGetSteeringAxis(kw->Joint, up);
            MdtCarWheelGetHingeAxis(kw->Joint, right);
            const dReal a1[4] = {up[0], up[1], up[2], 0}, a2[4] = {right[0], right[1], right[2], 0};
            dJointSetHinge2Axes(w.joint, a1, a2);
            // The suspension the kit made of the wheel's spring for the tick.
            float stiffness = 0, damping = 0;
            const float load = semi->mass * 0.25f;
            SuspensionValues(ph.gravity, load, 0.6f, 0.7f, 0.3f, &stiffness, &damping);
            const double hk = kTick * stiffness;
            dJointSetHinge2Param(w.joint, dParamSuspensionERP, hk / (hk + damping));
            dJointSetHinge2Param(w.joint, dParamSuspensionCFM, 1.0 / (hk + damping));
            dJointSetHinge2Param(w.joint, dParamLoStop, 0);
            dJointSetHinge2Param(w.joint, dParamHiStop, 0);
            dJointSetHinge2Param(w.joint, dParamVel2, -MdtCarWheelGetHingeMotorSpeed(kw->Joint));
            dJointSetHinge2Param(w.joint, dParamFMax2, MdtCarWheelGetHingeMotorMaxForce(kw->Joint));
        }
        r.ok = true;
        return r;
    }();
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
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // raw ODE time / the game's tick: below 1, how many times the raw step the tick takes.
    const int result = imagebench::RunWithRatios(argc, argv, {{"BM_TractorTick", "BM_RawOdeTractorTick"}});
    KitRig &k = Kit();
    delete k.semi;
    k.semi = nullptr;
    delete k.scene;
    k.scene = nullptr;
    delete g_manager;
    g_manager = nullptr;
    return result;
}
