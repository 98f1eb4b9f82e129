// Clump chunks (0x10) of model files: the struct of counts, the frame list,
// the geometry list or geometries inline in the atomics, the atomics, the
// lights and cameras with their frame indices, and the extensions. A clump
// read is used as the game uses a model: its atomics' geometries and world
// spheres asked, its lights and cameras walked, cloned (a clone copies the
// atomics) and the clone destroyed, then destroyed with everything it holds.
// Atomics may carry levels of detail (the LOD plug-in's sub-chunk), which a
// draw switches between.
#include "tests/fuzz/world_seeds.h"
#include "vnsdk/plugin/lodatm/vplodatm.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/baworld.h"

namespace
{
void BeforeOpen()
{
    if (!VpWorldPluginAttach() || !VpLODAtomicPluginAttach())
        qvfuzz::Fail("the world or LOD plug-in did not attach");
}

VpAtomic *UseAtomic(VpAtomic *atomic, void *data)
{
    ++*static_cast<int *>(data);
    if (VpAtomicGetGeometry(atomic) && VpAtomicGetFrame(atomic))
        VpAtomicGetWorldBoundingSphere(atomic);
    for (VnInt32 level = 0; level < vpLODATOMICNUMLEVELS; ++level)
        if (const VpGeometry *g = VpLODAtomicGetGeometry(atomic, level))
            VpGeometryGetMorphTarget(g, 0);
    VpAtomicRender(atomic);
    return atomic;
}
VpLight *UseLight(VpLight *light, void *data)
{
    ++*static_cast<int *>(data);
    VpLightGetRadius(light);
    return light;
}
VnCamera *UseCamera(VnCamera *camera, void *data)
{
    ++*static_cast<int *>(data);
    return camera;
}

// The number of atomics; lights and cameras are walked too.
int Walk(VpClump *clump)
{
    int atomics = 0;
    int others = 0;
    VpClumpForAllAtomics(clump, UseAtomic, &atomics);
    VpClumpForAllLights(clump, UseLight, &others);
    VpClumpForAllCameras(clump, UseCamera, &others);
    return atomics;
}

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VpClump *clump = VnStreamFindChunk(stream, vpCHUNKCLUMP, nullptr, nullptr) ? VpClumpStreamRead(stream) : nullptr;
    VnStreamClose(stream, nullptr);
    if (!clump)
        return false;
    const int count = Walk(clump);
    if (VpClump *clone = VpClumpClone(clump))
    {
        if (Walk(clone) != count)
            qvfuzz::Fail("a clump's clone holds another number of atomics");
        VpClumpDestroy(clone);
    }
    VpClumpDestroy(clump);
    return true;
}

// A frame list of `n` frames: a root and a chain of children below it.
qvfuzz::Bytes FrameList(int n)
{
    if (n == 0)
    {
        qvfuzz::Bytes out;
        qvfuzz::AppendChunk(out, vpCHUNKFRAMELIST, qvfuzz::StructChunk({0}));
        return out;
    }
    std::vector<VnFrame *> frames;
    for (int i = 0; i < n; ++i)
    {
        VnFrame *f = VnFrameCreate();
        if (!f)
            break;
        f->modelling.pos.x = static_cast<float>(i);
        if (!frames.empty())
            VnFrameAddChild(frames.back(), f);
        frames.push_back(f);
    }
    if (frames.empty())
        return {};
    VnFrameList list;
    _vnFrameListInitialize(&list, frames[0]);
    qvfuzz::Bytes out =
        qvfuzz::WrittenBytes([&](VnStream *s) { return _vnFrameListStreamWrite(&list, s) != nullptr; });
    _vnFrameListDeinitialize(&list);
    VnFrameDestroyHierarchy(frames[0]);
    return out;
}

struct AtomicSpec
{
    VnUInt32 frame;
    VnUInt32 geometry;
    VnUInt32 flags;
    qvfuzz::Bytes inlineGeometry;
};

qvfuzz::Bytes AtomicChunk(const AtomicSpec &a)
{
    qvfuzz::Bytes body = qvfuzz::StructChunk({a.frame, a.geometry, a.flags, 0});
    body.insert(body.end(), a.inlineGeometry.begin(), a.inlineGeometry.end());
    qvfuzz::AppendChunk(body, vnCHUNKEXTENSION, {});
    qvfuzz::Bytes out;
    qvfuzz::AppendChunk(out, vpCHUNKATOMIC, body);
    return out;
}

qvfuzz::Bytes LightChunk(VnUInt32 frame)
{
    qvfuzz::Bytes out = qvfuzz::StructChunk({frame});
    VpLight *l = VpLightCreate(vpLIGHTPOINT);
    if (!l)
        return out;
    VpLightSetRadius(l, 7.0f);
    const qvfuzz::Bytes light = qvfuzz::WrittenBytes([l](VnStream *s) { return VpLightStreamWrite(l, s) != nullptr; });
    VpLightDestroy(l);
    out.insert(out.end(), light.begin(), light.end());
    return out;
}

qvfuzz::Bytes CameraChunk(VnUInt32 frame)
{
    qvfuzz::Bytes out = qvfuzz::StructChunk({frame});
    VnCamera *c = VnCameraCreate();
    if (!c)
        return out;
    const qvfuzz::Bytes camera =
        qvfuzz::WrittenBytes([c](VnStream *s) { return VnCameraStreamWrite(c, s) != nullptr; });
    VnCameraDestroy(c);
    out.insert(out.end(), camera.begin(), camera.end());
    return out;
}

struct ClumpSpec
{
    const char *name;
    int frames;
    std::vector<float> geometries; // sizes; empty: geometries inline in the atomics
    std::vector<AtomicSpec> atomics;
    std::vector<VnUInt32> lightFrames;
    std::vector<VnUInt32> cameraFrames;
};

qvfuzz::Bytes ClumpBytes(const ClumpSpec &c)
{
    qvfuzz::Bytes geometries = qvfuzz::StructChunk({static_cast<VnUInt32>(c.geometries.size())});
    for (float s : c.geometries)
    {
        const qvfuzz::Bytes g = qvfuzz::QuadGeometryChunk(s);
        geometries.insert(geometries.end(), g.begin(), g.end());
    }
    qvfuzz::Bytes body = qvfuzz::StructChunk({static_cast<VnUInt32>(c.atomics.size()),
                                              static_cast<VnUInt32>(c.lightFrames.size()),
                                              static_cast<VnUInt32>(c.cameraFrames.size())});
    const qvfuzz::Bytes frames = FrameList(c.frames);
    body.insert(body.end(), frames.begin(), frames.end());
    qvfuzz::AppendChunk(body, vpCHUNKGEOMETRYLIST, geometries);
    auto append = [&](const qvfuzz::Bytes &b) { body.insert(body.end(), b.begin(), b.end()); };
    for (const AtomicSpec &a : c.atomics)
        append(AtomicChunk(a));
    for (VnUInt32 f : c.lightFrames)
        append(LightChunk(f));
    for (VnUInt32 f : c.cameraFrames)
        append(CameraChunk(f));
    qvfuzz::AppendChunk(body, vnCHUNKEXTENSION, {});
    qvfuzz::Bytes out;
    qvfuzz::AppendChunk(out, vpCHUNKCLUMP, body);
    return out;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    const qvfuzz::Bytes quad = qvfuzz::QuadGeometryChunk(3.0f);
    const ClumpSpec clumps[] = {
        {"three-atomics-light-camera", 3, {1.0f, 2.0f}, {{0, 0, 5, {}}, {1, 1, 4, {}}, {2, 0, 1, {}}}, {1}, {2}},
        {"inline-geometries", 2, {}, {{0, 0, 5, quad}, {1, 0, 4, quad}}, {}, {}},
        {"empty", 1, {}, {}, {}, {}},
        {"lights-only", 2, {}, {}, {0, 1}, {1}},
    };
    for (const ClumpSpec &c : clumps)
        out.push_back({c.name, ClumpBytes(c)});
    // The first clump again through the clump writer, its atomics given
    // levels of detail: the other geometry at level 3, their own at 0.
    const qvfuzz::Bytes first = ClumpBytes(clumps[0]);
    VnStream *stream = qvfuzz::OpenMemoryRead(first.data(), first.size());
    VpClump *clump = stream && VnStreamFindChunk(stream, vpCHUNKCLUMP, nullptr, nullptr) ? VpClumpStreamRead(stream)
                                                                                       : nullptr;
    if (stream)
        VnStreamClose(stream, nullptr);
    if (!clump)
        return;
    std::vector<VpAtomic *> atomics;
    VpClumpForAllAtomics(
        clump,
        [](VpAtomic *a, void *d) {
            static_cast<std::vector<VpAtomic *> *>(d)->push_back(a);
            return a;
        },
        &atomics);
    for (size_t i = 0; i < atomics.size(); ++i)
    {
        VpLODAtomicSetGeometry(atomics[i], 0, VpAtomicGetGeometry(atomics[i]));
        VpLODAtomicSetGeometry(atomics[i], 3, VpAtomicGetGeometry(atomics[(i + 1) % atomics.size()]));
        VpLODAtomicSetRange(atomics[i], 0.5f);
    }
    out.push_back({"levels-of-detail",
                   qvfuzz::WrittenBytes([clump](VnStream *s) { return VpClumpStreamWrite(clump, s) != nullptr; })});
    VpClumpDestroy(clump);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"clumps", true, BeforeOpen, nullptr, Run, MakeSeeds};
