// The user-data plug-in.
#include "vnsdk/plugin/userdata/vpuserdata.h"

#include <cstring>

#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"

namespace
{
// Keeps named arrays of integers, floats or strings in an extension block inside each engine
// object of the seven registered types. VpUserDataPluginAttach registers the lifetime and stream
// callbacks and stores each block's byte offset in the shared offsets table, so it has to run
// before the public calls can find an array. The callbacks receive the offset from the engine,
// while the public calls look it up by object type through ExtOf. A slot whose format is
// vpUSERDATANA is empty: counting, sizing and writing pass over it, but it keeps its index.
constexpr VnUInt32 kHint = 0x3011F;

// Indexed by VpUserDataObjectType. A negative entry means the type is not registered, and ExtOf
// then reports no extension.
VnInt32 offsets[vpUSERDATANUMOBJECTTYPES] = {-1, -1, -1, -1, -1, -1, -1};

// Plain address arithmetic without checks, so the object must be non-null and the offset must be
// the one registered for its type.
VpUserDataExtension *Ext(void *object, VnInt32 offset)
{
    return reinterpret_cast<VpUserDataExtension *>(static_cast<VnUInt8 *>(object) + offset);
}
const VpUserDataExtension *Ext(const void *object, VnInt32 offset)
{
    return reinterpret_cast<const VpUserDataExtension *>(static_cast<const VnUInt8 *>(object) + offset);
}

// The checked way in for the public calls: a null object, a type outside the enum or an
// unregistered type gives null. The type itself cannot be verified against the object, so passing
// the wrong one reads at another type's offset.
const VpUserDataExtension *ExtOf(VpUserDataObjectType type, const void *object)
{
    if (!object || type < 0 || type >= vpUSERDATANUMOBJECTTYPES || offsets[type] < 0)
        return nullptr;
    return Ext(object, offsets[type]);
}

// Null gives null, and so does a failed allocation, so callers that must tell the two apart test
// the source as well as the result.
char *CopyString(const char *s)
{
    if (!s)
        return nullptr;
    const size_t n = std::strlen(s) + 1;
    char *copy = static_cast<char *>(vnMalloc(n, kHint));
    if (copy)
        std::memcpy(copy, s, n);
    return copy;
}

// String elements are pointers in memory, so their size depends on the platform; integers and
// reals take 4 bytes in memory and in the stream.
size_t ElementSize(VnInt32 format) { return format == vpUSERDATASTRING ? sizeof(char *) : 4; }

// The slot ends up empty rather than removed, so the indices of its neighbours do not change.
void FreeArray(VpUserDataArray *a)
{
    vnFree(a->name);
    // The element strings are found through format and numElements, so code that fills a string
    // array must set both before storing the first string, or an early exit would leak them.
    if (a->format == vpUSERDATASTRING && a->data)
        for (VnInt32 i = 0; i < a->numElements; ++i)
            vnFree(static_cast<char **>(a->data)[i]);
    vnFree(a->data);
    *a = {nullptr, vpUSERDATANA, 0, nullptr};
}

// Leaves a valid empty extension, so it can run again on the same block, as Copy and Read do
// before filling it.
void FreeAll(VpUserDataExtension *ext)
{
    for (VnInt32 i = 0; i < ext->numArrays; ++i)
        FreeArray(&ext->arrays[i]);
    vnFree(ext->arrays);
    *ext = {0, nullptr};
}

// A block for `count` elements, zeroed (null strings).
void *ElementBlock(VnInt32 format, VnInt32 count)
{
    const size_t n = ElementSize(format) * static_cast<size_t>(count);
    // A zero count still allocates one byte, so a null result means only that memory ran out,
    // never that the array is empty.
    void *p = vnMalloc(n ? n : 1, kHint);
    if (p)
        std::memset(p, 0, n ? n : 1);
    return p;
}

// Sets the block to empty without freeing, because its memory holds no valid pointers yet; Copy,
// Read and Destruct all rely on this having run.
void *Construct(void *object, VnInt32 offset, VnInt32)
{
    *Ext(object, offset) = {0, nullptr};
    return object;
}

void *Destruct(void *object, VnInt32 offset, VnInt32)
{
    FreeAll(Ext(object, offset));
    return object;
}

// Makes a deep copy: names, element blocks and strings are duplicated, so both objects can be
// freed independently. Empty slots are copied as empty slots, which keeps the indices equal. On
// failure it returns null and leaves in dst a partial copy that FreeAll can still release.
void *Copy(void *dst, const void *src, VnInt32 offset, VnInt32)
{
    VpUserDataExtension *to = Ext(dst, offset);
    const VpUserDataExtension *from = Ext(src, offset);
    FreeAll(to);
    if (from->numArrays <= 0)
        return dst;
    to->arrays = static_cast<VpUserDataArray *>(vnMalloc(sizeof(VpUserDataArray) * from->numArrays, kHint));
    if (!to->arrays)
        return nullptr;
    // Zeroed slots have format vpUSERDATANA and null pointers, so slots the loop never reaches are
    // harmless to FreeAll.
    std::memset(to->arrays, 0, sizeof(VpUserDataArray) * from->numArrays);
    to->numArrays = from->numArrays;
    for (VnInt32 i = 0; i < from->numArrays; ++i)
    {
        const VpUserDataArray &a = from->arrays[i];
        VpUserDataArray &b = to->arrays[i];
        b.name = CopyString(a.name);
        // An element count is trusted only for the three real formats; a slot with another format
        // is copied with zero elements.
        const bool known = a.format >= vpUSERDATAINT && a.format <= vpUSERDATASTRING;
        b.data = ElementBlock(a.format, known ? a.numElements : 0);
        if ((a.name && !b.name) || !b.data)
            return nullptr;
        // Set before the strings are duplicated, so that if one of them fails, FreeArray still
        // finds those already copied.
        b.format = a.format;
        b.numElements = known ? a.numElements : 0;
        if (a.format == vpUSERDATASTRING)
            for (VnInt32 k = 0; k < a.numElements; ++k)
            {
                const char *s = static_cast<char *const *>(a.data)[k];
                // Null elements need no copy because the new block is already zeroed.
                if (s && !(static_cast<char **>(b.data)[k] = CopyString(s)))
                    return nullptr;
            }
        else if (known)
            std::memcpy(b.data, a.data, 4 * static_cast<size_t>(a.numElements));
    }
    return dst;
}

// Reads of the extension body, never past its `left` bytes.
struct Reader
{
    VnStream *stream;
    // Bytes of the body not yet consumed; it drops only after a successful read and bounds each
    // later length and count.
    VnInt32 left;

    bool Int(VnInt32 *out)
    {
        if (left < 4 || !VnStreamReadInt32(stream, out, 4))
            return false;
        left -= 4;
        return true;
    }
    // A string of `length` bytes (terminating zero included), or null for
    // length 0; false on a length the body cannot hold.
    bool String(VnInt32 length, char **out)
    {
        *out = nullptr;
        if (length == 0)
            return true;
        // Tested before allocating, so a corrupt length cannot ask for more memory than the body
        // has bytes.
        if (length < 0 || length > left)
            return false;
        char *s = static_cast<char *>(vnMalloc(static_cast<size_t>(length), kHint));
        if (!s)
            return false;
        if (VnStreamRead(stream, s, static_cast<VnUInt32>(length)) != static_cast<VnUInt32>(length))
        {
            vnFree(s);
            return false;
        }
        left -= length;
        // Overwrites the last byte whatever the stream held, so later strlen calls stay inside the
        // block.
        s[length - 1] = '\0';
        *out = s;
        return true;
    }
};

// Reads one array in the order Write emits it: name length, name, format, element count, elements.
// On false the slot may be partly filled, and the caller must pass it to FreeArray.
bool ReadArray(Reader &r, VpUserDataArray *a)
{
    VnInt32 nameLength, format, count;
    if (!r.Int(&nameLength) || !r.String(nameLength, &a->name) || !r.Int(&format) || !r.Int(&count))
        return false;
    // Each element takes at least 4 bytes, either its value or its string length, so with 20 bytes
    // left a count above 5 is refused before anything is allocated.
    if (format < vpUSERDATAINT || format > vpUSERDATASTRING || count < 0 || count > r.left / 4)
        return false;
    a->data = ElementBlock(format, count);
    if (!a->data)
        return false;
    // Format and count go in before the elements, so FreeArray can release the strings read so far
    // if a later one fails.
    a->format = static_cast<VpUserDataFormat>(format);
    a->numElements = count;
    for (VnInt32 k = 0; k < count; ++k)
    {
        if (format == vpUSERDATASTRING)
        {
            VnInt32 length;
            if (!r.Int(&length) || !r.String(length, &static_cast<char **>(a->data)[k]))
                return false;
        }
        else if (!r.Int(&static_cast<VnInt32 *>(a->data)[k]))
            return false;
    }
    return true;
}

// Replaces whatever the object held. Malformed data does not fail the load: the stream is returned
// in every case, and the object keeps the arrays that were read completely.
VnStream *Read(VnStream *stream, VnInt32 length, void *object, VnInt32 offset, VnInt32)
{
    VpUserDataExtension *ext = Ext(object, offset);
    FreeAll(ext);
    // Counts are bound by the bytes the stream really holds, not only by
    // what the chunk announces.
    const VnInt32 present =
        length > 0 ? static_cast<VnInt32>(_vnStreamBytesPresent(stream, static_cast<VnUInt32>(length))) : length;
    // A length of zero or less makes the first Int call fail, which leaves the object without
    // arrays.
    Reader r = {stream, present};
    VnInt32 count;
    // Every array takes at least 12 bytes: name length, format, count.
    if (!r.Int(&count) || count <= 0 || count > r.left / 12)
        return stream;
    ext->arrays = static_cast<VpUserDataArray *>(vnMalloc(sizeof(VpUserDataArray) * count, kHint));
    if (!ext->arrays)
        return stream;
    // If reading stops early, the remaining slots stay zeroed and therefore count as empty.
    std::memset(ext->arrays, 0, sizeof(VpUserDataArray) * count);
    ext->numArrays = count;
    // What was read stays; the rest of the body is skipped by the caller.
    for (VnInt32 i = 0; i < count; ++i)
        if (!ReadArray(r, &ext->arrays[i]))
        {
            // With three arrays announced and the second one bad, slot 0 stays filled, slots 1 and
            // 2 are empty, and numArrays is still 3.
            FreeArray(&ext->arrays[i]);
            break;
        }
    return stream;
}

// Counts the terminating zero, so an empty string takes 1 byte and null takes 0; that keeps the
// two distinct when they are read back.
VnInt32 StringSize(const char *s) { return s ? static_cast<VnInt32>(std::strlen(s)) + 1 : 0; }

// Must agree byte for byte with what Write emits. One integer array named "id" with two elements
// gives 4 for the count, 4 + 3 for the name, 8 for format and element count and 8 for the values,
// 27 in all.
VnInt32 GetSize(const void *object, VnInt32 offset, VnInt32)
{
    const VpUserDataExtension *ext = Ext(object, offset);
    // An object without arrays reports size 0, while one with only empty slots reports the 4 bytes
    // of its count.
    if (ext->numArrays <= 0)
        return 0;
    VnInt32 size = 4;
    for (VnInt32 i = 0; i < ext->numArrays; ++i)
    {
        const VpUserDataArray &a = ext->arrays[i];
        if (a.format == vpUSERDATANA)
            continue;
        size += 4 + StringSize(a.name) + 8;
        if (a.format == vpUSERDATASTRING)
            for (VnInt32 k = 0; k < a.numElements; ++k)
                size += 4 + StringSize(static_cast<char *const *>(a.data)[k]);
        else
            size += 4 * a.numElements;
    }
    return size;
}

// Emits the length and then the bytes; a null string is just the length 0, which Reader::String
// turns back into null.
bool WriteString(VnStream *stream, const char *s)
{
    const VnInt32 n = StringSize(s);
    return VnStreamWriteInt32(stream, &n, 4) && (n == 0 || VnStreamWrite(stream, s, static_cast<VnUInt32>(n)));
}

// Empty slots are left out, so arrays behind one move to a lower index when the data is read
// again.
VnStream *Write(VnStream *stream, VnInt32, const void *object, VnInt32 offset, VnInt32)
{
    const VpUserDataExtension *ext = Ext(object, offset);
    VnInt32 count = 0;
    // The count must cover only the slots written below, because Read takes it as the number of
    // arrays that follow.
    for (VnInt32 i = 0; i < ext->numArrays; ++i)
        count += ext->arrays[i].format != vpUSERDATANA;
    if (!VnStreamWriteInt32(stream, &count, 4))
        return nullptr;
    for (VnInt32 i = 0; i < ext->numArrays; ++i)
    {
        const VpUserDataArray &a = ext->arrays[i];
        if (a.format == vpUSERDATANA)
            continue;
        if (a.format < vpUSERDATAINT || a.format > vpUSERDATASTRING)
            return nullptr;
        const VnInt32 head[2] = {a.format, a.numElements};
        if (!WriteString(stream, a.name) || !VnStreamWriteInt32(stream, head, 8))
            return nullptr;
        for (VnInt32 k = 0; k < a.numElements; ++k)
        {
            const bool ok = a.format == vpUSERDATASTRING
                                ? WriteString(stream, static_cast<char *const *>(a.data)[k])
                                : VnStreamWriteInt32(stream, &static_cast<const VnInt32 *>(a.data)[k], 4) != nullptr;
            if (!ok)
                return nullptr;
        }
    }
    return stream;
}

// The module keeps no state of its own, so open and close just hand the instance back.
void *ModuleOpen(void *instance, VnInt32, VnInt32) { return instance; }
void *ModuleClose(void *instance, VnInt32, VnInt32) { return instance; }

// The format must match exactly: asking a real array for an integer counts as out of range, with
// no conversion.
bool InRange(const VpUserDataArray *a, VnInt32 n, VnInt32 format)
{
    return a && a->format == format && n >= 0 && n < a->numElements && a->data;
}
} // namespace

// Returns 0 at the first registration that fails; types handled before it stay registered and keep
// their offsets.
VnBool VpUserDataPluginAttach()
{
    if (VnEngineRegisterPlugin(0, vpIDUSERDATAPLUGIN, ModuleOpen, ModuleClose) < 0)
        return 0;
    const VnInt32 size = static_cast<VnInt32>(sizeof(VpUserDataExtension));
    struct Registration
    {
        VpUserDataObjectType type;
        VnInt32 (*reg)(VnInt32, VnUInt32, VnPluginObjectConstructor, VnPluginObjectDestructor, VnPluginObjectCopy);
        VnInt32 (*stream)(VnUInt32, VnPluginDataChunkReadCallBack, VnPluginDataChunkWriteCallBack,
                          VnPluginDataChunkGetSizeCallBack);
    };
    const Registration all[] = {{vpUSERDATAGEOMETRY, VpGeometryRegisterPlugin, VpGeometryRegisterPluginStream},
                                {vpUSERDATAWORLDSECTOR, VpWorldSectorRegisterPlugin, VpWorldSectorRegisterPluginStream},
                                {vpUSERDATAFRAME, VnFrameRegisterPlugin, VnFrameRegisterPluginStream},
                                {vpUSERDATACAMERA, VnCameraRegisterPlugin, VnCameraRegisterPluginStream},
                                {vpUSERDATALIGHT, VpLightRegisterPlugin, VpLightRegisterPluginStream},
                                {vpUSERDATAMATERIAL, VpMaterialRegisterPlugin, VpMaterialRegisterPluginStream},
                                {vpUSERDATATEXTURE, VnTextureRegisterPlugin, VnTextureRegisterPluginStream}};
    for (const Registration &r : all)
    {
        const VnInt32 offset = r.reg(size, vpIDUSERDATAPLUGIN, Construct, Destruct, Copy);
        if (offset < 0 || r.stream(vpIDUSERDATAPLUGIN, Read, Write, GetSize) < 0)
            return 0;
        // Stored by type because the table's order differs from the enum's, and only once both
        // registrations have succeeded.
        offsets[r.type] = offset;
    }
    return 1;
}

// Can be smaller than the number of slots, so it is no upper bound for the index given to
// VpUserDataGetArray.
VnInt32 VpUserDataGetArrayCount(VpUserDataObjectType type, const void *object)
{
    const VpUserDataExtension *ext = ExtOf(type, object);
    VnInt32 n = 0;
    for (VnInt32 i = 0; ext && i < ext->numArrays; ++i)
        n += ext->arrays[i].format != vpUSERDATANA;
    return n;
}

VpUserDataArray *VpUserDataGetArray(VpUserDataObjectType type, const void *object, VnInt32 n)
{
    const VpUserDataExtension *ext = ExtOf(type, object);
    return ext && n >= 0 && n < ext->numArrays ? &ext->arrays[n] : nullptr;
}

// Everything is allocated before the extension is touched, so on failure the object keeps its
// arrays as they were. The table may move when it grows, so pointers from VpUserDataGetArray must
// not be kept across this call.
VnInt32 VpUserDataAddArray(VpUserDataObjectType type, void *object, const char *name, VpUserDataFormat format,
                           VnInt32 count)
{
    VpUserDataExtension *ext = const_cast<VpUserDataExtension *>(ExtOf(type, object));
    if (!ext || count < 0 || format < vpUSERDATAINT || format > vpUSERDATASTRING)
        return -1;
    VpUserDataArray a = {CopyString(name), format, count, ElementBlock(format, count)};
    // The table is grown only if the name and element block exist; either failure ends in the same
    // cleanup below.
    VpUserDataArray *grown = (name && !a.name) || !a.data
                                 ? nullptr
                                 : static_cast<VpUserDataArray *>(
                                       vnRealloc(ext->arrays, sizeof(VpUserDataArray) * (ext->numArrays + 1), kHint));
    if (!grown)
    {
        vnFree(a.name);
        vnFree(a.data);
        return -1;
    }
    ext->arrays = grown;
    ext->arrays[ext->numArrays] = a;
    // The old count is the index of the new slot, empty slots included.
    return ext->numArrays++;
}

VnInt32 VnFrameGetUserDataArrayCount(const VnFrame *frame) { return VpUserDataGetArrayCount(vpUSERDATAFRAME, frame); }

VpUserDataArray *VnFrameGetUserDataArray(const VnFrame *frame, VnInt32 n)
{
    return VpUserDataGetArray(vpUSERDATAFRAME, frame, n);
}

VnInt32 VpUserDataArrayGetNumElements(const VpUserDataArray *array) { return array ? array->numElements : 0; }

VnInt32 VpUserDataArrayGetInt(const VpUserDataArray *array, VnInt32 n)
{
    return InRange(array, n, vpUSERDATAINT) ? static_cast<const VnInt32 *>(array->data)[n] : 0;
}

VnReal VpUserDataArrayGetReal(const VpUserDataArray *array, VnInt32 n)
{
    return InRange(array, n, vpUSERDATAREAL) ? static_cast<const VnReal *>(array->data)[n] : 0.0f;
}

const char *VpUserDataArrayGetString(const VpUserDataArray *array, VnInt32 n)
{
    return InRange(array, n, vpUSERDATASTRING) ? static_cast<char *const *>(array->data)[n] : nullptr;
}

VnBool VpUserDataArraySetInt(VpUserDataArray *array, VnInt32 n, VnInt32 value)
{
    if (!InRange(array, n, vpUSERDATAINT))
        return 0;
    static_cast<VnInt32 *>(array->data)[n] = value;
    return 1;
}

VnBool VpUserDataArraySetReal(VpUserDataArray *array, VnInt32 n, VnReal value)
{
    if (!InRange(array, n, vpUSERDATAREAL))
        return 0;
    static_cast<VnReal *>(array->data)[n] = value;
    return 1;
}

VnBool VpUserDataArraySetString(VpUserDataArray *array, VnInt32 n, const char *value)
{
    if (!InRange(array, n, vpUSERDATASTRING))
        return 0;
    // The copy is made before the old string is freed, so value may point at the element's current
    // string, and a failed allocation leaves the element unchanged.
    char *copy = CopyString(value);
    if (value && !copy)
        return 0;
    char **slot = &static_cast<char **>(array->data)[n];
    vnFree(*slot);
    *slot = copy;
    return 1;
}
