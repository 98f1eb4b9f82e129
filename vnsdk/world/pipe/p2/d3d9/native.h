// Native world data (extension 0x510): a geometry or world sector written to
// and read from a stream as already instanced data, so that it needs no
// instancing after loading. Written only for a native geometry, or a sector
// of a native world, that has instanced data.
//
// Body of the extension chunk, every integer little-endian, field by field:
//   struct chunk header (type 1, length of the rest, version stamp)
//   u32 platform 9
//   u32 S = 64 + 36 x mesh count
//   S bytes of records:
//     header: u32 serial number, u32 mesh count, u32 index buffer present,
//             u32 primitive type, 2 x stream, u32 use offsets,
//             u32 declaration present, u32 total index count,
//             u32 total vertex count
//     stream: u32 vertex buffer present, u32 offset, u32 stride,
//             u16 element flags, u8 static, u8 keep
//     mesh:   u32 index count, u32 minimum vertex, u32 material index (in the
//             geometry's list, or the world's for a sector), u32 vertex alpha,
//             u32 vertex shader present, u32 base index, u32 vertex count,
//             u32 start index, u32 primitive count
//   u32 element count N (end marker included, at most 20)
//   N x {u16 stream, u16 offset, u8 type, u8 method, u8 usage, u8 usage index}
//   2 x total index count bytes of u16 indices, when an index buffer is present
//   per stream, twice: its 16 record bytes again, then total vertex count x
//     stride bytes of vertex data when its buffer is present
// A "present" word is 1 or 0; in the first record copy of the streams it
// only repeats what the second says.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnStream;

constexpr VnUInt32 vpIDD3D9NATIVEDATA = 0x510;
constexpr VnUInt32 vpD3D9NATIVEPLATFORM = 9;
// Vertex elements a native block may declare, end marker included.
constexpr VnUInt32 vpD3D9NATIVEMAXELEMENTS = 20;

// Registers the extension's streams on geometries and world sectors (and
// on worlds, whose read ties the sectors' materials to the world's list).
VnBool _vpD3D9NativeDataRegister();

VnStream *_vpD3D9NativeGeometryStreamWrite(VnStream *stream, VnInt32 length, const void *geometry, VnInt32 offset,
                                           VnInt32 size);
VnStream *_vpD3D9NativeGeometryStreamRead(VnStream *stream, VnInt32 length, void *geometry, VnInt32 offset,
                                          VnInt32 size);
VnInt32 _vpD3D9NativeGeometryStreamGetSize(const void *geometry, VnInt32 offset, VnInt32 size);
VnStream *_vpD3D9NativeWorldSectorStreamWrite(VnStream *stream, VnInt32 length, const void *sector,
                                              VnInt32 offset, VnInt32 size);
VnStream *_vpD3D9NativeWorldSectorStreamRead(VnStream *stream, VnInt32 length, void *sector, VnInt32 offset,
                                             VnInt32 size);
VnInt32 _vpD3D9NativeWorldSectorStreamGetSize(const void *sector, VnInt32 offset, VnInt32 size);
