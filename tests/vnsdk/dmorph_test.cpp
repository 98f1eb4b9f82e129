// The delta-morph plug-in: delta targets of geometries read and written
// back byte for byte, refused masks and counts, .dma animations, playing the
// weights through the frames and blending them into a shared geometry.
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

#include "platform/d3d9/d3d9log.h"
#include "tests/vnsdk/plugin_test_engine.h"
#include "tests/vnsdk/world_d3d9_test_engine.h"
#include "tests/vnsdk/world_pipeline_support.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;
using worldtest::Live;

// Each test gets a fresh fixture whose engine base is given the plug-in's attach function. The
// boxes it makes belong to the test, which destroys them.
class DMorph : public worldtest::PluginEngine<VpDMorphPluginAttach>
{
  protected:
    // The box carries positions, normals, prelit colours and texture coordinates because a target
    // with all the kAll flags has deltas for each of these four arrays.
    VpGeometry *Box()
    {
        return worldtest::MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT | vpGEOMETRYTEXTURED,
                                  keeperMaterial, keeperMaterial);
    }
};

// Describes one target as the stream is to hold it, consistent or not. The masked count is written
// as given and never checked against the mask, and a claim replaces only the name's length word,
// so one builder makes both the good and the refused input.
struct TargetSpec
{
    std::string name;          // empty: none
    VnUInt32 flags;
    // Each byte is a run of vertices: the low seven bits give its length, and the high bit tells
    // whether they are marked or skipped. {0x81, 0x02, 0x82} marks vertex 0, skips 1 and 2, then
    // marks 3 and 4, three in all.
    Bytes mask;
    VnUInt32 masked;           // the count the header claims
    bool claim = false;        // the stream claims `claimed` as the name's length
    VnInt32 claimed = 0;
};

// A target's bytes: deltas of k x 0.25 (positions), k x 0.5 (normals),
// colours {10, 20, 30, 40} and texture deltas of 1.
Bytes TargetBytes(const TargetSpec &t)
{
    Chunk c;
    // The length counts the terminating zero, so "smile" gives 6. A target without a name writes 0
    // and no characters, and must read back with a null name rather than an empty one.
    const VnUInt32 n = t.name.empty() ? 0 : static_cast<VnUInt32>(t.name.size() + 1);
    // A claimed length goes out as its 32-bit pattern, -2 as 0xFFFFFFFE, while the true characters
    // still follow. Only the length word is then wrong.
    c.u32(t.claim ? static_cast<VnUInt32>(t.claimed) : n);
    for (char ch : t.name)
        c.u8(static_cast<VnUInt8>(ch));
    if (n)
        c.u8(0);
    // Four header words in fixed order: the delta flags, the lock flags, the mask's size in bytes
    // and the number of marked vertices.
    c.u32(t.flags).u32(vpGEOMETRYLOCKVERTICES).u32(static_cast<VnUInt32>(t.mask.size())).u32(t.masked);
    c.bytes(t.mask);
    // The deltas are packed: one entry for each marked vertex and none for the skipped ones. The
    // arrays follow each other whole, and one whose flag is clear takes no space.
    for (VnUInt32 k = 0; k < t.masked && (t.flags & vpDMORPHPOSITIONS); ++k)
        c.f32(0.25f * static_cast<float>(k + 1)).f32(0).f32(0);
    for (VnUInt32 k = 0; k < t.masked && (t.flags & vpDMORPHNORMALS); ++k)
        c.f32(0).f32(0.5f * static_cast<float>(k + 1)).f32(0);
    for (VnUInt32 k = 0; k < t.masked && (t.flags & vpDMORPHPRELIT); ++k)
        c.u8(10).u8(20).u8(30).u8(40);
    for (VnUInt32 k = 0; k < t.masked && (t.flags & vpDMORPHTEXCOORDS); ++k)
        c.f32(1).f32(1);
    // Four floats close every target, whatever its flags, so the next target starts right after
    // them.
    c.f32(1).f32(2).f32(3).f32(4);
    return c.v;
}

// A count of -1 writes the true number of targets. Any count from 0 up is written as it stands,
// which lets a test announce more targets than follow.
Bytes SubChunk(const std::vector<TargetSpec> &targets, VnInt32 count = -1)
{
    Chunk c;
    c.u32(count >= 0 ? static_cast<VnUInt32>(count) : static_cast<VnUInt32>(targets.size()));
    for (const TargetSpec &t : targets)
        c.bytes(TargetBytes(t));
    return c.v;
}

// The plug-in's data is a chunk of its own inside the extension chunk, as the registry finds the
// plug-in by the inner chunk's id.
Bytes Extension(const Bytes &body) { return Chunk().chunk(vnCHUNKEXTENSION, Chunk().chunk(vpIDDMORPHPLUGIN, body).v).v; }

const VnUInt32 kAll = vpDMORPHPOSITIONS | vpDMORPHNORMALS | vpDMORPHPRELIT | vpDMORPHTEXCOORDS;
// Vertex 0, then (after two skipped) vertices 3 and 4; and vertices 0-3.
const std::vector<TargetSpec> kTargets = {{"smile", kAll, {0x81, 0x02, 0x82}, 3}, {"", vpDMORPHPOSITIONS, {0x84}, 4}};

TEST_F(DMorph, TargetsAreReadAndWrittenBackByteForByte)
{
    VpGeometry *g = Box();
    ASSERT_NE(g, nullptr);
    const Bytes body = SubChunk(kTargets);
    ASSERT_TRUE(worldtest::ReadGeometryExtension(g, Extension(body)));
    ASSERT_EQ(VpDMorphGeometryGetNumDMorphTargets(g), 2);
    // The arrays read are indexed by marked vertex, not by geometry vertex: positions[2] is the
    // third delta, 3 x 0.25 = 0.75, and belongs to vertex 4.
    const VpDMorphTarget &t = VpDMorphGeometryGetData(g)->targets[0];
    EXPECT_STREQ(t.name, "smile");
    EXPECT_EQ(t.numMaskedVertices, 3u);
    EXPECT_EQ(t.positions[2].x, 0.75f);
    EXPECT_EQ(t.colors[1].blue, 30);
    EXPECT_EQ(t.geometry, g);
    EXPECT_EQ(VpDMorphGeometryGetData(g)->targets[1].name, nullptr);
    // Through the whole geometry and back.
    VpGeometry *back = worldtest::ReadGeometry(worldtest::WriteGeometry(g));
    ASSERT_NE(back, nullptr);
    // Compares the plug-in data of the two geometries alone, so a difference here lies in the
    // extensions and not in the geometry's own arrays.
    EXPECT_EQ(worldtest::Written([back](VnStream *s) { return _vnPluginRegistryWriteDataChunks(&geometryTKList, s, back) != nullptr; }),
              worldtest::Written([g](VnStream *s) { return _vnPluginRegistryWriteDataChunks(&geometryTKList, s, g) != nullptr; }));
    const Bytes again = worldtest::WriteGeometry(back);
    // The sub-chunk's body sits somewhere inside the bytes of the whole geometry, next to other
    // data, so it is searched for rather than compared at a fixed offset.
    const auto at = std::search(again.begin(), again.end(), body.begin(), body.end());
    EXPECT_NE(at, again.end()) << "the sub-chunk is written as it was read";
    VpGeometryDestroy(back);
    VpGeometryDestroy(g);
}

TEST_F(DMorph, MasksAndCountsThatDoNotFitAreRefused)
{
    VpGeometry *g = Box();
    ASSERT_NE(g, nullptr);
    // The good body is 242 bytes: a count of 4, a first target of 153 and a second of 85. Cutting
    // 40 from the end leaves the second target its header, its mask and two of its four position
    // deltas.
    const Bytes whole = SubChunk(kTargets);
    const struct
    {
        const char *name;
        Bytes body;
    } cases[] = {
        {"mask marks fewer vertices than claimed", SubChunk({{"a", vpDMORPHPOSITIONS, {0x82}, 3}})},
        {"mask marks more vertices than claimed", SubChunk({{"a", vpDMORPHPOSITIONS, {0x82, 0x81}, 2}})},
        {"runs past the geometry's vertices", SubChunk({{"a", vpDMORPHPOSITIONS, {0x7F, 0x81}, 1}})},
        {"name longer than the sub-chunk", SubChunk({{"a", vpDMORPHPOSITIONS, {0x81}, 1, true, 5000}})},
        {"negative name length", SubChunk({{"a", vpDMORPHPOSITIONS, {0x81}, 1, true, -2}})},
        {"deltas past the sub-chunk", Bytes(whole.begin(), whole.end() - 40)},
        {"more targets than the sub-chunk holds", SubChunk(kTargets, 1000)},
    };
    for (const auto &c : cases)
    {
        // An error left over from an earlier step would satisfy the last check of this case, so it
        // is taken out first.
        coretest::TakeError();
        const long before = Live();
        EXPECT_FALSE(worldtest::ReadGeometryExtension(g, Extension(c.body))) << c.name;
        // A refused read must leave no data on the geometry, not even the targets read before the
        // bad one. This also lets all the cases share one box.
        EXPECT_EQ(VpDMorphGeometryGetData(g), nullptr) << c.name;
        EXPECT_EQ(Live(), before) << c.name;
        EXPECT_NE(coretest::TakeError().errorCode, 0) << c.name;
    }
    VpGeometryDestroy(g);
}

// One stretch of a target's weight, which runs from start to end over duration seconds. The next
// member is the index of the frame that follows within the same target, and -1 ends the playing.
struct Frame
{
    float start, end, duration;
    VnInt32 next;
};

// An animation chunk (0x1E) of frames per target.
Bytes AnimationBytes(const std::vector<std::vector<Frame>> &targets, VnUInt32 version = 0x100)
{
    Chunk body;
    // The header is four words, with the version first and the number of targets third. The frames
    // of each target then follow in turn.
    body.u32(version).u32(0).u32(static_cast<VnUInt32>(targets.size())).u32(0);
    for (const auto &frames : targets)
    {
        // Each target begins with its own frame count, so a target without frames is a single zero
        // word. A frame of no length stores 0 as its reciprocal instead of dividing by zero.
        body.u32(static_cast<VnUInt32>(frames.size()));
        for (const Frame &f : frames)
            body.f32(f.start).f32(f.end).f32(f.duration).f32(f.duration != 0 ? 1 / f.duration : 0)
                .u32(static_cast<VnUInt32>(f.next));
    }
    return Chunk().chunk(vpCHUNKDMORPHANIMATION, Chunk().chunk(vnCHUNKSTRUCT, body.v).v).v;
}

// Reads an animation from memory through the same stream reader for good and bad bytes. The result
// is null when the reader refuses them, otherwise the caller destroys it.
VpDMorphAnimation *ReadAnimation(const Bytes &bytes)
{
    return worldtest::ReadChunk(bytes, vpCHUNKDMORPHANIMATION, [](VnStream *s) { return _vpDMorphAnimationStreamRead(s); });
}

TEST_F(DMorph, AnimationsAreReadFromDmaFilesAndBadFramesRefused)
{
    // Covers three shapes of target: two frames that loop on each other, no frames at all, and a
    // single frame of no length that ends the playing.
    const Bytes good = AnimationBytes({{{0, 1, 2, 1}, {1, 0, 1, 0}}, {}, {{0.5f, 0.5f, 0, -1}}});
    // The process id keeps test programs that run at the same time in one directory from using the
    // same file.
    const std::string path = "dmorph_test_" + std::to_string(getpid()) + ".dma";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(good.data(), 1, good.size(), f);
    std::fclose(f);
    VpDMorphAnimation *a = VpDMorphAnimationRead(path.c_str());
    // The file is removed before the result is checked, because a failed ASSERT leaves the test at
    // once and would leave the file behind.
    std::remove(path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->numTargets, 3u);
    EXPECT_EQ(a->targets[0].numFrames, 2u);
    EXPECT_EQ(a->targets[0].frames[1].next, 0);
    EXPECT_EQ(a->targets[0].frames[0].recipDuration, 0.5f);
    EXPECT_EQ(a->targets[1].frames, nullptr);
    EXPECT_EQ(a->targets[2].frames[0].recipDuration, 0.0f);
    VpDMorphAnimationDestroy(a);

    // In a target with one frame the only valid values of next are 0 and -1, so 1 and -2 lie just
    // outside on either side. Cutting 8 bytes takes the reciprocal and the next index off the last
    // frame.
    const struct
    {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"a newer format", AnimationBytes({{{0, 1, 1, -1}}}, 0x101)},
        {"next past the frames", AnimationBytes({{{0, 1, 1, 1}}})},
        {"next below -1", AnimationBytes({{{0, 1, 1, -2}}})},
        {"negative duration", AnimationBytes({{{0, 1, -1, -1}}})},
        {"frames past the chunk", Bytes(good.begin(), good.end() - 8)},
    };
    for (const auto &c : cases)
    {
        coretest::TakeError();
        const long before = Live();
        EXPECT_EQ(ReadAnimation(c.bytes), nullptr) << c.name;
        EXPECT_EQ(Live(), before) << c.name;
        EXPECT_NE(coretest::TakeError().errorCode, 0) << c.name;
    }
}

TEST_F(DMorph, WeightsFollowTheFrames)
{
    VpGeometry *g = Box();
    ASSERT_TRUE(worldtest::ReadGeometryExtension(g, Extension(SubChunk({kTargets[0], kTargets[1], kTargets[1]}))));
    VpAtomic *atomic = VpAtomicCreate();
    VpAtomicSetGeometry(atomic, g, 0);
    // Target 0 loops 0->1 over 2 s then 1->0 over 1 s; target 1 rises once
    // and holds; target 2 has no frames in the animation (two targets).
    VpDMorphAnimation *a = ReadAnimation(AnimationBytes({{{0, 1, 2, 1}, {1, 0, 1, 0}}, {{0, 1, 1, -1}}}));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(VpDMorphAtomicSetAnimation(atomic, a), atomic);
    // Every later check reads through this one pointer, so the weights must stay in the same array
    // while time is added and animations are changed or stopped.
    const VnReal *w = VpDMorphAtomicGetData(atomic)->weights;
    EXPECT_EQ(w[0], 0);
    VpDMorphAtomicAddTime(atomic, 0.5f);
    // Half a second into a rise of two seconds gives 0.25, and into target 1's rise of one second
    // gives 0.5.
    EXPECT_FLOAT_EQ(w[0], 0.25f);
    EXPECT_FLOAT_EQ(w[1], 0.5f);
    EXPECT_EQ(w[2], 0);
    VpDMorphAtomicAddTime(atomic, 2.0f); // 2.5 s: 0.5 s into the second frame
    EXPECT_FLOAT_EQ(w[0], 0.5f);
    // Target 1's frame runs out inside this step of two seconds. The weight stays at the 0.5 set
    // by the step before and does not jump to the frame's end value of 1.
    EXPECT_FLOAT_EQ(w[1], 0.5f) << "held at its last value";
    VpDMorphAtomicAddTime(atomic, 3 * 1000 + 1.25f); // a thousand loops on: 0.75 s into the first frame
    // Both frames together last 3 s, so 2.5 + 3001.25 s comes to 0.75 s into the loop, and 0.75 /
    // 2 = 0.375. The wider tolerance is needed because floats near 3000 are about 0.00024 apart.
    EXPECT_NEAR(w[0], 0.375f, 1e-3f);
    // A target whose last frame had no successor has no current frame any more, which is how later
    // steps know to leave its weight alone.
    EXPECT_EQ(VpDMorphAtomicGetData(atomic)->state->currentFrames[1], nullptr);
    // Stopping keeps the weights.
    VpDMorphAtomicSetAnimation(atomic, nullptr);
    const VnReal kept = w[0];
    VpDMorphAtomicAddTime(atomic, 1);
    EXPECT_EQ(w[0], kept);
    VpDMorphAnimationDestroy(a);

    // Frames of no length that loop on each other come back at once.
    a = ReadAnimation(AnimationBytes({{{0.5f, 1, 0, 1}, {0.25f, 1, 0, 0}}}));
    ASSERT_NE(a, nullptr);
    VpDMorphAtomicSetAnimation(atomic, a);
    VpDMorphAtomicAddTime(atomic, 5);
    // Neither frame uses up any time, so the step has to stop somewhere in the loop. The start
    // value of either frame is accepted.
    EXPECT_TRUE(w[0] == 0.5f || w[0] == 0.25f);
    VpDMorphAnimationDestroy(a);
    VpAtomicDestroy(atomic);
    VpGeometryDestroy(g);
}

// Counts the draws that reach CountRender. It is shared by the tests of this file, so each sets it
// to 0 before it counts.
int renders = 0;
VpAtomic *CountRender(VpAtomic *a)
{
    ++renders;
    return a;
}

TEST_F(DMorph, AtomicsReadWithATargetedGeometryDrawThroughThePlugIn)
{
    VpGeometry *g = Box(), *plain = Box();
    ASSERT_TRUE(worldtest::ReadGeometryExtension(g, Extension(SubChunk(kTargets))));
    // An extension chunk without content is enough here: the plug-in has no data to read for the
    // atomic and must decide by the geometry already set on it.
    const Bytes empty = Chunk().chunk(vnCHUNKEXTENSION, {}).v;
    for (VpGeometry *geometry : {g, plain})
    {
        VpAtomic *a = VpAtomicCreate();
        VpAtomicSetGeometry(a, geometry, 0);
        VpAtomicSetRenderCallBack(a, CountRender);
        // What the atomic reader runs once the atomic's extension is read.
        VnMemory m = {const_cast<VnUInt8 *>(empty.data()), static_cast<VnUInt32>(empty.size())};
        VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
        ASSERT_TRUE(_vnPluginRegistryReadDataChunks(&atomicTKList, s, a));
        VnStreamClose(s, nullptr);
        const bool targeted = geometry == g;
        // Only the atomic with a targeted geometry gets the plug-in's callback, with the earlier
        // one kept in savedRender. The plain one goes on calling CountRender directly.
        EXPECT_EQ(a->renderCallBack == _vpDMorphAtomicRender, targeted);
        EXPECT_EQ(VpDMorphAtomicGetData(a)->savedRender == CountRender, targeted);
        renders = 0;
        VpAtomicRender(a);
        // One draw is counted on both paths, since the plug-in's callback passes the draw on to
        // the saved one.
        EXPECT_EQ(renders, 1);
        VpAtomicDestroy(a);
    }
    VpGeometryDestroy(plain);
    VpGeometryDestroy(g);
}

TEST_F(DMorph, AtomicsSharingAGeometryDrawWithTheirOwnWeights)
{
    VpGeometry *g = Box();
    ASSERT_TRUE(worldtest::ReadGeometryExtension(g, Extension(SubChunk(kTargets))));
    // The values are copied before any draw because blending writes into the geometry's own
    // arrays, which both atomics share.
    const VnV3d base0 = g->morphTarget[0].verts[0], base4 = g->morphTarget[0].verts[4];
    const VnRGBA colour0 = g->preLitLum[0];
    VpAtomic *a = VpAtomicCreate(), *b = VpAtomicCreate();
    for (VpAtomic *x : {a, b})
    {
        VpAtomicSetGeometry(x, g, 0);
        // These atomics are not read from a stream, so the callbacks are chained by hand. Without
        // the saved one the plug-in's callback would have nothing to hand the draw to.
        VpDMorphAtomicGetData(x)->savedRender = CountRender;
        VpAtomicSetRenderCallBack(x, _vpDMorphAtomicRender);
    }
    // Frames whose start and end are equal and which loop on themselves hold a constant weight: 1
    // for the first atomic and 0.5 for the second. The second target stays at 0, so it adds
    // nothing to vertex 0, which both targets mark.
    VpDMorphAnimation *anim = ReadAnimation(AnimationBytes({{{1, 1, 1, 0}}, {{0, 0, 1, 0}}}));
    VpDMorphAnimation *half = ReadAnimation(AnimationBytes({{{0.5f, 0.5f, 1, 0}}, {{0, 0, 1, 0}}}));
    ASSERT_TRUE(anim && half);
    VpDMorphAtomicSetAnimation(a, anim);
    VpDMorphAtomicSetAnimation(b, half);
    renders = 0;
    VpAtomicRender(a);
    EXPECT_EQ(renders, 1);
    // Vertex 0 carries the first delta, vertex 4 the third (0.75).
    EXPECT_FLOAT_EQ(g->morphTarget[0].verts[0].x, base0.x + 0.25f);
    EXPECT_FLOAT_EQ(g->morphTarget[0].verts[4].x, base4.x + 0.75f);
    EXPECT_EQ(g->preLitLum[0].red, static_cast<VnUInt8>(colour0.red + 10));
    VpAtomicRender(b);
    // The first atomic's full weight has to be taken out before this one's goes in: 0.5 x 0.75 =
    // 0.375 over the base, not 1.125. Green likewise gains 0.5 x 20 = 10.
    EXPECT_FLOAT_EQ(g->morphTarget[0].verts[4].x, base4.x + 0.375f);
    EXPECT_EQ(g->preLitLum[0].green, static_cast<VnUInt8>(colour0.green + 10));
    // Drawing again with the weights already applied locks nothing.
    g->lockedSinceLastInst = 0;
    VpAtomicRender(b);
    EXPECT_EQ(g->lockedSinceLastInst, 0);
    EXPECT_EQ(renders, 3);
    // A weight of no finite value changes no colour byte (and converts no
    // infinity to an integer).
    const VnRGBA blended = g->preLitLum[0];
    VpDMorphAtomicGetData(b)->weights[0] = std::numeric_limits<VnReal>::infinity();
    VpAtomicRender(b);
    EXPECT_EQ(g->preLitLum[0].red, static_cast<VnUInt8>(blended.red - 5)) << "the applied half taken out";

    // A clone moved to a geometry with other targets keeps weights of the
    // wrong count: they are not applied.
    VpAtomic *clone = VpAtomicClone(a);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(VpDMorphAtomicGetData(clone)->numWeights, 2u);
    VpGeometry *other = Box();
    ASSERT_TRUE(worldtest::ReadGeometryExtension(other, Extension(SubChunk({kTargets[1]}))));
    VpAtomicSetGeometry(clone, other, 0);
    // This geometry has one target while the clone brings two weights, so its vertices must be the
    // same after the draw as they are here.
    const VnV3d before = other->morphTarget[0].verts[0];
    VpAtomicRender(clone);
    EXPECT_EQ(other->morphTarget[0].verts[0].x, before.x);
    VpAtomicDestroy(clone);
    VpGeometryDestroy(other);
    VpAtomicDestroy(a);
    VpAtomicDestroy(b);
    VpDMorphAnimationDestroy(anim);
    VpDMorphAnimationDestroy(half);
    VpGeometryDestroy(g);
}

TEST_F(DMorph, ThroughThePipelinesSharedGeometryRefreshesOnlyItsDynamicStreamPerAtomic)
{
    VpGeometry *g = Box();
    ASSERT_TRUE(worldtest::ReadGeometryExtension(g, Extension(SubChunk(kTargets))));
    // The targets change positions only: those become the dynamic elements.
    EXPECT_EQ(VpD3D9GeometryGetUsageFlags(g) & vpD3D9USAGEDYNAMICMASK, vpD3D9USAGEPOSITIONS);
    const VnReal base4 = g->morphTarget[0].verts[4].x;
    // Each of the two clumps' atomics ends up with one reference to the geometry. Destroying both
    // clumps therefore releases it, and the test does not destroy it itself.
    VpGeometryAddRef(g);
    VpAtomic *a = pipetest::AtomicInNewClump(g), *b = pipetest::AtomicInNewClump(g);
    VpDMorphAnimation *full = ReadAnimation(AnimationBytes({{{1, 1, 1, 0}}, {{0, 0, 1, 0}}}));
    VpDMorphAnimation *half = ReadAnimation(AnimationBytes({{{0.5f, 0.5f, 1, 0}}, {{0, 0, 1, 0}}}));
    ASSERT_TRUE(full && half);
    for (VpAtomic *x : {a, b})
    {
        // Here the saved callback is the atomic's own, so the draw goes on into the real pipeline
        // and fills vertex buffers.
        VpDMorphAtomicGetData(x)->savedRender = x->renderCallBack;
        VpAtomicSetRenderCallBack(x, _vpDMorphAtomicRender);
    }
    VpDMorphAtomicSetAnimation(a, full);
    VpDMorphAtomicSetAnimation(b, half);
    ASSERT_NE(VpClumpRender(VpAtomicGetClump(a)), nullptr);
    // The instance data is looked up only after the first draw, which creates it.
    VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(g->repEntry);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->vertexStream[0].elementFlags, vpD3D9USAGEPOSITIONS);
    EXPECT_EQ(h->vertexStream[0].staticBuffer, 0);
    // Reads x of vertex 4 from the first stream, four strides in, where the position comes first.
    // A buffer shorter than five vertices gives 0 instead of a read past its end.
    auto xOf4 = [&] {
        const Bytes bytes = worldtest::StreamBytes(h, 0);
        VnReal x = 0;
        if (bytes.size() >= 5 * h->vertexStream[0].stride)
            std::memcpy(&x, bytes.data() + 4 * h->vertexStream[0].stride, 4);
        return x;
    };
    EXPECT_FLOAT_EQ(xOf4(), base4 + 0.75f);
    // The atomic a was drawn last, so b comes first: each draw in this loop then changes the
    // weights and has to refresh the buffer. Starting with a would need no lock.
    for (VpAtomic *x : {b, a})
    {
        D3d9LogEnable(1);
        // Clearing the log right before the draw makes the count below cover this draw alone.
        D3d9LogClear();
        ASSERT_NE(VpClumpRender(VpAtomicGetClump(x)), nullptr);
        size_t locks = 0;
        for (size_t i = 0; i < D3d9LogCount(); ++i)
            if (std::string(D3d9LogAt(i)->name) == "Lock")
            {
                ++locks;
                EXPECT_EQ(D3d9LogAt(i)->object, h->vertexStream[0].vertexBuffer) << "only the dynamic stream";
            }
        EXPECT_EQ(locks, 1u);
        D3d9LogEnable(0);
        EXPECT_FLOAT_EQ(xOf4(), base4 + (x == a ? 0.75f : 0.375f));
    }
    VpClumpDestroy(VpAtomicGetClump(a));
    VpClumpDestroy(VpAtomicGetClump(b));
    VpDMorphAnimationDestroy(full);
    VpDMorphAnimationDestroy(half);
}
} // namespace
