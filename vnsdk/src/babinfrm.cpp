// The frame list of a clump stream (chunk 0x0E).
#include <cstring>

#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"

namespace
{
constexpr VnUInt32 kRecordBytes = 56;
constexpr VnUInt32 kArrayHint = 0x3000E;
constexpr VnReal kTolerance = 0.01f;
constexpr VnReal kMinDeterminant = 0.99f;

VnUInt32 GetU32(const VnUInt8 *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<VnUInt32>(p[3]) << 24); }

VnReal GetReal(const VnUInt8 *p)
{
    const VnUInt32 b = GetU32(p);
    VnReal f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

void PutU32(VnUInt8 *p, VnUInt32 v)
{
    p[0] = static_cast<VnUInt8>(v);
    p[1] = static_cast<VnUInt8>(v >> 8);
    p[2] = static_cast<VnUInt8>(v >> 16);
    p[3] = static_cast<VnUInt8>(v >> 24);
}

void PutReal(VnUInt8 *p, VnReal f)
{
    VnUInt32 b;
    std::memcpy(&b, &f, sizeof b);
    PutU32(p, b);
}

VnV3d GetV3d(const VnUInt8 *p) { return {GetReal(p), GetReal(p + 4), GetReal(p + 8)}; }

void PutV3d(VnUInt8 *p, const VnV3d &v)
{
    PutReal(p, v.x);
    PutReal(p + 4, v.y);
    PutReal(p + 8, v.z);
}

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
    for (VnInt32 i = 0; i < made; ++i)
        if (!VnFrameGetParent(frames[i]))
            frames[roots++] = frames[i];
    for (VnInt32 i = 0; i < roots; ++i)
        VnFrameDestroyHierarchy(frames[i]);
    vnFree(frames);
}

VnInt32 IndexOf(const VnFrameList *list, const VnFrame *frame)
{
    for (VnInt32 i = 0; i < list->count; ++i)
        if (list->frames[i] == frame)
            return i;
    return -1;
}

void Collect(VnFrame **out, VnInt32 *n, VnFrame *frame)
{
    out[(*n)++] = frame;
    for (VnFrame *c = frame->child; c; c = c->next)
        Collect(out, n, c);
}

VnInt32 CountTree(const VnFrame *frame)
{
    VnInt32 n = 1;
    for (const VnFrame *c = frame->child; c; c = c->next)
        n += CountTree(c);
    return n;
}
} // namespace

VnFrameList *_vnFrameListStreamRead(VnStream *stream, VnFrameList *list)
{
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &length, nullptr))
        return nullptr;
    VnUInt8 word[4];
    if (length < 4 || VnStreamRead(stream, word, 4) != 4)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, 4));
        return nullptr;
    }
    const VnUInt32 count = GetU32(word);
    // The records must fit the struct chunk: a count from the file is never
    // trusted for the allocation.
    if (count > (length - 4) / kRecordBytes)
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
    const VnInt32 n = static_cast<VnInt32>(count);
    for (VnInt32 i = 0; i < n; ++i)
    {
        VnUInt8 record[kRecordBytes];
        if (VnStreamRead(stream, record, kRecordBytes) != kRecordBytes)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, kRecordBytes));
            Discard(frames, i);
            return nullptr;
        }
        const VnInt32 parent = static_cast<VnInt32>(GetU32(record + 48));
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
        m->up = GetV3d(record + 12);
        m->at = GetV3d(record + 24);
        m->pos = GetV3d(record + 36);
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

VnFrameList *_vnFrameListDeinitialize(VnFrameList *list)
{
    if (list->count)
        vnFree(list->frames);
    list->frames = nullptr;
    list->count = 0;
    return list;
}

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
    VnUInt8 word[4];
    PutU32(word, static_cast<VnUInt32>(list->count));
    if (!VnStreamWrite(stream, word, 4))
        return nullptr;
    for (VnInt32 i = 0; i < list->count; ++i)
    {
        const VnFrame *f = list->frames[i];
        VnUInt8 record[kRecordBytes];
        PutV3d(record, f->modelling.right);
        PutV3d(record + 12, f->modelling.up);
        PutV3d(record + 24, f->modelling.at);
        PutV3d(record + 36, f->modelling.pos);
        const VnFrame *parent = VnFrameGetParent(f);
        PutU32(record + 48, static_cast<VnUInt32>(parent ? IndexOf(list, parent) : -1));
        PutU32(record + 52, 0);
        if (!VnStreamWrite(stream, record, kRecordBytes))
            return nullptr;
    }
    for (VnInt32 i = 0; i < list->count; ++i)
        if (!_vnPluginRegistryWriteDataChunks(&frameTKList, stream, list->frames[i]))
            return nullptr;
    return list;
}
