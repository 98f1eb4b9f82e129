// The level: a small town on gently rolling ground (a grid of streets with
// lane markings and kerbs, sidewalks, blocks of buildings, a yard with
// parking bays, a highway loop on a raised deck with ramps), cut into
// sectors under a plane tree, each sector with a collision tree, and written
// by the engine's world writer; its texture dictionary, Level.dat and
// traffic tracks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "tools/qvdata/qvdata.h"
#include "tools/stream_file.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"

namespace qvdata
{
const char *const kLevelName = "Level4";

const TownPlan &MainTown()
{
    static const TownPlan town = {kLevelName, kBlocks, true};
    return town;
}

const TownPlan &ConstructionQuarter()
{
    static const TownPlan town = {"Level3", 3, false};
    return town;
}

std::string LevelPath(const std::string &inside) { return LevelPath(MainTown(), inside); }

std::string LevelPath(const TownPlan &town, const std::string &inside) { return LevelPathOf(town.level, inside); }

std::string LevelPathOf(const std::string &level, const std::string &inside)
{
    return std::string("Data/Levels/") + level + "/" + inside;
}

float TownMax(const TownPlan &town) { return float(town.blocks) * kPitch + kHalfStreet; }

float GroundHeight(float x, float z)
{
    return 1.6f * std::sin(x / 95.0f) * std::cos(z / 120.0f) + 0.8f * std::sin((x + z) / 60.0f);
}

bool PlaceLevelSpot(Tree &tree, const LevelSpot &s)
{
    return WritePlacementClump(tree, LevelPathOf(s.level, s.file),
                               PlacementMatrix(s.x, GroundHeight(s.x, s.z) + s.lift, s.z, s.heading));
}

namespace
{
// The ground the level being built stands on: the town's rise and fall,
// or the school yard's flat lot.
float (*s_ground)(float, float) = GroundHeight;
float FlatGround(float, float) { return 0.0f; }

constexpr float kCell = 8.0f;
// The ground reaches 40 m beyond the highway, out to whole cells from the
// origin, so that its cell lines are the town's street and kerb lines.
constexpr float CellFloor(float v)
{
    const int32_t i = static_cast<int32_t>(v / kCell);
    return float(float(i) * kCell > v ? i - 1 : i) * kCell;
}
float GroundMin() { return CellFloor(kTownMin - kHighwayOffset - 40.0f); }
float GroundMax(const TownPlan &town) { return -CellFloor(-(TownMax(town) + kHighwayOffset + 40.0f)); }
constexpr VnUInt32 kWorldFormat =
    vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED | vpGEOMETRYPRELIT | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT;
constexpr VnUInt32 kOverlapFlag = 0x40000000;
// Most triangles in a leaf of a sector's collision tree.
constexpr VnInt32 kCollisionLeafTriangles = 8;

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
        const float uv[8] = {x0 / tile, z0 / tile, x0 / tile, z1 / tile, x1 / tile, z1 / tile, x1 / tile, z0 / tile};
        Quad(At(x0, z0, lift), At(x0, z1, lift), At(x1, z1, lift), At(x1, z0, lift), uv, kind);
    }
    // An upright wall from (x0, z0) to (x1, z1), its face toward
    // (z1 - z0, x0 - x1), between heights given at either end.
    void Wall(float x0, float z0, float x1, float z1, float bottom0, float top0, float bottom1, float top1,
              SurfaceKind kind, float uTile, float vTile, uint8_t shade = 235)
    {
        const float len = std::hypot(x1 - x0, z1 - z0);
        const float uv[8] = {0.0f, (top0 - bottom0) / vTile, 0.0f, 0.0f, len / uTile, 0.0f, len / uTile,
                             (top1 - bottom1) / vTile};
        Quad({x0, bottom0, z0}, {x0, top0, z0}, {x1, top1, z1}, {x1, bottom1, z1}, uv, kind, shade);
    }
    void Wall(float x0, float z0, float x1, float z1, float bottom, float top, SurfaceKind kind, float uTile,
              float vTile, uint8_t shade = 235)
    {
        Wall(x0, z0, x1, z1, bottom, top, bottom, top, kind, uTile, vTile, shade);
    }
    // The point `lift` above the ground at (x, z). Every surface that meets
    // another along an edge takes its corners from here, so that both have
    // the very same vertices there.
    static V3 At(float x, float z, float lift) { return {x, s_ground(x, z) + lift, z}; }
};

float BlockMin(int32_t b) { return float(b) * kPitch + kHalfStreet; }
float BlockMax(int32_t b) { return float(b + 1) * kPitch - kHalfStreet; }

bool OnStreet(const TownPlan &town, float c) // a coordinate within a street's roadway
{
    for (int32_t i = 0; i <= town.blocks; ++i)
        if (std::fabs(c - i * kPitch) < kHalfStreet)
            return true;
    return false;
}

// The block whose kerbs enclose coordinate c, or -1 on a street or outside.
int32_t BlockOf(const TownPlan &town, float c)
{
    for (int32_t b = 0; b < town.blocks; ++b)
        if (c > BlockMin(b) && c < BlockMax(b))
            return b;
    return -1;
}

// Sorted lines from `lo` to `hi`: both ends, the `extra` lines, and one
// every `step` from lo, less those that would leave a sliver under
// `minGap` beside an end or an extra line.
std::vector<float> Lines(float lo, float hi, float step, std::vector<float> extra, float minGap = 2.0f)
{
    extra.push_back(lo);
    extra.push_back(hi);
    std::vector<float> lines = extra;
    for (int32_t i = 1; lo + float(i) * step < hi; ++i)
    {
        const float c = lo + float(i) * step;
        if (std::none_of(extra.begin(), extra.end(), [&](float e) { return std::fabs(e - c) < minGap; }))
            lines.push_back(c);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

// What covers the street level at (x, z): the kind, how far above the
// ground it lies and its texture tile.
struct Cover
{
    SurfaceKind kind;
    float lift, tile;
};

Cover StreetLevelAt(const TownPlan &town, float x, float z)
{
    const float townMax = TownMax(town);
    const bool inTown = x > kTownMin && x < townMax && z > kTownMin && z < townMax;
    const int32_t bx = BlockOf(town, x), bz = BlockOf(town, z);
    if (!inTown)
        return {kGrass, 0.0f, 8.0f};
    if (bx < 0 || bz < 0)
        return {kAsphalt, 0.0f, 8.0f};
    const bool sidewalk = x < BlockMin(bx) + kSidewalk || x > BlockMax(bx) - kSidewalk ||
                          z < BlockMin(bz) + kSidewalk || z > BlockMax(bz) - kSidewalk;
    if (sidewalk)
        return {kConcrete, kKerbHeight, 3.0f};
    if (bx == 0 && bz == 0) // the yard
        return {kConcrete, kKerbHeight, 4.0f};
    return {kGrass, kKerbHeight, 8.0f}; // a lawn, under the buildings
}

// The street level: the ground, the roads, and on every block a raised
// sidewalk ring round a lawn or the yard, with kerbs between. It is one grid
// cut along every cell line and every sidewalk edge, so that neighbouring
// patches share their corners, and each kerb joins the road's edge below to
// the sidewalk's edge above: no crack anywhere for the sky to show through.
void BuildStreetLevel(Soup &soup, const TownPlan &town)
{
    std::vector<float> extra;
    for (int32_t b = 0; b < town.blocks; ++b)
        extra.insert(extra.end(), {BlockMin(b) + kSidewalk, BlockMax(b) - kSidewalk});
    const std::vector<float> lines = Lines(GroundMin(), GroundMax(town), kCell, extra, 0.0f);
    // A kerb face from (xa, za) to (xb, zb), from the road up to the sidewalk.
    auto kerb = [&soup](float xa, float za, float xb, float zb) {
        const V3 a = Soup::At(xa, za, 0.0f), b = Soup::At(xb, zb, 0.0f);
        soup.Wall(xa, za, xb, zb, a.y, Soup::At(xa, za, kKerbHeight).y, b.y, Soup::At(xb, zb, kKerbHeight).y, kKerb,
                  2.0f, 1.0f);
    };
    const float e = 0.01f; // a step across a cell's edge
    for (size_t iz = 0; iz + 1 < lines.size(); ++iz)
        for (size_t ix = 0; ix + 1 < lines.size(); ++ix)
        {
            const float x0 = lines[ix], x1 = lines[ix + 1], z0 = lines[iz], z1 = lines[iz + 1];
            const float cx = 0.5f * (x0 + x1), cz = 0.5f * (z0 + z1);
            const Cover c = StreetLevelAt(town, cx, cz);
            soup.Ground(x0, z0, x1, z1, c.lift, c.kind, c.tile);
            if (c.lift == 0.0f)
                continue;
            // Kerbs facing the road on every side where the road lies lower.
            if (StreetLevelAt(town, cx, z0 - e).lift == 0.0f)
                kerb(x0, z0, x1, z0);
            if (StreetLevelAt(town, cx, z1 + e).lift == 0.0f)
                kerb(x1, z1, x0, z1);
            if (StreetLevelAt(town, x0 - e, cz).lift == 0.0f)
                kerb(x0, z1, x0, z0);
            if (StreetLevelAt(town, x1 + e, cz).lift == 0.0f)
                kerb(x1, z0, x1, z1);
        }
}

// Lane markings: dashes along every street's centre line, on the asphalt.
void BuildMarkings(Soup &soup, const TownPlan &town)
{
    for (int32_t i = 0; i <= town.blocks; ++i)
        for (float s = kTownMin; s < TownMax(town); s += 6.0f)
        {
            if (OnStreet(town, s + 1.5f)) // no dashes across junctions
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

// The yard's two rows of parking bays, marked out on its concrete.
void YardBays(Soup &soup, float x0, float z0, float x1, float z1)
{
    for (int row = 0; row < 2; ++row)
    {
        const float zr = row == 0 ? z0 + 4.0f : z1 - 10.0f;
        for (float x = x0 + 4.0f; x <= x1 - 4.0f; x += 4.0f)
            soup.Ground(x - 0.1f, zr, x + 0.1f, zr + 6.0f, kKerbHeight + 0.02f, kRoadLines, 3.0f);
    }
}

// The lots that get a building, with their heights, in the order drawn.
struct PlannedBuilding
{
    Lot lot;
    float height;
};

bool Overlaps(const Lot &lot, float x0, float z0, float x1, float z1)
{
    return lot.x0 < x1 && x0 < lot.x1 && lot.z0 < z1 && z0 < lot.z1;
}

// The lots of the seed, less those a town's own lots take.
std::vector<PlannedBuilding> PlanBuildings(const TownPlan &town, Rng &rng, const TownLots &own = {})
{
    std::vector<PlannedBuilding> planned;
    for (int32_t bz = 0; bz < town.blocks; ++bz)
        for (int32_t bx = 0; bx < town.blocks; ++bx)
        {
            if (bx == 0 && bz == 0) // the yard
                continue;
            const float ix0 = BlockMin(bx) + kSidewalk, ix1 = BlockMax(bx) - kSidewalk;
            const float iz0 = BlockMin(bz) + kSidewalk, iz1 = BlockMax(bz) - kSidewalk;
            // Four lots; an empty one stays lawn.
            const float mx = 0.5f * (ix0 + ix1), mz = 0.5f * (iz0 + iz1);
            const Lot lots[4] = {{ix0 + 1, iz0 + 1, mx - 1, mz - 1},
                                 {mx + 1, iz0 + 1, ix1 - 1, mz - 1},
                                 {ix0 + 1, mz + 1, mx - 1, iz1 - 1},
                                 {mx + 1, mz + 1, ix1 - 1, iz1 - 1}};
            const bool downtown = (bx == 1 || bx == 2) && (bz == 1 || bz == 2);
            for (const Lot &lot : lots)
            {
                if (rng.Below(6) == 0)
                    continue;
                const float height = downtown ? rng.Range(18.0f, 42.0f) : rng.Range(6.0f, 16.0f);
                bool taken = false;
                for (const auto &t : own.towers)
                    taken = taken || Overlaps(lot, t[0], t[1], t[2], t[3]);
                for (const auto &o : own.open)
                    taken = taken || Overlaps(lot, o[0], o[1], o[2], o[3]);
                if (!taken)
                    planned.push_back({lot, height});
            }
        }
    for (const auto &t : own.towers)
        planned.push_back({{t[0], t[1], t[2], t[3]}, t[4]});
    return planned;
}

void BuildBlocks(Soup &soup, const TownPlan &town, Rng &rng, const TownLots &own)
{
    YardBays(soup, BlockMin(0) + kSidewalk, BlockMin(0) + kSidewalk, BlockMax(0) - kSidewalk,
             BlockMax(0) - kSidewalk);
    for (const PlannedBuilding &b : PlanBuildings(town, rng, own))
        Building(soup, b.lot, b.height);
}

// The highway: a deck on a square ring round the town with parapets on its
// outer edge, and a ramp from the middle street of each side. The deck is
// cut where the ramps' edges and centre lines meet it, and each ramp is cut
// along its centre line, so ramp and deck, and ramp and street, share their
// vertices where they join.
void BuildHighway(Soup &soup)
{
    const float lo = kTownMin - kHighwayOffset, hi = kTownMax + kHighwayOffset, w = kHighwayHalfWidth;
    const float mid = (kBlocks / 2) * kPitch;
    std::vector<float> inner = Lines(lo + w, hi - w, kCell, {mid - kHalfStreet, mid, mid + kHalfStreet});
    // Across a ramp's end the deck is cut only where the ramp is.
    std::erase_if(inner, [&](float c) { return c > mid - kHalfStreet && c < mid + kHalfStreet && c != mid; });
    std::vector<float> ring = {lo - w};
    ring.insert(ring.end(), inner.begin(), inner.end());
    ring.push_back(hi + w);
    // The lane texture runs along the deck: u across its width, v along it
    // a tile every kLaneTile metres.
    constexpr float kLaneTile = 24.0f;
    auto deck = [&soup](float x0, float z0, float x1, float z1, bool alongX) {
        const float a0 = (alongX ? x0 : z0) / kLaneTile, a1 = (alongX ? x1 : z1) / kLaneTile;
        const float rowUv[8] = {0, a0, 1, a0, 1, a1, 0, a1}, columnUv[8] = {0, a0, 0, a1, 1, a1, 1, a0};
        soup.Quad(Soup::At(x0, z0, kHighwayLift), Soup::At(x0, z1, kHighwayLift), Soup::At(x1, z1, kHighwayLift),
                  Soup::At(x1, z0, kHighwayLift), alongX ? rowUv : columnUv, kRoadLines);
    };
    // The south and north runs take the corners; the west and east runs lie between.
    for (size_t i = 0; i + 1 < ring.size(); ++i)
    {
        deck(ring[i], lo - w, ring[i + 1], lo + w, true);
        deck(ring[i], hi - w, ring[i + 1], hi + w, true);
    }
    for (size_t i = 0; i + 1 < inner.size(); ++i)
    {
        deck(lo - w, inner[i], lo + w, inner[i + 1], false);
        deck(hi - w, inner[i], hi + w, inner[i + 1], false);
    }
    // Parapets on the outer edge, from below the ground to above the deck,
    // seen from the deck and from the ground outside.
    auto parapet = [&soup](float x0, float z0, float x1, float z1) {
        const float b0 = GroundHeight(x0, z0) - 0.5f, b1 = GroundHeight(x1, z1) - 0.5f;
        const float t0 = Soup::At(x0, z0, kHighwayLift + 0.8f).y, t1 = Soup::At(x1, z1, kHighwayLift + 0.8f).y;
        soup.Wall(x0, z0, x1, z1, b0, t0, b1, t1, kConcrete, 4.0f, 4.0f);
        soup.Wall(x1, z1, x0, z0, b1, t1, b0, t0, kConcrete, 4.0f, 4.0f);
    };
    for (size_t i = 0; i + 1 < ring.size(); ++i)
        for (const float edge : {lo - w, hi + w})
        {
            parapet(ring[i], edge, ring[i + 1], edge);
            parapet(edge, ring[i + 1], edge, ring[i]);
        }
    // Ramps from the town's edge out to the deck's inner edge, rising the
    // lift over the gap, as wide as the street they leave.
    const float rampLength = kHighwayOffset - kHighwayHalfWidth;
    for (int side = 0; side < 4; ++side)
    {
        // The point `along` out from the town and `across` the ramp's centre line.
        auto at = [&](float along, float across) {
            const float lift = kHighwayLift * along / rampLength;
            switch (side)
            {
            case 0: return Soup::At(kTownMin - along, mid + across, lift);
            case 1: return Soup::At(kTownMax + along, mid + across, lift);
            case 2: return Soup::At(mid + across, kTownMin - along, lift);
            default: return Soup::At(mid + across, kTownMax + along, lift);
            }
        };
        for (float t = 0.0f; t < rampLength - 0.01f; t += 4.0f)
        {
            const float t1 = std::min(t + 4.0f, rampLength);
            for (const float a : {-kHalfStreet, 0.0f})
            {
                V3 c[4] = {at(t, a), at(t, a + kHalfStreet), at(t1, a + kHalfStreet), at(t1, a)};
                if (Cross(c[1] - c[0], c[3] - c[0]).y < 0.0f) // face up whichever way the ramp runs
                    std::swap(c[1], c[3]);
                const float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
                soup.Quad(c[0], c[1], c[2], c[3], uv, kAsphalt);
            }
        }
    }
}

// The driving-school yard: one paved lot in kCell squares, its lanes'
// painted edges along z, and a low wall round it.
Soup BuildYard(const YardPlan &yard)
{
    s_ground = FlatGround;
    Soup soup;
    for (float z = yard.z0; z < yard.z1; z += kCell)
        for (float x = yard.x0; x < yard.x1; x += kCell)
            soup.Ground(x, z, std::min(x + kCell, yard.x1), std::min(z + kCell, yard.z1), 0.0f, kConcrete);
    for (float lane : yard.laneEdges)
        for (float z = yard.z0 + 2.0f; z + 3.0f < yard.z1; z += 6.0f)
            soup.Ground(lane - 0.15f, z, lane + 0.15f, z + 3.0f, 0.03f, kRoadLines, 3.0f);
    const float h = yard.wallHeight;
    soup.Wall(yard.x0, yard.z0, yard.x1, yard.z0, 0.0f, h, kBrick, 6.0f, 4.0f);
    soup.Wall(yard.x1, yard.z0, yard.x1, yard.z1, 0.0f, h, kBrick, 6.0f, 4.0f);
    soup.Wall(yard.x1, yard.z1, yard.x0, yard.z1, 0.0f, h, kBrick, 6.0f, 4.0f);
    soup.Wall(yard.x0, yard.z1, yard.x0, yard.z0, 0.0f, h, kBrick, 6.0f, 4.0f);
    s_ground = GroundHeight;
    return soup;
}

Soup BuildTown(const TownPlan &town, Rng &rng, const TownLots &own)
{
    Soup soup;
    BuildStreetLevel(soup, town);
    BuildMarkings(soup, town);
    BuildBlocks(soup, town, rng, own);
    if (town.highway)
        BuildHighway(soup);
    return soup;
}

// ---- The plane tree and its sectors ------------------------------------------------

float Coord(const V3 &p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// The world's layout as chunks: a plane tree over the triangles, with
// sectors of at most kSectorTriangles as its leaves.
struct Builder
{
    const Soup &soup;
    std::vector<uint32_t> order; // triangle indices, partitioned in place
    int32_t planes = 0, sectors = 0, vertices = 0;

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
        for (uint32_t i : used)
        {
            const Vertex &v = soup.vertices[i];
            sv.push_back({{v.p.x, v.p.y, v.p.z}, {v.n.x, v.n.y, v.n.z}, {v.u, v.v}, v.shade});
        }
        return WorldSectorChunk(sv, tris, {});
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
        VpMaterial *m = LitMaterial({255, 255, 255, 255});
        ok = m != nullptr;
        if (!ok)
            break;
        VnTexture *t = VnTexDictionaryFindNamedTexture(dict, SurfaceTextureName(static_cast<SurfaceKind>(k)));
        if (t)
            VpMaterialSetTexture(m, t);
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
// sequence as their PNG files, and the vehicles' environment map and paint.
VnTexDictionary *SurfaceDictionary(uint64_t seed)
{
    VnTexDictionary *dict = VnTexDictionaryCreate();
    if (!dict)
        return nullptr;
    Rng rng = Rng(seed).Fork("textures");
    for (int32_t k = 0; k <= kSurfaceKinds + 1; ++k)
    {
        VnTexture *texture = k < kSurfaceKinds    ? PictureTexture(PaintSurface(static_cast<SurfaceKind>(k), rng),
                                                                   SurfaceTextureName(static_cast<SurfaceKind>(k)))
                             : k == kSurfaceKinds ? PictureTexture(PaintEnvironment(), kEnvTextureName)
                                                  : PictureTexture(PaintPaint(), kPaintTextureName);
        if (!texture)
        {
            VnTexDictionaryDestroy(dict);
            return nullptr;
        }
        VnTexDictionaryAddTexture(dict, texture);
    }
    return dict;
}
// The world chunk of the town's layout: its header, the materials, the
// plane tree and its sectors, without extension data.
Bytes LayoutBytes(const Soup &soup, const Bytes &materials)
{
    Builder b{soup, {}, 0, 0, 0};
    b.order.resize(soup.triangles.size());
    std::iota(b.order.begin(), b.order.end(), 0u);
    bool rootIsSector = false;
    const Bytes root = b.Node(0, b.order.size(), &rootIsSector, 0);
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
    return Chunk(vpCHUNKWORLD, body);
}

// The world file: the engine has no builder of worlds, so its reader makes
// the world of the layout (with the level's dictionary current, where the
// materials find their textures); the collision plug-in builds a tree on
// every sector, and the engine's writer writes the world with its
// extension data, straight into the file.
bool WriteWorld(Tree &tree, const std::string &relative, const Bytes &layout, VnTexDictionary *dict)
{
    VnTexDictionary *previous = VnTexDictionaryGetCurrent();
    VnTexDictionarySetCurrent(dict);
    VnMemory m = {const_cast<uint8_t *>(layout.data()), static_cast<VnUInt32>(layout.size())};
    VnStream *s = layout.empty() ? nullptr : VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    VpWorld *world = s && VnStreamFindChunk(s, vpCHUNKWORLD, nullptr, nullptr) ? VpWorldStreamRead(s) : nullptr;
    if (s)
        VnStreamClose(s, nullptr);
    VnTexDictionarySetCurrent(previous);
    if (!world)
        return tree.Fail(relative + ": the world reader refused the layout");
    bool trees = true;
    VpWorldForAllWorldSectors(
        world,
        [](VpWorldSector *sector, void *ok) {
            if (!VpCollisionWorldSectorBuildData(sector, kCollisionLeafTriangles))
                *static_cast<bool *>(ok) = false;
            return sector;
        },
        &trees);
    const bool written = trees && MakeFolder(tree, relative.substr(0, relative.rfind('/'))) &&
                         QvWriteStreamFile(tree.Path(relative),
                                           [world](VnStream *st) { return VpWorldStreamWrite(world, st) != nullptr; });
    VpWorldDestroy(world);
    if (!trees)
        return tree.Fail(relative + ": the collision tree builder failed");
    return written ? CountFile(tree, relative) : tree.Fail(relative + ": the world writer failed");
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
    // Vertex 0, 1, 2, material as four u16 in that order.
    for (const VpTriangle &t : triangles)
        words.insert(words.end(), {uint32_t(t.vertIndex[1]) << 16 | t.vertIndex[0],
                                   uint32_t(t.matIndex) << 16 | t.vertIndex[2]});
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

std::vector<std::array<float, 3>> TrafficPoints(int32_t blocks)
{
    // The ring of streets 1 and blocks - 1, driven anticlockwise seen from
    // above, 3 m right of the centre line; a point every 12 m.
    const float a = kPitch, b = float(blocks - 1) * kPitch, lane = 3.0f, step = 12.0f;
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

namespace
{
// A loop round the square [lo, hi] (in x and z) with its corners rounded on
// `radius`, a point every `step` along it, at `lift` above the ground:
// anticlockwise seen from above (+x along z = lo first) from the middle of a
// side, or `reversed` the other way round.
std::vector<std::array<float, 3>> RoundedLoop(float lo, float hi, float radius, float step, float lift, bool reversed)
{
    const float pi = 3.14159265f, side = hi - lo - 2.0f * radius, arc = 0.5f * pi * radius;
    // Each side: its start, its direction, then the corner's centre and start angle.
    const float starts[4][2] = {{lo + radius, lo}, {hi, lo + radius}, {hi - radius, hi}, {lo, hi - radius}};
    const float dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const float centres[4][2] = {{hi - radius, lo + radius}, {hi - radius, hi - radius}, {lo + radius, hi - radius},
                                 {lo + radius, lo + radius}};
    std::vector<std::array<float, 3>> loop;
    const int32_t count = int32_t((4.0f * (side + arc)) / step);
    for (int32_t i = 0; i < count; ++i)
    {
        float s = float(i) * step;
        const int32_t k = std::min(3, int32_t(s / (side + arc)));
        s -= float(k) * (side + arc);
        float x, z;
        if (s < side)
            x = starts[k][0] + s * dirs[k][0], z = starts[k][1] + s * dirs[k][1];
        else
        {
            const float a = -0.5f * pi + 0.5f * pi * float(k) + (s - side) / radius;
            x = centres[k][0] + radius * std::cos(a), z = centres[k][1] + radius * std::sin(a);
        }
        loop.push_back({x, GroundHeight(x, z) + lift, z});
    }
    // From the middle of the first side (of the last side the other way round).
    const int32_t n = int32_t(loop.size()), half = int32_t(0.5f * side / step);
    const int32_t first = reversed ? n - half - int32_t(arc / step) : half;
    std::vector<std::array<float, 3>> points;
    for (int32_t i = 0; i < n; ++i)
        points.push_back(loop[size_t(((first + (reversed ? -i : i)) % n + n) % n)]);
    return points;
}
} // namespace

std::vector<std::array<float, 3>> OppositeRingPoints()
{
    // The inner lane, 3 m inside the centre line, clockwise: a point every
    // metre, the corners rounded on 8 m inside the crossings.
    const float a = kPitch, b = (kBlocks - 1) * kPitch, lane = 3.0f;
    return RoundedLoop(a + lane, b - lane, 8.0f, 1.0f, 0.5f, true);
}

std::vector<std::array<float, 3>> DeckPoints()
{
    // The deck's right-hand (outer) lane anticlockwise, 3 m outside its
    // centre line, a point every 1.5 m, the corners rounded on 30 m: the
    // curve keeps 5 m from the deck's inner edge, which has no parapet.
    const float lo = -kHalfStreet - kHighwayOffset, hi = kBlocks * kPitch + kHalfStreet + kHighwayOffset, lane = 3.0f;
    return RoundedLoop(lo - lane, hi + lane, 30.0f, 1.5f, kHighwayLift + 0.5f, false);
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

namespace
{
// A frame-only clump on the track's first point (or `behind` straight back
// from it), facing its second.
bool WriteStart(Tree &tree, const std::string &relative, const std::vector<std::array<float, 3>> &track,
                float behind = 0.0f)
{
    VpClump *clump = track.size() >= 2 ? ClumpWithFrame() : nullptr;
    if (!clump)
        return tree.Fail("the start " + relative + " could not be made");
    const auto &a = track[0], &b = track[1];
    const float dx = b[0] - a[0], dz = b[2] - a[2], n = std::sqrt(dx * dx + dz * dz);
    VnMatrix *m = VnFrameGetMatrix(VpClumpGetFrame(clump));
    VnMatrixSetIdentity(m);
    m->at = {dx / n, 0.0f, dz / n};
    m->up = {0.0f, 1.0f, 0.0f};
    m->right = {m->at.z, 0.0f, -m->at.x}; // up x at
    m->pos = {a[0] - behind * m->at.x, a[1], a[2] - behind * m->at.z};
    VnMatrixUpdate(m);
    const Bytes bytes = ClumpBytes(clump);
    VpClumpDestroy(clump);
    if (bytes.empty())
        return tree.Fail("the start " + relative + " could not be written");
    return WriteBytes(tree, relative, bytes.data(), bytes.size());
}
} // namespace

namespace
{
// A level folder's Level.dat, World.txd and world.bsp of the layout.
bool WriteLevelWorld(Tree &tree, const std::string &folder, const std::string &dat, const Soup &soup)
{
    if (!MakeFolder(tree, folder) || !WriteText(tree, folder + "Level.dat", dat))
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
    const bool world = WriteWorld(tree, folder + "world.bsp", LayoutBytes(soup, materials), dict);
    VnTexDictionaryDestroy(dict);
    return world;
}
} // namespace

namespace
{
// The closed polyline with points about `step` apart along each of its legs.
std::vector<std::array<float, 3>> Densified(const std::vector<std::array<float, 3>> &points, float step)
{
    std::vector<std::array<float, 3>> out;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto &a = points[i], &b = points[(i + 1) % points.size()];
        const float length = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[2] - a[2]) * (b[2] - a[2]));
        const int n = std::max(1, int(std::lround(length / step)));
        for (int k = 0; k < n; ++k)
        {
            const float t = float(k) / float(n);
            const float x = a[0] + t * (b[0] - a[0]), z = a[2] + t * (b[2] - a[2]);
            out.push_back({x, a[1] + t * (b[1] - a[1]), z});
        }
    }
    return out;
}
} // namespace

bool WriteTown(Tree &tree, const TownPlan &town) { return WriteTown(tree, town, TownLots()); }

bool WriteTown(Tree &tree, const TownPlan &town, const TownLots &own)
{
    const std::string folder = LevelPath(town, "");
    const uint8_t sky[3] = {150, 185, 225};
    // The main town keeps its own sequence; another town forks one of its name.
    Rng rng = Rng(tree.seed).Fork(&town == &MainTown() ? "level" : town.level);
    if (!WriteLevelWorld(tree, folder, LevelDatText(450, sky, true) + CarCheckPointsText(), BuildTown(town, rng, own)))
        return false;

    // The vehicles' track and start on the ring road's right lane; the main
    // town also has its traffic tracks (the ring road and the highway loop)
    // and the computer-driven cars' tracks, on the ring's inner lane the other
    // way round and on the highway deck.
    const std::vector<std::array<float, 3>> ring = TrafficPoints(town.blocks);
    if (town.highway && (!WriteTrack(tree, folder + "Traffic/ring.spl", "RingRoad", ring) ||
                         !WriteTrack(tree, folder + "Traffic/highway.spl", "Highway", HighwayPoints()) ||
                         !WriteTrack(tree, folder + "Objects/Cars/Spline1.spl", "Cars1", OppositeRingPoints()) ||
                         !WriteStart(tree, folder + "Objects/Cars/Start1.dff", OppositeRingPoints()) ||
                         !WriteTrack(tree, folder + "Objects/Cars/Spline2.spl", "Cars2", DeckPoints()) ||
                         !WriteStart(tree, folder + "Objects/Cars/Start2.dff", DeckPoints())))
        return false;
    // The main town's cars track has a point every 1.5 m along the same
    // lane, so that the point 20 ahead the computer steers at stays on the
    // road; the start and the trailer point stay where the 12 m points put them.
    const std::vector<std::array<float, 3>> cars = town.highway ? Densified(ring, 1.5f) : ring;
    return WriteTrack(tree, folder + "Objects/Cars/Spline0.spl", "Cars0", cars) &&
           WriteStart(tree, folder + "Objects/Cars/Start0.dff", ring) &&
           WriteStart(tree, folder + "Objects/Cars/TrailerPoint0.dff", ring, kTrailerPointBehind);
}

bool WriteLevel(Tree &tree) { return WriteTown(tree, MainTown()); }

std::vector<std::array<float, 4>> TownBuildings(const TownPlan &town, uint64_t seed, const TownLots &own)
{
    Rng rng = Rng(seed).Fork(&town == &MainTown() ? "level" : town.level);
    std::vector<std::array<float, 4>> out;
    for (const PlannedBuilding &b : PlanBuildings(town, rng, own))
        out.push_back({b.lot.x0, b.lot.z0, b.lot.x1, b.lot.z1});
    return out;
}

bool WriteYardLevel(Tree &tree, const std::string &level, const YardPlan &yard)
{
    const std::string folder = LevelPathOf(level, "");
    const uint8_t sky[3] = {150, 185, 225};
    return WriteLevelWorld(tree, folder, LevelDatText(450, sky, true), BuildYard(yard)) &&
           WriteTrack(tree, folder + "Objects/Cars/Spline0.spl", "Cars0", yard.track) &&
           WriteStart(tree, folder + "Objects/Cars/Start0.dff", yard.track);
}
} // namespace qvdata
