// The clump chunk (a model file) and the atomic chunk inside it.
#include <cstring>

#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/vperror.h"

namespace
{
constexpr VnUInt32 kGeometryListHint = 0x3000f;

VnBool Fail(VnInt32 code, VnInt32 size = 0)
{
    _vpErrorRecord(_vnerror(code, size));
    return 0;
}

VnBool ReadStruct(VnStream *stream, VnUInt32 *words, VnUInt32 maxBytes, VnUInt32 minBytes)
{
    VnUInt32 version = 0, length = 0;
    return _vpStructChunkRead(stream, words, maxBytes, minBytes, &version, &length, true);
}

VpGeometry *ReadGeometryChunk(VnStream *stream)
{
    if (!VnStreamFindChunk(stream, vpCHUNKGEOMETRY, nullptr, nullptr))
        return nullptr;
    return VpGeometryStreamRead(stream);
}

// What the clump reader holds while it reads.
struct Reading
{
    VpClump *clump = nullptr;
    VnFrameList frames = {nullptr, 0};
    VpGeometry **geometries = nullptr;
    VnInt32 numGeometries = 0;

    void ReleaseGeometries()
    {
        for (VnInt32 i = 0; i < numGeometries; ++i)
            if (geometries[i])
                VpGeometryDestroy(geometries[i]);
        if (geometries)
            vnFree(geometries);
        geometries = nullptr;
        numGeometries = 0;
    }
    // Undoes everything read so far: the clump's objects, every frame
    // hierarchy of the list and the clump itself.
    VpClump *Abandon()
    {
        ReleaseGeometries();
        // The objects leave their frames before the frames go.
        if (clump)
        {
            VpClumpSetFrame(clump, nullptr);
            VpClumpDestroy(clump);
        }
        // A record's parent is an earlier record: from the last one back,
        // a root's hierarchy holds only records already passed.
        for (VnInt32 i = frames.count - 1; i >= 0; --i)
            if (!VnFrameGetParent(frames.frames[i]))
                VnFrameDestroyHierarchy(frames.frames[i]);
        _vnFrameListDeinitialize(&frames);
        _vpErrorRecord(_vnerror(vnERRORSHORTREAD, 0));
        return nullptr;
    }
};

// The frame that an index read from the file names, or null (recorded).
VnFrame *FrameAt(const VnFrameList &frames, VnInt32 index)
{
    if (index < 0 || index >= frames.count)
    {
        Fail(vnERRORSHORTREAD);
        return nullptr;
    }
    return frames.frames[index];
}
} // namespace

VnBool _vpStructChunkRead(VnStream *stream, VnUInt32 *words, VnUInt32 maxBytes, VnUInt32 minBytes,
                          VnUInt32 *version, VnUInt32 *length, VnBool skipRest)
{
    std::memset(words, 0, maxBytes);
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, length, version))
        return Fail(vnERRORSHORTREAD);
    if (*length < minBytes)
        return Fail(vnERRORSHORTREAD, static_cast<VnInt32>(minBytes));
    const VnUInt32 take = *length < maxBytes ? *length & ~3u : maxBytes;
    if (take && !VnStreamReadInt32(stream, words, take))
        return Fail(vnERRORSHORTREAD, static_cast<VnInt32>(take));
    if (skipRest && *length > take && !VnStreamSkip(stream, *length - take))
        return Fail(vnERRORSHORTREAD, static_cast<VnInt32>(*length));
    return 1;
}

VpAtomic *VpAtomicStreamRead(VnStream *stream, const VnFrameList *frameList, const VpGeometry *const *geometries,
                             VnInt32 numGeometries)
{
    // {frame index, geometry index, flags, unused}
    VnUInt32 record[4];
    if (!ReadStruct(stream, record, sizeof(record), 8))
        return nullptr;
    const VnInt32 frameIndex = static_cast<VnInt32>(record[0]);
    const VnInt32 geometryIndex = static_cast<VnInt32>(record[1]);
    // Indices outside the lists just read name nothing: the chunk is refused.
    if ((frameList->count > 0 && (frameIndex < 0 || frameIndex >= frameList->count)) ||
        (numGeometries > 0 && (geometryIndex < 0 || geometryIndex >= numGeometries)))
    {
        Fail(vnERRORSHORTREAD);
        return nullptr;
    }
    VpAtomic *atomic = VpAtomicCreate();
    if (!atomic)
        return nullptr;
    VpAtomicSetFlags(atomic, static_cast<VnUInt8>(record[2]));
    if (frameList->count > 0)
        VpAtomicSetFrame(atomic, frameList->frames[frameIndex]);
    if (numGeometries == 0)
    {
        VpGeometry *g = ReadGeometryChunk(stream);
        if (!g)
        {
            VpAtomicDestroy(atomic);
            Fail(vnERRORSHORTREAD);
            return nullptr;
        }
        VpAtomicSetGeometry(atomic, g, 0);
        VpGeometryDestroy(g);
    }
    else
    {
        VpAtomicSetGeometry(atomic, const_cast<VpGeometry *>(geometries[geometryIndex]), 0);
    }
    VpPipelineSelection *selection = _vpAtomicGetPipelineSelection();
    *selection = {0, 0};
    if (!_vnPluginRegistryReadDataChunks(&atomicTKList, stream, atomic))
    {
        VpAtomicDestroy(atomic);
        Fail(vnERRORSHORTREAD);
        return nullptr;
    }
    if (selection->pluginId != 0)
        _vnPluginRegistryInvokeRights(&atomicTKList, selection->pluginId, atomic, selection->extraData);
    return atomic;
}

VpClump *VpClumpStreamRead(VnStream *stream)
{
    // {atomic count, light count, camera count}
    VnUInt32 counts[3];
    if (!ReadStruct(stream, counts, sizeof(counts), 4))
        return nullptr;
    const VnInt32 numAtomics = static_cast<VnInt32>(counts[0]);
    const VnInt32 numLights = static_cast<VnInt32>(counts[1]);
    const VnInt32 numCameras = static_cast<VnInt32>(counts[2]);
    if (numAtomics < 0 || numLights < 0 || numCameras < 0)
    {
        Fail(vnERRORSHORTREAD);
        return nullptr;
    }
    Reading r;
    r.clump = VpClumpCreate();
    if (!r.clump)
        return nullptr;

    if (!VnStreamFindChunk(stream, vpCHUNKFRAMELIST, nullptr, nullptr) ||
        !_vnFrameListStreamRead(stream, &r.frames))
    {
        r.frames = {nullptr, 0};
        return r.Abandon();
    }
    // Frames past the first hang below it; a second root would belong to
    // nothing and outlive the clump.
    for (VnInt32 i = 1; i < r.frames.count; ++i)
        if (!VnFrameGetParent(r.frames.frames[i]))
            return r.Abandon();
    if (r.frames.count > 0)
        VpClumpSetFrame(r.clump, r.frames.frames[0]);

    VnUInt32 geometryCount = 0;
    if (!VnStreamFindChunk(stream, vpCHUNKGEOMETRYLIST, nullptr, nullptr) ||
        !ReadStruct(stream, &geometryCount, 4, 4))
        return r.Abandon();
    const VnInt32 numGeometries = static_cast<VnInt32>(geometryCount);
    // Every geometry chunk takes a header at least: a count beyond what the
    // stream holds is refused before the array is made.
    const VnInt64 left = _vnStreamBytesLeft(stream);
    if (numGeometries < 0 || (left >= 0 && static_cast<VnInt64>(numGeometries) * vnCHUNKHEADERSIZE > left))
        return r.Abandon();
    if (numGeometries > 0)
    {
        const size_t bytes = static_cast<size_t>(numGeometries) * sizeof(VpGeometry *);
        r.geometries = static_cast<VpGeometry **>(vnMalloc(bytes, kGeometryListHint));
        if (!r.geometries)
        {
            Fail(vnERRORMEMORY, static_cast<VnInt32>(bytes));
            return r.Abandon();
        }
        std::memset(r.geometries, 0, bytes);
        r.numGeometries = numGeometries;
        for (VnInt32 i = 0; i < numGeometries; ++i)
            if (!(r.geometries[i] = ReadGeometryChunk(stream)))
                return r.Abandon();
    }

    // An atomic is placed by a frame of the list: without one it could
    // not be drawn.
    if (numAtomics > 0 && r.frames.count == 0)
        return r.Abandon();
    for (VnInt32 i = 0; i < numAtomics; ++i)
    {
        VpAtomic *a = nullptr;
        if (VnStreamFindChunk(stream, vpCHUNKATOMIC, nullptr, nullptr))
            a = VpAtomicStreamRead(stream, &r.frames, r.geometries, r.numGeometries);
        if (!a)
            return r.Abandon();
        VpClumpAddAtomic(r.clump, a);
    }
    for (VnInt32 i = 0; i < numLights; ++i)
    {
        VnUInt32 index = 0;
        if (!ReadStruct(stream, &index, 4, 4))
            return r.Abandon();
        VnFrame *frame = FrameAt(r.frames, static_cast<VnInt32>(index));
        VpLight *light = nullptr;
        if (frame && VnStreamFindChunk(stream, vpCHUNKLIGHT, nullptr, nullptr))
            light = VpLightStreamRead(stream);
        if (!light)
            return r.Abandon();
        VpLightSetFrame(light, frame);
        VpClumpAddLight(r.clump, light);
    }
    for (VnInt32 i = 0; i < numCameras; ++i)
    {
        VnUInt32 index = 0;
        if (!ReadStruct(stream, &index, 4, 4))
            return r.Abandon();
        VnFrame *frame = FrameAt(r.frames, static_cast<VnInt32>(index));
        VnCamera *camera = nullptr;
        if (frame && VnStreamFindChunk(stream, vpCHUNKCAMERA, nullptr, nullptr))
            camera = VnCameraStreamRead(stream);
        if (!camera)
            return r.Abandon();
        VnCameraSetFrame(camera, frame);
        VpClumpAddCamera(r.clump, camera);
    }

    r.ReleaseGeometries();
    _vnFrameListDeinitialize(&r.frames);
    if (!_vnPluginRegistryReadDataChunks(&clumpTKList, stream, r.clump))
    {
        VpClumpDestroy(r.clump);
        Fail(vnERRORSHORTREAD);
        return nullptr;
    }
    return r.clump;
}
