// Debug wire shapes through immediate-mode 3D.
#include "framework/DebugShapes.h"

#include <cmath>
#include <vector>

#include "vnsdk/src/pipe/p2/baim3d.h"

namespace
{
// Line list: every two indices make a separate segment, as kBoxEdges needs. The polyline below
// joins each vertex to the one before it.
constexpr VnUInt32 kLineList = 1;
constexpr VnUInt32 kPolyLine = 2;
constexpr VnUInt32 kTransformFlags = vnIM3DTRANSFORMNOALPHA;
constexpr int kCirclePoints = 101;           // the last point closes the circle
constexpr float kCircleStep = 0.06283186f;   // 2 pi / 100

// Twelve edges as index pairs. The two corners of a pair differ in a single bit, so 1, 3 runs
// along y. The first four pairs close the low z face, the next four the high one, and the last
// four join them.
const VnUInt16 kBoxEdges[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7};

// Packs to alpha, red, green, blue from the top byte down: opaque red (255, 0, 0, 255) becomes
// 0xFFFF0000.
VnUInt32 Pack(VnRGBA c)
{
    return VnUInt32(c.alpha) << 24 | VnUInt32(c.red) << 16 | VnUInt32(c.green) << 8 | VnUInt32(c.blue);
}

VnIm3DVertex Vertex(float x, float y, float z, VnUInt32 colour)
{
    VnIm3DVertex v = {};
    v.objVertex = {x, y, z};
    v.color = colour;
    return v;
}

// A null matrix means the vertices are already in world space. When the transform fails, neither
// the render call nor VnIm3DEnd may run, since End closes only a transform that succeeded.
void DrawLines(std::vector<VnIm3DVertex> &vertices, VnMatrix *matrix, VnUInt32 primitive,
               const VnUInt16 *indices = nullptr, VnUInt32 indexCount = 0)
{
    if (vertices.empty() || !VnIm3DTransform(vertices.data(), VnUInt32(vertices.size()), matrix, kTransformFlags))
        return;
    if (indices)
        VnIm3DRenderIndexedPrimitive(primitive, const_cast<VnUInt16 *>(indices), indexCount);
    else
        VnIm3DRenderPrimitive(primitive);
    VnIm3DEnd();
}

// Corner k of the box between lo and hi: bit 0 picks x, bit 1 y, bit 2 z.
void DrawBox(VnMatrix *matrix, const float lo[3], const float hi[3], VnRGBA colour)
{
    const VnUInt32 c = Pack(colour);
    std::vector<VnIm3DVertex> v;
    // Corner 5 is binary 101, so it takes hi x, lo y and hi z. kBoxEdges relies on this numbering.
    for (int k = 0; k < 8; ++k)
        v.push_back(Vertex(k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2], c));
    DrawLines(v, matrix, kLineList, kBoxEdges, 24);
}

void DrawCentredBox(VnMatrix *matrix, float sx, float sy, float sz, VnRGBA colour)
{
    const float hi[3] = {sx * 0.5f, sy * 0.5f, sz * 0.5f};
    const float lo[3] = {-hi[0], -hi[1], -hi[2]};
    DrawBox(matrix, lo, hi, colour);
}

// A circle of `radius` around `centre` in the plane of the axes a and b.
void AddCircle(std::vector<VnIm3DVertex> &v, const VnV3d &centre, int a, int b, float radius, VnUInt32 c)
{
    // Each angle is computed from k rather than summed, so rounding doesn't build up. The circle
    // starts and ends at +radius on axis a, which is where a polyline enters and leaves it.
    for (int k = 0; k < kCirclePoints; ++k)
    {
        float p[3] = {centre.x, centre.y, centre.z};
        p[a] += radius * std::cos(float(k) * kCircleStep);
        p[b] += radius * std::sin(float(k) * kCircleStep);
        v.push_back(Vertex(p[0], p[1], p[2], c));
    }
}
} // namespace

void DrawDebugBox(VnMatrix *matrix, const float size[3], VnRGBA colour)
{
    DrawCentredBox(matrix, size[0], size[1], size[2], colour);
}

void DrawDebugBoxCorners(VnMatrix *matrix, const float box[6], VnRGBA colour)
{
    // Only the extents count, so the corners may come in either order and their position is
    // dropped: x from 5 to 2 gives length 3, drawn from -1.5 to 1.5.
    DrawCentredBox(matrix, std::fabs(box[3] - box[0]), std::fabs(box[4] - box[1]), std::fabs(box[5] - box[2]),
                   colour);
}

void DrawDebugBounds(const float box[6], VnRGBA colour) { DrawBox(nullptr, box, box + 3, colour); }

void DrawDebugCylinder(VnMatrix *matrix, float radius, float height, VnRGBA colour)
{
    const VnUInt32 c = Pack(colour);
    const float h = height * 0.5f;
    // One connected line: the three circles, then the four sides, each side
    // walked down and back so the line stays on the surface.
    std::vector<VnIm3DVertex> v;
    // Each circle starts and ends at (radius, 0, z), so the links from circle to circle, and on to
    // the first side, run straight along that side.
    for (float z : {h, -h, 0.0f})
        AddCircle(v, {0.0f, 0.0f, z}, 0, 1, radius, c);
    const float sides[4][2] = {{radius, 0.0f}, {-radius, 0.0f}, {0.0f, radius}, {0.0f, -radius}};
    for (const auto &s : sides)
    {
        v.push_back(Vertex(s[0], s[1], h, c));
        v.push_back(Vertex(s[0], s[1], -h, c));
        v.push_back(Vertex(s[0], s[1], h, c));
    }
    DrawLines(v, matrix, kPolyLine);
}

void DrawDebugSphere(const VnMatrix *matrix, float radius, VnRGBA colour)
{
    if (!matrix)
        return;
    const VnUInt32 c = Pack(colour);
    std::vector<VnIm3DVertex> v;
    // Only the matrix position is used, and it is already added to the points, hence the null
    // matrix in DrawLines. The first two circles both start at +x and so join without a gap.
    AddCircle(v, matrix->pos, 0, 1, radius, c);
    AddCircle(v, matrix->pos, 0, 2, radius, c);
    AddCircle(v, matrix->pos, 1, 2, radius, c);
    DrawLines(v, nullptr, kPolyLine);
}

void DrawDebugSpline(const VpSpline *spline, VnRGBA colour)
{
    if (!spline || !spline->ctrlPoints || spline->numCtrlPoints <= 0)
        return;
    // Even points get red and blue exchanged and odd points the colour as given, which lets
    // neighbouring control points be told apart. A colour with equal red and blue shows no change.
    const VnRGBA swapped = {colour.blue, colour.green, colour.red, colour.alpha};
    std::vector<VnIm3DVertex> v;
    for (VnInt32 i = 0; i < spline->numCtrlPoints; ++i)
    {
        const VnV3d &p = spline->ctrlPoints[i];
        v.push_back(Vertex(p.x, p.y, p.z, Pack(i & 1 ? colour : swapped)));
    }
    DrawLines(v, nullptr, kPolyLine);
}

void DrawDebugAxes(const VnMatrix *matrix)
{
    if (!matrix)
        return;
    const VnV3d &p = matrix->pos;
    const struct
    {
        const VnV3d &dir;
        VnUInt32 colour;
    } axes[] = {{matrix->up, 0xFF0000FFu}, {matrix->at, 0xFF00FF00u}, {matrix->right, 0xFFFF0000u}};
    std::vector<VnIm3DVertex> v;
    for (const auto &a : axes)
    {
        // In the connected line, each axis after the first begins by going back to the position,
        // retracing the previous axis. The vectors are not normalised, so a scaled matrix shows
        // longer or shorter axes.
        v.push_back(Vertex(p.x, p.y, p.z, a.colour));
        v.push_back(Vertex(p.x + a.dir.x, p.y + a.dir.y, p.z + a.dir.z, a.colour));
    }
    DrawLines(v, nullptr, kPolyLine);
}
