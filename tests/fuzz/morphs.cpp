// Morph data of model files: the interpolator sequences of the morph
// plug-in (sub-chunk 0x105) and the delta targets of the delta-morph plug-in
// (sub-chunk 0x122), read into a geometry of 24 vertices and three morph
// targets, and delta-morph animations (.dma chunk 0x1E). The first input
// byte says which: 0 a morph sub-chunk, 1 a delta-target sub-chunk, 2 an
// animation chunk's body; the rest is the body. What is read is played on
// an atomic (interpolators followed, weights animated and blended into the
// geometry), written back and read again to the same bytes.
#include <algorithm>
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/plugin/morph/vpmorph.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/baworld.h"

namespace
{
// Tied to other numbers here: 8 triangles of 3 vertices, two runs of 12 in TwoTargets, and colours
// of 10 * v, which reach 230 and still fit a byte.
constexpr VnInt32 kVertices = 24;

void BeforeOpen()
{
    if (!VpWorldPluginAttach() || !VpMorphPluginAttach() || !VpDMorphPluginAttach())
        qvfuzz::Fail("the world, morph or delta-morph plug-in did not attach");
}

// Puts a header of type, body length and version before the body. The length leaves out the
// header, so nesting adds up: a body of 10 bytes in two chunks has lengths 10 and 22 and takes 34
// bytes in all.
qvfuzz::Bytes Chunk(VnUInt32 type, const qvfuzz::Bytes &body)
{
    qvfuzz::ByteWriter w;
    w.u32(type).u32(static_cast<uint32_t>(body.size())).u32(_vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD));
    w.bytes.insert(w.bytes.end(), body.begin(), body.end());
    return w.bytes;
}

// Makes the same geometry on each call, so data read into one can be read into another and
// compared. The caller destroys it.
VpGeometry *MakeGeometry()
{
    VpGeometry *g = VpGeometryCreate(kVertices, 8, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT |
                                                       vpGEOMETRYTEXTURED);
    if (!g || VpGeometryAddMorphTargets(g, 2) < 0)
        qvfuzz::Fail("no geometry");
    // The vertices form a grid 4 wide and 6 high, with the target's number as depth: vertex 6 of
    // target 1 lies at (2, 1, 1). The targets must differ for blending between them to move
    // anything.
    for (VnInt32 t = 0; t < 3; ++t)
        for (VnInt32 v = 0; v < kVertices; ++v)
            g->morphTarget[t].verts[v] = {static_cast<float>(v % 4), static_cast<float>(v / 4), static_cast<float>(t)};
    for (VnInt32 v = 0; v < kVertices; ++v)
    {
        g->morphTarget[0].normals[v] = {0, 0, 1};
        g->preLitLum[v] = {static_cast<VnUInt8>(10 * v), 100, 200, 255};
        g->texCoords[0][v] = {0.5f, 0.5f};
    }
    // Triangle i takes vertices 3i to 3i + 2, so the last one ends at 23 and no vertex is shared.
    for (VnInt32 i = 0; i < 8; ++i)
        g->triangles[i] = {{static_cast<VnUInt16>(3 * i), static_cast<VnUInt16>(3 * i + 1), static_cast<VnUInt16>(3 * i + 2)}, 0};
    return g;
}

bool ReadSubChunk(VpGeometry *g, VnUInt32 id, const uint8_t *data, size_t size)
{
    // The plug-in reader expects sub-chunks inside an extension chunk, so the bare body is wrapped
    // twice. Both lengths are right by construction, and only the body can be malformed.
    const qvfuzz::Bytes ext = Chunk(vnCHUNKEXTENSION, Chunk(id, qvfuzz::Bytes(data, data + size)));
    VnStream *s = qvfuzz::OpenMemoryRead(ext.data(), ext.size());
    const bool ok = s && _vnPluginRegistryReadDataChunks(&geometryTKList, s, g);
    if (s)
        VnStreamClose(s, nullptr);
    return ok;
}

// The body of sub-chunk `id` in the geometry's extension as written.
qvfuzz::Bytes WrittenSubChunk(const VpGeometry *g, VnUInt32 id)
{
    const qvfuzz::Bytes ext = qvfuzz::WrittenBytes(
        [g](VnStream *s) { return _vnPluginRegistryWriteDataChunks(&geometryTKList, s, g) != nullptr; });
    // Starts behind the extension's own header and goes on only while a whole sub-chunk header is
    // left. Sub-chunks of other plug-ins are stepped over by their length plus 12.
    for (size_t at = 12; at + 12 <= ext.size();)
    {
        auto u32 = [&](size_t i) {
            return uint32_t(ext[i]) | uint32_t(ext[i + 1]) << 8 | uint32_t(ext[i + 2]) << 16 | uint32_t(ext[i + 3]) << 24;
        };
        const uint32_t type = u32(at), length = u32(at + 4);
        // A length that runs past the end stops the search, and the result is empty as if the id
        // were not there.
        if (at + 12 + length > ext.size())
            break;
        if (type == id)
            return qvfuzz::Bytes(ext.begin() + static_cast<long>(at + 12), ext.begin() + static_cast<long>(at + 12 + length));
        at += 12 + length;
    }
    return {};
}

// Compares one writing with a second one made after reading the first back. The input itself is
// not compared, so it may hold the same data in a form the writer would not choose.
void CheckRewrite(VnUInt32 id, const VpGeometry *g)
{
    // Data of nothing (a count of 0 or below) writes no sub-chunk.
    const qvfuzz::Bytes once = WrittenSubChunk(g, id);
    if (once.empty())
        return;
    // A fresh geometry, so that nothing left in g can hide what the reader failed to restore.
    VpGeometry *again = MakeGeometry();
    if (!ReadSubChunk(again, id, once.data(), once.size()) || WrittenSubChunk(again, id) != once)
        qvfuzz::Fail("morph data did not come back as it was written");
    VpGeometryDestroy(again);
}

void PlayInterpolators(VpGeometry *g)
{
    const VpMorphGeometry *m = VpMorphGeometryOf(g);
    for (VnInt32 i = 0; i < m->numInterpolators; ++i)
    {
        const VpMorphInterpolator &p = m->interpolators[i];
        // next is a pointer and must fall inside the interpolator array, and both morph targets
        // must exist in the geometry. This is checked before playing, which follows them.
        if (p.next < m->interpolators || p.next >= m->interpolators + m->numInterpolators ||
            p.startMorphTarget >= g->numMorphTargets || p.endMorphTarget >= g->numMorphTargets)
            qvfuzz::Fail("an interpolator names what the geometry lacks");
    }
    // Without this, interpolator 0 would be made current though there is none.
    if (m->numInterpolators == 0)
        return;
    VpAtomic *a = VpAtomicCreate();
    VpAtomicSetGeometry(a, g, 0);
    VpMorphAtomicSetCurrentInterpolator(a, 0);
    // Twice as many steps as interpolators, so that a chain can come round again, but no more than
    // 64: 3 interpolators get 6 steps, 100 get 64.
    for (VnInt32 i = 0; i < 2 * m->numInterpolators && i < 64; ++i)
        m->callback(a, 0.5f);
    // Cloned in the middle of playing and destroyed before the original, which must survive the
    // loss of its copy.
    VpAtomic *clone = VpAtomicClone(a);
    VpAtomicDestroy(clone);
    // Run goes on using g after this, so destroying the atomic must leave the caller's geometry
    // alive.
    VpAtomicDestroy(a);
}

// An animation of `targets` targets, each two frames looping.
qvfuzz::Bytes LoopingAnimation(VnUInt32 targets)
{
    qvfuzz::ByteWriter w;
    // The third word is the number of targets. The whole body takes 16 + targets * 44 bytes, so
    // 104 for two targets.
    w.u32(0x100).u32(0).u32(targets).u32(0);
    auto f32 = [&w](float f) {
        uint32_t v;
        // Copies the float's bits unchanged into the word to be written: 1.0 becomes 0x3F800000.
        std::memcpy(&v, &f, 4);
        w.u32(v);
    };
    for (VnUInt32 t = 0; t < targets; ++t)
    {
        w.u32(2);
        // Frame 0 starts with the values 0 and 1 and names frame 1 as next; frame 1 starts with 1
        // and 0 and names frame 0. That closes the loop.
        for (int k = 0; k < 2; ++k)
        {
            f32(static_cast<float>(k));
            f32(static_cast<float>(1 - k));
            f32(0.5f);
            f32(2);
            w.u32(static_cast<uint32_t>(1 - k));
        }
    }
    return w.bytes;
}

// Wraps the body in a struct chunk inside an animation chunk and reads it the way a file is read.
// The caller destroys the result, which is null when the body is refused.
VpDMorphAnimation *ReadAnimation(const qvfuzz::Bytes &body)
{
    const qvfuzz::Bytes file = Chunk(vpCHUNKDMORPHANIMATION, Chunk(vnCHUNKSTRUCT, body));
    VnStream *s = qvfuzz::OpenMemoryRead(file.data(), file.size());
    VpDMorphAnimation *a = s && VnStreamFindChunk(s, vpCHUNKDMORPHANIMATION, nullptr, nullptr)
                               ? _vpDMorphAnimationStreamRead(s)
                               : nullptr;
    if (s)
        VnStreamClose(s, nullptr);
    return a;
}

// Two delta targets over every vertex: positions and colours.
qvfuzz::Bytes TwoTargets()
{
    qvfuzz::ByteWriter w;
    w.u32(2);
    for (int t = 0; t < 2; ++t)
    {
        // No name; {flags, lock flags, mask bytes, masked vertices}; two runs of 12.
        w.u32(0).u32(vpDMORPHPOSITIONS | vpDMORPHPRELIT).u32(vpGEOMETRYLOCKVERTICES).u32(2).u32(kVertices);
        // Each byte holds a run length in its low bits, with the top bit set for vertices that
        // have deltas. The two runs add up to the 24 masked vertices given above; the counts must
        // agree.
        w.u8(0x80 | 12).u8(0x80 | 12);
        for (VnInt32 v = 0; v < kVertices; ++v)
            w.u32(0x3E800000).u32(0).u32(0); // 0.25 along x
        for (VnInt32 v = 0; v < kVertices; ++v)
            w.u8(5).u8(6).u8(7).u8(8);
        w.u32(0).u32(0).u32(0).u32(0);
    }
    return w.bytes;
}

// Plays one animation on two atomics that share a geometry. As b moves at half of a's pace, each
// render has to blend anew over what the other atomic left in the shared vertices.
void PlayDeltas(VpGeometry *g, VpDMorphAnimation *animation)
{
    VpAtomic *a = VpAtomicCreate(), *b = VpAtomicCreate();
    VpAtomicSetGeometry(a, g, 0);
    VpAtomicSetGeometry(b, g, 0);
    VpDMorphAtomicSetAnimation(a, animation);
    VpDMorphAtomicSetAnimation(b, animation);
    // The steps grow from a fraction of a frame to 1e6, so adding time must also cope with a jump
    // far past the looping animation's length.
    for (float step : {0.1f, 0.7f, 3.0f, 1e6f})
    {
        VpDMorphAtomicAddTime(a, step);
        VpDMorphAtomicAddTime(b, step / 2);
        _vpDMorphAtomicRender(a);
        _vpDMorphAtomicRender(b);
    }
    VpAtomic *clone = VpAtomicClone(a);
    if (clone)
        _vpDMorphAtomicRender(clone);
    VpAtomicDestroy(clone);
    // One atomic lets go of the animation before it is destroyed and the other still has it set.
    // The animation stays the caller's, which destroys it afterwards.
    VpDMorphAtomicSetAnimation(a, nullptr);
    VpAtomicDestroy(a);
    VpAtomicDestroy(b);
}

bool Run(const uint8_t *data, size_t size)
{
    if (size < 1)
        return false;
    // The kind byte is taken off here, so the readers below get the body alone. A kind above 2
    // only makes and destroys the geometry and returns false.
    const uint8_t kind = data[0];
    ++data;
    --size;
    VpGeometry *g = MakeGeometry();
    bool read = false;
    if (kind == 0)
    {
        if ((read = ReadSubChunk(g, vpIDMORPHPLUGIN, data, size)))
        {
            // Playing comes before the rewrite check, so the check sees the data as playing left
            // it.
            PlayInterpolators(g);
            CheckRewrite(vpIDMORPHPLUGIN, g);
        }
    }
    else if (kind == 1)
    {
        if ((read = ReadSubChunk(g, vpIDDMORPHPLUGIN, data, size)))
        {
            // The animation is made with as many targets as the geometry has just read, so that
            // each delta target gets a weight.
            VpDMorphAnimation *animation = ReadAnimation(
                LoopingAnimation(static_cast<VnUInt32>(VpDMorphGeometryGetNumDMorphTargets(g))));
            if (!animation)
                qvfuzz::Fail("the looping animation did not read");
            PlayDeltas(g, animation);
            VpDMorphAnimationDestroy(animation);
            CheckRewrite(vpIDDMORPHPLUGIN, g);
        }
    }
    else if (kind == 2)
    {
        // Here the input is the animation, so the geometry gets fixed delta targets; if those fail
        // to read, the fault is not the input's.
        const qvfuzz::Bytes targets = TwoTargets();
        if (!ReadSubChunk(g, vpIDDMORPHPLUGIN, targets.data(), targets.size()))
            qvfuzz::Fail("the fixture's delta targets did not read");
        if (VpDMorphAnimation *animation = ReadAnimation(qvfuzz::Bytes(data, data + size)))
        {
            read = true;
            for (VnUInt32 t = 0; t < animation->numTargets; ++t)
                for (VnUInt32 f = 0; f < animation->targets[t].numFrames; ++f)
                {
                    const VnInt32 next = animation->targets[t].frames[f].next;
                    // -1 is allowed and means that no frame follows. With two frames the range is
                    // -1 to 1.
                    if (next < -1 || next >= static_cast<VnInt32>(animation->targets[t].numFrames))
                        qvfuzz::Fail("a frame's next index lies outside its target's frames");
                }
            PlayDeltas(g, animation);
            VpDMorphAnimationDestroy(animation);
        }
    }
    VpGeometryDestroy(g);
    return read;
}

// Puts the kind byte in front of the body, the reverse of what Run takes off.
qvfuzz::Bytes Tagged(uint8_t kind, const qvfuzz::Bytes &body)
{
    qvfuzz::Bytes out(body.size() + 1);
    out[0] = kind;
    std::copy(body.begin(), body.end(), out.begin() + 1);
    return out;
}

// Morph sequences and delta targets as the engine's writers write them,
// animations laid out field by field.
void MakeSeeds(qvfuzz::Seeds &out)
{
    VpGeometry *g = MakeGeometry();
    // The three interpolators form a ring, 0 to 1 to 2 and back to 0. The seed is added only if
    // each of them could be set.
    if (VpMorphGeometryCreateInterpolators(g, 3) && VpMorphGeometrySetInterpolator(g, 0, 0, 1, 1, 1) &&
        VpMorphGeometrySetInterpolator(g, 1, 1, 2, 0.5f, 2) && VpMorphGeometrySetInterpolator(g, 2, 2, 0, 0, 0))
        out.push_back({"morph-sequence", Tagged(0, WrittenSubChunk(g, vpIDMORPHPLUGIN))});
    const qvfuzz::Bytes targets = TwoTargets();
    // The hand-made targets are read and written again, so the seed has the writer's form.
    // WrittenSubChunk leaves out the headers, which ReadSubChunk puts back during a run.
    if (ReadSubChunk(g, vpIDDMORPHPLUGIN, targets.data(), targets.size()))
        out.push_back({"delta-targets", Tagged(1, WrittenSubChunk(g, vpIDDMORPHPLUGIN))});
    VpGeometryDestroy(g);
    out.push_back({"animation-loops", Tagged(2, LoopingAnimation(2))});
    qvfuzz::ByteWriter hold;
    // One target with one frame, laid out as in LoopingAnimation: the values 0 and 1, two zeros,
    // and a next index of 0xFFFFFFFF, which reads as -1 and leads to no other frame.
    hold.u32(0x100).u32(0).u32(1).u32(0).u32(1).u32(0).u32(0x3F800000).u32(0).u32(0).u32(0xFFFFFFFFu);
    out.push_back({"animation-holds", Tagged(2, hold.bytes)});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"morphs", true, BeforeOpen, nullptr, Run, MakeSeeds};
