/*
 * Turns a collision world, reached only through the callbacks of a LandscapeSource, into one
 * frozen collision model, and answers sphere queries on that world with triangles for the physics.
 * InitialiseLandscape copies the source, has BuildMesh make the geometry and the record table,
 * puts the model in the space and stores the landscape last. A query runs from the model pair to
 * its landscape, then through the source's forSphere, which calls Collect back for the triangles
 * it finds. The answers point into the landscape's own arrays, so they hold only until the next
 * query on the same landscape.
 */
#include "framework/Landscape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/PhysicsWorld.h"
#include "framework/base/Log.h"

namespace
{

// Returns 0 after logging so that a failing branch can report and leave in one return statement.
int Fail(const char *text)
{
    LogError("ERROR::SCENE:%s", text);
    return 0;
}

// Normal of the corners a, b, c as (b - a) x (c - b), normalised; false when
// the triangle has no area.
bool TriangleNormal(const float c[3][3], float out[3])
{
    // Corners (0,0,0), (0,0,1), (1,0,1) give e1 = (0,0,1), e2 = (1,0,0) and n = (0,1,0), which
    // points up; swapping two corners turns it down.
    const double e1[3] = {double(c[1][0]) - c[0][0], double(c[1][1]) - c[0][1],
                          double(c[1][2]) - c[0][2]};
    const double e2[3] = {double(c[2][0]) - c[1][0], double(c[2][1]) - c[1][1],
                          double(c[2][2]) - c[1][2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The negated comparison also refuses a NaN length, which a plain "length <= 1e-12" would let
    // through. The length is twice the triangle's area.
    if (!(length > 1e-12) || !std::isfinite(length))
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = float(n[i] / length);
    return true;
}

// Travels through the source's void pointer. count is both the triangles kept so far and the next
// free index in out and in the landscape's arrays, so limit must not exceed the size of either.
struct Collector
{
    Landscape *landscape;
    McdUserTriangle *out;
    int limit;
    int count;
};

int Collect(void *context, const LandscapeTriangle *t)
{
    Collector *c = static_cast<Collector *>(context);
    if (c->count >= c->limit)
        return 0;
    float normal[3];
    if (!TriangleNormal(t->corners, normal))
        return 1; // degenerate: left out, the search goes on
    const int k = c->count++;
    Landscape *l = c->landscape;
    // The corners are copied because the visited triangle may be a local of the source, as in
    // LandscapeMesh; the physics gets pointers into the landscape instead.
    for (int v = 0; v < 3; ++v)
        std::memcpy(l->vertices[k][v], t->corners[v], sizeof(MeVector3));
    std::memcpy(l->normals[k], normal, sizeof(MeVector3));
    McdUserTriangle &u = c->out[k];
    for (int v = 0; v < 3; ++v)
        u.vertices[v] = &l->vertices[k][v];
    u.normal = &l->normals[k];
    // The world's record goes along with the triangle, so a contact can be traced back to its
    // surface.
    u.triangleData = const_cast<void *>(t->record);
    u.flags = kLandscapeTriangleFlags;
    // Filling the last slot returns 0, which asks the source to stop without another visit.
    return c->count < c->limit;
}

// Tries model2 before model1 and takes the user data of the first triangle-list geometry. Null
// when neither has one, which LandscapeCollectTriangles answers with 0 triangles.
Landscape *LandscapeOfPair(const McdModelPair *pair)
{
    if (!pair)
        return nullptr;
    const McdModelID models[2] = {pair->model2, pair->model1};
    for (McdModelID m : models)
    {
        McdGeometryID g = McdModelGetGeometry(m);
        if (McdGeometryGetType(g) == kMcdGeometryTriangleList)
            return static_cast<Landscape *>(McdGeometryGetUserData(g));
    }
    return nullptr;
}

} // namespace

int LandscapeCollectTriangles(Landscape *landscape, McdUserTriangle *triangles,
                              const MeVector3 centre, MeReal radius, int limit)
{
    // A source may come without forSphere; the mesh still works then and only this query answers
    // nothing.
    if (!landscape || !triangles || !landscape->source.forSphere || limit <= 0)
        return 0;
    // The landscape's arrays hold kLandscapeTriangleLimit entries, so a limit of 2000 is cut to
    // 1024 even if the caller's array is larger.
    Collector c = {landscape, triangles,
                   limit < kLandscapeTriangleLimit ? limit : kLandscapeTriangleLimit, 0};
    const float query[3] = {centre[0], centre[1], centre[2]};
    landscape->source.forSphere(landscape->source.data, query, 1.1f * radius, Collect, &c);
    return c.count;
}

int LandscapeGenerateTriangles(McdModelPair *pair, McdUserTriangle *triangles,
                               const MeVector3 centre, MeReal radius, int limit)
{
    return LandscapeCollectTriangles(LandscapeOfPair(pair), triangles, centre, radius, limit);
}

const void *LandscapeTriangleRecord(const Landscape *landscape, int triangle)
{
    // The number is the mesh's own, and BuildMesh keeps it equal to the world's, so it indexes
    // records directly.
    if (!landscape || !landscape->records || triangle < 0 || triangle >= landscape->triangleCount)
        return nullptr;
    return landscape->records[triangle];
}

void DestroyLandscape(Landscape *landscape)
{
    if (!landscape)
        return;
    // The null checks let this clean up a landscape that failed halfway, as its memory starts
    // zeroed. The model goes before the geometry it was made from.
    if (landscape->model)
        McdModelDestroy(landscape->model);
    if (landscape->geometry)
        McdGeometryDestroy(landscape->geometry);
    std::free(landscape->records);
    std::free(landscape);
}

namespace
{

// The whole world as arrays for the mesh: three corners per triangle (the
// mesh drops degenerate ones itself).
bool BuildMesh(ScenePhysics *physics, Landscape *l, const LandscapeSource *source)
{
    const int count = l->triangleCount;
    // At least one element is asked for, because malloc(0) may return null and an empty world
    // would then look like a lack of memory.
    const size_t n = size_t(count > 0 ? count : 1);
    float *vertices = static_cast<float *>(std::malloc(n * 9 * sizeof(float)));
    int *indices = static_cast<int *>(std::malloc(n * 3 * sizeof(int)));
    int *materials = static_cast<int *>(std::malloc(n * sizeof(int)));
    l->records = static_cast<const void **>(std::calloc(n, sizeof(void *)));
    bool ok = vertices && indices && materials && l->records;
    int used = 0;
    for (int i = 0; ok && i < count; ++i)
    {
        LandscapeTriangle t;
        std::memset(&t, 0, sizeof(t));
        const bool have = source->triangle(source->data, i, &t);
        float normal[3];
        // A triangle the world cannot give, or without area, collides as
        // nothing but keeps its number.
        const bool usable = have && TriangleNormal(t.corners, normal);
        for (int v = 0; v < 3; ++v)
        {
            for (int k = 0; k < 3; ++k)
                vertices[9 * i + 3 * v + k] = usable ? t.corners[v][k] : 0.0f;
            // Corners are not shared between triangles: triangle 2 uses vertices 6, 7 and 8.
            indices[3 * i + v] = 3 * i + v;
        }
        materials[i] = have ? t.material : -1;
        l->records[i] = have ? t.record : nullptr;
        used += usable ? 1 : 0;
    }
    if (ok)
    {
        l->geometry = McdTriangleMeshCreate(physics->framework, vertices, 3 * count, indices, count,
                                            materials);
        ok = l->geometry != nullptr;
    }
    // The three arrays are needed only while the mesh is created and go on success and failure
    // alike; records stays with the landscape until DestroyLandscape.
    std::free(vertices);
    std::free(indices);
    std::free(materials);
    if (ok && used < count)
        Log("Landscape: %i triangles without area left out", count - used);
    return ok;
}

} // namespace

int InitialiseLandscape(ScenePhysics *physics, const LandscapeSource *source)
{
    if (!physics->physicsOn)
        return 1;
    if (!source || !source->bounds || !source->triangleCount || !source->triangle)
        return Fail("InitialiseLandscape: Could not create Collision Geometry");
    float boxMin[3], boxMax[3];
    source->bounds(source->data, boxMin, boxMax);
    Log("TMin x%.2f, y%.2f z%.2f", double(boxMin[0]), double(boxMin[1]), double(boxMin[2]));
    Log("TMax x%.2f, y%.2f z%.2f", double(boxMax[0]), double(boxMax[1]), double(boxMax[2]));

    Landscape *l = static_cast<Landscape *>(std::calloc(1, sizeof(Landscape)));
    if (!l)
        return Fail("InitialiseLandscape: Could not create Landscape");
    // The callbacks are copied but data is only a pointer, so what it points at must live as long
    // as queries are made.
    l->source = *source;
    for (int i = 0; i < 4; ++i)
        l->transform[i][i] = 1;
    const int count = source->triangleCount(source->data);
    l->triangleCount = count > 0 ? count : 0;
    Log("World Total Triangles = %i", l->triangleCount);

    if (!BuildMesh(physics, l, source))
    {
        DestroyLandscape(l);
        return Fail("InitialiseLandscape: Could not create Collision Geometry");
    }
    // This is the pointer LandscapeOfPair reads back from a geometry.
    McdGeometrySetUserData(l->geometry, l);
    l->model = McdModelCreate(l->geometry);
    if (!l->model)
    {
        DestroyLandscape(l);
        return Fail("InitialiseLandscape: Could not create Collision model");
    }
    // The model is given the address of the matrix inside the landscape, so the landscape must
    // outlive the model.
    McdModelSetTransformPtr(l->model, &l->transform);
    McdSpaceInsertModel(physics->space, l->model);
    McdModelSetMaterial(l->model, physics->groundMaterial);
    McdSpaceUpdateModel(l->model);
    McdSpaceFreezeModel(l->model);
    // Stored only after every step has succeeded, so a failure above leaves the previous value in
    // place.
    physics->landscape = l;
    Log("Landscape Initialised");
    return 1;
}
