// Native texture bodies of texture dictionaries: each texture stored in the
// device's own pixel layout (levels with tight rows, as the locked surfaces
// hold them) so that it loads without conversion. These are the device's
// standard functions 25 (size), 26 (read) and 27 (write).
#pragma once

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/batypes.h"

constexpr VnUInt32 vnD3D9NATIVEPLATFORMID = 9;
// The texture block (platform, filter word, two names) and the raster block.
constexpr VnUInt32 vnD3D9NATIVETEXTUREBLOCK = 72;
constexpr VnUInt32 vnD3D9NATIVERASTERBLOCK = 16;

// Flags byte of the raster block.
constexpr VnUInt8 vnD3D9NATIVEALPHA = 0x1;
constexpr VnUInt8 vnD3D9NATIVECUBE = 0x2;
constexpr VnUInt8 vnD3D9NATIVEAUTOMIPMAP = 0x4;
constexpr VnUInt8 vnD3D9NATIVECOMPRESSED = 0x8;

// (i32 *size, VnTexture *texture, 0) -> 1: the struct chunk's size with its
// 12-byte header; 0 when a level cannot be locked.
VnInt32 _vnD3D9NativeTextureGetSize(void *size, void *texture, VnInt32 unused);
// (VnStream *stream, VnTexture *texture, length) -> 1 or 0.
VnInt32 _vnD3D9NativeTextureWrite(void *stream, void *texture, VnInt32 length);
// (VnStream *stream, VnTexture **out, length of the enclosing chunk or 0) -> 1
// or 0; on success *out is the new texture. Nothing is left allocated on 0.
VnInt32 _vnD3D9NativeTextureRead(void *stream, void *out, VnInt32 length);

// Writes entries 25, 26 and 27 into a standard-function table.
void _vnD3D9NativeTextureInstallStandards(VnStandardFunction *table);
