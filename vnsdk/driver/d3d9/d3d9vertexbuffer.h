// Vertex memory of the Direct3D 9 driver: static space shared per stride in
// large managed buffers (first fit, neighbours merged on release), a pool of
// exact-size dynamic buffers kept for reuse, and four rotating dynamic
// buffers through which per-frame geometry streams (DISCARD on a slot's first
// lock of a frame, NOOVERWRITE for appends).
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/plcore/batypes.h"

constexpr VnUInt32 vnD3D9STATICBUFFERSIZE = 0x20000;
constexpr VnUInt32 vnD3D9DYNAMICSLOTSIZE = 0x40000;
constexpr VnUInt32 vnD3D9DYNAMICSLOTS = 4;

VnBool VnD3D9CreateVertexBuffer(VnUInt32 stride, VnUInt32 size, IDirect3DVertexBuffer9 **buffer,
                                VnUInt32 *offset);
void VnD3D9DestroyVertexBuffer(VnUInt32 stride, VnUInt32 size, IDirect3DVertexBuffer9 *buffer,
                               VnUInt32 offset);

// `buffer` is the owner's pointer: it receives the buffer and is kept up to
// date across device resets.
VnBool VnD3D9CreateDynamicVertexBuffer(VnUInt32 size, IDirect3DVertexBuffer9 **buffer);
void VnD3D9DestroyDynamicVertexBuffer(IDirect3DVertexBuffer9 *buffer);

VnBool VnD3D9DynamicVertexBufferLock(VnUInt32 stride, VnUInt32 vertexCount, IDirect3DVertexBuffer9 **buffer,
                                     void **data, VnUInt32 *baseVertexIndex);
VnBool VnD3D9DynamicVertexBufferUnlock(IDirect3DVertexBuffer9 *buffer);
// After every Present: all slots empty, the next slot becomes current.
void _vnD3D9DynamicVertexBufferNextFrame();

VnBool _vnD3D9VertexBufferOpen();
void _vnD3D9VertexBufferClose();
void _vnD3D9VertexBufferRelease();
VnBool _vnD3D9VertexBufferRestore();
VnBool _vnD3D9DynamicVertexBufferCreate();

// For tests: a rotating slot's state and the current slot.
struct VnD3D9DynamicSlotInfo
{
    VnUInt32 used;
    VnUInt32 capacity;
    IDirect3DVertexBuffer9 *buffer;
};
VnD3D9DynamicSlotInfo _vnD3D9DynamicVertexBufferGetSlot(VnUInt32 slot);
VnUInt32 _vnD3D9DynamicVertexBufferGetCurrentSlot();
// Free blocks of a stride: count, and the block at `index` in list order.
VnUInt32 _vnD3D9VertexBufferCountFreeBlocks(VnUInt32 stride);
VnBool _vnD3D9VertexBufferGetFreeBlock(VnUInt32 stride, VnUInt32 index, IDirect3DVertexBuffer9 **buffer,
                                       VnUInt32 *offset, VnUInt32 *size);
