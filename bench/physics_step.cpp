// One physics step of a level scene through the game's physics kit against
// the same scene built with raw ODE calls, in the same run and on one thread
// each: a terrain landscape, 50 boxes resting on it and a four-wheeled
// hinge-2 car holding still. And one triangle-generator query around a
// point against a brute-force loop over every triangle of the world.
#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "framework/Landscape.h"
#include "framework/LandscapeMesh.h"
#include "framework/PhysicsWorld.h"

namespace
{

// Forty cells of side 2 starting at -40 cover -40 to 40 on both axes. The boxes, the car and all
// query centres must stay inside that square to have ground under them.
constexpr int kCells = 40;
constexpr float kCell = 2.0f;
constexpr float kOrigin = -40.0f;
constexpr int kBoxes = 50;
constexpr double kTick = 0.01;
// Both scenes run this many ticks while being built, 200 * 0.01 = 2 simulated seconds, so that the
// drop onto the ground is over before timing starts.
constexpr int kSettle = 200;
// The world as the scene sets it: mass scale 5, epsilon 0.001, gamma 0.25.
constexpr double kCfm = 0.001 / 5.0;
// In this file only the raw world is handed these values. The kit scene gets its own during its
// set-up, so a change there has to be repeated here or the pair stops being comparable.
constexpr double kErp = 0.25;
constexpr double kGravity = -49.05;
// Offsets in x and z from the car's centre, in the same wheel order for both scenes.
const float kWheelAt[4][2] = {{-1.2f, 1.2f}, {1.2f, 1.2f}, {-1.2f, -1.2f}, {1.2f, -1.2f}};
constexpr float kCarX = 0, kCarZ = 30;

// The mesh takes this height only at its grid corners and is flat across each triangle, so between
// corners the real ground differs slightly from the value returned here.
float TerrainHeight(float x, float z)
{
    return 1.5f * std::sin(0.15f * x) * std::cos(0.12f * z);
}

// Built on first use and kept until exit, because both scenes and both queries share it and the
// landscape sources are made from its address. Heights are stored row by row with x running
// fastest: with 41 samples a row, k = 1, i = 0 lands at index 41.
LandscapeMesh &Terrain()
{
    static LandscapeMesh mesh = []
    {
        std::vector<float> h((kCells + 1) * (kCells + 1));
        for (int k = 0; k <= kCells; ++k)
            for (int i = 0; i <= kCells; ++i)
                h[size_t(k) * (kCells + 1) + size_t(i)] =
                    TerrainHeight(kOrigin + float(i) * kCell, kOrigin + float(k) * kCell);
        LandscapeMesh m;
        LandscapeMeshCreateGrid(&m, kCells, kCells, kCell, kOrigin, kOrigin, h.data(), 0);
        return m;
    }();
    return mesh;
}

// Ten columns 6 apart and five rows 9 apart, so the unit boxes start clear of each other. Box 23
// gets x = -27 + 3 * 6 = -9 and z = -20 + 2 * 9 = -2. The centre starts 1.2 above the ground,
// leaving a drop of about 0.7 that the settling steps absorb.
void BoxPlace(int n, float &x, float &y, float &z)
{
    x = -27.0f + float(n % 10) * 6.0f;
    z = -20.0f + float(n / 10) * 9.0f;
    y = TerrainHeight(x, z) + 1.2f;
}

// ---- the scene through the kit -----------------------------------------------

struct KitScene
{
    ScenePhysics physics;
};

// Builds and settles the scene once. Later calls return the same one, so repeated benchmark runs
// carry on from the state the previous run left.
KitScene &Kit()
{
    static KitScene scene = []
    {
        KitScene s;
        ScenePhysicsInit(&s.physics, 1);
        InitialiseKarma(&s.physics);
        const LandscapeSource source = LandscapeMeshSource(&Terrain());
        InitialiseLandscape(&s.physics, &source);
        ScenePhysics &p = s.physics;
        MdtWorldSetAutoDisable(p.physicsWorld, 0); // the same work every step
        // One geometry serves all fifty models, while each body still gets a model of its own.
        McdGeometryID box = McdBoxCreate(p.framework, 1, 1, 1);
        for (int n = 0; n < kBoxes; ++n)
        {
            MdtBodyID b = MdtBodyCreate(p.physicsWorld);
            McdModelID m = McdModelCreate(box);
            McdModelSetBody(m, b);
            McdModelSetMaterial(m, p.mediumObjectMaterial);
            McdSpaceInsertModel(p.space, m);
            MdtBodySetMass(b, 50);
            MeMatrix3 inertia;
            MdtMakeInertiaTensorBox(50, 1, 1, 1, inertia);
            MdtBodySetInertiaTensor(b, inertia);
            float x, y, z;
            BoxPlace(n, x, y, z);
            MdtBodySetPosition(b, x, y, z);
            MdtBodyEnable(b);
        }
        // sin(0) makes this 0 at the car's place, so the chassis centre starts at 1.2 and the
        // wheel centres at 0.7.
        const float ground = TerrainHeight(kCarX, kCarZ);
        MdtBodyID chassis = MdtBodyCreate(p.physicsWorld);
        McdModelID body = McdModelCreate(McdBoxCreate(p.framework, 2, 0.5f, 3));
        McdModelSetBody(body, chassis);
        McdModelSetMaterial(body, p.carMaterial);
        McdSpaceInsertModel(p.space, body);
        MdtBodySetMass(chassis, 50);
        MeMatrix3 inertia;
        MdtMakeInertiaTensorBox(50, 2, 0.5f, 3, inertia);
        MdtBodySetInertiaTensor(chassis, inertia);
        MdtBodySetPosition(chassis, kCarX, ground + 1.2f, kCarZ);
        MdtBodyEnable(chassis);
        McdGeometryID sphere = McdSphereCreate(p.framework, 0.4f);
        for (int i = 0; i < 4; ++i)
        {
            MdtBodyID w = MdtBodyCreate(p.physicsWorld);
            McdModelID m = McdModelCreate(sphere);
            McdModelSetBody(m, w);
            McdSpaceInsertModel(p.space, m);
            // A wheel reaches up to 1.1 and in to x = 0.8, while the chassis starts at 0.95 and
            // extends to x = 1, so the two overlap. Contacts between them would fight the
            // suspension joint. The raw scene skips the same pairs through dAreConnected.
            McdSpaceDisablePair(m, body);
            MdtBodySetMass(w, 2);
            // Solid sphere: 0.4 * mass 2 * radius 0.4 squared = 0.128, the same figure the raw
            // wheels use.
            MdtBodySetSphericalInertia(w, 0.128f);
            const float wx = kCarX + kWheelAt[i][0], wy = ground + 0.7f,
                        wz = kCarZ + kWheelAt[i][1];
            MdtBodySetPosition(w, wx, wy, wz);
            MdtBodyEnable(w);
            MdtCarWheelID j = MdtCarWheelCreate(p.physicsWorld);
            MdtCarWheelSetBodies(j, chassis, w);
            const MeVector3 up = {0, 1, 0}, right = {1, 0, 0};
            MdtCarWheelSetSteeringAndHingeAxes(j, up, right);
            MdtCarWheelSetPosition(j, wx, wy, wz);
            // Steering is held at angle 0, which the raw scene does by setting both stops to 0.
            MdtCarWheelSetSteeringLock(j, 0, 1e9f);
            // The 4000 and 300 are the stiffness and damping that the raw scene converts to ERP
            // and CFM; change them in both places.
            MdtCarWheelSetSuspension(j, 4000, 300, 0.5f, -0.1f, 0.4f, 0);
            // Target speed 0 with a force limit of 100 acts as a brake and keeps the car from
            // rolling off on the slope.
            MdtCarWheelSetHingeMotor(j, 0, 100);
            MdtConstraintEnable(MdtCarWheelQuaConstraint(j));
        }
        for (int i = 0; i < kSettle; ++i)
            MeUniverseStep(p.universe, float(kTick));
        return s;
    }();
    return scene;
}

void BM_KitStep(benchmark::State &state)
{
    // Fetched before the loop so that building and settling are not timed.
    KitScene &s = Kit();
    for (auto _ : state)
        MeUniverseStep(s.physics.universe, float(kTick));
}
BENCHMARK(BM_KitStep)->Unit(benchmark::kMicrosecond);

// ---- the same scene on raw ODE ---------------------------------------------------

struct RawScene
{
    dWorldID world;
    dSpaceID space;
    dJointGroupID contacts;
    dTriMeshDataID data;
    // ODE keeps pointers into these two arrays instead of copying them, so they must not be
    // resized or freed while the trimesh is in use.
    std::vector<float> vertices;
    std::vector<int> indices;
    dBodyID chassis;
};

// The surfaces the kit gives these pairs: medium object - ground, and the
// starting block for the car's chassis and wheels.
void RawNear(void *data, dGeomID o1, dGeomID o2)
{
    RawScene *s = static_cast<RawScene *>(data);
    dBodyID b1 = dGeomGetBody(o1), b2 = dGeomGetBody(o2);
    if (!b1 && !b2)
        return;
    // This counts contact joints as well as the hinge-2 ones. Contacts left over from an earlier
    // step would make touching bodies be skipped here, so the group has to be emptied after each
    // step.
    if (b1 && b2 && dAreConnected(b1, b2))
        return;
    dContactGeom found[8];
    const int n = dCollide(o1, o2, 8, found, sizeof(dContactGeom));
    // Only the chassis and wheels carry body data; the boxes leave it null. The pointer serves
    // purely as a mark and is not followed.
    const bool carPart = (b1 && dBodyGetData(b1)) || (b2 && dBodyGetData(b2));
    for (int i = 0; i < n; ++i)
    {
        dContact c;
        std::memset(&c, 0, sizeof(c));
        c.geom = found[i];
        c.surface.mode = dContactMu2 | dContactSoftCFM;
        c.surface.mu = c.surface.mu2 = 1000;
        if (carPart)
            c.surface.soft_cfm = 0.0001 / 5.0;
        else
        {
            // ODE reads the slip fields only when these mode bits are set, so car contacts get no
            // slip.
            c.surface.mode |= dContactSlip1 | dContactSlip2;
            c.surface.soft_cfm = 0.001 / 5.0;
            c.surface.slip1 = c.surface.slip2 = 0.001 / 5.0;
        }
        dJointID j = dJointCreateContact(s->world, s->contacts, &c);
        // The landscape has no body, and a null body attaches the contact to the static world.
        dJointAttach(j, b1, b2);
    }
}

void RawBox(dWorldID world, dSpaceID space, double mass, double dx, double dy, double dz, double x,
            double y, double z, dBodyID &body, dGeomID &geom)
{
    body = dBodyCreate(world);
    dMass m;
    dMassSetBoxTotal(&m, mass, dx, dy, dz);
    dBodySetMass(body, &m);
    dBodySetPosition(body, x, y, z);
    geom = dCreateBox(space, dx, dy, dz);
    dGeomSetBody(geom, body);
}

RawScene &Raw()
{
    static RawScene scene = []
    {
        // ODE must be initialised before any other call to it.
        dInitODE2(0);
        RawScene s;
        // A new ODE world has auto-disable off, so these bodies stay awake like the kit's.
        s.world = dWorldCreate();
        dWorldSetGravity(s.world, 0, kGravity, 0);
        dWorldSetERP(s.world, kErp);
        dWorldSetCFM(s.world, kCfm);
        s.space = dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_XZY);
        s.contacts = dJointGroupCreate(0);
        const LandscapeMesh &t = Terrain();
        // Nine floats per triangle with no shared corners, so the indices simply count up:
        // triangle k uses 3k, 3k + 1 and 3k + 2.
        s.vertices.assign(t.corners, t.corners + 9 * t.triangleCount);
        for (int i = 0; i < 3 * t.triangleCount; ++i)
            s.indices.push_back(i);
        s.data = dGeomTriMeshDataCreate();
        dGeomTriMeshDataBuildSingle(s.data, s.vertices.data(), 3 * sizeof(float),
                                    3 * t.triangleCount, s.indices.data(), 3 * t.triangleCount,
                                    3 * sizeof(int));
        dCreateTriMesh(s.space, s.data, nullptr, nullptr, nullptr);
        for (int n = 0; n < kBoxes; ++n)
        {
            float x, y, z;
            BoxPlace(n, x, y, z);
            dBodyID b;
            dGeomID g;
            RawBox(s.world, s.space, 50, 1, 1, 1, x, y, z, b, g);
        }
        const float ground = TerrainHeight(kCarX, kCarZ);
        dGeomID chassisGeom;
        RawBox(s.world, s.space, 50, 2, 0.5, 3, kCarX, ground + 1.2, kCarZ, s.chassis, chassisGeom);
        dBodySetData(s.chassis, &s);
        // Suspension of stiffness 4000 and damping 300 over the tick.
        const double hk = kTick * 4000.0;
        for (int i = 0; i < 4; ++i)
        {
            dBodyID w = dBodyCreate(s.world);
            dMass m;
            dMassSetZero(&m);
            m.mass = 2;
            // The inertia matrix has rows of four, which puts its diagonal at 0, 5 and 10.
            m.I[0] = m.I[5] = m.I[10] = 0.128;
            dBodySetMass(w, &m);
            const double wx = kCarX + kWheelAt[i][0], wy = ground + 0.7,
                         wz = kCarZ + kWheelAt[i][1];
            dBodySetPosition(w, wx, wy, wz);
            dBodySetData(w, &s);
            dGeomID g = dCreateSphere(s.space, 0.4);
            dGeomSetBody(g, w);
            dJointID j = dJointCreateHinge2(s.world, nullptr);
            dJointAttach(j, s.chassis, w);
            dJointSetHinge2Anchor(j, wx, wy, wz);
            const dReal up[4] = {0, 1, 0, 0}, right[4] = {1, 0, 0, 0};
            dJointSetHinge2Axes(j, up, right);
            // With hk = 0.01 * 4000 = 40, ERP is 40 / 340, about 0.118, and CFM is 1 / 340, about
            // 0.0029. Both depend on the tick, so they hold only for steps of kTick.
            dJointSetHinge2Param(j, dParamSuspensionERP, hk / (hk + 300.0));
            dJointSetHinge2Param(j, dParamSuspensionCFM, 1.0 / (hk + 300.0));
            dJointSetHinge2Param(j, dParamLoStop, 0);
            dJointSetHinge2Param(j, dParamHiStop, 0);
            dJointSetHinge2Param(j, dParamVel2, 0);
            dJointSetHinge2Param(j, dParamFMax2, 100);
        }
        for (int i = 0; i < kSettle; ++i)
        {
            dSpaceCollide(s.space, &s, RawNear);
            dWorldStep(s.world, kTick);
            dJointGroupEmpty(s.contacts);
        }
        return s;
    }();
    return scene;
}

void BM_RawOdeStep(benchmark::State &state)
{
    RawScene &s = Raw();
    for (auto _ : state)
    {
        // The same three calls as in settling, in the same order: contacts must exist before the
        // step and be gone before the next collision pass.
        dSpaceCollide(s.space, &s, RawNear);
        dWorldStep(s.world, kTick);
        dJointGroupEmpty(s.contacts);
    }
}
BENCHMARK(BM_RawOdeStep)->Unit(benchmark::kMicrosecond);

// ---- triangle queries -----------------------------------------------------------------

constexpr int kQueries = 64;
constexpr float kQueryRadius = 1.5f;

// A fixed scatter, so both query benchmarks visit the same centres. For i = 10, 370 % 70 = 20
// gives x = -15 and 530 % 70 = 40 gives z = 5. Both coordinates stay within -35 to 34.
void QueryCentre(int i, MeVector3 out)
{
    out[0] = -35.0f + float((i * 37) % 70);
    out[2] = -35.0f + float((i * 53) % 70);
    out[1] = TerrainHeight(out[0], out[2]);
}

void BM_GeneratorQuery(benchmark::State &state)
{
    // Only the source is filled in, since this query needs no physics scene.
    static Landscape *landscape = []
    {
        Landscape *l = new Landscape();
        l->source = LandscapeMeshSource(&Terrain());
        return l;
    }();
    static McdUserTriangle out[kLandscapeTriangleLimit];
    int i = 0, total = 0;
    for (auto _ : state)
    {
        MeVector3 c;
        QueryCentre(i++ % kQueries, c);
        total +=
            LandscapeCollectTriangles(landscape, out, c, kQueryRadius, kLandscapeTriangleLimit);
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_GeneratorQuery);

void BM_BruteForceQuery(benchmark::State &state)
{
    const LandscapeMesh &t = Terrain();
    static MeVector3 store[kLandscapeTriangleLimit][3];
    int i = 0, total = 0;
    for (auto _ : state)
    {
        MeVector3 c;
        QueryCentre(i++ % kQueries, c);
        int n = 0;
        // Stops at the same triangle limit that the generator query is given, which also keeps the
        // writes inside store.
        for (int k = 0; k < t.triangleCount && n < kLandscapeTriangleLimit; ++k)
        {
            float corners[3][3];
            std::memcpy(corners, t.corners + 9 * k, sizeof(corners));
            // The radius tested is 1.1 * 1.5 = 1.65. Accepted triangles are copied out so that
            // this side also pays for producing a result.
            if (SphereTouchesTriangle(c, 1.1f * kQueryRadius, corners))
                std::memcpy(store[n++], corners, sizeof(corners));
        }
        total += n;
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_BruteForceQuery);

} // namespace

int main(int argc, char **argv)
{
    // These names must match the registered benchmark functions, so renaming one means changing it
    // here too.
    return imagebench::RunWithRatios(argc, argv,
                                     {{"BM_KitStep", "BM_RawOdeStep"}, {"BM_GeneratorQuery", "BM_BruteForceQuery"}});
}
