/*
 * Reads models and worlds from chunk streams, checks and joins path strings, writes a one-sector
 * world in the engine's binary form, and offers a loaded world as a LandscapeSource.
 * WriteLevelWorld assembles nested chunks in memory, innermost first, and CreateEmptyWorld reads
 * such bytes back through the engine's own reader. WorldLandscapeCreate numbers the triangles of
 * all sectors in one sequence, which both the lookup by number and the sphere query use. The path
 * checks work on text alone and do not touch the file system.
 */
#include "framework/LevelFiles.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "framework/base/Log.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"

namespace
{
// The clump of a model file; `opened` tells a missing file from a bad one.
VpClump *ReadClumpFile(const char *path, bool *opened)
{
    // A null path takes the same way as a file that does not open: no stream, and opened is false.
    VnStream *stream = path ? VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path) : nullptr;
    *opened = stream != nullptr;
    if (!stream)
        return nullptr;
    VpClump *clump = nullptr;
    // Moves the stream to the clump chunk, past whatever precedes it; without one the result stays
    // null.
    if (VnStreamFindChunk(stream, vpCHUNKCLUMP, nullptr, nullptr))
        clump = VpClumpStreamRead(stream);
    VnStreamClose(stream, nullptr);
    return clump;
}
} // namespace

VpClump *LoadClumpFile(const char *path)
{
    bool opened = false;
    VpClump *clump = ReadClumpFile(path, &opened);
    // A null clump has two causes, which opened separates: no stream, or a stream without a
    // readable clump. In the second case path cannot be null.
    if (!opened)
        Log("Could not open model %s", path ? path : "(none)");
    else if (!clump)
        Log("Could not read model %s", path);
    return clump;
}

VpClump *LoadClump(const char *path, int32_t, int32_t)
{
    bool opened = false;
    // Same reading as LoadClumpFile but without log lines; the caller sees only null on failure.
    return ReadClumpFile(path, &opened);
}

VpWorld *LoadWorldFile(const char *path, WorldFileResult *result)
{
    VnStream *stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path);
    if (!stream)
    {
        *result = WorldFileResult::NoStream;
        return nullptr;
    }
    VpWorld *world = nullptr;
    // A chunk that is found but cannot be read also leaves world null, and so reports NoChunk as
    // well.
    if (VnStreamFindChunk(stream, vpCHUNKWORLD, nullptr, nullptr))
        world = VpWorldStreamRead(stream);
    VnStreamClose(stream, nullptr);
    *result = world ? WorldFileResult::Loaded : WorldFileResult::NoChunk;
    return world;
}

int32_t NameStaysInFolder(const char *name)
{
    // Accepts a single path component only: "car.txt" passes, while "a/b", "c:x", "." and ".." are
    // refused.
    if (!name || !name[0] || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
        return 0;
    for (const char *c = name; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':')
            return 0;
    return 1;
}

int32_t SubfolderStaysInside(const char *folder)
{
    // An empty folder passes and stands for the root itself; a leading separator or a colon would
    // make the path independent of the root.
    if (!folder || folder[0] == '\\' || folder[0] == '/' || std::strchr(folder, ':'))
        return 0;
    const char *part = folder;
    while (*part)
    {
        // Looks at one component at a time, so "a/../b" is refused while a name that merely starts
        // with two dots, such as "..a", passes. Going up is refused even where the path would end
        // inside again.
        size_t n = std::strcspn(part, "\\/");
        if (n == 2 && part[0] == '.' && part[1] == '.')
            return 0;
        part += n;
        // Steps over one separator; a doubled one yields an empty component, which passes.
        if (*part)
            ++part;
    }
    return 1;
}

namespace
{
// Makes both separators equal and ignores case. The cast is needed because tolower is undefined
// for negative values, which a plain char may hold.
char Folded(char c)
{
    if (c == '/')
        return '\\';
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

int32_t PathIsUnder(const char *path, const char *root)
{
    if (!path || !root || !root[0])
        return 0;
    // Compares character by character up to the end of root, so a path equal to root counts, and
    // so does "data2" for root "data". FolderIsBelow adds the check for a component boundary.
    for (; *root; ++root, ++path)
        if (!*path || Folded(*path) != Folded(*root))
            return 0;
    return 1;
}

int32_t FolderIsBelow(const char *folder, const char *root)
{
    if (!PathIsUnder(folder, root))
        return 0;
    const size_t n = std::strlen(root);
    // Within the string, since PathIsUnder has matched the first n characters.
    const char *rest = folder + n;
    // A root without a closing separator needs one next in folder: for "data", "data/cars" goes on
    // with "cars" and "data2" is refused.
    if (n > 0 && root[n - 1] != '\\' && root[n - 1] != '/')
    {
        if (*rest != '\\' && *rest != '/')
            return 0;
        ++rest;
    }
    // An empty rest means the root itself, which is not below it.
    return *rest && SubfolderStaysInside(rest) ? 1 : 0;
}

int32_t JoinPath(char *out, size_t size, const char *folder, const char *name)
{
    // No separator is added, so folder must end in one. snprintf returns the length it needed:
    // "data/" and "a.txt" need 10 characters and so a size of 11.
    const int n = std::snprintf(out, size, "%s%s", folder, name);
    if (n < 0 || size_t(n) >= size)
    {
        // A path that was cut short is emptied, so it cannot be mistaken for another file's name.
        if (size)
            out[0] = 0;
        return 0;
    }
    return 1;
}

namespace
{
// Little-endian bytes of a chunk being built.
struct Bytes
{
    std::vector<uint8_t> v;
    void U32(uint32_t x)
    {
        // Lowest byte first on every machine: 0x0102 is stored as 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
    }
    void F32(float f)
    {
        uint32_t w;
        // Copies the bits of the float instead of converting its value.
        std::memcpy(&w, &f, 4);
        U32(w);
    }
    void Chunk(uint32_t type, const std::vector<uint8_t> &body)
    {
        // A chunk starts with three words: type, body size and library stamp. The size leaves out
        // these 12 bytes, so the body must be complete before the chunk is added.
        U32(type);
        U32(uint32_t(body.size()));
        U32(_vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD));
        v.insert(v.end(), body.begin(), body.end());
    }
};

// The material list chunk as the engine writes it.
bool MaterialListBytes(const LevelWorldSpec *spec, std::vector<uint8_t> *out)
{
    // The engine's own list is filled and then written by the engine, so the bytes come complete
    // with their chunk header.
    VpMaterialList list;
    VpMaterialListInitialize(&list);
    bool ok = true;
    for (int32_t i = 0; ok && i < spec->materialCount; ++i)
    {
        VpMaterial *m = VpMaterialCreate();
        ok = m != nullptr;
        if (!ok)
            break;
        const VnRGBA colour = {spec->materialColours[i][0], spec->materialColours[i][1],
                               spec->materialColours[i][2], spec->materialColours[i][3]};
        VpMaterialSetColor(m, &colour);
        ok = VpMaterialListAppendMaterial(&list, m) >= 0;
        VpMaterialDestroy(m); // the list holds its own reference
    }
    // A lambda without captures converts to the plain function pointer MemoryStreamBytes takes, so
    // the list travels through user.
    if (ok)
        *out = MemoryStreamBytes(
            [](VnStream *s, const void *user) {
                return VpMaterialListStreamWrite(static_cast<const VpMaterialList *>(user), s) != nullptr;
            },
            &list);
    // MemoryStreamBytes reports failure as an empty vector, so empty bytes count as an error here.
    ok = ok && !out->empty();
    // Reached after a failure too, so the materials appended so far are released with the list.
    VpMaterialListDeinitialize(&list);
    return ok;
}
} // namespace

std::vector<uint8_t> MemoryStreamBytes(bool (*write)(VnStream *stream, const void *user), const void *user)
{
    VnMemory m = {nullptr, 0};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, &m);
    const bool ok = s && write(s, user);
    // Closing hands the written block over through m, so m is read only after this call.
    if (s)
        VnStreamClose(s, &m);
    std::vector<uint8_t> out;
    if (ok && m.start)
        out.assign(m.start, m.start + m.length);
    // The block is the caller's after the close and has been copied into the vector.
    vnFree(m.start);
    return out;
}

int32_t WriteLevelWorld(VnStream *stream, const LevelWorldSpec *spec)
{
    // Vertex numbers are written as 16-bit values, which is why the counts stop at 0xFFFF. A
    // refused spec writes nothing to the stream.
    if (!stream || !spec || spec->vertexCount < 0 || spec->vertexCount > 0xFFFF ||
        spec->triangleCount < 0 || spec->triangleCount > 0xFFFF || spec->materialCount < 0 ||
        spec->sectorExtensionSize < 0 || spec->worldExtensionSize < 0)
        return 0;
    // Null bytes give an empty body whatever the size says; the extension chunk is written all the
    // same.
    const auto extension = [](const uint8_t *bytes, int32_t size) {
        return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    };
    std::vector<uint8_t> materials;
    if (!MaterialListBytes(spec, &materials))
        return 0;

    Bytes header;
    header.U32(1); // the root is a world sector
    for (int i = 0; i < 3; ++i)
        header.F32(0.0f); // origin
    header.U32(uint32_t(spec->triangleCount));
    header.U32(uint32_t(spec->vertexCount));
    header.U32(0); // planes
    header.U32(1); // sectors
    header.U32(0); // collision sector size
    // The prelit flag must agree with the colour bytes written to the sector below, as the flag
    // announces them to the reader.
    header.U32(vpGEOMETRYPOSITIONS | (spec->prelit ? vpGEOMETRYPRELIT : 0));
    // The header takes the maximum corner first, the sector below the minimum corner first.
    for (int i = 0; i < 3; ++i)
        header.F32(spec->boxMax[i]);
    for (int i = 0; i < 3; ++i)
        header.F32(spec->boxMin[i]);

    Bytes sector;
    sector.U32(0); // material window base
    sector.U32(uint32_t(spec->triangleCount));
    sector.U32(uint32_t(spec->vertexCount));
    for (int i = 0; i < 3; ++i)
        sector.F32(spec->boxMin[i]);
    for (int i = 0; i < 3; ++i)
        sector.F32(spec->boxMax[i]);
    sector.U32(0);
    sector.U32(0);
    for (int32_t i = 0; i < 3 * spec->vertexCount; ++i)
        sector.F32(spec->vertices[i]);
    // Four bytes per vertex, placed between the positions and the triangles; the loop does not run
    // when there are no colours.
    for (int32_t i = 0; spec->prelit && i < spec->vertexCount; ++i)
        for (int c = 0; c < 4; ++c)
            sector.v.push_back(spec->prelit[i][c]);
    for (int32_t i = 0; i < spec->triangleCount; ++i)
    {
        // Vertices 1, 2, 3 with material 4 give the words 0x00020001 and 0x00040003, in bytes 01
        // 00 02 00 03 00 04 00.
        const LevelWorldTriangle &t = spec->triangles[i];
        // Vertex 0, 1, 2, material: four u16, each word's low half first.
        sector.U32(uint32_t(t.vertex[1]) << 16 | t.vertex[0]);
        sector.U32(uint32_t(t.material) << 16 | t.vertex[2]);
    }
    Bytes sectorBody;
    sectorBody.Chunk(vnCHUNKSTRUCT, sector.v);
    sectorBody.Chunk(vnCHUNKEXTENSION, extension(spec->sectorExtension, spec->sectorExtensionSize));

    Bytes body;
    body.Chunk(vnCHUNKSTRUCT, header.v);
    // Inserted as it is, because these bytes already carry their chunk header; Chunk would wrap
    // them a second time.
    body.v.insert(body.v.end(), materials.begin(), materials.end());
    body.Chunk(vpCHUNKWORLDSECTOR, sectorBody.v);
    body.Chunk(vnCHUNKEXTENSION, extension(spec->worldExtension, spec->worldExtensionSize));
    Bytes world;
    world.Chunk(vpCHUNKWORLD, body.v);
    // The whole world goes out in one write, after all the sizes are known.
    return VnStreamWrite(stream, world.v.data(), uint32_t(world.v.size())) != nullptr;
}

VpWorld *CreateEmptyWorld(const float boxMax[3], const float boxMin[3])
{
    // The zeroed spec has no vertices, triangles or materials, so its null arrays are not read;
    // only the box is filled in.
    LevelWorldSpec spec = {};
    std::memcpy(spec.boxMax, boxMax, sizeof(spec.boxMax));
    std::memcpy(spec.boxMin, boxMin, sizeof(spec.boxMin));
    std::vector<uint8_t> bytes = MemoryStreamBytes(
        [](VnStream *s, const void *user) {
            return WriteLevelWorld(s, static_cast<const LevelWorldSpec *>(user)) != 0;
        },
        &spec);
    VpWorld *world = nullptr;
    if (!bytes.empty())
    {
        // The stream reads straight from the vector, which must stay alive and unchanged until the
        // stream is closed.
        VnMemory memory = {bytes.data(), static_cast<VnUInt32>(bytes.size())};
        VnStream *in = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &memory);
        if (in && VnStreamFindChunk(in, vpCHUNKWORLD, nullptr, nullptr))
            world = VpWorldStreamRead(in);
        if (in)
            VnStreamClose(in, nullptr);
    }
    return world;
}

// Numbers the world's triangles across its sectors. first rises or stays level in the order of
// sectors, which the binary search of WorldTriangle needs; firstOf gives the same numbers by
// sector for the sphere query. The world is borrowed.
struct WorldLandscape
{
    VpWorld *world;
    std::vector<VpWorldSector *> sectors;
    std::vector<int> first; // the first triangle number of each sector
    std::unordered_map<const VpWorldSector *, int> firstOf;
    int total;
};

namespace
{
VpWorldSector *CollectSector(VpWorldSector *sector, void *data)
{
    WorldLandscape *l = static_cast<WorldLandscape *>(data);
    l->sectors.push_back(sector);
    // Sectors of 10, 0 and 5 triangles get the first numbers 0, 10 and 10, with a total of 15.
    l->first.push_back(l->total);
    l->firstOf[sector] = l->total;
    l->total += sector->numTriangles;
    return sector;
}

// The plug-in has an offset in the sector's data only when attached; a negative one means it is
// not there.
bool CollisionAttached() { return _vnPluginRegistryGetPluginOffset(&sectorTKList, vpIDCOLLISIONPLUGIN) >= 0; }

// The sphere queries walk each sector's collision tree; a sector the file
// gave none gets one built from its triangles.
VpWorldSector *GiveTree(VpWorldSector *sector, void *)
{
    if (sector->numTriangles > 0 && !VpCollisionWorldSectorGetTree(sector))
        VpCollisionWorldSectorBuildData(sector, 4);
    return sector;
}

// Carries the caller's visit and context through the single data pointer of the engine's query.
struct SphereVisit
{
    WorldLandscape *landscape;
    LandscapeVisit visit;
    void *context;
};

VpIntersection *VisitTriangle(VpIntersection *is, VpWorldSector *sector, VpCollisionTriangle *triangle, VnReal,
                              void *data)
{
    SphereVisit *v = static_cast<SphereVisit *>(data);
    const auto first = v->landscape->firstOf.find(sector);
    // A triangle that cannot be numbered is passed over and the search goes on.
    if (first == v->landscape->firstOf.end() || triangle->index < 0 || triangle->index >= sector->numTriangles)
        return is;
    LandscapeTriangle t;
    for (int k = 0; k < 3; ++k)
    {
        const VnV3d &p = *triangle->vertices[k];
        t.corners[k][0] = p.x, t.corners[k][1] = p.y, t.corners[k][2] = p.z;
    }
    const VpTriangle &record = sector->triangles[triangle->index];
    t.index = first->second + triangle->index;
    // A triangle's material index counts from the sector's window into the world's list: base 3
    // and index 2 give material 5.
    t.material = int(sector->matListWindowBase) + record.matIndex;
    // The same address WorldTriangle gives for this number, so records from the mesh and from a
    // sphere query can be compared.
    t.record = &record;
    // Turns the visit's 0 into the null that ends the engine's search.
    return v->visit(v->context, &t) ? is : nullptr;
}

void WorldForSphere(void *data, const float centre[3], float radius, LandscapeVisit visit, void *context)
{
    WorldLandscape *l = static_cast<WorldLandscape *>(data);
    VpIntersection is = {};
    is.type = vpINTERSECTSPHERE;
    is.shape.sphere = {{centre[0], centre[1], centre[2]}, radius};
    SphereVisit v = {l, visit, context};
    VpCollisionWorldForAllIntersections(l->world, &is, VisitTriangle, &v);
}

void WorldBounds(void *data, float boxMin[3], float boxMax[3])
{
    const VnBBox &b = static_cast<WorldLandscape *>(data)->world->boundingBox;
    boxMin[0] = b.inf.x, boxMin[1] = b.inf.y, boxMin[2] = b.inf.z;
    boxMax[0] = b.sup.x, boxMax[1] = b.sup.y, boxMax[2] = b.sup.z;
}

int WorldTriangleCount(void *data) { return static_cast<WorldLandscape *>(data)->total; }

int WorldTriangle(void *data, int i, LandscapeTriangle *out)
{
    const WorldLandscape *l = static_cast<WorldLandscape *>(data);
    if (i < 0 || i >= l->total)
        return 0;
    // The last sector whose first triangle is at or before i.
    size_t s = 0;
    size_t lo = 0, hi = l->sectors.size();
    // With first numbers 0, 10, 10, triangle 9 ends at sector 0 and triangle 10 at sector 2;
    // taking the last match skips the empty sector between them.
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (l->first[mid] <= i)
            s = mid, lo = mid + 1;
        else
            hi = mid;
    }
    const VpWorldSector *sector = l->sectors[s];
    const int k = i - l->first[s];
    if (k >= sector->numTriangles || !sector->triangles || !sector->vertices)
        return 0;
    const VpTriangle &t = sector->triangles[k];
    for (int v = 0; v < 3; ++v)
    {
        // A vertex number outside the sector makes the triangle count as missing. out may be
        // partly written by then, so callers must go by the return value.
        if (t.vertIndex[v] >= sector->numVertices)
            return 0;
        const VnV3d &p = sector->vertices[t.vertIndex[v]];
        out->corners[v][0] = p.x, out->corners[v][1] = p.y, out->corners[v][2] = p.z;
    }
    out->index = i;
    out->material = int(sector->matListWindowBase) + t.matIndex;
    out->record = &t;
    return 1;
}
} // namespace

WorldLandscape *WorldLandscapeCreate(VpWorld *world)
{
    if (!world)
        return nullptr;
    // The nothrow form gives null when memory runs out, which the check below turns into a null
    // result.
    WorldLandscape *l = new (std::nothrow) WorldLandscape{world, {}, {}, {}, 0};
    if (!l)
        return nullptr;
    VpWorldForAllWorldSectors(world, CollectSector, l);
    if (CollisionAttached())
        VpWorldForAllWorldSectors(world, GiveTree, nullptr);
    else
        Log("Landscape: the collision plug-in is not attached; sphere queries of the world answer nothing, "
            "contacts use the landscape mesh");
    return l;
}

// Frees only the numbering, not the world. Sources made from it hold its address and must not be
// used afterwards.
void WorldLandscapeDestroy(WorldLandscape *landscape) { delete landscape; }

LandscapeSource WorldLandscapeSourceOf(WorldLandscape *landscape)
{
    LandscapeSource s = {};
    s.data = landscape;
    s.bounds = WorldBounds;
    s.triangleCount = WorldTriangleCount;
    s.triangle = WorldTriangle;
    // With a null forSphere, LandscapeCollectTriangles answers 0 triangles, while building the
    // mesh needs only the other three callbacks.
    s.forSphere = CollisionAttached() ? WorldForSphere : nullptr;
    return s;
}
