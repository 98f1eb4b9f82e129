// Native world data: instanced blocks of native geometries and of the
// sectors of native worlds, written to and read from their extension chunk
// field by field (the layout is described in native.h).
#include "vnsdk/world/pipe/p2/d3d9/native.h"

#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"
#include "vnsdk/world/vperror.h"

namespace
{
// File sizes in bytes, made of 32-bit words: 16 for the header, 9 for a mesh, 4 for a stream, 2
// for an element. They must agree with the U32 calls in WriteBlock and the word arrays of the
// reader, because the chunk length is computed from them before anything is written.
constexpr VnUInt32 kHeaderBytes = 64;
constexpr VnUInt32 kMeshBytes = 36;
constexpr VnUInt32 kStreamBytes = 16;
constexpr VnUInt32 kElementBytes = 8;
// Written for a mesh whose material is null or not found in the list; the reader turns it back
// into null.
constexpr VnUInt32 kNoMaterial = 0xFFFFFFFFu;
constexpr VnInt32 kBadValue = static_cast<VnInt32>(0x80000003u);

// Returns false so that a check can end in "|| Refuse(...)", recording the error and failing in
// one expression.
bool Refuse(VnInt32 code = kBadValue)
{
    _vpErrorRecord(_vnerror(code));
    return false;
}

// The widest vertex the device binds (255 when it does not say).
VnUInt32 MaxStride()
{
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    return caps && caps->MaxStreamStride ? caps->MaxStreamStride : 255;
}

VnUInt32 RecordBytes(VnUInt32 numMeshes) { return kHeaderBytes + kMeshBytes * numMeshes; }

const VpD3D9InstanceHeader *BlockOf(const VnResEntry *entry)
{
    return entry ? _vpD3D9InstanceHeaderOf(const_cast<VnResEntry *>(entry)) : nullptr;
}

// ---- What a block writes ------------------------------------------------------------

struct Layout
{
    // The count includes the end marker that closes a Direct3D declaration, so the marker is
    // stored in the file too.
    VnUInt32 numElements = 0;
    D3DVERTEXELEMENT9 elements[vpD3D9NATIVEMAXELEMENTS];
    VnUInt64 body = 0;  // bytes after the struct chunk header
};

// Multiplied in 64 bits, so a large vertex count times the stride cannot wrap before LayoutOf
// checks the total.
VnUInt64 StreamDataBytes(const VpD3D9InstanceHeader *h, const VpD3D9VertexStream &s)
{
    return s.vertexBuffer ? static_cast<VnUInt64>(h->totalNumVertex) * s.stride : 0;
}

// The block's declaration read back and the body's length; false when the
// block cannot be written (no declaration, or more elements than a reader
// takes).
bool LayoutOf(const VpD3D9InstanceHeader *h, Layout *out)
{
    if (!h || !h->vertexDeclaration)
        return false;
    UINT n = 0;
    // With a null array the call gives just the count, which is checked against the fixed array
    // before the second call fills it.
    if (FAILED(h->vertexDeclaration->GetDeclaration(nullptr, &n)) || n == 0 || n > vpD3D9NATIVEMAXELEMENTS)
        return false;
    if (FAILED(h->vertexDeclaration->GetDeclaration(out->elements, &n)))
        return false;
    out->numElements = n;
    // Platform word, record size, records, element count, elements. One mesh, 3 elements, no
    // indices and one stream of 100 vertices of 32 bytes give 4 + 4 + 100 + 4 + 24 = 136, then 16
    // + 3200 for the stream and 16 for the empty one: 3368.
    VnUInt64 body = 4 + 4 + RecordBytes(h->numMeshes) + 4 + kElementBytes * static_cast<VnUInt64>(n);
    if (h->indexBuffer)
        body += 2ull * h->totalNumIndex;
    for (const VpD3D9VertexStream &s : h->vertexStream)
        body += kStreamBytes + StreamDataBytes(h, s);
    // SizeOfBlock returns this plus the chunk header as a signed 32-bit value, so the limit leaves
    // some bytes for that header.
    if (body > 0x7FFFFFF0u)
        return false;
    out->body = body;
    return true;
}

// The ok flag is sticky: after one failed write the later calls do nothing, so WriteBlock can list
// its fields without testing each and return ok at the end.
struct Writer
{
    VnStream *stream;
    bool ok = true;

    void U32(VnUInt32 v)
    {
        const VnInt32 w = static_cast<VnInt32>(v);
        ok = ok && VnStreamWriteInt32(stream, &w, 4);
    }
    // Pointers mean nothing in a file, so just their presence is stored, as 1 or 0.
    void Present(const void *p) { U32(p ? 1 : 0); }
    void Stream(const VpD3D9VertexStream &s)
    {
        Present(s.vertexBuffer);
        U32(s.offset);
        U32(s.stride);
        // Flags fill the low half, staticBuffer bits 16 to 23 and keep bits 24 to 31: flags 0x13
        // with staticBuffer 1 and keep 0 give 0x00010013. StreamOf takes back the low half alone.
        U32(static_cast<VnUInt32>(s.elementFlags) | static_cast<VnUInt32>(s.staticBuffer) << 16 |
            static_cast<VnUInt32>(s.keep) << 24);
    }
    void Element(const D3DVERTEXELEMENT9 &e)
    {
        // Two words hold the eight bytes of an element. A FLOAT3 normal at offset 12 of stream 0
        // becomes 0x000C0000 and 0x00030002.
        U32(static_cast<VnUInt32>(e.Stream) | static_cast<VnUInt32>(e.Offset) << 16);
        U32(static_cast<VnUInt32>(e.Type) | static_cast<VnUInt32>(e.Method) << 8 |
            static_cast<VnUInt32>(e.Usage) << 16 | static_cast<VnUInt32>(e.UsageIndex) << 24);
    }
    void Bytes(const void *p, VnUInt32 n) { ok = ok && (n == 0 || VnStreamWrite(stream, p, n)); }
    void Indices(const VnUInt16 *p, VnUInt32 n)
    {
        ok = ok && (n == 0 || VnStreamWriteInt16(stream, reinterpret_cast<const VnInt16 *>(p), 2 * n));
    }
};

bool WriteBlock(VnStream *stream, const VpD3D9InstanceHeader *h, const VpMaterialList *materials)
{
    Layout layout;
    // Done before the first write, so a block that cannot be described leaves the stream
    // untouched.
    if (!LayoutOf(h, &layout))
        return false;
    Writer w{stream};
    // The length goes out ahead of the body, so a field added below must be counted in LayoutOf as
    // well, or the chunks that follow are misread.
    w.ok = _vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, static_cast<VnUInt32>(layout.body)) != nullptr;
    w.U32(vpD3D9NATIVEPLATFORM);
    w.U32(RecordBytes(h->numMeshes));
    w.U32(h->serialNumber);
    w.U32(h->numMeshes);
    w.Present(h->indexBuffer);
    w.U32(h->primType);
    // These two records are written again in front of the vertex data, and the reader works from
    // that later copy.
    w.Stream(h->vertexStream[0]);
    w.Stream(h->vertexStream[1]);
    w.U32(h->useOffsets);
    w.Present(h->vertexDeclaration);
    w.U32(h->totalNumIndex);
    w.U32(h->totalNumVertex);
    const VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(h);
    for (VnUInt32 m = 0; m < h->numMeshes; ++m)
    {
        const VpD3D9InstanceMesh &r = meshes[m];
        // A material missing from the list gives a negative index and is stored as kNoMaterial, so
        // the mesh loses it without failing the write.
        const VnInt32 material = r.material ? VpMaterialListFindMaterialIndex(materials, r.material) : -1;
        w.U32(r.numIndex);
        w.U32(r.minVert);
        w.U32(material < 0 ? kNoMaterial : static_cast<VnUInt32>(material));
        w.U32(r.vertexAlpha);
        w.Present(r.vertexShader);
        w.U32(r.baseIndex);
        w.U32(r.numVertices);
        w.U32(r.startIndex);
        w.U32(r.numPrimitives);
    }
    w.U32(layout.numElements);
    for (VnUInt32 i = 0; i < layout.numElements; ++i)
        w.Element(layout.elements[i]);
    if (h->indexBuffer && w.ok && h->totalNumIndex)
    {
        void *p = nullptr;
        // By now part of the chunk is out; false makes the stream callback return null, so the
        // caller learns that the chunk is incomplete.
        if (FAILED(h->indexBuffer->Lock(0, 0, &p, 0)) || !p)
            return false;
        w.Indices(static_cast<const VnUInt16 *>(p), h->totalNumIndex);
        h->indexBuffer->Unlock();
    }
    for (const VpD3D9VertexStream &s : h->vertexStream)
    {
        w.Stream(s);
        const VnUInt32 bytes = static_cast<VnUInt32>(StreamDataBytes(h, s));
        // A stream without a buffer or without bytes still has its record, since the reader
        // expects two records in any case.
        if (!s.vertexBuffer || !w.ok || bytes == 0)
            continue;
        void *p = nullptr;
        // Locks just this block's range: its vertices start at s.offset, as the buffer may be
        // shared with other blocks.
        if (FAILED(s.vertexBuffer->Lock(s.offset, bytes, &p, D3DLOCK_NOSYSLOCK)) || !p)
            return false;
        w.Bytes(p, bytes);
        s.vertexBuffer->Unlock();
    }
    return w.ok;
}

VnInt32 SizeOfBlock(const VpD3D9InstanceHeader *h)
{
    Layout layout;
    // Uses the same LayoutOf as WriteBlock, so the announced size and the written size agree; 0 is
    // returned for a block that WriteBlock would refuse.
    return LayoutOf(h, &layout) ? static_cast<VnInt32>(vnCHUNKHEADERSIZE + layout.body) : 0;
}

// ---- Reading ---------------------------------------------------------------------------

// Reads inside the struct chunk only.
struct Reader
{
    VnStream *stream;
    VnUInt32 left;

    bool Take(VnUInt32 n)
    {
        // Tested before subtracting, because left is unsigned and would wrap to a huge allowance.
        if (n > left)
            return Refuse(vnERRORSHORTREAD);
        left -= n;
        return true;
    }
    bool U32(VnUInt32 *v)
    {
        if (!Take(4))
            return false;
        return VnStreamReadInt32(stream, v, 4) != nullptr || Refuse(vnERRORSHORTREAD);
    }
    bool Words(VnUInt32 *v, VnUInt32 n)
    {
        for (VnUInt32 i = 0; i < n; ++i)
            if (!U32(v + i))
                return false;
        return true;
    }
    bool Bytes(void *p, VnUInt32 n)
    {
        if (!Take(n))
            return false;
        return VnStreamRead(stream, p, n) == n || Refuse(vnERRORSHORTREAD);
    }
    bool Indices(void *p, VnUInt32 n)
    {
        // The doubling could wrap for a large n, so the caller must first check the byte count in
        // 64 bits, as IndexData does.
        if (!Take(2 * n))
            return false;
        return VnStreamReadInt16(stream, p, 2 * n) != nullptr || Refuse(vnERRORSHORTREAD);
    }
};

struct StreamRecord
{
    bool present;
    VnUInt32 stride;
    VnUInt16 elementFlags;
};

StreamRecord StreamOf(const VnUInt32 w[4])
{
    // The stored offset w[1] is dropped along with the upper half of w[3]: both describe the
    // buffer of the writing run, and VertexData gets a new place.
    return {w[0] != 0, w[2], static_cast<VnUInt16>(w[3] & 0xFFFF)};
}

// The native block read into `*slot` of `object` (a geometry or a sector).
struct NativeRead
{
    Reader in;
    void *object;
    VnResEntry **slot;
    const VpMaterialList *materials;   // null: indices kept for the world to resolve
    VnResEntryDestroyNotify notify;    // the block's destroy callback
    VnResEntry *entry = nullptr;
    VpD3D9InstanceHeader *header = nullptr;
    VnUInt32 *pendingMaterials = nullptr;  // sectors: material indices behind the records

    bool Fail()
    {
        // Nothing read from the file is ever a pointer: freeing the block
        // releases only what was made here.
        if (entry)
            VnResourcesFreeResEntry(entry);
        // Cleared because ReadInto calls Fail once more after Run has already done so; the second
        // call must find nothing to free.
        entry = nullptr;
        return false;
    }

    bool Run()
    {
        // An object holds one native block. Overwriting the slot would lose the entry already
        // there.
        if (*slot)
            return Refuse();
        VnUInt32 length = 0;
        if (!FindStruct(&length))
            return false;
        // Narrows the allowance from the whole extension to the struct chunk just found, so later
        // reads cannot run into what follows it.
        in.left = length;
        VnUInt32 platform = 0, size = 0;
        if (!in.U32(&platform) || platform != vpD3D9NATIVEPLATFORM)
            return false;
        if (!in.U32(&size))
            return false;
        VnUInt32 head[16];
        if (size < kHeaderBytes || (size - kHeaderBytes) % kMeshBytes != 0 || size > in.left || !in.Words(head, 16))
            return Refuse(size > in.left ? vnERRORSHORTREAD : kBadValue);
        const VnUInt32 numMeshes = head[1];
        // The mesh count is stored twice and must agree: a size of 136 gives (136 - 64) / 36 = 2,
        // so head[1] must be 2. The upper bound keeps the allocation sizes small.
        if (numMeshes != (size - kHeaderBytes) / kMeshBytes || numMeshes > 0xFFFF)
            return Refuse();
        // The steps follow the order of the data in the stream and cannot be swapped. Allocate
        // comes first because the others fill the block, and Finish last because it needs both the
        // elements and the strides.
        return Allocate(numMeshes) && Fill(head) && Meshes() && Declaration() && IndexData() && VertexData() &&
                   Finish()
                   ? true
                   : Fail();
    }

    // The struct chunk inside the extension's bytes; chunks before it are
    // skipped. Its version is the world's to judge (error source 2).
    bool FindStruct(VnUInt32 *length)
    {
        // Ends for any input: each pass takes at least a chunk header from left, until the struct
        // chunk is found or too little remains.
        for (;;)
        {
            VnUInt32 type = 0, version = 0;
            if (in.left < vnCHUNKHEADERSIZE)
                return Refuse(vnERRORSHORTREAD);
            in.left -= vnCHUNKHEADERSIZE;
            if (!_vnStreamReadChunkHeader(in.stream, &type, length, &version, nullptr))
                return false;
            // Checked before the length is used to skip or to set the allowance, so a chunk cannot
            // claim more than its extension holds.
            if (*length > in.left)
                return Refuse(vnERRORSHORTREAD);
            if (type == vnCHUNKSTRUCT)
                return _vnStreamVersionIsValid(version) || Refuse(vnERRORCHUNKVERSION);
            if (!VnStreamSkip(in.stream, *length))
                return false;
            in.left -= *length;
        }
    }

    bool Allocate(VnUInt32 numMeshes)
    {
        const VnUInt32 data = _vpD3D9InstanceDataSize(numMeshes);
        // One allocation holds the entry, the header with its mesh records and, for a sector, one
        // material index per mesh at the end.
        const size_t extra = materials ? 0 : sizeof(VnUInt32) * numMeshes;
        entry = static_cast<VnResEntry *>(vnMalloc(sizeof(VnResEntry) + data + extra, vpD3D9INSTANCEHINT));
        if (!entry)
            return Refuse(vnERRORMEMORY);
        // Zeroing makes the buffer, declaration and material pointers null, so Fail can free the
        // block after any later step, however much of it was filled.
        std::memset(static_cast<void *>(entry), 0, sizeof(VnResEntry) + data + extra);
        // Leaves out the extra indices on purpose: ResolveSectorMaterials finds them at header +
        // size.
        entry->size = static_cast<VnInt32>(data);
        entry->owner = object;
        entry->ownerRef = slot;
        entry->destroyNotify = notify;
        *slot = entry;
        header = _vpD3D9InstanceHeaderOf(entry);
        header->numMeshes = numMeshes;
        if (!materials)
            pendingMaterials = reinterpret_cast<VnUInt32 *>(reinterpret_cast<VnUInt8 *>(header) + data);
        return true;
    }

    VnUInt32 indexPresent = 0;
    StreamRecord streams[2] = {};

    bool Fill(const VnUInt32 head[16])
    {
        header->serialNumber = head[0];
        // Words 4 to 11 and 13 of the header go unread: the stream records come again before their
        // data, and the declaration is built from its elements.
        indexPresent = head[2];
        header->primType = head[3];
        header->useOffsets = head[12];
        header->totalNumIndex = head[14];
        header->totalNumVertex = head[15];
        // Index presence and index count must tell the same story: a buffer with 0 indices is
        // refused, and so is a count without a buffer.
        if (header->primType > D3DPT_TRIANGLEFAN || (indexPresent != 0) != (header->totalNumIndex != 0))
            return Refuse();
        return true;
    }

    bool Meshes()
    {
        VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
        for (VnUInt32 m = 0; m < header->numMeshes; ++m)
        {
            VnUInt32 w[9];
            if (!in.Words(w, 9))
                return false;
            VpD3D9InstanceMesh &r = meshes[m];
            r.numIndex = w[0];
            r.minVert = w[1];
            r.vertexAlpha = w[3] ? 1 : 0;
            // Holds the writing run's value just until Finish computes it for the new buffer.
            r.baseIndex = w[5];
            r.numVertices = w[6];
            r.startIndex = w[7];
            r.numPrimitives = w[8];
            // The mesh's ranges must lie in the buffers, and its primitives
            // in what its indices (or vertices, unindexed) give.
            const VnUInt64 total = header->totalNumIndex;
            // The sums are made in 64 bits; in 32 bits a start of 0xFFFFFFFF plus 2 would wrap to
            // 1 and pass. Without indices the total is 0, which forces startIndex and numIndex to
            // 0.
            if (static_cast<VnUInt64>(r.startIndex) + r.numIndex > total ||
                static_cast<VnUInt64>(r.minVert) + r.numVertices > header->totalNumVertex ||
                r.numPrimitives > _vpD3D9PrimitiveCount(header->primType, indexPresent ? r.numIndex : r.numVertices))
                return Refuse();
            if (materials)
            {
                // kNoMaterial is tested first, since as a number it lies above any list's count
                // and would be refused.
                if (w[2] != kNoMaterial && w[2] >= static_cast<VnUInt32>(VpMaterialListGetNumMaterials(materials)))
                    return Refuse();
                r.material = w[2] == kNoMaterial ? nullptr
                                                 : VpMaterialListGetMaterial(materials, static_cast<VnInt32>(w[2]));
            }
            else
                pendingMaterials[m] = w[2];
        }
        return true;
    }

    D3DVERTEXELEMENT9 elements[vpD3D9NATIVEMAXELEMENTS];
    VnUInt32 numElements = 0;

    bool Declaration()
    {
        if (!in.U32(&numElements))
            return false;
        if (numElements == 0 || numElements > vpD3D9NATIVEMAXELEMENTS)
            return Refuse();
        for (VnUInt32 i = 0; i < numElements; ++i)
        {
            VnUInt32 w[2];
            if (!in.Words(w, 2))
                return false;
            elements[i] = {static_cast<WORD>(w[0] & 0xFFFF), static_cast<WORD>(w[0] >> 16),
                           static_cast<BYTE>(w[1] & 0xFF),   static_cast<BYTE>(w[1] >> 8 & 0xFF),
                           static_cast<BYTE>(w[1] >> 16 & 0xFF), static_cast<BYTE>(w[1] >> 24)};
        }
        const D3DVERTEXELEMENT9 &last = elements[numElements - 1];
        // Direct3D finds the end of a declaration by this marker and takes no count, so without it
        // VnD3D9CreateVertexDeclaration would be handed an array with no end.
        if (last.Stream != 0xFF || last.Type != D3DDECLTYPE_UNUSED)
            return Refuse();
        return true;
    }

    bool IndexData()
    {
        if (!indexPresent)
            return true;
        const VnUInt32 n = header->totalNumIndex;
        // Checked before the buffer is made, so a false count in a short file fails without
        // allocating anything.
        if (2ull * n > in.left)
            return Refuse(vnERRORSHORTREAD);
        if (!VnD3D9CreateIndexBuffer(n, &header->indexBuffer))
            return Refuse(vnERRORMEMORY);
        void *p = nullptr;
        if (FAILED(header->indexBuffer->Lock(0, 0, &p, 0)) || !p)
            return Refuse();
        // The indices are checked in place, so this must happen before the unlock. On failure the
        // buffer is still unlocked and is left to Fail, as the header already owns it.
        const bool ok = in.Indices(p, n) && IndicesFit(static_cast<const VnUInt16 *>(p));
        header->indexBuffer->Unlock();
        return ok;
    }

    // Every index names a vertex of its mesh's range.
    bool IndicesFit(const VnUInt16 *indices) const
    {
        const VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
        // Indices count from the mesh's first vertex: with minVert 100 and numVertices 20 they run
        // from 0 to 19, and baseIndex adds the rest when drawing. The reads stay in the buffer
        // because Meshes has already checked the ranges.
        for (VnUInt32 m = 0; m < header->numMeshes; ++m)
            for (VnUInt32 i = 0; i < meshes[m].numIndex; ++i)
                if (indices[meshes[m].startIndex + i] >= meshes[m].numVertices)
                    return Refuse();
        return true;
    }

    bool VertexData()
    {
        for (int k = 0; k < 2; ++k)
        {
            VnUInt32 w[4];
            if (!in.Words(w, 4))
                return false;
            streams[k] = StreamOf(w);
            // No data follows an absent stream's record, and its entry in the header stays zero.
            if (!streams[k].present)
                continue;
            VpD3D9VertexStream &s = header->vertexStream[k];
            // A stride the device cannot bind is refused (the shared static
            // space is kept per stride, so any stride would also cost one
            // more kept buffer).
            const VnUInt64 bytes = static_cast<VnUInt64>(header->totalNumVertex) * streams[k].stride;
            // Zero bytes means no vertices or a stride of 0; refusing it also keeps the division
            // by the stride in Finish valid.
            if (bytes == 0 || streams[k].stride > MaxStride())
                return Refuse();
            // As left is a 32-bit value, passing this test also means that bytes fits the cast
            // below.
            if (bytes > in.left)
                return Refuse(vnERRORSHORTREAD);
            s.stride = streams[k].stride;
            s.elementFlags = streams[k].elementFlags;
            const VnUInt32 n = static_cast<VnUInt32>(bytes);
            // Static space even for a morphing geometry: nothing can write a
            // native block again, and a dynamic buffer comes back empty
            // after a device reset.
            if (!VnD3D9CreateVertexBuffer(s.stride, n, &s.vertexBuffer, &s.offset))
                return Refuse(vnERRORMEMORY);
            s.staticBuffer = 1;
            void *p = nullptr;
            if (FAILED(s.vertexBuffer->Lock(s.offset, n, &p, D3DLOCK_NOSYSLOCK)) || !p)
                return Refuse();
            const bool ok = in.Bytes(p, n);
            // Unlocked before the result is tested, so a short read does not leave the shared
            // buffer locked.
            s.vertexBuffer->Unlock();
            if (!ok)
                return false;
        }
        // One stream is enough, whichever it is, but a block without any vertices is refused;
        // Finish relies on this when it picks its stream.
        return streams[0].present || streams[1].present || Refuse();
    }

    // The declaration reads inside the strides of streams that hold data.
    bool ElementsFit() const
    {
        // The last element is left out, being the end marker that Declaration checked. A marker
        // earlier in the array fails here, since its stream number 0xFF is above 1.
        for (VnUInt32 i = 0; i + 1 < numElements; ++i)
        {
            const D3DVERTEXELEMENT9 &e = elements[i];
            // The order matters: the stream number is bounded before it indexes streams, and the
            // type before its size is looked up. A FLOAT3 at offset 12 ends at 24 and so just fits
            // a stride of 24.
            if (e.Stream > 1 || !streams[e.Stream].present || e.Type >= D3DDECLTYPE_UNUSED ||
                e.Offset + _vpD3D9VertexElementSize(e.Type) > streams[e.Stream].stride)
                return Refuse();
        }
        return true;
    }

    bool Finish()
    {
        // Must come before the declaration is created, so that no declaration reaching past its
        // vertices is ever attached to the block.
        if (!ElementsFit())
            return false;
        if (!VnD3D9CreateVertexDeclaration(elements, &header->vertexDeclaration))
            return Refuse(vnERRORMEMORY);
        VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
        const bool both = streams[0].present && streams[1].present;
        const D3DCAPS9 *caps = VnD3D9GetCaps();
        // Two streams lie at unrelated offsets, which one base index cannot express, so each needs
        // its own offset when bound. A single stream can do without, as its offset goes into
        // baseIndex below.
        if (both)
        {
            if (caps && (caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
                header->useOffsets = 1;
        }
        else
            header->useOffsets = 0;
        const VpD3D9VertexStream &one = header->vertexStream[streams[0].present ? 0 : 1];
        for (VnUInt32 m = 0; m < header->numMeshes; ++m)
        {
            meshes[m].vertexShader = nullptr;
            // The stream's offset is turned into vertices: offset 3200, stride 32 and minVert 10
            // give 100 + 10 = 110. This counts on the offset being a multiple of the stride. With
            // two streams minVert stands alone.
            meshes[m].baseIndex = both ? meshes[m].minVert : one.offset / one.stride + meshes[m].minVert;
        }
        // The rest of a longer struct is what a later writer added.
        return in.left == 0 || VnStreamSkip(in.stream, in.left);
    }
};

// Does the same work as the plain callback; its distinct address is the mark of a sector block
// whose materials are still bare indices.
void DestroyPendingSector(VnResEntry *entry) { _vpD3D9DestroyInstanceData(entry); }

bool ReadInto(VnStream *stream, VnInt32 length, void *object, VnResEntry **slot, const VpMaterialList *materials)
{
    NativeRead r{};
    // A negative length becomes 0, which FindStruct refuses as too short for a chunk header.
    r.in = {stream, length > 0 ? static_cast<VnUInt32>(length) : 0};
    r.object = object;
    r.slot = slot;
    r.materials = materials;
    // A block read with a material list is complete at once; one read without gets the pending
    // mark.
    r.notify = materials ? _vpD3D9DestroyInstanceData : DestroyPendingSector;
    if (r.Run())
        return true;
    // Covers the early returns of Run as well, where no entry exists yet and there is nothing to
    // free.
    return r.Fail();
}

// After a world's sectors are read: each freshly read sector block takes its
// materials from the world's list.
VnBool ResolveSectorMaterials(void *object, VnInt32, VnInt32)
{
    auto *world = static_cast<VpWorld *>(object);
    bool ok = true;
    VpWorldForAllWorldSectors(
        world,
        [](VpWorldSector *s, void *data) -> VpWorldSector *
        {
            VnResEntry *e = s->repEntry;
            // Passes over sectors without a block and blocks already resolved, so running this
            // again over the same world changes nothing.
            if (!e || e->destroyNotify != DestroyPendingSector)
                return s;
            const VpWorld *w = static_cast<const VpWorld *>(data);
            VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(e);
            const auto *pending = reinterpret_cast<const VnUInt32 *>(reinterpret_cast<const VnUInt8 *>(h) + e->size);
            VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(h);
            const VnUInt32 n = static_cast<VnUInt32>(VpMaterialListGetNumMaterials(&w->matList));
            for (VnUInt32 m = 0; m < h->numMeshes; ++m)
            {
                // Leaves the block with its pending mark, which is how the second walk learns of
                // the failure.
                if (pending[m] != kNoMaterial && pending[m] >= n)
                    return nullptr;
                meshes[m].material = pending[m] == kNoMaterial
                                         ? nullptr
                                         : VpMaterialListGetMaterial(&w->matList, static_cast<VnInt32>(pending[m]));
            }
            // Changed last, after every mesh has its material: from here on the block counts as
            // resolved and its trailing indices are not read again.
            e->destroyNotify = _vpD3D9DestroyInstanceData;
            return s;
        },
        world);
    // The first walk reports nothing itself. This one looks for blocks still marked pending,
    // whether their own index was bad or the walk never reached them.
    VpWorldForAllWorldSectors(
        world,
        [](VpWorldSector *s, void *data) -> VpWorldSector *
        {
            if (s->repEntry && s->repEntry->destroyNotify == DestroyPendingSector)
                *static_cast<bool *>(data) = false;
            return s;
        },
        &ok);
    return ok ? 1 : static_cast<VnBool>(Refuse());
}

const VpWorld *NativeWorldOf(const VpWorldSector *sector)
{
    // A sector carries no native flag that is tested here, so the world's flag decides; a sector
    // without a world counts as not native.
    const VpWorld *w = VpWorldSectorGetWorld(sector);
    return w && (w->flags & vpGEOMETRYNATIVE) ? w : nullptr;
}
} // namespace

VnBool _vpD3D9NativeDataRegister()
{
    // Each plugin is registered before its stream callbacks, and the first failure stops the
    // chain. The plugins ask for 0 bytes of their own, since the data hangs on repEntry. The
    // world's plugin has no read callback here; it is there to carry ResolveSectorMaterials, which
    // needs the complete world.
    return VpGeometryRegisterPlugin(0, vpIDD3D9NATIVEDATA, nullptr, nullptr, nullptr) >= 0 &&
           VpGeometryRegisterPluginStream(vpIDD3D9NATIVEDATA, _vpD3D9NativeGeometryStreamRead,
                                          _vpD3D9NativeGeometryStreamWrite, _vpD3D9NativeGeometryStreamGetSize) >= 0 &&
           VpWorldSectorRegisterPlugin(0, vpIDD3D9NATIVEDATA, nullptr, nullptr, nullptr) >= 0 &&
           VpWorldSectorRegisterPluginStream(vpIDD3D9NATIVEDATA, _vpD3D9NativeWorldSectorStreamRead,
                                             _vpD3D9NativeWorldSectorStreamWrite,
                                             _vpD3D9NativeWorldSectorStreamGetSize) >= 0 &&
           VpWorldRegisterPlugin(0, vpIDD3D9NATIVEDATA, nullptr, nullptr, nullptr) >= 0 &&
           _vnPluginRegistryAddPluginStreamAlwaysCallBack(&worldTKList, vpIDD3D9NATIVEDATA, ResolveSectorMaterials) >=
               0;
}

VnStream *_vpD3D9NativeGeometryStreamWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const auto *g = static_cast<const VpGeometry *>(object);
    // Having nothing to write is a success, so the stream is returned; null is kept for failure.
    // The size callback tests the same condition and must stay in step with this one.
    if (!(g->flags & vpGEOMETRYNATIVE) || !g->repEntry)
        return stream;
    return WriteBlock(stream, BlockOf(g->repEntry), &g->matList) ? stream : nullptr;
}

VnInt32 _vpD3D9NativeGeometryStreamGetSize(const void *object, VnInt32, VnInt32)
{
    const auto *g = static_cast<const VpGeometry *>(object);
    if (!(g->flags & vpGEOMETRYNATIVE) || !g->repEntry)
        return 0;
    return SizeOfBlock(BlockOf(g->repEntry));
}

VnStream *_vpD3D9NativeGeometryStreamRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    auto *g = static_cast<VpGeometry *>(object);
    // The geometry's own list resolves the materials during the read, so it must be filled before
    // its extensions are read.
    return ReadInto(stream, length, g, &g->repEntry, &g->matList) ? stream : nullptr;
}

VnStream *_vpD3D9NativeWorldSectorStreamWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const auto *s = static_cast<const VpWorldSector *>(object);
    const VpWorld *w = NativeWorldOf(s);
    // The world is needed twice here: for its native flag and for the material list that the mesh
    // indices refer to.
    if (!w || !s->repEntry)
        return stream;
    return WriteBlock(stream, BlockOf(s->repEntry), &w->matList) ? stream : nullptr;
}

VnInt32 _vpD3D9NativeWorldSectorStreamGetSize(const void *object, VnInt32, VnInt32)
{
    const auto *s = static_cast<const VpWorldSector *>(object);
    // Applies the same test as the write callback, so a sector that writes nothing also announces
    // 0 bytes.
    return NativeWorldOf(s) && s->repEntry ? SizeOfBlock(BlockOf(s->repEntry)) : 0;
}

VnStream *_vpD3D9NativeWorldSectorStreamRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    // The world is not known yet while its sectors are read: the material
    // indices wait behind the records until the world's extensions are read.
    auto *s = static_cast<VpWorldSector *>(object);
    return ReadInto(stream, length, s, &s->repEntry, nullptr) ? stream : nullptr;
}
