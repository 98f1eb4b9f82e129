// The geometry chunk and the geometry's side of the bin-mesh extension.
#include <bit>
#include <cstring>

#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/vperror.h"

namespace
{
// Four words: format, triangle count, vertex count and morph target count.
constexpr VnUInt32 kHeaderBytes = 16;
// Three further words that follow the header only in structs of version 0x34000.
constexpr VnUInt32 kOldSurfaceBytes = 12;
// Six words: the bounding sphere's centre and radius, then one flag each for positions and
// normals.
constexpr VnUInt32 kMorphRecordBytes = 24;
// Triangles converted per pass, which keeps the word buffer on the stack at 256 words.
constexpr VnUInt32 kPiece = 128;

// Real and Word carry the bits over unchanged rather than converting the number: the word
// 0x3F800000 becomes 1.0, not a huge value.
VnReal Real(VnUInt32 word) { return std::bit_cast<VnReal>(word); }
VnUInt32 Word(VnReal value) { return std::bit_cast<VnUInt32>(value); }

// Reads `bytes` of the struct, refusing to pass its end.
struct StructReader
{
    // `remaining` starts as the struct's length and falls only after a successful read, so what is
    // left at the end is exactly the unread tail.
    VnStream *stream;
    VnUInt32 remaining;

    // Tests without consuming, and records the bytes left when the request is larger. Stopping
    // here keeps a read from running into the chunk that follows.
    bool Fits(VnUInt64 bytes)
    {
        if (bytes <= remaining)
            return true;
        _vpErrorRecord(_vnerror(vnERRORSHORTREAD, remaining));
        return false;
    }
    // For data made of 32-bit words, reals included; `bytes` is a byte count, not a word count.
    bool Words(void *out, VnUInt32 bytes)
    {
        if (!Fits(bytes) || !VnStreamReadInt32(stream, out, bytes))
            return false;
        remaining -= bytes;
        return true;
    }
    // For byte data such as the prelit colours, which is taken in file order without passing
    // through the word reader.
    bool Raw(void *out, VnUInt32 bytes)
    {
        if (!Fits(bytes))
            return false;
        if (VnStreamRead(stream, out, bytes) != bytes)
        {
            _vpErrorRecord(_vnerror(vnERRORSHORTREAD, bytes));
            return false;
        }
        remaining -= bytes;
        return true;
    }
};

// Records the range error and returns false, so that a check can return it directly.
bool Refuse()
{
    _vpErrorRecord(_vnerror(vnERRORARGRANGE));
    return false;
}

// Triangles are stored as two words each, (v0 << 16 | v1) and
// (v2 << 16 | material index).
bool ReadTriangles(StructReader *in, VpTriangle *triangles, VnInt32 count, VnInt32 numVertices)
{
    // Read in pieces: 300 triangles take passes of 128, 128 and 44.
    VnUInt32 words[2 * kPiece];
    for (VnInt32 done = 0; done < count;)
    {
        const VnInt32 n = count - done < static_cast<VnInt32>(kPiece) ? count - done : kPiece;
        if (!in->Words(words, 8 * static_cast<VnUInt32>(n)))
            return false;
        for (VnInt32 i = 0; i < n; ++i)
        {
            VpTriangle &t = triangles[done + i];
            const VnUInt32 a = words[2 * i];
            const VnUInt32 b = words[2 * i + 1];
            // The narrowing casts keep the low 16 bits: words 0x00010002 and 0x00030004 give
            // vertices 1, 2, 3 and material 4.
            t = {{VnUInt16(a >> 16), VnUInt16(a), VnUInt16(b >> 16)}, VnUInt16(b)};
            const VnUInt32 limit = static_cast<VnUInt32>(numVertices);
            // Vertex indices are checked at once, as the vertex count is known. Material indices
            // have to wait for MaterialsFit, because the material list comes after the struct.
            if (t.vertIndex[0] >= limit || t.vertIndex[1] >= limit || t.vertIndex[2] >= limit)
                return Refuse();
        }
        done += n;
    }
    return true;
}

// Packs the words in the layout ReadTriangles unpacks, with the same piece size; a change to one
// needs the same change in the other.
bool WriteTriangles(VnStream *stream, const VpTriangle *triangles, VnInt32 count)
{
    VnUInt32 words[2 * kPiece];
    for (VnInt32 done = 0; done < count;)
    {
        const VnInt32 n = count - done < static_cast<VnInt32>(kPiece) ? count - done : kPiece;
        for (VnInt32 i = 0; i < n; ++i)
        {
            const VpTriangle &t = triangles[done + i];
            words[2 * i] = VnUInt32(t.vertIndex[0]) << 16 | t.vertIndex[1];
            words[2 * i + 1] = VnUInt32(t.vertIndex[2]) << 16 | t.matIndex;
        }
        if (!VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(words), 8 * static_cast<VnUInt32>(n)))
            return false;
        done += n;
    }
    return true;
}

// Each target is a record followed directly by its positions and then its normals, when flagged.
// The next record can only be found by reading these arrays in that order.
bool ReadMorphTargets(StructReader *in, VpGeometry *geometry)
{
    // Three 4-byte reals per vertex, for positions and normals alike.
    const VnUInt32 vertexBytes = 12 * static_cast<VnUInt32>(geometry->numVertices);
    for (VnInt32 i = 0; i < geometry->numMorphTargets; ++i)
    {
        VpMorphTarget *target = geometry->morphTarget + i;
        VnUInt32 record[6];
        if (!in->Words(record, kMorphRecordBytes))
            return false;
        target->boundingSphere = {{Real(record[0]), Real(record[1]), Real(record[2])}, Real(record[3])};
        const bool positions = record[4] != 0;
        const bool normals = record[5] != 0;
        // Arrays the geometry does not have cannot be read; and a geometry
        // with vertex data has positions in every morph target.
        if ((positions && !target->verts) || (normals && !target->normals) ||
            (!positions && target->verts && geometry->numVertices > 0))
            return Refuse();
        if (positions && !in->Words(target->verts, vertexBytes))
            return false;
        if (normals && !in->Words(target->normals, vertexBytes))
            return false;
        // The geometry was created unfilled, so normals that the format asks for but the file
        // omits must be cleared here or they would hold stray memory.
        if (!normals && target->normals)
            std::memset(target->normals, 0, vertexBytes);
    }
    return true;
}

// What the struct must hold for the counts of its header, so that nothing
// is allocated for data that is not there.
bool CountsFit(VnUInt32 format, VnInt32 numTriangles, VnInt32 numVertices, VnInt32 numMorphTargets,
               VnUInt32 remaining)
{
    // Counts with the top bit set arrive as negative numbers. At least one morph target is
    // required, even for a geometry without vertices.
    if (numTriangles < 0 || numVertices < 0 || numMorphTargets < 1)
        return Refuse();
    // A native struct carries no vertex or triangle arrays, so only the morph records are counted.
    if (format & vpGEOMETRYNATIVE)
    {
        if (static_cast<VnUInt64>(numMorphTargets) * kMorphRecordBytes <= remaining)
            return true;
        _vpErrorRecord(_vnerror(vnERRORSHORTREAD, remaining));
        return false;
    }
    // Triangles are stored only with vertices.
    if (numTriangles > 0 && numVertices == 0)
        return Refuse();
    // Prelit colours take 4 bytes per vertex, each texture coordinate set 8 per vertex and each
    // triangle 8. With 4 vertices, 2 triangles, prelit colours and one set that is 16 + 32 + 16 =
    // 64 bytes.
    const VnUInt64 nv = static_cast<VnUInt64>(numVertices);
    const VnUInt64 sets = static_cast<VnUInt64>(_vpGeometryTexCoordSetsOfFormat(format));
    const VnUInt64 arrays = nv == 0 ? 0
                                    : ((format & vpGEOMETRYPRELIT) ? 4 * nv : 0) + 8 * sets * nv +
                                          8 * static_cast<VnUInt64>(numTriangles);
    // Only positions are counted, since normals may be missing from the file. One target of 4
    // vertices needs 24 + 48 = 72 bytes, which makes 136 with the 64 above.
    const VnUInt64 morphs = static_cast<VnUInt64>(numMorphTargets) * (kMorphRecordBytes + 12 * nv);
    if (arrays + morphs <= remaining)
        return true;
    _vpErrorRecord(_vnerror(vnERRORSHORTREAD, remaining));
    return false;
}

// Sets `out` as soon as the geometry exists, even if a later read fails; the caller must then
// destroy it. A failure before that leaves `out` as it was.
bool ReadStruct(VnStream *stream, VpGeometry **out)
{
    VnUInt32 length = 0;
    VnUInt32 version = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &length, &version))
        return false;
    StructReader in = {stream, length};
    VnUInt32 head[4];
    if (!in.Words(head, kHeaderBytes))
        return false;
    // The values are not used, but they must be read to bring the stream to the first array.
    if (version == 0x34000)
    {
        VnUInt32 surface[3];
        if (!in.Words(surface, kOldSurfaceBytes))
            return false;
    }
    const VnUInt32 format = head[0];
    const auto numTriangles = static_cast<VnInt32>(head[1]);
    const auto numVertices = static_cast<VnInt32>(head[2]);
    const auto numMorphTargets = static_cast<VnInt32>(head[3]);
    // A struct header can announce more than the stream holds: the counts
    // must fit the bytes that are really there.
    const VnUInt32 present = _vnStreamBytesPresent(stream, in.remaining);
    // Has to come before the creation below, which allocates from these counts.
    if (!CountsFit(format, numTriangles, numVertices, numMorphTargets, present))
        return false;
    // Every array is read whole below (or zeroed when the file leaves it
    // out), so none is cleared first; a geometry that fails is destroyed.
    VpGeometry *geometry = _vpGeometryCreateUnfilled(numVertices, numTriangles, format, numMorphTargets);
    if (!geometry)
        return false;
    *out = geometry;
    const VnUInt32 nv = static_cast<VnUInt32>(numVertices);
    // The arrays come in a fixed order: prelit colours, texture coordinate sets, triangles. They
    // are present only under the same condition by which CountsFit and StructSize count them.
    if (!(geometry->flags & vpGEOMETRYNATIVE) && nv != 0)
    {
        if (geometry->preLitLum && !in.Raw(geometry->preLitLum, 4 * nv))
            return false;
        for (VnInt32 i = 0; i < geometry->numTexCoordSets; ++i)
            if (!in.Words(geometry->texCoords[i], 8 * nv))
                return false;
        if (!ReadTriangles(&in, geometry->triangles, numTriangles, numVertices))
            return false;
    }
    if (!ReadMorphTargets(&in, geometry))
        return false;
    // A longer struct from a later writer: what we do not know is skipped.
    return in.remaining == 0 || VnStreamSkip(stream, in.remaining);
}

// Runs once the material list is read, so that every triangle's material index names an entry of
// it. A geometry without a triangle array has nothing to check.
bool MaterialsFit(const VpGeometry *geometry)
{
    if (!geometry->triangles)
        return true;
    for (VnInt32 i = 0; i < geometry->numTriangles; ++i)
        if (geometry->triangles[i].matIndex >= geometry->matList.numMaterials)
            return Refuse();
    return true;
}

// The struct's body without its chunk header, which must equal what VpGeometryStreamWrite emits
// for it. The 4-vertex, 2-triangle example with positions only gives 16 + 16 + 48 + 24 + 48 = 152
// bytes.
VnUInt32 StructSize(const VpGeometry *geometry)
{
    if (geometry->flags & vpGEOMETRYNATIVE)
        return kHeaderBytes + kMorphRecordBytes * static_cast<VnUInt32>(geometry->numMorphTargets);
    const VnUInt32 nv = static_cast<VnUInt32>(geometry->numVertices);
    VnUInt32 size = kHeaderBytes;
    if (nv != 0)
    {
        if (geometry->flags & vpGEOMETRYPRELIT)
            size += 4 * nv;
        // The 8 bytes are a coordinate pair per vertex and set, and the two packed words of a
        // triangle.
        size += 8 * (static_cast<VnUInt32>(geometry->numTexCoordSets) * nv +
                     static_cast<VnUInt32>(geometry->numTriangles));
    }
    for (VnInt32 i = 0; i < geometry->numMorphTargets; ++i)
    {
        const VpMorphTarget &t = geometry->morphTarget[i];
        size += kMorphRecordBytes + (t.verts ? 12 * nv : 0) + (t.normals ? 12 * nv : 0);
    }
    return size;
}

// ---- Bin-mesh extension of geometries -----------------------------------------------

VnStream *BinMeshRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    auto *geometry = static_cast<VpGeometry *>(object);
    VpMeshHeader *header =
        VpMeshHeaderStreamRead(stream, length, &geometry->matList, (geometry->flags & vpGEOMETRYNATIVE) != 0,
                               geometry->numVertices);
    if (!header)
        return nullptr;
    // The old mesh goes only after the new one has been read, so a failed read leaves the geometry
    // with the mesh it had.
    VpMeshHeaderDestroy(geometry->mesh);
    geometry->mesh = header;
    return stream;
}

// Passes the same material list and native flag as BinMeshRead, since both sides must agree on the
// layout. Null reports a failed write.
VnStream *BinMeshWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const auto *geometry = static_cast<const VpGeometry *>(object);
    return VpMeshHeaderStreamWrite(geometry->mesh, stream, &geometry->matList,
                                   (geometry->flags & vpGEOMETRYNATIVE) != 0)
               ? stream
               : nullptr;
}

// Gives 0 when the geometry has no mesh; otherwise the size depends on the native flag just as the
// written data does.
VnInt32 BinMeshSize(const void *object, VnInt32, VnInt32)
{
    const auto *geometry = static_cast<const VpGeometry *>(object);
    if (!geometry->mesh)
        return 0;
    return static_cast<VnInt32>(
        VpMeshHeaderStreamGetSize(geometry->mesh, (geometry->flags & vpGEOMETRYNATIVE) != 0));
}
} // namespace

VnBool _vpGeometryRegisterBinMeshStream()
{
    // The plugin asks for 0 bytes per geometry because the mesh lives in the geometry's own field.
    // It is registered before its stream callbacks are attached, and a negative result from either
    // call means failure.
    return VpGeometryRegisterPlugin(0, vpIDBINMESHPLUGIN, nullptr, nullptr, nullptr) >= 0 &&
           VpGeometryRegisterPluginStream(vpIDBINMESHPLUGIN, BinMeshRead, BinMeshWrite, BinMeshSize) >= 0;
}

// The three headers are those of the struct, the material list and the extension. The geometry
// chunk's own header is left out, so callers that nest a geometry add it.
VnUInt32 VpGeometryStreamGetSize(const VpGeometry *geometry)
{
    return StructSize(geometry) + vnCHUNKHEADERSIZE + VpMaterialListStreamGetSize(&geometry->matList) +
           vnCHUNKHEADERSIZE + static_cast<VnUInt32>(_vnPluginRegistryGetSize(&geometryTKList, geometry)) +
           vnCHUNKHEADERSIZE;
}

const VpGeometry *VpGeometryStreamWrite(const VpGeometry *geometry, VnStream *stream)
{
    // The set count replaces whatever the flags hold in its bits: two sets are stored as 0x20000.
    const VnUInt32 format = (geometry->flags & ~vpGEOMETRYTEXCOORDSETSMASK) |
                            (static_cast<VnUInt32>(geometry->numTexCoordSets) << 16);
    const VnInt32 head[4] = {static_cast<VnInt32>(format), geometry->numTriangles, geometry->numVertices,
                             geometry->numMorphTargets};
    // Both lengths are written ahead of their data, so the size functions must agree with
    // everything emitted below. A failure after this point leaves a partial chunk in the stream.
    if (!_vnStreamWriteVersionedChunkHeader(stream, vpCHUNKGEOMETRY, VpGeometryStreamGetSize(geometry)) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, StructSize(geometry)) ||
        !VnStreamWriteInt32(stream, head, kHeaderBytes))
        return nullptr;
    const VnUInt32 nv = static_cast<VnUInt32>(geometry->numVertices);
    if (!(geometry->flags & vpGEOMETRYNATIVE) && nv != 0)
    {
        if ((geometry->flags & vpGEOMETRYPRELIT) && !VnStreamWrite(stream, geometry->preLitLum, 4 * nv))
            return nullptr;
        // Two reals per vertex make the 8 bytes.
        for (VnInt32 i = 0; i < geometry->numTexCoordSets; ++i)
            if (!VnStreamWriteReal(stream, reinterpret_cast<const VnReal *>(geometry->texCoords[i]), 8 * nv))
                return nullptr;
        if (!WriteTriangles(stream, geometry->triangles, geometry->numTriangles))
            return nullptr;
    }
    for (VnInt32 i = 0; i < geometry->numMorphTargets; ++i)
    {
        const VpMorphTarget &t = geometry->morphTarget[i];
        const VnSphere &s = t.boundingSphere;
        // The last two words tell the reader which arrays follow this record.
        const VnUInt32 record[6] = {Word(s.center.x), Word(s.center.y), Word(s.center.z), Word(s.radius),
                                    t.verts ? 1u : 0u, t.normals ? 1u : 0u};
        if (!VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(record), kMorphRecordBytes))
            return nullptr;
        // The vectors are written as one flat run of reals, 12 bytes for each vertex.
        if (t.verts && !VnStreamWriteReal(stream, &t.verts->x, 12 * nv))
            return nullptr;
        if (t.normals && !VnStreamWriteReal(stream, &t.normals->x, 12 * nv))
            return nullptr;
    }
    if (!VpMaterialListStreamWrite(&geometry->matList, stream) ||
        !_vnPluginRegistryWriteDataChunks(&geometryTKList, stream, geometry))
        return nullptr;
    return geometry;
}

// Expects the stream just past the geometry chunk's header, as the clump reader leaves it. The
// geometry returned belongs to the caller, who must destroy it or release it after handing it to
// an atomic.
VpGeometry *VpGeometryStreamRead(VnStream *stream)
{
    VpGeometry *geometry = nullptr;
    bool ok = ReadStruct(stream, &geometry);
    // The order matters: the material list must be in place before the triangles are checked
    // against it and before the extensions are read, because BinMeshRead uses it. Unlocking comes
    // last, when all the data is there.
    ok = ok && VnStreamFindChunk(stream, vpCHUNKMATLIST, nullptr, nullptr) &&
         VpMaterialListStreamRead(stream, &geometry->matList) && MaterialsFit(geometry) &&
         _vnPluginRegistryReadDataChunks(&geometryTKList, stream, geometry) && VpGeometryUnlock(geometry);
    if (!ok)
    {
        // The pointer is null if the struct failed before creation, and otherwise names a partly
        // filled geometry to be released.
        if (geometry)
            VpGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}
