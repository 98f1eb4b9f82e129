// Material lists and the material list chunk, whose entries name a material
// chunk that follows or an earlier entry that holds the same material.
#include <cstdint>
#include <cstring>

#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/vperror.h"

namespace
{
constexpr VnUInt32 kArrayHint = 0x1030008;
constexpr VnUInt32 kIndexHint = 0x10501;
constexpr size_t kNearIndices = 64;

// The nearest earlier entry that holds the same material, or -1.
VnInt32 EarlierEntry(const VpMaterialList *list, VnInt32 i)
{
    for (VnInt32 j = i - 1; j >= 0; --j)
        if (list->materials[j] == list->materials[i])
            return j;
    return -1;
}

bool Reserve(VpMaterialList *list, VnInt32 space)
{
    const size_t bytes = sizeof(VpMaterial *) * static_cast<size_t>(space);
    void *grown = list->materials ? vnRealloc(list->materials, bytes, kArrayHint) : vnMalloc(bytes, kArrayHint);
    if (!grown)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, bytes));
        return false;
    }
    list->materials = static_cast<VpMaterial **>(grown);
    list->space = space;
    return true;
}
} // namespace

VpMaterialList *VpMaterialListInitialize(VpMaterialList *list)
{
    list->materials = nullptr;
    list->numMaterials = 0;
    list->space = 0;
    return list;
}

VpMaterialList *VpMaterialListDeinitialize(VpMaterialList *list)
{
    for (VnInt32 i = 0; i < list->numMaterials; ++i)
        VpMaterialDestroy(list->materials[i]);
    vnFree(list->materials);
    return VpMaterialListInitialize(list);
}

VnInt32 VpMaterialListAppendMaterial(VpMaterialList *list, VpMaterial *material)
{
    // The count is 16 bits: a list that would wrap it is refused rather than
    // leaving the material to be freed while entries still hold it.
    if (material->refCount >= INT16_MAX)
    {
        _vpErrorRecord(_vnerror(vnERRORARGRANGE));
        return -1;
    }
    if (list->numMaterials >= list->space && !Reserve(list, list->space + vpMATERIALLISTGROWTH))
        return -1;
    list->materials[list->numMaterials] = material;
    VpMaterialAddRef(material);
    return list->numMaterials++;
}

VnInt32 VpMaterialListFindMaterialIndex(const VpMaterialList *list, const VpMaterial *material)
{
    for (VnInt32 i = list->numMaterials - 1; i >= 0; --i)
        if (list->materials[i] == material)
            return i;
    return -1;
}

const VpMaterialList *_vpMaterialListForAll(const VpMaterialList *list, VpMaterialCallBack callback,
                                            void *data)
{
    for (VnInt32 i = 0; i < list->numMaterials; ++i)
        if (!callback(list->materials[i], data))
            break;
    return list;
}

// ---- Material list chunk --------------------------------------------------------------------

VnUInt32 VpMaterialListStreamGetSize(const VpMaterialList *list)
{
    VnUInt32 size = vnCHUNKHEADERSIZE + 4 + 4 * static_cast<VnUInt32>(list->numMaterials);
    for (VnInt32 i = 0; i < list->numMaterials; ++i)
        if (EarlierEntry(list, i) < 0)
            size += VpMaterialStreamGetSize(list->materials[i]) + vnCHUNKHEADERSIZE;
    return size;
}

const VpMaterialList *VpMaterialListStreamWrite(const VpMaterialList *list, VnStream *stream)
{
    const VnInt32 count = list->numMaterials;
    if (!_vnStreamWriteVersionedChunkHeader(stream, vpCHUNKMATLIST, VpMaterialListStreamGetSize(list)) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, 4 + 4 * static_cast<VnUInt32>(count)) ||
        !VnStreamWriteInt32(stream, &count, 4))
        return nullptr;
    for (VnInt32 i = 0; i < count; ++i)
    {
        const VnInt32 index = EarlierEntry(list, i);
        if (!VnStreamWriteInt32(stream, &index, 4))
            return nullptr;
    }
    for (VnInt32 i = 0; i < count; ++i)
        if (EarlierEntry(list, i) < 0 && !VpMaterialStreamWrite(list->materials[i], stream))
            return nullptr;
    return list;
}

VpMaterialList *VpMaterialListStreamRead(VnStream *stream, VpMaterialList *list)
{
    VpMaterialListInitialize(list);
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &length, nullptr))
        return nullptr;
    VnInt32 count = 0;
    if (length < 4 || !VnStreamReadInt32(stream, &count, 4))
    {
        if (length < 4)
            _vpErrorRecord(_vnerror(vnERRORSHORTREAD, 4));
        return nullptr;
    }
    // The indices must all be in the struct, and the struct in the stream: a
    // count it cannot hold (or a negative one) is refused before anything is allocated for it.
    if (count < 0)
    {
        _vpErrorRecord(_vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    if (static_cast<VnUInt64>(count) * 4 > _vnStreamBytesPresent(stream, length - 4))
    {
        _vpErrorRecord(_vnerror(vnERRORSHORTREAD, length));
        return nullptr;
    }
    const VnUInt32 rest = length - 4 - 4 * static_cast<VnUInt32>(count);
    if (count == 0)
        return rest == 0 || VnStreamSkip(stream, rest) ? list : nullptr;

    if (!Reserve(list, count))
        return nullptr;
    // A list's indices are few: they are read on the stack unless there
    // are many.
    const size_t indexBytes = 4 * static_cast<size_t>(count);
    VnInt32 near[kNearIndices];
    auto *indices = count <= static_cast<VnInt32>(kNearIndices) ? near
                                                                 : static_cast<VnInt32 *>(vnMalloc(indexBytes, kIndexHint));
    if (!indices)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, indexBytes));
        VpMaterialListDeinitialize(list);
        return nullptr;
    }
    bool ok = VnStreamReadInt32(stream, indices, static_cast<VnUInt32>(indexBytes)) &&
              (rest == 0 || VnStreamSkip(stream, rest));
    for (VnInt32 i = 0; ok && i < count; ++i)
    {
        VpMaterial *material = nullptr;
        if (indices[i] < 0)
        {
            VnUInt32 chunkLength = 0;
            material = VnStreamFindChunk(stream, vpCHUNKMATERIAL, &chunkLength, nullptr)
                           ? VpMaterialStreamRead(stream)
                           : nullptr;
        }
        else if (indices[i] < i)
        {
            material = VpMaterialAddRef(list->materials[indices[i]]);
        }
        else
        {
            // An entry can only name one that has been read already.
            _vpErrorRecord(_vnerror(vnERRORARGRANGE));
        }
        if (!material)
        {
            ok = false;
            break;
        }
        ok = VpMaterialListAppendMaterial(list, material) >= 0;
        VpMaterialDestroy(material);
    }
    if (indices != near)
        vnFree(indices);
    if (!ok)
    {
        VpMaterialListDeinitialize(list);
        return nullptr;
    }
    return list;
}
