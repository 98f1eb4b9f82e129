// The LOD plug-in.
//
// On disk the atomic's 0x112 sub-chunk holds a struct chunk of sixteen
// 32-bit words, then one geometry chunk (0x0F) for each level that has a
// geometry, in level order, except the current level (which is the atomic's
// own geometry):
//   word 0      u32 installed (written as stored, not trusted on read)
//   words 1, 2  the two callbacks: written as 0, ignored on read
//   word 3      f32 kept (unused)
//   word 4      f32 range factor
//   word 5      i32 current level, -1 .. 9
//   words 6-15  u32 per level 0 .. 9: 1 when the level has a geometry
#include "vnsdk/plugin/lodatm/vplodatm.h"

#include <cmath>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/world/baclump.h"

namespace
{
constexpr VnUInt32 kListHint = 0x40112;
constexpr VnUInt32 kRecordHint = 0x30112;
constexpr VnUInt32 kStructWords = vpLODATOMICSTRUCTSIZE / 4;
// Index of the first of the ten per-level flags: level 0 is word 6, level 3 is word 9 and level 9
// is word 15, the last of the struct.
constexpr VnUInt32 kPresenceWord = 6;

// moduleOffset is set by Open and atomicOffset by VpLODAtomicPluginAttach. RecordOf and Ensure
// test atomicOffset before they touch an atomic, since -1 would address memory outside the
// extension.
VnInt32 moduleOffset = -1;
VnInt32 atomicOffset = -1;
VnInt32 openCount = 0;

VnFreeList **ListSlot(void *instance, VnInt32 offset)
{
    return reinterpret_cast<VnFreeList **>(static_cast<VnUInt8 *>(instance) + offset);
}
// The list hangs in the engine instance's extension, so it can be reached only while openCount is
// above zero. After the last Close this gives null, and callers then neither allocate nor free.
VnFreeList *List()
{
    return openCount > 0 ? *ListSlot(vnInstance, moduleOffset) : nullptr;
}

void Record(VnInt32 code) { _vnErrorRecord(static_cast<VnInt32>(vpIDLODATOMICPLUGIN), code); }

VpLODAtomicRecord **Slot(const void *atomic, VnInt32 offset)
{
    return reinterpret_cast<VpLODAtomicRecord **>(const_cast<VnUInt8 *>(static_cast<const VnUInt8 *>(atomic)) +
                                                  offset);
}
VpLODAtomicRecord *RecordOf(const VpAtomic *atomic)
{
    return atomicOffset >= 0 ? *Slot(atomic, atomicOffset) : nullptr;
}

void *Open(void *instance, VnInt32 offset, VnInt32)
{
    // The list has to be in its slot before openCount rises, because List() goes by the count
    // alone and then reads the slot. A failed creation leaves count and offset as they were.
    VnFreeList *list = VnFreeListCreateAndPreallocate(sizeof(VpLODAtomicRecord), 64, 4, 1, nullptr, kListHint);
    if (!list)
        return nullptr;
    *ListSlot(instance, offset) = list;
    moduleOffset = offset;
    ++openCount;
    return instance;
}

void *Close(void *instance, VnInt32 offset, VnInt32)
{
    VnFreeList **slot = ListSlot(instance, offset);
    if (*slot)
        VnFreeListDestroy(*slot);
    *slot = nullptr;
    if (openCount > 0)
        --openCount;
    return instance;
}

// Zeroes the whole record, geometry pointers included, without giving any reference back. Release
// therefore destroys the geometries before it calls this.
void Initialise(VpLODAtomicRecord *r)
{
    std::memset(r, 0, sizeof(*r));
    r->select = VpLODAtomicDefaultSelectLOD;
    r->unused = -1.0f;
    r->rangeFactor = -1.0f;
    r->currentLOD = -1;
}

VpLODAtomicRecord *NewRecord()
{
    VnFreeList *list = List();
    auto *r = list ? static_cast<VpLODAtomicRecord *>(vnFreeListAlloc(list, kRecordHint)) : nullptr;
    if (r)
        Initialise(r);
    return r;
}

// Stands in for the atomic's render callback: it asks the selector for a level, swaps that level's
// geometry into the atomic and goes on to the callback that Install saved. It returns null and
// draws nothing without a record, a level, a geometry at that level or a saved callback.
VpAtomic *LODRender(VpAtomic *atomic)
{
    VpLODAtomicRecord *r = RecordOf(atomic);
    if (!r)
        return nullptr;
    // A negative answer keeps the level of the last draw. An answer past the table is clamped, so
    // a selector returning 12 draws level 9 and the index into geometries stays in range.
    VnInt32 level = r->select ? r->select(atomic) : -1;
    if (level < 0)
        level = r->currentLOD;
    if (level >= vpLODATOMICNUMLEVELS)
        level = vpLODATOMICNUMLEVELS - 1;
    if (level < 0)
        return nullptr;
    VpGeometry *g = r->geometries[level];
    if (g != VpAtomicGetGeometry(atomic))
        VpAtomicSetGeometry(atomic, g, 0);
    // Stored before the early return, so an empty level counts as the current one too.
    r->currentLOD = level;
    if (!g || !r->previousRender)
        return nullptr;
    return r->previousRender(atomic);
}

// May run only while the atomic still has its own callback. A second run would save LODRender as
// previousRender, and LODRender would then call itself without end.
void Install(VpAtomic *atomic, VpLODAtomicRecord *r)
{
    r->select = VpLODAtomicDefaultSelectLOD;
    r->previousRender = atomic->renderCallBack;
    atomic->renderCallBack = LODRender;
    r->installed = 1;
}

// Gives the atomic its own callback back and the record to the list.
void Release(VpAtomic *atomic, VpLODAtomicRecord **slot)
{
    VpLODAtomicRecord *r = *slot;
    if (!r)
        return;
    // Only an installed record has a callback to give back, and this must come before Initialise
    // clears previousRender.
    if (r->installed && r->previousRender)
        atomic->renderCallBack = r->previousRender;
    for (VpGeometry *&g : r->geometries)
    {
        if (g)
            VpGeometryDestroy(g);
        g = nullptr;
    }
    Initialise(r);
    if (VnFreeList *list = List())
        vnFreeListFree(list, r);
    *slot = nullptr;
}

void *Construct(void *object, VnInt32 offset, VnInt32)
{
    *Slot(object, offset) = nullptr;
    return object;
}

void *Destruct(void *object, VnInt32 offset, VnInt32)
{
    Release(static_cast<VpAtomic *>(object), Slot(object, offset));
    return object;
}

// The copy shares the geometries but holds references of its own. A source without a record leaves
// the destination as it is, and a failed allocation still returns dst, so that atomic is copied
// without levels.
void *Copy(void *dst, const void *src, VnInt32 offset, VnInt32)
{
    const VpLODAtomicRecord *s = *Slot(src, offset);
    if (!s)
        return dst;
    VpLODAtomicRecord **slot = Slot(dst, offset);
    VpLODAtomicRecord *d = *slot;
    if (!d && !(d = NewRecord()))
        return dst;
    for (VnInt32 i = 0; i < vpLODATOMICNUMLEVELS; ++i)
    {
        // The new reference is taken before the old one is given back, so a geometry that both
        // records hold cannot drop to zero references in between.
        VpGeometry *g = s->geometries[i] ? VpGeometryAddRef(s->geometries[i]) : nullptr;
        if (d->geometries[i])
            VpGeometryDestroy(d->geometries[i]);
        d->geometries[i] = g;
    }
    d->installed = s->installed;
    d->previousRender = s->previousRender;
    d->select = s->select;
    d->unused = s->unused;
    d->rangeFactor = s->rangeFactor;
    d->currentLOD = s->currentLOD;
    *slot = d;
    return dst;
}

// memcpy carries the bits over unchanged where a cast would convert the value: the word 0x3F800000
// becomes 1.0f. Word is the inverse.
VnReal Real(VnUInt32 w)
{
    VnReal r;
    std::memcpy(&r, &w, 4);
    return r;
}
VnUInt32 Word(VnReal r)
{
    VnUInt32 w;
    std::memcpy(&w, &r, 4);
    return w;
}

// Write and Size both go by this test, so the announced size and the chunks that follow agree.
bool WrittenLevel(const VpLODAtomicRecord *r, VnInt32 level)
{
    return r->geometries[level] && level != r->currentLOD;
}

// Failures up to the allocation of the record return null. A geometry that cannot be read after
// that only ends the loop, and the levels read so far are still installed.
VnStream *Read(VnStream *stream, VnInt32 length, void *object, VnInt32 offset, VnInt32)
{
    auto *atomic = static_cast<VpAtomic *>(object);
    // Release also puts the atomic's own callback back; without that, Install below would save
    // LODRender as the callback to go on to.
    VpLODAtomicRecord **slot = Slot(object, offset);
    // A second record for the same atomic replaces the first.
    Release(atomic, slot);
    // end is where the sub-chunk stops, and left() counts the bytes up to it. It gives 0 instead
    // of wrapping round once the stream stands at or past the end.
    const VnUInt64 end = stream->offset + static_cast<VnUInt32>(length);
    const auto left = [&] { return stream->offset < end ? static_cast<VnUInt32>(end - stream->offset) : 0u; };
    VnUInt32 type = 0, size = 0, version = 0;
    if (static_cast<VnUInt32>(length) < vnCHUNKHEADERSIZE + vpLODATOMICSTRUCTSIZE ||
        !_vnStreamReadChunkHeader(stream, &type, &size, &version, nullptr))
    {
        Record(vnERRORSHORTREAD);
        return nullptr;
    }
    if (type != vnCHUNKSTRUCT || !_vnStreamVersionIsValid(version))
    {
        Record(type != vnCHUNKSTRUCT ? vnERRORSHORTREAD : vnERRORCHUNKVERSION);
        return nullptr;
    }
    if (size < vpLODATOMICSTRUCTSIZE || size > left())
    {
        Record(vnERRORSHORTREAD);
        return nullptr;
    }
    VnUInt32 w[kStructWords];
    // A longer body keeps its excess unread.
    if (!VnStreamReadInt32(stream, w, sizeof(w)) ||
        (size > sizeof(w) && !VnStreamSkip(stream, size - static_cast<VnUInt32>(sizeof(w)))))
        return nullptr;
    // Checked because the value later indexes geometries; -1 is allowed and means that no level is
    // current.
    const VnInt32 current = static_cast<VnInt32>(w[5]);
    if (current < -1 || current >= vpLODATOMICNUMLEVELS)
    {
        Record(vnERRORARGRANGE);
        return nullptr;
    }
    VpLODAtomicRecord *r = NewRecord();
    if (!r)
        return nullptr;
    r->unused = Real(w[3]);
    r->rangeFactor = Real(w[4]);
    r->currentLOD = current;
    for (VnInt32 level = 0; level < vpLODATOMICNUMLEVELS; ++level)
    {
        if (!w[kPresenceWord + level] || level == current)
            continue;
        // A level whose geometry cannot be read stays empty, and so do the
        // levels after it: the stream no longer stands at a chunk.
        VnUInt32 gType = 0, gSize = 0, gVersion = 0;
        if (left() < vnCHUNKHEADERSIZE ||
            !_vnStreamReadChunkHeader(stream, &gType, &gSize, &gVersion, nullptr) ||
            gType != vpCHUNKGEOMETRY || !_vnStreamVersionIsValid(gVersion) ||
            gSize > left())
            break;
        r->geometries[level] = VpGeometryStreamRead(stream);
        if (!r->geometries[level])
            break;
    }
    // The current level has no chunk in the stream, so it takes a further reference on the
    // geometry the atomic already has at this point.
    if (current >= 0 && VpAtomicGetGeometry(atomic))
        r->geometries[current] = VpGeometryAddRef(VpAtomicGetGeometry(atomic));
    Install(atomic, r);
    *slot = r;
    return stream;
}

VnStream *Write(VnStream *stream, VnInt32, const void *object, VnInt32 offset, VnInt32)
{
    const VpLODAtomicRecord *r = *Slot(object, offset);
    if (!r)
        return stream;
    VnUInt32 w[kStructWords] = {};
    w[0] = r->installed;
    w[3] = Word(r->unused);
    w[4] = Word(r->rangeFactor);
    w[5] = static_cast<VnUInt32>(r->currentLOD);
    // The flag is set for the current level too, although no chunk follows for it. With levels 0,
    // 1 and 2 filled and 1 current, three flags are 1 and two chunks are written, for 0 and 2;
    // Read skips level 1 in the same way.
    for (VnInt32 level = 0; level < vpLODATOMICNUMLEVELS; ++level)
        w[kPresenceWord + level] = r->geometries[level] ? 1 : 0;
    if (!VnStreamWriteChunkHeader(stream, vnCHUNKSTRUCT, vpLODATOMICSTRUCTSIZE, vnLIBRARYVERSION, vnLIBRARYBUILD) ||
        !VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(w), sizeof(w)))
        return nullptr;
    for (VnInt32 level = 0; level < vpLODATOMICNUMLEVELS; ++level)
        if (WrittenLevel(r, level) && !VpGeometryStreamWrite(r->geometries[level], stream))
            return nullptr;
    return stream;
}

VnInt32 Size(const void *object, VnInt32 offset, VnInt32)
{
    // No record gives 0, matching Write, which then puts nothing into the stream.
    const VpLODAtomicRecord *r = *Slot(object, offset);
    if (!r)
        return 0;
    VnUInt32 n = vnCHUNKHEADERSIZE + vpLODATOMICSTRUCTSIZE;
    for (VnInt32 level = 0; level < vpLODATOMICNUMLEVELS; ++level)
        if (WrittenLevel(r, level))
            n += vnCHUNKHEADERSIZE + VpGeometryStreamGetSize(r->geometries[level]);
    return static_cast<VnInt32>(n);
}

// The record of an atomic that is to carry levels, made when missing.
VpLODAtomicRecord *Ensure(VpAtomic *atomic)
{
    // Null means that the plug-in is not attached or that no record could be allocated; the public
    // setters turn it into a result of 0.
    if (atomicOffset < 0)
        return nullptr;
    VpLODAtomicRecord **slot = Slot(atomic, atomicOffset);
    if (!*slot)
    {
        VpLODAtomicRecord *r = NewRecord();
        if (!r)
            return nullptr;
        Install(atomic, r);
        *slot = r;
    }
    return *slot;
}
} // namespace

VnBool VpLODAtomicPluginAttach()
{
    if (VnEngineRegisterPlugin(static_cast<VnInt32>(sizeof(VnFreeList *)), vpIDLODATOMICPLUGIN, Open, Close) < 0)
        return 0;
    atomicOffset = VpAtomicRegisterPlugin(static_cast<VnInt32>(sizeof(VpLODAtomicRecord *)), vpIDLODATOMICPLUGIN,
                                          Construct, Destruct, Copy);
    if (atomicOffset < 0)
        return 0;
    VpAtomicRegisterPluginStream(vpIDLODATOMICPLUGIN, Read, Write, Size);
    return 1;
}

VnInt32 VpLODAtomicDefaultSelectLOD(VpAtomic *atomic)
{
    const VpLODAtomicRecord *r = RecordOf(atomic);
    const auto *camera = static_cast<const VnCamera *>(vnInstance->curCamera);
    VnFrame *frame = VpAtomicGetFrame(atomic);
    VnFrame *eye = camera ? VnCameraGetFrame(camera) : nullptr;
    if (!r || !frame || !eye)
        return -1;
    const VnMatrix *a = VnFrameGetWorldMatrix(frame);
    const VnMatrix *c = VnFrameGetWorldMatrix(eye);
    const VnV3d d = {a->pos.x - c->pos.x, a->pos.y - c->pos.y, a->pos.z - c->pos.z};
    // The dot product measures depth along the view axis, not straight-line distance. A depth of
    // 25 at a factor of 0.1 gives 2.5, cut to level 2. With a new record's factor of -1, whatever
    // lies in front of the camera comes out negative and gets level 0 until a range is set.
    const VnReal level = VnV3dDotProduct(&d, &c->at) * r->rangeFactor;
    // Behind the camera (or no number at all) is the nearest level.
    if (!(level >= 0.0f))
        return 0;
    // Compared as a float before the cast, because converting a float beyond the integer range is
    // undefined.
    if (level >= static_cast<VnReal>(vpLODATOMICNUMLEVELS - 1))
        return vpLODATOMICNUMLEVELS - 1;
    return static_cast<VnInt32>(level);
}

VnBool VpLODAtomicSetGeometry(VpAtomic *atomic, VnInt32 level, VpGeometry *geometry)
{
    if (level < 0 || level >= vpLODATOMICNUMLEVELS)
    {
        Record(vnERRORARGRANGE);
        return 0;
    }
    VpLODAtomicRecord *r = Ensure(atomic);
    if (!r)
        return 0;
    // The new reference comes first, so setting the geometry that a level already holds does not
    // destroy it. The atomic's own geometry is not touched here; LODRender brings the change in at
    // the next draw that picks this level.
    if (geometry)
        VpGeometryAddRef(geometry);
    if (r->geometries[level])
        VpGeometryDestroy(r->geometries[level]);
    r->geometries[level] = geometry;
    return 1;
}

VpGeometry *VpLODAtomicGetGeometry(const VpAtomic *atomic, VnInt32 level)
{
    const VpLODAtomicRecord *r = RecordOf(atomic);
    return r && level >= 0 && level < vpLODATOMICNUMLEVELS ? r->geometries[level] : nullptr;
}

VnBool VpLODAtomicSetRange(VpAtomic *atomic, VnReal rangeFactor)
{
    VpLODAtomicRecord *r = Ensure(atomic);
    if (!r)
        return 0;
    r->rangeFactor = rangeFactor;
    return 1;
}

VnInt32 VpLODAtomicGetCurrentLOD(const VpAtomic *atomic)
{
    const VpLODAtomicRecord *r = RecordOf(atomic);
    return r ? r->currentLOD : -1;
}

VnBool VpLODAtomicSetLODCallBack(VpAtomic *atomic, VpLODAtomicSelectCallBack callback)
{
    VpLODAtomicRecord *r = Ensure(atomic);
    if (!r)
        return 0;
    r->select = callback ? callback : VpLODAtomicDefaultSelectLOD;
    return 1;
}

const VpLODAtomicRecord *VpLODAtomicGetRecord(const VpAtomic *atomic) { return RecordOf(atomic); }
