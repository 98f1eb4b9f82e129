// The morph plug-in.
#include "vnsdk/plugin/morph/vpmorph.h"

#include <cstring>

#include "vnsdk/plugin/vpcount.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
constexpr VnUInt32 kArrayHint = 0x30105;
// Five 32-bit words in the stream: flags, start target, end target, the bits of the time, and the
// index of the next interpolator. The reciprocal is not stored.
constexpr VnUInt32 kRecordBytes = 20;
// Interpolator flag: settings do not mark the frame for update.
constexpr VnUInt32 kInterpolatorKeepsFrame = 0x04;

// Byte offsets of this plug-in's records inside a geometry and an atomic. They stay -1 until
// VpMorphPluginAttach, so G and A must not be used before it has succeeded.
VnInt32 geometryOffset = -1;
VnInt32 atomicOffset = -1;
VpCountingModule module;

// Steps from the start of the geometry to its extension record. Const is dropped so that the same
// helper serves callbacks that only read and those that write.
VpMorphGeometry *G(const void *g)
{
    return reinterpret_cast<VpMorphGeometry *>(const_cast<VnUInt8 *>(static_cast<const VnUInt8 *>(g)) +
                                               geometryOffset);
}
VpMorphAtomic *A(const void *a)
{
    return reinterpret_cast<VpMorphAtomic *>(const_cast<VnUInt8 *>(static_cast<const VnUInt8 *>(a)) + atomicOffset);
}

// A time of 0 gives 0 instead of a division by zero; a time of 4 gives 0.25.
VnReal Reciprocal(VnReal time) { return time != 0 ? 1 / time : 0; }

void Refuse(VnInt32 code) { _vnErrorRecord(static_cast<VnInt32>(vpIDMORPHPLUGIN), code); }

// Needs a count of at least 1. The memory is zeroed, so each `next` is null until the caller links
// it.
VpMorphInterpolator *Allocate(VnInt32 count)
{
    const size_t bytes = sizeof(VpMorphInterpolator) * static_cast<size_t>(count);
    auto *array = static_cast<VpMorphInterpolator *>(vnMalloc(bytes, kArrayHint));
    if (!array)
    {
        Refuse(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(bytes)));
        return nullptr;
    }
    std::memset(array, 0, bytes);
    return array;
}

void Empty(VpMorphGeometry *m)
{
    vnFree(m->interpolators);
    m->interpolators = nullptr;
    m->numInterpolators = 0;
}

// Starts with no interpolators and the default callback.
void *GeometryConstruct(void *g, VnInt32, VnInt32)
{
    *G(g) = {0, VpMorphDefaultCallBack, nullptr};
    return g;
}
void *GeometryDestruct(void *g, VnInt32, VnInt32)
{
    Empty(G(g));
    return g;
}
void *GeometryCopy(void *dst, const void *src, VnInt32, VnInt32)
{
    const VpMorphGeometry *from = G(src);
    VpMorphGeometry *to = G(dst);
    if (from->numInterpolators < 1)
        return dst;
    VpMorphInterpolator *array = Allocate(from->numInterpolators);
    if (!array)
        return dst;
    // The old array goes only once the new one exists, so a failed allocation leaves the
    // destination as it was.
    Empty(to);
    for (VnInt32 i = 0; i < from->numInterpolators; ++i)
    {
        array[i] = from->interpolators[i];
        // A link points into the source's own array, so it is carried over as an index: if entry 0
        // links to source entry 2, the copy's entry 0 links to its own entry 2. A plain copy would
        // still point into the source's memory.
        array[i].next = array + (from->interpolators[i].next - from->interpolators);
    }
    to->interpolators = array;
    to->numInterpolators = from->numInterpolators;
    return dst;
}

VnStream *GeometryRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    auto *g = static_cast<VpGeometry *>(object);
    VpMorphGeometry *m = G(g);
    VnInt32 count = 0;
    if (length < 4 || !VnStreamReadInt32(stream, &count, 4))
        return Refuse(_vnerror(vnERRORSHORTREAD, 4)), nullptr;
    // The previous interpolators are dropped here, so a read that fails further on leaves the
    // geometry with none.
    Empty(m);
    if (count < 1)
        return stream;
    // The records must be in the sub-chunk before any memory is taken.
    if (static_cast<VnUInt64>(count) * kRecordBytes > static_cast<VnUInt64>(length - 4))
        return Refuse(_vnerror(vnERRORSHORTREAD, length)), nullptr;
    // The size check above multiplies in 64 bits because a large count would wrap in 32: 214748365
    // records of 20 bytes would come out as 4 bytes. A count of 3 needs 60 bytes of records, so a
    // length of at least 64.
    VpMorphInterpolator *array = Allocate(count);
    if (!array)
        return nullptr;
    for (VnInt32 i = 0; i < count; ++i)
    {
        VnUInt32 r[5];
        if (!VnStreamReadInt32(stream, r, kRecordBytes))
        {
            vnFree(array);
            return Refuse(_vnerror(vnERRORSHORTREAD, kRecordBytes)), nullptr;
        }
        // Only the low 16 bits of the target words are kept, as signed values: 0xFFFF becomes -1
        // and is refused below. The link keeps all 32 bits.
        const auto start = static_cast<VnInt16>(r[1]), end = static_cast<VnInt16>(r[2]);
        const auto next = static_cast<VnInt32>(r[4]);
        // Targets the geometry lacks and links outside the array would be
        // followed blindly by whoever plays the sequence.
        if (start < 0 || start >= g->numMorphTargets || end < 0 || end >= g->numMorphTargets || next < 0 ||
            next >= count)
        {
            // The array is not attached to the geometry until every record has passed, so it has
            // to be freed here.
            vnFree(array);
            return Refuse(vnERRORARGRANGE), nullptr;
        }
        VnReal time;
        // The word holds the bits of a real, so they are copied across; a cast would convert the
        // integer's value.
        std::memcpy(&time, &r[3], 4);
        array[i] = {r[0], start, end, time, Reciprocal(time), array + next};
    }
    m->interpolators = array;
    m->numInterpolators = count;
    return stream;
}
VnStream *GeometryWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const VpMorphGeometry *m = G(object);
    if (!VnStreamWriteInt32(stream, &m->numInterpolators, 4))
        return nullptr;
    for (VnInt32 i = 0; i < m->numInterpolators; ++i)
    {
        const VpMorphInterpolator &p = m->interpolators[i];
        // The link is written as an index, since a pointer would mean nothing when read back. The
        // 0 holds the place of the time, whose bits are copied in next.
        VnInt32 r[5] = {static_cast<VnInt32>(p.flags), p.startMorphTarget, p.endMorphTarget, 0,
                        static_cast<VnInt32>(p.next - m->interpolators)};
        std::memcpy(&r[3], &p.time, 4);
        if (!VnStreamWriteInt32(stream, r, kRecordBytes))
            return nullptr;
    }
    return stream;
}
VnInt32 GeometrySize(const void *object, VnInt32, VnInt32)
{
    const VnInt32 n = G(object)->numInterpolators;
    // Must agree with GeometryWrite: the 4-byte count plus 20 bytes a record, so 3 interpolators
    // take 64. A geometry without interpolators reports 0.
    return n > 0 ? n * static_cast<VnInt32>(kRecordBytes) + 4 : 0;
}

void *AtomicConstruct(void *a, VnInt32, VnInt32)
{
    *A(a) = {nullptr, 0, nullptr};
    return a;
}

// The atomic's interpolator takes the morph interpolator's targets and time
// and the position; the frame is marked unless the atomic says not to.
void Apply(VpAtomic *atomic, const VpMorphInterpolator &p, VnReal position)
{
    VpInterpolator &ip = atomic->interpolator;
    ip.startMorphTarget = p.startMorphTarget;
    ip.endMorphTarget = p.endMorphTarget;
    ip.time = p.time;
    ip.recipTime = Reciprocal(p.time);
    ip.position = position;
    // The bits are added, not assigned, so the other flags survive, among them the one tested
    // next.
    ip.flags |= vpINTERPOLATORDIRTYINSTANCE | vpINTERPOLATORDIRTYSPHERE;
    if (!(ip.flags & kInterpolatorKeepsFrame))
        if (VnFrame *frame = VpAtomicGetFrame(atomic))
            VnFrameUpdateObjects(frame);
}

void *AtomicCopy(void *dst, const void *src, VnInt32, VnInt32)
{
    const auto *from = static_cast<const VpAtomic *>(src);
    auto *to = static_cast<VpAtomic *>(dst);
    const VpMorphAtomic *m = A(from);
    // `current` points into the array of the geometry it was set from. If the atomic has since
    // changed geometry, that pointer does not belong to the new one, and the copy starts without
    // an interpolator.
    if (m->geometry != VpAtomicGetGeometry(from))
    {
        *A(to) = {nullptr, 0, nullptr};
        return dst;
    }
    *A(to) = *m;
    // Copying the record alone would not touch the new atomic's own interpolator, so the targets,
    // time and position are set on it again.
    if (m->current)
        Apply(to, *m->current, m->position);
    return dst;
}
} // namespace

VnBool VpMorphPluginAttach()
{
    if (!_vpCountingModuleRegister<&module>(vpIDMORPHPLUGIN))
        return 0;
    // The constructor doubles as destructor: the atomic only borrows its interpolator from the
    // geometry, so clearing the record is enough.
    atomicOffset = VpAtomicRegisterPlugin(sizeof(VpMorphAtomic), vpIDMORPHPLUGIN, AtomicConstruct, AtomicConstruct,
                                          AtomicCopy);
    geometryOffset = VpGeometryRegisterPlugin(sizeof(VpMorphGeometry), vpIDMORPHPLUGIN, GeometryConstruct,
                                              GeometryDestruct, GeometryCopy);
    // The stream callbacks are registered only when both extensions have their offsets, as
    // GeometryRead and GeometryWrite reach the record through G.
    return atomicOffset >= 0 && geometryOffset >= 0 &&
           VpGeometryRegisterPluginStream(vpIDMORPHPLUGIN, GeometryRead, GeometryWrite, GeometrySize) >= 0;
}

VpMorphGeometry *VpMorphGeometryOf(const VpGeometry *geometry) { return G(geometry); }
VpMorphAtomic *VpMorphAtomicOf(const VpAtomic *atomic) { return A(atomic); }

VpGeometry *VpMorphGeometryCreateInterpolators(VpGeometry *geometry, VnInt32 count)
{
    VpMorphGeometry *m = G(geometry);
    if (count < 1)
    {
        Empty(m);
        return geometry;
    }
    VpMorphInterpolator *array = Allocate(count);
    if (!array)
        return nullptr;
    // Each interpolator first links to itself, so it repeats until VpMorphGeometrySetInterpolator
    // gives it another successor. Targets and time are still 0.
    for (VnInt32 i = 0; i < count; ++i)
        array[i].next = array + i;
    Empty(m);
    m->interpolators = array;
    m->numInterpolators = count;
    return geometry;
}

VpGeometry *VpMorphGeometrySetInterpolator(VpGeometry *geometry, VnInt32 index, VnInt32 startMorphTarget,
                                           VnInt32 endMorphTarget, VnReal time, VnInt32 next)
{
    VpMorphGeometry *m = G(geometry);
    const VnInt32 targets = geometry->numMorphTargets;
    // Everything is checked before anything is written, so a refused call changes nothing. With 4
    // morph targets, 0 to 3 are accepted.
    if (index < 0 || index >= m->numInterpolators || next < 0 || next >= m->numInterpolators ||
        startMorphTarget < 0 || startMorphTarget >= targets || endMorphTarget < 0 || endMorphTarget >= targets)
    {
        Refuse(vnERRORARGRANGE);
        return nullptr;
    }
    VpMorphInterpolator &p = m->interpolators[index];
    p.startMorphTarget = static_cast<VnInt16>(startMorphTarget);
    p.endMorphTarget = static_cast<VnInt16>(endMorphTarget);
    p.time = time;
    p.recipTime = Reciprocal(time);
    p.next = m->interpolators + next;
    return geometry;
}

VpAtomic *VpMorphAtomicSetCurrentInterpolator(VpAtomic *atomic, VnInt32 index)
{
    VpGeometry *g = VpAtomicGetGeometry(atomic);
    // A geometry without interpolators has a count of 0, so every index is refused.
    if (!g || index < 0 || index >= G(g)->numInterpolators)
    {
        Refuse(vnERRORARGRANGE);
        return nullptr;
    }
    VpMorphInterpolator *p = G(g)->interpolators + index;
    *A(atomic) = {p, 0, g};
    // Apply copies the values, so a later VpMorphGeometrySetInterpolator on this entry does not
    // reach the atomic's interpolator until it is applied again.
    Apply(atomic, *p, 0);
    return atomic;
}

VnReal VpMorphDefaultCallBack(VpAtomic *atomic, VnReal time)
{
    VpMorphAtomic *m = A(atomic);
    if (!m->current)
        return 0;
    // The time beyond the end of the finished interpolator is carried into the next: 1.25 against
    // a length of 1 returns 0.25. It must be worked out before `current` moves on. A time short of
    // the end returns 0, yet still advances.
    const VnReal left = time - m->current->time;
    m->current = m->current->next;
    return left < 0 ? 0 : left;
}
