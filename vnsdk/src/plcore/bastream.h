// Streams over files, memory and caller callbacks.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

constexpr VnUInt32 vnIDSTREAMMODULE = 0x404;

enum VnStreamType : VnInt32
{
    vnNASTREAM = 0,
    vnSTREAMFILE = 1,      // a C FILE the caller opened (and closes); a read stream
                           // reads ahead of the caller's handle and puts it back
                           // where it stopped reading when it closes
    vnSTREAMFILENAME = 2,  // opened and closed by the stream
    vnSTREAMMEMORY = 3,
    vnSTREAMCUSTOM = 4,
};

enum VnStreamAccessType : VnInt32
{
    vnNASTREAMACCESS = 0,
    vnSTREAMREAD = 1,
    vnSTREAMWRITE = 2,
    vnSTREAMAPPEND = 3,
};

// Memory descriptor: given to memory streams, filled by the close of a
// writing memory stream (the caller then owns start, freed with vnFree).
struct VnMemory
{
    VnUInt8 *start;
    VnUInt32 length;
};

typedef VnBool (*VnCustomStreamFnClose)(void *data);
typedef VnUInt32 (*VnCustomStreamFnRead)(void *data, void *buffer, VnUInt32 length);
typedef VnBool (*VnCustomStreamFnWrite)(void *data, const void *buffer, VnUInt32 length);
typedef VnBool (*VnCustomStreamFnSkip)(void *data, VnUInt32 length);

struct VnStreamCustom
{
    VnCustomStreamFnClose sfnclose;
    VnCustomStreamFnRead sfnread;
    VnCustomStreamFnWrite sfnwrite;
    VnCustomStreamFnSkip sfnskip;
    void *data;
};

// The buffer of a file read stream: the file layer is called once per many
// chunks, and the buffer stays in the cache beside what the readers build.
constexpr VnUInt32 vnSTREAMFILEREADBUFFER = 64 * 1024;

// A file read stream reads the file through a buffer of its own, so that the
// readers' many small reads cost a copy each, not a call into the file layer:
// the buffer holds [next, fill) not yet handed out, and the file stands at
// filePosition, just past the buffered bytes. Write and append streams keep
// no buffer (capacity 0) and go straight to the file.
struct VnStreamFile
{
    void *fpFile;   // FILE *
    VnUInt8 *buffer;
    VnUInt32 capacity;
    VnUInt32 next;
    VnUInt32 fill;
    VnInt64 filePosition;
    VnInt64 fileEnd;    // where the file ends, once a read has reached it or the bytes left
                        // were asked for (-2 until then); -1 when it cannot be measured
};

struct VnStreamMemory
{
    VnUInt32 position;
    VnUInt32 nSize;     // bytes readable, or capacity when writing
    VnUInt8 *memBlock;
};

union VnStreamUnion
{
    VnStreamMemory memory;
    VnStreamFile file;
    VnStreamCustom custom;
};

struct VnStream
{
    VnStreamType type;
    VnStreamAccessType accessType;
    VnStreamUnion Type;
    VnBool owned;
    VnUInt64 offset;    // bytes read, skipped or written since the open
};

// data: type 1 the FILE *, type 2 the file name, type 3 a VnMemory, type 4 a
// VnStreamCustom.
VnStream *VnStreamOpen(VnStreamType type, VnStreamAccessType accessType, const void *data);
VnBool VnStreamClose(VnStream *stream, void *data);
// Reads up to `length` bytes. The common case, a read that the memory or
// the file stream's buffer holds whole, is a copy here in the caller; the
// rest (refills, short reads and their errors, custom streams) goes to
// _vnStreamReadSlow. One compare takes both checks: a read of 0 bytes, or of
// more than the stream holds, wraps past what it holds.
VnUInt32 _vnStreamReadSlow(VnStream *stream, void *buffer, VnUInt32 length);
// Copies the read from `from + at` when [at, end) holds it whole.
inline bool _vnStreamTakeHeld(VnStream *stream, void *buffer, VnUInt32 length, const VnUInt8 *from, VnUInt32 &at,
                              VnUInt32 end)
{
    if (length - 1 >= end - at)
        return false;
    __builtin_memcpy(buffer, from + at, length);
    at += length;
    stream->offset += length;
    return true;
}
// Takes `length` bytes when the memory or file stream's buffer holds them
// whole; false (nothing taken) otherwise.
inline bool _vnStreamTakeHeldAny(VnStream *stream, void *buffer, VnUInt32 length)
{
    if (stream->type == vnSTREAMFILENAME || stream->type == vnSTREAMFILE)
    {
        VnStreamFile &f = stream->Type.file;
        return _vnStreamTakeHeld(stream, buffer, length, f.buffer, f.next, f.fill);
    }
    if (stream->type == vnSTREAMMEMORY)
    {
        VnStreamMemory &m = stream->Type.memory;
        return _vnStreamTakeHeld(stream, buffer, length, m.memBlock, m.position, m.nSize);
    }
    return false;
}
inline VnUInt32 VnStreamRead(VnStream *stream, void *buffer, VnUInt32 length)
{
    if (stream->type == vnSTREAMMEMORY)
    {
        VnStreamMemory &m = stream->Type.memory;
        if (_vnStreamTakeHeld(stream, buffer, length, m.memBlock, m.position, m.nSize))
            return length;
    }
    else if (stream->type == vnSTREAMFILENAME || stream->type == vnSTREAMFILE)
    {
        VnStreamFile &f = stream->Type.file;
        if (_vnStreamTakeHeld(stream, buffer, length, f.buffer, f.next, f.fill))
            return length;
    }
    return _vnStreamReadSlow(stream, buffer, length);
}
VnStream *VnStreamWrite(VnStream *stream, const void *buffer, VnUInt32 length);
VnStream *VnStreamSkip(VnStream *stream, VnUInt32 length);
// Bytes a reading stream still holds, for readers that check what a header
// claims before allocating for it; -1 when the stream cannot tell (custom
// streams).
VnInt64 _vnStreamBytesLeft(VnStream *stream);
// What of `announced` bytes (a chunk's or a struct's length) the stream
// really holds: the bound for counts read from that chunk.
VnUInt32 _vnStreamBytesPresent(VnStream *stream, VnUInt32 announced);

// The stream module (free list of stream records).
void *_vnStreamModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnStreamModuleClose(void *instance, VnInt32 offset, VnInt32 size);
VnInt32 _vnStreamModuleGetOpenCount();
