// Chunk headers, version stamps and typed reads and writes of streams.
#pragma once

#include <bit>

#include "vnsdk/src/plcore/bastream.h"

// Library version and build that the writers stamp.
constexpr VnUInt32 vnLIBRARYVERSION = 0x36003;
constexpr VnUInt32 vnLIBRARYBUILD = 0xFFFF;
// Versions every chunk reader accepts.
constexpr VnUInt32 vnLIBRARYMINVERSION = 0x34000;
constexpr VnUInt32 vnLIBRARYMAXVERSION = 0x36003;

constexpr VnUInt32 vnCHUNKHEADERSIZE = 12;

// Chunk types of the core.
constexpr VnUInt32 vnCHUNKSTRUCT = 0x01;
constexpr VnUInt32 vnCHUNKSTRING = 0x02;
constexpr VnUInt32 vnCHUNKEXTENSION = 0x03;
constexpr VnUInt32 vnCHUNKCAMERA = 0x05;
constexpr VnUInt32 vnCHUNKTEXTURE = 0x06;
constexpr VnUInt32 vnCHUNKFRAMELIST = 0x0E;
constexpr VnUInt32 vnCHUNKUNICODESTRING = 0x13;
constexpr VnUInt32 vnCHUNKTEXTURENATIVE = 0x15;
constexpr VnUInt32 vnCHUNKTEXDICTIONARY = 0x16;

struct VnChunkHeaderInfo
{
    VnUInt32 type;
    VnUInt32 length;
    VnUInt32 version;
    VnUInt32 buildNum;
};

// Stamp: bits 0-15 build, 16-21 version & 0x3F, 22-31 (version - 0x30000) >> 8.
VnUInt32 _vnStreamEncodeVersion(VnUInt32 version, VnUInt32 build);
// A stamp below 0x10000 is an old plain version (version = stamp << 8, build 0).
inline VnUInt32 _vnStreamVersionOfStamp(VnUInt32 stamp)
{
    return stamp < 0x10000u ? stamp << 8 : (((stamp >> 14) & 0x3FF00u) + 0x30000u) | ((stamp >> 16) & 0x3Fu);
}
inline void _vnStreamDecodeVersion(VnUInt32 stamp, VnUInt32 *version, VnUInt32 *build)
{
    if (version)
        *version = _vnStreamVersionOfStamp(stamp);
    if (build)
        *build = stamp < 0x10000u ? 0 : stamp & 0xFFFFu;
}
// 1 when a reader accepts the version.
inline VnBool _vnStreamVersionIsValid(VnUInt32 version)
{
    return version >= vnLIBRARYMINVERSION && version <= vnLIBRARYMAXVERSION;
}

// A chunk header is read many times a file: when the stream holds its 12
// bytes they are taken here in the caller; the rest (refills, short reads and
// their errors) goes to _vnStreamReadChunkHeaderSlow.
VnBool _vnStreamReadChunkHeaderSlow(VnStream *stream, VnUInt32 *type, VnUInt32 *length,
                                    VnUInt32 *version, VnUInt32 *build);
// The words of a header in the file's order, little-endian.
inline VnUInt32 _vnStreamHeaderWord(const VnUInt8 *p)
{
    VnUInt32 v;
    __builtin_memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}
inline VnBool _vnStreamReadChunkHeader(VnStream *stream, VnUInt32 *type, VnUInt32 *length,
                                       VnUInt32 *version, VnUInt32 *build)
{
    VnUInt8 raw[vnCHUNKHEADERSIZE];
    if (!_vnStreamTakeHeldAny(stream, raw, vnCHUNKHEADERSIZE))
        return _vnStreamReadChunkHeaderSlow(stream, type, length, version, build);
    if (type)
        *type = _vnStreamHeaderWord(raw);
    if (length)
        *length = _vnStreamHeaderWord(raw + 4);
    _vnStreamDecodeVersion(_vnStreamHeaderWord(raw + 8), version, build);
    return 1;
}
VnBool VnStreamReadChunkHeaderInfo(VnStream *stream, VnChunkHeaderInfo *info);
VnStream *VnStreamWriteChunkHeader(VnStream *stream, VnUInt32 type, VnUInt32 length,
                                   VnUInt32 version, VnUInt32 build);
// Writes {type, length} stamped with the library version and build.
VnStream *_vnStreamWriteVersionedChunkHeader(VnStream *stream, VnUInt32 type, VnUInt32 length);
// Skips whole chunks until one of `type`; leaves the stream at its body.
// The common case, the next chunk is the one asked for, is decided here in
// the caller; a chunk of another type is skipped by _vnStreamFindChunkAfter,
// which goes on from the header just read.
VnBool _vnStreamFindChunkAfter(VnStream *stream, VnUInt32 type, VnUInt32 *length, VnUInt32 *version,
                               VnUInt32 readType, VnUInt32 readLength, VnUInt32 readVersion);
inline VnBool VnStreamFindChunk(VnStream *stream, VnUInt32 type, VnUInt32 *length, VnUInt32 *version)
{
    VnUInt32 t;
    VnUInt32 l;
    VnUInt32 v;
    if (!_vnStreamReadChunkHeader(stream, &t, &l, &v, nullptr))
        return 0;
    if (t != type || !_vnStreamVersionIsValid(v))
        return _vnStreamFindChunkAfter(stream, type, length, version, t, l, v);
    if (length)
        *length = l;
    if (version)
        *version = v;
    return 1;
}

// Typed writes and reads (little-endian in the file). byteCount is in bytes.
VnStream *VnStreamWriteReal(VnStream *stream, const VnReal *values, VnUInt32 byteCount);
VnStream *VnStreamWriteInt32(VnStream *stream, const VnInt32 *values, VnUInt32 byteCount);
VnStream *VnStreamWriteInt16(VnStream *stream, const VnInt16 *values, VnUInt32 byteCount);
// Succeeds only when all byteCount bytes arrived.
VnStream *VnStreamReadInt32(VnStream *stream, void *buffer, VnUInt32 byteCount);
VnStream *VnStreamReadReal(VnStream *stream, VnReal *values, VnUInt32 byteCount);
VnStream *VnStreamReadInt16(VnStream *stream, void *buffer, VnUInt32 byteCount);
