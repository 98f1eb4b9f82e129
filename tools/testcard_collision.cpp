// The test card's collision scene: a generated terrain (a geometry of
// 1,536 triangles with a tree from the collision builder) seen from above,
// shaded by height. A grid of downward line probes tints the triangles they
// hit orange; a sphere circling over the terrain tints the triangles it
// gathers blue; a flag at the bottom right waves through a delta-morph
// target whose weight the plug-in plays back and forth; below the terrain a
// world sector drawn by the lightmap pipeline shows its checkerboard
// lightmap (a name no dictionary holds). The rest is drawn with immediate-mode 2D, the terrain's x
// and y being screen pixels (the caller sets flat, untextured drawing).
#include "tools/testcard_collision.h"
#include "tools/testcard_camera.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/gridworld.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/plugin/ltmap/vpltmap.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"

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

// The flag: a strip of kFlagCells quads whose top edge the target lifts.
constexpr int kFlagCells = 8;
constexpr float kFlagLeft = 600, kFlagTop = 520, kFlagCell = 20, kFlagHeight = 40;

void Put(std::vector<VnUInt8> &out, VnUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<VnUInt8>(v >> (8 * i)));
}
void PutReal(std::vector<VnUInt8> &out, float f)
{
    VnUInt32 v;
    std::memcpy(&v, &f, 4);
    Put(out, v);
}

// The extension chunk holding one delta target over the flag's top row
// (vertices 0..kFlagCells), written as a model file carries it.
std::vector<VnUInt8> FlagTargetChunk()
{
    const VnUInt32 top = kFlagCells + 1;
    std::vector<VnUInt8> body;
    Put(body, 1);                                   // targets
    Put(body, 5);                                   // name length
    for (char c : {'w', 'a', 'v', 'e', '\0'})
        body.push_back(static_cast<VnUInt8>(c));
    Put(body, vpDMORPHPOSITIONS);
    Put(body, vpGEOMETRYLOCKVERTICES);
    Put(body, 2);                                   // mask runs
    Put(body, top);                                 // masked vertices
    body.push_back(static_cast<VnUInt8>(0x80 | top)); // the top row moves
    body.push_back(static_cast<VnUInt8>(top));        // the bottom row stays
    for (VnUInt32 k = 0; k < top; ++k)
    {
        PutReal(body, 0);
        PutReal(body, -18 * std::sin(0.8f * static_cast<float>(k)));
        PutReal(body, 0);
    }
    for (int i = 0; i < 4; ++i)
        PutReal(body, 0);
    std::vector<VnUInt8> sub, out;
    Put(sub, vpIDDMORPHPLUGIN);
    Put(sub, static_cast<VnUInt32>(body.size()));
    Put(sub, _vnStreamEncodeVersion(0x36003, 0xFFFF));
    sub.insert(sub.end(), body.begin(), body.end());
    Put(out, vnCHUNKEXTENSION);
    Put(out, static_cast<VnUInt32>(sub.size()));
    Put(out, _vnStreamEncodeVersion(0x36003, 0xFFFF));
    out.insert(out.end(), sub.begin(), sub.end());
    return out;
}

// Weight 0 to 1 in a second and back, looping.
VpDMorphFrame flagFrames[2] = {{0, 1, 1, 1, 1}, {1, 0, 1, 1, 0}};
VpDMorphAnimationTarget flagTarget = {2, flagFrames};
VpDMorphAnimation flagAnimation = {1, &flagTarget};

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
    VpGeometry *flag = nullptr;
    VpAtomic *flagAtomic = nullptr;
    VpWorld *lit = nullptr;
    VnCamera *camera = nullptr;
    VnFrame *cameraFrame = nullptr;
    int frame = 0;
};

bool CollisionSceneAttach()
{
    return VpWorldPluginAttach() && VpCollisionPluginAttach() && VpDMorphPluginAttach() && VpLightMapPluginAttach();
}

namespace
{
// A world of one sector: a strip facing the camera 10 units ahead, placed to
// show in the band below the terrain at the left (the camera's right runs to
// the screen's left), with a second texture set for the lightmap.
VpWorld *MakeLitStrip()
{
    const float x0 = 4.5f, x1 = 1.0f, y0 = -3.7f, y1 = -3.05f, z = 10;
    const VnUInt32 format = vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED2;
    std::vector<VnUInt8> sector, st, material, materialStruct, listStruct, list, sectorChunk, body, world, empty;
    auto chunk = [](std::vector<VnUInt8> &out, VnUInt32 type, const std::vector<VnUInt8> &b) {
        Put(out, type);
        Put(out, static_cast<VnUInt32>(b.size()));
        Put(out, _vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD));
        out.insert(out.end(), b.begin(), b.end());
    };
    Put(sector, 0);
    Put(sector, 2);
    Put(sector, 4);
    for (float f : {x1, y0, z, x0, y1, z}) // smallest corner, then largest
        PutReal(sector, f);
    Put(sector, 0);
    Put(sector, 0);
    const float corners[4][2] = {{x0, y1}, {x1, y1}, {x0, y0}, {x1, y0}};
    for (const auto &c : corners)
        for (float f : {c[0], c[1], z})
            PutReal(sector, f);
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int set = 0; set < 2; ++set)
        for (const auto &t : uv)
        {
            PutReal(sector, t[0]);
            PutReal(sector, t[1]);
        }
    // Triangles (0, 1, 2) and (1, 3, 2), material 0: each word's low half first.
    Put(sector, 1u << 16 | 0);
    Put(sector, 0u << 16 | 2);
    Put(sector, 3u << 16 | 1);
    Put(sector, 0u << 16 | 2);
    Put(st, 1);
    for (int i = 0; i < 3; ++i)
        PutReal(st, 0);
    for (VnUInt32 w : {2u, 4u, 0u, 1u, 0u, format})
        Put(st, w);
    for (float f : {x0, y1, z, x1, y0, z}) // largest corner, then smallest
        PutReal(st, f);
    Put(materialStruct, 0);
    Put(materialStruct, 0xFFFFFFFFu);
    Put(materialStruct, 0);
    Put(materialStruct, 0);
    for (float f : {1.0f, 0.0f, 1.0f})
        PutReal(materialStruct, f);
    chunk(material, vnCHUNKSTRUCT, materialStruct);
    chunk(material, vnCHUNKEXTENSION, empty);
    Put(listStruct, 1);
    Put(listStruct, 0xFFFFFFFFu);
    chunk(list, vnCHUNKSTRUCT, listStruct);
    chunk(list, vpCHUNKMATERIAL, material);
    chunk(sectorChunk, vnCHUNKSTRUCT, sector);
    chunk(sectorChunk, vnCHUNKEXTENSION, empty);
    chunk(body, vnCHUNKSTRUCT, st);
    chunk(body, vpCHUNKMATLIST, list);
    chunk(body, vpCHUNKWORLDSECTOR, sectorChunk);
    chunk(body, vnCHUNKEXTENSION, empty);
    chunk(world, vpCHUNKWORLD, body);
    return gridworld::Read(world);
}

VpWorldSector *LightMapSector(VpWorldSector *sector, void *)
{
    VpLightMapObject *e = _vpLightMapWorldSectorData(sector);
    if (!e)
        return sector;
    e->flags = 1;
    e->size = 16;
    if (_vpLightMapFindOrMake(e, "testcard_lm"))
        sector->pipeline = VpLightMapGetWorldSectorPipeline();
    return sector;
}

bool OpenLitStrip(SceneCollision *s, VnCamera *camera)
{
    s->lit = MakeLitStrip();
    s->cameraFrame = VnFrameCreate();
    if (!s->lit || !s->cameraFrame || !camera)
        return false;
    VpWorldForAllWorldSectors(s->lit, LightMapSector, nullptr);
    VnMatrix &m = s->cameraFrame->modelling;
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {0, 0, 0};
    m.flags = 0;
    VnFrameUpdateObjects(s->cameraFrame);
    AimTestCardCamera(camera, s->cameraFrame, 60);
    VpWorldAddCamera(s->lit, camera);
    s->camera = camera;
    return true;
}
} // namespace

namespace
{
bool OpenFlag(SceneCollision *s)
{
    const int top = kFlagCells + 1;
    s->flag = VpGeometryCreate(2 * top, 2 * kFlagCells, vpGEOMETRYPOSITIONS);
    s->flagAtomic = VpAtomicCreate();
    if (!s->flag || !s->flagAtomic)
        return false;
    VnV3d *v = s->flag->morphTarget[0].verts;
    for (int i = 0; i < top; ++i)
    {
        const float x = kFlagLeft + kFlagCell * static_cast<float>(i);
        v[i] = {x, kFlagTop, 0};
        v[top + i] = {x, kFlagTop + kFlagHeight, 0};
    }
    VpTriangle *t = s->flag->triangles;
    for (int i = 0; i < kFlagCells; ++i)
    {
        const auto a = static_cast<VnUInt16>(i), b = static_cast<VnUInt16>(i + 1),
                   c = static_cast<VnUInt16>(top + i), d = static_cast<VnUInt16>(top + i + 1);
        *t++ = {{a, b, c}, 0};
        *t++ = {{b, d, c}, 0};
    }
    std::vector<VnUInt8> bytes = FlagTargetChunk();
    VnMemory m = {bytes.data(), static_cast<VnUInt32>(bytes.size())};
    VnStream *stream = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    const bool read = stream && _vnPluginRegistryReadDataChunks(&geometryTKList, stream, s->flag);
    if (stream)
        VnStreamClose(stream, nullptr);
    if (!read)
        return false;
    VpAtomicSetGeometry(s->flagAtomic, s->flag, 0);
    return VpDMorphAtomicSetAnimation(s->flagAtomic, &flagAnimation) != nullptr;
}

void DrawFlag(SceneCollision *s)
{
    VpDMorphAtomicAddTime(s->flagAtomic, 1.0f / 60.0f);
    // The plug-in's render blends the new weight into the shared vertices.
    _vpDMorphAtomicRender(s->flagAtomic);
    const VnV3d *v = s->flag->morphTarget[0].verts;
    std::vector<VnIm2DVertex> batch;
    for (int i = 0; i < s->flag->numTriangles; ++i)
        for (VnUInt16 k : s->flag->triangles[i].vertIndex)
            batch.push_back(Vertex(v[k], Argb(220, 40, 60)));
    vnInstance->dOpenDevice.fpIm2DRenderPrimitive(vnPRIMTYPETRILIST, batch.data(), static_cast<VnInt32>(batch.size()));
}
} // namespace

SceneCollision *OpenSceneCollision(VnCamera *camera)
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
    if (!OpenFlag(s) || !OpenLitStrip(s, camera))
    {
        CloseSceneCollision(s);
        return nullptr;
    }
    return s;
}

void DrawSceneCollision(SceneCollision *s)
{
    const VnDevice &device = vnInstance->dOpenDevice;
    // The lightmapped sector first, then flat untextured drawing again.
    VpWorldRender(s->lit);
    device.fpRenderStateSet(vnRSTEXTURERASTER, nullptr);
    device.fpRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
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
    DrawFlag(s);
}

void CloseSceneCollision(SceneCollision *s)
{
    if (!s)
        return;
    if (s->lit)
    {
        if (s->camera)
            VpWorldRemoveCamera(s->lit, s->camera);
        VpWorldDestroy(s->lit);
    }
    if (s->camera)
        VnCameraSetFrame(s->camera, nullptr);
    if (s->cameraFrame)
        VnFrameDestroy(s->cameraFrame);
    if (s->flagAtomic)
        VpAtomicDestroy(s->flagAtomic);
    if (s->flag)
        VpGeometryDestroy(s->flag);
    if (s->atomic)
        VpAtomicDestroy(s->atomic);
    if (s->terrain)
        VpGeometryDestroy(s->terrain);
    delete s;
}
