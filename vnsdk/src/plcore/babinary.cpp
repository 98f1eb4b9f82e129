// Chunk headers and typed reads and writes. Files are little-endian; values
// are converted byte by byte so the code holds on any host.
#include "vnsdk/src/plcore/babinary.h"

#include <bit>
#include <cstring>

#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Moves chunk headers and arrays of 16- and 32-bit values between memory and a stream. The typed
// calls at the end only pick a unit size and go through WriteUnits or ReadUnits, while headers are
// packed and unpacked as three 32-bit words by PutU32 and GetU32. A search leaves the stream at a
// chunk's body, which the typed reads can then take. Failures come back as null or 0. The piece
// size has to stay a multiple of 4, or a value would be split between two pieces and miss its
// conversion.
constexpr VnUInt32 kPiece = 256;

void PutU32(VnUInt8 *p, VnUInt32 v)
{
    p[0] = VnUInt8(v);
    p[1] = VnUInt8(v >> 8);
    p[2] = VnUInt8(v >> 16);
    p[3] = VnUInt8(v >> 24);
}

VnUInt32 GetU32(const VnUInt8 *p)
{
    // Each byte is widened before its shift; a plain p[3] << 24 would be done in signed int and
    // reach the sign bit for bytes of 0x80 and up.
    return VnUInt32(p[0]) | VnUInt32(p[1]) << 8 | VnUInt32(p[2]) << 16 | VnUInt32(p[3]) << 24;
}

// Writes `byteCount` bytes of `unit`-sized values in pieces through a local
// buffer, little-endian.
VnStream *WriteUnits(VnStream *stream, const void *values, VnUInt32 byteCount, VnUInt32 unit)
{
    const VnUInt8 *src = static_cast<const VnUInt8 *>(values);
    VnUInt8 piece[kPiece];
    // 600 bytes go out as pieces of 256, 256 and 88. A failed write returns null with the earlier
    // pieces already handed to the stream.
    while (byteCount)
    {
        const VnUInt32 n = byteCount < kPiece ? byteCount : kPiece;
        for (VnUInt32 i = 0; i + unit <= n; i += unit)
        {
            if (unit == 4)
            {
                VnUInt32 v;
                std::memcpy(&v, src + i, 4);
                PutU32(piece + i, v);
            }
            else
            {
                VnUInt16 v;
                std::memcpy(&v, src + i, 2);
                piece[i] = VnUInt8(v);
                piece[i + 1] = VnUInt8(v >> 8);
            }
        }
        // A trailing partial unit is copied as it stands.
        const VnUInt32 whole = n - n % unit;
        std::memcpy(piece + whole, src + whole, n - whole);
        if (!VnStreamWrite(stream, piece, n))
            return nullptr;
        src += n;
        byteCount -= n;
    }
    return stream;
}

VnStream *ReadUnits(VnStream *stream, void *buffer, VnUInt32 byteCount, VnUInt32 unit)
{
    // A request for nothing succeeds without touching the stream.
    if (byteCount == 0)
        return stream;
    const VnUInt32 got = VnStreamRead(stream, buffer, byteCount);
    if (got != byteCount)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, byteCount));
        return nullptr;
    }
    // The file order is the host's: nothing to convert.
    if constexpr (std::endian::native == std::endian::little)
        return stream;
    VnUInt8 *p = static_cast<VnUInt8 *>(buffer);
    for (VnUInt32 i = 0; i + unit <= byteCount; i += unit)
    {
        if (unit == 4)
        {
            // All four bytes are in v before the copy overwrites them, so the buffer can be
            // converted in place.
            const VnUInt32 v = GetU32(p + i);
            std::memcpy(p + i, &v, 4);
        }
        else
        {
            const VnUInt16 v = VnUInt16(p[i] | p[i + 1] << 8);
            std::memcpy(p + i, &v, 2);
        }
    }
    return stream;
}
} // namespace

VnUInt32 _vnStreamEncodeVersion(VnUInt32 version, VnUInt32 build)
{
    // Adding 0x10000 gives the same ten bits as subtracting 0x30000, since the shift by 22 drops
    // all above them. For 0x36003 and build 0xFFFF, 0x46003 >> 8 is 0x460, of which 0x60 survives
    // as 0x18000000; the low 3 adds 0x30000, so the stamp is 0x1803FFFF. Bits 6 and 7 of the
    // version are not stored.
    return (((version + 0x10000u) >> 8) << 22) | ((version & 0x3Fu) << 16) | (build & 0xFFFFu);
}

VnBool _vnStreamReadChunkHeaderSlow(VnStream *stream, VnUInt32 *type, VnUInt32 *length, VnUInt32 *version,
                                    VnUInt32 *build)
{
    VnUInt8 raw[vnCHUNKHEADERSIZE];
    // The outputs are set only after the whole header has arrived, so a short read leaves the
    // caller's variables as they were.
    if (VnStreamRead(stream, raw, vnCHUNKHEADERSIZE) != vnCHUNKHEADERSIZE)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, vnCHUNKHEADERSIZE));
        return 0;
    }
    if (type)
        *type = GetU32(raw);
    if (length)
        *length = GetU32(raw + 4);
    _vnStreamDecodeVersion(GetU32(raw + 8), version, build);
    return 1;
}

VnBool VnStreamReadChunkHeaderInfo(VnStream *stream, VnChunkHeaderInfo *info)
{
    return _vnStreamReadChunkHeader(stream, &info->type, &info->length, &info->version, &info->buildNum);
}

VnStream *VnStreamWriteChunkHeader(VnStream *stream, VnUInt32 type, VnUInt32 length, VnUInt32 version,
                                   VnUInt32 build)
{
    VnUInt8 raw[vnCHUNKHEADERSIZE];
    PutU32(raw, type);
    PutU32(raw + 4, length);
    PutU32(raw + 8, _vnStreamEncodeVersion(version, build));
    return VnStreamWrite(stream, raw, vnCHUNKHEADERSIZE);
}

VnStream *_vnStreamWriteVersionedChunkHeader(VnStream *stream, VnUInt32 type, VnUInt32 length)
{
    return VnStreamWriteChunkHeader(stream, type, length, vnLIBRARYVERSION, vnLIBRARYBUILD);
}

VnBool _vnStreamFindChunkAfter(VnStream *stream, VnUInt32 type, VnUInt32 *length, VnUInt32 *version,
                               VnUInt32 t, VnUInt32 l, VnUInt32 v)
{
    for (;;)
    {
        if (t == type)
        {
            // A matching chunk with a version outside the accepted range ends the search; later
            // chunks of that type are not tried. The versions of skipped chunks are not looked at.
            if (!_vnStreamVersionIsValid(v))
            {
                _vnErrorRecord(vnIDCORE, _vnerror(vnERRORCHUNKVERSION));
                return 0;
            }
            if (length)
                *length = l;
            if (version)
                *version = v;
            return 1;
        }
        // The stream stands at the body of the chunk just judged, so its l bytes must go before
        // the next header can be read. Running out of chunks ends the search here with 0.
        if (!VnStreamSkip(stream, l) || !_vnStreamReadChunkHeader(stream, &t, &l, &v, nullptr))
            return 0;
    }
}

VnStream *VnStreamWriteReal(VnStream *stream, const VnReal *values, VnUInt32 byteCount)
{
    return WriteUnits(stream, values, byteCount, 4);
}

VnStream *VnStreamWriteInt32(VnStream *stream, const VnInt32 *values, VnUInt32 byteCount)
{
    return WriteUnits(stream, values, byteCount, 4);
}

VnStream *VnStreamWriteInt16(VnStream *stream, const VnInt16 *values, VnUInt32 byteCount)
{
    return WriteUnits(stream, values, byteCount, 2);
}

VnStream *VnStreamReadInt32(VnStream *stream, void *buffer, VnUInt32 byteCount)
{
    return ReadUnits(stream, buffer, byteCount, 4);
}

VnStream *VnStreamReadReal(VnStream *stream, VnReal *values, VnUInt32 byteCount)
{
    return ReadUnits(stream, values, byteCount, 4);
}

VnStream *VnStreamReadInt16(VnStream *stream, void *buffer, VnUInt32 byteCount)
{
    return ReadUnits(stream, buffer, byteCount, 2);
}
