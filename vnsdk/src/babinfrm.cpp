// The frame list of a clump stream (chunk 0x0E).
#include <bit>

#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"

namespace
{
// Fourteen 32-bit words per record: four vectors of three reals make 12, then the parent index and
// the flags word. The reader's bounds check, the writer and the size function all work from this
// constant, so they change together.
constexpr VnUInt32 kRecordBytes = 56;
constexpr VnUInt32 kArrayHint = 0x3000E;
constexpr VnReal kTolerance = 0.01f;
// A mirrored matrix has unit, perpendicular axes and so passes both error tests, but its
// determinant is near -1. This limit keeps it from being marked orthonormal.
constexpr VnReal kMinDeterminant = 0.99f;

constexpr VnUInt32 kRecordWords = kRecordBytes / 4;

// A record as the stream's 32-bit readers deliver it: right, up, at and pos
// (12 reals), the parent index, the flags word.
VnV3d GetV3d(const VnUInt32 *w)
{
    // The stream readers deliver integers already in host byte order, so the bits are
    // reinterpreted as reals here, not converted by value.
    return {std::bit_cast<VnReal>(w[0]), std::bit_cast<VnReal>(w[1]), std::bit_cast<VnReal>(w[2])};
}

void PutV3d(VnUInt32 *w, const VnV3d &v)
{
    w[0] = std::bit_cast<VnUInt32>(v.x);
    w[1] = std::bit_cast<VnUInt32>(v.y);
    w[2] = std::bit_cast<VnUInt32>(v.z);
}

// Derives the matrix type from the axes just read, since the flags word in the record is ignored.
// A match replaces the whole flags field, while a miss clears only the type bits and keeps the
// rest.
void SetReadFlags(VnMatrix *m)
{
    const bool orthonormal = _vnMatrixNormalError(m) <= kTolerance && _vnMatrixOrthogonalError(m) <= kTolerance &&
                             _vnMatrixDeterminant(m) >= kMinDeterminant;
    if (orthonormal)
        m->flags = vnMATRIXTYPEORTHONORMAL;
    else
        m->flags &= ~vnMATRIXTYPEMASK;
}

// Destroys every hierarchy made so far (each record's parent is an earlier
// record, so the roots among them own all the others) and the array.
void Discard(VnFrame **frames, VnInt32 made)
{
    // Roots first move to the front, so that no destroyed frame is read.
    VnInt32 roots = 0;
    // The write index never passes the read index, so no entry is overwritten before it has been
    // looked at. With parents -1, 0, -1 the array f0, f1, f2 becomes f0, f2, f2 and roots ends at
    // 2; f1 goes with f0.
    for (VnInt32 i = 0; i < made; ++i)
        if (!VnFrameGetParent(frames[i]))
            frames[roots++] = frames[i];
    for (VnInt32 i = 0; i < roots; ++i)
        VnFrameDestroyHierarchy(frames[i]);
    vnFree(frames);
}

// Gives the position a frame has in the list, or -1 if it is not listed. The writer stores that -1
// as "no parent". The search is linear and runs once per parented frame.
VnInt32 IndexOf(const VnFrameList *list, const VnFrame *frame)
{
    for (VnInt32 i = 0; i < list->count; ++i)
        if (list->frames[i] == frame)
            return i;
    return -1;
}

// Stores a frame before its children, depth first. That order gives each parent a lower index than
// its children, which is what the reader demands of a stream. The array must have room for
// CountTree(frame) entries, as nothing is checked here.
void Collect(VnFrame **out, VnInt32 *n, VnFrame *frame)
{
    out[(*n)++] = frame;
    for (VnFrame *c = frame->child; c; c = c->next)
        Collect(out, n, c);
}

// Counts the frame and everything below it. Siblings of the starting frame are not followed, just
// as in Collect, so the two agree on the size.
VnInt32 CountTree(const VnFrame *frame)
{
    VnInt32 n = 1;
    for (const VnFrame *c = frame->child; c; c = c->next)
        n += CountTree(c);
    return n;
}
} // namespace

// Builds the frames from the struct chunk, links each to its parent, then reads one set of plugin
// data per frame in record order. The list is filled in only at the very end, so a failed read
// leaves it as the caller passed it.
VnFrameList *_vnFrameListStreamRead(VnStream *stream, VnFrameList *list)
{
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &length, nullptr))
        return nullptr;
    if (length < 4)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, 4));
        return nullptr;
    }
    // What of the struct the stream really holds bounds the count too.
    const VnUInt32 present = _vnStreamBytesPresent(stream, length);
    VnUInt32 count = 0;
    if (!VnStreamReadInt32(stream, &count, 4))
        return nullptr;
    // The records must fit the struct chunk: a count from the file is never
    // trusted for the allocation.
    if (count > (length - 4) / kRecordBytes || count > (present < 4 ? 0 : (present - 4) / kRecordBytes))
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, length));
        return nullptr;
    }
    VnFrame **frames = nullptr;
    if (count)
    {
        frames = static_cast<VnFrame **>(vnMalloc(count * sizeof(VnFrame *), kArrayHint));
        if (!frames)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, count * sizeof(VnFrame *)));
            return nullptr;
        }
    }
    // The bound above keeps count under 77 million (the largest 32-bit length divided by 56), so
    // the conversion to a signed index cannot overflow.
    const VnInt32 n = static_cast<VnInt32>(count);
    for (VnInt32 i = 0; i < n; ++i)
    {
        VnUInt32 record[kRecordWords];
        if (!VnStreamReadInt32(stream, record, kRecordBytes))
        {
            // Only the first i entries hold frames at this point; the rest of the array is
            // uninitialised and must not be touched.
            Discard(frames, i);
            return nullptr;
        }
        // Read as signed: any negative value makes the frame a root, not just the -1 that the
        // writer stores.
        const VnInt32 parent = static_cast<VnInt32>(record[12]);
        // A parent must be an earlier record.
        if (parent >= i)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORARGRANGE, parent));
            Discard(frames, i);
            return nullptr;
        }
        VnFrame *frame = VnFrameCreate();
        if (!frame)
        {
            Discard(frames, i);
            return nullptr;
        }
        VnMatrix *m = &frame->modelling;
        m->right = GetV3d(record);
        m->up = GetV3d(record + 3);
        m->at = GetV3d(record + 6);
        m->pos = GetV3d(record + 9);
        SetReadFlags(m);
        frames[i] = frame;
        if (parent >= 0)
            VnFrameAddChild(frames[parent], frame);
    }
    // Bytes of the struct chunk beyond the records are not ours.
    const VnUInt32 rest = length - 4 - count * kRecordBytes;
    if (rest && !VnStreamSkip(stream, rest))
    {
        Discard(frames, n);
        return nullptr;
    }
    for (VnInt32 i = 0; i < n; ++i)
        if (!_vnPluginRegistryReadDataChunks(&frameTKList, stream, frames[i]))
        {
            Discard(frames, n);
            return nullptr;
        }
    list->frames = frames;
    list->count = n;
    return list;
}

// Frees the array but not the frames, which live on in their hierarchy. A count of 0 means there
// is no array, and resetting both fields makes a second call free nothing.
VnFrameList *_vnFrameListDeinitialize(VnFrameList *list)
{
    if (list->count)
        vnFree(list->frames);
    list->frames = nullptr;
    list->count = 0;
    return list;
}

// Lists a whole hierarchy for writing. The root must not be null, and an array already held by the
// list is overwritten without being freed.
VnFrameList *_vnFrameListInitialize(VnFrameList *list, VnFrame *root)
{
    const VnInt32 n = CountTree(root);
    VnFrame **frames = static_cast<VnFrame **>(vnMalloc(static_cast<size_t>(n) * sizeof(VnFrame *), kArrayHint));
    if (!frames)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, static_cast<size_t>(n) * sizeof(VnFrame *)));
        return nullptr;
    }
    VnInt32 filled = 0;
    Collect(frames, &filled, root);
    list->frames = frames;
    list->count = n;
    return list;
}

// Gives the size of the frame list chunk without its own header. Two frames come to 4 + 112 bytes
// of struct, three chunk headers (one struct, two plugin) and the plugin data itself.
VnUInt32 _vnFrameListStreamGetSize(const VnFrameList *list)
{
    VnUInt32 size = vnCHUNKHEADERSIZE + 4 + static_cast<VnUInt32>(list->count) * kRecordBytes;
    for (VnInt32 i = 0; i < list->count; ++i)
        size += vnCHUNKHEADERSIZE + static_cast<VnUInt32>(_vnPluginRegistryGetSize(&frameTKList, list->frames[i]));
    return size;
}

const VnFrameList *_vnFrameListStreamWrite(const VnFrameList *list, VnStream *stream)
{
    const VnUInt32 structBytes = 4 + static_cast<VnUInt32>(list->count) * kRecordBytes;
    if (!_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKFRAMELIST, _vnFrameListStreamGetSize(list)) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, structBytes))
        return nullptr;
    if (!VnStreamWriteInt32(stream, &list->count, 4))
        return nullptr;
    for (VnInt32 i = 0; i < list->count; ++i)
    {
        const VnFrame *f = list->frames[i];
        VnUInt32 record[kRecordWords];
        PutV3d(record, f->modelling.right);
        PutV3d(record + 3, f->modelling.up);
        PutV3d(record + 6, f->modelling.at);
        PutV3d(record + 9, f->modelling.pos);
        const VnFrame *parent = VnFrameGetParent(f);
        // The top frame may itself hang under a frame outside the list. IndexOf then gives -1, so
        // it is written, and later read, as a root.
        record[12] = static_cast<VnUInt32>(parent ? IndexOf(list, parent) : -1);
        record[13] = 0;
        if (!VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(record), kRecordBytes))
            return nullptr;
    }
    for (VnInt32 i = 0; i < list->count; ++i)
        if (!_vnPluginRegistryWriteDataChunks(&frameTKList, stream, list->frames[i]))
            return nullptr;
    return list;
}
