// An in-memory collision world: triangles with a material each, and a grid
// over x and z for sphere queries. It offers a LandscapeSource, so that the
// physics can run on geometry made by code (tests, the physics demo, the
// benchmark) as it will on the engine's worlds.
#pragma once

#include "framework/Landscape.h"

struct LandscapeMesh
{
    float *corners; // nine floats per triangle
    int *materials;
    int triangleCount;
    float boxMin[3], boxMax[3];
    // grid of cells over x and z, each listing the triangles whose box meets it
    float cellSize;
    int cellsX, cellsZ;
    int *cellStart; // cellsX x cellsZ + 1 offsets into cellTriangles
    int *cellTriangles;
    unsigned *stamp; // per triangle, the query that last saw it
    unsigned query;
    int *found; // scratch of one query, in world order
};

// Takes copies of the triangles (nine floats each) and their materials (may
// be null: all 0) and builds the grid. 1, or 0 when out of memory or the
// input is empty or not finite.
int LandscapeMeshCreate(LandscapeMesh *mesh, const float *corners, const int *materials,
                        int triangleCount);
// A height field of cellsX x cellsZ squares of the given size, two triangles
// each, from (cellsX + 1) x (cellsZ + 1) heights in rows of x, starting at
// (x0, z0).
int LandscapeMeshCreateGrid(LandscapeMesh *mesh, int cellsX, int cellsZ, float cellSize, float x0,
                            float z0, const float *heights, int material);
void LandscapeMeshDestroy(LandscapeMesh *mesh);
LandscapeSource LandscapeMeshSource(LandscapeMesh *mesh);

// Whether the sphere touches the triangle (closest point within radius).
bool SphereTouchesTriangle(const float centre[3], float radius, const float corners[3][3]);
