// Extension chunks.
#include "vnsdk/src/plcore/batkbin.h"

#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/babinary.h"

namespace
{
// Only entries with both a size and a write callback are written, so only
// they count towards the chunk length.
VnInt32 SubChunkSize(const VnPluginRegEntry *e, const void *object)
{
    if (!e->getSizeCB || !e->writeCB)
        return 0;
    const VnInt32 n = e->getSizeCB(object, e->offset, e->size);
    // A negative answer counts as 0, so it can't lower the total in _vnPluginRegistryGetSize. An
    // entry with 0 bytes gets no sub-chunk at all, not even a header.
    return n > 0 ? n : 0;
}

// Reads one sub-chunk body of n bytes; the stream ends up at the end of the
// body whatever the reader consumed. A reader that consumed more fails.
bool ReadSubChunk(const VnPluginRegistry *reg, VnStream *stream, void *object, VnUInt32 id, VnUInt32 n)
{
    const VnPluginRegEntry *e = _vnPluginRegistryFindEntry(reg, id);
    // An entry without a reader is treated like an unknown id: its body is passed over so that the
    // next header is found.
    if (!e || !e->readCB)
        return VnStreamSkip(stream, n) != nullptr;
    // The stream's own offset counts both reads and skips, so the difference gives what the reader
    // consumed however it went about it.
    const VnUInt64 start = stream->offset;
    if (!e->readCB(stream, static_cast<VnInt32>(n), object, e->offset, e->size))
        return false;
    const VnUInt64 used = stream->offset - start;
    // Must come before the skip below: n - used would wrap to a huge unsigned length.
    if (used > n)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, n));
        return false;
    }
    // With n = 20 and a reader that took 12 bytes, the remaining 8 are skipped here.
    return VnStreamSkip(stream, static_cast<VnUInt32>(n - used)) != nullptr;
}
} // namespace

const VnPluginRegistry *_vnPluginRegistryReadDataChunks(const VnPluginRegistry *reg, VnStream *stream,
                                                        void *object)
{
    VnUInt32 length;
    VnUInt32 version;
    if (!VnStreamFindChunk(stream, vnCHUNKEXTENSION, &length, &version))
        return nullptr;
    // length is what remains of the extension body. A body of 44 holding sub-chunks of 20 and 0
    // bytes runs 44, 32, 12, 0 with 12-byte headers.
    while (length > 0)
    {
        VnUInt32 id;
        VnUInt32 n;
        if (length < vnCHUNKHEADERSIZE)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, vnCHUNKHEADERSIZE));
            return nullptr;
        }
        if (!_vnStreamReadChunkHeader(stream, &id, &n, nullptr, nullptr))
            return nullptr;
        length -= vnCHUNKHEADERSIZE;
        // The first test keeps a sub-chunk inside its parent and the subtraction below from
        // wrapping. The second is needed because the reader receives n as a signed 32-bit value.
        if (n > length || n > 0x7FFFFFFFu)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, n));
            return nullptr;
        }
        if (!ReadSubChunk(reg, stream, object, id, n))
            return nullptr;
        length -= n;
    }
    // Runs for every entry with this callback, even when the chunk was empty or had no sub-chunk
    // for it. A zero answer fails the whole read.
    for (const VnPluginRegEntry *e = reg->firstRegEntry; e; e = e->nextRegEntry)
        if (e->alwaysCB && !e->alwaysCB(object, e->offset, e->size))
            return nullptr;
    return reg;
}

VnInt32 _vnPluginRegistryGetSize(const VnPluginRegistry *reg, const void *object)
{
    VnInt32 total = 0;
    for (const VnPluginRegEntry *e = reg->firstRegEntry; e; e = e->nextRegEntry)
    {
        const VnInt32 n = SubChunkSize(e, object);
        // Two entries of 20 and 0 bytes give 12 + 20 = 32: the empty one adds no header.
        if (n > 0)
            total += static_cast<VnInt32>(vnCHUNKHEADERSIZE) + n;
    }
    return total;
}

const VnPluginRegistry *_vnPluginRegistryWriteDataChunks(const VnPluginRegistry *reg, VnStream *stream,
                                                         const void *object)
{
    // The length goes out ahead of the bodies, and the loop below asks each entry for its size
    // again. getSizeCB must therefore give the same answer both times. With nothing to write, a
    // chunk of length 0 is still written.
    const VnInt32 total = _vnPluginRegistryGetSize(reg, object);
    if (!_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKEXTENSION, static_cast<VnUInt32>(total)))
        return nullptr;
    for (const VnPluginRegEntry *e = reg->firstRegEntry; e; e = e->nextRegEntry)
    {
        const VnInt32 n = SubChunkSize(e, object);
        if (n <= 0)
            continue;
        if (!_vnStreamWriteVersionedChunkHeader(stream, e->pluginID, static_cast<VnUInt32>(n)))
            return nullptr;
        // The header has already announced n, so the callback has to write exactly that many
        // bytes.
        if (!e->writeCB(stream, n, object, e->offset, e->size))
            return nullptr;
    }
    return reg;
}

const VnPluginRegistry *_vnPluginRegistrySkipDataChunks(const VnPluginRegistry *reg, VnStream *stream)
{
    VnUInt32 length;
    if (!VnStreamFindChunk(stream, vnCHUNKEXTENSION, &length, nullptr))
        return nullptr;
    // Steps from header to header with the same accounting as the read, but touches no object and
    // runs no callbacks.
    while (length > 0)
    {
        VnUInt32 n;
        if (length < vnCHUNKHEADERSIZE || !_vnStreamReadChunkHeader(stream, nullptr, &n, nullptr, nullptr))
            return nullptr;
        length -= vnCHUNKHEADERSIZE;
        if (n > length)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, n));
            return nullptr;
        }
        if (!VnStreamSkip(stream, n))
            return nullptr;
        length -= n;
    }
    return reg;
}

const VnPluginRegistry *_vnPluginRegistryInvokeRights(const VnPluginRegistry *reg, VnUInt32 pluginID,
                                                      void *object, VnUInt32 extraData)
{
    const VnPluginRegEntry *e = _vnPluginRegistryFindEntry(reg, pluginID);
    // Only an answer above 0 yields the registry; an unknown id, a missing callback and an answer
    // of 0 or less all give null.
    if (e && e->rightsCB && e->rightsCB(object, e->offset, e->size, extraData) > 0)
        return reg;
    return nullptr;
}
