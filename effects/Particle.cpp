/*
 * Runs the particle kinds and holds what they share: a base class with records, texture and
 * buffers, helpers for chance, fading, collision and colour, and entry points that forward to a
 * kind by index. ParticleSetup fills the list first. ParticleUpdateAll then moves the emission
 * timer, the billboard bases, the sources on a tick, and the kinds; RenderEffects draws the kinds
 * whose draw count is not zero. Emitting adds records, and the draw count has to follow before the
 * buffers can grow. ParticleDestroyAll takes everything down, with companions and sources before
 * the kinds.
 */
#include "effects/Particle.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "effects/BalconyDebrisParticle.h"
#include "effects/BloodParticle.h"
#include "effects/BlueExhaustParticle.h"
#include "effects/ChimneySmokeParticle.h"
#include "effects/DarkExhaustParticle.h"
#include "effects/DirtParticle.h"
#include "effects/DropletParticle.h"
#include "effects/ExplosionParticle.h"
#include "effects/ExhaustParticle.h"
#include "effects/FlameParticle.h"
#include "effects/GlassShardParticle.h"
#include "effects/GrassParticle.h"
#include "effects/GravelParticle.h"
#include "effects/HydrantSprayParticle.h"
#include "effects/ImpactDecalParticle.h"
#include "effects/ImpactSparkParticle.h"
#include "effects/LampGlowParticle.h"
#include "effects/ParticleSource.h"
#include "effects/RainParticle.h"
#include "effects/SandParticle.h"
#include "effects/ScorchDecalParticle.h"
#include "effects/ShockwaveParticle.h"
#include "effects/SludgeParticle.h"
#include "effects/SmokePuffParticle.h"
#include "effects/SparkParticle.h"
#include "effects/StampShatterParticle.h"
#include "effects/SunRings.h"
#include "effects/TorchSmokeParticle.h"
#include "effects/WaterSprayParticle.h"
#include "effects/WheelSmokeParticle.h"
#include "effects/WoodChipParticle.h"
#include "effects/WoodSplinterParticle.h"
#include "effects/WreckDebrisParticle.h"
#include "effects/WreckParticle.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

// TurnBases rewrites these from the camera at each update; until there is a camera the unturned
// axes here apply.
BillboardBasis BillboardBases[7] = {
    {{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},
    {{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}};
// In degrees, kept between 0 and 360 by TurnBases.
float BillboardAngles[7] = {};
PtrArray<Particle *> ParticleKinds(6);
int32_t ParticleAlwaysOn = 0;
// Counts down in seconds; a value below zero marks an emission tick.
float ParticleEmissionTimer = 0.075f;
ParticleCompanion ParticleCompanions[kCompanionCount] = {};

namespace
{
// Left and right u of three pictures side by side; the last quarter of the texture is not used.
constexpr float kAtlasColumns[3][2] = {{0.0f, 0.25f}, {0.26f, 0.5f}, {0.51f, 0.75f}};

// The nearest hit of a collision line, by fraction.
struct NearestHit
{
    float fraction;
    int32_t hit;
    VnV3d normal;
};

// Distances are fractions of the line, so the smallest is the hit nearest its start. Returning
// `is` keeps the search going, because a later triangle may be nearer.
VpIntersection *KeepNearest(VpIntersection *is, VpWorldSector *, VpCollisionTriangle *triangle, VnReal distance,
                            void *data)
{
    NearestHit *h = static_cast<NearestHit *>(data);
    if (distance >= 0.0f && distance < h->fraction)
    {
        h->fraction = distance;
        h->hit = 1;
        if (triangle)
            h->normal = triangle->normal;
    }
    return is;
}

// A hit counts only below `initial`, so 1 takes hits short of the line's end and 2 takes one at
// the very end too. Without a world the answer is no hit and an upward normal.
NearestHit CastLine(VpWorld *world, const VnV3d &from, const VnV3d &to, float initial)
{
    NearestHit h = {initial, 0, {0, 1, 0}};
    if (!world)
        return h;
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    is.shape.line.start = from;
    is.shape.line.end = to;
    VpCollisionWorldForAllIntersections(world, &is, KeepNearest, &h);
    return h;
}

// The average of `count` texels at random places of the raster.
int32_t SampleRaster(VnRaster *raster, int32_t count, uint8_t out[3])
{
    // The texels are read from an image made of the raster, which has to be destroyed on the way
    // out. `out` is written only when that image has pixels.
    VnImage *image = raster ? _vnImageCreateFromRaster(raster) : nullptr;
    if (!image)
        return 0;
    int32_t sum[3] = {0, 0, 0};
    if (image->width > 0 && image->height > 0 && image->pixels)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const int32_t x = WinRand() % image->width, y = WinRand() % image->height;
            // `stride` counts bytes, so the row is found before the cast and x is added after it
            // in whole pixels.
            const VnRGBA *px = reinterpret_cast<const VnRGBA *>(image->pixels + size_t(y) * image->stride) + x;
            sum[0] += px->red;
            sum[1] += px->green;
            sum[2] += px->blue;
        }
        // `count` must be above zero here; the callers pass 5 and 6.
        for (int k = 0; k < 3; ++k)
            out[k] = uint8_t(sum[k] / count);
    }
    VnImageDestroy(image);
    return 1;
}

VnRaster *MaterialRaster(const VpMaterial *material)
{
    const VnTexture *t = material ? VpMaterialGetTexture(material) : nullptr;
    return t ? VnTextureGetRaster(t) : nullptr;
}

VnFrame *CameraFrame(SCENE *scene)
{
    return scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
}

void *State(uintptr_t v) { return reinterpret_cast<void *>(v); }
} // namespace

// ---- The base ----

Particle::Particle(SCENE *s, const char *textureName) : scene(s)
{
    // All of this kind's records come from this list, so it has to outlive them.
    records = VnFreeListCreate(int32_t(sizeof(ParticleRecord)), 64, 0, 0);
    if (textureName && *textureName)
    {
        texture = VnTextureRead(textureName, nullptr);
        if (!texture)
            Log("Particle: no texture %s, drawn untextured", textureName);
        else
        {
            // The dictionary that took a freshly read texture keeps that
            // reference; the kind holds one of its own and gives it back.
            if (texture->refCount == 1 && VnTexDictionaryGetCurrent())
                VnTextureAddRef(texture);
            raster = VnTextureGetRaster(texture);
        }
    }
}

// Clear gives the records back to the free list, so it must run before that list is destroyed.
Particle::~Particle()
{
    Clear();
    live.RemoveAll();
    FreeBuffers();
    if (records)
        VnFreeListDestroy(records);
    records = nullptr;
    if (texture)
        VnTextureDestroy(texture);
    texture = nullptr;
    raster = nullptr;
}

// A kind overrides the operations it answers. These defaults emit nothing, so an operation sent to
// a kind that lacks it has no effect.
int32_t Particle::Emit0(const VnV3d *, const VnV3d *, const VnRGBA *, float) { return 0; }
int32_t Particle::Emit1(VnFrame *, int32_t, const VnV3d *, float) { return 0; }
int32_t Particle::Emit2(VnFrame *, const VnMatrix *, int32_t, int32_t) { return 0; }
int32_t Particle::Emit3(VnFrame *, const VnMatrix *, int32_t) { return 0; }
int32_t Particle::Emit4(VnFrame *, const VnMatrix *) { return 0; }
int32_t Particle::Emit6(const VnV3d *, const VnV3d *, float) { return 0; }
int32_t Particle::Emit7(const VnMatrix *, const VnV3d *, float) { return 0; }
int32_t Particle::Emit10(VpClump *, VpClump *, int32_t *) { return 0; }
int32_t Particle::Emit11(VpClump *) { return 0; }
int32_t Particle::Emit12(const VnV3d *, float) { return 0; }
int32_t Particle::Emit13(const VnV3d *) { return 0; }
int32_t Particle::Emit14(const VnMatrix *) { return 0; }
int32_t Particle::Emit15(VnFrame *, float) { return 0; }
int32_t Particle::Emit17(VnRaster *) { return 0; }
int32_t Particle::Emit18(VnFrame *) { return 0; }

// The plain step for kinds without their own. Fade takes t as 1 at birth and 0 at death. Size
// grows by a share per second: with growth 1 a step of 0.05 s multiplies it by 1.05.
int32_t Particle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->alpha = uint8_t(Fade(alphaBirth, alphaDeath, t));
        p->grey = uint8_t(Fade(p->greyBirth, p->greyDeath, t));
        p->position.x += p->velocity.x * dt;
        p->position.y += p->velocity.y * dt;
        p->position.z += p->velocity.z * dt;
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

int32_t Particle::Render() { return 1; }

// Frees the records but keeps the buffers and their capacity for the next emission.
int32_t Particle::Clear()
{
    for (int32_t i = 0; i < live.count; ++i)
        FreeRecord(live.data[i]);
    live.count = 0;
    drawCount = 0;
    return 1;
}

// Returns a record already in the live list, or null at the cap or when memory runs out. Emitters
// have to test for null and stop.
ParticleRecord *Particle::NewRecord()
{
    if (live.count >= kParticleMaxLive)
    {
        // Logged once per kind, as a full kind would otherwise log at each emission.
        if (!capLogged)
            Log("Particle kind %i: %i particles live, further emissions dropped", int(kindIndex),
                int(kParticleMaxLive));
        capLogged = 1;
        return nullptr;
    }
    void *memory = records ? VnFreeListAlloc(records, 0) : nullptr;
    if (!memory)
        return nullptr;
    // The block may hold a dead record's bytes, so a fresh record with default values is built in
    // its place.
    ParticleRecord *p = new (memory) ParticleRecord{};
    // When the list cannot take the record its block goes back at once; nothing else would hold a
    // pointer to it.
    if (live.Add(p) < 0)
    {
        VnFreeListFree(records, p);
        return nullptr;
    }
    return p;
}

// No destructor is run on the record, so a record must not own memory or references.
void Particle::FreeRecord(ParticleRecord *record)
{
    if (record && records)
        VnFreeListFree(records, record);
}

int32_t Particle::BuildBuffers() { return BuildQuadBuffers(1.0f, 1.0f); }

// Capacity only rises here. It must be set before BuildBuffers runs, because the builders take
// their sizes from it: 30 quads to draw with a capacity of 20 lead to new buffers of 120 vertices
// and 180 indices.
void Particle::GrowBuffers()
{
    if (drawCount <= capacity)
        return;
    capacity = drawCount;
    FreeBuffers();
    BuildBuffers();
}

void Particle::FreeBuffers()
{
    std::free(vertices);
    std::free(indices);
    vertices = nullptr;
    indices = nullptr;
    heldVertices = heldIndices = 0;
}

// Leaves both buffers or neither: when the indices fail the vertices are freed again. Counts of
// zero become 1, so a null pointer means failure and not an empty request. The old contents are
// lost, and the new ones start as zeros.
bool Particle::AllocateBuffers(int32_t vertexCount, int32_t indexCount)
{
    FreeBuffers();
    vertices = static_cast<VnIm3DVertex *>(std::calloc(size_t(vertexCount > 0 ? vertexCount : 1), sizeof(VnIm3DVertex)));
    if (!vertices)
    {
        Log("********************error could not allocate for verts");
        return false;
    }
    indices = static_cast<VnUInt16 *>(std::calloc(size_t(indexCount > 0 ? indexCount : 1), sizeof(VnUInt16)));
    if (!indices)
    {
        Log("********************error could not allocate for indices");
        FreeBuffers();
        return false;
    }
    heldVertices = vertexCount > 0 ? vertexCount : 1;
    heldIndices = indexCount > 0 ? indexCount : 1;
    return true;
}

namespace
{
void QuadIndices(VnUInt16 *idx, int32_t quads)
{
    for (int32_t i = 0; i < quads; ++i)
    {
        // Quad i owns vertices 4i to 4i + 3 and is split along its first and third corners: quad 1
        // gets 4, 5, 6 and 4, 6, 7. Indices of 16 bits reach 16384 quads.
        const VnUInt16 b = VnUInt16(4 * i);
        VnUInt16 *q = idx + 6 * i;
        q[0] = b;
        q[1] = VnUInt16(b + 1);
        q[2] = VnUInt16(b + 2);
        q[3] = b;
        q[4] = VnUInt16(b + 2);
        q[5] = VnUInt16(b + 3);
    }
}

void TriangleIndices(VnUInt16 *idx, int32_t triangles)
{
    for (int32_t i = 0; i < 3 * triangles; ++i)
        idx[i] = VnUInt16(i);
}

// Goes round the quad in the order BillboardCorners writes positions, which is also the order
// QuadIndices expects. Changing one of the three alone would twist the picture or the quad.
void SetCorners(VnIm3DVertex *v, float u0, float v0, float u1, float v1)
{
    v[0].u = u0;
    v[0].v = v0;
    v[1].u = u0;
    v[1].v = v1;
    v[2].u = u1;
    v[2].v = v1;
    v[3].u = u1;
    v[3].v = v0;
}
} // namespace

// Texture corners and indices are written once per build, for the whole capacity. With u = v = 1
// the first corner is (1, 1) and the opposite one (0, 0).
int32_t Particle::BuildQuadBuffers(float u, float v)
{
    if (!AllocateBuffers(4 * capacity, 6 * capacity))
        return 0;
    for (int32_t i = 0; i < capacity; ++i)
        SetCorners(vertices + 4 * i, u, v, 1.0f - u, 1.0f - v);
    QuadIndices(indices, capacity);
    return 1;
}

int32_t Particle::BuildAtlasQuadBuffers()
{
    if (!AllocateBuffers(4 * capacity, 6 * capacity))
        return 0;
    for (int32_t i = 0; i < capacity; ++i)
    {
        // The buffers cover the capacity, which can be more than the live records; slots beyond
        // these get the first column.
        const int32_t column = i < live.count ? live.data[i]->atlasColumn % 3 : 0;
        SetCorners(vertices + 4 * i, kAtlasColumns[column][0], 0.0f, kAtlasColumns[column][1], 1.0f);
    }
    QuadIndices(indices, capacity);
    return 1;
}

int32_t Particle::BuildShardBuffers()
{
    static const float kSets[3][3][2] = {
        {{0, 0}, {1, 0}, {1, 1}}, {{1, 0}, {0, 0}, {0, 1}}, {{0, 1}, {1, 0}, {0, 0}}};
    if (!AllocateBuffers(3 * capacity, 3 * capacity))
        return 0;
    for (int32_t i = 0; i < capacity; ++i)
    {
        // Chosen again at each build, so a shard's texture corners can change when the buffers
        // grow.
        const int32_t set = WinRand() % 3;
        for (int k = 0; k < 3; ++k)
        {
            vertices[3 * i + k].u = kSets[set][k][0];
            vertices[3 * i + k].v = kSets[set][k][1];
        }
    }
    TriangleIndices(indices, capacity);
    return 1;
}

// Sized by the live records, not by the capacity, and filled with the texture corners each record
// carries. Ten quads need 40 vertices and 60 indices; ten triangles need 30 of each.
int32_t Particle::BuildRecordBuffers(int32_t corners)
{
    const int32_t n = live.count;
    const int32_t indexCount = corners == 3 ? 3 * n : 6 * n;
    // Buffers that are already large enough are used again; the counts compared are those
    // AllocateBuffers really got.
    if ((!vertices || !indices || corners * n > heldVertices || indexCount > heldIndices) &&
        !AllocateBuffers(corners * n, indexCount))
        return 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < corners; ++k)
        {
            vertices[corners * i + k].u = live.data[i]->vertices[k].u;
            vertices[corners * i + k].v = live.data[i]->vertices[k].v;
        }
    if (corners == 3)
        TriangleIndices(indices, n);
    else
        QuadIndices(indices, n);
    return 1;
}

int32_t Particle::BuildRecordTriangleBuffers() { return BuildRecordBuffers(3); }

int32_t Particle::BuildRecordQuadBuffers() { return BuildRecordBuffers(4); }

void Particle::SetConstants(const ParticleConstants &c)
{
    alphaBirth = c.alphaBirth;
    alphaDeath = c.alphaDeath;
    sizeBirth = c.sizeBirth;
    growth = c.growth;
    shortestLife = c.shortestLife;
    longestLife = c.longestLife;
    velocityMin = c.velocityMin;
    velocityMax = c.velocityMax;
}

// Draws what the caller has filled in, and returns 1 even when there was nothing to draw.
int32_t Particle::DrawBuffers(int32_t vertexCount, int32_t indexCount)
{
    if (!vertices || !indices || vertexCount <= 0)
        return 1;
    VnRenderStateSet(vnRSTEXTURERASTER, raster);
    // Without a raster the texture flag is left out too. The matching end call belongs only to a
    // transform that succeeded.
    if (VnIm3DTransform(vertices, VnUInt32(vertexCount), nullptr, raster ? vnIM3DTRANSFORMUV : 0))
    {
        VnIm3DRenderIndexedPrimitive(vnPRIMTYPETRILIST, indices, VnUInt32(indexCount));
        VnIm3DEnd();
    }
    return 1;
}

int32_t Particle::RenderSpinningGrey(uint8_t grey)
{
    return RenderBillboards(-1, [grey](const ParticleRecord *p) { return ParticleColour(p->alpha, grey, grey, grey); });
}

// Fades by the seconds left and not by the share of life, so long and short lives fade out equally
// fast.
int32_t Particle::UpdateFallingPieces(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float) {
        p->alpha = HoldThenFade(p->life);
        // A fixed step per update, not scaled by dt.
        p->velocity.y -= 0.25f;
        Move(p, dt);
    });
    return 1;
}

// `s` is half the side: with unit axes, 0.5 gives a quad one unit wide. The corners run right-up,
// right-down, left-down, left-up.
void Particle::BillboardCorners(const BillboardBasis &b, float s, const VnV3d &c, VnV3d out[4])
{
    const VnV3d r = {b.right.x * s, b.right.y * s, b.right.z * s};
    const VnV3d u = {b.up.x * s, b.up.y * s, b.up.z * s};
    out[0] = {c.x + r.x + u.x, c.y + r.y + u.y, c.z + r.z + u.z};
    out[1] = {c.x + r.x - u.x, c.y + r.y - u.y, c.z + r.z - u.z};
    out[2] = {c.x - r.x - u.x, c.y - r.y - u.y, c.z - r.z - u.z};
    out[3] = {c.x - r.x + u.x, c.y - r.y + u.y, c.z - r.z + u.z};
}

// Call it after a burst's records have been added: it makes them count for drawing and makes room
// for them.
void Particle::EndBurst()
{
    drawCount = live.count;
    GrowBuffers();
}

VpWorld *Particle::World() const { return scene ? scene->world : nullptr; }

// Looks for ground from one unit above the point to one below. A fraction of 0.5 is the point's
// own height, and 0.75 is half a unit lower. Without a hit the height is y + 1, so test `hit` to
// tell the two apart. The result lives in a member that the next call overwrites.
const float *Particle::GroundPoint(const VnV3d *point)
{
    const VnV3d from = {point->x, point->y + 1.0f, point->z};
    const VnV3d to = {point->x, point->y - 1.0f, point->z};
    const NearestHit h = CastLine(World(), from, to, 1.0f);
    groundPoint[0] = point->x;
    groundPoint[1] = h.hit ? point->y + 1.0f - 2.0f * h.fraction : point->y + 1.0f;
    groundPoint[2] = point->z;
    hit = h.hit;
    return groundPoint;
}

// Follows twice the direction and stops short of the first hit by 0.05 of that line. With a
// direction of (0, 0, 4) and a hit at fraction 0.5, the result lies 3.6 along z instead of 4.
// Without a hit it is the line's end.
VnV3d *Particle::SweepLine(VnV3d *out, const VnV3d *from, const VnV3d *direction)
{
    const VnV3d d = {2.0f * direction->x, 2.0f * direction->y, 2.0f * direction->z};
    const VnV3d to = {from->x + d.x, from->y + d.y, from->z + d.z};
    const NearestHit h = CastLine(World(), *from, to, 2.0f);
    const float k = h.hit ? h.fraction - 0.05f : 1.0f;
    *out = {from->x + k * d.x, from->y + k * d.y, from->z + k * d.z};
    hit = h.hit;
    return out;
}

// Points up to one unit behind the camera still count as in front. Without a camera the answer is
// false, so emitters that ask this stay silent.
bool Particle::IsInFrontOfCamera(const VnV3d *point) const
{
    VnFrame *frame = CameraFrame(scene);
    if (!frame)
        return false;
    // The camera's frame is orthonormal: its view depth is the distance
    // along its at-axis.
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    const VnV3d d = {point->x - m->pos.x, point->y - m->pos.y, point->z - m->pos.z};
    return d.x * m->at.x + d.y * m->at.y + d.z * m->at.z > -1.0f;
}

const VnMatrix *Particle::CameraMatrix() const
{
    VnFrame *frame = CameraFrame(scene);
    return frame ? VnFrameGetWorldMatrix(frame) : nullptr;
}

// `normal` and `point` may be null, and both keep their old values when nothing is hit.
int32_t Particle::LineHit(const VnV3d *from, const VnV3d *to, VnV3d *normal, VnV3d *point)
{
    const NearestHit h = CastLine(World(), *from, *to, 1.0f);
    if (h.hit && normal)
        *normal = h.normal;
    if (h.hit && point)
    {
        const float f = h.fraction;
        *point = {from->x + f * (to->x - from->x), from->y + f * (to->y - from->y), from->z + f * (to->z - from->z)};
    }
    return h.hit;
}

namespace
{
const VpMaterial *WorldMaterial(VpWorld *world, int32_t index)
{
    // A bad index becomes null, which the raster lookup and the sampling pass on as 0.
    if (!world || index < 0 || index >= world->matList.numMaterials)
        return nullptr;
    return world->matList.materials[index];
}
} // namespace

// Averages six texels into `sampled`. Without a texture it returns 0 and `sampled` keeps the
// previous colour, so check the result first.
int32_t Particle::SampleWorldColour(int32_t materialIndex)
{
    return SampleRaster(MaterialRaster(WorldMaterial(World(), materialIndex)), 6, sampled);
}

// Answers as SampleWorldColour does for a material without a texture, but reads no pixels; the
// colour is set to black in either case.
int32_t Particle::SampleBlack(int32_t materialIndex, int32_t)
{
    sampled[0] = sampled[1] = sampled[2] = 0;
    return MaterialRaster(WorldMaterial(World(), materialIndex)) ? 1 : 0;
}

int32_t Particle::SampleBodyColour(VpClump *clump)
{
    // The second name is tried only when the first is not found, and just the first material of
    // the atomic is sampled.
    VpAtomic *body = FindAtomicByName(clump, "mainbody");
    if (!body)
        body = FindAtomicByName(clump, "Main0");
    VpGeometry *g = body ? VpAtomicGetGeometry(body) : nullptr;
    const VpMaterial *m = g && g->matList.numMaterials > 0 ? VpGeometryGetMaterial(g, 0) : nullptr;
    return SampleRaster(MaterialRaster(m), 5, sampled);
}

namespace
{
// The name a frame carries in its user data: its "name" array, else the
// first string of its first string array (null when none).
const char *FrameName(const VnFrame *frame)
{
    const VnInt32 n = frame ? VnFrameGetUserDataArrayCount(frame) : 0;
    const char *first = nullptr;
    for (VnInt32 i = 0; i < n; ++i)
    {
        const VpUserDataArray *a = VnFrameGetUserDataArray(frame, i);
        if (!a || a->format != vpUSERDATASTRING)
            continue;
        // Returns even when earlier string arrays were seen, so their position does not matter.
        if (a->name && !strcasecmp(a->name, "name"))
            return VpUserDataArrayGetString(a, 0);
        if (!first)
            first = VpUserDataArrayGetString(a, 0);
    }
    return first;
}

struct NameSearch
{
    const char *name;
    VpAtomic *found;
};

// Returning null ends the clump's walk, so the first of several atomics with the same name wins.
// Case is ignored.
VpAtomic *MatchName(VpAtomic *atomic, void *data)
{
    NameSearch *s = static_cast<NameSearch *>(data);
    const char *n = FrameName(VpAtomicGetFrame(atomic));
    if (n && !strcasecmp(n, s->name))
    {
        s->found = atomic;
        return nullptr;
    }
    return atomic;
}
} // namespace

VpAtomic *Particle::FindAtomicByName(VpClump *clump, const char *name)
{
    if (!clump || !name)
        return nullptr;
    NameSearch s = {name, nullptr};
    VpClumpForAllAtomics(clump, MatchName, &s);
    return s.found;
}

// Draws with the raster and states set at the time, as it sets none itself.
int32_t Particle::DrawQuad(float x0, float y0, float x1, float y1, float z, float rhw, float uvBase)
{
    const VnDevice &device = vnInstance->dOpenDevice;
    if (!device.fpIm2DRenderPrimitive)
        return 1;
    const VnUInt32 white = 0xFFFFFFFFu;
    const float u0 = uvBase, u1 = uvBase + 1.0f;
    // A strip needs its corners in zigzag order, left pair before right pair; going round the quad
    // would leave a gap.
    const VnIm2DVertex strip[4] = {{x0, y0, z, rhw, white, u0, u0},
                                   {x0, y1, z, rhw, white, u0, u1},
                                   {x1, y0, z, rhw, white, u1, u0},
                                   {x1, y1, z, rhw, white, u1, u1}};
    device.fpIm2DRenderPrimitive(vnPRIMTYPETRISTRIP, strip, 4);
    return 1;
}

// One of 100 even steps: from 1 to 2 it gives 1.00 to 1.99, so `high` itself is not reached.
float Particle::RandomStep(float low, float high)
{
    return low + float(WinRand() % 100) * 0.01f * (high - low);
}

// Each part is 0 to 99 steps less an offset: a step of 0.02 less 1 runs from -1 to 0.98.
VnV3d Particle::RandomSteps(VnV3d step, float less)
{
    VnV3d v;
    v.x = float(WinRand() % 100) * step.x - less;
    v.y = float(WinRand() % 100) * step.y - less;
    v.z = float(WinRand() % 100) * step.z - less;
    return v;
}

VnV3d Particle::RandomVelocity() const
{
    VnV3d v;
    v.x = RandomStep(velocityMin.x, velocityMax.x);
    v.y = RandomStep(velocityMin.y, velocityMax.y);
    v.z = RandomStep(velocityMin.z, velocityMax.z);
    return v;
}

float Particle::RandomLife() const { return RandomStep(shortestLife, longestLife); }

// `t` is the share of life left. The product is cut to a whole number before `death` is added:
// Fade(255, 64, 0.5) is 95 + 64 = 159.
int32_t Particle::Fade(int32_t birth, int32_t death, float t) { return int32_t(float(birth - death) * t) + death; }

// Opaque until 0.4 s are left, then straight down to zero: 0.2 s left gives 127.
uint8_t Particle::HoldThenFade(float life)
{
    return life >= 0.4f ? 255 : life > 0.0f ? uint8_t(int32_t(255.0f / 0.4f * life)) : 0;
}

// Negative and NaN amounts give 0. The upper limit is tested before the cast, since converting a
// float too large for the integer is undefined. An amount of 2.9 gives 2.
int32_t Particle::BurstCount(float x)
{
    if (!(x > 0.0f))
        return 0;
    return x >= 127.0f ? 127 : int32_t(x);
}

// Vectors of almost no length, and lengths that are NaN or infinite, give the fallback, so no
// division by zero reaches the caller. The fallback is returned as given, not scaled.
VnV3d Particle::Unit(VnV3d v, VnV3d fallback)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(l > 1e-12f) || !std::isfinite(l))
        return fallback;
    return {v.x / l, v.y / l, v.z / l};
}

// Unties the records from a frame that is going away, so none keeps a pointer to it. They stay
// live, with their current position as their offset.
void Particle::ForgetFrame(const VnFrame *frame)
{
    if (!frame)
        return;
    for (int32_t i = 0; i < live.count; ++i)
    {
        ParticleRecord *p = live.data[i];
        if (p->frame != frame)
            continue;
        p->frame = nullptr;
        p->offset = p->position;
    }
    if (lastFrame == frame)
        lastFrame = nullptr;
}

// ---- The kind list ----

namespace
{
// One instance per class gives the table plain function pointers of one type. A failed allocation
// gives null.
template <typename K> Particle *Make(SCENE *scene) { return new (std::nothrow) K(scene); }

// Every kind's class, by index.
struct KindMaker
{
    int32_t index;
    Particle *(*make)(SCENE *);
};
// Looked up by the number in each row, so the order of rows is free. The assertion below checks
// only how many there are, not that each number occurs once.
const KindMaker kKindMakers[] = {
    {0, Make<WheelSmokeParticle>},     {1, Make<GrassParticle>},          {2, Make<SandParticle>},
    {3, Make<DirtParticle>},           {4, Make<GravelParticle>},         {5, Make<SludgeParticle>},
    {6, Make<WaterSprayParticle>},     {7, Make<ShockwaveParticle>},      {8, Make<ImpactSparkParticle>},
    {9, Make<SparkParticle>},          {10, Make<WoodChipParticle>},      {11, Make<WoodSplinterParticle>},
    {12, Make<GlassFlakeParticle>},    {13, Make<GlassShardParticle>},    {14, Make<StampBurstParticle>},
    {15, Make<StampShatterParticle>},  {16, Make<SmallGlassParticle>},    {17, Make<PaintChipParticle>},
    {18, Make<MetalScrapParticle>},    {19, Make<WreckDebrisParticle>},   {20, Make<SteamParticle>},
    {21, Make<RadiatorSteamParticle>}, {22, Make<EngineFlameParticle>},   {23, Make<BlastFlashParticle>},
    {24, Make<WreckSmokeParticle>},    {25, Make<DebrisFireParticle>},    {26, Make<SmokePuffParticle>},
    {27, Make<ScorchDecalParticle>},   {28, Make<ImpactDecalParticle>},   {29, Make<FireballParticle>},
    {30, Make<BigExplosionParticle>},  {31, Make<RezzParticle>},          {32, Make<BloodParticle>},
    {33, Make<RainParticle>},          {34, Make<DropletParticle>},       {35, Make<BalconyDebrisParticle>},
    {36, Make<LampGlowParticle>},      {37, Make<BuildingBlastParticle>}, {38, Make<HydrantSprayParticle>},
    {39, Make<ExhaustParticle>},       {40, Make<BlueExhaustParticle>},   {41, Make<DarkExhaustParticle>},
    {42, Make<FlameParticle>},         {43, Make<ChimneySmokeParticle>},  {44, Make<TorchSmokeParticle>},
};
static_assert(sizeof kKindMakers / sizeof kKindMakers[0] == kParticleKindCount, "every kind has its class");
} // namespace

Particle *ParticleCreateKind(int32_t index, SCENE *scene)
{
    if (index < 0 || index >= kParticleKindCount)
        return nullptr;
    Particle *kind = nullptr;
    for (const KindMaker &m : kKindMakers)
        if (m.index == index)
            kind = m.make(scene);
    if (kind)
        kind->kindIndex = index;
    return kind;
}

int32_t ParticleSetup(SCENE *scene)
{
    Log("Particle setup");
    // A second setup first takes the old kinds down, which keeps indices from shifting.
    if (ParticleKinds.count > 0)
        ParticleDestroyAll();
    ParticleAlwaysOn = 1;
    // The kinds read their textures from the Textures folder's particles
    // folder (without a manager, from the image path as it stands).
    char saved[1024] = "";
    if (g_manager)
    {
        const char *now = VnImageGetPath();
        // Copied before the path changes, so that the old one can be put back once the last
        // texture has been read.
        std::snprintf(saved, sizeof saved, "%s", now ? now : "");
        char path[kManagerFolder + 16];
        std::snprintf(path, sizeof path, "%s\\particles\\", g_manager->texturesFolder);
        VnImageSetPath(path);
    }
    // A kind that could not be made is still added, as null: the place in the list is the kind's
    // index, and leaving one out would shift those after it.
    for (int32_t i = 0; i < kParticleKindCount; ++i)
        ParticleKinds.Add(ParticleCreateKind(i, scene));
    // The companions read their textures from the same folder.
    for (ParticleCompanion &c : ParticleCompanions)
        c.object = c.create ? c.create(scene) : nullptr;
    if (g_manager)
        VnImageSetPath(saved);
    return 1;
}

// Holds from the update that took the timer below zero until the next update, which starts the
// period again.
int32_t ParticleEmissionTick() { return ParticleEmissionTimer < 0.0f ? 1 : 0; }

namespace
{
void TurnBases(SCENE *scene, float dt)
{
    VnFrame *frame = CameraFrame(scene);
    const VnMatrix *camera = frame ? VnFrameGetWorldMatrix(frame) : nullptr;
    for (int i = 0; i < 7; ++i)
    {
        // Basis i turns by 60 * (i - 3) degrees a second: basis 0 by -180, basis 3 not at all,
        // basis 6 by 180. A step of 0.05 s moves basis 6 by 9 degrees. One correction by 360 is
        // enough while dt stays below 2 s.
        float a = BillboardAngles[i] + float(i - 3) * dt * 60.0f;
        if (a >= 360.0f)
            a -= 360.0f;
        else if (a < 0.0f)
            a += 360.0f;
        BillboardAngles[i] = a;
        if (!camera)
            continue;
        // A copy, so the camera's own matrix is not turned. Turning about its view axis keeps the
        // quads facing the camera.
        VnMatrix m = *camera;
        const VnV3d axis = m.at;
        VnMatrixRotate(&m, &axis, a, vnCOMBINEPOSTCONCAT);
        VnMatrixUpdate(&m);
        BillboardBases[i].right = m.right;
        BillboardBases[i].up = m.up;
    }
}
} // namespace

int32_t ParticleUpdateAll(SCENE *scene, float dt)
{
    // The period restarts one update after the tick, not during it, which lets others see the tick
    // through ParticleEmissionTick. A timer at 0.01 with a dt of 0.03 ends at -0.02 and ticks now.
    if (ParticleEmissionTimer < 0.0f)
        ParticleEmissionTimer = kParticleEmissionPeriod;
    ParticleEmissionTimer -= dt;
    TurnBases(scene, dt);
    // Before the kinds are stepped, so records emitted now get their first step in this same
    // update.
    if (ParticleEmissionTimer < 0.0f)
        ParticleSourcesProcess(scene, dt);
    for (int32_t i = ParticleKinds.count - 1; i >= 0; --i)
        if (Particle *k = ParticleKinds.data[i])
            k->Update(dt);
    // The coronas are not stepped here, only drawn.
    for (int slot : {kCompanionLights, kCompanionSkidMarks, kCompanionSunRings})
    {
        ParticleCompanion &c = ParticleCompanions[slot];
        if (c.object && c.update)
            c.update(c.object, scene, dt);
    }
    return 1;
}

namespace
{
void RenderCompanion(int slot)
{
    ParticleCompanion &c = ParticleCompanions[slot];
    if (c.object && c.render)
        c.render(c.object);
}
} // namespace

int32_t RenderEffects()
{
    VnRenderStateSet(vnRSTEXTUREFILTER, State(2));
    // Depth is not written while the effects are drawn, so translucent pieces do not cut holes
    // into each other. What is drawn later then blends over what came before.
    VnRenderStateSet(vnRSZWRITEENABLE, State(0));
    VnRenderStateSet(vnRSVERTEXALPHAENABLE, State(1));
    // The skid marks come first, so that particles blend over them.
    RenderCompanion(kCompanionSkidMarks);
    RenderCompanion(kCompanionSunRings);
    // Runs from the highest kind down; empty slots and kinds with nothing to draw are passed over.
    for (int32_t i = ParticleKinds.count - 1; i >= 0; --i)
        if (Particle *k = ParticleKinds.data[i]; k && k->drawCount != 0)
            k->Render();
    // Put back before the flare and the coronas, which therefore start with alpha off and depth
    // writing on.
    VnRenderStateSet(vnRSVERTEXALPHAENABLE, State(0));
    VnRenderStateSet(vnRSZWRITEENABLE, State(1));
    SunRingsDrawFlare();
    RenderCompanion(kCompanionCoronas);
    return 1;
}

int32_t ParticleDestroyAll()
{
    for (int slot : {kCompanionCoronas, kCompanionSunRings, kCompanionSkidMarks, kCompanionLights})
    {
        ParticleCompanion &c = ParticleCompanions[slot];
        if (c.object && c.destroy)
            c.destroy(c.object);
        c.object = nullptr;
    }
    // The sources go while the kinds they emit through still exist.
    ParticleSourcesDestroyAll();
    for (int32_t i = ParticleKinds.count - 1; i >= 0; --i)
    {
        delete ParticleKinds.data[i];
        // Cleared one by one, so that a lookup during the remaining deletions finds null and not a
        // deleted kind.
        ParticleKinds.data[i] = nullptr;
    }
    ParticleKinds.RemoveAll();
    return 1;
}

// An index outside the list is moved to its nearest end: with 45 kinds, -1 gives kind 0 and 50
// gives kind 44. The result is null for an empty list or a kind that could not be made.
Particle *ParticleKindAt(int32_t index)
{
    const int32_t n = ParticleKinds.count;
    if (n <= 0)
        return nullptr;
    return ParticleKinds.data[index < 0 ? 0 : index >= n ? n - 1 : index];
}

// ---- Entry points ----

namespace
{
// The operation of the kind at the clamped index, its result dropped.
template <typename... P, typename... A> int32_t Forward(int32_t kind, int32_t (Particle::*op)(P...), A... args)
{
    // The member pointer names a virtual operation, so the call lands in the kind's own override.
    // A missing kind is skipped, and the caller gets 1 in either case.
    if (Particle *k = ParticleKindAt(kind))
        (k->*op)(args...);
    return 1;
}
} // namespace

// The entry points from here on differ in the operation they forward and in where the kind stands
// among the arguments. Their result does not tell whether anything was emitted.
int32_t ParticleEmit0(const VnV3d *normal, const VnV3d *point, const VnRGBA *colour, float size, int32_t kind)
{
    return Forward(kind, &Particle::Emit0, normal, point, colour, size);
}

int32_t ParticleEmit1(VnFrame *frame, int32_t zero, const VnV3d *direction, float amount, int32_t kind)
{
    return Forward(kind, &Particle::Emit1, frame, zero, direction, amount);
}

int32_t ParticleEmit2(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t kind, int32_t wheelIndex,
                      int32_t materialIndex)
{
    return Forward(kind, &Particle::Emit2, wheelFrame, wheelMatrix, wheelIndex, materialIndex);
}

int32_t ParticleEmit3(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t kind, int32_t wheelIndex)
{
    return Forward(kind, &Particle::Emit3, wheelFrame, wheelMatrix, wheelIndex);
}

int32_t ParticleEmit4(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t kind)
{
    return Forward(kind, &Particle::Emit4, wheelFrame, wheelMatrix);
}

int32_t ParticleEmit6(const VnV3d *direction, const VnV3d *position, int32_t kind, float scale)
{
    return Forward(kind, &Particle::Emit6, direction, position, scale);
}

int32_t ParticleEmit10(VpClump *clump, VpClump *secondClump, int32_t kind, int32_t *ownerFlag)
{
    return Forward(kind, &Particle::Emit10, clump, secondClump, ownerFlag);
}

int32_t ParticleEmit11(VpClump *clump, int32_t kind)
{
    return Forward(kind, &Particle::Emit11, clump);
}

int32_t ParticleEmit12(const VnV3d *position, int32_t kind, float strength)
{
    return Forward(kind, &Particle::Emit12, position, strength);
}

int32_t ParticleEmit13(const VnV3d *position, int32_t kind)
{
    return Forward(kind, &Particle::Emit13, position);
}

int32_t ParticleEmit14(const VnMatrix *matrix, int32_t kind)
{
    return Forward(kind, &Particle::Emit14, matrix);
}

int32_t ParticleEmit15(VnFrame *frame, int32_t kind, float value)
{
    return Forward(kind, &Particle::Emit15, frame, value);
}

int32_t ParticleEmit17(VnRaster *raster, int32_t kind)
{
    return Forward(kind, &Particle::Emit17, raster);
}

int32_t ParticleEmit18(VnFrame *frame, int32_t kind)
{
    return Forward(kind, &Particle::Emit18, frame);
}

int32_t ParticleEmitSplash(int32_t, VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t wheelIndex)
{
    // The kind is fixed at 6, the water spray, and the first argument is ignored.
    return ParticleEmit3(wheelFrame, wheelMatrix, 6, wheelIndex);
}
