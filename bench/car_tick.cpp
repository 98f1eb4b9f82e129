// One physics tick of the generated car driving on the town's highway deck
// (SCENE::Step(0.01): the kit's world step with the tyre and chassis
// contact callbacks, then the car's drive step) against the same five
// bodies, the box-cylinders-roof aggregate, four spheres and four hinge-2
// joints on raw ODE: the world's ERP and CFM, the joints' suspension and
// motors, the level's triangle mesh and the tyre surfaces. And one tyre
// contact through the car's ground rule (with its surface probe) against
// filling ODE's plain contact surface. One thread each. Every 1000 ticks
// both rigs go back to the same state (outside the timing).
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "bench/sample_install.h"
#include "bench/vehicle_tick.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/Wheel.h"
#include "platform/physics/physkit_internal.h"

namespace
{
using namespace vehiclebench;

// ---- the car through the game ------------------------------------------------------

struct KitRig
{
    SCENE *scene = nullptr;
    CAR *car = nullptr;
    // Chassis first, then wheels 0 to 3. driving[i] is the saved state of bodies[i], and the raw
    // rig creates its bodies in this same order to reuse the states.
    std::vector<MdtBodyID> bodies;
    std::vector<BodyState> driving;
    bool ok = false;

    // One game frame: three physics ticks, then a single car update covering the same 0.03 s.
    void Frame()
    {
        for (int i = 0; i < 3; ++i)
            scene->Step(kTick);
        car->Update(3.0f * kTick);
    }
    // Puts the bodies back first, then updates with zero elapsed time so the car follows the
    // restored poses without advancing, and last applies full throttle again for the ticks that
    // come.
    void Restore()
    {
        for (size_t i = 0; i < bodies.size(); ++i)
            Load(bodies[i], driving[i]);
        car->Update(0.0f);
        car->Forward(1.0f);
    }
};

KitRig &Kit()
{
    static KitRig rig = []
    {
        KitRig r;
        r.scene = TownScene();
        if (!r.scene)
            return r;
        // On the highway deck's first straight, facing along it.
        const auto points = qvdata::HighwayPoints();
        // The heading uses x and z only, so the car starts level whatever the deck's slope.
        // Dividing by n needs the first two points to differ in plan. A road along +x gives at =
        // (1, 0, 0) and right = (0, 0, -1).
        const float dx = points[1][0] - points[0][0], dz = points[1][2] - points[0][2];
        const float n = std::sqrt(dx * dx + dz * dz);
        VnMatrix start;
        VnMatrixSetIdentity(&start);
        start.at = {dx / n, 0, dz / n};
        start.right = {dz / n, 0, -dx / n};
        start.pos = {points[0][0], points[0][1] + 0.3f, points[0][2]};
        VnMatrixUpdate(&start);
        r.car = new CAR(r.scene);
        const std::string folder = benchinstall::TheSample().Path(qvdata::kCarFolders[0]);
        if (!r.car->Create(nullptr, folder.c_str(), 0, 1, nullptr, 0, -1.0f, &start))
            return r;
        r.car->Drivetrain->Reset(0);
        // Drives at full throttle until 30 mph, for at most 600 frames of 0.03 s, or 18 simulated
        // seconds. Running out of frames is not a failure, so the line printed below shows the
        // speed and gear the measurement really starts from.
        for (int f = 0; f < 30 * 20 && r.car->Drivetrain->MPH < 30.0f; ++f)
        {
            r.car->Forward(1.0f);
            r.Frame();
        }
        r.bodies.push_back(r.car->body);
        for (int i = 0; i < 4; ++i)
            r.bodies.push_back(r.car->Wheels[i]->Body);
        for (MdtBodyID b : r.bodies)
            r.driving.push_back(Save(b));
        std::printf("car at %.1f mph in gear %d, %zu bodies\n", double(r.car->Drivetrain->MPH),
                    r.car->Drivetrain->Gear, r.bodies.size());
        r.ok = true;
        return r;
    }();
    return rig;
}

void BM_CarTick(benchmark::State &state)
{
    // Times the scene step alone; CAR::Update is not part of the tick.
    RunTicks(state, Kit(), "the car could not be built on the sample tree", [](KitRig &r) { r.scene->Step(kTick); });
}
BENCHMARK(BM_CarTick)->Unit(benchmark::kMicrosecond);

// ---- the same rig on raw ODE ----------------------------------------------------------

struct RawWheel
{
    // The contact callback finds a wheel by this body; mu and mu2 are the friction values for the
    // contact's two directions.
    dBodyID body;
    float mu, mu2;
};

struct RawRig : RawBodies
{
    dSpaceID space = nullptr;
    dJointGroupID contacts = nullptr;
    std::vector<float> vertices;
    std::vector<int> indices;
    dBodyID chassis = nullptr;
    std::vector<RawWheel> wheels;
    // BM_RawOdeWheelSurface fills its surface with the same slip and softness, each already
    // divided by 5.
    double massScale = 5, slip = 0.0001, softness = 0.00001;
    bool ok = false;

    // One element of the chassis aggregate at its relative transform.
    void Element(dGeomID g, const MeMatrix4 &t)
    {
        // ODE accepts a geom offset only once the geom has a body, so this call comes first. The
        // offset is measured from the chassis's centre, centres[0]: a shape at z 1.2 with the
        // centre at 0.2 sits at offset 1.0. The kit's matrix keeps its axes in rows, while
        // dMatrix3 is row-major with axes in columns, hence the transposed copy.
        dGeomSetBody(g, chassis);
        dGeomSetOffsetPosition(g, t[3][0] - centres[0][0], t[3][1] - centres[0][1], t[3][2] - centres[0][2]);
        dMatrix3 r = {t[0][0], t[1][0], t[2][0], 0, t[0][1], t[1][1], t[2][1], 0, t[0][2], t[1][2], t[2][2], 0};
        dGeomSetOffsetRotation(g, r);
    }
};


// ODE calls this for each pair of geoms that may touch. The lambda returns false for a body that
// is not one of the wheels, which leaves the surface unfilled.
void RawNear(void *data, dGeomID o1, dGeomID o2)
{
    RawRig *r = static_cast<RawRig *>(data);
    RawContacts(r->world, r->contacts, r->massScale, o1, o2, [r](dBodyID b, WheelSurface *surface) {
        for (const RawWheel &x : r->wheels)
            if (x.body == b)
            {
                *surface = {x.mu, x.mu2, r->softness, r->slip};
                return true;
            }
        return false;
    });
}

RawRig MakeRaw()
{
    RawRig r;
    KitRig &k = Kit();
    if (!k.ok)
        return r;
    const ScenePhysics &ph = k.scene->physics;
    CAR *car = k.car;
    StartRawWorld(r, ph);
    // The chassis must be the first body: Element reads centres[0], and the saved states copied
    // below start with the chassis.
    r.chassis = r.Body(car->body);
    const McdGeometry *shapes[4] = {car->ChassisBox, car->FrontBumper, car->RearBumper, car->RoofBox};
    for (int e = 0; e < 4; ++e)
    {
        const McdGeometry *g = shapes[e];
        // ODE takes full side lengths for a box, and radius then length for a cylinder. The shapes
        // array must keep the order of ShapeTransforms, since both are indexed by e.
        dGeomID geom = g->type == kMcdGeometryBox ? dCreateBox(r.space, g->size[0], g->size[1], g->size[2])
                                                  : dCreateCylinder(r.space, g->size[0], g->size[1]);
        r.Element(geom, car->ShapeTransforms[e]);
    }
    for (int i = 0; i < 4; ++i)
    {
        WHEEL *w = car->Wheels[i];
        // Wheels 2 and 3 are the rear pair and get 10% more friction; mu2 adds another 10% on each
        // wheel. With a surface friction and tyre quality of 1, the front has 1.0 and 1.1, the
        // rear 1.1 and 1.21.
        const float f = ph.surfaces[0].friction * (i > 1 ? 1.1f : 1.0f) * w->TireQuality;
        RawWheel raw = {r.Body(w->Body), f, f * 1.1f};
        dGeomID g = dCreateSphere(r.space, w->Radius);
        dGeomSetBody(g, raw.body);
        r.wheels.push_back(raw);
    }
    // The bodies take the driving pose before the joints are made, because ODE stores a joint's
    // anchor and axes relative to where its bodies are at that moment.
    r.saved = k.driving;
    r.Restore();
    for (int i = 0; i < 4; ++i)
    {
        const AxleSuspension &s = i < 2 ? car->FrontSuspension : car->RearSuspension;
        MdtCarWheelID kit = car->Wheels[i]->Joint;
        const dReal *p = dBodyGetPosition(r.wheels[size_t(i)].body);
        dJointID j = dJointCreateHinge2(r.world, nullptr);
        dJointAttach(j, r.chassis, r.wheels[size_t(i)].body);
        dJointSetHinge2Anchor(j, p[0], p[1], p[2]);
        MeVector3 up, right;
        MdtCarWheelGetSteeringAxis(kit, up);
        MdtCarWheelGetHingeAxis(kit, right);
        const dReal a1[4] = {up[0], up[1], up[2], 0}, a2[4] = {right[0], right[1], right[2], 0};
        dJointSetHinge2Axes(j, a1, a2);
        // ODE's conversion of a spring and damper into ERP and CFM for one step length. With a
        // tick of 0.01, spring 5000 and damp 450, hk is 50, ERP is 50 / 500 = 0.1 and CFM is 1 /
        // 500 = 0.002. A different tick needs both worked out again.
        const double hk = kTick * s.spring;
        dJointSetHinge2Param(j, dParamSuspensionERP, hk / (hk + s.damp));
        dJointSetHinge2Param(j, dParamSuspensionCFM, 1.0 / (hk + s.damp));
        // Both stops at zero hold the steering straight ahead.
        dJointSetHinge2Param(j, dParamLoStop, 0);
        dJointSetHinge2Param(j, dParamHiStop, 0);
        // The motor's speed and force limit are read from the kit once, here; RawTick does not
        // refresh them.
        dJointSetHinge2Param(j, dParamVel2, -MdtCarWheelGetHingeMotorSpeed(kit));
        dJointSetHinge2Param(j, dParamFMax2, MdtCarWheelGetHingeMotorMaxForce(kit));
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
    // The kit's damping and the drive step's push, as forces.
    const dReal *v = dBodyGetLinearVel(r.chassis), *w = dBodyGetAngularVel(r.chassis);
    // Drag grows with the square of the speed: at 20 units/s along one axis it is 0.0025 * 20 * 20
    // = 1. The constant 100 pushes the chassis down. Forces are added before dWorldStep, which
    // applies them and then clears them.
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    dBodyAddForce(r.chassis, -speed * 0.0025 * v[0], -speed * 0.0025 * v[1] - 100.0, -speed * 0.0025 * v[2]);
    dBodyAddTorque(r.chassis, -5.0 * w[0], -5.0 * w[1], -5.0 * w[2]);
    dSpaceCollide(r.space, &r, RawNear);
    dWorldStep(r.world, kTick);
    // Contact joints last for one step; left in the group, they would pile up and keep acting on
    // later ticks.
    dJointGroupEmpty(r.contacts);
}

void BM_RawOdeCarTick(benchmark::State &state)
{
    RunTicks(state, Raw(), "the raw rig has no car to copy", RawTick);
}
BENCHMARK(BM_RawOdeCarTick)->Unit(benchmark::kMicrosecond);

// ---- one tyre contact --------------------------------------------------------------------

void BM_CarWheelContact(benchmark::State &state)
{
    KitRig &k = Kit();
    if (!k.ok)
    {
        state.SkipWithError("the car could not be built on the sample tree");
        return;
    }
    // The earlier benchmark leaves the car wherever its ticks ended, so the wheel is put back to
    // the saved pose before its position is read.
    k.Restore();
    WHEEL *w = k.car->Wheels[2];
    MeVector3 c;
    MdtBodyGetPosition(w->Body, c);
    McdContact cc = {};
    cc.normal[1] = 1.0f;
    McdModelPair pair = {w->Model, nullptr, &cc, 1};
    MdtContact d = {};
    d.geom.normal[1] = 1.0;
    // The contact lies straight below the wheel's centre: a centre at height 1.0 with radius 0.35
    // touches at 0.65.
    d.geom.pos[0] = c[0], d.geom.pos[1] = c[1] - w->Radius, d.geom.pos[2] = c[2];
    for (auto _ : state)
    {
        // Each pass starts from reset parameters, not from those the previous call wrote.
        MdtContactParamsReset(&d.params);
        benchmark::DoNotOptimize(CAR::WheelGroundContact(&pair, &cc, &d));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CarWheelContact)->Unit(benchmark::kNanosecond);

void BM_RawOdeWheelSurface(benchmark::State &state)
{
    dContact c;
    std::memset(&c, 0, sizeof c);
    const double mu = 0.9, slip = 0.0001 / 5.0;
    for (auto _ : state)
    {
        // ODE reads mu2, soft_cfm and the two slips only when their mode bits are set, so the
        // flags and the fields below must change together.
        c.surface.mode = dContactMu2 | dContactSoftCFM | dContactApprox1 | dContactSlip1 | dContactSlip2;
        c.surface.mu = mu;
        c.surface.mu2 = mu * 1.1;
        c.surface.soft_cfm = 0.00001 / 5.0;
        c.surface.slip1 = c.surface.slip2 = slip;
        benchmark::DoNotOptimize(c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RawOdeWheelSurface)->Unit(benchmark::kNanosecond);
} // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // raw ODE time / the game's: below 1, how many times the raw work the game's takes.
    const int result = imagebench::RunWithRatios(
        argc, argv, {{"BM_CarTick", "BM_RawOdeCarTick"}, {"BM_CarWheelContact", "BM_RawOdeWheelSurface"}});
    KitRig &k = Kit();
    // The car was created in this scene, so it is deleted before the town is released.
    delete k.car;
    k.car = nullptr;
    ReleaseTown(k.scene);
    return result;
}
