// 2D toolkit objects from their free list.
#include "vnsdk/tool/2d/object.h"

#include <cstring>

namespace
{
// Hands out fixed-size object records from one free list that the module's open creates and its
// close destroys. Creation returns null while that list does not exist.
constexpr VnUInt32 kListHint = 0x401A3;
constexpr VnUInt32 kObjectHint = 0x301A3;
constexpr VnInt32 kTag = 666;
constexpr VnUInt32 kNewFlags = 6;

VnFreeList *objectFreeList = nullptr;
} // namespace

Vt2dObject *_vt2dObjectCreate(VnInt32 type)
{
    if (!objectFreeList)
        return nullptr;
    auto *object = static_cast<Vt2dObject *>(vnFreeListAlloc(objectFreeList, kObjectHint));
    if (!object)
        return nullptr;
    // Clearing first gives a zero colour offset and a null shape path; the matrices and the
    // multiplier need other neutral values, set below.
    std::memset(object, 0, sizeof(*object));
    object->type = type;
    object->tag = kTag;
    object->flags = kNewFlags;
    VnMatrixSetIdentity(&object->local);
    VnMatrixSetIdentity(&object->absolute);
    for (VnReal &m : object->colourMultiplier)
        m = 1.0f;
    return object;
}

void _vt2dObjectDestroy(Vt2dObject *object)
{
    // A shape's path is not destroyed along with its object.
    if (object && objectFreeList)
        vnFreeListFree(objectFreeList, object);
}

VnBool _vt2dObjectModuleOpen()
{
    if (!objectFreeList)
        objectFreeList = VnFreeListCreateAndPreallocate(sizeof(Vt2dObject), 32, 16, 1, nullptr, kListHint);
    return objectFreeList != nullptr;
}

void _vt2dObjectModuleClose()
{
    if (objectFreeList)
        VnFreeListDestroy(objectFreeList);
    objectFreeList = nullptr;
}
