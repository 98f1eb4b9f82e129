// The level: a small town on gently rolling ground (a grid of streets with
// lane markings and kerbs, sidewalks, blocks of buildings, a yard with
// parking bays, a highway loop on a raised deck with ramps), cut into
// sectors under a plane tree, each sector with a collision tree; its
// texture dictionary, Level.dat and traffic track.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"

namespace qvdata
{
const char *const kLevelName = "Town";

float GroundHeight(float x, float z)
{
    return 1.6f * std::sin(x / 95.0f) * std::cos(z / 120.0f) + 0.8f * std::sin((x + z) / 60.0f);
}

namespace
{
constexpr float kTownMin = -kHalfStreet, kTownMax = kBlocks * kPitch + kHalfStreet;
constexpr float kGroundMin = kTownMin - kHighwayOffset - 40.0f, kGroundMax = kTownMax + kHighwayOffset + 40.0f;
constexpr float kCell = 8.0f;
constexpr VnUInt32 kWorldFormat =
    vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED | vpGEOMETRYPRELIT | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT;
constexpr VnUInt32 kOverlapFlag = 0x40000000;

struct V3
{
    float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 a)
{
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0.0f ? V3{a.x / l, a.y / l, a.z / l} : V3{0.0f, 1.0f, 0.0f};
}

struct Vertex
{
    V3 p, n;
    float u, v;
    uint8_t shade;
};

struct Tri
{
    uint32_t v[3];
    uint16_t material;
};

// The level's triangles, each with its surface kind as material index.
struct Soup
{
    std::vector<Vertex> vertices;
    std::vector<Tri> triangles;

    uint32_t Add(V3 p, V3 n, float u, float v, uint8_t shade)
    {
        vertices.push_back({p, n, u, v, shade});
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    // A quad a b c d (counter-clockwise seen from its front) with texture
    // coordinates from `uv` (four pairs); its normal from the corners.
    void Quad(V3 a, V3 b, V3 c, V3 d, const float uv[8], SurfaceKind kind, uint8_t shade = 255)
    {
        const V3 n = Unit(Cross(b - a, d - a));
        const uint32_t i = Add(a, n, uv[0], uv[1], shade), j = Add(b, n, uv[2], uv[3], shade),
                       k = Add(c, n, uv[4], uv[5], shade), l = Add(d, n, uv[6], uv[7], shade);
        // Wound so that (V1 - V0) x (V2 - V0) is the face's outward normal.
        triangles.push_back({{i, j, k}, static_cast<uint16_t>(kind)});
        triangles.push_back({{i, k, l}, static_cast<uint16_t>(kind)});
    }
    // A horizontal patch following the ground, `lift` above it, textured
    // in world space every `tile` metres.
    void Ground(float x0, float z0, float x1, float z1, float lift, SurfaceKind kind, float tile = 8.0f)
    {
        auto at = [&](float x, float z) { return V3{x, GroundHeight(x, z) + lift, z}; };
        const float uv[8] = {x0 / tile, z0 / tile, x0 / tile, z1 / tile, x1 / tile, z1 / tile, x1 / tile, z0 / tile};
        Quad(at(x0, z0), at(x0, z1), at(x1, z1), at(x1, z0), uv, kind);
    }
    // An upright wall from (x0, z0) to (x1, z1) between two heights.
    void Wall(float x0, float z0, float x1, float z1, float bottom, float top, SurfaceKind kind, float uTile,
              float vTile, uint8_t shade = 235)
    {
        const float len = std::hypot(x1 - x0, z1 - z0);
        const float uv[8] = {0.0f, (top - bottom) / vTile, 0.0f, 0.0f, len / uTile, 0.0f, len / uTile,
                             (top - bottom) / vTile};
        Quad({x0, bottom, z0}, {x0, top, z0}, {x1, top, z1}, {x1, bottom, z1}, uv, kind, shade);
    }
};

bool OnStreet(float c) // a coordinate within a street's roadway
{
    for (int32_t i = 0; i <= kBlocks; ++i)
        if (std::fabs(c - i * kPitch) < kHalfStreet)
            return true;
    return false;
}

void BuildGround(Soup &soup)
{
    for (float z = kGroundMin; z < kGroundMax; z += kCell)
        for (float x = kGroundMin; x < kGroundMax; x += kCell)
        {
            const float cx = x + kCell / 2, cz = z + kCell / 2;
            const bool inTown = cx > kTownMin && cx < kTownMax && cz > kTownMin && cz < kTownMax;
            if (!inTown)
                soup.Ground(x, z, x + kCell, z + kCell, 0.0f, kGrass);
            else if (OnStreet(cx) || OnStreet(cz))
                soup.Ground(x, z, x + kCell, z + kCell, 0.0f, kAsphalt);
        }
}

// Lane markings: dashes along every street's centre line, on the asphalt.
void BuildMarkings(Soup &soup)
{
    for (int32_t i = 0; i <= kBlocks; ++i)
        for (float s = kTownMin; s < kTownMax; s += 6.0f)
        {
            if (OnStreet(s + 1.5f)) // no dashes across junctions
                continue;
            const float c = i * kPitch;
            soup.Ground(c - 0.15f, s, c + 0.15f, s + 3.0f, 0.03f, kRoadLines, 3.0f);
            soup.Ground(s, c - 0.15f, s + 3.0f, c + 0.15f, 0.03f, kRoadLines, 3.0f);
        }
}

struct Lot
{
    float x0, z0, x1, z1;
};

void Building(Soup &soup, const Lot &lot, float height)
{
    const float base = std::min({GroundHeight(lot.x0, lot.z0), GroundHeight(lot.x1, lot.z0),
                                 GroundHeight(lot.x0, lot.z1), GroundHeight(lot.x1, lot.z1)}) -
                       1.0f;
    const float top = std::max({GroundHeight(lot.x0, lot.z0), GroundHeight(lot.x1, lot.z0),
                                GroundHeight(lot.x0, lot.z1), GroundHeight(lot.x1, lot.z1)}) +
                      height;
    const SurfaceKind facade = height > 14.0f ? kGlass : kBrick;
    const float uTile = facade == kGlass ? 4.0f : 6.0f, vTile = facade == kGlass ? 3.5f : 4.0f;
    // Outward faces, going round clockwise seen from above.
    soup.Wall(lot.x0, lot.z0, lot.x1, lot.z0, base, top, facade, uTile, vTile);
    soup.Wall(lot.x1, lot.z0, lot.x1, lot.z1, base, top, facade, uTile, vTile, 215);
    soup.Wall(lot.x1, lot.z1, lot.x0, lot.z1, base, top, facade, uTile, vTile, 200);
    soup.Wall(lot.x0, lot.z1, lot.x0, lot.z0, base, top, facade, uTile, vTile, 225);
    const float uv[8] = {0, 0, 0, 4, 4, 4, 4, 0};
    soup.Quad({lot.x0, top, lot.z0}, {lot.x0, top, lot.z1}, {lot.x1, top, lot.z1}, {lot.x1, top, lot.z0}, uv, kRoof);
}

// The yard: concrete with two rows of parking bays marked out.
void Yard(Soup &soup, float x0, float z0, float x1, float z1)
{
    for (float z = z0; z < z1 - 0.01f; z += kCell)
        for (float x = x0; x < x1 - 0.01f; x += kCell)
            soup.Ground(x, z, std::min(x + kCell, x1), std::min(z + kCell, z1), kKerbHeight, kConcrete, 4.0f);
    for (int row = 0; row < 2; ++row)
    {
        const float zr = row == 0 ? z0 + 4.0f : z1 - 10.0f;
        for (float x = x0 + 4.0f; x <= x1 - 4.0f; x += 4.0f)
            soup.Ground(x - 0.1f, zr, x + 0.1f, zr + 6.0f, kKerbHeight + 0.02f, kRoadLines, 3.0f);
    }
}

void BuildBlocks(Soup &soup, Rng &rng)
{
    for (int32_t bz = 0; bz < kBlocks; ++bz)
        for (int32_t bx = 0; bx < kBlocks; ++bx)
        {
            const float x0 = bx * kPitch + kHalfStreet, x1 = (bx + 1) * kPitch - kHalfStreet;
            const float z0 = bz * kPitch + kHalfStreet, z1 = (bz + 1) * kPitch - kHalfStreet;
            // Kerbs facing the street, then the sidewalk ring on top.
            // A kerb face from (xa, za) to (xb, zb), from below the road to the sidewalk's top.
            auto kerb = [&soup](float xa, float za, float xb, float zb) {
                const float ga = GroundHeight(xa, za), gb = GroundHeight(xb, zb);
                soup.Wall(xa, za, xb, zb, std::min(ga, gb) - 0.1f, std::max(ga, gb) + kKerbHeight, kKerb, 2.0f, 1.0f);
            };
            for (float s = 0.0f; s < x1 - x0 - 0.01f; s += kCell)
            {
                const float a = x0 + s, b = std::min(a + kCell, x1);
                kerb(a, z0, b, z0);
                kerb(b, z1, a, z1);
            }
            for (float s = 0.0f; s < z1 - z0 - 0.01f; s += kCell)
            {
                const float a = z0 + s, b = std::min(a + kCell, z1);
                kerb(x0, b, x0, a);
                kerb(x1, a, x1, b);
            }
            for (float s = x0; s < x1 - 0.01f; s += kCell)
            {
                soup.Ground(s, z0, std::min(s + kCell, x1), z0 + kSidewalk, kKerbHeight, kConcrete, 3.0f);
                soup.Ground(s, z1 - kSidewalk, std::min(s + kCell, x1), z1, kKerbHeight, kConcrete, 3.0f);
            }
            for (float s = z0 + kSidewalk; s < z1 - kSidewalk - 0.01f; s += kCell)
            {
                const float e = std::min(s + kCell, z1 - kSidewalk);
                soup.Ground(x0, s, x0 + kSidewalk, e, kKerbHeight, kConcrete, 3.0f);
                soup.Ground(x1 - kSidewalk, s, x1, e, kKerbHeight, kConcrete, 3.0f);
            }
            const float ix0 = x0 + kSidewalk, ix1 = x1 - kSidewalk, iz0 = z0 + kSidewalk, iz1 = z1 - kSidewalk;
            if (bx == 0 && bz == 0)
            {
                Yard(soup, ix0, iz0, ix1, iz1);
                continue;
            }
            // Four lots; an empty one is a lawn.
            const float mx = 0.5f * (ix0 + ix1), mz = 0.5f * (iz0 + iz1);
            const Lot lots[4] = {{ix0 + 1, iz0 + 1, mx - 1, mz - 1},
                                 {mx + 1, iz0 + 1, ix1 - 1, mz - 1},
                                 {ix0 + 1, mz + 1, mx - 1, iz1 - 1},
                                 {mx + 1, mz + 1, ix1 - 1, iz1 - 1}};
            for (float z = iz0; z < iz1 - 0.01f; z += kCell)
                for (float x = ix0; x < ix1 - 0.01f; x += kCell)
                    soup.Ground(x, z, std::min(x + kCell, ix1), std::min(z + kCell, iz1), kKerbHeight, kGrass);
            const bool downtown = (bx == 1 || bx == 2) && (bz == 1 || bz == 2);
            for (const Lot &lot : lots)
            {
                if (rng.Below(6) == 0)
                    continue;
                const float h = downtown ? rng.Range(18.0f, 42.0f) : rng.Range(6.0f, 16.0f);
                Building(soup, lot, h);
            }
        }
}

// The highway: a deck on a square round the town with side walls, and
// ramps from the middle street of each side.
void BuildHighway(Soup &soup)
{
    const float lo = kTownMin - kHighwayOffset, hi = kTownMax + kHighwayOffset, w = kHighwayHalfWidth;
    auto deckY = [](float x, float z) { return GroundHeight(x, z) + kHighwayLift; };
    auto deck = [&](float x0, float z0, float x1, float z1) {
        const float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
        soup.Quad({x0, deckY(x0, z0), z0}, {x0, deckY(x0, z1), z1}, {x1, deckY(x1, z1), z1},
                  {x1, deckY(x1, z0), z0}, uv, kRoadLines);
    };
    for (float s = lo - w; s < hi + w - 0.01f; s += kCell)
    {
        const float e = std::min(s + kCell, hi + w);
        deck(s, lo - w, e, lo + w);
        deck(s, hi - w, e, hi + w);
        if (s >= lo + w - 0.01f && e <= hi - w + 0.01f)
        {
            deck(lo - w, s, lo + w, e);
            deck(hi - w, s, hi + w, e);
        }
        // Outer side walls down to the ground.
        for (const float edge : {lo - w, hi + w})
        {
            soup.Wall(s, edge, e, edge, GroundHeight(s, edge) - 0.5f, deckY(s, edge) + 0.8f, kConcrete, 4.0f, 4.0f);
            soup.Wall(edge, e, edge, s, GroundHeight(edge, s) - 0.5f, deckY(edge, s) + 0.8f, kConcrete, 4.0f, 4.0f);
        }
    }
    // Ramps: from the town's edge out to the deck's inner edge, rising the
    // lift over the gap.
    const float mid = (kBlocks / 2) * kPitch;
    const float half = kHalfStreet - 1.0f;
    const float rampLength = kHighwayOffset - kHighwayHalfWidth;
    for (int side = 0; side < 4; ++side)
        for (float t = 0.0f; t < rampLength - 0.01f; t += 4.0f)
        {
            const float t1 = std::min(t + 4.0f, rampLength);
            const float lift0 = kHighwayLift * t / rampLength, lift1 = kHighwayLift * t1 / rampLength;
            float ax, az, bx, bz; // the ramp's centre line from a to b, across the half width
            const float o0 = t, o1 = t1;
            V3 c[4];
            if (side == 0 || side == 1)
            {
                const float sign = side == 0 ? -1.0f : 1.0f, base = side == 0 ? kTownMin : kTownMax;
                ax = base + sign * o0, bx = base + sign * o1, az = bz = mid;
                c[0] = {ax, GroundHeight(ax, az - half) + lift0, az - half};
                c[1] = {ax, GroundHeight(ax, az + half) + lift0, az + half};
                c[2] = {bx, GroundHeight(bx, bz + half) + lift1, bz + half};
                c[3] = {bx, GroundHeight(bx, bz - half) + lift1, bz - half};
            }
            else
            {
                const float sign = side == 2 ? -1.0f : 1.0f, base = side == 2 ? kTownMin : kTownMax;
                az = base + sign * o0, bz = base + sign * o1, ax = bx = mid;
                c[0] = {ax - half, GroundHeight(ax - half, az) + lift0, az};
                c[1] = {bx - half, GroundHeight(bx - half, bz) + lift1, bz};
                c[2] = {bx + half, GroundHeight(bx + half, bz) + lift1, bz};
                c[3] = {ax + half, GroundHeight(ax + half, az) + lift0, az};
            }
            if (Cross(c[1] - c[0], c[3] - c[0]).y < 0.0f) // face up whichever way the ramp runs
                std::swap(c[1], c[3]);
            const float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
            soup.Quad(c[0], c[1], c[2], c[3], uv, kAsphalt);
        }
}

Soup BuildTown(Rng &rng)
{
    Soup soup;
    BuildGround(soup);
    BuildMarkings(soup);
    BuildBlocks(soup, rng);
    BuildHighway(soup);
    // Gentle shading: lower faces a little darker, so buildings stand out.
    return soup;
}

// ---- The plane tree and its sectors ------------------------------------------------

float Coord(const V3 &p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

struct Builder
{
    const Soup &soup;
    std::vector<uint32_t> order; // triangle indices, partitioned in place
    int32_t planes = 0, sectors = 0, vertices = 0;
    std::string error;

    float Centre(uint32_t t, int axis) const
    {
        const Tri &tri = soup.triangles[t];
        return (Coord(soup.vertices[tri.v[0]].p, axis) + Coord(soup.vertices[tri.v[1]].p, axis) +
                Coord(soup.vertices[tri.v[2]].p, axis)) /
               3.0f;
    }

    // A world-sector chunk for triangles [from, to).
    Bytes Sector(size_t from, size_t to)
    {
        std::vector<int32_t> local(soup.vertices.size(), -1);
        std::vector<uint32_t> used;
        std::vector<VpTriangle> tris;
        for (size_t k = from; k < to; ++k)
        {
            const Tri &t = soup.triangles[order[k]];
            VpTriangle vt = {};
            for (int c = 0; c < 3; ++c)
            {
                if (local[t.v[c]] < 0)
                {
                    local[t.v[c]] = static_cast<int32_t>(used.size());
                    used.push_back(t.v[c]);
                }
                vt.vertIndex[c] = static_cast<VnUInt16>(local[t.v[c]]);
            }
            vt.matIndex = t.material;
            tris.push_back(vt);
        }
        ++sectors;
        vertices += static_cast<int32_t>(used.size());
        std::vector<SectorVertex> sv;
        std::vector<VnV3d> positions;
        for (uint32_t i : used)
        {
            const Vertex &v = soup.vertices[i];
            sv.push_back({{v.p.x, v.p.y, v.p.z}, {v.n.x, v.n.y, v.n.z}, {v.u, v.v}, v.shade});
            positions.push_back({v.p.x, v.p.y, v.p.z});
        }
        // The collision tree from the engine's builder, as the sector's
        // collision extension data.
        Bytes extension;
        VpCollisionTree *tree = VpCollisionTreeBuild(positions.data(), static_cast<VnInt32>(positions.size()),
                                                     tris.data(), static_cast<VnInt32>(tris.size()), 8);
        if (!tree)
        {
            error = "the collision tree builder failed";
            return {};
        }
        const Bytes treeBytes = StreamBytes(
            [](VnStream *s, const void *t) {
                return _vpCollisionTreeStreamWrite(static_cast<const VpCollisionTree *>(t), s) != nullptr;
            },
            tree);
        _vpCollisionTreeDestroy(tree);
        if (treeBytes.empty())
        {
            error = "the collision tree writer failed";
            return {};
        }
        extension = Chunk(vpIDCOLLISIONPLUGIN, treeBytes);
        return WorldSectorChunk(sv, tris, extension);
    }

    // The subtree over triangles [from, to): a sector, or a plane and its
    // two sides. *isSector says which.
    Bytes Node(size_t from, size_t to, bool *isSector, int depth)
    {
        const size_t count = to - from;
        if (count <= size_t(kSectorTriangles) || depth >= 30)
        {
            *isSector = true;
            return Sector(from, to);
        }
        // Split on the wider of x and z at the median centre.
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (size_t k = from; k < to; ++k)
            for (int a = 0; a < 2; ++a)
            {
                const float c = Centre(order[k], a * 2);
                lo[a] = std::min(lo[a], c), hi[a] = std::max(hi[a], c);
            }
        const int axis = (hi[0] - lo[0]) >= (hi[1] - lo[1]) ? 0 : 2;
        const size_t mid = from + count / 2;
        std::nth_element(order.begin() + long(from), order.begin() + long(mid), order.begin() + long(to),
                         [&](uint32_t a, uint32_t b) {
                             const float ca = Centre(a, axis), cb = Centre(b, axis);
                             return ca < cb || (ca == cb && a < b);
                         });
        // Keep each side in triangle order, so sectors list their triangles as built.
        std::sort(order.begin() + long(from), order.begin() + long(mid));
        std::sort(order.begin() + long(mid), order.begin() + long(to));
        float leftMax = -1e30f, rightMin = 1e30f;
        for (size_t k = from; k < to; ++k)
            for (int c = 0; c < 3; ++c)
            {
                const float v = Coord(soup.vertices[soup.triangles[order[k]].v[c]].p, axis);
                if (k < mid)
                    leftMax = std::max(leftMax, v);
                else
                    rightMin = std::min(rightMin, v);
            }
        const float value = Centre(order[mid], axis);
        ++planes;
        bool leftSector = false, rightSector = false;
        const Bytes left = Node(from, mid, &leftSector, depth + 1);
        const Bytes right = Node(mid, to, &rightSector, depth + 1);
        if (left.empty() || right.empty())
            return {};
        Bytes out = PlaneSectorHead(axis * 4, value, leftSector, rightSector, leftMax, rightMin);
        Append(out, left);
        Append(out, right);
        *isSector = false;
        // The plane chunk's header covers its struct and both children.
        Bytes body(out.begin() + vnCHUNKHEADERSIZE, out.end());
        return Chunk(vpCHUNKPLANESECTOR, body);
    }
};

// The world's materials: one per surface kind, textured from World.txd.
Bytes MaterialList(VnTexDictionary *dict)
{
    VpMaterialList list;
    VpMaterialListInitialize(&list);
    bool ok = true;
    for (int32_t k = 0; k < kSurfaceKinds && ok; ++k)
    {
        VpMaterial *m = VpMaterialCreate();
        ok = m != nullptr;
        if (!ok)
            break;
        VnTexture *t = VnTexDictionaryFindNamedTexture(dict, SurfaceTextureName(static_cast<SurfaceKind>(k)));
        if (t)
            VpMaterialSetTexture(m, t);
        m->color = {255, 255, 255, 255};
        ok = VpMaterialListAppendMaterial(&list, m) >= 0;
        VpMaterialDestroy(m); // the list holds its own reference
    }
    Bytes out;
    if (ok)
        out = StreamBytes(
            [](VnStream *s, const void *l) {
                return VpMaterialListStreamWrite(static_cast<const VpMaterialList *>(l), s) != nullptr;
            },
            &list);
    VpMaterialListDeinitialize(&list);
    return out;
}

// The dictionary of the surface textures, painted again with the same
// sequence as their PNG files.
VnTexDictionary *SurfaceDictionary(uint64_t seed)
{
    VnTexDictionary *dict = VnTexDictionaryCreate();
    if (!dict)
        return nullptr;
    Rng rng = Rng(seed).Fork("textures");
    for (int32_t k = 0; k < kSurfaceKinds; ++k)
    {
        const Picture p = PaintSurface(static_cast<SurfaceKind>(k), rng);
        VnImage *image = VnImageCreate(p.width, p.height, 32);
        VnTexture *texture = nullptr;
        if (image && VnImageAllocatePixels(image))
        {
            for (int32_t y = 0; y < p.height; ++y)
                std::memcpy(image->pixels + size_t(y) * size_t(image->stride), &p.rgba[size_t(y) * p.width * 4],
                            size_t(p.width) * 4);
            VnInt32 w = 0, h = 0, d = 0, f = 0;
            if (VnImageFindRasterFormat(image, vnRASTERTYPETEXTURE, &w, &h, &d, &f))
                if (VnRaster *raster = VnRasterCreate(w, h, d, f))
                {
                    if (VnRasterSetFromImage(raster, image) && (texture = VnTextureCreate(raster)))
                        VnTextureSetName(texture, SurfaceTextureName(static_cast<SurfaceKind>(k)));
                    else
                        VnRasterDestroy(raster);
                }
        }
        if (image)
            VnImageDestroy(image);
        if (!texture)
        {
            VnTexDictionaryDestroy(dict);
            return nullptr;
        }
        VnTexDictionaryAddTexture(dict, texture);
    }
    return dict;
}
} // namespace

Bytes WorldSectorChunk(const std::vector<SectorVertex> &vertices, const std::vector<VpTriangle> &triangles,
                       const Bytes &extension)
{
    VnBBox box = {{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
    for (const SectorVertex &v : vertices)
    {
        box.sup = {std::max(box.sup.x, v.p[0]), std::max(box.sup.y, v.p[1]), std::max(box.sup.z, v.p[2])};
        box.inf = {std::min(box.inf.x, v.p[0]), std::min(box.inf.y, v.p[1]), std::min(box.inf.z, v.p[2])};
    }
    std::vector<uint32_t> words = {0, static_cast<uint32_t>(triangles.size()), static_cast<uint32_t>(vertices.size()),
                                   RealBits(box.inf.x), RealBits(box.inf.y), RealBits(box.inf.z),
                                   RealBits(box.sup.x), RealBits(box.sup.y), RealBits(box.sup.z), 0, 0};
    for (const SectorVertex &v : vertices)
        words.insert(words.end(), {RealBits(v.p[0]), RealBits(v.p[1]), RealBits(v.p[2])});
    // Normals as signed bytes x, y, z and a zero.
    auto b = [](float f) { return uint32_t(uint8_t(int8_t(std::lround(std::clamp(f, -1.0f, 1.0f) * 127.0f)))); };
    for (const SectorVertex &v : vertices)
        words.push_back(b(v.n[0]) | b(v.n[1]) << 8 | b(v.n[2]) << 16);
    // Prelit grey, opaque: bytes r, g, b, a.
    for (const SectorVertex &v : vertices)
        words.push_back(uint32_t(v.shade) * 0x010101u | 0xFF000000u);
    for (const SectorVertex &v : vertices)
        words.insert(words.end(), {RealBits(v.uv[0]), RealBits(v.uv[1])});
    for (const VpTriangle &t : triangles)
        words.insert(words.end(), {uint32_t(t.vertIndex[0]) << 16 | t.vertIndex[1],
                                   uint32_t(t.vertIndex[2]) << 16 | t.matIndex});
    Bytes body = WordStruct(words);
    Append(body, Chunk(vnCHUNKEXTENSION, extension));
    return Chunk(vpCHUNKWORLDSECTOR, body);
}

Bytes PlaneSectorHead(int32_t axisOffset, float value, bool leftIsSector, bool rightIsSector, float leftValue,
                      float rightValue)
{
    const Bytes s = WordStruct({static_cast<uint32_t>(axisOffset), RealBits(value), leftIsSector ? 1u : 0u,
                                rightIsSector ? 1u : 0u, RealBits(leftValue), RealBits(rightValue)});
    return Chunk(vpCHUNKPLANESECTOR, s);
}

std::vector<std::array<float, 3>> TrafficPoints()
{
    // The ring of streets 1 and kBlocks - 1, driven anticlockwise seen from
    // above, 3 m right of the centre line; a point every 12 m.
    const float a = kPitch, b = (kBlocks - 1) * kPitch, lane = 3.0f, step = 12.0f;
    std::vector<std::array<float, 3>> points;
    auto add = [&](float x, float z) { points.push_back({x, GroundHeight(x, z) + 0.5f, z}); };
    for (float s = a; s < b; s += step)
        add(s, a - lane);
    for (float s = a; s < b; s += step)
        add(b + lane, s);
    for (float s = b; s > a; s -= step)
        add(s, b + lane);
    for (float s = b; s > a; s -= step)
        add(a - lane, s);
    return points;
}

std::vector<std::array<float, 3>> HighwayPoints()
{
    // Round the deck on its right-hand lane, a point every 24 m, with the
    // corners cut so the curve stays on the deck.
    const float lo = -kHalfStreet - kHighwayOffset, hi = kBlocks * kPitch + kHalfStreet + kHighwayOffset;
    const float lane = 3.0f, step = 24.0f, in = 12.0f;
    std::vector<std::array<float, 3>> points;
    auto add = [&](float x, float z) { points.push_back({x, GroundHeight(x, z) + kHighwayLift + 0.5f, z}); };
    for (float s = lo + in; s < hi - in + 0.01f; s += step)
        add(s, lo + lane);
    for (float s = lo + in; s < hi - in + 0.01f; s += step)
        add(hi - lane, s);
    for (float s = hi - in; s > lo + in - 0.01f; s -= step)
        add(s, hi - lane);
    for (float s = hi - in; s > lo + in - 0.01f; s -= step)
        add(lo + lane, s);
    return points;
}

namespace
{
bool WriteTrack(Tree &tree, const std::string &relative, const char *name,
                const std::vector<std::array<float, 3>> &track)
{
    std::vector<VnV3d> points;
    for (const auto &p : track)
        points.push_back({p[0], p[1], p[2]});
    VpSpline *spline = VpSplineCreate(static_cast<VnInt32>(points.size()), vpSPLINECLOSED, points.data());
    if (!spline)
        return tree.Fail("the track " + relative + " could not be made");
    VpSplineSetName(spline, name);
    const Bytes spl = StreamBytes(
        [](VnStream *s, const void *sp) { return VpSplineStreamWrite(static_cast<const VpSpline *>(sp), s) != nullptr; },
        spline);
    VpSplineDestroy(spline);
    if (spl.empty())
        return tree.Fail("the track " + relative + " could not be written");
    return WriteBytes(tree, relative, spl.data(), spl.size());
}
} // namespace

bool WriteLevel(Tree &tree)
{
    const std::string folder = std::string("Data/Levels/") + kLevelName + "/";
    if (!MakeFolder(tree, folder))
        return false;
    const uint8_t sky[3] = {150, 185, 225};
    if (!WriteText(tree, folder + "Level.dat", LevelDatText(450, sky, true)))
        return false;

    VnTexDictionary *dict = SurfaceDictionary(tree.seed);
    if (!dict)
        return tree.Fail("the surface textures could not be made");
    const Bytes txd = StreamBytes(
        [](VnStream *s, const void *d) {
            return VnTexDictionaryStreamWrite(static_cast<const VnTexDictionary *>(d), s) != nullptr;
        },
        dict);
    const Bytes materials = MaterialList(dict);
    if (txd.empty() || materials.empty() || !WriteBytes(tree, folder + "World.txd", txd.data(), txd.size()))
    {
        VnTexDictionaryDestroy(dict);
        return tree.Fail("the texture dictionary or the materials could not be written");
    }

    Rng rng = Rng(tree.seed).Fork("level");
    const Soup soup = BuildTown(rng);
    Builder b{soup, {}, 0, 0, 0, {}};
    b.order.resize(soup.triangles.size());
    std::iota(b.order.begin(), b.order.end(), 0u);
    bool rootIsSector = false;
    const Bytes root = b.Node(0, b.order.size(), &rootIsSector, 0);
    VnTexDictionaryDestroy(dict);
    if (root.empty())
        return tree.Fail("world.bsp: " + b.error);
    VnBBox box = {{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
    for (const Vertex &v : soup.vertices)
    {
        box.sup = {std::max(box.sup.x, v.p.x), std::max(box.sup.y, v.p.y), std::max(box.sup.z, v.p.z)};
        box.inf = {std::min(box.inf.x, v.p.x), std::min(box.inf.y, v.p.y), std::min(box.inf.z, v.p.z)};
    }
    Bytes body = WordStruct({rootIsSector ? 1u : 0u, 0, 0, 0, static_cast<uint32_t>(soup.triangles.size()),
                             static_cast<uint32_t>(b.vertices), static_cast<uint32_t>(b.planes),
                             static_cast<uint32_t>(b.sectors), 0, kWorldFormat | kOverlapFlag | (1u << 16),
                             RealBits(box.sup.x), RealBits(box.sup.y), RealBits(box.sup.z), RealBits(box.inf.x),
                             RealBits(box.inf.y), RealBits(box.inf.z)});
    Append(body, materials);
    Append(body, root);
    Append(body, Chunk(vnCHUNKEXTENSION, {}));
    const Bytes world = Chunk(vpCHUNKWORLD, body);
    if (!WriteBytes(tree, folder + "world.bsp", world.data(), world.size()))
        return false;

    // The traffic tracks: the town's ring road and the highway loop.
    return WriteTrack(tree, folder + "Traffic/ring.spl", "RingRoad", TrafficPoints()) &&
           WriteTrack(tree, folder + "Traffic/highway.spl", "Highway", HighwayPoints());
}
} // namespace qvdata
