// The clump writer: the counterpart of the clump reader, so that tools and
// tests make model files through the engine. Atomics, lights and cameras are
// written from the end of their lists back, since the reader links each one
// it reads at the head: a written clump reads back in the same order.
#include <cstring>

#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/vperror.h"

namespace
{
constexpr VnUInt32 kTempHint = 0x30010;
// Four 32-bit words: frame index, geometry index, flags and an unused zero. WriteAtomic must emit
// exactly this much, since AtomicBodySize counts it.
constexpr VnUInt32 kAtomicStructBytes = 16;

// A clump's objects in list order, its frames and its distinct geometries.
struct Gathered
{
    VpAtomic **atomics = nullptr;
    VpLight **lights = nullptr;
    VnCamera **cameras = nullptr;
    VnInt32 numAtomics = 0, numLights = 0, numCameras = 0;
    VpGeometry **geometries = nullptr;
    VnInt32 numGeometries = 0;
    VnFrameList frames = {nullptr, 0};

    // Frees the pointer arrays and the frame list only; the atomics, lights, cameras and
    // geometries they name still belong to the clump. Both public functions rely on this for
    // cleanup on every return.
    ~Gathered()
    {
        vnFree(atomics);
        vnFree(lights);
        vnFree(cameras);
        vnFree(geometries);
        if (frames.frames)
            _vnFrameListDeinitialize(&frames);
    }
};

// Callback state for two walks over the same list: while `items` is null Add only counts, and once
// an array is set it also stores each item at the current count.
template <typename T>
struct Collect
{
    T **items;
    VnInt32 count;
    static T *Add(T *item, void *data)
    {
        auto *c = static_cast<Collect *>(data);
        if (c->items)
            c->items[c->count] = item;
        ++c->count;
        return item;
    }
};

// Walks the list once to size the array and once to fill it, so the clump must not change in
// between. An empty list succeeds with `items` left null and a count of 0.
template <typename T, typename ForAll>
bool Gather(VpClump *clump, ForAll forAll, T ***items, VnInt32 *count)
{
    Collect<T> c = {nullptr, 0};
    forAll(clump, Collect<T>::Add, &c);
    *count = c.count;
    if (c.count == 0)
        return true;
    c.items = static_cast<T **>(vnMalloc(sizeof(T *) * static_cast<size_t>(c.count), kTempHint));
    if (!c.items)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(sizeof(T *)) * c.count));
        return false;
    }
    // The counter becomes the write position for the second walk, so it has to start from 0 again.
    c.count = 0;
    forAll(clump, Collect<T>::Add, &c);
    *items = c.items;
    return true;
}

// The position found here is the index stored in the file, which the reader looks up in its own
// frame list. An empty list gives -1 for any frame.
VnInt32 FrameIndex(const VnFrameList &list, const VnFrame *frame)
{
    for (VnInt32 i = 0; i < list.count; ++i)
        if (list.frames[i] == frame)
            return i;
    return -1;
}

// Compares pointers, not contents: atomics that share one geometry get the same index, while two
// equal copies stay two entries.
VnInt32 GeometryIndex(const Gathered &g, const VpGeometry *geometry)
{
    for (VnInt32 i = 0; i < g.numGeometries; ++i)
        if (g.geometries[i] == geometry)
            return i;
    return -1;
}

// Everything the writer needs; 0 (recorded) when an object cannot be
// written: an atomic without a geometry, or an object whose frame is not in
// the clump's hierarchy.
bool Prepare(VpClump *clump, Gathered &g)
{
    if (!Gather<VpAtomic>(clump, VpClumpForAllAtomics, &g.atomics, &g.numAtomics) ||
        !Gather<VpLight>(clump, VpClumpForAllLights, &g.lights, &g.numLights) ||
        !Gather<VnCamera>(clump, VpClumpForAllCameras, &g.cameras, &g.numCameras))
        return false;
    // Without a root frame the list stays empty; atomics must then have no frame, and any light or
    // camera is refused below.
    if (VnFrame *root = VpClumpGetFrame(clump); root && !_vnFrameListInitialize(&g.frames, root))
        return false;
    if (g.numAtomics > 0)
    {
        // One slot per atomic is the upper bound: five atomics sharing two geometries fill only
        // two of the five slots.
        g.geometries =
            static_cast<VpGeometry **>(vnMalloc(sizeof(VpGeometry *) * static_cast<size_t>(g.numAtomics), kTempHint));
        if (!g.geometries)
        {
            _vpErrorRecord(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(sizeof(VpGeometry *)) * g.numAtomics));
            return false;
        }
    }
    // Geometries in the order the reader meets their atomics.
    for (VnInt32 i = g.numAtomics - 1; i >= 0; --i)
    {
        VpGeometry *geometry = VpAtomicGetGeometry(g.atomics[i]);
        const VnFrame *frame = VpAtomicGetFrame(g.atomics[i]);
        // With a frame list the atomic's frame must be in it; without one the atomic must have no
        // frame at all.
        if (!geometry || (g.frames.count > 0 ? FrameIndex(g.frames, frame) < 0 : frame != nullptr))
        {
            _vpErrorRecord(vnERRORARGRANGE);
            return false;
        }
        // Only the first sighting is added, so a shared geometry is written once and its index
        // stays fixed from here on.
        if (GeometryIndex(g, geometry) < 0)
            g.geometries[g.numGeometries++] = geometry;
    }
    for (VnInt32 i = 0; i < g.numLights; ++i)
        if (FrameIndex(g.frames, VpLightGetFrame(g.lights[i])) < 0)
        {
            _vpErrorRecord(vnERRORARGRANGE);
            return false;
        }
    for (VnInt32 i = 0; i < g.numCameras; ++i)
        if (FrameIndex(g.frames, VnCameraGetFrame(g.cameras[i])) < 0)
        {
            _vpErrorRecord(vnERRORARGRANGE);
            return false;
        }
    return true;
}

// The bytes after the atomic's own chunk header: the struct with its header, then the extension
// with its header. Callers add the atomic's header themselves.
VnUInt32 AtomicBodySize(const VpAtomic *atomic)
{
    return vnCHUNKHEADERSIZE + kAtomicStructBytes + vnCHUNKHEADERSIZE +
           static_cast<VnUInt32>(_vnPluginRegistryGetSize(&atomicTKList, atomic));
}

// Starts with the struct that holds the geometry count, one 4-byte word, and adds a header per
// geometry because VpGeometryStreamGetSize leaves that header out.
VnUInt32 GeometryListBodySize(const Gathered &g)
{
    VnUInt32 n = vnCHUNKHEADERSIZE + 4;
    for (VnInt32 i = 0; i < g.numGeometries; ++i)
        n += vnCHUNKHEADERSIZE + VpGeometryStreamGetSize(g.geometries[i]);
    return n;
}

// Has to match byte for byte what VpClumpStreamWrite emits after the clump header, since the
// length goes out before the data. A chunk added to the writer needs its term here.
VnUInt32 BodySize(const VpClump *clump, const Gathered &g)
{
    VnUInt32 n = vnCHUNKHEADERSIZE + 12 + vnCHUNKHEADERSIZE + _vnFrameListStreamGetSize(&g.frames) +
                 vnCHUNKHEADERSIZE + GeometryListBodySize(g);
    for (VnInt32 i = 0; i < g.numAtomics; ++i)
        n += vnCHUNKHEADERSIZE + AtomicBodySize(g.atomics[i]);
    // Each light, like each camera below, is preceded by a small struct holding its frame index: 4
    // bytes and a header.
    for (VnInt32 i = 0; i < g.numLights; ++i)
        n += vnCHUNKHEADERSIZE + 4 + vnCHUNKHEADERSIZE + VpLightStreamGetSize(g.lights[i]);
    for (VnInt32 i = 0; i < g.numCameras; ++i)
        n += vnCHUNKHEADERSIZE + 4 + vnCHUNKHEADERSIZE + VnCameraStreamGetSize(g.cameras[i]);
    return n + vnCHUNKHEADERSIZE + static_cast<VnUInt32>(_vnPluginRegistryGetSize(&clumpTKList, clump));
}

// `count` is in words while the chunk length is in bytes: the three clump counts give a 12-byte
// struct.
bool WriteStruct(VnStream *stream, const VnInt32 *words, VnUInt32 count)
{
    return _vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, 4 * count) &&
           VnStreamWriteInt32(stream, words, 4 * count);
}

// The geometry index refers to the list Prepare built, so the geometries must be written in that
// same order.
bool WriteAtomic(VnStream *stream, const VpAtomic *atomic, const Gathered &g)
{
    const VnInt32 record[4] = {g.frames.count > 0 ? FrameIndex(g.frames, VpAtomicGetFrame(atomic)) : 0,
                               GeometryIndex(g, VpAtomicGetGeometry(atomic)), VpAtomicGetFlags(atomic), 0};
    return _vnStreamWriteVersionedChunkHeader(stream, vpCHUNKATOMIC, AtomicBodySize(atomic)) &&
           WriteStruct(stream, record, 4) && _vnPluginRegistryWriteDataChunks(&atomicTKList, stream, atomic);
}
} // namespace

// Gathers and checks the clump just as writing does, so 0 means that it could not be written. The
// clump's own chunk header is not included.
VnUInt32 VpClumpStreamGetSize(VpClump *clump)
{
    Gathered g;
    return Prepare(clump, g) ? BodySize(clump, g) : 0;
}

// Everything is gathered and checked before the first byte goes out, so a refused clump leaves the
// stream untouched. A stream failure later returns null with the part already written left in
// place.
VpClump *VpClumpStreamWrite(VpClump *clump, VnStream *stream)
{
    Gathered g;
    if (!Prepare(clump, g))
        return nullptr;
    const VnInt32 counts[3] = {g.numAtomics, g.numLights, g.numCameras};
    const VnInt32 numGeometries = g.numGeometries;
    if (!_vnStreamWriteVersionedChunkHeader(stream, vpCHUNKCLUMP, BodySize(clump, g)) ||
        !WriteStruct(stream, counts, 3) || !_vnFrameListStreamWrite(&g.frames, stream) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vpCHUNKGEOMETRYLIST, GeometryListBodySize(g)) ||
        !WriteStruct(stream, &numGeometries, 1))
        return nullptr;
    // Forward, unlike the objects below: a geometry's position in the file is the index the
    // atomics store.
    for (VnInt32 i = 0; i < g.numGeometries; ++i)
        if (!VpGeometryStreamWrite(g.geometries[i], stream))
            return nullptr;
    // For a list A, B, C the file holds C, B, A; linking each at the head gives A, B, C again.
    for (VnInt32 i = g.numAtomics - 1; i >= 0; --i)
        if (!WriteAtomic(stream, g.atomics[i], g))
            return nullptr;
    for (VnInt32 i = g.numLights - 1; i >= 0; --i)
    {
        // Prepare has already refused lights and cameras whose frame is outside the list, so the
        // index is never -1 here.
        const VnInt32 frame = FrameIndex(g.frames, VpLightGetFrame(g.lights[i]));
        if (!WriteStruct(stream, &frame, 1) || !VpLightStreamWrite(g.lights[i], stream))
            return nullptr;
    }
    for (VnInt32 i = g.numCameras - 1; i >= 0; --i)
    {
        const VnInt32 frame = FrameIndex(g.frames, VnCameraGetFrame(g.cameras[i]));
        if (!WriteStruct(stream, &frame, 1) || !VnCameraStreamWrite(g.cameras[i], stream))
            return nullptr;
    }
    // The clump's extension comes last because the reader takes it only after all atomics, lights
    // and cameras are attached.
    return _vnPluginRegistryWriteDataChunks(&clumpTKList, stream, clump) ? clump : nullptr;
}
