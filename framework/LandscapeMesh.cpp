/*
 * Keeps a copy of a triangle set and a uniform grid over x and z that finds the triangles a sphere
 * touches. LandscapeMeshCreate builds the grid in two passes, one that counts the entries per cell
 * and one that fills them. ForSphere gathers candidates from the cells under the sphere, tests
 * each by its exact distance and visits the hits in ascending number. Queries write to the stamps
 * and the found list inside the mesh, so only one can run on a mesh at a time. LandscapeMeshSource
 * wraps all this in the callbacks the landscape code expects.
 */
#include "framework/LandscapeMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

void Sub(const float *a, const float *b, double *out)
{
    // Widened before subtracting, so the difference is not rounded to float.
    for (int i = 0; i < 3; ++i)
        out[i] = double(a[i]) - b[i];
}

double Dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Closest point of the triangle to p (regions of the corners, edges and
// face), as the squared distance.
double DistanceSquared(const float p[3], const float c[3][3])
{
    double ab[3], ac[3], ap[3];
    Sub(c[1], c[0], ab);
    Sub(c[2], c[0], ac);
    Sub(p, c[0], ap);
    double q[3];
    // Sets q to the point corner 0 + u * ab + v * ac; each case below only has to find u and v.
    auto at = [&](double u, double v)
    {
        for (int i = 0; i < 3; ++i)
            q[i] = c[0][i] + u * ab[i] + v * ac[i];
    };
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    double bp[3], cp[3];
    Sub(p, c[1], bp);
    Sub(p, c[2], cp);
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    // Proportional to the weights of corners 0, 1 and 2 at the projection of p; one that is zero
    // or negative means the projection lies on or beyond the opposite edge.
    const double va = d3 * d6 - d5 * d4, vb = d5 * d2 - d1 * d6, vc = d1 * d4 - d3 * d2;
    // Corners are tried first, then edges, then the face, and each case relies on the earlier ones
    // having failed.
    if (d1 <= 0 && d2 <= 0)
        at(0, 0);
    else if (d3 >= 0 && d4 <= d3)
        at(1, 0);
    else if (d6 >= 0 && d5 <= d6)
        at(0, 1);
    else if (vc <= 0 && d1 >= 0 && d3 <= 0)
        at(d1 / (d1 - d3), 0);
    else if (vb <= 0 && d2 >= 0 && d6 <= 0)
        at(0, d2 / (d2 - d6));
    else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    {
        // Share of the way from corner 1 to corner 2: w = 0 is corner 1, w = 1 is corner 2.
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        at(1 - w, w);
    }
    else
    {
        // For corners (0,0,0), (1,0,0), (0,0,1) and p = (0.25,2,0.25), va, vb, vc are 0.5, 0.25,
        // 0.25, so q is (0.25,0,0.25) and the squared distance 4.
        const double denom = 1.0 / (va + vb + vc);
        at(vb * denom, vc * denom);
    }
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = p[i] - q[i];
    return Dot(d, d);
}

// Positions outside the box are clamped to the border cells. With origin 0, cell size 2 and 5
// cells, v = 10 gives 5 and becomes 4, so a triangle on the far edge still has a cell. The axis is
// 0 for x or 2 for z.
int CellIndex(const LandscapeMesh *m, float v, int axis)
{
    const float origin = m->boxMin[axis];
    const int count = axis == 0 ? m->cellsX : m->cellsZ;
    int i = int(std::floor((v - origin) / m->cellSize));
    return i < 0 ? 0 : (i >= count ? count - 1 : i);
}

void Bounds(void *data, float boxMin[3], float boxMax[3])
{
    const LandscapeMesh *m = static_cast<const LandscapeMesh *>(data);
    std::memcpy(boxMin, m->boxMin, sizeof(m->boxMin));
    std::memcpy(boxMax, m->boxMax, sizeof(m->boxMax));
}

int Count(void *data)
{
    return static_cast<const LandscapeMesh *>(data)->triangleCount;
}

void Fill(const LandscapeMesh *m, int i, LandscapeTriangle *out)
{
    std::memcpy(out->corners, m->corners + 9 * i, sizeof(out->corners));
    out->index = i;
    out->material = m->materials[i];
    // The record is the address of the mesh's own corner copy, valid until LandscapeMeshDestroy.
    out->record = m->corners + 9 * i;
}

int Triangle(void *data, int i, LandscapeTriangle *out)
{
    const LandscapeMesh *m = static_cast<const LandscapeMesh *>(data);
    if (i < 0 || i >= m->triangleCount)
        return 0;
    Fill(m, i, out);
    return 1;
}

void ForSphere(void *data, const float centre[3], float radius, LandscapeVisit visit, void *context)
{
    LandscapeMesh *m = static_cast<LandscapeMesh *>(data);
    if (!(radius >= 0) || !std::isfinite(centre[0]) || !std::isfinite(centre[2]))
        return;
    // A triangle may be listed in several cells; its stamp equal to query means it was already
    // seen. Raising query outdates all stamps at once. Zero is skipped because it is the stamp of
    // a triangle not seen yet.
    if (++m->query == 0) // wrapped: clear the stamps
    {
        std::memset(m->stamp, 0, size_t(m->triangleCount) * sizeof(unsigned));
        m->query = 1;
    }
    const int x0 = CellIndex(m, centre[0] - radius, 0), x1 = CellIndex(m, centre[0] + radius, 0);
    const int z0 = CellIndex(m, centre[2] - radius, 2), z1 = CellIndex(m, centre[2] + radius, 2);
    int n = 0;
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
        {
            const int cell = z * m->cellsX + x;
            for (int k = m->cellStart[cell]; k < m->cellStart[cell + 1]; ++k)
            {
                const int t = m->cellTriangles[k];
                if (m->stamp[t] == m->query)
                    continue;
                // Stamped before the test, so a rejected triangle is not tested again from another
                // cell, and found gets each triangle at most once and cannot outgrow
                // triangleCount.
                m->stamp[t] = m->query;
                float c[3][3];
                std::memcpy(c, m->corners + 9 * t, sizeof(c));
                if (SphereTouchesTriangle(centre, radius, c))
                    m->found[n++] = t;
            }
        }
    // The world reports its triangles in its own order.
    std::sort(m->found, m->found + n);
    // found is still being read while the visits run, so a visit must not start another query on
    // this mesh.
    for (int i = 0; i < n; ++i)
    {
        LandscapeTriangle t;
        Fill(m, m->found[i], &t);
        if (!visit(context, &t))
            return;
    }
}

// Gives the inclusive cell range of the triangle's box. Both passes of LandscapeMeshCreate use it,
// which keeps the counts and the filled entries equal.
void TriangleCells(const LandscapeMesh *m, int t, int &x0, int &x1, int &z0, int &z1)
{
    const float *c = m->corners + 9 * t;
    const float lx = std::min({c[0], c[3], c[6]}), hx = std::max({c[0], c[3], c[6]});
    const float lz = std::min({c[2], c[5], c[8]}), hz = std::max({c[2], c[5], c[8]});
    x0 = CellIndex(m, lx, 0);
    x1 = CellIndex(m, hx, 0);
    z0 = CellIndex(m, lz, 2);
    z1 = CellIndex(m, hz, 2);
}

} // namespace

bool SphereTouchesTriangle(const float centre[3], float radius, const float corners[3][3])
{
    // Exact contact counts as touching: squared distance 4 with radius 2 is true.
    return DistanceSquared(centre, corners) <= double(radius) * radius;
}

int LandscapeMeshCreate(LandscapeMesh *m, const float *corners, const int *materials,
                        int triangleCount)
{
    // Zeroed first so that LandscapeMeshDestroy can run after any failure below. Old contents are
    // not freed, so a mesh in use must be destroyed before it is created again.
    std::memset(m, 0, sizeof(*m));
    if (!corners || triangleCount <= 0)
        return 0;
    for (int i = 0; i < 9 * triangleCount; ++i)
        if (!std::isfinite(corners[i]))
            return 0;
    const size_t n = size_t(triangleCount);
    m->corners = static_cast<float *>(std::malloc(n * 9 * sizeof(float)));
    m->materials = static_cast<int *>(std::malloc(n * sizeof(int)));
    m->stamp = static_cast<unsigned *>(std::calloc(n, sizeof(unsigned)));
    m->found = static_cast<int *>(std::malloc(n * sizeof(int)));
    if (!m->corners || !m->materials || !m->stamp || !m->found)
    {
        LandscapeMeshDestroy(m);
        return 0;
    }
    std::memcpy(m->corners, corners, n * 9 * sizeof(float));
    for (size_t i = 0; i < n; ++i)
        m->materials[i] = materials ? materials[i] : 0;
    m->triangleCount = triangleCount;
    for (int a = 0; a < 3; ++a)
    {
        m->boxMin[a] = m->boxMax[a] = corners[a];
        for (size_t v = 0; v < 3 * n; ++v)
        {
            m->boxMin[a] = std::min(m->boxMin[a], corners[3 * v + a]);
            m->boxMax[a] = std::max(m->boxMax[a], corners[3 * v + a]);
        }
    }
    // About four triangles per cell on an even spread, at most 512 cells a side.
    const float w = std::max(m->boxMax[0] - m->boxMin[0], 1e-3f);
    // The small minimum keeps the cell size above zero for a world that is flat in x or z, such as
    // a single wall.
    const float d = std::max(m->boxMax[2] - m->boxMin[2], 1e-3f);
    // A 100 x 100 world of 400 triangles gives sqrt(10000 * 4 / 400) = 10, so 10 x 10 cells.
    m->cellSize = std::max(std::sqrt(w * d * 4.0f / float(n)), std::max(w, d) / 512.0f);
    m->cellsX = std::max(1, int(std::ceil(w / m->cellSize)));
    m->cellsZ = std::max(1, int(std::ceil(d / m->cellSize)));
    const size_t cells = size_t(m->cellsX) * size_t(m->cellsZ);
    m->cellStart = static_cast<int *>(std::calloc(cells + 1, sizeof(int)));
    if (!m->cellStart)
    {
        LandscapeMeshDestroy(m);
        return 0;
    }
    size_t entries = 0;
    for (int t = 0; t < triangleCount; ++t)
    {
        int x0, x1, z0, z1;
        TriangleCells(m, t, x0, x1, z0, z1);
        // Each count is stored one place further on, so that the running sum turns counts into
        // start offsets: counts 2, 0, 3 are held as 0, 2, 0, 3 and become 0, 2, 2, 5.
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                ++m->cellStart[z * m->cellsX + x + 1];
        entries += size_t(x1 - x0 + 1) * size_t(z1 - z0 + 1);
    }
    for (size_t c = 0; c < cells; ++c)
        m->cellStart[c + 1] += m->cellStart[c];
    m->cellTriangles = static_cast<int *>(std::malloc(std::max<size_t>(entries, 1) * sizeof(int)));
    int *fill = static_cast<int *>(std::malloc(cells * sizeof(int)));
    if (!m->cellTriangles || !fill)
    {
        std::free(fill);
        LandscapeMeshDestroy(m);
        return 0;
    }
    // fill holds the next free entry of each cell and moves on during the second pass, while
    // cellStart must keep the starts.
    std::memcpy(fill, m->cellStart, cells * sizeof(int));
    for (int t = 0; t < triangleCount; ++t)
    {
        int x0, x1, z0, z1;
        TriangleCells(m, t, x0, x1, z0, z1);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                m->cellTriangles[fill[z * m->cellsX + x]++] = t;
    }
    std::free(fill);
    return 1;
}

int LandscapeMeshCreateGrid(LandscapeMesh *mesh, int cellsX, int cellsZ, float cellSize, float x0,
                            float z0, const float *heights, int material)
{
    std::memset(mesh, 0, sizeof(*mesh));
    // The cap of 4096 a side keeps the count at 33554432 or less, and nine times that still fits
    // an int. The negated test also refuses a NaN size.
    if (cellsX <= 0 || cellsZ <= 0 || !(cellSize > 0) || !heights || cellsX > 4096 || cellsZ > 4096)
        return 0;
    const int count = 2 * cellsX * cellsZ;
    float *corners = static_cast<float *>(std::malloc(size_t(count) * 9 * sizeof(float)));
    int *materials = static_cast<int *>(std::malloc(size_t(count) * sizeof(int)));
    if (!corners || !materials)
    {
        std::free(corners);
        std::free(materials);
        return 0;
    }
    auto corner = [&](float *out, int i, int k)
    {
        out[0] = x0 + float(i) * cellSize;
        // A row holds one height more than it has cells: with cellsX = 2, point i = 1, k = 2 reads
        // heights[7].
        out[1] = heights[k * (cellsX + 1) + i];
        out[2] = z0 + float(k) * cellSize;
    };
    int t = 0;
    for (int k = 0; k < cellsZ; ++k)
        for (int i = 0; i < cellsX; ++i)
        {
            // Wound so that the normal, (b - a) x (c - b), points up.
            float *a = corners + 9 * t;
            corner(a, i, k);
            corner(a + 3, i, k + 1);
            corner(a + 6, i + 1, k + 1);
            materials[t++] = material;
            float *b = corners + 9 * t;
            corner(b, i, k);
            corner(b + 3, i + 1, k + 1);
            corner(b + 6, i + 1, k);
            materials[t++] = material;
        }
    // The mesh takes copies, so the temporary arrays are freed whatever the result.
    const int ok = LandscapeMeshCreate(mesh, corners, materials, count);
    std::free(corners);
    std::free(materials);
    return ok;
}

void LandscapeMeshDestroy(LandscapeMesh *m)
{
    std::free(m->corners);
    std::free(m->materials);
    std::free(m->cellStart);
    std::free(m->cellTriangles);
    std::free(m->stamp);
    std::free(m->found);
    // Clearing the pointers means a second call frees only nulls.
    std::memset(m, 0, sizeof(*m));
}

LandscapeSource LandscapeMeshSource(LandscapeMesh *mesh)
{
    LandscapeSource s;
    // The source keeps the mesh's address, so the mesh must neither move nor be destroyed while
    // the source is in use.
    s.data = mesh;
    s.bounds = Bounds;
    s.triangleCount = Count;
    s.triangle = Triangle;
    s.forSphere = ForSphere;
    return s;
}
