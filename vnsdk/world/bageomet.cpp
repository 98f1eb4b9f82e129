// Geometries: the geometry module, creation and reference counting, morph
// targets, locking, transforming, and building the mesh header from the
// triangles. The geometry chunk is in babingeo.
#include "vnsdk/world/bageomet.h"

#include <cmath>
#include <cstring>

#include "vnsdk/src/babbox.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/world/vperror.h"

namespace
{
// Allocates, grows, edits and frees the vertex and triangle storage of geometries. NewGeometry
// takes one block for the record with its plug-in data, the first morph targets, prelit colours,
// texture coordinates and triangles, and the record's pointers lead into that block. Targets added
// later move together with the existing ones to a second block, so VpGeometryDestroy compares
// addresses to learn whether there is one to free. The mesh header is derived from the triangles
// and the material list: locking the polygons discards it and unlocking rebuilds it, so triangle
// edits belong between those two calls.
constexpr VnUInt32 kGeometryHint = 0x3000f;
constexpr VnUInt32 kTextureKeysHint = 0x10006;
constexpr VnUInt32 kGeometryTempHint = 0x10503;

// Opens not yet matched by a close; Close does not take it below zero.
VnInt32 openCount = 0;

void *Open(void *instance, VnInt32, VnInt32)
{
    ++openCount;
    return instance;
}

void *Close(void *instance, VnInt32, VnInt32)
{
    if (openCount > 0)
        --openCount;
    return instance;
}

// Bytes of one morph target's vertex data: all positions, then all normals. Four vertices with
// normals take eight vectors; a native geometry takes none, whatever its other flags say.
size_t VertexBytesOf(VnUInt32 flags, VnInt32 numVertices)
{
    if (flags & vpGEOMETRYNATIVE)
        return 0;
    const size_t positions = sizeof(VnV3d) * static_cast<size_t>(numVertices);
    return (flags & vpGEOMETRYNORMALS) ? 2 * positions : positions;
}

size_t VertexBytesPerMorphTarget(const VpGeometry *geometry)
{
    return VertexBytesOf(geometry->flags, geometry->numVertices);
}

// Index of `key` in the first `*used` entries of `keys`, appended when new.
VnUInt16 KeyOf(const void **keys, VnInt32 *used, const void *key)
{
    // Keys are dense and follow the order of first use, and null is a key like any other pointer.
    for (VnInt32 i = 0; i < *used; ++i)
        if (keys[i] == key)
            return static_cast<VnUInt16>(i);
    // There is no bounds check: the caller must leave a slot for each distinct pointer it can
    // pass.
    keys[*used] = key;
    return static_cast<VnUInt16>((*used)++);
}
} // namespace

VnPluginRegistry geometryTKList = {sizeof(VpGeometry), sizeof(VpGeometry), 0, nullptr, nullptr};

VnBool _vpGeometryModuleRegister()
{
    // The module asks for no space in the engine instance (size 0); a negative result means the
    // registration failed.
    return VnEngineRegisterPlugin(0, vpIDGEOMETRYMODULE, Open, Close) >= 0;
}

VnInt32 _vpGeometryModuleGetOpenCount() { return openCount; }

VnInt32 _vpGeometryTexCoordSetsOfFormat(VnUInt32 format)
{
    // An explicit count wins over the flags: 0x00030084 gives 3, while 0x00000084 gives 2 and
    // 0x00000004 gives 1.
    const VnInt32 packed = static_cast<VnInt32>((format & vpGEOMETRYTEXCOORDSETSMASK) >> 16);
    if (packed == 0 && (format & vpGEOMETRYTEXTURED2))
        return 2;
    if (packed != 0)
        return packed;
    return (format & vpGEOMETRYTEXTURED) ? 1 : 0;
}

namespace
{
// The morph targets a geometry is made with lie in its own block, right
// after the record (and its plug-in data): their records, then their vertex
// data. Targets added later move to a block of their own.
VpMorphTarget *InlineMorphTargets(const VpGeometry *geometry)
{
    // The size is read from the registry on each call, so it must still be what it was when the
    // geometry was allocated; otherwise the address misses the targets and MorphTargetsInline
    // answers wrongly.
    return reinterpret_cast<VpMorphTarget *>(const_cast<VnUInt8 *>(reinterpret_cast<const VnUInt8 *>(geometry)) +
                                             geometryTKList.sizeOfStruct);
}

bool MorphTargetsInline(const VpGeometry *geometry)
{
    return geometry->morphTarget && geometry->morphTarget == InlineMorphTargets(geometry);
}

// Lays out `total` morph targets at `base` (the records, then the vertex
// data), the first `old` already in place; the new ones' vertex data zeroed
// when `zero` is set.
void PlaceMorphTargets(VpGeometry *geometry, VnUInt8 *base, size_t old, size_t total, bool zero)
{
    // The flags and vertex count are read from the record, so both must be set before this call.
    const size_t vertexBytes = VertexBytesPerMorphTarget(geometry);
    // Skips all the records and the old targets' data. With one old target out of three, clearing
    // starts after three records and one target's vertices and covers the remaining two.
    if (zero)
        std::memset(base + total * sizeof(VpMorphTarget) + old * vertexBytes, 0, (total - old) * vertexBytes);
    auto *targets = reinterpret_cast<VpMorphTarget *>(base);
    const bool native = (geometry->flags & vpGEOMETRYNATIVE) != 0;
    const bool normals = !native && (geometry->flags & vpGEOMETRYNORMALS);
    VnUInt8 *vertexData = base + total * sizeof(VpMorphTarget);
    // Old targets are visited too, because their vertex data has moved and their pointers must
    // follow. Only the new ones have their owner and bounding sphere reset.
    for (size_t i = 0; i < total; ++i)
    {
        if (i >= old)
            targets[i] = {geometry, {{0, 0, 0}, 0}, nullptr, nullptr};
        VnV3d *verts = native ? nullptr : reinterpret_cast<VnV3d *>(vertexData + i * vertexBytes);
        targets[i].verts = verts;
        targets[i].normals = normals ? verts + geometry->numVertices : nullptr;
    }
    geometry->morphTarget = targets;
    geometry->numMorphTargets = static_cast<VnInt32>(total);
}

// Morph targets [old, old + count) added; their vertex data zeroed when
// `zero` is set (a reader that fills it asks for none). Index of the first
// new one, or -1.
VnInt32 GrowMorphTargets(VpGeometry *geometry, VnInt32 count, bool zero)
{
    const VnInt32 old = geometry->numMorphTargets;
    // Written as a subtraction so the sum cannot overflow: with 2 old targets, a count of
    // 0x7FFFFFFE exceeds 0x7FFFFFFD and is refused.
    if (count < 0 || count > 0x7FFFFFFF - old)
    {
        _vpErrorRecord(_vnerror(vnERRORARGRANGE));
        return -1;
    }
    const size_t total = static_cast<size_t>(old) + static_cast<size_t>(count);
    const size_t vertexBytes = VertexBytesPerMorphTarget(geometry);
    const size_t bytes = total * (sizeof(VpMorphTarget) + vertexBytes);
    const bool inlined = MorphTargetsInline(geometry);
    // Inline targets are the middle of the geometry's own block and cannot be resized, so they are
    // copied to a new one. Their old place stays unused until the geometry is freed.
    void *block = geometry->morphTarget && !inlined ? vnRealloc(geometry->morphTarget, bytes, kGeometryHint)
                                                    : vnMalloc(bytes ? bytes : 1, kGeometryHint);
    if (!block)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, bytes));
        return -1;
    }
    auto *base = static_cast<VnUInt8 *>(block);
    const size_t oldRecords = static_cast<size_t>(old) * sizeof(VpMorphTarget);
    // Offsets in the old layout. Going from two targets to three, the vertex data moves from
    // behind two records to behind three; within a resized block the two ranges may overlap, hence
    // the memmove.
    const size_t oldVertices = static_cast<size_t>(old) * vertexBytes;
    // The records stay first: the vertex data moves up behind the new ones.
    if (inlined)
    {
        const auto *from = reinterpret_cast<const VnUInt8 *>(geometry->morphTarget);
        std::memcpy(base, from, oldRecords);
        std::memcpy(base + total * sizeof(VpMorphTarget), from + oldRecords, oldVertices);
    }
    else if (old)
        std::memmove(base + total * sizeof(VpMorphTarget), base + oldRecords, oldVertices);
    // Must follow the move: the new records are written where the old vertex data began.
    PlaceMorphTargets(geometry, base, static_cast<size_t>(old), total, zero);
    return old;
}

// A geometry with `morphTargets` morph targets (at least one). Its arrays
// (prelit colours, texture coordinates, triangles, vertex data) are zeroed
// when `zero` is set, the triangles' materials unset; else they are left
// for the caller to fill whole. The record and its extensions are always
// cleared.
VpGeometry *NewGeometry(VnInt32 numVertices, VnInt32 numTriangles, VnUInt32 format, VnInt32 morphTargets,
                        bool zero)
{
    if (numVertices < 0 || numTriangles < 0)
        return nullptr;
    // Triangles hold 16-bit vertex indices; the largest count accepted is 0xFFFF.
    if (numVertices >= 0x10000)
    {
        _vpErrorRecord(vpERRORTOOMANYVERTICES);
        return nullptr;
    }
    const VnInt32 sets = _vpGeometryTexCoordSetsOfFormat(format);
    if (sets > vpMAXTEXCOORDSETS)
    {
        _vpErrorRecord(_vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    // The mask 0x7B drops both texture flags, which are set again from the number of sets so that
    // at most one is on. The count bits are dropped too, as numTexCoordSets keeps the number:
    // 0x00020004 becomes 0x80.
    const VnUInt32 flags = (format & 0x7B) | (sets == 1 ? vpGEOMETRYTEXTURED : 0) |
                           (sets > 1 ? vpGEOMETRYTEXTURED2 : 0) | (format & 0x0F000000);
    const bool native = (flags & vpGEOMETRYNATIVE) != 0;
    const size_t nv = static_cast<size_t>(numVertices);
    // A native geometry records its counts but gets no arrays, so their pointers stay null.
    const size_t prelitBytes = !native && (flags & vpGEOMETRYPRELIT) ? sizeof(VnRGBA) * nv : 0;
    const size_t setBytes = native ? 0 : sizeof(VpTexCoords) * nv;
    const size_t triangleBytes = native ? 0 : sizeof(VpTriangle) * static_cast<size_t>(numTriangles);
    const size_t recordBytes = static_cast<size_t>(geometryTKList.sizeOfStruct);
    const size_t targetBytes =
        static_cast<size_t>(morphTargets) * (sizeof(VpMorphTarget) + VertexBytesOf(flags, numVertices));
    const size_t bytes =
        recordBytes + targetBytes + prelitBytes + setBytes * static_cast<size_t>(sets) + triangleBytes;
    auto *geometry = static_cast<VpGeometry *>(vnMalloc(bytes, kGeometryHint));
    if (!geometry)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, bytes));
        return nullptr;
    }
    std::memset(static_cast<void *>(geometry), 0, zero ? bytes : recordBytes);
    geometry->object.type = vpGEOMETRY;
    geometry->flags = flags;
    // The first reference belongs to the caller.
    geometry->refCount = 1;
    geometry->numTriangles = numTriangles;
    geometry->numVertices = numVertices;
    geometry->numTexCoordSets = sets;
    VpMaterialListInitialize(&geometry->matList);
    // (A zeroed block needs its vertex data cleared no more.)
    PlaceMorphTargets(geometry, reinterpret_cast<VnUInt8 *>(geometry) + recordBytes, 0,
                      static_cast<size_t>(morphTargets), false);
    // The cursor must pass the arrays in the order their sizes were added up: colours, texture
    // coordinate sets, triangles.
    VnUInt8 *cursor = reinterpret_cast<VnUInt8 *>(geometry) + recordBytes + targetBytes;
    if (!native)
    {
        // With no vertices, the colour and texture coordinate pointers stay null even when the
        // format asks for them.
        if (prelitBytes && nv)
        {
            geometry->preLitLum = reinterpret_cast<VnRGBA *>(cursor);
            cursor += prelitBytes;
        }
        for (VnInt32 i = 0; i < sets && nv; ++i, cursor += setBytes)
            geometry->texCoords[i] = reinterpret_cast<VpTexCoords *>(cursor);
        if (numTriangles > 0)
        {
            geometry->triangles = reinterpret_cast<VpTriangle *>(cursor);
            for (VnInt32 i = 0; zero && i < numTriangles; ++i)
                geometry->triangles[i].matIndex = 0xFFFF;
        }
    }
    // Plug-in constructors run last, on a record whose fields and arrays are in place. On failure
    // one free is enough, since the morph targets are still inline.
    if (!_vnPluginRegistryInitObject(&geometryTKList, geometry))
    {
        vnFree(geometry);
        return nullptr;
    }
    return geometry;
}
} // namespace

VpGeometry *VpGeometryCreate(VnInt32 numVertices, VnInt32 numTriangles, VnUInt32 format)
{
    return NewGeometry(numVertices, numTriangles, format, 1, true);
}

VpGeometry *_vpGeometryCreateUnfilled(VnInt32 numVertices, VnInt32 numTriangles, VnUInt32 format,
                                      VnInt32 numMorphTargets)
{
    if (numMorphTargets < 1)
    {
        _vpErrorRecord(_vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    return NewGeometry(numVertices, numTriangles, format, numMorphTargets, false);
}

// Each reference taken here is given back by one VpGeometryDestroy.
VpGeometry *VpGeometryAddRef(VpGeometry *geometry)
{
    ++geometry->refCount;
    return geometry;
}

VnBool VpGeometryDestroy(VpGeometry *geometry)
{
    // Only the last reference tears the geometry down; before that a call just lowers the count.
    if (geometry->refCount > 1)
    {
        --geometry->refCount;
        return 1;
    }
    if (geometry->repEntry)
        VnResourcesFreeResEntry(geometry->repEntry);
    geometry->lockedSinceLastInst = vpGEOMETRYLOCKALL;
    VpMeshHeaderDestroy(geometry->mesh);
    // Cleared so that the plug-in destructors below do not meet a dangling pointer. They run while
    // the vertex data and the material list still exist.
    geometry->mesh = nullptr;
    _vnPluginRegistryDeInitObject(&geometryTKList, geometry);
    // The address test needs the record, so it comes before the geometry is freed. Inline targets
    // go with the geometry's own block.
    if (!MorphTargetsInline(geometry))
        vnFree(geometry->morphTarget);
    VpMaterialListDeinitialize(&geometry->matList);
    vnFree(geometry);
    return 1;
}

VnInt32 VpGeometryAddMorphTargets(VpGeometry *geometry, VnInt32 count)
{
    // The targets may change address, so pointers to them or to their vertices must be fetched
    // again after a successful call. New targets start with an empty bounding sphere.
    return GrowMorphTargets(geometry, count, true);
}

VpGeometry *VpGeometryLock(VpGeometry *geometry, VnUInt16 lockMode)
{
    // Lock modes accumulate over several calls.
    geometry->lockedSinceLastInst |= lockMode;
    // Locking only vertices or normals keeps the mesh header, since it depends on the triangles
    // and materials; VpGeometryUnlock then has nothing to build.
    if (lockMode & vpGEOMETRYLOCKPOLYGONS)
    {
        VpMeshHeaderDestroy(geometry->mesh);
        geometry->mesh = nullptr;
    }
    return geometry;
}

VpMeshHeader *_vpMeshHeaderBuildFromTriangles(const VpTriangle *triangles, VnInt32 numTriangles,
                                              const VpMaterialList *materials, VnUInt32 materialBase,
                                              VnBool strips, VnUInt32 tempHint)
{
    // A native owner claims triangles it holds no array of: room for none.
    VpBuildMesh *builder = VpMeshBuilderCreate(triangles && numTriangles > 0 ? static_cast<VnUInt32>(numTriangles) : 0);
    if (!builder)
        return nullptr;
    const VnInt32 count = materials->numMaterials;
    // With no materials or no triangles the builder stays empty and a header is still asked for.
    if (count > 0 && triangles && numTriangles > 0)
    {
        // One slot per material is enough for each table, even if no two materials share a
        // texture, raster or pipeline.
        const size_t bytes = sizeof(void *) * static_cast<size_t>(count);
        auto *textures = static_cast<const void **>(vnMalloc(bytes, kTextureKeysHint));
        auto *rasters = static_cast<const void **>(vnMalloc(bytes, tempHint));
        auto *pipelines = static_cast<const void **>(vnMalloc(bytes, tempHint));
        // A failed allocation does not return here: ok keeps the loop from running, and the shared
        // path below frees the tables and destroys the builder.
        bool ok = textures && rasters && pipelines;
        if (!ok)
            _vpErrorRecord(_vnerror(vnERRORMEMORY, 3 * bytes));
        VnInt32 numTextures = 0, numRasters = 0, numPipelines = 0;
        // Runs of one material are common: the keys of the last one are kept.
        VnUInt32 lastIndex = 0xFFFFFFFFu;
        // The starting lastIndex cannot equal an index that passed the range check, so the first
        // triangle always computes its keys.
        VnUInt16 keys[3] = {0, 0, 0};
        for (VnInt32 i = 0; ok && i < numTriangles; ++i)
        {
            const VpTriangle &t = triangles[i];
            // The base shifts a triangle's own index within the list: base 10 and matIndex 3 name
            // entry 13.
            const VnUInt32 index = materialBase + t.matIndex;
            // The list getter does not check: a triangle must name an entry.
            if (index >= static_cast<VnUInt32>(count))
            {
                _vpErrorRecord(_vnerror(vnERRORARGRANGE));
                ok = false;
                break;
            }
            VpMaterial *material = VpMaterialListGetMaterial(materials, static_cast<VnInt32>(index));
            if (index != lastIndex)
            {
                const VnTexture *texture = material->texture;
                // Materials with textures A, B and A get texture keys 0, 1 and 0. Untextured
                // materials share the key of null.
                keys[0] = KeyOf(textures, &numTextures, texture);
                // Different textures over one raster share a raster key.
                keys[1] = KeyOf(rasters, &numRasters, texture ? texture->raster : nullptr);
                keys[2] = KeyOf(pipelines, &numPipelines, material->pipeline);
                lastIndex = index;
            }
            ok = VpMeshBuilderAddTriangle(builder, material, t.vertIndex[0], t.vertIndex[1], t.vertIndex[2],
                                          static_cast<VnUInt16>(index), keys[0], keys[1], keys[2]) != nullptr;
        }
        vnFree(textures);
        vnFree(rasters);
        vnFree(pipelines);
        if (!ok)
        {
            VpMeshBuilderDestroy(builder);
            return nullptr;
        }
    }
    // After success the builder is no longer touched here; it is destroyed only when no header
    // comes back.
    VpMeshHeader *header = VpMeshHeaderBuild(builder, strips);
    if (!header)
        VpMeshBuilderDestroy(builder);
    return header;
}

VpGeometry *VpGeometryUnlock(VpGeometry *geometry)
{
    if (geometry->mesh)
        return geometry;
    geometry->mesh =
        _vpMeshHeaderBuildFromTriangles(geometry->triangles, geometry->numTriangles, &geometry->matList, 0,
                                        (geometry->flags & vpGEOMETRYTRISTRIP) != 0, kGeometryTempHint);
    // On null the geometry is not released: the caller still holds its reference, to a geometry
    // without a mesh header.
    return geometry->mesh ? geometry : nullptr;
}

// Centres the sphere on the bounding box and reaches to the farthest vertex. Points (0,0,0) and
// (2,0,0) give centre (1,0,0) and radius 1.001. The result goes only to the caller's sphere; the
// target's own is left alone.
VpMorphTarget *VpMorphTargetCalcBoundingSphere(VpMorphTarget *morphTarget, VnSphere *sphere)
{
    const VpGeometry *geometry = morphTarget->parentGeom;
    const VnInt32 n = geometry->numVertices;
    *sphere = {{0, 0, 0}, 0};
    // Native or empty targets leave the sphere at zero.
    if (!morphTarget->verts || n <= 0)
        return morphTarget;
    VnBBox box;
    VnBBoxCalculate(&box, morphTarget->verts, static_cast<VnUInt32>(n));
    const VnV3d centre = {(box.sup.x + box.inf.x) * 0.5f, (box.sup.y + box.inf.y) * 0.5f,
                          (box.sup.z + box.inf.z) * 0.5f};
    // Squared distances are compared, so one square root at the end is enough.
    VnReal largest = 0;
    for (VnInt32 i = 0; i < n; ++i)
    {
        VnV3d d;
        VnV3dSub(&d, &morphTarget->verts[i], &centre);
        const VnReal squared = VnV3dDotProduct(&d, &d);
        if (squared > largest)
            largest = squared;
    }
    sphere->center = centre;
    // The extra 0.1 percent absorbs rounding, so the farthest vertex does not fall just outside.
    // Coinciding vertices give radius 0.
    sphere->radius = largest > 0 ? std::sqrt(largest) * 1.001f : 0.0f;
    return morphTarget;
}

VpGeometry *VpGeometryTransform(VpGeometry *geometry, const VnMatrix *matrix)
{
    // The polygons are not locked, so an existing mesh header survives and the unlock below
    // returns at once; it builds one only if there was none. The vertices change in place, for
    // every holder of the geometry.
    VpGeometryLock(geometry, vpGEOMETRYLOCKVERTICES | vpGEOMETRYLOCKNORMALS);
    const VnInt32 n = geometry->numVertices;
    for (VnInt32 i = 0; i < geometry->numMorphTargets; ++i)
    {
        VpMorphTarget *target = geometry->morphTarget + i;
        if (n > 0 && target->verts)
            VnV3dTransformPoints(target->verts, target->verts, n, matrix);
        if (n > 0 && target->normals)
        {
            VnV3dTransformVectors(target->normals, target->normals, n, matrix);
            // A scaling matrix changes the length of the normals, so they are brought back to unit
            // length.
            for (VnInt32 k = 0; k < n; ++k)
                _vnV3dNormalizeFast(&target->normals[k], &target->normals[k]);
        }
        // The sphere is computed anew from the moved vertices, not carried through the matrix.
        VnSphere sphere;
        VpMorphTargetCalcBoundingSphere(target, &sphere);
        target->boundingSphere = sphere;
    }
    if (!VpGeometryUnlock(geometry))
    {
        // Gives back one reference; other holders keep the geometry with its vertices already
        // transformed.
        VpGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

VpGeometry *VpGeometryForAllMaterials(VpGeometry *geometry, VpMaterialCallBack callback, void *data)
{
    // The caller gets the geometry back whatever the callback returns.
    _vpMaterialListForAll(&geometry->matList, callback, data);
    return geometry;
}

// Plug-in data lies between the record and the inline morph targets, so register before the first
// geometry is created: a later change of the record size would make existing geometries' inline
// targets unrecognisable.
VnInt32 VpGeometryRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                                 VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&geometryTKList, size, pluginID, constructCB, destructCB, copyCB);
}

VnInt32 VpGeometryRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                       VnPluginDataChunkWriteCallBack writeCB,
                                       VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&geometryTKList, pluginID, readCB, writeCB, getSizeCB);
}

VnInt32 VpGeometryGetPluginOffset(VnUInt32 pluginID)
{
    return _vnPluginRegistryGetPluginOffset(&geometryTKList, pluginID);
}
