// The level's static geometry in the physics: one frozen collision model of
// the ground material. It is built once, as a static triangle mesh, from
// the collision world (the trap world when the level has one, else the main
// world), with a map from each mesh triangle back to the world's triangle and
// its material, which the wheels read for their surfaces. The triangle-list
// generator answers the same world triangle by triangle for a sphere, for
// shapes that ask for triangles on demand.
#pragma once

#include "platform/physics/physkit.h"

struct ScenePhysics;

// One triangle of the collision world, corners in the world's order.
struct LandscapeTriangle
{
    float corners[3][3];
    int index;          // the triangle's number in the world
    int material;       // the world's material index of the triangle, -1 none
    const void *record; // the world's own triangle record
};

typedef int (*LandscapeVisit)(void *context, const LandscapeTriangle *triangle);

// What the collision world offers. The world reader fills one over the
// loaded trap or main world; tests and tools use LandscapeMesh.
struct LandscapeSource
{
    void *data;
    // The world's box: minimum corner, maximum corner.
    void (*bounds)(void *data, float boxMin[3], float boxMax[3]);
    // Triangles of the whole world, summed over its sectors.
    int (*triangleCount)(void *data);
    // Triangle i (0 .. count - 1); 0 when there is none.
    int (*triangle)(void *data, int i, LandscapeTriangle *out);
    // Every triangle the sphere touches, in the world's order, until visit
    // returns 0.
    void (*forSphere)(void *data, const float centre[3], float radius, LandscapeVisit visit,
                      void *context);
};

constexpr int kLandscapeTriangleLimit = 1024;
constexpr int kLandscapeTriangleFlags = 29;

struct Landscape
{
    McdGeometryID geometry;
    McdModelID model;
    int reserved;
    int triangleCount; // the world's triangles at creation
    // Corners and normals of the generator's latest answer.
    MeVector3 vertices[kLandscapeTriangleLimit][3];
    MeVector3 normals[kLandscapeTriangleLimit];
    // Per mesh triangle: the world's triangle record.
    const void **records;
    MeMatrix4 transform; // fixed identity
    LandscapeSource source;
};

// Builds the landscape of the physics world from the collision world and
// stores it in physics->landscape. 1 at once when physics is off; 1, or 0
// after an "ERROR::SCENE:" line.
int InitialiseLandscape(ScenePhysics *physics, const LandscapeSource *source);

// Frees the record (its model and shape too, while they exist).
void DestroyLandscape(Landscape *landscape);

// The world's triangle record of a contact's triangle, or null.
const void *LandscapeTriangleRecord(const Landscape *landscape, int triangle);

// The triangle-list generator: the landscape is the user data of the
// pair's triangle-list shape. Writes the triangles that a sphere of 1.1 x
// radius around centre touches, the first min(limit, 1024) that the world
// reports, leaving degenerate ones out; corners and normals go to the
// landscape's store, overwritten at each call.
int LandscapeGenerateTriangles(McdModelPair *pair, McdUserTriangle *triangles,
                               const MeVector3 centre, MeReal radius, int limit);

// The same answer for a given landscape (the generator's work).
int LandscapeCollectTriangles(Landscape *landscape, McdUserTriangle *triangles,
                              const MeVector3 centre, MeReal radius, int limit);
