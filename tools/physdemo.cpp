// Physics demo: drops 20 boxes (masses 10, 50 and 200) and 4 spheres on a
// generated rolling terrain, runs 1000 ticks of 0.01 s headless and prints
// where each came to rest against the ground under it, and how many
// contacts each material pair had. Exit code 1 when a body
// fell through the ground or is still moving.
#include <cmath>
#include <cstdio>
#include <vector>

#include "framework/Landscape.h"
#include "framework/LandscapeMesh.h"
#include "framework/PhysicsWorld.h"

namespace
{

// Square terrain of 40 x 40 cells, 2 units each, starting at -40, so it spans -40 to 40 in x and
// z.
constexpr int kCells = 40;
constexpr float kCell = 2.0f;
constexpr float kOrigin = -40.0f;
constexpr int kMaterials = 16;

// Contacts counted over the whole run, indexed by material ids with the smaller first, so only the
// half with a <= b is filled.
int g_contacts[kMaterials][kMaterials];

// Stays within -1.5 to 1.5. The mesh samples it only at grid corners, so between them the ground
// differs slightly from this value.
float TerrainHeight(float x, float z)
{
    return 1.5f * std::sin(0.15f * x) * std::cos(0.12f * z);
}

// Height of the triangulated terrain (two triangles per cell, split along
// the diagonal from (x0, z0) to (x1, z1)).
float GroundUnder(const std::vector<float> &h, float x, float z)
{
    // Turns the position into cell units. For x = -39.5, z = -39 this gives u = 0.25, v = 0.5:
    // cell (0, 0), with fu = 0.25 and fv = 0.5, hence the first triangle. Both formulas agree on
    // the diagonal, so the height has no step there.
    const float u = (x - kOrigin) / kCell, v = (z - kOrigin) / kCell;
    const int i = int(std::floor(u)), k = int(std::floor(v));
    // Off the grid there is no cell to interpolate, and the height counts as 0. The far edge,
    // exactly 40, is already outside.
    if (i < 0 || k < 0 || i >= kCells || k >= kCells)
        return 0;
    const float fu = u - float(i), fv = v - float(k);
    auto at = [&](int a, int b) { return h[size_t(b) * (kCells + 1) + size_t(a)]; };
    if (fu <= fv) // corners (i, k), (i, k + 1), (i + 1, k + 1)
        return at(i, k) + fv * (at(i, k + 1) - at(i, k)) + fu * (at(i + 1, k + 1) - at(i, k + 1));
    return at(i, k) + fu * (at(i + 1, k) - at(i, k)) + fv * (at(i + 1, k + 1) - at(i + 1, k));
}

int CountContact(McdModelPair *pair, McdContact *, MdtContactID)
{
    const int a = McdModelGetMaterial(pair->model1), b = McdModelGetMaterial(pair->model2);
    // Folds both orders of a pair into one entry: materials 5 and 2 count in [2][5]. Ids outside
    // the table are not counted.
    if (a >= 0 && b >= 0 && a < kMaterials && b < kMaterials)
        ++g_contacts[a < b ? a : b][a < b ? b : a];
    return 1;
}

struct Thing
{
    MdtBodyID body;
    const char *shape;
    float mass;
    // Height of the centre above flat ground at rest: half the edge for a box, the radius for a
    // sphere.
    float halfHeight;
    MstMaterialID material;
};

// The ids are values held in p, not constants, hence the chain of comparisons.
const char *MaterialName(const ScenePhysics &p, int m)
{
    if (m == p.groundMaterial)
        return "ground";
    if (m == p.lightObjectMaterial)
        return "light object";
    if (m == p.mediumObjectMaterial)
        return "medium object";
    if (m == p.heavyObjectMaterial)
        return "heavy object";
    return "other";
}

} // namespace

int main()
{
    // One height per corner, 41 x 41, with x running fastest. GroundUnder indexes the same layout.
    std::vector<float> heights((kCells + 1) * (kCells + 1));
    for (int k = 0; k <= kCells; ++k)
        for (int i = 0; i <= kCells; ++i)
            heights[size_t(k) * (kCells + 1) + size_t(i)] =
                TerrainHeight(kOrigin + float(i) * kCell, kOrigin + float(k) * kCell);
    LandscapeMesh mesh;
    if (!LandscapeMeshCreateGrid(&mesh, kCells, kCells, kCell, kOrigin, kOrigin, heights.data(), 0))
    {
        // Setup failures exit with 2, to keep them apart from the 1 of a failed run.
        std::fprintf(stderr, "physdemo: could not build the terrain\n");
        return 2;
    }
    ScenePhysics physics;
    ScenePhysicsInit(&physics, 1);
    const LandscapeSource source = LandscapeMeshSource(&mesh);
    if (!InitialiseKarma(&physics) || !InitialiseLandscape(&physics, &source))
    {
        std::fprintf(stderr, "physdemo: could not create the physics world\n");
        return 2;
    }
    const MstMaterialID used[] = {physics.groundMaterial, physics.lightObjectMaterial,
                                  physics.mediumObjectMaterial, physics.heavyObjectMaterial};
    // Registers all 16 ordered pairs, so a pair is covered whichever material comes first.
    for (MstMaterialID a : used)
        for (MstMaterialID b : used)
            MeBridgeSetContactCallback(physics.bridge, a, b, CountContact);

    std::vector<Thing> things;
    McdGeometryID box = McdBoxCreate(physics.framework, 1, 1, 1);
    McdGeometryID ball = McdSphereCreate(physics.framework, 0.6f);
    const float masses[] = {10, 50, 200};
    for (int n = 0; n < 24; ++n)
    {
        // Bodies 0 to 19 are boxes; 20 to 23 are spheres, so n - 20 stays within the four hollows.
        const bool sphere = n >= 20;
        const float mass = sphere ? 20.0f : masses[n % 3];
        // Masses 10 and 20 become light, 50 medium and 200 heavy.
        const MstMaterialID material = mass >= 100  ? physics.heavyObjectMaterial
                                       : mass >= 25 ? physics.mediumObjectMaterial
                                                    : physics.lightObjectMaterial;
        // Boxes on a grid over the slopes; spheres, which roll, in the hollows.
        static const float hollows[4][2] = {
            {-10.47f, 0}, {10.47f, 26.18f}, {10.47f, -26.18f}, {-31.42f, 26.18f}};
        // Boxes stand in 6 columns, x from -30 to 30, and 4 rows, z from -25 to 20, all inside the
        // terrain and too far apart to overlap.
        const float x = sphere ? hollows[n - 20][0] : -30.0f + float(n % 6) * 12.0f;
        const float z = sphere ? hollows[n - 20][1] : -25.0f + float(n / 6) * 15.0f;
        MdtBodyID body = MdtBodyCreate(physics.physicsWorld);
        McdModelID model = McdModelCreate(sphere ? ball : box);
        McdModelSetBody(model, body);
        McdModelSetMaterial(model, material);
        McdSpaceInsertModel(physics.space, model);
        MdtBodySetMass(body, mass);
        if (sphere)
        {
            // A solid sphere has inertia 2/5 m r squared; 0.36 is the square of the 0.6 radius
            // given to the ball geometry, so the two must change together.
            MdtBodySetSphericalInertia(body, 0.4f * mass * 0.36f);
            MdtBodySetAngularDamping(body, 5.0f); // rolling resistance
        }
        else
        {
            MeMatrix3 inertia;
            MdtMakeInertiaTensorBox(mass, 1, 1, 1, inertia);
            MdtBodySetInertiaTensor(body, inertia);
        }
        // Centres start 3.0 to 3.6 above the ground, clear of it even on a slope.
        MdtBodySetPosition(body, x, TerrainHeight(x, z) + 3.0f + 0.2f * float(n % 4), z);
        MdtBodyEnable(body); // placed: now it may fall
        things.push_back({body, sphere ? "sphere" : "box", mass, sphere ? 0.6f : 0.5f, material});
    }

    for (int tick = 0; tick < 1000; ++tick)
        StepKarma(&physics, 0.01f);

    std::printf("physdemo: %zu bodies on a terrain of %d triangles after 1000 ticks of 0.01 s\n",
                things.size(), physics.landscape->triangleCount);
    std::printf("%-4s %-7s %6s %-14s %8s %8s %14s %8s\n", "n", "shape", "mass", "material", "x",
                "z", "above ground", "speed");
    int bad = 0;
    for (size_t n = 0; n < things.size(); ++n)
    {
        const Thing &t = things[n];
        MeVector3 p, v;
        MdtBodyGetPosition(t.body, p);
        MdtBodyGetLinearVelocity(t.body, v);
        // Measured against the triangles rather than TerrainHeight, since the bodies rest on the
        // mesh.
        const float above = p[1] - GroundUnder(heights, p[0], p[2]);
        const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // On a slope a box's centre sits a little higher than half its edge.
        const bool rests =
            above > 0.9f * t.halfHeight && above < 1.6f * t.halfHeight && speed < 0.05f;
        bad += rests ? 0 : 1;
        std::printf("%-4zu %-7s %6.0f %-14s %8.2f %8.2f %14.3f %8.4f%s\n", n, t.shape,
                    double(t.mass), MaterialName(physics, t.material), double(p[0]), double(p[2]),
                    double(above), double(speed), rests ? "" : "  NOT AT REST");
    }
    std::printf("contacts over the 1000 ticks, per material pair:\n");
    // Starting b at a visits each unordered pair once, matching how CountContact stores them.
    for (int a = 0; a < kMaterials; ++a)
        for (int b = a; b < kMaterials; ++b)
            if (g_contacts[a][b])
                std::printf("  %s - %s: %d\n", MaterialName(physics, a), MaterialName(physics, b),
                            g_contacts[a][b]);
    // The physics goes first, as its landscape was set up from this mesh.
    DestroyKarma(&physics);
    LandscapeMeshDestroy(&mesh);
    return bad ? 1 : 0;
}
