// Atomics and clumps: the clump chunk, cloning, rendering through a counting
// pipeline, bounding spheres, and that nothing is left behind.
#include <vector>

#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/world/baclump.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;
using worldtest::Live;

// Registered twice, once on atomics and once on clumps, so the clone test can count both kinds of
// copy under one id.
constexpr VnUInt32 kCopyPluginId = 0x7F01;
constexpr VnUInt32 kRightsPluginId = 0x7F02;

// What the callbacks below saw. They are plain functions with no pointer to the fixture, so they
// share this one global. SetUp clears it, and a test that runs several phases clears it again
// between them, which also resets failOn.
struct Counters
{
    int atomicCopies = 0;
    int clumpCopies = 0;
    int rights = 0;
    VnUInt32 rightsData = 0;
    std::vector<const VpAtomic *> drawn;
    // The atomic whose pipeline run is to fail. Null lets every run succeed, since a drawn atomic
    // is never null.
    const VpAtomic *failOn = nullptr;
};
Counters counters;

// Copies just the four bytes the plug-in registered. The offset counts from the start of the
// atomic, so it is added to source and destination alike; copying more would overwrite the data of
// others.
void *CountAtomicCopy(void *dst, const void *src, VnInt32 offset, VnInt32)
{
    ++counters.atomicCopies;
    auto *d = static_cast<VnUInt8 *>(dst) + offset;
    auto *s = static_cast<const VnUInt8 *>(src) + offset;
    std::memcpy(d, s, sizeof(VnInt32));
    return dst;
}
// The clump plug-in is registered with size 0, so there is no data to move and only the call is
// counted.
void *CountClumpCopy(void *dst, const void *, VnInt32, VnInt32)
{
    ++counters.clumpCopies;
    return dst;
}
// Keeps the last argument, which the pipeline selection test expects to be the second word of the
// selection chunk.
VnInt32 CountRights(void *, VnInt32, VnInt32, VnUInt32 extra)
{
    ++counters.rights;
    counters.rightsData = extra;
    return 1;
}

// The counting pipeline: one node that records the atomic it is run on.
VnBool CountBody(VxPipelineNode *, const VxPipelineNodeParam *params)
{
    const auto *atomic = static_cast<const VpAtomic *>(params->dataParam);
    // Recorded before the result is decided, so an atomic that is made to fail still counts as
    // drawn. The render test relies on this to see that the clump went on to the next one.
    counters.drawn.push_back(atomic);
    return atomic != counters.failOn;
}
// A node with a name and a body and nothing else. Every counting pipeline is built on this one
// definition, so their draws all land in the same counters.
VxNodeDefinition countNode = {"count.csl", CountBody, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              0, nullptr, nullptr, 0, nullptr, 0, 0, 0};

// Builds a pipeline of the one counting node. The fragment goes in between lock and unlock, and
// the unlock can fail too, so null comes back unless all four steps succeed.
VxPipeline *MakeCountingPipeline()
{
    VxPipeline *p = VxPipelineCreate();
    if (!p || !VxPipelineLock(p) || !VxLockedPipeAddFragment(p, nullptr, &countNode, nullptr) ||
        !VxLockedPipeUnlock(p))
        return nullptr;
    return p;
}

class WorldClump : public worldtest::WorldEngine
{
protected:
    void RegisterPlugins() override
    {
        // The returned offset is where the four bytes lie in every atomic. The clone test needs it
        // to write and read them by hand, and a negative value means the registration failed.
        copyOffset = VpAtomicRegisterPlugin(sizeof(VnInt32), kCopyPluginId, nullptr, nullptr, CountAtomicCopy);
        ASSERT_GE(copyOffset, 0);
        ASSERT_GE(VpClumpRegisterPlugin(0, kCopyPluginId, nullptr, nullptr, CountClumpCopy), 0);
        ASSERT_GE(VpAtomicRegisterPlugin(0, kRightsPluginId, nullptr, nullptr, nullptr), 0);
        // The callback is attached by plug-in id, so the registration of kRightsPluginId on the
        // line before has to come first.
        ASSERT_GE(VpAtomicSetStreamRightsCallBack(kRightsPluginId, CountRights), 0);
    }
    void SetUp() override
    {
        // Cleared before the engine starts, so nothing from an earlier test in the same process is
        // counted in this one.
        counters = {};
        WorldEngine::SetUp();
        MakeMine();
    }
    // Apart from SetUp because the restart test has to call it a second time: stopping the engine
    // destroys these objects, and TearDown expects to find live ones.
    void MakeMine()
    {
        // Keep the free lists of atomics, clumps, frames and cameras alive.
        keepAtomic = VpAtomicCreate();
        keepClump = VpClumpCreate();
        keepFrame = VnFrameCreate();
        keepCamera = VnCameraCreate();
        ASSERT_TRUE(keepAtomic && keepClump && keepFrame && keepCamera);
        pipeline = MakeCountingPipeline();
        ASSERT_NE(pipeline, nullptr);
        // Atomics with no pipeline of their own now draw through the counting node, which is how a
        // test sees what was rendered.
        VpAtomicSetDefaultPipeline(pipeline);
        // Drops any error the preparation left behind, so that a test reads only errors of its own
        // making.
        coretest::TakeError();
    }
    void TearDown() override
    {
        // The default goes back first, so it does not point at the pipeline destroyed on the next
        // line. The objects follow, and the engine they belong to stops last.
        VpAtomicSetDefaultPipeline(nullptr);
        _vxPipelineDestroy(pipeline);
        VpAtomicDestroy(keepAtomic);
        VpClumpDestroy(keepClump);
        VnFrameDestroy(keepFrame);
        VnCameraDestroy(keepCamera);
        WorldEngine::TearDown();
    }

    VnInt32 copyOffset = -1;
    VpAtomic *keepAtomic = nullptr;
    VpClump *keepClump = nullptr;
    VnFrame *keepFrame = nullptr;
    VnCamera *keepCamera = nullptr;
    VxPipeline *pipeline = nullptr;
};

// ---- A writer of clump chunks ---------------------------------------------------------

Bytes Struct(const std::vector<VnUInt32> &words)
{
    // The words become the body of one struct chunk, four bytes each: three words give a body of
    // 12 bytes.
    Chunk c;
    for (VnUInt32 w : words)
        c.u32(w);
    return Chunk().chunk(vnCHUNKSTRUCT, c.v).v;
}

// A frame list of `n` frames: a root and a chain of children below it,
// frame i translated by i along x.
Bytes FrameList(int n)
{
    // A list of no frames is written by hand as a struct holding the count 0, because the list
    // writer used below starts from a root frame.
    if (n == 0)
        return Chunk().chunk(vpCHUNKFRAMELIST, Struct({0})).v;
    std::vector<VnFrame *> frames;
    for (int i = 0; i < n; ++i)
    {
        VnFrame *f = VnFrameCreate();
        // The x position serves as a name tag: after reading, a test tells frame 2 from frame 1 by
        // finding 2.0 or 1.0 here.
        f->modelling.pos.x = static_cast<float>(i);
        // Each frame hangs below the one before, so three frames make a chain 0, 1, 2 and not a
        // root with two children.
        if (i > 0)
            VnFrameAddChild(frames.back(), f);
        frames.push_back(f);
    }
    VnFrameList list;
    // The list is gathered from the root downwards, so the whole chain must be linked before this
    // call.
    _vnFrameListInitialize(&list, frames[0]);
    Bytes out = worldtest::Written([&](VnStream *s) { return _vnFrameListStreamWrite(&list, s) != nullptr; });
    _vnFrameListDeinitialize(&list);
    // Destroying the root's hierarchy takes the children with it. Nothing built here outlives the
    // call, which keeps the live counts of the tests even.
    VnFrameDestroyHierarchy(frames[0]);
    return out;
}

// A box geometry chunk whose bounding-sphere radius tells it apart.
Bytes GeometryChunk(float radius)
{
    VpMaterial *m = VpMaterialCreate();
    VpGeometry *g = worldtest::MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYTRISTRIP, m, m);
    VpMaterialDestroy(m);
    // Written straight into the morph target, replacing the radius of the box. An atomic that
    // reads this geometry takes its own sphere from here, so the tests can recognise it by the
    // radius.
    VpGeometryGetMorphTarget(g, 0)->boundingSphere.radius = radius;
    Bytes out = worldtest::WriteGeometry(g);
    VpGeometryDestroy(g);
    return out;
}

// One atomic as raw words, not as checked indices, so that a corrupt case can put in any value,
// such as 0xFFFFFFFF for a frame of -1.
struct AtomicSpec
{
    VnUInt32 frame;
    // Index into the clump's geometry list. With an inline geometry the list is empty and the
    // specs leave this at 0.
    VnUInt32 geometry;
    VnUInt32 flags;
    Bytes inlineGeometry;  // follows the struct when the clump has no geometry list
    Bytes extension;       // the body of the atomic's extension chunk
    VnUInt32 structExtra;  // junk words after the record
};

// Lays the atomic out as struct, inline geometry if there is one, then extension. The record is
// four words, 16 bytes; a structExtra of 3 makes the struct 28 bytes, and the reader must skip the
// 12 extra to find the next chunk.
Bytes AtomicChunk(const AtomicSpec &a)
{
    std::vector<VnUInt32> words = {a.frame, a.geometry, a.flags, 0};
    for (VnUInt32 i = 0; i < a.structExtra; ++i)
        words.push_back(0xDEADBEEF);
    Bytes body = Chunk().bytes(Struct(words)).bytes(a.inlineGeometry).chunk(vnCHUNKEXTENSION, a.extension).v;
    return Chunk().chunk(vpCHUNKATOMIC, body).v;
}

// Gives two chunks in a row, a struct with the frame index and then the light itself. The radius
// of 7 is there for the read test to recognise.
Bytes LightChunk(VnUInt32 frame)
{
    VpLight *l = VpLightCreate(vpLIGHTPOINT);
    VpLightSetRadius(l, 7.0f);
    Bytes light = worldtest::Written([l](VnStream *s) { return VpLightStreamWrite(l, s) != nullptr; });
    VpLightDestroy(l);
    return Chunk().bytes(Struct({frame})).bytes(light).v;
}

// The same pair as for a light: the frame index in its own struct, then the camera chunk.
Bytes CameraChunk(VnUInt32 frame)
{
    VnCamera *c = VnCameraCreate();
    Bytes camera = worldtest::Written([c](VnStream *s) { return VnCameraStreamWrite(c, s) != nullptr; });
    VnCameraDestroy(c);
    return Chunk().bytes(Struct({frame})).bytes(camera).v;
}

// Describes a clump file before it is written. The defaults give a consistent file; counts and
// ownGeometryCount let a test make the written numbers disagree with the chunks that follow.
struct ClumpSpec
{
    // Any number of words is allowed, so a fourth one makes the struct longer than its three
    // counts.
    std::vector<VnUInt32> counts;  // the struct's words; empty: from the lists
    int frames = 3;
    std::vector<float> geometries;  // radii; empty: inline geometries
    std::vector<AtomicSpec> atomics;
    std::vector<Bytes> lights;
    std::vector<Bytes> cameras;
    bool ownGeometryCount = false;  // write geometryCount instead of the list's size
    VnUInt32 geometryCount = 0;
};

// Writes struct, frame list, geometry list, atomics, lights, cameras and extension, in that order.
// The round trip test compares the engine's own output with these bytes, so changing the order or
// adding a chunk here breaks it.
Bytes ClumpBytes(const ClumpSpec &c)
{
    std::vector<VnUInt32> counts = c.counts;
    if (counts.empty())
        counts = {static_cast<VnUInt32>(c.atomics.size()), static_cast<VnUInt32>(c.lights.size()),
                  static_cast<VnUInt32>(c.cameras.size())};
    Chunk geometries;
    // The geometry list is written even when it is empty; its count of 0 is what tells the reader
    // to expect a geometry inside each atomic.
    geometries.bytes(Struct({c.ownGeometryCount ? c.geometryCount : static_cast<VnUInt32>(c.geometries.size())}));
    for (float r : c.geometries)
        geometries.bytes(GeometryChunk(r));
    Chunk body;
    body.bytes(Struct(counts)).bytes(FrameList(c.frames)).chunk(vpCHUNKGEOMETRYLIST, geometries.v);
    for (const AtomicSpec &a : c.atomics)
        body.bytes(AtomicChunk(a));
    for (const Bytes &l : c.lights)
        body.bytes(l);
    for (const Bytes &cam : c.cameras)
        body.bytes(cam);
    body.chunk(vnCHUNKEXTENSION, {});
    return Chunk().chunk(vpCHUNKCLUMP, body.v).v;
}

// Null when the clump is refused. Otherwise the caller owns the clump and has to destroy it before
// comparing live counts.
VpClump *ReadClump(const Bytes &bytes)
{
    return worldtest::ReadChunk(bytes, vpCHUNKCLUMP, [](VnStream *s) { return VpClumpStreamRead(s); });
}

// Collects the atomics in the order of the clump's own list, which after a read is the reverse of
// the file. The vector travels through the data pointer because a lambda with captures does not
// convert to a plain callback.
std::vector<VpAtomic *> AtomicsOf(VpClump *clump)
{
    std::vector<VpAtomic *> out;
    VpClumpForAllAtomics(
        clump,
        [](VpAtomic *a, void *d) {
            static_cast<std::vector<VpAtomic *> *>(d)->push_back(a);
            return a;
        },
        &out);
    return out;
}

// A clump of three atomics A, B, C (flags 5, 4, 1) on frames 0, 1, 2 using
// geometries 0, 1, 0 of the list (radii 1 and 2), a light on frame 1 and a
// camera on frame 2.
ClumpSpec ThreeAtomics()
{
    ClumpSpec c;
    c.geometries = {1.0f, 2.0f};
    // Flags 5 and 4 both contain the value 4 that the render test depends on; 1 does not, so C is
    // the one left undrawn. All three differ, which lets a test identify an atomic by its flags.
    c.atomics = {{0, 0, 5, {}, {}, 0}, {1, 1, 4, {}, {}, 0}, {2, 0, 1, {}, {}, 0}};
    c.lights = {LightChunk(1)};
    c.cameras = {CameraChunk(2)};
    return c;
}

// ---- Tests ------------------------------------------------------------------------------

TEST_F(WorldClump, ReadsAtomicsNewestFirstWithSharedGeometryLightsAndCameras)
{
    const Bytes bytes = ClumpBytes(ThreeAtomics());
    // Taken after the bytes are built, so the comparison at the end covers the reading and the
    // destroying alone.
    const long before = Live();
    VpClump *clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    VnFrame *root = VpClumpGetFrame(clump);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(VnFrameGetParent(root), nullptr);

    const std::vector<VpAtomic *> atomics = AtomicsOf(clump);
    ASSERT_EQ(atomics.size(), 3u);
    EXPECT_EQ(VpClumpGetNumAtomics(clump), 3u);
    // C, B, A: the newest first.
    EXPECT_EQ(VpAtomicGetFlags(atomics[0]), 1);
    EXPECT_EQ(VpAtomicGetFlags(atomics[1]), 4);
    EXPECT_EQ(VpAtomicGetFlags(atomics[2]), 5);
    // In list order C, B, A the atomics stand on frames 2, 1, 0, hence the falling x positions.
    const float frameX[3] = {2.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(VpAtomicGetFrame(atomics[i]), nullptr);
        EXPECT_EQ(VpAtomicGetFrame(atomics[i])->modelling.pos.x, frameX[i]);
        EXPECT_EQ(VnFrameGetRoot(VpAtomicGetFrame(atomics[i])), root);
        EXPECT_EQ(VpAtomicGetClump(atomics[i]), clump);
    }
    EXPECT_EQ(atomics[0]->geometry, atomics[2]->geometry);
    // Exactly the two atomics A and C. A third reference would mean the reader kept the one its
    // geometry list held while reading.
    EXPECT_EQ(atomics[0]->geometry->refCount, 2);
    EXPECT_EQ(atomics[1]->geometry->refCount, 1);
    EXPECT_EQ(atomics[0]->boundingSphere.radius, 1.0f);
    EXPECT_EQ(atomics[1]->boundingSphere.radius, 2.0f);

    std::vector<VpLight *> lights;
    VpClumpForAllLights(
        clump,
        [](VpLight *l, void *d) {
            static_cast<std::vector<VpLight *> *>(d)->push_back(l);
            return l;
        },
        &lights);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(VpLightGetClump(lights[0]), clump);
    EXPECT_EQ(VpLightGetRadius(lights[0]), 7.0f);
    // The light's struct named frame 1, whose x position is 1.
    EXPECT_EQ(VpLightGetFrame(lights[0])->modelling.pos.x, 1.0f);

    std::vector<VnCamera *> cameras;
    VpClumpForAllCameras(
        clump,
        [](VnCamera *c, void *d) {
            static_cast<std::vector<VnCamera *> *>(d)->push_back(c);
            return c;
        },
        &cameras);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(VnCameraGetClump(cameras[0]), clump);
    EXPECT_EQ(VnCameraGetFrame(cameras[0])->modelling.pos.x, 2.0f);

    EXPECT_TRUE(VpClumpDestroy(clump));
    EXPECT_EQ(Live(), before);
}

TEST_F(WorldClump, ReadsInlineGeometriesAndEmptyClumps)
{
    ClumpSpec inl;
    inl.frames = 2;
    // Both atomics say geometry 0, yet they must end up with different geometries, since each
    // brings its own and no list is there to index.
    inl.atomics = {{0, 0, 5, GeometryChunk(3.0f), {}, 0}, {1, 0, 5, GeometryChunk(4.0f), {}, 0}};
    const long before = Live();
    VpClump *clump = ReadClump(ClumpBytes(inl));
    ASSERT_NE(clump, nullptr);
    const std::vector<VpAtomic *> atomics = AtomicsOf(clump);
    ASSERT_EQ(atomics.size(), 2u);
    EXPECT_EQ(atomics[0]->boundingSphere.radius, 4.0f);
    EXPECT_EQ(atomics[1]->boundingSphere.radius, 3.0f);
    EXPECT_NE(atomics[0]->geometry, atomics[1]->geometry);
    // The atomic is the sole holder of its inline geometry, so destroying the atomic frees it.
    EXPECT_EQ(atomics[0]->geometry->refCount, 1);
    VpClumpDestroy(clump);
    EXPECT_EQ(Live(), before);

    // Nothing but the one frame; and a struct longer than its record (its
    // excess skipped) with an atomic struct longer than 16 bytes.
    ClumpSpec empty;
    empty.frames = 1;
    empty.counts = {0, 0, 0, 0xDEADBEEF};
    clump = ReadClump(ClumpBytes(empty));
    ASSERT_NE(clump, nullptr);
    EXPECT_NE(VpClumpGetFrame(clump), nullptr);
    EXPECT_EQ(VpClumpGetNumAtomics(clump), 0u);
    VpClumpDestroy(clump);

    ClumpSpec longer;
    longer.frames = 1;
    longer.geometries = {5.0f};
    // The radius and flags checked below come out right only if the three extra words are skipped
    // before the extension is read.
    longer.atomics = {{0, 0, 4, {}, {}, 3}};
    clump = ReadClump(ClumpBytes(longer));
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(VpAtomicGetFlags(AtomicsOf(clump)[0]), 4);
    EXPECT_EQ(AtomicsOf(clump)[0]->boundingSphere.radius, 5.0f);
    VpClumpDestroy(clump);
    EXPECT_EQ(Live(), before);
}

TEST_F(WorldClump, RefusesCorruptClumpsLeavingNothing)
{
    struct Case
    {
        const char *name;
        ClumpSpec spec;
    };
    std::vector<Case> cases;
    // Each case starts from the good three-atomic clump and is then changed, so a refusal can be
    // put down to that change.
    auto add = [&](const char *name, auto change) {
        ClumpSpec c = ThreeAtomics();
        change(c);
        cases.push_back({name, c});
    };
    // The clump has frames 0, 1 and 2, so 3 is the first index past the end.
    add("frame index at the count", [](ClumpSpec &c) { c.atomics[2].frame = 3; });
    add("negative frame index", [](ClumpSpec &c) { c.atomics[1].frame = 0xFFFFFFFF; });
    add("geometry index at the count", [](ClumpSpec &c) { c.atomics[2].geometry = 2; });
    add("negative geometry index", [](ClumpSpec &c) { c.atomics[0].geometry = 0x80000000; });
    add("negative atomic count", [](ClumpSpec &c) { c.counts = {0xFFFFFFFF, 1, 1}; });
    // As a signed 32-bit number this is -2.
    add("negative light count", [](ClumpSpec &c) { c.counts = {3, 0xFFFFFFFE, 1}; });
    // With three atomics in the file, the search for a fourth comes upon the light's chunks
    // instead.
    add("more atomics than chunks", [](ClumpSpec &c) { c.counts = {4, 1, 1}; });
    add("light frame out of range", [](ClumpSpec &c) { c.lights = {LightChunk(9)}; });
    add("camera frame negative", [](ClumpSpec &c) { c.cameras = {CameraChunk(0xFFFFFFFF)}; });
    add("negative geometry count", [](ClumpSpec &c) { c.ownGeometryCount = true, c.geometryCount = 0x80000000; });
    // 268435456 is positive, so a test of the sign alone would let it through; it has to be
    // refused without leaving a huge table allocated.
    add("geometry count beyond the file", [](ClumpSpec &c) { c.ownGeometryCount = true, c.geometryCount = 0x10000000; });
    add("more geometries than chunks", [](ClumpSpec &c) { c.ownGeometryCount = true, c.geometryCount = 3; });
    // With the list emptied its count is 0, so the reader looks for a geometry inside each atomic
    // and finds none.
    add("inline geometry missing", [](ClumpSpec &c) { c.geometries.clear(); });
    // No frame for the atomics to stand on: nothing could draw them.
    add("atomics without a frame list", [](ClumpSpec &c) { c.frames = 0, c.lights.clear(), c.cameras.clear(); });

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes bytes = ClumpBytes(c.spec);
        const long before = Live();
        EXPECT_EQ(ReadClump(bytes), nullptr);
        EXPECT_EQ(Live(), before);
        // The first error is kept: a stream that ran short reports it first.
        EXPECT_NE(coretest::TakeError().errorCode, 0);
    }

    // A wrong version on the atomic's struct, and every cut of a good file.
    Bytes bytes = ClumpBytes(ThreeAtomics());
    const long before = Live();
    // Starts behind the 12-byte chunk header. A step of 7 shares no factor with 4, so the cuts
    // (12, 19, 26, 33 and so on) fall on every byte position within a word.
    for (size_t cut = 12; cut < bytes.size(); cut += 7)
    {
        const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        VpClump *clump = ReadClump(part);
        // Either outcome is accepted here. What matters is that a clump, if one came back, can be
        // destroyed and that nothing remains.
        if (clump)
            VpClumpDestroy(clump);
        ASSERT_EQ(Live(), before) << "cut at " << cut;
        coretest::TakeError();
    }
}

TEST_F(WorldClump, EveryAllocationFailureLeavesNothing)
{
    const Bytes bytes = ClumpBytes(ThreeAtomics());
    const long before = Live();
    // Fails allocation 0, then 1, and so on. The loop has no upper bound of its own: it ends with
    // the first read that finishes before the chosen allocation comes up, when every allocation
    // has had its turn.
    for (long n = 0;; ++n)
    {
        worldtest::FailAllocation(n);
        VpClump *clump = ReadClump(bytes);
        // Asked before the next line switches the failing off, and before the clump is destroyed.
        const bool reached = worldtest::FailureReached();
        worldtest::FailAllocation(-1);
        // A clump may come back even though an allocation failed, so it is destroyed in either
        // case.
        if (clump)
            VpClumpDestroy(clump);
        ASSERT_EQ(Live(), before) << "allocation " << n;
        coretest::TakeError();
        if (!reached)
        {
            EXPECT_NE(clump, nullptr);
            break;
        }
    }
}

TEST_F(WorldClump, CloneReversesOrderSharesGeometryAndCopiesPluginData)
{
    VpClump *clump = ReadClump(ClumpBytes(ThreeAtomics()));
    ASSERT_NE(clump, nullptr);
    const std::vector<VpAtomic *> source = AtomicsOf(clump);
    // Tags the source atomics through the plug-in's bytes: C gets 100, B 101 and A 102, in list
    // order.
    for (size_t i = 0; i < source.size(); ++i)
        *reinterpret_cast<VnInt32 *>(reinterpret_cast<VnUInt8 *>(source[i]) + copyOffset) =
            static_cast<VnInt32>(100 + i);

    const long before = Live();
    VpClump *clone = VpClumpClone(clump);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(counters.atomicCopies, 3);
    EXPECT_EQ(counters.clumpCopies, 1);
    const std::vector<VpAtomic *> copies = AtomicsOf(clone);
    ASSERT_EQ(copies.size(), 3u);
    VnFrame *cloneRoot = VpClumpGetFrame(clone);
    ASSERT_NE(cloneRoot, nullptr);
    EXPECT_NE(cloneRoot, VpClumpGetFrame(clump));
    for (size_t i = 0; i < 3; ++i)
    {
        // The clone's list runs the other way.
        const VpAtomic *s = source[2 - i];
        // Copy 0 is paired with source 2, so its tag must be 102 - 0 = 102; copy 2 is paired with
        // source 0 and carries 100.
        const VpAtomic *c = copies[i];
        EXPECT_EQ(VpAtomicGetFlags(c), VpAtomicGetFlags(s));
        EXPECT_EQ(c->geometry, s->geometry);
        EXPECT_EQ(*reinterpret_cast<const VnInt32 *>(reinterpret_cast<const VnUInt8 *>(c) + copyOffset),
                  static_cast<VnInt32>(102 - i));
        ASSERT_NE(VpAtomicGetFrame(c), nullptr);
        EXPECT_EQ(VnFrameGetRoot(VpAtomicGetFrame(c)), cloneRoot);
        EXPECT_EQ(VpAtomicGetFrame(c)->modelling.pos.x, VpAtomicGetFrame(s)->modelling.pos.x);
        EXPECT_EQ(VpAtomicGetClump(c), clone);
    }
    // Geometry 0 is used by A and C and now by their two copies, 2 + 2 = 4. Destroying the clone
    // brings it back to 2.
    EXPECT_EQ(source[0]->geometry->refCount, 4);
    // The source's roots are its own again.
    EXPECT_EQ(VnFrameGetRoot(VpAtomicGetFrame(source[0])), VpClumpGetFrame(clump));
    VpClumpDestroy(clone);
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(source[0]->geometry->refCount, 2);

    // A source atomic without a frame ends the copying with code 5; the
    // clone holds what was copied before it (the list's first is newest).
    VpAtomic *frameless = VpAtomicCreate();
    // An added atomic goes to the front. After both additions the list reads last, frameless, C,
    // B, A, so cloning copies one atomic and stops at the second.
    VpClumpAddAtomic(clump, frameless);
    VpAtomic *last = VpAtomicClone(source[0]);
    VpAtomicSetFrame(last, VpClumpGetFrame(clump));
    VpClumpAddAtomic(clump, last);
    clone = VpClumpClone(clump);
    // The error does not make the call return null, so the partial clone still has to be
    // destroyed.
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vpERRORCLONESOURCENOFRAME);
    EXPECT_EQ(VpClumpGetNumAtomics(clone), 1u);
    VpClumpDestroy(clone);
    VpClumpDestroy(clump);
}

TEST_F(WorldClump, RendersThroughPipelinesAndKeepsGoingPastAFailure)
{
    VpClump *clump = ReadClump(ClumpBytes(ThreeAtomics()));
    ASSERT_NE(clump, nullptr);
    const std::vector<VpAtomic *> atomics = AtomicsOf(clump);
    // C has flags 1 (no render): only B and A are drawn.
    EXPECT_EQ(VpClumpRender(clump), clump);
    ASSERT_EQ(counters.drawn.size(), 2u);
    EXPECT_EQ(counters.drawn[0], atomics[1]);
    EXPECT_EQ(counters.drawn[1], atomics[2]);

    counters.drawn.clear();
    // B now fails and C may be drawn. The clump reports null for the one failure, but all three
    // atomics are run: C, B and then A.
    counters.failOn = atomics[1];
    VpAtomicSetFlags(atomics[0], vpATOMICRENDER);
    EXPECT_EQ(VpClumpRender(clump), nullptr);
    EXPECT_EQ(counters.drawn.size(), 3u);

    // An atomic's own pipeline comes before the default; a null default
    // puts back the world pipelines' own, which draws without counting.
    counters = {};
    VxPipeline *own = MakeCountingPipeline();
    atomics[0]->pipeline = own;
    VpAtomicSetDefaultPipeline(nullptr);
    EXPECT_EQ(VpAtomicRender(atomics[0]), atomics[0]);
    EXPECT_EQ(VpAtomicRender(atomics[1]), atomics[1]);
    // Only the first of the two draws went through a counting node; the second took the default.
    EXPECT_EQ(counters.drawn.size(), 1u);
    // Detached before the pipeline is destroyed, so the atomic is not left pointing at it.
    atomics[0]->pipeline = nullptr;
    _vxPipelineDestroy(own);
    VpAtomicSetDefaultPipeline(pipeline);

    // Instancing runs the render callback once and marks the geometry native.
    counters = {};
    EXPECT_TRUE(VpAtomicInstance(atomics[1]));
    EXPECT_EQ(counters.drawn.size(), 1u);
    EXPECT_TRUE(VpGeometryGetFlags(atomics[1]->geometry) & vpGEOMETRYNATIVE);
    // The instance flag is on only while instancing is under way; afterwards just the native flag
    // stays.
    EXPECT_FALSE(VpGeometryGetFlags(atomics[1]->geometry) & vpGEOMETRYNATIVEINSTANCE);
    // A geometry already native is reported as a success without another draw, so the count stays
    // at 1.
    EXPECT_TRUE(VpAtomicInstance(atomics[1]));
    EXPECT_EQ(counters.drawn.size(), 1u);
    VpClumpDestroy(clump);
}

TEST_F(WorldClump, BoundingSpheresFollowMorphTargetsAndFrames)
{
    VpGeometry *g = VpGeometryCreate(3, 1, vpGEOMETRYPOSITIONS);
    ASSERT_NE(g, nullptr);
    // The geometry starts with one morph target, so the added one gets index 1.
    ASSERT_EQ(VpGeometryAddMorphTargets(g, 1), 1);
    g->morphTarget[0].boundingSphere = {{0, 0, 0}, 1.0f};
    g->morphTarget[1].boundingSphere = {{2, 4, 6}, 3.0f};
    VpAtomic *a = VpAtomicCreate();
    VpAtomicSetGeometry(a, g, 0);
    VpGeometryDestroy(g);
    // The atomic took a reference of its own, so giving up the creator's leaves one.
    EXPECT_EQ(a->geometry->refCount, 1);
    EXPECT_EQ(VpAtomicInstance(a), 0);  // two morph targets

    a->interpolator.startMorphTarget = 0;
    a->interpolator.endMorphTarget = 1;
    a->interpolator.position = 0.5f;
    a->interpolator.recipTime = 1.0f;
    // Position 0.5 times recipTime 1 is halfway between the targets: radius 1 + 0.5 * (3 - 1) = 2,
    // and centre y 0.5 * 4 = 2.
    VpAtomicUpdateBoundingSphere(a);
    EXPECT_FLOAT_EQ(a->boundingSphere.radius, 2.0f);
    EXPECT_FLOAT_EQ(a->boundingSphere.center.y, 2.0f);
    // There are two targets, so 5 names none, and the sphere of the start target is used
    // unblended: radius 1.
    a->interpolator.endMorphTarget = 5;
    VpAtomicUpdateBoundingSphere(a);
    EXPECT_FLOAT_EQ(a->boundingSphere.radius, 1.0f);
    // Start and end are the same target, so its sphere is taken whole whatever the position says.
    a->interpolator.startMorphTarget = 1;
    a->interpolator.endMorphTarget = 1;
    VpAtomicUpdateBoundingSphere(a);
    EXPECT_FLOAT_EQ(a->boundingSphere.radius, 3.0f);

    // A frame scaled by 2 along one axis doubles the world radius.
    VnFrame *f = VnFrameCreate();
    f->modelling.right = {2, 0, 0};
    f->modelling.pos = {10, 0, 0};
    // The matrix was filled in by hand, so flags describing its earlier contents no longer apply.
    f->modelling.flags = 0;
    VnFrameUpdateObjects(f);
    VpAtomicSetFrame(a, f);
    // The local sphere is that of target 1, centre (2, 4, 6) and radius 3. The radius becomes 3 *
    // 2 = 6 and the centre x 2 * 2 + 10 = 14.
    const VnSphere *w = VpAtomicGetWorldBoundingSphere(a);
    EXPECT_FLOAT_EQ(w->radius, 6.0f);
    EXPECT_FLOAT_EQ(w->center.x, 14.0f);
    VpAtomicDestroy(a);
    VnFrameDestroy(f);
}

TEST_F(WorldClump, PipelineSelectionReachesTheRightsCallback)
{
    ClumpSpec c;
    c.frames = 1;
    c.geometries = {1.0f};
    // The atomic's extension holds one selection chunk of two words, the plug-in id that picks the
    // callback and the 42 passed on to it.
    c.atomics = {{0, 0, 5, {}, Chunk().chunk(vpIDPIPELINESELECTION, Chunk().u32(kRightsPluginId).u32(42).v).v, 0}};
    VpClump *clump = ReadClump(ClumpBytes(c));
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(counters.rights, 1);
    EXPECT_EQ(counters.rightsData, 42u);
    VpClumpDestroy(clump);

    // Written back only for a pipeline with a plug-in id.
    VpAtomic *a = VpAtomicCreate();
    EXPECT_EQ(_vpPipelineSelectionGetSize(a->pipeline), 0);
    a->pipeline = pipeline;
    pipeline->pluginId = kRightsPluginId;
    pipeline->pluginData = 7;
    const Bytes out = worldtest::Written([&](VnStream *s) { return _vpPipelineSelectionWrite(s, a->pipeline); });
    // The output is the two words alone, 8 bytes, with no chunk header in front.
    EXPECT_EQ(out, Chunk().u32(kRightsPluginId).u32(7).v);
    // The pipeline belongs to the fixture, so it is put back as it was.
    pipeline->pluginId = 0;
    a->pipeline = nullptr;
    VpAtomicDestroy(a);
}

TEST_F(WorldClump, ClumpsLeftAtStopAreDestroyedWithTheirObjects)
{
    // Lights close before atomics and clumps: a clump holding a light must
    // not touch it afterwards (ASan), and nothing may leak (LSan).
    VpClump *clump = ReadClump(ClumpBytes(ThreeAtomics()));
    ASSERT_NE(clump, nullptr);
    // The same order as in TearDown: the pipeline is taken out of use and destroyed while the
    // engine still runs. The clump is left alive on purpose.
    VpAtomicSetDefaultPipeline(nullptr);
    _vxPipelineDestroy(pipeline);
    Restart();
    // The count has to be 1 again after the stop and the new start; a higher number would mean the
    // stop did not undo the first opening.
    EXPECT_EQ(_vpClumpModuleGetOpenCount(), 1);
    // The stop took this fixture's objects too.
    MakeMine();
}
TEST_F(WorldClump, TheWriterGivesBackTheChunkItWasReadFrom)
{
    const Bytes bytes = ClumpBytes(ThreeAtomics());
    VpClump *clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    const Bytes written = worldtest::Written([clump](VnStream *s) { return VpClumpStreamWrite(clump, s) != nullptr; });
    // The size function leaves out the clump's own chunk header, which adds 12 bytes.
    EXPECT_EQ(written.size(), 12 + VpClumpStreamGetSize(clump));
    // Same frames, the shared geometry once, atomics, light and camera in
    // file order: the very bytes.
    EXPECT_EQ(written, bytes);
    VpClump *again = ReadClump(written);
    ASSERT_NE(again, nullptr);
    const std::vector<VpAtomic *> atomics = AtomicsOf(again);
    ASSERT_EQ(atomics.size(), 3u);
    EXPECT_EQ(VpAtomicGetFlags(atomics[0]), 1);
    EXPECT_EQ(VpAtomicGetFlags(atomics[2]), 5);
    EXPECT_EQ(atomics[0]->geometry->refCount, 2);
    VpClumpDestroy(again);

    // An atomic without a geometry, or on a frame outside the clump, cannot
    // be written.
    VpAtomic *bare = VpAtomicCreate();
    VpAtomicSetFrame(bare, VpClumpGetFrame(clump));
    VpClumpAddAtomic(clump, bare);
    EXPECT_TRUE(worldtest::Written([clump](VnStream *s) { return VpClumpStreamWrite(clump, s) != nullptr; }).empty());
    EXPECT_NE(coretest::TakeError().errorCode, 0);
    // The list now reads bare, C, B, A, so entry 1 is C and the bare atomic borrows geometry 0.
    // Only the frame can be at fault in the next attempt.
    VpAtomicSetGeometry(bare, VpAtomicGetGeometry(AtomicsOf(clump)[1]), 0);
    VnFrame *stray = VnFrameCreate();
    VpAtomicSetFrame(bare, stray);
    EXPECT_TRUE(worldtest::Written([clump](VnStream *s) { return VpClumpStreamWrite(clump, s) != nullptr; }).empty());
    coretest::TakeError();
    // Moved back before the stray frame is destroyed. The write that follows succeeds, which shows
    // the frame was the last obstacle.
    VpAtomicSetFrame(bare, VpClumpGetFrame(clump));
    VnFrameDestroy(stray);
    EXPECT_FALSE(worldtest::Written([clump](VnStream *s) { return VpClumpStreamWrite(clump, s) != nullptr; }).empty());
    VpClumpDestroy(clump);
}
} // namespace
