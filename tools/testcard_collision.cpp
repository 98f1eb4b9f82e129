// The test card's collision scene: a generated terrain (a geometry of
// 1,536 triangles with a tree from the collision builder) seen from above,
// shaded by height. A grid of downward line probes tints the triangles they
// hit orange; a sphere circling over the terrain tints the triangles it
// gathers blue. Everything is drawn with immediate-mode 2D, the terrain's x
// and y being screen pixels (the caller sets flat, untextured drawing).
#include "tools/testcard_collision.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/badevice.h"

namespace
{
constexpr int kColumns = 32, kRows = 24;
constexpr float kLeft = 40, kTop = 60, kCellX = 22.5f, kCellY = 20;

float Height(float x, float y) { return 30 * std::sin(x * 0.012f) + 20 * std::cos(y * 0.017f); }

VnUInt32 Argb(int r, int g, int b) { return 0xFF000000u | (VnUInt32)r << 16 | (VnUInt32)g << 8 | (VnUInt32)b; }

VnIm2DVertex Vertex(const VnV3d &p, VnUInt32 colour)
{
    VnIm2DVertex v = {};
    v.x = p.x;
    v.y = p.y;
    v.z = vnInstance->dOpenDevice.zBufferNear;
    v.rhw = 1.0f;
    v.emissiveColor = colour;
    return v;
}

VpIntersection *Mark(VpIntersection *is, VpCollisionTriangle *t, VnReal, void *data)
{
    auto *marks = static_cast<std::vector<VnUInt8> *>(data);
    (*marks)[static_cast<size_t>(t->index)] |= is->type == vpINTERSECTLINE ? 1 : 2;
    return is;
}
} // namespace

struct SceneCollision
{
    VpGeometry *terrain = nullptr;
    VpAtomic *atomic = nullptr;
    int frame = 0;
};

bool CollisionSceneAttach() { return VpWorldPluginAttach() && VpCollisionPluginAttach(); }

SceneCollision *OpenSceneCollision()
{
    auto *s = new SceneCollision;
    const int vertices = (kColumns + 1) * (kRows + 1);
    s->terrain = VpGeometryCreate(vertices, 2 * kColumns * kRows, vpGEOMETRYPOSITIONS);
    s->atomic = VpAtomicCreate();
    if (!s->terrain || !s->atomic)
    {
        CloseSceneCollision(s);
        return nullptr;
    }
    VnV3d *v = s->terrain->morphTarget[0].verts;
    for (int j = 0; j <= kRows; ++j)
        for (int i = 0; i <= kColumns; ++i)
        {
            const float x = kLeft + kCellX * static_cast<float>(i), y = kTop + kCellY * static_cast<float>(j);
            v[j * (kColumns + 1) + i] = {x, y, Height(x, y)};
        }
    // Screen y runs down, so (x, y) -> (x + 1, y) -> (x, y + 1) faces -z:
    // the triangles are wound the other way to face up (+z), towards probes
    // coming down.
    VpTriangle *t = s->terrain->triangles;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i)
        {
            const auto a = static_cast<VnUInt16>(j * (kColumns + 1) + i);
            const auto b = static_cast<VnUInt16>(a + 1), c = static_cast<VnUInt16>(a + kColumns + 1),
                       d = static_cast<VnUInt16>(c + 1);
            *t++ = {{a, b, c}, 0};
            *t++ = {{b, d, c}, 0};
        }
    VnSphere sphere;
    VpMorphTargetCalcBoundingSphere(&s->terrain->morphTarget[0], &sphere);
    s->terrain->morphTarget[0].boundingSphere = sphere;
    if (!VpCollisionGeometryBuildData(s->terrain, 6))
    {
        CloseSceneCollision(s);
        return nullptr;
    }
    VpAtomicSetGeometry(s->atomic, s->terrain, 0);
    return s;
}

void DrawSceneCollision(SceneCollision *s)
{
    const VnDevice &device = vnInstance->dOpenDevice;
    const int triangles = s->terrain->numTriangles;
    std::vector<VnUInt8> marks(static_cast<size_t>(triangles), 0);

    // Probes every 60 x 60 pixels, 200 units from above to 200 below.
    for (float y = kTop + 10; y < kTop + kRows * kCellY; y += 60)
        for (float x = kLeft + 10; x < kLeft + kColumns * kCellX; x += 60)
        {
            VpIntersection is = {};
            is.type = vpINTERSECTLINE;
            is.shape.line = {{x, y, 200}, {x, y, -200}};
            VpAtomicForAllIntersections(s->atomic, &is, Mark, &marks);
        }
    // The sphere circles the middle of the terrain.
    const float angle = 0.03f * static_cast<float>(s->frame++);
    const VnV3d centre = {400 + 220 * std::cos(angle), 300 + 150 * std::sin(angle), 0};
    VpIntersection ball = {};
    ball.type = vpINTERSECTSPHERE;
    ball.shape.sphere = {{centre.x, centre.y, Height(centre.x, centre.y)}, 55};
    VpAtomicForAllIntersections(s->atomic, &ball, Mark, &marks);

    const VnV3d *v = s->terrain->morphTarget[0].verts;
    std::vector<VnIm2DVertex> batch;
    for (int i = 0; i < triangles; ++i)
    {
        const VpTriangle &tri = s->terrain->triangles[i];
        const float h = (v[tri.vertIndex[0]].z + v[tri.vertIndex[1]].z + v[tri.vertIndex[2]].z) / 3;
        const int shade = 90 + static_cast<int>(h * 1.5f);
        VnUInt32 colour = Argb(shade / 2, shade, shade / 2);
        if (marks[static_cast<size_t>(i)] & 2)
            colour = Argb(60, 110, 230);
        else if (marks[static_cast<size_t>(i)] & 1)
            colour = Argb(240, 150, 40);
        for (VnUInt16 k : tri.vertIndex)
            batch.push_back(Vertex(v[k], colour));
        if (batch.size() >= 3 * 256 || i + 1 == triangles)
        {
            device.fpIm2DRenderPrimitive(vnPRIMTYPETRILIST, batch.data(), static_cast<VnInt32>(batch.size()));
            batch.clear();
        }
    }
    // The sphere's outline.
    std::vector<VnIm2DVertex> ring;
    for (int k = 0; k < 48; ++k)
        for (int e = 0; e < 2; ++e)
        {
            const float a = 6.2831853f * static_cast<float>(k + e) / 48;
            ring.push_back(Vertex({centre.x + 55 * std::cos(a), centre.y + 55 * std::sin(a), 0}, Argb(255, 255, 255)));
        }
    device.fpIm2DRenderPrimitive(vnPRIMTYPELINELIST, ring.data(), static_cast<VnInt32>(ring.size()));
}

void CloseSceneCollision(SceneCollision *s)
{
    if (!s)
        return;
    if (s->atomic)
        VpAtomicDestroy(s->atomic);
    if (s->terrain)
        VpGeometryDestroy(s->terrain);
    delete s;
}
