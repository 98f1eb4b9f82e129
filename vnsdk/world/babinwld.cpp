// The world chunk: header, material list, plane tree and world sectors, read
// into one block.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/world/vperror.h"

namespace
{
constexpr VnUInt32 kBlockHint = 0x3000b;
constexpr VnUInt32 kMeshTempHint = 0x10507;

// Rounds up to a multiple of 8, so 13 gives 16 and 16 stays 16. Abandon repeats the rounding of
// the world's size to find the first sector, so both places must agree.
size_t Round8(size_t n) { return (n + 7) & ~size_t(7); }

// The world whose sectors are being read or written: their bin meshes index
// its material list (before a read world joins the world list).
const VpWorld *reading = nullptr;

// Sets the current world for one read, write or size call and puts the former one back on every
// way out, failed returns included. Scopes may therefore nest, as when VpWorldStreamWrite asks
// VpWorldStreamGetSize for the length.
struct ReadingScope
{
    const VpWorld *previous;
    explicit ReadingScope(const VpWorld *w) : previous(reading) { reading = w; }
    ~ReadingScope() { reading = previous; }
};

VnBool Refuse(VnInt32 code = vnERRORARGRANGE)
{
    _vpErrorRecord(_vnerror(code, 0));
    return 0;
}

// Returns a null that converts to whichever pointer type the caller gives back, so a refusal
// records its error and returns in one statement.
std::nullptr_t Refused(VnInt32 code = vnERRORARGRANGE)
{
    Refuse(code);
    return nullptr;
}

// With skipRest false the stream stays just after the words read. Sectors need that, as their
// arrays may follow inside the same struct chunk.
VnBool ReadStructHead(VnStream *stream, VnUInt32 *words, VnUInt32 maxBytes, VnUInt32 minBytes, VnUInt32 *version,
                      VnUInt32 *length, bool skipRest = true)
{
    return _vpStructChunkRead(stream, words, maxBytes, minBytes, version, length, skipRest);
}

VnReal Real(VnUInt32 w)
{
    VnReal r;
    std::memcpy(&r, &w, 4);
    return r;
}

// What the header sized, and how much of it the tree has used.
struct Reader
{
    VnStream *stream;
    VpWorld *world;
    VnUInt8 *sectorCursor;
    size_t sectorSize;
    VnInt32 sectorsLeft;
    // Counts sectors whose plug-in data has been initialised, not those merely begun. Sectors are
    // finished one after another, so the built ones are the first in the block, and Abandon
    // releases exactly those.
    VnInt32 sectorsBuilt = 0;
    VpPlaneSector *planeCursor;
    VnInt32 planesLeft;
    VnUInt8 *dataCursor;
    VnInt32 verticesLeft;
    VnInt32 trianglesLeft;

    VpSector *ReadChild(bool worldSector, VnInt32 depth)
    {
        // The parent's record has already said which kind of child comes next, so only that chunk
        // type is looked for.
        if (!VnStreamFindChunk(stream, worldSector ? vpCHUNKWORLDSECTOR : vpCHUNKPLANESECTOR, nullptr, nullptr))
            return nullptr;
        return worldSector ? reinterpret_cast<VpSector *>(ReadSector()) : ReadPlane(depth);
    }

    VpSector *ReadPlane(VnInt32 depth)
    {
        // The walks over the tree keep fixed stacks.
        if (depth >= vpWORLDMAXTREEDEPTH || planesLeft <= 0)
            return Refused();
        // The first 16 bytes are required: axis, value and the two child flags. Words 4 and 5
        // matter only to worlds whose sectors overlap.
        VnUInt32 r[6], version = 0, length = 0;
        if (!ReadStructHead(stream, r, sizeof(r), 16, &version, &length))
            return nullptr;
        const VnInt32 type = static_cast<VnInt32>(r[0]);
        // The type is used as the byte offset of the axis.
        if (type != 0 && type != 4 && type != 8)
            return Refused();
        // The slot is taken before the children are read, so a plane lies ahead of its descendants
        // in the block.
        VpPlaneSector *p = planeCursor++;
        --planesLeft;
        p->type = type;
        p->value = Real(r[1]);
        if (world->flags & vpWORLDSECTORSOVERLAP)
        {
            p->leftValue = Real(r[4]);
            p->rightValue = Real(r[5]);
        }
        else
            p->leftValue = p->rightValue = p->value;
        // Left comes before right, the order in which WriteNode puts them. The depth grows by one
        // per level and is checked on entry to the next plane.
        if (!(p->leftSubTree = ReadChild(r[2] != 0, depth + 1)) ||
            !(p->rightSubTree = ReadChild(r[3] != 0, depth + 1)))
            return nullptr;
        return reinterpret_cast<VpSector *>(p);
    }

    VpWorldSector *ReadSector()
    {
        if (sectorsLeft <= 0)
            return Refused();
        VnUInt32 r[11], version = 0, length = 0;
        if (!ReadStructHead(stream, r, sizeof(r), vpWORLDSECTORSTRUCTSIZE, &version, &length, false))
            return nullptr;
        const VnInt32 triangles = static_cast<VnInt32>(r[1]);
        const VnInt32 vertices = static_cast<VnInt32>(r[2]);
        // The counts are stored in 16-bit fields, and they must fit what remains of the header's
        // totals, because Carve does no checking of its own.
        if (triangles < 0 || vertices < 0 || vertices > 0xFFFF || triangles > 0xFFFF || vertices > verticesLeft ||
            triangles > trianglesLeft)
            return Refused();
        auto *s = reinterpret_cast<VpWorldSector *>(sectorCursor);
        // The step is the registered size with plug-in data, not sizeof(VpWorldSector).
        sectorCursor += sectorSize;
        --sectorsLeft;
        s->type = vpSECTORATOMIC;
        s->matListWindowBase = static_cast<VnUInt16>(r[0]);
        s->numTriangles = static_cast<VnUInt16>(triangles);
        s->numVertices = static_cast<VnUInt16>(vertices);
        s->boundingBox.inf = {Real(r[3]), Real(r[4]), Real(r[5])};
        s->boundingBox.sup = {Real(r[6]), Real(r[7]), Real(r[8])};
        vnLinkListInitialize(&s->collAtomicsInWorldSector);
        vnLinkListInitialize(&s->lightsInWorldSector);

        // The arrays follow the 44-byte record, inside the struct chunk
        // (whose length then covers both) or after a struct of exactly 44.
        VnUInt64 arrays = 0;
        // A native world keeps no plain arrays here, so the array size stays 0 and whatever else
        // the struct holds is skipped below.
        const bool native = world->flags & vpGEOMETRYNATIVE;
        if (!native)
        {
            const VnUInt64 perVertex = 12 + (world->flags & vpGEOMETRYNORMALS ? 4 : 0) +
                                       (world->flags & vpGEOMETRYPRELIT ? 4 : 0) +
                                       8 * static_cast<VnUInt64>(world->numTexCoordSets);
            // With normals, prelighting and one texture set a vertex takes 12 + 4 + 4 + 8 = 28
            // bytes, so 100 vertices and 50 triangles take 2800 + 400 = 3200. This must match what
            // ReadArrays consumes.
            arrays = perVertex * static_cast<VnUInt64>(vertices) + 8 * static_cast<VnUInt64>(triangles);
        }
        // A sector with neither vertices nor triangles also has a length of 44, and then both
        // layouts come to the same.
        const bool inside = length != vpWORLDSECTORSTRUCTSIZE;
        if (inside && vpWORLDSECTORSTRUCTSIZE + arrays > length)
            return Refused(vnERRORSHORTREAD);
        if (!native && !ReadArrays(s, version))
            return nullptr;
        // Whatever the struct holds beyond the arrays is passed over, so that the plug-in data is
        // found next: a length of 3260 with 3200 bytes of arrays leaves 16 to skip.
        const VnUInt32 rest = inside ? length - vpWORLDSECTORSTRUCTSIZE - static_cast<VnUInt32>(arrays) : 0;
        if (rest && !VnStreamSkip(stream, rest))
            return nullptr;

        if (!_vnPluginRegistryInitObject(&sectorTKList, s))
            return nullptr;
        // Counted before the plug-in data is read: if that read fails, the sector has already been
        // initialised and must be released by Abandon.
        ++sectorsBuilt;
        // The selection is shared between sectors, so it is cleared for each one; otherwise a
        // sector could take over the choice of the one before. It is acted on only after all
        // plug-in data has been read.
        VpPipelineSelection *selection = _vpWorldSectorGetPipelineSelection();
        *selection = {0, 0};
        if (!_vnPluginRegistryReadDataChunks(&sectorTKList, stream, s))
            return nullptr;
        if (selection->pluginId != 0)
            _vnPluginRegistryInvokeRights(&sectorTKList, selection->pluginId, s, selection->extraData);
        return s;
    }

    template <typename T>
    T *Carve(size_t bytes)
    {
        // Every piece is a multiple of 4 bytes, which keeps the reals and words that follow
        // aligned.
        T *p = reinterpret_cast<T *>(dataCursor);
        dataCursor += bytes;
        return p;
    }

    VnBool ReadArrays(VpWorldSector *s, VnUInt32 version)
    {
        const VnUInt32 n = s->numVertices;
        const VnUInt32 t = s->numTriangles;
        // Charged against the totals before anything is carved, so that the next sector is checked
        // against what is really left.
        verticesLeft -= static_cast<VnInt32>(n);
        trianglesLeft -= static_cast<VnInt32>(t);
        // An empty sector keeps the null array pointers that the cleared block gave it.
        if (n)
        {
            s->vertices = Carve<VnV3d>(12 * n);
            if (!VnStreamReadReal(stream, reinterpret_cast<VnReal *>(s->vertices), 12 * n))
                return 0;
            if (world->flags & vpGEOMETRYNORMALS)
            {
                s->normals = Carve<VnUInt32>(4 * n);
                if (VnStreamRead(stream, s->normals, 4 * n) != 4 * n)
                    return Refuse(vnERRORSHORTREAD);
            }
            if (world->flags & vpGEOMETRYPRELIT)
            {
                s->preLitLum = Carve<VnRGBA>(4 * n);
                if (VnStreamRead(stream, s->preLitLum, 4 * n) != 4 * n)
                    return Refuse(vnERRORSHORTREAD);
            }
            // The sets lie one whole array after another, not interleaved per vertex. The count
            // was checked against vpMAXTEXCOORDSETS before the tree was read.
            for (VnInt32 i = 0; i < world->numTexCoordSets; ++i)
            {
                s->texCoords[i] = Carve<VpTexCoords>(8 * n);
                if (!VnStreamReadReal(stream, reinterpret_cast<VnReal *>(s->texCoords[i]), 8 * n))
                    return 0;
            }
        }
        if (t)
        {
            // Two words a triangle in the file, as long as the record:
            // read in one go, then decoded in place.
            static_assert(sizeof(VpTriangle) == 8, "a triangle is two words, as in the stream");
            s->triangles = Carve<VpTriangle>(8 * t);
            if (!VnStreamReadInt32(stream, s->triangles, 8 * t))
                return 0;
            for (VnUInt32 i = 0; i < t; ++i)
            {
                // Unlike a geometry's triangles, a sector's four u16 lie in
                // the file in their order: the low half of each word first.
                VnUInt32 w[2];
                // The words are copied out first, because the decoded triangle overwrites the same
                // 8 bytes.
                std::memcpy(w, &s->triangles[i], 8);
                VnUInt16 v[4] = {static_cast<VnUInt16>(w[0]), static_cast<VnUInt16>(w[0] >> 16),
                                 static_cast<VnUInt16>(w[1]), static_cast<VnUInt16>(w[1] >> 16)};
                VpTriangle &tri = s->triangles[i];
                // The material moved from the front to the back at this version. The words
                // 0x00020001 and 0x00050003 give 1, 2, 3, 5: vertices 1, 2, 3 with material 5 from
                // 0x36002 on, but material 1 with vertices 2, 3, 5 before it.
                if (version >= 0x36002)
                    tri = {{v[0], v[1], v[2]}, v[3]};
                else
                    tri = {{v[1], v[2], v[3]}, v[0]};
                // Indices outside the sector's vertices or the world's
                // materials would be read blindly by every pipeline.
                if (tri.vertIndex[0] >= n || tri.vertIndex[1] >= n || tri.vertIndex[2] >= n ||
                    static_cast<VnInt32>(s->matListWindowBase) + tri.matIndex >= world->matList.numMaterials)
                    return Refuse();
            }
        }
        return 1;
    }
};

// Gives each world sector the part of the world's box that the planes above it leave. Each plane
// narrows a copy of its box for either side, without recursion.
void TreeBoxes(VpSector *root, const VnBBox &box)
{
    struct Item
    {
        VpSector *s;
        VnBBox box;
    };
    // Going depth first, each level leaves at most one sibling waiting. A plane at the deepest
    // level the reader accepts therefore fills the stack exactly, with its two children on top.
    Item stack[vpWORLDMAXTREEDEPTH + 1];
    VnInt32 top = 0;
    stack[top++] = {root, box};
    while (top > 0)
    {
        // Copied, not referenced, because the pushes below reuse this slot.
        const Item it = stack[--top];
        if (it.s->type < 0)
        {
            reinterpret_cast<VpWorldSector *>(it.s)->tsBBox = it.box;
            continue;
        }
        const auto *p = reinterpret_cast<const VpPlaneSector *>(it.s);
        VnBBox left = it.box, right = it.box;
        // The type over 4 picks the axis, so 4 is y. For a box from 0 to 10 with a left value of 6
        // and a right value of 4, the left side gets 0 to 6 and the right side 4 to 10.
        reinterpret_cast<VnReal *>(&left.sup)[p->type / 4] = p->leftValue;
        reinterpret_cast<VnReal *>(&right.inf)[p->type / 4] = p->rightValue;
        stack[top++] = {p->rightSubTree, right};
        stack[top++] = {p->leftSubTree, left};
    }
}

// While a scope is open its world is used, since a world still being read is not yet in the world
// list. Outside one, the sector's world is looked up.
const VpWorld *OwnerOf(const VpWorldSector *sector)
{
    return reading ? reading : VpWorldSectorGetWorld(sector);
}

VnStream *BinMeshRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    auto *sector = static_cast<VpWorldSector *>(object);
    const VpWorld *world = OwnerOf(sector);
    if (!world)
        return nullptr;
    VpMeshHeader *header = VpMeshHeaderStreamRead(stream, length, &world->matList,
                                                  (world->flags & vpGEOMETRYNATIVE) != 0, sector->numVertices);
    if (!header)
        return nullptr;
    // The mesh already there is given up only after the new one has been read whole, so a failed
    // read leaves the sector as it was.
    if (sector->mesh)
        VpMeshHeaderDestroy(sector->mesh);
    sector->mesh = header;
    return stream;
}

// Expects a sector that has a mesh; BinMeshSize answers 0 for one that has none.
VnStream *BinMeshWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const auto *sector = static_cast<const VpWorldSector *>(object);
    const VpWorld *world = OwnerOf(sector);
    return world && VpMeshHeaderStreamWrite(sector->mesh, stream, &world->matList,
                                            (world->flags & vpGEOMETRYNATIVE) != 0)
               ? stream
               : nullptr;
}

VnInt32 BinMeshSize(const void *object, VnInt32, VnInt32)
{
    const auto *sector = static_cast<const VpWorldSector *>(object);
    const VpWorld *world = sector->mesh ? OwnerOf(sector) : nullptr;
    if (!world)
        return 0;
    return static_cast<VnInt32>(VpMeshHeaderStreamGetSize(sector->mesh, (world->flags & vpGEOMETRYNATIVE) != 0));
}

VpWorldSector *BuildMesh(VpWorldSector *s, void *data)
{
    const VpWorld *world = static_cast<const VpWorld *>(data);
    // A mesh that came with the file is kept; only the sectors without one are built from their
    // triangles.
    if (s->mesh)
        return s;
    s->mesh = _vpMeshHeaderBuildFromTriangles(s->triangles, s->numTriangles, &world->matList, s->matListWindowBase,
                                              (world->flags & vpGEOMETRYTRISTRIP) != 0, kMeshTempHint);
    return s->mesh ? s : nullptr;
}

VpWorldSector *CountMissingMesh(VpWorldSector *s, void *data)
{
    if (!s->mesh)
        ++*static_cast<VnInt32 *>(data);
    return s;
}

// Undoes a read that failed: the sectors made so far, the materials, the block.
VpWorld *Abandon(Reader &r, bool worldConstructed)
{
    auto *s = reinterpret_cast<VnUInt8 *>(r.world) + Round8(static_cast<size_t>(worldTKList.sizeOfStruct));
    for (VnInt32 i = 0; i < r.sectorsBuilt; ++i)
        _vpWorldSectorRelease(reinterpret_cast<VpWorldSector *>(s + i * r.sectorSize));
    VpMaterialListDeinitialize(&r.world->matList);
    if (worldConstructed)
        _vnPluginRegistryDeInitObject(&worldTKList, r.world);
    vnFree(r.world);
    return nullptr;
}
} // namespace

VpWorld *VpWorldStreamRead(VnStream *stream)
{
    // From 0x34001: {root is a sector, inverse origin x y z, triangles,
    // vertices, planes, sectors, collision sector size, format, box sup
    // xyz inf xyz (0x34003 on)}. 0x34000 has three unused lighting words
    // after the origin and no box.
    VnUInt32 h[16], version = 0, length = 0;
    // Only 4 bytes are demanded here, because the length that is really needed depends on the
    // version and is checked below.
    if (!ReadStructHead(stream, h, sizeof(h), 4, &version, &length))
        return nullptr;
    VnUInt32 rec[16] = {};
    if (version == 0x34000)
    {
        if (length < 52)
            return Refused(vnERRORSHORTREAD);
        std::memcpy(rec, h, 16);
        // Brings the old layout to the new one: words 0 to 3 stay, 4 to 6 are dropped, and 7 to
        // 12, from triangles to format, become 4 to 9. That makes 13 words, hence the 52 bytes.
        std::memcpy(rec + 4, h + 7, 24);
    }
    else
    {
        // Sixteen words with the box, ten without it.
        if (length < (version >= 0x34003 ? 64u : 40u))
            return Refused(vnERRORSHORTREAD);
        std::memcpy(rec, h, sizeof(rec));
    }
    const VnInt32 numTriangles = static_cast<VnInt32>(rec[4]);
    const VnInt32 numVertices = static_cast<VnInt32>(rec[5]);
    const VnInt32 numPlanes = static_cast<VnInt32>(rec[6]);
    const VnInt32 numSectors = static_cast<VnInt32>(rec[7]);
    const VnInt32 collisionSize = static_cast<VnInt32>(rec[8]);
    const VnUInt32 format = rec[9];
    if (collisionSize >= 1)
        return Refused(vnERRORCHUNKVERSION);
    // At least one sector is needed, because every branch of the tree ends in one.
    if (numTriangles < 0 || numVertices < 0 || numPlanes < 0 || numSectors < 1)
        return Refused();
    const VnInt32 sets = _vpGeometryTexCoordSetsOfFormat(format);
    if (sets > vpMAXTEXCOORDSETS)
        return Refused();
    // Counts that the chunk cannot hold never size the block.
    const bool native = format & vpGEOMETRYNATIVE;
    const VnInt64 left = _vnStreamBytesLeft(stream);
    // A lower bound that counts only positions for the vertices: 2 sectors, 1 plane, 100 vertices
    // and 50 triangles need at least 112 + 36 + 1200 + 400 = 1748 bytes. A negative number of
    // bytes left turns the check off.
    const VnUInt64 least = 56ull * static_cast<VnUInt64>(numSectors) + 36ull * static_cast<VnUInt64>(numPlanes) +
                           (native ? 0 : 12ull * static_cast<VnUInt64>(numVertices) +
                                             8ull * static_cast<VnUInt64>(numTriangles));
    if (left >= 0 && least > static_cast<VnUInt64>(left))
        return Refused(vnERRORSHORTREAD);

    const size_t worldSize = Round8(static_cast<size_t>(worldTKList.sizeOfStruct));
    const size_t sectorSize = Round8(static_cast<size_t>(sectorTKList.sizeOfStruct));
    // The same sum as in ReadSector. If the two differed, the carved arrays would no longer fit
    // the block.
    const VnUInt64 perVertex = 12 + (format & vpGEOMETRYNORMALS ? 4 : 0) + (format & vpGEOMETRYPRELIT ? 4 : 0) +
                               8 * static_cast<VnUInt64>(sets);
    const VnUInt64 data = native ? 0
                                 : perVertex * static_cast<VnUInt64>(numVertices) +
                                       8 * static_cast<VnUInt64>(numTriangles);
    // The block holds the world, then the sectors, the planes and the vertex and triangle data.
    // The sum is kept in 64 bits and refused above 32, since later calls take it as a 32-bit
    // number.
    const VnUInt64 total = worldSize + sectorSize * static_cast<VnUInt64>(numSectors) +
                           sizeof(VpPlaneSector) * static_cast<VnUInt64>(numPlanes) + data;
    if (total > 0xFFFFFFFFull)
        return Refused(vnERRORMEMORY);
    auto *block = static_cast<VnUInt8 *>(vnMalloc(static_cast<size_t>(total), kBlockHint));
    if (!block)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(total)));
        return nullptr;
    }
    // Later steps rely on the zeros: a null mesh means that none has been read, and null arrays
    // that a sector is empty.
    std::memset(block, 0, static_cast<size_t>(total));
    auto *world = reinterpret_cast<VpWorld *>(block);
    world->object.type = vpWORLD;
    world->object.privateFlags = vpWORLDSINGLEMALLOC;
    world->renderOrder = 2;
    world->flags = format;
    world->numTexCoordSets = sets;
    // The file stores the inverse of the origin, so the sign is turned here and again in
    // VpWorldStreamWrite.
    world->worldOrigin = {-Real(rec[1]), -Real(rec[2]), -Real(rec[3])};
    vnLinkListInitialize(&world->clumpList);
    vnLinkListInitialize(&world->lightList);
    vnLinkListInitialize(&world->directionalLightList);
    VpMaterialListInitialize(&world->matList);

    // Must be open before the tree is read, because the bin-mesh reader asks OwnerOf for the
    // material list. It lasts until the function returns.
    ReadingScope scope(world);
    Reader r{stream, world, block + worldSize, sectorSize, numSectors, 0,
             reinterpret_cast<VpPlaneSector *>(block + worldSize + sectorSize * static_cast<size_t>(numSectors)),
             numPlanes, nullptr, numVertices, numTriangles};
    // Worked out before the first plane is read, while planeCursor still points at the start of
    // the planes.
    r.dataCursor = reinterpret_cast<VnUInt8 *>(r.planeCursor + numPlanes);

    // The materials must come before the tree: triangles and bin meshes are checked against their
    // number.
    if (!VnStreamFindChunk(stream, vpCHUNKMATLIST, nullptr, nullptr) ||
        !VpMaterialListStreamRead(stream, &world->matList))
        return Abandon(r, false);
    world->rootSector = r.ReadChild(rec[0] != 0, 0);
    if (!world->rootSector)
        return Abandon(r, false);
    world->currentClumpLink = &world->clumpList.link;
    if (version >= 0x34003)
    {
        world->boundingBox.sup = {Real(rec[10]), Real(rec[11]), Real(rec[12])};
        world->boundingBox.inf = {Real(rec[13]), Real(rec[14]), Real(rec[15])};
    }
    else
    {
        // Older files carry no box: the one around every sector's box.
        struct Enclose
        {
            VnBBox box;
            // The first corner seeds the box. Growing it from zeros would pull in the origin, so
            // that a single sector from 5 to 8 would give 0 to 8.
            bool first;
        } e = {{}, true};
        VpWorldForAllWorldSectors(
            world,
            [](VpWorldSector *s, void *d) {
                auto *en = static_cast<Enclose *>(d);
                for (const VnV3d &c : {s->boundingBox.inf, s->boundingBox.sup})
                {
                    if (en->first)
                        en->box = {c, c};
                    en->first = false;
                    VnBBox &b = en->box;
                    b.inf = {std::min(b.inf.x, c.x), std::min(b.inf.y, c.y), std::min(b.inf.z, c.z)};
                    b.sup = {std::max(b.sup.x, c.x), std::max(b.sup.y, c.y), std::max(b.sup.z, c.z)};
                }
                return s;
            },
            &e);
        world->boundingBox = e.box;
    }
    // Needs both the finished tree and the world's box, so it comes after either way of getting
    // the box.
    TreeBoxes(world->rootSector, world->boundingBox);
    world->renderCallBack = _vpWorldDefaultSectorRenderCallBack();

    // From here on a failure must also undo the world's plug-in data, so the later calls to
    // Abandon pass true.
    if (!_vnPluginRegistryInitObject(&worldTKList, world))
        return Abandon(r, false);
    VpPipelineSelection *selection = _vpWorldGetPipelineSelection();
    *selection = {0, 0};
    if (!_vnPluginRegistryReadDataChunks(&worldTKList, stream, world))
        return Abandon(r, true);
    if (selection->pluginId != 0)
        _vnPluginRegistryInvokeRights(&worldTKList, selection->pluginId, world, selection->extraData);
    // Entering the world is the last step that can fail, so nothing after it has to take the world
    // out again.
    if (!_vpWorldBuildMeshHeaders(world) || !_vpWorldEnter(world, static_cast<VnUInt32>(total)))
        return Abandon(r, true);
    return world;
}

// Builds the meshes that are missing, then counts in a second walk the sectors still without one.
// The outcome is judged by that count, not by what the first walk returns.
VnBool _vpWorldBuildMeshHeaders(VpWorld *world)
{
    VpWorldForAllWorldSectors(world, BuildMesh, world);
    VnInt32 missing = 0;
    VpWorldForAllWorldSectors(world, CountMissingMesh, &missing);
    return missing == 0;
}

VnBool _vpWorldSectorRegisterBinMeshStream()
{
    // Registered with a size of 0, because the mesh hangs on the sector's own field and the
    // plug-in needs no room of its own.
    return VpWorldSectorRegisterPlugin(0, vpIDBINMESHPLUGIN, nullptr, nullptr, nullptr) >= 0 &&
           VpWorldSectorRegisterPluginStream(vpIDBINMESHPLUGIN, BinMeshRead, BinMeshWrite, BinMeshSize) >= 0;
}

// ---- Writing -------------------------------------------------------------------------------

namespace
{
// These sizes must match the records written below: 16 words for the world and 6 for a plane.
constexpr VnUInt32 kHeaderBytes = 64;
constexpr VnUInt32 kPlaneBytes = 24;

VnUInt32 Word(VnReal r)
{
    VnUInt32 w;
    std::memcpy(&w, &r, 4);
    return w;
}

// Must count exactly what WriteSector puts out, since the struct's header announces this length
// and ReadSector checks its arrays against it.
VnUInt32 SectorArrayBytes(const VpWorld *world, const VpWorldSector *s)
{
    if (world->flags & vpGEOMETRYNATIVE)
        return 0;
    const VnUInt32 perVertex = 12 + (world->flags & vpGEOMETRYNORMALS ? 4 : 0) +
                               (world->flags & vpGEOMETRYPRELIT ? 4 : 0) +
                               8 * static_cast<VnUInt32>(world->numTexCoordSets);
    return perVertex * s->numVertices + 8u * s->numTriangles;
}

VnUInt32 SectorBodySize(const VpWorld *world, const VpWorldSector *s)
{
    return vnCHUNKHEADERSIZE + vpWORLDSECTORSTRUCTSIZE + SectorArrayBytes(world, s) + vnCHUNKHEADERSIZE +
           static_cast<VnUInt32>(_vnPluginRegistryGetSize(&sectorTKList, s));
}

// Body size of a node's chunk; the tree depth is bounded by the reader and
// by VpWorldCreate, so the recursion is too.
VnUInt32 NodeBodySize(const VpWorld *world, const VpSector *node)
{
    if (node->type < 0)
        return SectorBodySize(world, reinterpret_cast<const VpWorldSector *>(node));
    const auto *p = reinterpret_cast<const VpPlaneSector *>(node);
    // A plane's body is its 24-byte record, its two subtrees and three chunk headers: one for the
    // struct and one for each child. The node's own header is not counted.
    return vnCHUNKHEADERSIZE + kPlaneBytes + vnCHUNKHEADERSIZE + NodeBodySize(world, p->leftSubTree) +
           vnCHUNKHEADERSIZE + NodeBodySize(world, p->rightSubTree);
}

struct Totals
{
    VnUInt32 planes = 0, sectors = 0, vertices = 0, triangles = 0;
};

// The header's totals are taken from the tree itself, because the reader sizes its block by them
// and refuses a tree that exceeds them.
void Count(const VpSector *node, Totals &t)
{
    if (node->type < 0)
    {
        const auto *s = reinterpret_cast<const VpWorldSector *>(node);
        ++t.sectors;
        t.vertices += s->numVertices;
        t.triangles += s->numTriangles;
        return;
    }
    const auto *p = reinterpret_cast<const VpPlaneSector *>(node);
    ++t.planes;
    Count(p->leftSubTree, t);
    Count(p->rightSubTree, t);
}

bool WriteWords(VnStream *stream, const VnUInt32 *words, VnUInt32 count)
{
    return VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(words), 4 * count) != nullptr;
}

bool WriteSector(VnStream *stream, const VpWorld *world, const VpWorldSector *s)
{
    const VnBBox &b = s->boundingBox;
    // The two closing zeros only fill the record up to 44 bytes; ReadSector does not use them.
    const VnUInt32 record[11] = {s->matListWindowBase, s->numTriangles, s->numVertices,
                                 Word(b.inf.x),        Word(b.inf.y),   Word(b.inf.z),
                                 Word(b.sup.x),        Word(b.sup.y),   Word(b.sup.z),
                                 0,                    0};
    if (!_vnStreamWriteVersionedChunkHeader(stream, vpCHUNKWORLDSECTOR, SectorBodySize(world, s)) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT,
                                            vpWORLDSECTORSTRUCTSIZE + SectorArrayBytes(world, s)) ||
        !WriteWords(stream, record, 11))
        return false;
    // Same order as in ReadArrays: positions, normals, prelighting, texture sets, triangles.
    if (!(world->flags & vpGEOMETRYNATIVE))
    {
        const VnUInt32 n = s->numVertices;
        if (n)
        {
            if (!VnStreamWriteReal(stream, reinterpret_cast<const VnReal *>(s->vertices), 12 * n))
                return false;
            if ((world->flags & vpGEOMETRYNORMALS) && !VnStreamWrite(stream, s->normals, 4 * n))
                return false;
            if ((world->flags & vpGEOMETRYPRELIT) && !VnStreamWrite(stream, s->preLitLum, 4 * n))
                return false;
            for (VnInt32 i = 0; i < world->numTexCoordSets; ++i)
                if (!VnStreamWriteReal(stream, reinterpret_cast<const VnReal *>(s->texCoords[i]), 8 * n))
                    return false;
        }
        for (VnUInt32 i = 0; i < s->numTriangles; ++i)
        {
            const VpTriangle &t = s->triangles[i];
            // Vertex 0, 1, 2, material, in the file's order (low half first).
            const VnUInt32 w[2] = {static_cast<VnUInt32>(t.vertIndex[1]) << 16 | t.vertIndex[0],
                                   static_cast<VnUInt32>(t.matIndex) << 16 | t.vertIndex[2]};
            if (!WriteWords(stream, w, 2))
                return false;
        }
    }
    return _vnPluginRegistryWriteDataChunks(&sectorTKList, stream, s) != nullptr;
}

bool WriteNode(VnStream *stream, const VpWorld *world, const VpSector *node)
{
    if (node->type < 0)
        return WriteSector(stream, world, reinterpret_cast<const VpWorldSector *>(node));
    const auto *p = reinterpret_cast<const VpPlaneSector *>(node);
    // The child flags are 1 for a world sector and 0 for a plane, and ReadChild picks the chunk
    // type to look for by them.
    const VnUInt32 record[6] = {static_cast<VnUInt32>(p->type), Word(p->value),
                                p->leftSubTree->type < 0 ? 1u : 0u, p->rightSubTree->type < 0 ? 1u : 0u,
                                Word(p->leftValue), Word(p->rightValue)};
    return _vnStreamWriteVersionedChunkHeader(stream, vpCHUNKPLANESECTOR, NodeBodySize(world, node)) &&
           _vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, kPlaneBytes) && WriteWords(stream, record, 6) &&
           WriteNode(stream, world, p->leftSubTree) && WriteNode(stream, world, p->rightSubTree);
}

// The format word as a file holds it: no instancing in progress.
VnUInt32 FileFormat(const VpWorld *world)
{
    return world->flags & ~vpGEOMETRYNATIVEINSTANCE;
}
} // namespace

VnUInt32 VpWorldStreamGetSize(const VpWorld *world)
{
    // The bin-mesh size callback finds the world through this scope, without looking it up by
    // sector.
    ReadingScope scope(world);
    return vnCHUNKHEADERSIZE + kHeaderBytes + vnCHUNKHEADERSIZE + VpMaterialListStreamGetSize(&world->matList) +
           vnCHUNKHEADERSIZE + NodeBodySize(world, world->rootSector) + vnCHUNKHEADERSIZE +
           static_cast<VnUInt32>(_vnPluginRegistryGetSize(&worldTKList, world));
}

const VpWorld *VpWorldStreamWrite(const VpWorld *world, VnStream *stream)
{
    if (!world->rootSector)
        return nullptr;
    ReadingScope scope(world);
    // The totals must be known before the first byte goes out, as the header stands ahead of the
    // tree.
    Totals t;
    Count(world->rootSector, t);
    const VnBBox &b = world->boundingBox;
    const VnV3d &o = world->worldOrigin;
    // The file keeps the inverse of the origin.
    const VnUInt32 header[16] = {world->rootSector->type < 0 ? 1u : 0u,
                                 Word(-o.x),
                                 Word(-o.y),
                                 Word(-o.z),
                                 t.triangles,
                                 t.vertices,
                                 t.planes,
                                 t.sectors,
                                 0,
                                 FileFormat(world),
                                 Word(b.sup.x),
                                 Word(b.sup.y),
                                 Word(b.sup.z),
                                 Word(b.inf.x),
                                 Word(b.inf.y),
                                 Word(b.inf.z)};
    // The calls run in file order and stop at the first failure, which leaves what was already
    // written in the stream.
    if (!_vnStreamWriteVersionedChunkHeader(stream, vpCHUNKWORLD, VpWorldStreamGetSize(world)) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, kHeaderBytes) || !WriteWords(stream, header, 16) ||
        !VpMaterialListStreamWrite(&world->matList, stream) || !WriteNode(stream, world, world->rootSector) ||
        !_vnPluginRegistryWriteDataChunks(&worldTKList, stream, world))
        return nullptr;
    return world;
}
