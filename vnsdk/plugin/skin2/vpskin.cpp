// The skin plug-in: the skin record, its streams, the plug-in's extensions
// and the bone matrices.
#include "vnsdk/plugin/skin2/vpskin.h"

#include <cstdint>
#include <cstring>

#include "vnsdk/driver/common/cpuext.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/plugin/skin2/d3d9/skind3d9pipesshared.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
constexpr VnUInt32 kHint = 0x30116;
constexpr VnUInt32 kListHint = 0x40116;
constexpr VnUInt32 kMatFXPluginID = 0x120;
// Slot 0 holds the plain pipeline and slot 1 the material-effects one, as ChoosePipeline reads
// them; the other slots are reached only through _vpSkinSetPipeline and _vpSkinGetPipeline.
constexpr VnInt32 kPipelineSlots = 4;
// The platform id of native skin data.
constexpr VnInt32 kNativePlatform = 9;

// Names what boneMatrices currently holds. All four fields must match before
// _vpSkinGetBoneMatrices hands the buffer out without refilling it.
struct CacheKey
{
    const VpHAnimHierarchy *hierarchy;
    VnUInt32 counter;
    const VnFrame *frame;
    VpSkinMatrixForm form;
};

// State shared by every skinned atomic. It is filled by the first Open and reset as a whole by the
// last Close or by a failed Open.
struct Module
{
    VnInt32 openCount;
    VnFreeList *skinList;
    // The pointer malloc gave, kept because it is the one to free; boneMatrices may lie up to 15
    // bytes further on.
    void *boneBlock;
    VnMatrix *boneMatrices; // first 16-byte boundary of boneBlock
    VxPipeline *pipelines[kPipelineSlots];
    CacheKey last;
    // Counts rebuilds of boneMatrices; a call answered from the cache does not raise it.
    VnUInt32 fills;
};
Module module = {};

// Byte offsets of the plug-in's pointers inside an atomic and a geometry. They are -1 until
// VpSkinPluginAttach registers them, and the two accessors below add them unchecked, so nothing
// may use those before attaching has succeeded.
VnInt32 atomicOffset = -1;
VnInt32 geometryOffset = -1;

// Returns a reference to the slot itself, so the same accessor serves for reading and for
// replacing the pointer, even through a const geometry.
VpSkin *&GeometrySkin(const VpGeometry *g)
{
    return *reinterpret_cast<VpSkin **>(
        const_cast<VnUInt8 *>(reinterpret_cast<const VnUInt8 *>(g)) + geometryOffset);
}
VpHAnimHierarchy *&AtomicHierarchy(const VpAtomic *a)
{
    return *reinterpret_cast<VpHAnimHierarchy **>(
        const_cast<VnUInt8 *>(reinterpret_cast<const VnUInt8 *>(a)) + atomicOffset);
}

// A null hierarchy cannot match a real request, because filling the matrices dereferences the
// hierarchy; the next request is therefore bound to refill the buffer.
void ForgetCache()
{
    module.last = {nullptr, 0, nullptr, vpSKINMATRIXX87};
}

void *Open(void *instance, VnInt32, VnInt32)
{
    // Opens nest: only the first one allocates, and the later ones just raise the count that Close
    // lowers.
    if (module.openCount++ > 0)
        return instance;
    module.skinList = VnFreeListCreateAndPreallocate(static_cast<VnInt32>(sizeof(VpSkin)), 20, 4, 1,
                                                     nullptr, kListHint);
    // The 15 spare bytes leave room to round the start up to a multiple of 16. A block at 0x1008
    // gives (0x1008 + 15) & ~15 = 0x1010, which uses 8 of them.
    const size_t bytes = vpSKINMAXBONES * sizeof(VnMatrix) + 15;
    module.boneBlock = vnMalloc(bytes, kListHint);
    if (!module.skinList || !module.boneBlock)
    {
        if (module.skinList)
            VnFreeListDestroy(module.skinList);
        vnFree(module.boneBlock);
        // Clearing the module also puts openCount back to 0, so a later Open tries the whole
        // set-up again instead of taking the plug-in for open.
        module = {};
        return nullptr;
    }
    std::memset(module.boneBlock, 0, bytes);
    module.boneMatrices = reinterpret_cast<VnMatrix *>(
        (reinterpret_cast<uintptr_t>(module.boneBlock) + 15) & ~uintptr_t{15});
    ForgetCache();
    // Without its pipeline a skinned atomic would draw unskinned: the
    // plug-in does not open.
    if (!_vpSkinD3D9CreatePipelines())
    {
        VnFreeListDestroy(module.skinList);
        vnFree(module.boneBlock);
        module = {};
        return nullptr;
    }
    return instance;
}

void *Close(void *instance, VnInt32, VnInt32)
{
    // A Close without a matching Open is ignored, and only the one that brings the count to 0
    // tears things down.
    if (module.openCount == 0 || --module.openCount > 0)
        return instance;
    _vpSkinD3D9DestroyPipelines();
    if (module.skinList)
        VnFreeListDestroy(module.skinList);
    vnFree(module.boneBlock);
    // Drops the slots, the cache key and the fill count along with the pointers, so the next Open
    // starts from nothing.
    module = {};
    return instance;
}

// ---- Skin records ---------------------------------------------------------------------
// The data block: used bones, the matrices at the next 16-byte boundary, the
// indices, the weights.
bool MakeDataBlock(VpSkin *skin, VnUInt32 numVertices, VnUInt32 numBones, VnUInt32 usedCapacity)
{
    // Per bone a 64-byte matrix; per vertex 4 bytes of indices and 16 of weights; then the
    // alignment slack and one byte per used bone. With 2 bones, 3 vertices and a capacity of 2
    // this is 128 + 60 + 15 + 2 = 205.
    const size_t bytes = static_cast<size_t>(numBones) * 64 +
                         static_cast<size_t>(numVertices) * 20 + 15 + usedCapacity;
    // If this fails the record's pointers are untouched, so callers hand the bare record back to
    // the free list and do not go through FreeSkinRecord.
    VnUInt8 *block = static_cast<VnUInt8 *>(vnMalloc(bytes, kHint));
    if (!block)
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDSKINPLUGIN), _vnerror(vnERRORMEMORY));
        return false;
    }
    std::memset(block, 0, bytes);
    skin->dataBlock = block;
    skin->usedBones = block;
    // For a block at 0x1000 with a capacity of 2, the matrices start at (0x1002 + 15) & ~15 =
    // 0x1010. Two bones then put the indices at 0x1090, and three vertices put the weights at
    // 0x109C.
    const uintptr_t m = (reinterpret_cast<uintptr_t>(block + usedCapacity) + 15) & ~uintptr_t{15};
    skin->skinToBoneMatrices = reinterpret_cast<VnMatrix *>(m);
    skin->vertexBoneIndices = reinterpret_cast<VnUInt32 *>(skin->skinToBoneMatrices + numBones);
    skin->vertexBoneWeights = reinterpret_cast<VnReal(*)[4]>(skin->vertexBoneIndices + numVertices);
    skin->numBones = numBones;
    skin->numVertices = numVertices;
    return true;
}

// Gives a zeroed record, or null with an error recorded when the plug-in is not open. The zeroing
// matters for native skins, which keep null array pointers that later code tests for.
VpSkin *TakeRecord()
{
    if (!module.skinList)
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDSKINPLUGIN), _vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    auto *skin = static_cast<VpSkin *>(vnFreeListAlloc(module.skinList, kHint));
    if (skin)
        std::memset(static_cast<void *>(skin), 0, sizeof *skin);
    return skin;
}

// Bone number j of a vertex is byte j of its index word, lowest byte first: for 0x04030201 and j =
// 2 the result is 3.
VnUInt32 BoneOf(VnUInt32 indices, VnUInt32 j)
{
    return (indices >> (8 * j)) & 0xFF;
}

// Weights a vertex uses at most, and the bones used with a non-zero weight
// (bones outside the skin are not listed).
void WorkOutUsedBones(VpSkin *skin)
{
    // The count only grows, and each vertex is examined from the current count on. Weights (0.5,
    // 0.5, 0, 0) raise it to 2, a following (1, 0, 0, 0) leaves it there. A zero weight ends the
    // scan of that vertex.
    VnUInt32 count = 1;
    for (VnUInt32 v = 0; v < skin->numVertices; ++v)
        while (count < 4 && skin->vertexBoneWeights[v][count] != 0.0f)
            ++count;
    skin->maxNumWeightsForVertex = count;
    bool listed[vpSKINMAXBONES] = {};
    skin->numUsedBones = 0;
    for (VnUInt32 v = 0; v < skin->numVertices; ++v)
        for (VnUInt32 j = 0; j < count; ++j)
        {
            const VnUInt32 b = BoneOf(skin->vertexBoneIndices[v], j);
            // Each bone is listed once at most, so the list never needs more than numBones
            // entries. They come in order of first use; Prepare sorts them later.
            if (skin->vertexBoneWeights[v][j] != 0.0f && b < skin->numBones && !listed[b])
            {
                listed[b] = true;
                skin->usedBones[skin->numUsedBones++] = static_cast<VnUInt8>(b);
            }
        }
}

// Gives the bit pattern of a real through memcpy, which avoids reading it through a pointer of
// another type. For non-negative values the patterns order as the numbers do: 0.25 is 0x3E800000
// and 0.5 is 0x3F000000.
VnUInt32 Bits(VnReal f)
{
    VnUInt32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Largest weight first, the indices following their weights; rigid
// vertices stay as they are.
void Prepare(VpSkin *skin)
{
    // A native skin has neither array and passes through here unchanged.
    if (skin->vertexBoneWeights && skin->vertexBoneIndices)
        for (VnUInt32 v = 0; v < skin->numVertices; ++v)
        {
            VnReal *w = skin->vertexBoneWeights[v];
            // Written as a negated comparison so that a first weight that is not a number is also
            // left alone, just as 1.0 is.
            if (!(w[0] < 1.0f))
                continue;
            VnUInt32 idx = skin->vertexBoneIndices[v];
            // A bubble sort in which each pass sinks the smallest remaining weight. (0.2, 0.5,
            // 0.3, 0) becomes (0.5, 0.2, 0.3, 0) and then (0.5, 0.3, 0.2, 0) within the first
            // pass.
            for (int pass = 0; pass < 3; ++pass)
                for (int j = 0; j < 3 - pass; ++j)
                    if (Bits(w[j]) < Bits(w[j + 1]))
                    {
                        const VnReal t = w[j];
                        w[j] = w[j + 1];
                        w[j + 1] = t;
                        const VnUInt32 a = BoneOf(idx, j), b = BoneOf(idx, j + 1);
                        // Swaps bytes j and j + 1 of the word to follow the weights. For
                        // 0x00030201 and j = 0, a is 1 and b is 2; clearing the low half leaves
                        // 0x00030000, and the result is 0x00030102.
                        idx &= ~(0xFFFFu << (8 * j));
                        idx |= (b | (a << 8)) << (8 * j);
                    }
            skin->vertexBoneIndices[v] = idx;
        }
    // An insertion sort into ascending bone order.
    if (skin->usedBones)
        for (VnUInt32 i = 1; i < skin->numUsedBones; ++i)
            for (VnUInt32 k = i; k > 0 && skin->usedBones[k - 1] > skin->usedBones[k]; --k)
            {
                const VnUInt8 t = skin->usedBones[k];
                skin->usedBones[k] = skin->usedBones[k - 1];
                skin->usedBones[k - 1] = t;
            }
}

// Every bone a vertex or the used list names is one of the skin's.
bool BonesInside(const VpSkin *skin)
{
    // All four indices are checked, even those whose weight is zero. A skin with vertices but no
    // bones fails as well, since index 0 is already outside it.
    for (VnUInt32 v = 0; v < skin->numVertices; ++v)
        for (VnUInt32 j = 0; j < 4; ++j)
            if (BoneOf(skin->vertexBoneIndices[v], j) >= skin->numBones)
                return false;
    for (VnUInt32 i = 0; i < skin->numUsedBones; ++i)
        if (skin->usedBones[i] >= skin->numBones)
            return false;
    return true;
}

// ---- Reading ----------------------------------------------------------------------------
struct Reader
{
    VnStream *stream;
    // Bytes of the chunk not yet consumed. Each read is charged against it first, so a wrong count
    // in the data cannot carry the reading into the next chunk.
    VnUInt32 left;

    // A refused request leaves the remaining count as it was.
    bool Take(VnUInt32 bytes)
    {
        if (bytes > left)
            return false;
        left -= bytes;
        return true;
    }
    bool Bytes(void *out, VnUInt32 n) { return Take(n) && VnStreamRead(stream, out, n) == n; }
    bool Skip(VnUInt32 n) { return Take(n) && (n == 0 || VnStreamSkip(stream, n)); }
    // The size n is in bytes, not in elements, here and in Reals.
    bool Ints(void *out, VnUInt32 n)
    {
        return n == 0 || (Take(n) && VnStreamReadInt32(stream, out, n));
    }
    bool Reals(void *out, VnUInt32 n)
    {
        return n == 0 || (Take(n) && VnStreamReadReal(stream, static_cast<VnReal *>(out), n));
    }
    // A matrix as it lies in memory: rows of three reals and a word.
    bool Matrix(VnMatrix *m)
    {
        // Read as 32-bit words because the fourth one is the flags, not a real. The other words
        // are copied bit for bit into f, where f[3], f[7], f[11] and f[15] are not used.
        VnUInt32 w[16];
        if (!Ints(w, 64))
            return false;
        VnReal f[16];
        std::memcpy(f, w, 64);
        m->right = {f[0], f[1], f[2]};
        m->up = {f[4], f[5], f[6]};
        m->at = {f[8], f[9], f[10]};
        m->pos = {f[12], f[13], f[14]};
        // Only the kind of matrix is kept: a stray identity bit would make
        // products skip this matrix.
        m->flags = w[3] & vnMATRIXTYPEORTHONORMAL;
        m->pad1 = m->pad2 = m->pad3 = 0;
        return true;
    }
    // All index words come first, then all weights; the arrays must already have room for
    // numVertices entries, as MakeDataBlock gives them.
    bool VertexData(VpSkin *skin, VnUInt32 numVertices)
    {
        return Ints(skin->vertexBoneIndices, numVertices * 4) &&
               Reals(skin->vertexBoneWeights, numVertices * 16);
    }
};

// The split data goes first, while the record and its arrays still exist. One free covers the used
// list, matrices, indices and weights, as they share the data block.
void FreeSkinRecord(VpSkin *skin)
{
    _vpSkinSplitDestroy(skin);
    vnFree(skin->dataBlock);
    vnFreeListFree(module.skinList, skin);
}

// The current form (third header byte = the weight count) or the older one
// (third byte 0).
VpSkin *ReadSkin(Reader &r, VnUInt32 numVertices)
{
    VnUInt8 head[4];
    if (!r.Bytes(head, 4))
        return nullptr;
    const bool older = head[2] == 0;
    const VnUInt32 numBones = head[0];
    // The older form has no used-bone list, so room for every bone is reserved and
    // WorkOutUsedBones fills it after the vertices are read.
    const VnUInt32 numUsed = older ? numBones : head[1];
    // Everything the header announces must be in the chunk.
    const uint64_t need =
        (older ? 0 : numUsed) + 20ull * numVertices + (older ? 68ull : 64ull) * numBones;
    if (need > r.left || head[2] > 4)
        return nullptr;
    VpSkin *skin = TakeRecord();
    if (!skin)
        return nullptr;
    if (!MakeDataBlock(skin, numVertices, numBones, numUsed))
    {
        vnFreeListFree(module.skinList, skin);
        return nullptr;
    }
    bool ok;
    if (older)
    {
        ok = r.VertexData(skin, numVertices);
        // Each matrix of the older form has a word in front that is not kept, hence 68 bytes per
        // bone above.
        for (VnUInt32 b = 0; ok && b < numBones; ++b)
            ok = r.Skip(4) && r.Matrix(&skin->skinToBoneMatrices[b]);
        if (ok)
            WorkOutUsedBones(skin);
    }
    else
    {
        skin->numUsedBones = numUsed;
        skin->maxNumWeightsForVertex = head[2];
        ok = r.Bytes(skin->usedBones, numUsed) && r.VertexData(skin, numVertices);
        for (VnUInt32 b = 0; ok && b < numBones; ++b)
            ok = r.Matrix(&skin->skinToBoneMatrices[b]);
        // The split data ends the current form; it gets the address of the remaining count so that
        // it works within the same limit.
        ok = ok && _vpSkinSplitStreamRead(skin, r.stream, &r.left);
    }
    // The indices come straight from the stream, so they are checked before the geometry ever
    // receives the skin.
    if (!ok || !BonesInside(skin))
    {
        FreeSkinRecord(skin);
        return nullptr;
    }
    return skin;
}

// Makes the geometry the owner of a skin just read, and puts its weights and used list in order.
void GiveSkin(VpGeometry *g, VpSkin *skin)
{
    VpSkin *&slot = GeometrySkin(g);
    // A skin read over another replaces it for good.
    if (slot && slot != skin)
        VpSkinDestroy(slot);
    slot = skin;
    Prepare(skin);
}

// A zero or negative length counts as no bytes, so the cast cannot turn it into a huge size.
VnUInt32 Present(VnStream *stream, VnInt32 length)
{
    return length > 0 ? _vnStreamBytesPresent(stream, static_cast<VnUInt32>(length)) : 0;
}

// A native geometry's skin: a struct of the platform id and the bone count;
// the vertex data lives in the geometry's instanced data.
VpSkin *ReadNativeSkin(Reader &r)
{
    VnUInt32 type, length, version, build;
    // The chunk header is read past the Reader, so its 12 bytes are charged by hand.
    if (!r.Take(12) || !_vnStreamReadChunkHeader(r.stream, &type, &length, &version, &build) ||
        type != vnCHUNKSTRUCT || length < 8 || length > r.left)
        return nullptr;
    if (!_vnStreamVersionIsValid(version))
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDSKINPLUGIN), _vnerror(vnERRORCHUNKVERSION));
        return nullptr;
    }
    VnInt32 words[2];
    // The struct may be longer than the two words; the rest is skipped to leave the stream at its
    // end.
    if (!r.Ints(words, 8) || words[0] != kNativePlatform || words[1] < 0 ||
        words[1] > static_cast<VnInt32>(vpSKINMAXSTREAMBONES) || !r.Skip(length - 8))
        return nullptr;
    // Only the bone count is set. With the array pointers null, such a skin has stream size 0 and
    // _vpSkinGetBoneMatrices returns null for it.
    VpSkin *skin = TakeRecord();
    if (skin)
        skin->numBones = static_cast<VnUInt32>(words[1]);
    return skin;
}

VnStream *GeometryRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    VpGeometry *g = static_cast<VpGeometry *>(object);
    if (g->flags & vpGEOMETRYNATIVE)
    {
        Reader r = {stream, Present(stream, length)};
        VpSkin *skin = ReadNativeSkin(r);
        if (!skin)
            return nullptr;
        GiveSkin(g, skin);
        return stream;
    }
    Reader r = {stream, Present(stream, length)};
    // The skin data does not carry a vertex count; it comes from the geometry, which must already
    // have it.
    VpSkin *skin = ReadSkin(r, static_cast<VnUInt32>(g->numVertices));
    if (!skin)
        return nullptr;
    GiveSkin(g, skin);
    return stream;
}

// Must agree byte for byte with what GeometryWrite emits. For 2 bones, both used, and 3 vertices
// it is 4 + 2 + 60 + 128 = 194, plus the split data. Native geometries and those without a skin
// give 0.
VnInt32 GeometryGetSize(const void *object, VnInt32, VnInt32)
{
    const VpGeometry *g = static_cast<const VpGeometry *>(object);
    const VpSkin *skin = GeometrySkin(g);
    if (!skin || (g->flags & vpGEOMETRYNATIVE) || !skin->vertexBoneIndices)
        return 0;
    return static_cast<VnInt32>(4 + skin->numUsedBones + 20 * skin->numVertices +
                                64 * skin->numBones) +
           _vpSkinSplitStreamGetSize(skin);
}

VnStream *GeometryWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const VpGeometry *g = static_cast<const VpGeometry *>(object);
    const VpSkin *skin = GeometrySkin(g);
    // A size of 0 means there is nothing to write; it also covers a null skin, so the code below
    // may dereference it.
    if (!GeometryGetSize(object, 0, 0))
        return stream;
    // The third byte must not be 0, or ReadSkin would take the data for the older form;
    // VpSkinCreate and WorkOutUsedBones both start the weight count at 1.
    const VnUInt8 head[4] = {static_cast<VnUInt8>(skin->numBones),
                             static_cast<VnUInt8>(skin->numUsedBones),
                             static_cast<VnUInt8>(skin->maxNumWeightsForVertex), 0};
    if (!VnStreamWrite(stream, head, 4) ||
        (skin->numUsedBones && !VnStreamWrite(stream, skin->usedBones, skin->numUsedBones)))
        return nullptr;
    if (skin->numVertices &&
        (!VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(skin->vertexBoneIndices),
                             4 * skin->numVertices) ||
         !VnStreamWriteReal(stream, &skin->vertexBoneWeights[0][0], 16 * skin->numVertices)))
        return nullptr;
    for (VnUInt32 b = 0; b < skin->numBones; ++b)
    {
        const VnMatrix &m = skin->skinToBoneMatrices[b];
        VnUInt32 w[16];
        const VnReal f[16] = {m.right.x, m.right.y, m.right.z, 0, m.up.x,  m.up.y,  m.up.z,  0,
                              m.at.x,    m.at.y,    m.at.z,    0, m.pos.x, m.pos.y, m.pos.z, 0};
        std::memcpy(w, f, 64);
        // Overwrites the zero placed in f[3] with the flags, in the position where Reader::Matrix
        // looks for them.
        w[3] = m.flags;
        w[7] = w[11] = w[15] = 0;
        if (!VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(w), 64))
            return nullptr;
    }
    return _vpSkinSplitStreamWrite(skin, stream) ? stream : nullptr;
}

void *GeometryConstruct(void *object, VnInt32, VnInt32)
{
    GeometrySkin(static_cast<VpGeometry *>(object)) = nullptr;
    return object;
}
// The geometry owns the skin in its slot, so the skin dies with it.
void *GeometryDestruct(void *object, VnInt32, VnInt32)
{
    VpSkin *&slot = GeometrySkin(static_cast<VpGeometry *>(object));
    VpSkinDestroy(slot);
    slot = nullptr;
    return object;
}
// The copy does not receive the skin: were both to hold the same pointer, each destructor would
// free it.
void *GeometryCopy(void *dst, const void *, VnInt32, VnInt32)
{
    return dst;
}

// Legacy skins stored with the atomic: an i32 bone count, four skipped
// bytes, the vertex data, and per bone 12 skipped bytes and the matrix.
VnStream *AtomicRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    VpAtomic *atomic = static_cast<VpAtomic *>(object);
    VpGeometry *g = atomic->geometry;
    const VnUInt32 present = Present(stream, length);
    // A skin the geometry already has wins, and the legacy data is passed over.
    if (!g || GeometrySkin(g))
        return present ? VnStreamSkip(stream, present) : stream;
    Reader r = {stream, present};
    VnInt32 head[2];
    if (!r.Ints(head, 8) || head[0] < 0 || head[0] > static_cast<VnInt32>(vpSKINMAXSTREAMBONES))
        return nullptr;
    const VnUInt32 numBones = static_cast<VnUInt32>(head[0]);
    const VnUInt32 numVertices = static_cast<VnUInt32>(g->numVertices);
    // Per bone 12 skipped bytes and a 64-byte matrix make 76; 2 bones and 3 vertices need 60 + 152
    // = 212 bytes after the head.
    if (20ull * numVertices + 76ull * numBones > r.left)
        return nullptr;
    VpSkin *skin = TakeRecord();
    if (!skin)
        return nullptr;
    bool ok = MakeDataBlock(skin, numVertices, numBones, numBones);
    if (!ok)
    {
        vnFreeListFree(module.skinList, skin);
        return nullptr;
    }
    ok = r.VertexData(skin, numVertices);
    for (VnUInt32 b = 0; ok && b < numBones; ++b)
        ok = r.Skip(12) && r.Matrix(&skin->skinToBoneMatrices[b]);
    if (ok)
        WorkOutUsedBones(skin);
    if (!ok || !BonesInside(skin))
    {
        FreeSkinRecord(skin);
        return nullptr;
    }
    // The skin goes to the geometry, not the atomic, so other atomics with this geometry find it
    // too.
    GiveSkin(g, skin);
    return stream;
}
// The atomic form is only read. Skins are written with the geometry, and the size of 0 below
// agrees with that.
VnStream *AtomicWrite(VnStream *stream, VnInt32, const void *, VnInt32, VnInt32)
{
    return stream;
}
VnInt32 AtomicGetSize(const void *, VnInt32, VnInt32)
{
    return 0;
}

void *AtomicConstruct(void *object, VnInt32, VnInt32)
{
    AtomicHierarchy(static_cast<VpAtomic *>(object)) = nullptr;
    return object;
}
// Both atomics then refer to the same hierarchy; it is not cloned.
void *AtomicCopy(void *dst, const void *src, VnInt32, VnInt32)
{
    AtomicHierarchy(static_cast<VpAtomic *>(dst)) =
        AtomicHierarchy(static_cast<const VpAtomic *>(src));
    return dst;
}

// The pipeline for a skinned atomic: type 2 (material effects) only where
// that extension and its pipeline exist.
void ChoosePipeline(VpAtomic *atomic, VnInt32 type)
{
    // Without a skin the atomic keeps the pipeline it has; the same happens further down when the
    // chosen slot is empty.
    if (!atomic->geometry || !GeometrySkin(atomic->geometry))
        return;
    if (type == 2 && (VnEngineGetPluginOffset(kMatFXPluginID) < 0 || !module.pipelines[1]))
        type = 1;
    VxPipeline *p = module.pipelines[type == 2 ? 1 : 0];
    if (p)
        atomic->pipeline = p;
}
VnBool AtomicAlways(void *object, VnInt32, VnInt32)
{
    // An atomic read with its effects flag keeps its effects when skinned.
    auto *atomic = static_cast<VpAtomic *>(object);
    ChoosePipeline(atomic, VpMatFXAtomicQueryEffects(atomic) ? 2 : 1);
    return 1;
}
// Only the value 2 asks for material effects; any other value gives the plain pipeline.
VnInt32 AtomicRights(void *object, VnInt32, VnInt32, VnUInt32 extraData)
{
    ChoosePipeline(static_cast<VpAtomic *>(object), extraData == 2 ? 2 : 1);
    return 1;
}
} // namespace

VnBool VpSkinPluginAttach()
{
    if (VnEngineRegisterPlugin(0, vpIDSKINPLUGIN, Open, Close) < 0)
        return 0;
    // AtomicConstruct doubles as the destructor: the atomic does not own its hierarchy, so
    // clearing the pointer is all there is to do.
    atomicOffset =
        VpAtomicRegisterPlugin(static_cast<VnInt32>(sizeof(VpHAnimHierarchy *)), vpIDSKINPLUGIN,
                               AtomicConstruct, AtomicConstruct, AtomicCopy);
    if (atomicOffset < 0 ||
        VpAtomicRegisterPluginStream(vpIDSKINPLUGIN, AtomicRead, AtomicWrite, AtomicGetSize) < 0 ||
        VpAtomicSetStreamAlwaysCallBack(vpIDSKINPLUGIN, AtomicAlways) < 0 ||
        VpAtomicSetStreamRightsCallBack(vpIDSKINPLUGIN, AtomicRights) < 0)
        return 0;
    geometryOffset =
        VpGeometryRegisterPlugin(static_cast<VnInt32>(sizeof(VpSkin *)), vpIDSKINPLUGIN,
                                 GeometryConstruct, GeometryDestruct, GeometryCopy);
    return geometryOffset >= 0 &&
           VpGeometryRegisterPluginStream(vpIDSKINPLUGIN, GeometryRead, GeometryWrite,
                                          GeometryGetSize) >= 0;
}

// Gives a skin whose indices and weights are zero, for the caller to fill. Its used-bone list is
// empty, which makes VpSkinGeometrySetSkin work it out. Returns null when a count is out of range
// or memory runs out.
VpSkin *VpSkinCreate(VnUInt32 numVertices, VnUInt32 numBones)
{
    if (numBones > vpSKINMAXSTREAMBONES || numVertices > 0xFFFF)
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDSKINPLUGIN), _vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    VpSkin *skin = TakeRecord();
    if (!skin)
        return nullptr;
    if (!MakeDataBlock(skin, numVertices, numBones, numBones))
    {
        vnFreeListFree(module.skinList, skin);
        return nullptr;
    }
    // The block is zeroed, and a zero matrix would collapse every vertex of its bone to one point;
    // identity is the neutral start.
    for (VnUInt32 b = 0; b < numBones; ++b)
        VnMatrixSetIdentity(&skin->skinToBoneMatrices[b]);
    skin->maxNumWeightsForVertex = 1;
    return skin;
}

// Accepts null. It does not clear a geometry slot that still points to the skin, so the caller
// must do that first.
VnBool VpSkinDestroy(VpSkin *skin)
{
    if (skin)
        FreeSkinRecord(skin);
    return 1;
}

VpSkin *VpSkinGeometryGetSkin(const VpGeometry *geometry)
{
    return GeometrySkin(geometry);
}

// Unlike GiveSkin, this does not destroy the skin it replaces, which stays with the caller. A null
// skin detaches the current one.
VpGeometry *VpSkinGeometrySetSkin(VpGeometry *geometry, VpSkin *skin)
{
    VpSkin *&slot = GeometrySkin(geometry);
    if (slot == skin)
        return geometry;
    slot = skin;
    if (skin)
    {
        // Done only for an empty list, and before Prepare, which sorts that list. A skin that
        // already has a list keeps it, along with its weight count.
        if (skin->numUsedBones == 0 && skin->vertexBoneWeights && skin->usedBones)
            WorkOutUsedBones(skin);
        Prepare(skin);
    }
    return geometry;
}

VpAtomic *VpSkinAtomicSetHAnimHierarchy(VpAtomic *atomic, VpHAnimHierarchy *hierarchy)
{
    AtomicHierarchy(atomic) = hierarchy;
    return atomic;
}

VpHAnimHierarchy *VpSkinAtomicGetHAnimHierarchy(const VpAtomic *atomic)
{
    return AtomicHierarchy(atomic);
}

// Stores the pointer only: the former pipeline is not destroyed, and a slot out of range is
// ignored.
void _vpSkinSetPipeline(VnInt32 slot, VxPipeline *pipeline)
{
    if (slot >= 0 && slot < kPipelineSlots)
        module.pipelines[slot] = pipeline;
}
VxPipeline *_vpSkinGetPipeline(VnInt32 slot)
{
    return slot >= 0 && slot < kPipelineSlots ? module.pipelines[slot] : nullptr;
}

// The smallest of the node count, the skin's bones and the buffer's capacity, so that a loop over
// it stays inside all three. A hierarchy of 30 nodes with a skin of 28 bones gives 28; a negative
// node count gives 0.
VnUInt32 _vpSkinBoneCount(const VpSkin *skin, const VpHAnimHierarchy *h)
{
    VnUInt32 n = h->numNodes > 0 ? static_cast<VnUInt32>(h->numNodes) : 0;
    if (skin->numBones < n)
        n = skin->numBones;
    return n < vpSKINMAXBONES ? n : vpSKINMAXBONES;
}

VnUInt32 _vpSkinGetBoneMatrixFills()
{
    return module.fills;
}

// Fills the one shared buffer with matrices that take a skin vertex to its posed place in the
// atomic's own space. The result holds only until a call with another key refills the buffer, so
// it must be used before then.
const VnMatrix *_vpSkinGetBoneMatrices(const VpAtomic *atomic, const VpSkin *skin,
                                       const VpHAnimHierarchy *h, VpSkinMatrixForm form)
{
    // A native skin keeps its matrices with the instanced data.
    if (!module.boneMatrices || !skin->skinToBoneMatrices)
        return nullptr;
    VnFrame *frame = VpAtomicGetFrame(atomic);
    // The shader form keys on the complement of the counter, so that it never
    // passes for a CPU form of the same frame.
    const VnUInt32 counter = form == vpSKINMATRIXSHADER ? ~static_cast<VnUInt32>(vnInstance->renderFrame)
                                                        : vnInstance->renderFrame;
    const CacheKey key = {h, counter, frame, form};
    const CacheKey &last = module.last;
    // While the key stays the same, bones moved after the first fill of a frame do not show until
    // renderFrame changes.
    if (last.hierarchy == key.hierarchy && last.counter == key.counter && last.frame == key.frame &&
        last.form == key.form)
        return module.boneMatrices;
    VnMatrix inverse;
    // Bone matrices in world space are brought back by the inverse of the atomic's frame; an
    // atomic without a frame is treated as standing at the origin.
    if (frame)
        VnMatrixInvert(&inverse, VnFrameGetWorldMatrix(frame));
    else
        VnMatrixSetIdentity(&inverse);
    const VnUInt32 count = _vpSkinBoneCount(skin, h);
    for (VnUInt32 i = 0; i < count; ++i)
    {
        VnMatrix sn, b;
        if (h->pMatrixArray)
        {
            VnMatrixMultiply(&sn, &skin->skinToBoneMatrices[i], &h->pMatrixArray[i]);
            // With this flag the array's matrices are used without the inverse, which would
            // otherwise be applied on top of them.
            if (h->flags & vpHANIMHIERARCHYLOCALSPACEMATRICES)
                b = sn;
            else
                VnMatrixMultiply(&b, &sn, &inverse);
        }
        else
        {
            // Without a matrix array each bone's pose comes from the frame of its node, or
            // identity when the node has none.
            VnFrame *nodeFrame = h->pNodeInfo[i].pFrame;
            VnMatrix world;
            if (nodeFrame)
                world = *VnFrameGetWorldMatrix(nodeFrame);
            else
                VnMatrixSetIdentity(&world);
            VnMatrixMultiply(&sn, &skin->skinToBoneMatrices[i], &world);
            VnMatrixMultiply(&b, &sn, &inverse);
        }
        VnReal *out = reinterpret_cast<VnReal *>(&module.boneMatrices[i]);
        if (form == vpSKINMATRIXSHADER)
        {
            // The matrix is transposed and its constant last row dropped, leaving three registers
            // of four reals with the translation in the fourth. Bones are therefore packed 48
            // bytes apart, not 64: bone 2 starts at byte 96.
            const VnReal rows[12] = {b.right.x, b.up.x, b.at.x, b.pos.x, b.right.y, b.up.y,
                                     b.at.y,    b.pos.y, b.right.z, b.up.z, b.at.z, b.pos.z};
            std::memcpy(reinterpret_cast<VnUInt8 *>(module.boneMatrices) + 48 * i, rows, 48);
        }
        else if (form == vpSKINMATRIXX87)
        {
            // The same transposed layout as for the shader, but with a row of zeros that keeps the
            // bones 64 bytes apart.
            const VnReal rows[16] = {b.right.x, b.up.x,  b.at.x,    b.pos.x, b.right.y, b.up.y,
                                     b.at.y,    b.pos.y, b.right.z, b.up.z,  b.at.z,    b.pos.z,
                                     0,         0,       0,         0};
            std::memcpy(out, rows, 64);
        }
        else
        {
            // Not transposed: each axis and the position fill one group of four reals, with a zero
            // in the fourth.
            const VnReal rows[16] = {b.right.x, b.right.y, b.right.z, 0,      b.up.x, b.up.y,
                                     b.up.z,    0,         b.at.x,    b.at.y, b.at.z, 0,
                                     b.pos.x,   b.pos.y,   b.pos.z,   0};
            std::memcpy(out, rows, 64);
        }
    }
    // The key is recorded only after the whole buffer has been written.
    module.last = key;
    ++module.fills;
    return module.boneMatrices;
}

// When the CPU features are unknown, the x87 form is the fallback.
VpSkinMatrixForm _vpSkinPreferredMatrixForm()
{
    const VnCPUFeatures *f = _vnCPUGetFeatures();
    return f && f->sse ? vpSKINMATRIXSSE : vpSKINMATRIXX87;
}

VpSkinBlendFunction _vpSkinChooseBlendFunction(const VpSkin *skin, VpSkinMatrixForm form)
{
    const bool sse = form == vpSKINMATRIXSSE;
    // With one weight and a single used bone, one matrix serves the whole skin, so it has its own
    // function. There is none for three weights: they go to the four-weight one.
    switch (skin->maxNumWeightsForVertex)
    {
    case 1:
        if (skin->numUsedBones == 1)
            return sse ? _vpSkinSSESingleBone : _vpSkinX87SingleBone;
        return sse ? _vpSkinSSEOneWeight : _vpSkinX87OneWeight;
    case 2:
        return sse ? _vpSkinSSETwoWeights : _vpSkinX87TwoWeights;
    default:
        return sse ? _vpSkinSSEFourWeights : _vpSkinX87FourWeights;
    }
}

// Blends the first morph target into the caller's buffers. A return of 0 means that nothing was
// written, because the skin, hierarchy, vertices or matrices are lacking or the counts differ.
VnBool _vpSkinAtomicBlend(const VpAtomic *atomic, void *positionsOut, void *normalsOut,
                          VnUInt32 stride)
{
    const VpGeometry *g = atomic->geometry;
    const VpSkin *skin = g ? GeometrySkin(g) : nullptr;
    const VpHAnimHierarchy *h = AtomicHierarchy(atomic);
    if (!skin || !h || !skin->vertexBoneIndices || !g->morphTarget || !g->morphTarget[0].verts ||
        skin->numVertices != static_cast<VnUInt32>(g->numVertices))
        return 0;
    // The same form must go to the matrix fill and to the choice of function, since the two
    // layouts are transposes of each other.
    const VpSkinMatrixForm form = _vpSkinPreferredMatrixForm();
    const VnMatrix *bones = _vpSkinGetBoneMatrices(atomic, skin, h, form);
    if (!bones)
        return 0;
    // Source and destination normals are dropped together, so the blend function never gets one
    // without a source for it.
    const VnV3d *normals = (g->flags & vpGEOMETRYNORMALS) ? g->morphTarget[0].normals : nullptr;
    _vpSkinChooseBlendFunction(skin, form)(skin->numVertices, bones, skin, g->morphTarget[0].verts,
                                           positionsOut, normals, normals ? normalsOut : nullptr,
                                           stride);
    return 1;
}
