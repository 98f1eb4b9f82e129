// The bin-mesh extension: a mesh header as it is stored in geometry and
// world-sector chunks. Every word is 32 bits; each mesh names its material
// by its index in the owner's material list.
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/world/bamesh.h"
#include "vnsdk/world/vperror.h"

namespace
{
constexpr VnUInt32 kPiece = 256;

// Takes a count of words, while the stream call wants bytes.
bool ReadWords(VnStream *stream, VnUInt32 *words, VnUInt32 count)
{
    return VnStreamReadInt32(stream, words, 4 * count) != nullptr;
}

bool WriteWords(VnStream *stream, const VnUInt32 *words, VnUInt32 count)
{
    return VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(words), 4 * count) != nullptr;
}

// Reads a mesh's indices, each checked against the owner's vertex count.
bool ReadIndices(VnStream *stream, VnUInt16 *indices, VnUInt32 count, VnInt32 numVertices)
{
    // The file holds 32-bit indices and memory 16-bit ones, so they are narrowed through a stack
    // buffer: 600 indices go in pieces of 256, 256 and 88.
    VnUInt32 piece[kPiece];
    while (count > 0)
    {
        const VnUInt32 n = count < kPiece ? count : kPiece;
        if (!ReadWords(stream, piece, n))
            return false;
        // The piece is checked whole after the copy, so that the loop has no
        // exit and runs vectorised; a bad index still fails the mesh.
        VnUInt32 bad = 0;
        for (VnUInt32 i = 0; i < n; ++i)
        {
            // The test is on the full word, not the narrowed one: 65539 would become 3 and pass.
            // With no vertices every index is bad.
            bad |= static_cast<VnUInt32>(piece[i] >= static_cast<VnUInt32>(numVertices));
            indices[i] = static_cast<VnUInt16>(piece[i]);
        }
        if (bad)
        {
            _vpErrorRecord(_vnerror(vnERRORARGRANGE));
            return false;
        }
        indices += n;
        count -= n;
    }
    return true;
}

bool WriteIndices(VnStream *stream, const VnUInt16 *indices, VnUInt32 count)
{
    VnUInt32 piece[kPiece];
    while (count > 0)
    {
        const VnUInt32 n = count < kPiece ? count : kPiece;
        for (VnUInt32 i = 0; i < n; ++i)
            piece[i] = indices[i];
        if (!WriteWords(stream, piece, n))
            return false;
        indices += n;
        count -= n;
    }
    return true;
}
} // namespace

VnUInt32 VpMeshHeaderStreamGetSize(const VpMeshHeader *header, VnBool native)
{
    // A native header stores its mesh records but no indices. Two meshes with 30 indices in all
    // take 12 + 16 + 120 = 148 bytes, or 28 when native.
    if (native)
        return 12 + 8 * static_cast<VnUInt32>(header->numMeshes);
    return 12 + 4 * (2 * static_cast<VnUInt32>(header->numMeshes) + header->totalIndicesInMesh);
}

const VpMeshHeader *VpMeshHeaderStreamWrite(const VpMeshHeader *header, VnStream *stream,
                                            const VpMaterialList *materials, VnBool native)
{
    const VnUInt32 top[3] = {header->flags, header->numMeshes, header->totalIndicesInMesh};
    if (!WriteWords(stream, top, 3))
        return nullptr;
    const VpMesh *mesh = VpMeshHeaderGetMeshes(header);
    for (VnUInt32 i = 0; i < header->numMeshes; ++i, ++mesh)
    {
        // A material missing from the list is written as index 0, since the reader refuses
        // negative indices.
        const VnInt32 index = VpMaterialListFindMaterialIndex(materials, mesh->material);
        const VnUInt32 words[2] = {mesh->numIndices, static_cast<VnUInt32>(index < 0 ? 0 : index)};
        if (!WriteWords(stream, words, 2))
            return nullptr;
        if (!native && !WriteIndices(stream, mesh->indices, mesh->numIndices))
            return nullptr;
    }
    return header;
}

VpMeshHeader *VpMeshHeaderStreamRead(VnStream *stream, VnInt32 length, const VpMaterialList *materials,
                                     VnBool native, VnInt32 numVertices)
{
    VnUInt32 top[3];
    if (length < 12)
    {
        _vpErrorRecord(_vnerror(vnERRORSHORTREAD, 12));
        return nullptr;
    }
    if (!ReadWords(stream, top, 3))
        return nullptr;
    const VnUInt32 numMeshes = top[1];
    const VnUInt32 total = top[2];
    // Everything announced must be in the extension, and the extension in
    // the stream, before any of it is allocated.
    const VnUInt64 needed =
        12 + 8 * static_cast<VnUInt64>(numMeshes) + (native ? 0 : 4 * static_cast<VnUInt64>(total));
    // The sum is made in 64 bits, because 0x40000000 indices of 4 bytes would wrap to 0 in 32. One
    // mesh with 6 indices needs 12 + 8 + 24 = 44. Taking 12 from the length cannot underflow after
    // the check above.
    if (numMeshes > 0xFFFF || needed > 12 + static_cast<VnUInt64>(_vnStreamBytesPresent(
                                                   stream, static_cast<VnUInt32>(length) - 12)))
    {
        _vpErrorRecord(_vnerror(vnERRORSHORTREAD, length));
        return nullptr;
    }
    VpMeshHeader *header = _vpMeshHeaderAllocate(top[0], numMeshes, native ? 0 : total);
    if (!header)
        return nullptr;
    header->totalIndicesInMesh = total;
    VpMesh *mesh = VpMeshHeaderGetMeshes(header);
    // All meshes share one run of indices, which starts at the first mesh's pointer; each mesh
    // then takes the next slice. With no meshes there is no pointer to ask for.
    VnUInt16 *indices = numMeshes > 0 ? mesh->indices : nullptr;
    VnUInt64 sum = 0;
    bool ok = true;
    for (VnUInt32 i = 0; ok && i < numMeshes; ++i, ++mesh)
    {
        VnUInt32 words[2];
        if (!ReadWords(stream, words, 2))
        {
            ok = false;
            break;
        }
        const VnInt32 matIndex = static_cast<VnInt32>(words[1]);
        // The running sum is checked before the indices are read, so no mesh writes past the
        // storage sized by the total: with a total of 10, meshes of 6 and 6 stop at the second.
        sum += words[0];
        if (matIndex < 0 || matIndex >= materials->numMaterials || sum > total)
        {
            _vpErrorRecord(_vnerror(vnERRORARGRANGE));
            ok = false;
            break;
        }
        mesh->numIndices = words[0];
        mesh->material = VpMaterialListGetMaterial(materials, matIndex);
        mesh->indices = native ? nullptr : indices;
        if (!native)
        {
            ok = ReadIndices(stream, indices, words[0], numVertices);
            indices += words[0];
        }
    }
    // The counts must also reach the total: 6 and 3 against 10 fail here, as does a nonzero total
    // with no meshes.
    if (ok && sum != total)
    {
        _vpErrorRecord(_vnerror(vnERRORARGRANGE));
        ok = false;
    }
    if (!ok)
    {
        VpMeshHeaderDestroy(header);
        return nullptr;
    }
    return header;
}
