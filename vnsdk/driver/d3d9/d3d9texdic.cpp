// Native texture bodies: size, writer and reader of the struct chunk that a
// dictionary's texture-native chunk holds.
#include "vnsdk/driver/d3d9/d3d9texdic.h"

#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9dxttex.h"
#include "vnsdk/driver/d3d9/d3d9links.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Stores a texture as a struct chunk of device pixels and builds it again from one. The body runs
// texture block, raster block, palette, then a 32-bit byte count and the pixels for each stored
// level of each face. Size and write both walk the levels through ForEachStoredLevel, so the
// length in the chunk header agrees with what follows. Reading counts the struct's length down in
// a ChunkReader and checks header, device limits and least length before it makes a raster. The
// selected face and the locked level are state of the raster, so helpers that measure a level need
// it locked.
constexpr VnInt32 kMaxLevels = 16;

void RecordError(VnInt32 code)
{
    _vnErrorRecord(vnIDCORE, code);
}

// The 4-bit flag is tested first, so a format with both palette flags counts 128 bytes. With 0,
// WritePalette and ReadPalette succeed without locking anything.
VnUInt32 PaletteBytes(VnInt32 rasterFormat)
{
    if (rasterFormat & vnRASTERFORMATPAL4)
        return 128;
    return (rasterFormat & vnRASTERFORMATPAL8) ? 1024 : 0;
}

bool GeneratesOwnLevels(const VnRaster *raster)
{
    return (VnD3D9RasterGetExt(raster)->autoMipmapAndCompression & vnD3D9RASTERAUTOMIPMAP) != 0;
}

// The mask is needed because the high nibble of the same byte holds the selected face.
bool IsCube(const VnRaster *raster)
{
    return (VnD3D9RasterGetExt(raster)->cube & 0x0F) != 0;
}

// Compression is read from the high nibble alone, the part that CreateRaster clears for rasters
// made without it.
bool IsCompressed(const VnRaster *raster)
{
    return (VnD3D9RasterGetExt(raster)->autoMipmapAndCompression & 0xF0) != 0;
}

// Puts the face number in the high nibble and keeps the cube mark below it: with a low nibble of
// 1, face 5 gives 0x51. The loops over faces set it back to 0 when they end.
void SetFace(VnRaster *raster, VnUInt32 face)
{
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    ext->cube = static_cast<VnUInt8>((ext->cube & 0x0F) | (face << 4));
}

// Bytes the locked level holds: pitch x rows (rows of 4-texel blocks for DXT,
// a partial block counting whole).
VnUInt64 LockedLevelBytes(const VnRaster *raster)
{
    const VnUInt32 h = static_cast<VnUInt32>(VnRasterGetHeight(raster));
    // A compressed level 10 texels high has (10 + 3) / 4 = 3 block rows. The product below is
    // taken in 64 bits so that it cannot wrap.
    const VnUInt32 rows = IsCompressed(raster) ? (h + 3) / 4 : h;
    return VnUInt64(static_cast<VnUInt32>(VnRasterGetStride(raster))) * rows;
}

// When the device generates the lower levels, only level 0 is stored; the reader makes the same
// choice from the header flag. A count below 1 becomes 0, which ForEachStoredLevel reports as
// failure.
VnInt32 StoredLevels(VnRaster *raster)
{
    if (GeneratesOwnLevels(raster))
        return 1;
    const VnInt32 levels = VnRasterGetNumLevels(raster);
    return levels < 1 ? 0 : levels;
}

// Calls fn(face, level) for every stored level with the level locked for
// reading; stops at the first failure.
template <typename Fn> bool ForEachStoredLevel(VnRaster *raster, Fn fn)
{
    const VnInt32 levels = StoredLevels(raster);
    if (levels == 0)
        return false;
    const VnUInt32 faces = IsCube(raster) ? 6 : 1;
    bool ok = true;
    for (VnUInt32 face = 0; face < faces && ok; ++face)
    {
        SetFace(raster, face);
        for (VnInt32 level = 0; level < levels && ok; ++level)
        {
            if (!VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKREAD))
            {
                ok = false;
                break;
            }
            // The callback gets no arguments: it reads height, stride and pixels of the level that
            // is locked at this moment. The unlock follows whether it succeeded or not.
            ok = fn();
            VnRasterUnlock(raster);
        }
    }
    // Reached after a failure in the loop too, so the raster does not stay on a later face.
    SetFace(raster, 0);
    return ok;
}

// Low byte first whatever the host's byte order: 0x2106 is stored as 06 21 00 00. Get32 is the
// inverse.
void Put32(VnUInt8 *p, VnUInt32 v)
{
    p[0] = static_cast<VnUInt8>(v);
    p[1] = static_cast<VnUInt8>(v >> 8);
    p[2] = static_cast<VnUInt8>(v >> 16);
    p[3] = static_cast<VnUInt8>(v >> 24);
}

VnUInt32 Get32(const VnUInt8 *p)
{
    return VnUInt32(p[0]) | (VnUInt32(p[1]) << 8) | (VnUInt32(p[2]) << 16) | (VnUInt32(p[3]) << 24);
}

// Filter mode in bits 0 to 7, the low addressing nibble in bits 8 to 11, the high one in bits 12
// to 15. Mode 6 with addressing 0x21 gives 0x2106.
VnUInt32 FilterWord(const VnTexture *texture)
{
    return texture->filterMode | (VnUInt32(texture->addressing & 0xF) << 8) |
           (VnUInt32(texture->addressing >> 4) << 12);
}

// Describes the raster as it really is, not as its format word asks. On reading, these bits choose
// how CreateRaster makes the raster and how many levels and faces follow.
VnUInt8 NativeFlags(const VnRaster *raster)
{
    const VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    VnUInt8 flags = 0;
    if (ext->alpha)
        flags |= vnD3D9NATIVEALPHA;
    if (IsCube(raster))
        flags |= vnD3D9NATIVECUBE;
    if (GeneratesOwnLevels(raster))
        flags |= vnD3D9NATIVEAUTOMIPMAP;
    if (IsCompressed(raster))
        flags |= vnD3D9NATIVECOMPRESSED;
    return flags;
}

bool WriteBlocks(VnStream *stream, const VnTexture *texture)
{
    // Layout: platform at 0, filter word at 4, name at 8, mask at 40, raster block from 72.
    VnUInt8 block[vnD3D9NATIVETEXTUREBLOCK + vnD3D9NATIVERASTERBLOCK] = {};
    Put32(block, vnD3D9NATIVEPLATFORMID);
    Put32(block + 4, FilterWord(texture));
    // Zero-padded: nothing after the terminator reaches the file.
    std::memcpy(block + 8, texture->name, strnlen(texture->name, vnTEXTURENAMELENGTH - 1));
    std::memcpy(block + 40, texture->mask, strnlen(texture->mask, vnTEXTURENAMELENGTH - 1));
    VnRaster *raster = texture->raster;
    // Without a raster the body ends after the texture block, just as _vnD3D9NativeTextureGetSize
    // counts it.
    if (!raster)
        return VnStreamWrite(stream, block, vnD3D9NATIVETEXTUREBLOCK) != nullptr;
    const VnInt32 levels = VnRasterGetNumLevels(raster);
    // Sizes are stored in 16 bits and the level count in 8. Larger values are refused, not cut: a
    // width of 65537 would read back as 1.
    if (VnRasterGetWidth(raster) > 0xFFFF || VnRasterGetHeight(raster) > 0xFFFF || levels < 1 ||
        levels > 255)
    {
        RecordError(_vnerror(vnERRORARGRANGE));
        return false;
    }
    VnUInt8 *r = block + vnD3D9NATIVETEXTUREBLOCK;
    Put32(r, static_cast<VnUInt32>(VnRasterGetFormat(raster)));
    Put32(r + 4, VnD3D9RasterGetExt(raster)->d3dFormat);
    r[8] = static_cast<VnUInt8>(VnRasterGetWidth(raster));
    r[9] = static_cast<VnUInt8>(VnRasterGetWidth(raster) >> 8);
    r[10] = static_cast<VnUInt8>(VnRasterGetHeight(raster));
    r[11] = static_cast<VnUInt8>(VnRasterGetHeight(raster) >> 8);
    r[12] = static_cast<VnUInt8>(VnRasterGetDepth(raster));
    // The raster's full level count, even when only level 0 follows because the device generates
    // the rest. The automipmap flag in byte 15 tells the reader which case it has.
    r[13] = static_cast<VnUInt8>(levels);
    r[14] = static_cast<VnUInt8>(VnRasterGetType(raster));
    r[15] = NativeFlags(raster);
    return VnStreamWrite(stream, block, sizeof(block)) != nullptr;
}

bool WritePalette(VnStream *stream, VnRaster *raster)
{
    const VnUInt32 bytes = PaletteBytes(VnRasterGetFormat(raster));
    if (!bytes)
        return true;
    VnUInt8 *palette = VnRasterLockPalette(raster, vnRASTERLOCKREAD);
    if (!palette)
        return false;
    const bool ok = VnStreamWrite(stream, palette, bytes) != nullptr;
    // Unlocked before the result is returned, so a failed write leaves no palette locked.
    VnRasterUnlockPalette(raster);
    return ok;
}

// ---- Reading ------------------------------------------------------------------------

// Reads bounded by what is left of the struct chunk.
struct ChunkReader
{
    VnStream *stream;
    // Bytes of the struct chunk not yet consumed. What remains after the levels is skipped by
    // _vnD3D9NativeTextureRead.
    VnUInt32 left;

    bool Read(void *buffer, VnUInt32 n)
    {
        // Tested before the stream is touched, so a length taken from the file cannot pull in
        // bytes of the chunk that follows.
        if (n > left)
        {
            RecordError(_vnerror(vnERRORSHORTREAD, n));
            return false;
        }
        if (VnStreamRead(stream, buffer, n) != n)
        {
            RecordError(_vnerror(vnERRORSHORTREAD, n));
            return false;
        }
        // Lowered after a full read only. After a short read the stream may have moved while this
        // count has not, so callers give up at the first failure.
        left -= n;
        return true;
    }
};

// The two blocks decoded into host types. The values are still just what the file claims:
// IsLoadableTexture and LeastBodyBytes test them before CreateRaster uses them.
struct NativeHeader
{
    VnUInt32 filterWord;
    char name[vnTEXTURENAMELENGTH];
    char mask[vnTEXTURENAMELENGTH];
    VnInt32 rasterFormat;
    D3DFORMAT d3dFormat;
    VnInt32 width;
    VnInt32 height;
    VnInt32 depth;
    VnInt32 levels;
    VnInt32 type;
    VnUInt8 flags;
};

// Copies a stored name: at most 31 characters, terminated and zero-padded.
void CopyStoredName(char *dest, const VnUInt8 *stored)
{
    size_t n = 0;
    // The limit also ends the scan when the stored field holds no zero byte, so it stays inside
    // its 32 bytes.
    while (n < static_cast<size_t>(vnTEXTURENAMELENGTH - 1) && stored[n])
        ++n;
    std::memset(dest, 0, vnTEXTURENAMELENGTH);
    std::memcpy(dest, stored, n);
}

bool ReadHeader(ChunkReader *in, NativeHeader *h)
{
    VnUInt8 block[vnD3D9NATIVETEXTUREBLOCK];
    if (!in->Read(block, sizeof(block)) || Get32(block) != vnD3D9NATIVEPLATFORMID)
        return false;
    h->filterWord = Get32(block + 4);
    CopyStoredName(h->name, block + 8);
    CopyStoredName(h->mask, block + 40);
    VnUInt8 r[vnD3D9NATIVERASTERBLOCK];
    if (!in->Read(r, sizeof(r)))
        return false;
    h->rasterFormat = static_cast<VnInt32>(Get32(r));
    h->d3dFormat = Get32(r + 4);
    // Low byte first: 80 02 gives 0x280, or 640. The range is 0 to 65535, and 0 is refused below.
    h->width = r[8] | (r[9] << 8);
    h->height = r[10] | (r[11] << 8);
    h->depth = r[12];
    h->levels = r[13];
    // Bits outside the mask are dropped because CreateRaster joins the type with other flags in
    // one word.
    h->type = r[14] & vnRASTERTYPEMASK;
    h->flags = r[15];
    // Upper bits of the raster format are never set by a writer; a size of
    // 0 or an impossible level count would make the level loop meaningless.
    return (h->rasterFormat & ~0xFF00) == 0 && h->width > 0 && h->height > 0 && h->levels >= 1 &&
           h->levels <= kMaxLevels;
}

// What a dictionary may hold: textures, no larger than the device takes,
// whose compressed flag agrees with their Direct3D format (level sizes are
// worked out from the format, so a flag that lies would bound the level
// reads by the wrong size).
bool IsLoadableTexture(const NativeHeader &h)
{
    if (h.type != vnRASTERTYPENORMAL && h.type != vnRASTERTYPETEXTURE)
        return false;
    const bool compressedFlag = (h.flags & vnD3D9NATIVECOMPRESSED) != 0;
    if (compressedFlag != (_vnD3D9FormatIsDXT(h.d3dFormat) != 0))
        return false;
    // Without caps no size can be checked, so the texture is refused. A limit of 0 in the caps
    // leaves that side unchecked.
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    if (!caps)
        return false;
    return (!caps->MaxTextureWidth || static_cast<DWORD>(h.width) <= caps->MaxTextureWidth) &&
           (!caps->MaxTextureHeight || static_cast<DWORD>(h.height) <= caps->MaxTextureHeight);
}

// The least a body of this header holds after its blocks: the palette and
// every stored level with tight rows. A chunk shorter than that is refused
// before a texture is made for it.
VnUInt64 LeastBodyBytes(const NativeHeader &h)
{
    const VnInt32 levels = (h.flags & vnD3D9NATIVEAUTOMIPMAP) ? 1 : h.levels;
    const bool dxt = _vnD3D9FormatIsDXT(h.d3dFormat) != 0;
    // Formats from 128 up that are not DXT count as 0 bits, and the row lookup is not asked for
    // them. Their levels add just the length word, which keeps the sum a lower bound.
    const VnUInt32 bits = dxt || h.d3dFormat >= 128 ? 0 : _vnD3D9RasterReverseRow(h.d3dFormat).bits;
    VnUInt64 face = 0;
    for (VnInt32 level = 0; level < levels; ++level)
    {
        const VnUInt32 w = static_cast<VnUInt32>(h.width) >> level, ht = static_cast<VnUInt32>(h.height) >> level;
        // A side does not shrink below 1: 8 x 2 goes on as 4 x 1, 2 x 1 and 1 x 1.
        const VnUInt32 lw = w ? w : 1, lh = ht ? ht : 1;
        // The 4 is the length word before each level. At 16 bits, 4 x 4 with three levels needs 36
        // + 12 + 6 = 54 bytes a face.
        face += 4 + (dxt ? _vnD3D9DXTLevelSize(h.d3dFormat, lw, lh) : VnUInt64(bits) * lw * lh / 8);
    }
    return PaletteBytes(h.rasterFormat) + face * ((h.flags & vnD3D9NATIVECUBE) ? 6 : 1);
}

// Point or linear filtering between levels is enough. Without caps the answer is no, and
// CreateWithStorage then refuses cubes of more than one level.
bool CubeHasMipFilter()
{
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    return caps &&
           (caps->CubeTextureFilterCaps & (D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR));
}

// Compressed and cube textures: an empty raster given a texture or cube
// texture of the stored format.
VnRaster *CreateWithStorage(const NativeHeader &h, bool compressed, bool cube)
{
    if (!_vnD3D9Device)
        return nullptr;
    if (compressed && !_vnD3D9CheckTextureFormat(h.d3dFormat))
        return nullptr;
    // Without the mipmap bit a single level is made, whatever the header counts. ReadLevels
    // compares the stored count with the raster's own and refuses one that is higher.
    const UINT levels = (h.rasterFormat & vnRASTERFORMATMIPMAP) ? static_cast<UINT>(h.levels) : 1;
    if (cube && levels > 1 && !CubeHasMipFilter())
        return nullptr;
    // Cube faces are made from the width alone; taller faces would be read
    // past the end of each locked face.
    if (cube && h.width != h.height)
        return nullptr;
    VnRaster *raster =
        VnRasterCreate(h.width, h.height, h.depth, h.type | vnRASTERDONTALLOCATE | h.rasterFormat);
    if (!raster)
        return nullptr;
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    ext->autoMipmapAndCompression = 0;
    const VnInt32 autoMips = vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP;
    DWORD usage = 0;
    // Both format bits must be set and the device must generate levels for this format. Otherwise
    // the texture gets plain levels, and MatchesFile refuses it if the file relied on generated
    // ones.
    if ((h.rasterFormat & autoMips) == autoMips &&
        (cube ? _vnD3D9CheckAutoMipmapCubeTextureFormat(h.d3dFormat)
              : _vnD3D9CheckAutoMipmapTextureFormat(h.d3dFormat)))
    {
        ext->autoMipmapAndCompression |= vnD3D9RASTERAUTOMIPMAP;
        usage = D3DUSAGE_AUTOGENMIPMAP;
    }
    if (!_vnD3D9RasterGiveManagedTexture(raster, cube, levels, usage, h.d3dFormat))
        return nullptr;
    ext->alpha = (h.flags & vnD3D9NATIVEALPHA) ? 1 : 0;
    // IsCompressed reads this mark, so it must be set before the levels are read: it decides
    // whether rows are counted in texels or in blocks.
    if (compressed)
        ext->autoMipmapAndCompression |= vnD3D9RASTERCOMPRESSED;
    return raster;
}

// Compressed and cube textures take their own path. A raster format with no bits beyond the mipmap
// pair names no pixel layout, so the Direct3D format decides. For the rest the raster format is
// the request, and MatchesFile checks what came of it.
VnRaster *CreateRaster(const NativeHeader &h)
{
    const bool compressed = (h.flags & vnD3D9NATIVECOMPRESSED) != 0;
    const bool cube = (h.flags & vnD3D9NATIVECUBE) != 0;
    if (compressed || cube)
        return CreateWithStorage(h, compressed, cube);
    const VnInt32 autoMips = vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP;
    if ((h.rasterFormat & ~autoMips) == 0)
        return _vnD3D9RasterCreateFromD3DFormat(h.width, h.height, h.d3dFormat,
                                                h.type | (h.rasterFormat & autoMips));
    // A 4-bit palette is only made from the default format (an explicit one
    // is refused), which is how the stored raster got its format number; the
    // match below still insists on the stored one.
    const VnInt32 request = (h.rasterFormat & vnRASTERFORMATPAL4)
                                ? (h.rasterFormat & ~vnRASTERFORMATPIXELFORMATMASK)
                                : h.rasterFormat;
    VnRaster *raster = VnRasterCreate(h.width, h.height, h.depth, h.type | request);
    if (raster)
        VnD3D9RasterGetExt(raster)->autoMipmapAndCompression &= 0x0F;
    return raster;
}

// No conversion: a device that would make anything else of the stored
// texture cannot load it.
bool MatchesFile(VnRaster *raster, const NativeHeader &h)
{
    // Such a file brings level 0 only, so without generated levels the others would have no
    // content. A raster that generates levels although the file does not ask for it is let
    // through.
    if ((h.flags & vnD3D9NATIVEAUTOMIPMAP) && !GeneratesOwnLevels(raster))
        return false;
    return VnRasterGetFormat(raster) == h.rasterFormat &&
           VnD3D9RasterGetExt(raster)->d3dFormat == h.d3dFormat &&
           VnRasterGetWidth(raster) == h.width && VnRasterGetHeight(raster) == h.height;
}

// Runs after MatchesFile, so the raster's format is the file's and the size is the one
// LeastBodyBytes counted.
bool ReadPalette(ChunkReader *in, VnRaster *raster)
{
    const VnUInt32 bytes = PaletteBytes(VnRasterGetFormat(raster));
    if (!bytes)
        return true;
    VnUInt8 *palette = VnRasterLockPalette(raster, vnRASTERLOCKWRITE);
    if (!palette)
        return false;
    const bool ok = in->Read(palette, bytes);
    VnRasterUnlockPalette(raster);
    return ok;
}

// Bytes of one row of the locked level without padding (a row of 4-texel
// blocks for DXT).
VnUInt32 TightRowBytes(const VnRaster *raster)
{
    const VnUInt32 w = static_cast<VnUInt32>(VnRasterGetWidth(raster));
    const D3DFORMAT format = VnD3D9RasterGetExt(raster)->d3dFormat;
    if (IsCompressed(raster))
        return static_cast<VnUInt32>(_vnD3D9DXTLevelSize(format, w, 1));
    // Rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, stored in 3 bytes.
    return static_cast<VnUInt32>((VnUInt64(w) * static_cast<VnUInt32>(VnRasterGetDepth(raster)) + 7) / 8);
}

// Rows stored with a pitch other than the locked level's (a writer whose
// device pads its rows): each row's pixels go to their own row, the
// writer's padding is skipped.
bool ReadRows(ChunkReader *in, VnRaster *raster, VnUInt8 *pixels, VnUInt32 storedPitch, VnUInt32 rows)
{
    const VnUInt32 lockedPitch = static_cast<VnUInt32>(VnRasterGetStride(raster));
    // Stored pitch 64 and locked pitch 48: 48 bytes are kept and 16 skipped per row. The other way
    // round, 48 are read and the last 16 of the locked row are left alone.
    const VnUInt32 copy = storedPitch < lockedPitch ? storedPitch : lockedPitch;
    VnUInt8 skip[256];
    for (VnUInt32 y = 0; y < rows; ++y)
    {
        if (!in->Read(pixels + static_cast<size_t>(y) * lockedPitch, copy))
            return false;
        for (VnUInt32 left = storedPitch - copy; left > 0;)
        {
            // Padding goes through the small buffer in pieces, 300 bytes as 256 and 44, and still
            // counts against the chunk.
            const VnUInt32 n = left < sizeof(skip) ? left : static_cast<VnUInt32>(sizeof(skip));
            if (!in->Read(skip, n))
                return false;
            left -= n;
        }
    }
    return true;
}

bool ReadLevelBytes(ChunkReader *in, VnRaster *raster, VnUInt8 *pixels, VnUInt32 bytes)
{
    const VnUInt32 h = static_cast<VnUInt32>(VnRasterGetHeight(raster));
    const VnUInt32 rows = IsCompressed(raster) ? (h + 3) / 4 : h;
    const VnUInt32 lockedPitch = static_cast<VnUInt32>(VnRasterGetStride(raster));
    // The file holds no pitch, so it is derived: 1024 bytes in 16 rows give 64. It counts as a
    // differing pitch only if the division is exact and a tight row fits; other sizes go to the
    // single read below, bounded by the locked level.
    const VnUInt32 storedPitch = rows ? bytes / rows : 0;
    if (rows && bytes % rows == 0 && storedPitch != lockedPitch && storedPitch >= TightRowBytes(raster))
        return ReadRows(in, raster, pixels, storedPitch, rows);
    // Level data larger than what the locked level holds would be written
    // past its end.
    if (bytes > LockedLevelBytes(raster))
    {
        RecordError(_vnerror(vnERRORSHORTREAD, bytes));
        return false;
    }
    return in->Read(pixels, bytes);
}

bool ReadLevel(ChunkReader *in, VnRaster *raster, VnInt32 level)
{
    // The lock comes before the length word is used because ReadLevelBytes takes rows and pitch
    // from the locked level.
    VnUInt8 *pixels = VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKWRITE);
    if (!pixels)
        return false;
    VnUInt8 count[4];
    const bool ok = in->Read(count, 4) && ReadLevelBytes(in, raster, pixels, Get32(count));
    VnRasterUnlock(raster);
    return ok;
}

bool ReadLevels(ChunkReader *in, VnRaster *raster, const NativeHeader &h)
{
    // Mirrors StoredLevels: with the flag set, one level follows although the header counts the
    // whole chain.
    const VnInt32 levels = (h.flags & vnD3D9NATIVEAUTOMIPMAP) ? 1 : h.levels;
    if (levels > VnRasterGetNumLevels(raster))
        return false;
    const VnUInt32 faces = IsCube(raster) ? 6 : 1;
    // Unlocking level 0 must not generate levels that the file brings itself.
    const VnUInt8 savedFormat = raster->format;
    // The field holds the format bits shifted down by 8, hence the shift of the flag.
    raster->format = static_cast<VnUInt8>(raster->format & ~(vnRASTERFORMATAUTOMIPMAP >> 8));
    bool ok = true;
    for (VnUInt32 face = 0; face < faces && ok; ++face)
    {
        SetFace(raster, face);
        for (VnInt32 level = 0; level < levels && ok; ++level)
            ok = ReadLevel(in, raster, level);
    }
    SetFace(raster, 0);
    // Put back after a failure as well, so the raster's format word again says how it was made.
    raster->format = savedFormat;
    return ok;
}
} // namespace

// Locks each stored level to learn its real pitch, which the device may have padded. The size is
// written on success only.
VnInt32 _vnD3D9NativeTextureGetSize(void *sizeOut, void *object, VnInt32)
{
    auto *size = static_cast<VnInt32 *>(sizeOut);
    const auto *texture = static_cast<const VnTexture *>(object);
    if (!size || !texture)
        return 0;
    VnRaster *raster = texture->raster;
    if (!raster)
    {
        *size = static_cast<VnInt32>(vnCHUNKHEADERSIZE + vnD3D9NATIVETEXTUREBLOCK);
        return 1;
    }
    VnUInt64 total = vnCHUNKHEADERSIZE + vnD3D9NATIVETEXTUREBLOCK + vnD3D9NATIVERASTERBLOCK +
                     PaletteBytes(VnRasterGetFormat(raster));
    const bool ok = ForEachStoredLevel(raster,
                                       [&]()
                                       {
                                           total += 4 + LockedLevelBytes(raster);
                                           return true;
                                       });
    // The result is a signed 32-bit number, so a larger total fails here and does not wrap.
    if (!ok || total > 0x7FFFFFFF)
        return 0;
    *size = static_cast<VnInt32>(total);
    return 1;
}

VnInt32 _vnD3D9NativeTextureWrite(void *streamObject, void *object, VnInt32)
{
    auto *stream = static_cast<VnStream *>(streamObject);
    const auto *texture = static_cast<const VnTexture *>(object);
    VnInt32 size = 0;
    // The chunk header goes out before the body, so the size is measured first in a pass of its
    // own. Both passes use LockedLevelBytes; a level measured differently the second time would
    // make the header wrong.
    if (!stream || !texture ||
        !_vnD3D9NativeTextureGetSize(&size, const_cast<VnTexture *>(texture), 0))
        return 0;
    // The measured size includes the chunk header, while the header records only the bytes after
    // it.
    if (!_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT,
                                            static_cast<VnUInt32>(size) - vnCHUNKHEADERSIZE))
        return 0;
    if (!WriteBlocks(stream, texture))
        return 0;
    VnRaster *raster = texture->raster;
    if (!raster)
        return 1;
    if (!WritePalette(stream, raster))
        return 0;
    // Rows go out in one write with the locked pitch, padding included. The length word lets
    // ReadLevelBytes work that pitch out again.
    const bool ok = ForEachStoredLevel(raster,
                                       [&]()
                                       {
                                           const VnUInt64 bytes = LockedLevelBytes(raster);
                                           VnUInt8 count[4];
                                           Put32(count, static_cast<VnUInt32>(bytes));
                                           return VnStreamWrite(stream, count, 4) &&
                                                  VnStreamWrite(stream, VnRasterGetPixels(raster),
                                                                static_cast<VnUInt32>(bytes));
                                       });
    return ok ? 1 : 0;
}

// Refuses what it can from the header alone before it makes a raster, then fills the raster, then
// wraps it in a texture. The caller's pointer is set at the very end, so it is untouched on 0.
VnInt32 _vnD3D9NativeTextureRead(void *streamObject, void *out, VnInt32 length)
{
    auto *stream = static_cast<VnStream *>(streamObject);
    auto **result = static_cast<VnTexture **>(out);
    if (!stream || !result)
        return 0;
    VnUInt32 structLength = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &structLength, nullptr))
        return 0;
    // The struct chunk must lie inside the chunk that holds it.
    if (length > 0 && (static_cast<VnUInt32>(length) < vnCHUNKHEADERSIZE ||
                       structLength > static_cast<VnUInt32>(length) - vnCHUNKHEADERSIZE))
    {
        RecordError(_vnerror(vnERRORSHORTREAD, structLength));
        return 0;
    }
    ChunkReader in = {stream, structLength};
    NativeHeader h = {};
    if (!ReadHeader(&in, &h))
        return 0;
    if (!IsLoadableTexture(h))
    {
        RecordError(vnERRORRASTERFORMAT);
        return 0;
    }
    const VnInt64 streamLeft = _vnStreamBytesLeft(stream);
    // A negative count of stream bytes skips the second test. Otherwise a struct that claims to
    // run past the end of the stream is refused before storage is made for it.
    if (LeastBodyBytes(h) > in.left || (streamLeft >= 0 && VnUInt64(in.left) > VnUInt64(streamLeft)))
    {
        RecordError(_vnerror(vnERRORSHORTREAD, in.left));
        return 0;
    }
    VnRaster *raster = CreateRaster(h);
    if (!raster)
        return 0;
    // The order is that of the file, and the first failure stops the chain. Until a texture has
    // been made, the raster belongs to this function and is destroyed here.
    if (!MatchesFile(raster, h) || !ReadPalette(&in, raster) || !ReadLevels(&in, raster, h))
    {
        VnRasterDestroy(raster);
        return 0;
    }
    VnTexture *texture = VnTextureCreate(raster);
    if (!texture)
    {
        VnRasterDestroy(raster);
        return 0;
    }
    texture->filterMode = static_cast<VnUInt8>(h.filterWord & 0xFF);
    // Undoes FilterWord: 0x2106 gives filter mode 6 and addressing 0x21.
    texture->addressing =
        static_cast<VnUInt8>(((h.filterWord >> 8) & 0xF) | (((h.filterWord >> 12) & 0xF) << 4));
    std::memcpy(texture->name, h.name, sizeof(h.name));
    std::memcpy(texture->mask, h.mask, sizeof(h.mask));
    // Whatever the writer put after the levels is not ours to interpret.
    if (in.left && !VnStreamSkip(stream, in.left))
    {
        VnTextureDestroy(texture);
        return 0;
    }
    *result = texture;
    return 1;
}

// The table must have room for these three indices; its other entries stay as they are.
void _vnD3D9NativeTextureInstallStandards(VnStandardFunction *table)
{
    table[vnSTANDARDNATIVETEXTUREGETSIZE] = _vnD3D9NativeTextureGetSize;
    table[vnSTANDARDNATIVETEXTUREREAD] = _vnD3D9NativeTextureRead;
    table[vnSTANDARDNATIVETEXTUREWRITE] = _vnD3D9NativeTextureWrite;
}

// ---- The device driver's views of a texture -------------------------------------------

VnRaster *_vnD3D9TextureGetRaster(const VnTexture *texture)
{
    return texture ? texture->raster : nullptr;
}

// Uses the packing of the stored filter word. A null texture gives 0, the same as one whose mode
// and addressing are both 0.
VnUInt32 _vnD3D9TextureGetFilterAddressing(const VnTexture *texture)
{
    return texture ? FilterWord(texture) : 0;
}
