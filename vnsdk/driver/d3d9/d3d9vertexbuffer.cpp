// Vertex memory of the Direct3D 9 driver.
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
// Hands out vertex memory in two ways. Static space is cut from managed buffers grouped by stride,
// with free ranges kept in lists and joined when they touch. Dynamic buffers are whole buffers in
// a pool that are marked free and used again; the rotating slots borrow theirs from it and append
// one lock after another until a discard starts them over. Record nodes come from free lists, so
// _vnD3D9VertexBufferOpen must run first. Around a device reset, release drops the default-pool
// buffers and restore makes them again through the owner pointers.
constexpr VnUInt32 kHint = 0x40411;

// A range of a static buffer that is not handed out. Linked both ways so that UnlinkBlock can take
// it from the middle of the list.
struct FreeBlock
{
    VnUInt32 offset;
    VnUInt32 size;
    IDirect3DVertexBuffer9 *buffer;
    FreeBlock *next;
    FreeBlock *prev;
};

// Keeps a static buffer reachable for release at close, even when it is fully handed out and no
// free block names it.
struct BufferEntry
{
    IDirect3DVertexBuffer9 *buffer;
    BufferEntry *next;
};

// Buffers are not shared between strides, so offsets stay multiples of the stride as long as
// callers ask for whole vertices.
struct StrideRecord
{
    VnUInt32 stride;
    FreeBlock *freeBlocks;
    BufferEntry *buffers;
    StrideRecord *next;
};

struct PoolRecord
{
    VnUInt32 size;
    VnUInt32 inUse;
    IDirect3DVertexBuffer9 *buffer;
    // Address of the holder's own pointer, which is cleared on release and filled again on
    // restore. It must stay valid while the record is in use.
    IDirect3DVertexBuffer9 **owner;
    PoolRecord *next;
};

// The used count is where the last successful lock ended. A slot may have capacity 0 and no
// buffer; the first lock that reaches it then makes one.
struct Slot
{
    VnUInt32 used;
    VnUInt32 capacity;
    IDirect3DVertexBuffer9 *buffer;
};

VnFreeList *strideList = nullptr;
VnFreeList *blockList = nullptr;
VnFreeList *bufferList = nullptr;
VnFreeList *poolList = nullptr;
StrideRecord *strides = nullptr;
PoolRecord *pool = nullptr;
Slot slots[vnD3D9DYNAMICSLOTS];
VnUInt32 currentSlot = 0;

// Decides where dynamic buffers live and how many slots are filled at the start. Missing caps
// count as no hardware support.
bool HardwareTL()
{
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    return caps && (caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
}

template <typename T>
T *Alloc(VnFreeList *list)
{
    return list ? static_cast<T *>(vnFreeListAlloc(list, kHint)) : nullptr;
}

// RoundUp(100, 32) is 128. The multiple must not be 0.
VnUInt32 RoundUp(VnUInt32 value, VnUInt32 multiple) { return (value + multiple - 1) / multiple * multiple; }

StrideRecord *FindStride(VnUInt32 stride)
{
    for (StrideRecord *r = strides; r; r = r->next)
        if (r->stride == stride)
            return r;
    return nullptr;
}

// A block without a predecessor is the head, so the record's pointer moves instead. The node is
// freed here, so callers must be done with its values.
void UnlinkBlock(StrideRecord *record, FreeBlock *block)
{
    if (block->prev)
        block->prev->next = block->next;
    else
        record->freeBlocks = block->next;
    if (block->next)
        block->next->prev = block->prev;
    vnFreeListFree(blockList, block);
}

// New blocks go to the front, so the range freed last is tried first. Without a node the result is
// null and the list is unchanged.
FreeBlock *PushBlock(StrideRecord *record, IDirect3DVertexBuffer9 *buffer, VnUInt32 offset, VnUInt32 size)
{
    FreeBlock *block = Alloc<FreeBlock>(blockList);
    if (!block)
        return nullptr;
    *block = {offset, size, buffer, record->freeBlocks, nullptr};
    if (record->freeBlocks)
        record->freeBlocks->prev = block;
    record->freeBlocks = block;
    return block;
}

// A free block of the same buffer that touches [offset, offset + size),
// other than `skip`.
FreeBlock *FindNeighbour(StrideRecord *record, IDirect3DVertexBuffer9 *buffer, VnUInt32 offset, VnUInt32 size,
                         const FreeBlock *skip)
{
    for (FreeBlock *b = record->freeBlocks; b; b = b->next)
        if (b != skip && b->buffer == buffer && (b->offset + b->size == offset || b->offset == offset + size))
            return b;
    return nullptr;
}

// Expects ranges that touch. A block at 0 of size 64 joined with 32 bytes at 64 grows to 96; a
// block at 64 joined with 64 bytes at 0 moves its start to 0.
void Join(FreeBlock *into, VnUInt32 offset, VnUInt32 size)
{
    if (into->offset + into->size == offset)
        into->size += size;
    else
    {
        into->offset = offset;
        into->size += size;
    }
}

void ReleaseBuffer(IDirect3DVertexBuffer9 *&buffer)
{
    if (buffer)
        buffer->Release();
    buffer = nullptr;
}

HRESULT CreateDynamicBuffer(VnUInt32 size, IDirect3DVertexBuffer9 **out)
{
    if (!_vnD3D9Device)
        return D3DERR_INVALIDCALL;
    // Direct3D wants default-pool buffers released before a device reset, while system-memory ones
    // outlive it. Release and restore branch on the same test.
    const D3DPOOL where = HardwareTL() ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
    return _vnD3D9Device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, where, out, nullptr);
}

PoolRecord *FindPoolRecord(const IDirect3DVertexBuffer9 *buffer)
{
    for (PoolRecord *r = pool; r; r = r->next)
        if (r->buffer == buffer)
            return r;
    return nullptr;
}

void DestroyStatic()
{
    while (strides)
    {
        StrideRecord *r = strides;
        strides = r->next;
        while (r->freeBlocks)
            UnlinkBlock(r, r->freeBlocks);
        while (r->buffers)
        {
            BufferEntry *e = r->buffers;
            r->buffers = e->next;
            ReleaseBuffer(e->buffer);
            vnFreeListFree(bufferList, e);
        }
        vnFreeListFree(strideList, r);
    }
}

void DestroyPool()
{
    // The slots only borrow buffers whose reference the pool holds, so they are emptied without a
    // release.
    for (Slot &s : slots)
        s = {0, 0, nullptr};
    while (pool)
    {
        PoolRecord *r = pool;
        pool = r->next;
        ReleaseBuffer(r->buffer);
        if (r->owner)
            *r->owner = nullptr;
        vnFreeListFree(poolList, r);
    }
}

void DestroyList(VnFreeList *&list)
{
    if (list)
        VnFreeListDestroy(list);
    list = nullptr;
}

// The slot that serves `size` bytes and the offset in it (rotating buffers).
VnUInt32 ChooseOffset(VnUInt32 stride, VnUInt32 size)
{
    // Without hardware transform each lock starts at 0 of the current slot, which makes it a
    // discard.
    if (!HardwareTL())
        return 0;
    const auto fits = [&](VnUInt32 slot, VnUInt32 *offset) {
        *offset = RoundUp(slots[slot].used, stride);
        // The offset is tested first so that the subtraction cannot wrap. Stride 32 with 100 bytes
        // used gives offset 128, and in a capacity of 1024 up to 896 bytes then fit.
        return *offset <= slots[slot].capacity && size <= slots[slot].capacity - *offset;
    };
    VnUInt32 offset = 0;
    if (fits(currentSlot, &offset))
        return offset;
    for (VnUInt32 slot = 0; slot < vnD3D9DYNAMICSLOTS; ++slot)
    {
        if (slot == currentSlot)
            continue;
        if (fits(slot, &offset))
        {
            currentSlot = slot;
            return offset;
        }
    }
    // Nothing fits, so the next slot starts over at 0. The lock then discards its contents, or
    // grows the buffer first if the request exceeds its capacity.
    currentSlot = (currentSlot + 1) % vnD3D9DYNAMICSLOTS;
    return 0;
}
} // namespace

// ---- Static space --------------------------------------------------------------

VnBool VnD3D9CreateVertexBuffer(VnUInt32 stride, VnUInt32 size, IDirect3DVertexBuffer9 **buffer, VnUInt32 *offset)
{
    if (!buffer || !offset || stride == 0 || size == 0 || !_vnD3D9Device)
        return 0;
    StrideRecord *record = FindStride(stride);
    bool newRecord = false;
    if (!record)
    {
        record = Alloc<StrideRecord>(strideList);
        if (!record)
            return 0;
        *record = {stride, nullptr, nullptr, strides};
        strides = record;
        newRecord = true;
    }
    // First fit: the first block that is large enough serves the request from its front.
    FreeBlock *block = record->freeBlocks;
    while (block && block->size < size)
        block = block->next;
    if (!block)
    {
        const VnUInt32 defaultSize = RoundUp(vnD3D9STATICBUFFERSIZE, stride);
        // A request above the rounded default gets a buffer of just its own size.
        const VnUInt32 bytes = size > defaultSize ? size : defaultSize;
        IDirect3DVertexBuffer9 *created = nullptr;
        // The list node is taken before the device buffer is made, so once the free block exists
        // nothing more can fail.
        BufferEntry *entry = Alloc<BufferEntry>(bufferList);
        if (entry && SUCCEEDED(_vnD3D9Device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                                                   &created, nullptr)) && created)
            block = PushBlock(record, created, 0, bytes);
        if (!block)
        {
            ReleaseBuffer(created);
            if (entry)
                vnFreeListFree(bufferList, entry);
            if (newRecord)
            {
                // The new record is still the head of the list here, so this one step unlinks it.
                strides = record->next;
                vnFreeListFree(strideList, record);
            }
            return 0;
        }
        *entry = {created, record->buffers};
        record->buffers = entry;
    }
    *buffer = block->buffer;
    *offset = block->offset;
    // 1024 bytes taken from a block of 4096 at 0 leave 3072 at 1024. A block that reaches size 0
    // is removed.
    block->offset += size;
    block->size -= size;
    if (block->size == 0)
        UnlinkBlock(record, block);
    return 1;
}

// Returns the range for reuse; the device buffer itself stays until close. Stride, size and offset
// must be those of the creation, since nothing here records what was handed out.
void VnD3D9DestroyVertexBuffer(VnUInt32 stride, VnUInt32 size, IDirect3DVertexBuffer9 *buffer, VnUInt32 offset)
{
    StrideRecord *record = FindStride(stride);
    if (!record || !buffer || size == 0)
        return;
    FreeBlock *joined = FindNeighbour(record, buffer, offset, size, nullptr);
    if (!joined)
    {
        PushBlock(record, buffer, offset, size);
        return;
    }
    Join(joined, offset, size);
    // A returned range can close the gap between two free blocks. With 0 to 96 and 192 to 288
    // free, returning 96 to 192 first extends one of them, and this loop then merges the other
    // into a single block of 288.
    while (FreeBlock *other = FindNeighbour(record, buffer, joined->offset, joined->size, joined))
    {
        Join(joined, other->offset, other->size);
        UnlinkBlock(record, other);
    }
}

// ---- Dynamic pool ----------------------------------------------------------------

VnBool VnD3D9CreateDynamicVertexBuffer(VnUInt32 size, IDirect3DVertexBuffer9 **buffer)
{
    if (!buffer || size == 0)
        return 0;
    PoolRecord *largest = nullptr;
    for (PoolRecord *r = pool; r; r = r->next)
    {
        if (r->inUse)
            continue;
        // Only a free buffer of exactly this size is handed out as it is.
        if (r->size == size && r->buffer)
        {
            r->inUse = 1;
            r->owner = buffer;
            *buffer = r->buffer;
            return 1;
        }
        if (!largest || r->size > largest->size)
            largest = r;
    }
    PoolRecord *record = largest;
    // Without an exact match the largest free record gives up its buffer for one of the new size.
    // A record is added only when none is free, which keeps the pool from growing with each new
    // size.
    if (record)
        ReleaseBuffer(record->buffer);
    else
    {
        record = Alloc<PoolRecord>(poolList);
        if (!record)
            return 0;
        *record = {0, 0, nullptr, nullptr, pool};
        pool = record;
    }
    *buffer = nullptr;
    if (FAILED(CreateDynamicBuffer(size, buffer)) || !*buffer)
    {
        *buffer = nullptr;
        return 0;
    }
    record->size = size;
    record->inUse = 1;
    record->owner = buffer;
    record->buffer = *buffer;
    return 1;
}

// Marks the record free but keeps the device buffer for the next request. The caller's pointer is
// not cleared, and a buffer that the pool does not know is ignored.
void VnD3D9DestroyDynamicVertexBuffer(IDirect3DVertexBuffer9 *buffer)
{
    if (!buffer)
        return;
    PoolRecord *record = FindPoolRecord(buffer);
    if (!record)
        return;
    record->inUse = 0;
    record->owner = nullptr;
}

// ---- Rotating buffers ------------------------------------------------------------

VnBool VnD3D9DynamicVertexBufferLock(VnUInt32 stride, VnUInt32 vertexCount, IDirect3DVertexBuffer9 **buffer,
                                     void **data, VnUInt32 *baseVertexIndex)
{
    if (!buffer || !data || !baseVertexIndex || stride == 0 || vertexCount == 0)
        return 0;
    // Multiplied in 64 bits: stride 64 times 0x4000000 vertices would wrap to 0 in 32.
    const VnUInt64 wide = static_cast<VnUInt64>(stride) * vertexCount;
    if (wide > 0x7FFFFFFFu)
        return 0;
    const VnUInt32 size = static_cast<VnUInt32>(wide);
    const VnUInt32 offset = ChooseOffset(stride, size);
    Slot &slot = slots[currentSlot];
    if (size > slot.capacity || !slot.buffer)
    {
        // The old buffer goes back first, so the creation below can replace that very record.
        VnD3D9DestroyDynamicVertexBuffer(slot.buffer);
        slot.buffer = nullptr;
        slot.capacity = size > slot.capacity ? size : slot.capacity;
        if (!VnD3D9CreateDynamicVertexBuffer(slot.capacity, &slot.buffer))
        {
            // With no capacity and no buffer, the next lock that lands here tries again with the
            // size it needs.
            slot.capacity = 0;
            return 0;
        }
    }
    *buffer = slot.buffer;
    // A discard gives fresh memory, so draws still reading the old contents are not disturbed.
    if (offset == 0)
    {
        if (FAILED(slot.buffer->Lock(0, size, data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK)))
            return 0;
        slot.used = size;
        *baseVertexIndex = 0;
        return 1;
    }
    // The no-overwrite flag promises not to touch vertices handed out since the last discard. That
    // holds because the offset starts at or after the used count.
    if (FAILED(slot.buffer->Lock(offset, size, data, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK)))
        return 0;
    // Moved only after the lock succeeded. The offset is a multiple of the stride, so the division
    // is exact: 128 / 32 gives base vertex 4.
    slot.used = offset + size;
    *baseVertexIndex = offset / stride;
    return 1;
}

VnBool VnD3D9DynamicVertexBufferUnlock(IDirect3DVertexBuffer9 *buffer)
{
    return buffer && SUCCEEDED(buffer->Unlock()) ? 1 : 0;
}

// With nothing counted as used, the next lock in each slot starts at 0 and discards.
void _vnD3D9DynamicVertexBufferNextFrame()
{
    for (Slot &s : slots)
        s.used = 0;
    currentSlot = (currentSlot + 1) % vnD3D9DYNAMICSLOTS;
}

VnBool _vnD3D9DynamicVertexBufferCreate()
{
    currentSlot = 0;
    // Slots past this count stay empty until a lock reaches them.
    const VnUInt32 filled = HardwareTL() ? vnD3D9DYNAMICSLOTS : 1;
    for (VnUInt32 i = 0; i < vnD3D9DYNAMICSLOTS; ++i)
    {
        Slot &s = slots[i];
        s = {0, 0, nullptr};
        if (i >= filled)
            continue;
        s.capacity = vnD3D9DYNAMICSLOTSIZE;
        if (!VnD3D9CreateDynamicVertexBuffer(vnD3D9DYNAMICSLOTSIZE, &s.buffer))
        {
            s.capacity = 0;
            return 0;
        }
    }
    return 1;
}

// ---- Life cycle ------------------------------------------------------------------

VnBool _vnD3D9VertexBufferOpen()
{
    // Closing first lets a repeated open start from nothing; close copes with lists that were not
    // created.
    _vnD3D9VertexBufferClose();
    strideList = VnFreeListCreate(sizeof(StrideRecord), 16, 0, kHint);
    blockList = VnFreeListCreate(sizeof(FreeBlock), 100, 0, kHint);
    bufferList = VnFreeListCreate(sizeof(BufferEntry), 100, 0, kHint);
    poolList = VnFreeListCreate(sizeof(PoolRecord), 42, 0, kHint);
    if (!strideList || !blockList || !bufferList || !poolList)
    {
        _vnD3D9VertexBufferClose();
        return 0;
    }
    // The result does not decide the open: a slot left without a buffer gets one from the first
    // lock that reaches it.
    _vnD3D9DynamicVertexBufferCreate();
    return 1;
}

// Pool and static records go before the lists, because their nodes are handed back to those lists.
void _vnD3D9VertexBufferClose()
{
    DestroyPool();
    DestroyStatic();
    currentSlot = 0;
    DestroyList(strideList);
    DestroyList(blockList);
    DestroyList(bufferList);
    DestroyList(poolList);
}

// Slots give their pool records back, since restore fills them afresh. Other holders keep record
// and owner, and just their pointer is cleared until the buffer exists again.
void _vnD3D9VertexBufferRelease()
{
    currentSlot = 0;
    for (Slot &s : slots)
    {
        if (PoolRecord *r = s.buffer ? FindPoolRecord(s.buffer) : nullptr)
        {
            r->inUse = 0;
            r->owner = nullptr;
        }
        s = {0, 0, nullptr};
    }
    // System-memory buffers stay in the pool, where the slots can find them again by size.
    if (!HardwareTL())
        return;
    for (PoolRecord *r = pool; r; r = r->next)
    {
        ReleaseBuffer(r->buffer);
        if (r->owner)
            *r->owner = nullptr;
    }
}

VnBool _vnD3D9VertexBufferRestore()
{
    if (HardwareTL())
    {
        for (PoolRecord *r = pool; r; r = r->next)
        {
            // Skipping records that have a buffer lets a call after a failure go on where the last
            // one stopped.
            if (r->buffer)
                continue;
            if (FAILED(CreateDynamicBuffer(r->size, &r->buffer)) || !r->buffer)
            {
                r->buffer = nullptr;
                return 0;
            }
            if (r->owner)
                *r->owner = r->buffer;
        }
    }
    // Comes after the pool so that the slots can take rebuilt free buffers of their size.
    return _vnD3D9DynamicVertexBufferCreate();
}

// ---- Inspection ------------------------------------------------------------------

VnD3D9DynamicSlotInfo _vnD3D9DynamicVertexBufferGetSlot(VnUInt32 slot)
{
    if (slot >= vnD3D9DYNAMICSLOTS)
        return {0, 0, nullptr};
    return {slots[slot].used, slots[slot].capacity, slots[slot].buffer};
}

VnUInt32 _vnD3D9DynamicVertexBufferGetCurrentSlot() { return currentSlot; }

VnUInt32 _vnD3D9VertexBufferCountFreeBlocks(VnUInt32 stride)
{
    const StrideRecord *r = FindStride(stride);
    VnUInt32 n = 0;
    for (const FreeBlock *b = r ? r->freeBlocks : nullptr; b; b = b->next)
        ++n;
    return n;
}

// The index counts from the head of the list, so it is no lasting name for a block: creating and
// destroying reorder the list. The outputs are untouched when the result is 0.
VnBool _vnD3D9VertexBufferGetFreeBlock(VnUInt32 stride, VnUInt32 index, IDirect3DVertexBuffer9 **buffer,
                                       VnUInt32 *offset, VnUInt32 *size)
{
    const StrideRecord *r = FindStride(stride);
    const FreeBlock *b = r ? r->freeBlocks : nullptr;
    for (; b && index; --index)
        b = b->next;
    if (!b)
        return 0;
    *buffer = b->buffer;
    *offset = b->offset;
    *size = b->size;
    return 1;
}
