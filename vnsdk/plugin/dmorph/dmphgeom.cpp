// Delta targets of geometries: the geometry extension and its sub-chunk.
#include <cstring>

#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"

namespace
{
// Keeps a block of delta targets in each geometry's plug-in slot and moves it to and from streams.
// Registration yields the slot's offset, which all other functions here depend on. Reading goes
// through a small reader that counts down the sub-chunk's bytes, builds a whole block and only
// then attaches it to the geometry; writing and sizing walk the same layout, so the three must
// change together. The block also holds the weights already blended into the geometry, which start
// at zero.
constexpr VnUInt32 kHint = 0x30122;

VnInt32 offset = -1;

// Gives a reference to the slot itself, so callers can replace the pointer as well as read it. It
// needs a successful registration first, since the offset is -1 until then.
VpDMorphGeometry *&Block(const void *g)
{
    return *reinterpret_cast<VpDMorphGeometry **>(const_cast<VnUInt8 *>(static_cast<const VnUInt8 *>(g)) + offset);
}

void Refuse(VnInt32 code) { _vnErrorRecord(static_cast<VnInt32>(vpIDDMORPHPLUGIN), code); }

// The sum must match the arrays ReadTarget carves out of a target's data. Positions with prelit
// colours, for example, take 12 + 4 = 16 bytes per masked vertex.
VnUInt32 BytesPerVertex(VnUInt32 flags)
{
    return (flags & vpDMORPHPOSITIONS ? 12 : 0) + (flags & vpDMORPHNORMALS ? 12 : 0) +
           (flags & vpDMORPHPRELIT ? 4 : 0) + (flags & vpDMORPHTEXCOORDS ? 8 : 0);
}

void FreeBlock(VpDMorphGeometry *block)
{
    if (!block)
        return;
    // Only the name, mask and data are owned. The position, normal, colour and texture-coordinate
    // pointers point into data and must not be freed on their own.
    for (VnUInt32 i = 0; i < block->numTargets; ++i)
    {
        VpDMorphTarget &t = block->targets[i];
        vnFree(t.name);
        vnFree(t.mask);
        vnFree(t.data);
        std::memset(&t, 0, sizeof(t));
    }
    vnFree(block);
}

// A block of `count` zeroed targets and applied weights.
VpDMorphGeometry *NewBlock(VnUInt32 count)
{
    // One allocation holds the header, then the targets, then the weights, so a single free
    // releases all three. The targets come before the weights because they hold pointers and need
    // the stricter alignment.
    const size_t bytes = sizeof(VpDMorphGeometry) + count * (sizeof(VpDMorphTarget) + sizeof(VnReal));
    auto *raw = static_cast<VnUInt8 *>(vnMalloc(bytes, kHint));
    if (!raw)
    {
        Refuse(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(bytes)));
        return nullptr;
    }
    std::memset(raw, 0, bytes);
    auto *block = reinterpret_cast<VpDMorphGeometry *>(raw);
    block->numTargets = count;
    block->targets = reinterpret_cast<VpDMorphTarget *>(raw + sizeof(VpDMorphGeometry));
    block->appliedWeights = reinterpret_cast<VnReal *>(block->targets + count);
    return block;
}

// Reads within what the sub-chunk has left.
struct Reader
{
    VnStream *stream;
    VnUInt32 left;

    bool Take(VnUInt32 n)
    {
        // A request beyond the remaining bytes is refused before the stream is touched, and leaves
        // the count as it was.
        if (n > left)
        {
            Refuse(_vnerror(vnERRORSHORTREAD, n));
            return false;
        }
        left -= n;
        return true;
    }
    // For data made of 32-bit values. Bytes such as names, masks and colours go through Raw
    // instead, which does no word conversion.
    bool Words(void *out, VnUInt32 n) { return Take(n) && VnStreamReadInt32(stream, out, n); }
    bool Raw(void *out, VnUInt32 n)
    {
        if (!Take(n))
            return false;
        if (VnStreamRead(stream, out, n) == n)
            return true;
        Refuse(_vnerror(vnERRORSHORTREAD, n));
        return false;
    }
    template <typename T>
    T *Allocate(VnUInt32 n)
    {
        // The size is in bytes, not in elements of T. At least one byte is requested, so null
        // means that memory ran out.
        auto *p = static_cast<T *>(vnMalloc(n ? n : 1, kHint));
        if (!p)
            Refuse(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(n)));
        return p;
    }
};

// The runs must stay within the vertices and mark exactly m of them.
bool MaskFits(const VpDMorphTarget &t, VnInt32 numVertices)
{
    // Each mask byte is a run: the low 7 bits are its length and the top bit says whether its
    // vertices are masked. Bytes 0x03, 0x82, 0x05 cover 3 + 2 + 5 = 10 vertices and mask 2, so the
    // target must state 2 masked vertices and the geometry must have at least 10. Apply indexes
    // the vertex arrays on the strength of this check.
    VnUInt32 covered = 0, masked = 0;
    for (VnUInt32 i = 0; i < t.maskLength; ++i)
    {
        const VnUInt32 run = t.mask[i] & 0x7F;
        covered += run;
        if (t.mask[i] & 0x80)
            masked += run;
    }
    return covered <= static_cast<VnUInt32>(numVertices) && masked == t.numMaskedVertices;
}

// Fills a zeroed target in stream order: name, header, mask, delta arrays, trailing values. On
// failure it frees nothing itself; whatever it has already stored in the target is released by the
// caller through FreeBlock.
bool ReadTarget(Reader &r, VpGeometry *g, VpDMorphTarget &t)
{
    t.geometry = g;
    VnInt32 n = 0;
    if (!r.Words(&n, 4))
        return false;
    if (n < 0 || static_cast<VnUInt32>(n) > r.left)
        return Refuse(_vnerror(vnERRORSHORTREAD, n)), false;
    if (n > 0)
    {
        if (!(t.name = r.Allocate<char>(static_cast<VnUInt32>(n))) || !r.Raw(t.name, static_cast<VnUInt32>(n)))
            return false;
        // The stream's last name byte is overwritten, so the name is terminated even if the stream
        // did not end it, and strlen in Write and Size stays inside the allocation.
        t.name[n - 1] = '\0';
    }
    VnUInt32 head[4];
    if (!r.Words(head, 16))
        return false;
    t.flags = head[0];
    t.lockFlags = head[1];
    t.maskLength = head[2];
    t.numMaskedVertices = head[3];
    if (t.maskLength > r.left)
        return Refuse(_vnerror(vnERRORSHORTREAD, t.maskLength)), false;
    if (t.maskLength && (!(t.mask = r.Allocate<VnUInt8>(t.maskLength)) || !r.Raw(t.mask, t.maskLength)))
        return false;
    if (!MaskFits(t, g->numVertices))
        return Refuse(vnERRORARGRANGE), false;
    const VnUInt32 m = t.numMaskedVertices;
    // Worked out in 64 bits and compared with the bytes left, so the 32-bit sizes below cannot
    // wrap.
    const VnUInt64 bytes = VnUInt64(m) * BytesPerVertex(t.flags);
    if (bytes > r.left)
        return Refuse(_vnerror(vnERRORSHORTREAD, r.left)), false;
    if (bytes)
    {
        auto *data = r.Allocate<VnUInt8>(static_cast<VnUInt32>(bytes));
        // The target takes ownership before the arrays are read, so a short read further on does
        // not leak the buffer. The local pointer then moves on through it, one present array after
        // another.
        if (!(t.data = data))
            return false;
        if (t.flags & vpDMORPHPOSITIONS)
        {
            t.positions = reinterpret_cast<VnV3d *>(data);
            data += 12 * m;
            if (!r.Words(t.positions, 12 * m))
                return false;
        }
        if (t.flags & vpDMORPHNORMALS)
        {
            t.normals = reinterpret_cast<VnV3d *>(data);
            data += 12 * m;
            if (!r.Words(t.normals, 12 * m))
                return false;
        }
        if (t.flags & vpDMORPHPRELIT)
        {
            t.colors = reinterpret_cast<VnRGBA *>(data);
            data += 4 * m;
            if (!r.Raw(t.colors, 4 * m))
                return false;
        }
        if (t.flags & vpDMORPHTEXCOORDS)
        {
            t.texCoords = reinterpret_cast<VpTexCoords *>(data);
            if (!r.Words(t.texCoords, 8 * m))
                return false;
        }
    }
    return r.Words(t.extra, 16);
}

VnStream *Read(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    auto *g = static_cast<VpGeometry *>(object);
    Reader r{stream, length > 0 ? static_cast<VnUInt32>(length) : 0};
    VnInt32 count = 0;
    if (!r.Words(&count, 4))
        return nullptr;
    // Each target takes at least its name length, header and trailing values.
    if (count < 0 || static_cast<VnUInt64>(count) * 36 > r.left)
        return Refuse(_vnerror(vnERRORSHORTREAD, length)), nullptr;
    // The old block goes before the new one is read. If reading then fails, the geometry is left
    // with no targets, not with its former ones.
    FreeBlock(Block(g));
    Block(g) = nullptr;
    VpDMorphGeometry *block = NewBlock(static_cast<VnUInt32>(count));
    if (!block)
        return nullptr;
    for (VnInt32 i = 0; i < count; ++i)
        if (!ReadTarget(r, g, block->targets[i]))
        {
            FreeBlock(block);
            return nullptr;
        }
    // Attached only when every target has been read, so the geometry never holds a partial block.
    Block(g) = block;
    // What the targets change goes into the pipelines' dynamic stream, so a
    // new weight refreshes only that stream.
    VnUInt32 usage = VpD3D9GeometryGetUsageFlags(g);
    for (VnUInt32 i = 0; i < block->numTargets; ++i)
        usage |= block->targets[i].lockFlags & vpD3D9USAGEDYNAMICMASK & ~VnUInt32(vpGEOMETRYLOCKPOLYGONS);
    VpD3D9GeometrySetUsageFlags(g, usage);
    return stream;
}

// Expects a geometry that has a block, as the target count is taken from it at once. The field
// order is the one ReadTarget consumes.
VnStream *Write(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const VpDMorphGeometry *block = Block(object);
    const auto count = static_cast<VnInt32>(block->numTargets);
    if (!VnStreamWriteInt32(stream, &count, 4))
        return nullptr;
    for (VnUInt32 i = 0; i < block->numTargets; ++i)
    {
        const VpDMorphTarget &t = block->targets[i];
        // The length includes the terminator, and 0 stands for no name.
        const VnInt32 n = t.name ? static_cast<VnInt32>(std::strlen(t.name) + 1) : 0;
        const VnInt32 head[4] = {static_cast<VnInt32>(t.flags), static_cast<VnInt32>(t.lockFlags),
                                 static_cast<VnInt32>(t.maskLength), static_cast<VnInt32>(t.numMaskedVertices)};
        const VnUInt32 m = t.numMaskedVertices;
        if (!VnStreamWriteInt32(stream, &n, 4) || (n && !VnStreamWrite(stream, t.name, static_cast<VnUInt32>(n))) ||
            !VnStreamWriteInt32(stream, head, 16) ||
            (t.maskLength && !VnStreamWrite(stream, t.mask, t.maskLength)))
            return nullptr;
        if (m && ((t.positions && !VnStreamWriteReal(stream, &t.positions->x, 12 * m)) ||
                  (t.normals && !VnStreamWriteReal(stream, &t.normals->x, 12 * m)) ||
                  (t.colors && !VnStreamWrite(stream, t.colors, 4 * m)) ||
                  (t.texCoords && !VnStreamWriteReal(stream, &t.texCoords->u, 8 * m))))
            return nullptr;
        if (!VnStreamWriteReal(stream, t.extra, 16))
            return nullptr;
    }
    return stream;
}

VnInt32 Size(const void *object, VnInt32, VnInt32)
{
    const VpDMorphGeometry *block = Block(object);
    if (!block)
        return 0;
    VnUInt32 total = 4;
    for (VnUInt32 i = 0; i < block->numTargets; ++i)
    {
        const VpDMorphTarget &t = block->targets[i];
        const VnUInt32 n = t.name ? static_cast<VnUInt32>(std::strlen(t.name) + 1) : 0;
        // Must equal what Write emits. A target with a one-letter name, a 3-byte mask and 2 masked
        // vertices with positions only takes 4 + 2 + 16 + 3 + 24 + 16 = 65 bytes, plus the 4 of
        // the count above.
        total += 4 + n + 16 + t.maskLength + t.numMaskedVertices * BytesPerVertex(t.flags) + 16;
    }
    return static_cast<VnInt32>(total);
}

void *Construct(void *g, VnInt32, VnInt32)
{
    Block(g) = nullptr;
    return g;
}
void *Destruct(void *g, VnInt32, VnInt32)
{
    FreeBlock(Block(g));
    Block(g) = nullptr;
    return g;
}
} // namespace

VnBool _vpDMorphGeometryRegister()
{
    offset = VpGeometryRegisterPlugin(sizeof(VpDMorphGeometry *), vpIDDMORPHPLUGIN, Construct, Destruct, nullptr);
    return offset >= 0 && VpGeometryRegisterPluginStream(vpIDDMORPHPLUGIN, Read, Write, Size) >= 0;
}

VpDMorphGeometry *VpDMorphGeometryGetData(const VpGeometry *geometry) { return Block(geometry); }

VnInt32 VpDMorphGeometryGetNumDMorphTargets(const VpGeometry *geometry)
{
    const VpDMorphGeometry *block = geometry ? Block(geometry) : nullptr;
    return block ? static_cast<VnInt32>(block->numTargets) : 0;
}

// Clearing the slot keeps the later destructor from freeing the block a second time.
void _vpDMorphGeometryFree(VpGeometry *geometry)
{
    FreeBlock(Block(geometry));
    Block(geometry) = nullptr;
}
