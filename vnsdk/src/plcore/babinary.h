// Chunk headers, version stamps and typed reads and writes of streams.
#pragma once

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
void _vnStreamDecodeVersion(VnUInt32 stamp, VnUInt32 *version, VnUInt32 *build);
// 1 when a reader accepts the version.
VnBool _vnStreamVersionIsValid(VnUInt32 version);

VnBool _vnStreamReadChunkHeader(VnStream *stream, VnUInt32 *type, VnUInt32 *length,
                                VnUInt32 *version, VnUInt32 *build);
VnBool VnStreamReadChunkHeaderInfo(VnStream *stream, VnChunkHeaderInfo *info);
VnStream *VnStreamWriteChunkHeader(VnStream *stream, VnUInt32 type, VnUInt32 length,
                                   VnUInt32 version, VnUInt32 build);
// Writes {type, length} stamped with the library version and build.
VnStream *_vnStreamWriteVersionedChunkHeader(VnStream *stream, VnUInt32 type, VnUInt32 length);
// Skips whole chunks until one of `type`; leaves the stream at its body.
VnBool VnStreamFindChunk(VnStream *stream, VnUInt32 type, VnUInt32 *length, VnUInt32 *version);

// Typed writes and reads (little-endian in the file). byteCount is in bytes.
VnStream *VnStreamWriteReal(VnStream *stream, const VnReal *values, VnUInt32 byteCount);
VnStream *VnStreamWriteInt32(VnStream *stream, const VnInt32 *values, VnUInt32 byteCount);
VnStream *VnStreamWriteInt16(VnStream *stream, const VnInt16 *values, VnUInt32 byteCount);
// Succeeds only when all byteCount bytes arrived.
VnStream *VnStreamReadInt32(VnStream *stream, void *buffer, VnUInt32 byteCount);
VnStream *VnStreamReadReal(VnStream *stream, VnReal *values, VnUInt32 byteCount);
VnStream *VnStreamReadInt16(VnStream *stream, void *buffer, VnUInt32 byteCount);
