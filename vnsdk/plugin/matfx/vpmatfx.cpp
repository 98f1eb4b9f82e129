// The material-effects plug-in: records, extension chunks, bumped textures.
#include "vnsdk/plugin/matfx/vpmatfx.h"

#include <cstring>

#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9.h"
#include "vnsdk/plugin/skin2/d3d9/skind3d9matfxshared.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"

namespace
{
// Byte offsets of this plug-in's data inside a material, an atomic and a world sector, filled in
// by VpMatFXPluginAttach. A negative value means no such data exists, so the public queries test
// it before they form an address.
VnInt32 materialOffset = -1;
VnInt32 atomicOffset = -1;
VnInt32 sectorOffset = -1;
// Records come from this one list, which lives from the first Open to the last Close. EnsureRecord
// reports an error while it is null.
VnFreeList *recordList = nullptr;
// Counts the Open calls not yet matched by a Close, so that the list and the pipelines are made
// once and destroyed once.
VnInt32 openCount = 0;

// Gives a reference to the pointer stored in the material itself, so assigning to the result
// attaches or detaches a record. It makes no check: materialOffset must already be valid. The
// constness of the material is cast away.
VpMatFXRecord *&RecordOf(const VpMaterial *material)
{
    return *reinterpret_cast<VpMatFXRecord **>(
        const_cast<VnUInt8 *>(reinterpret_cast<const VnUInt8 *>(material)) + materialOffset);
}

// Reaches the 32-bit flag of an atomic or a sector; the caller gives the offset that belongs to
// that kind of object.
VnUInt32 &FlagAt(const void *object, VnInt32 offset)
{
    return *reinterpret_cast<VnUInt32 *>(const_cast<VnUInt8 *>(static_cast<const VnUInt8 *>(object)) + offset);
}

void ReleaseTexture(VnTexture *&texture)
{
    if (texture)
        VnTextureDestroy(texture);
    texture = nullptr;
}

// Replaces a slot's texture by `texture` (whose reference the slot takes).
void TakeTexture(VnTexture *&held, VnTexture *texture)
{
    // The slot must end with exactly one reference. A different held texture gives its reference
    // up; when both are the same texture, the incoming reference is the surplus one and is
    // dropped. Passing null empties the slot.
    if (held && held != texture)
        VnTextureDestroy(held);
    else if (held == texture && texture)
        VnTextureDestroy(texture); // the slot already held one reference on it
    held = texture;
}

// Drops the texture references according to each slot's type, then zeroes the record. The type
// decides which union member is read, so it must still be intact here. The record stays allocated
// and attached to its material; frames are forgotten without any release.
void RecordRelease(VpMatFXRecord *record)
{
    for (VpMatFXSlot &slot : record->slot)
        switch (slot.slotType)
        {
        case vpMATFXSLOTBUMP:
            ReleaseTexture(slot.bump.bumpedTexture);
            ReleaseTexture(slot.bump.bumpTexture);
            break;
        case vpMATFXSLOTENV:
            ReleaseTexture(slot.env.texture);
            break;
        case vpMATFXSLOTDUAL:
            ReleaseTexture(slot.dual.texture);
            break;
        default:
            break;
        }
    std::memset(static_cast<void *>(record), 0, sizeof(*record));
}

// Returns the material's record, making a zeroed one on first use. Null means the error has
// already been recorded and the material is unchanged.
VpMatFXRecord *EnsureRecord(VpMaterial *material)
{
    VpMatFXRecord *&record = RecordOf(material);
    if (record)
        return record;
    if (!recordList)
    {
        _vnErrorRecord(vpIDMATFXPLUGIN, _vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    auto *fresh = static_cast<VpMatFXRecord *>(vnFreeListAlloc(recordList, vpMATFXRECORDHINT));
    if (!fresh)
    {
        _vnErrorRecord(vpIDMATFXPLUGIN, _vnerror(vnERRORMEMORY, sizeof(VpMatFXRecord)));
        return nullptr;
    }
    // Zeroing comes before the record is attached, because RecordRelease and TakeTexture take any
    // texture pointer that is not null for a held reference.
    std::memset(static_cast<void *>(fresh), 0, sizeof(*fresh));
    record = fresh;
    return record;
}

// ---- Engine extension -------------------------------------------------------------------

void *Open(void *instance, VnInt32, VnInt32)
{
    // Only the first open makes the shared resources. On failure the count stays 0, so a later
    // Open tries again from the start.
    if (openCount == 0)
    {
        recordList = VnFreeListCreateAndPreallocate(sizeof(VpMatFXRecord), 128, 4, 1, nullptr, vpMATFXLISTHINT);
        if (!recordList)
            return nullptr;
        if (!_vpMatFXD3D9PipelinesCreate())
        {
            // Undoes the list made just above, so a failed open leaves recordList null, as it was
            // before.
            VnFreeListDestroy(recordList);
            recordList = nullptr;
            return nullptr;
        }
    }
    ++openCount;
    return instance;
}

void *Close(void *instance, VnInt32, VnInt32)
{
    // The test for a positive count lets a Close without a matching Open pass without effect.
    // Otherwise only the last Close tears things down.
    if (openCount > 0 && --openCount == 0)
    {
        _vpMatFXD3D9PipelinesDestroy();
        if (recordList)
            VnFreeListDestroy(recordList);
        recordList = nullptr;
        // The engine forgets its plug-in registrations when it stops: an
        // engine started later without this plug-in has no room for it in
        // its objects.
        materialOffset = atomicOffset = sectorOffset = -1;
    }
    return instance;
}

// ---- Material extension ------------------------------------------------------------------

void *MaterialConstruct(void *object, VnInt32, VnInt32)
{
    // The pointer must be null before anything else uses the material, since EnsureRecord would
    // take a stray value for an existing record.
    RecordOf(static_cast<VpMaterial *>(object)) = nullptr;
    return object;
}

void *MaterialDestruct(void *object, VnInt32, VnInt32)
{
    VpMatFXRecord *&record = RecordOf(static_cast<VpMaterial *>(object));
    if (record)
    {
        // The texture references go first, while the slots can still be read; after that the
        // memory returns to the list.
        RecordRelease(record);
        if (recordList)
            vnFreeListFree(recordList, record);
    }
    record = nullptr;
    return object;
}

// Adds the reference that TakeTexture then hands to the slot, so source and copy each hold their
// own.
VnTexture *Shared(VnTexture *texture) { return texture ? VnTextureAddRef(texture) : nullptr; }

// Gives the destination a record of its own with the same effect and copies the slots into it.
// Textures are shared by reference, frames as plain pointers. A source without a record leaves the
// destination as it was, even if that one has effects.
void *MaterialCopy(void *dst, const void *src, VnInt32, VnInt32)
{
    const VpMatFXRecord *from = RecordOf(static_cast<const VpMaterial *>(src));
    auto *to = static_cast<VpMaterial *>(dst);
    if (!from || !EnsureRecord(to))
        return dst;
    // Sets the slot types first, because the loop below finds each destination slot by its type.
    VpMatFXMaterialSetEffects(to, static_cast<VpMatFXEffectType>(from->effectType));
    for (const VpMatFXSlot &s : from->slot)
    {
        VpMatFXSlot *d = _vpMatFXMaterialFindSlot(to, s.slotType);
        if (!d)
            continue;
        switch (s.slotType)
        {
        case vpMATFXSLOTBUMP:
            d->bump.frame = s.bump.frame;
            d->bump.coefficient = s.bump.coefficient;
            // Goes through TakeTexture because a destination that already had this effect keeps
            // its old textures until they are replaced here. A null source texture empties the
            // destination's slot.
            TakeTexture(d->bump.bumpedTexture, Shared(s.bump.bumpedTexture));
            TakeTexture(d->bump.bumpTexture, Shared(s.bump.bumpTexture));
            d->bump.invBumpWidth = s.bump.invBumpWidth;
            break;
        case vpMATFXSLOTENV:
            TakeTexture(d->env.texture, Shared(s.env.texture));
            d->env.frame = s.env.frame;
            d->env.coefficient = s.env.coefficient;
            d->env.fbAlpha = s.env.fbAlpha;
            break;
        case vpMATFXSLOTDUAL:
            TakeTexture(d->dual.texture, Shared(s.dual.texture));
            d->dual.srcBlend = s.dual.srcBlend;
            d->dual.dstBlend = s.dual.dstBlend;
            break;
        case vpMATFXSLOTUVTRANSFORM:
            d->uv = s.uv;
            break;
        default:
            break;
        }
    }
    return dst;
}

// Reads of an extension body, never past its end.
struct BodyReader
{
    VnStream *stream;
    VnUInt64 end;

    // Compares before subtracting: the offsets are unsigned, so a stream already past the end
    // would otherwise give a huge remainder instead of 0.
    VnUInt64 Left() const { return stream->offset < end ? end - stream->offset : 0; }
    bool Fail()
    {
        _vnErrorRecord(vpIDMATFXPLUGIN, _vnerror(vnERRORSHORTREAD, 4));
        return false;
    }
    bool Word(VnUInt32 *out)
    {
        if (Left() < 4)
            return Fail();
        return VnStreamReadInt32(stream, out, 4) != nullptr;
    }
    bool Real(VnReal *out)
    {
        // Reads through Word to get the same check against the end of the body, then copies the
        // bits unchanged into the real.
        VnUInt32 w = 0;
        if (!Word(&w))
            return false;
        std::memcpy(out, &w, 4);
        return true;
    }
    // The next texture chunk of the body (chunks of other types skipped):
    // the texture, or null when the texture reader could not find it. False
    // when the chunk cannot be read.
    bool Texture(VnTexture **out)
    {
        *out = nullptr;
        VnUInt32 type = 0, length = 0;
        for (;;)
        {
            if (Left() < vnCHUNKHEADERSIZE)
                return Fail();
            if (!_vnStreamReadChunkHeader(stream, &type, &length, nullptr, nullptr))
                return false;
            // The stream now stands behind the header, so this compares the chunk's payload with
            // what is left. With 20 bytes left, a chunk of 24 fails here before anything of it is
            // read or skipped.
            if (length > Left())
                return Fail();
            if (type == vnCHUNKTEXTURE)
                break;
            if (!VnStreamSkip(stream, length))
                return false;
        }
        // The end is fixed before the texture reader moves the stream. It serves both to detect a
        // read that went too far and to skip what the reader left over.
        const VnUInt64 chunkEnd = stream->offset + length;
        // The error fetched after the read is taken for the texture reader's own, so one that was
        // pending earlier is fetched beforehand. It is put back when this read succeeds.
        VnError pending = {0, vnERRORCORE};
        VnErrorGet(&pending);
        VnTexture *texture = VnTextureStreamRead(stream);
        // A texture whose data ran past its chunk is given up, since the stream no longer stands
        // where the next field begins.
        if (texture && stream->offset > chunkEnd)
        {
            VnTextureDestroy(texture);
            return Fail();
        }
        if (!texture)
        {
            VnError error = {0, vnERRORCORE};
            VnErrorGet(&error);
            // Without a texture, the read still counts as good if no error or only "texture not
            // found" is recorded and the stream kept within the chunk. Then the caller gets true
            // and a null texture. Other errors are recorded again and end the read.
            if ((error.errorCode != vnERRORCORE && error.errorCode != vnERRORTEXTURENOTFOUND) ||
                stream->offset > chunkEnd)
            {
                // An overrun that left no error of its own is reported as a short read, so that
                // failure does not go unexplained.
                if (error.errorCode == vnERRORCORE)
                    error = {vpIDMATFXPLUGIN, _vnerror(vnERRORSHORTREAD, length)};
                VnErrorSet(&error);
                return false;
            }
        }
        // Moves to the exact end of the chunk, whatever the reader consumed, so that the next word
        // is read from the right place.
        if (stream->offset < chunkEnd && !VnStreamSkip(stream, static_cast<VnUInt32>(chunkEnd - stream->offset)))
        {
            ReleaseTexture(texture);
            return false;
        }
        if (pending.errorCode != vnERRORCORE)
            VnErrorSet(&pending);
        *out = texture;
        return true;
    }
    // A flag and, when it is set, a texture chunk.
    bool OptionalTexture(VnTexture **out)
    {
        *out = nullptr;
        VnUInt32 present = 0;
        if (!Word(&present))
            return false;
        // A null texture with a true result can mean either that the flag was 0 or that the
        // texture was not found; callers treat both alike.
        return !present || Texture(out);
    }
};

// The slot that data of `slotType` read at `index` goes to: the slot at that
// index when its type agrees, else the slot of that type; null when the
// record has none (the data is read and dropped).
VpMatFXSlot *TargetSlot(VpMaterial *material, VnInt32 index, VnInt32 slotType)
{
    // Expects a record to exist already; MaterialRead ensures that. With a bump-and-environment
    // material, environment data stored at index 0 fails the type test there and goes to slot 1
    // instead.
    VpMatFXRecord *record = RecordOf(material);
    if (record->slot[index].slotType == slotType)
        return &record->slot[index];
    return _vpMatFXMaterialFindSlot(material, slotType);
}

// Reads the coefficient and two optional textures, bumped first, then bump. The whole slot is read
// before the target is looked up, so the stream is in the right place even when the data is
// dropped. False means the stream could not be read.
bool ReadBumpSlot(BodyReader &in, VpMaterial *material, VnInt32 index)
{
    VnReal coefficient = 0;
    VnTexture *bumped = nullptr;
    VnTexture *bump = nullptr;
    if (!in.Real(&coefficient) || !in.OptionalTexture(&bumped))
        return false;
    // The bumped texture is already owned at this point and has no slot yet, so it must be
    // released here.
    if (!in.OptionalTexture(&bump))
    {
        ReleaseTexture(bumped);
        return false;
    }
    VpMatFXSlot *slot = TargetSlot(material, index, vpMATFXSLOTBUMP);
    if (!slot)
    {
        ReleaseTexture(bumped);
        ReleaseTexture(bump);
        return true;
    }
    // Three cases: a stored bumped texture is taken as it is, together with the bump texture,
    // which may be null; a bump texture alone has its bumped texture looked up or made; with
    // neither, the slot is emptied.
    if (bumped)
    {
        TakeTexture(slot->bump.bumpedTexture, bumped);
        TakeTexture(slot->bump.bumpTexture, bump);
        const VnInt32 width = bumped->raster ? VnRasterGetWidth(bumped->raster) : 0;
        // The reciprocal of the bumped texture's width: 128 gives 1/128 = 0.0078125. A texture
        // without a raster gives 0 rather than a division by zero.
        slot->bump.invBumpWidth = width > 0 ? 1.0f / static_cast<VnReal>(width) : 0.0f;
    }
    else if (bump)
    {
        // The attach adds a reference for the slot, so the one obtained by reading is dropped
        // right after. The coefficient is stored with its sign turned: 0.5 in the stream is kept
        // as -0.5, and WriteSlot turns it back.
        _vpMatFXBumpAttachTexture(material, bump);
        VnTextureDestroy(bump);
    }
    else
    {
        ReleaseTexture(slot->bump.bumpedTexture);
        ReleaseTexture(slot->bump.bumpTexture);
    }
    // The attach above may have looked the slot up again; it is the same one.
    slot->bump.coefficient = -coefficient;
    return true;
}

bool ReadEnvSlot(BodyReader &in, VpMaterial *material, VnInt32 index)
{
    VnReal coefficient = 0;
    VnUInt32 fbAlpha = 0;
    VnTexture *texture = nullptr;
    if (!in.Real(&coefficient) || !in.Word(&fbAlpha) || !in.OptionalTexture(&texture))
        return false;
    VpMatFXSlot *slot = TargetSlot(material, index, vpMATFXSLOTENV);
    if (!slot)
    {
        ReleaseTexture(texture);
        return true;
    }
    // A missing texture leaves the slot's present one in place, while the coefficient and fbAlpha
    // are still overwritten. The frame is not part of the stream.
    if (texture)
        TakeTexture(slot->env.texture, texture);
    slot->env.coefficient = coefficient;
    slot->env.fbAlpha = fbAlpha;
    return true;
}

bool ReadDualSlot(BodyReader &in, VpMaterial *material, VnInt32 index)
{
    VnUInt32 blend[2] = {};
    VnTexture *texture = nullptr;
    if (!in.Word(&blend[0]) || !in.Word(&blend[1]) || !in.OptionalTexture(&texture))
        return false;
    VpMatFXSlot *slot = TargetSlot(material, index, vpMATFXSLOTDUAL);
    if (!slot)
    {
        ReleaseTexture(texture);
        return true;
    }
    if (texture)
        TakeTexture(slot->dual.texture, texture);
    // These values replace the defaults that VpMatFXMaterialSetEffects put in the slot when the
    // effect was set.
    slot->dual.srcBlend = static_cast<VnInt32>(blend[0]);
    slot->dual.dstBlend = static_cast<VnInt32>(blend[1]);
    return true;
}

// Reads the effect type, then two slots, each starting with a word for its type. A null result
// stops the read; slots already filled keep what they received.
VnStream *MaterialRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    auto *material = static_cast<VpMaterial *>(object);
    if (length < 0 || !EnsureRecord(material))
        return nullptr;
    BodyReader in = {stream, stream->offset + static_cast<VnUInt32>(length)};
    VnUInt32 type = 0;
    // The effect must be set before the slots are read, since TargetSlot matches the data against
    // the slot types that this call assigns.
    if (!in.Word(&type) || !VpMatFXMaterialSetEffects(material, static_cast<VpMatFXEffectType>(type)))
        return nullptr;
    for (VnInt32 i = 0; i < 2; ++i)
    {
        VnUInt32 slotType = 0;
        if (!in.Word(&slotType))
            return nullptr;
        bool ok = true;
        switch (static_cast<VnInt32>(slotType))
        {
        case vpMATFXSLOTBUMP:
            ok = ReadBumpSlot(in, material, i);
            break;
        case vpMATFXSLOTENV:
            ok = ReadEnvSlot(in, material, i);
            break;
        case vpMATFXSLOTDUAL:
            ok = ReadDualSlot(in, material, i);
            break;
        // Other slot types carry no data after their type word, which agrees with SlotSize and
        // WriteSlot.
        default:
            break;
        }
        if (!ok)
            return nullptr;
    }
    return stream;
}

// A texture costs its flag word, a chunk header and its own stream size; a null texture costs just
// the flag word, 4 bytes.
VnInt32 TextureSize(const VnTexture *texture)
{
    return texture ? static_cast<VnInt32>(4 + vnCHUNKHEADERSIZE + VnTextureStreamGetSize(texture)) : 4;
}

// Must count exactly the bytes WriteSlot writes, type word included. A change to one needs the
// same change in the other and in the slot readers.
VnInt32 SlotSize(const VpMatFXSlot &slot)
{
    switch (slot.slotType)
    {
    case vpMATFXSLOTBUMP:
        return 4 + 4 + TextureSize(slot.bump.bumpedTexture) + TextureSize(slot.bump.bumpTexture);
    case vpMATFXSLOTENV:
        return 4 + 8 + TextureSize(slot.env.texture);
    case vpMATFXSLOTDUAL:
        return 4 + 8 + TextureSize(slot.dual.texture);
    default:
        return 4;
    }
}

VnInt32 MaterialSize(const void *object, VnInt32, VnInt32)
{
    const VpMatFXRecord *record = RecordOf(static_cast<const VpMaterial *>(object));
    if (!record || record->effectType == vpMATFXNONE)
        return 0;
    // An environment effect without a texture gives 4 + (4 + 8 + 4) + 4 = 24 bytes: the effect
    // type, the first slot, and the type word of the unused second slot.
    return 4 + SlotSize(record->slot[0]) + SlotSize(record->slot[1]);
}

bool WriteWord(VnStream *stream, VnUInt32 value)
{
    const VnInt32 v = static_cast<VnInt32>(value);
    return VnStreamWriteInt32(stream, &v, 4) != nullptr;
}
bool WriteReal(VnStream *stream, VnReal value) { return VnStreamWriteReal(stream, &value, 4) != nullptr; }
bool WriteTexture(VnStream *stream, const VnTexture *texture)
{
    // The chunk follows only a flag of 1, the layout that OptionalTexture reads.
    return WriteWord(stream, texture ? 1 : 0) && (!texture || VnTextureStreamWrite(texture, stream));
}

bool WriteSlot(VnStream *stream, const VpMatFXSlot &slot)
{
    if (!WriteWord(stream, static_cast<VnUInt32>(slot.slotType)))
        return false;
    switch (slot.slotType)
    {
    case vpMATFXSLOTBUMP:
        return WriteReal(stream, -slot.bump.coefficient) && WriteTexture(stream, slot.bump.bumpedTexture) &&
               WriteTexture(stream, slot.bump.bumpTexture);
    case vpMATFXSLOTENV:
        return WriteReal(stream, slot.env.coefficient) && WriteWord(stream, slot.env.fbAlpha) &&
               WriteTexture(stream, slot.env.texture);
    case vpMATFXSLOTDUAL:
        return WriteWord(stream, static_cast<VnUInt32>(slot.dual.srcBlend)) &&
               WriteWord(stream, static_cast<VnUInt32>(slot.dual.dstBlend)) && WriteTexture(stream, slot.dual.texture);
    default:
        return true;
    }
}

VnStream *MaterialWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const VpMatFXRecord *record = RecordOf(static_cast<const VpMaterial *>(object));
    // The same test as in MaterialSize, so a material reported as 0 bytes writes nothing.
    if (!record || record->effectType == vpMATFXNONE)
        return stream;
    if (!WriteWord(stream, static_cast<VnUInt32>(record->effectType)) || !WriteSlot(stream, record->slot[0]) ||
        !WriteSlot(stream, record->slot[1]))
        return nullptr;
    return stream;
}

// ---- Atomic and sector extensions -------------------------------------------------------

void *FlagClear(void *object, VnInt32 offset, VnInt32)
{
    FlagAt(object, offset) = 0;
    return object;
}

void *FlagCopy(void *dst, const void *src, VnInt32 offset, VnInt32)
{
    // Only a set flag is carried over; a clear one in the source leaves the destination's flag
    // untouched.
    if (FlagAt(src, offset))
        FlagAt(dst, offset) = 1;
    return dst;
}

// Zero while the flag is clear, otherwise the one word that FlagWrite puts out.
VnInt32 FlagSize(const void *object, VnInt32 offset, VnInt32) { return FlagAt(object, offset) ? 4 : 0; }

VnStream *FlagWrite(VnStream *stream, VnInt32, const void *object, VnInt32 offset, VnInt32)
{
    return WriteWord(stream, FlagAt(object, offset)) ? stream : nullptr;
}

// Shared by atomics and sectors, which differ only in the function that sets their pipeline.
template <typename SetPipeline>
VnStream *FlagRead(VnStream *stream, VnInt32 length, void *object, VnInt32 offset, SetPipeline setPipeline)
{
    // A negative length counts as an empty body, so the read of the flag fails as a short read.
    BodyReader in = {stream, stream->offset + static_cast<VnUInt32>(length < 0 ? 0 : length)};
    VnUInt32 flag = 0;
    if (!in.Word(&flag))
        return nullptr;
    // The flag is set only once the pipeline has been set, and an object already flagged does not
    // get its pipeline set again. If setting it fails, the flag stays clear but the stream read
    // still succeeds.
    if (flag && !FlagAt(object, offset) && setPipeline(object))
        FlagAt(object, offset) = 1;
    return stream;
}

VnStream *AtomicRead(VnStream *stream, VnInt32 length, void *object, VnInt32 offset, VnInt32)
{
    return FlagRead(stream, length, object, offset,
                    [](void *o) { return _vpMatFXAtomicSetPipeline(static_cast<VpAtomic *>(o)) != nullptr; });
}

VnStream *SectorRead(VnStream *stream, VnInt32 length, void *object, VnInt32 offset, VnInt32)
{
    return FlagRead(stream, length, object, offset, [](void *o)
                    { return _vpMatFXWorldSectorSetPipeline(static_cast<VpWorldSector *>(o)) != nullptr; });
}

} // namespace

// ---- Public ----------------------------------------------------------------------------

VnBool VpMatFXPluginAttach()
{
    // Registers the engine part first, then materials, atomics and sectors, and returns 0 at the
    // first failure. Registrations made before that point are not undone here.
    if (VnEngineRegisterPlugin(0, vpIDMATFXPLUGIN, Open, Close) < 0)
        return 0;
    materialOffset = VpMaterialRegisterPlugin(static_cast<VnInt32>(sizeof(VpMatFXRecord *)), vpIDMATFXPLUGIN,
                                              MaterialConstruct, MaterialDestruct, MaterialCopy);
    if (materialOffset < 0 ||
        VpMaterialRegisterPluginStream(vpIDMATFXPLUGIN, MaterialRead, MaterialWrite, MaterialSize) < 0)
        return 0;
    atomicOffset = VpAtomicRegisterPlugin(sizeof(VnUInt32), vpIDMATFXPLUGIN, FlagClear, FlagClear, FlagCopy);
    if (atomicOffset < 0 || VpAtomicRegisterPluginStream(vpIDMATFXPLUGIN, AtomicRead, FlagWrite, FlagSize) < 0)
        return 0;
    sectorOffset = VpWorldSectorRegisterPlugin(sizeof(VnUInt32), vpIDMATFXPLUGIN, FlagClear, FlagClear, FlagCopy);
    if (sectorOffset < 0 ||
        VpWorldSectorRegisterPluginStream(vpIDMATFXPLUGIN, SectorRead, FlagWrite, FlagSize) < 0)
        return 0;
    // Skinned atomics with effects: the skin builds its pipeline with
    // material effects from this node when the engine opens.
    _vpSkinD3D9SetMatFXNodeDefinition(VxNodeDefinitionGetD3D9SkinMatFXAtomicAllInOne());
    return 1;
}

VnUInt32 VpMatFXAtomicQueryEffects(const VpAtomic *atomic)
{
    // Gives 0 for a null atomic and while the plug-in has no room in atomics.
    return atomic && atomicOffset >= 0 ? FlagAt(atomic, atomicOffset) : 0;
}

// Creates the record when needed and assigns its slot types. Setting the effect the material
// already has keeps its slots and textures, though the dual effects get their default blend modes
// again. Null means no record could be made.
VpMaterial *VpMatFXMaterialSetEffects(VpMaterial *material, VpMatFXEffectType type)
{
    VpMatFXRecord *record = EnsureRecord(material);
    if (!record)
        return nullptr;
    // A change to another effect drops the old contents first. That also zeroes the second slot,
    // which the effects with a single slot rely on, as they assign only s0.
    if (type == vpMATFXNONE || (record->effectType != vpMATFXNONE && record->effectType != type))
        RecordRelease(record);
    record->effectType = type;
    VnInt32 &s0 = record->slot[0].slotType;
    VnInt32 &s1 = record->slot[1].slotType;
    switch (type)
    {
    case vpMATFXBUMP:
        s0 = vpMATFXSLOTBUMP;
        break;
    case vpMATFXENV:
        s0 = vpMATFXSLOTENV;
        break;
    case vpMATFXBUMPENV:
        s0 = vpMATFXSLOTBUMP;
        s1 = vpMATFXSLOTENV;
        break;
    case vpMATFXDUALTEXTURE:
        s0 = vpMATFXSLOTDUAL;
        // Comes after the slot type is assigned, because the call finds its slot by that type.
        _vpMatFXDualSetBlendModes(material, 5, 6);
        break;
    case vpMATFXUVTRANSFORM:
        s0 = vpMATFXSLOTUVTRANSFORM;
        break;
    case vpMATFXUVTRANSFORMDUAL:
        s0 = vpMATFXSLOTUVTRANSFORM;
        s1 = vpMATFXSLOTDUAL;
        _vpMatFXDualSetBlendModes(material, 5, 6);
        break;
    default:
        break;
    }
    return material;
}

VpMatFXEffectType VpMatFXMaterialGetEffects(const VpMaterial *material)
{
    const VpMatFXRecord *record = _vpMatFXMaterialGetRecord(material);
    return record ? static_cast<VpMatFXEffectType>(record->effectType) : vpMATFXNONE;
}

// ---- Internal ----------------------------------------------------------------------------

VpMatFXRecord *_vpMatFXMaterialGetRecord(const VpMaterial *material)
{
    // Null for a null material, an unregistered plug-in, or a material that never got a record;
    // callers need not tell these apart.
    return material && materialOffset >= 0 ? RecordOf(material) : nullptr;
}

VpMatFXSlot *_vpMatFXMaterialFindSlot(const VpMaterial *material, VnInt32 slotType)
{
    VpMatFXRecord *record = _vpMatFXMaterialGetRecord(material);
    if (!record)
        return nullptr;
    // Returns the first match. The slot can be changed even through a const material, because the
    // record is a separate allocation.
    for (VpMatFXSlot &slot : record->slot)
        if (slot.slotType == slotType)
            return &slot;
    return nullptr;
}

VnBool _vpMatFXMaterialUsesBumpMap(const VpMaterial *material)
{
    const VpMatFXEffectType t = VpMatFXMaterialGetEffects(material);
    return t == vpMATFXBUMP || t == vpMATFXBUMPENV;
}

VnInt32 _vpMatFXAtomicOffset() { return atomicOffset; }
VnInt32 _vpMatFXSectorOffset() { return sectorOffset; }

VpMaterial *_vpMatFXDualSetBlendModes(VpMaterial *material, VnInt32 srcBlend, VnInt32 dstBlend)
{
    VpMatFXSlot *slot = _vpMatFXMaterialFindSlot(material, vpMATFXSLOTDUAL);
    if (!slot)
        return nullptr;
    slot->dual.srcBlend = srcBlend;
    slot->dual.dstBlend = dstBlend;
    return material;
}

// Alternates characters of both names and appends the rest of the longer one: "abc" and "xy" give
// "axbyc". Null counts as an empty name. `out` needs room for vpMATFXBUMPEDNAMELENGTH + 1
// characters; longer results are cut.
void _vpMatFXInterleaveNames(char *out, const char *first, const char *second)
{
    VnInt32 n = 0;
    const char *a = first ? first : "";
    const char *b = second ? second : "";
    while ((*a || *b) && n < vpMATFXBUMPEDNAMELENGTH)
    {
        if (*a)
            out[n++] = *a++;
        // Checked again because the character just added from `a` may have taken the last free
        // place.
        if (*b && n < vpMATFXBUMPEDNAMELENGTH)
            out[n++] = *b++;
    }
    out[n] = '\0';
}

// Puts the bump texture into the slot and finds or makes the bumped texture for it and the
// material's base. The slot adds its own reference, so the caller keeps the one it came with. That
// one must exist: the slot's old reference is released before the new one is added.
VpMaterial *_vpMatFXBumpAttachTexture(VpMaterial *material, VnTexture *bumpTexture)
{
    VpMatFXSlot *slot = _vpMatFXMaterialFindSlot(material, vpMATFXSLOTBUMP);
    if (!slot || !bumpTexture)
        return nullptr;
    ReleaseTexture(slot->bump.bumpTexture);
    ReleaseTexture(slot->bump.bumpedTexture);
    slot->bump.invBumpWidth = 0;
    slot->bump.bumpTexture = VnTextureAddRef(bumpTexture);
    VnTexture *base = VpMaterialGetTexture(material);
    // A texture without raster has no width either.
    const auto width = [](const VnTexture *t) { return t->raster ? VnRasterGetWidth(t->raster) : 0; };
    // With nothing to build from, this still succeeds: the bump texture stays attached, the bumped
    // texture stays null and invBumpWidth 0.
    if (width(bumpTexture) == 0 || (base && width(base) == 0))
        return material;
    char name[vpMATFXBUMPEDNAMELENGTH + 1];
    // Without a base, the bump name is interleaved with itself, so "ab" gives "aabb". Materials
    // with the same pair of names therefore find one shared texture in the current dictionary.
    _vpMatFXInterleaveNames(name, base ? VnTextureGetName(base) : VnTextureGetName(bumpTexture), VnTextureGetName(bumpTexture));
    VnTexDictionary *dict = VnTexDictionaryGetCurrent();
    VnTexture *bumped = dict ? VnTexDictionaryFindNamedTexture(dict, name) : nullptr;
    if (bumped)
        VnTextureAddRef(bumped);
    else
    {
        bumped = _vpMatFXD3D9CreateBumpedTexture(base, bumpTexture);
        // On this failure the bump texture remains in the slot without a bumped one, so null does
        // not mean the material is unchanged.
        if (!bumped)
            return nullptr;
        // The dictionary keeps the reference the texture was made with; the
        // slot holds one of its own, as for a texture found there.
        if (dict)
            VnTextureAddRef(VnTexDictionaryAddTexture(dict, bumped));
    }
    slot->bump.bumpedTexture = bumped;
    const VnInt32 w = width(bumped);
    slot->bump.invBumpWidth = w > 0 ? 1.0f / static_cast<VnReal>(w) : 0.0f;
    return material;
}

namespace
{
VnImage *WhiteImage(VnInt32 width, VnInt32 height)
{
    VnImage *image = VnImageCreate(width, height, 32);
    if (!image)
        return nullptr;
    if (!VnImageAllocatePixels(image))
    {
        VnImageDestroy(image);
        return nullptr;
    }
    // Filled row by row, as the stride may be larger than width * 4. The cast keeps the row offset
    // from being computed in 32-bit integers on 64-bit targets.
    for (VnInt32 y = 0; y < height; ++y)
        std::memset(VnImageGetPixels(image) + static_cast<size_t>(y) * VnImageGetStride(image), 0xFF,
                    static_cast<size_t>(width) * 4);
    return image;
}

void DestroyImages(VnImage *a, VnImage *b)
{
    if (a)
        VnImageDestroy(a);
    if (b)
        VnImageDestroy(b);
}
} // namespace

// Builds a new texture from the base's colours with a mask made from the bump image. Without a
// base, a white image of the bump's size stands in. The inputs are only read; the caller owns the
// result.
VnTexture *_vpMatFXMakeBumpedTexture(VnTexture *base, VnTexture *bump)
{
    if (!bump || !bump->raster || (base && !base->raster))
        return nullptr;
    VnImage *bumpImage = _vnImageCreateFromRaster(bump->raster);
    if (!bumpImage)
        return nullptr;
    VnImage *baseImage = base ? _vnImageCreateFromRaster(base->raster)
                              : WhiteImage(VnImageGetWidth(bumpImage), VnImageGetHeight(bumpImage));
    if (!baseImage)
    {
        DestroyImages(bumpImage, nullptr);
        return nullptr;
    }
    // The bump is brought to the base's size, not the other way round: a 64x64 bump for a 256x256
    // base is resampled to 256x256. The white image always matches and skips this.
    if (VnImageGetWidth(baseImage) != VnImageGetWidth(bumpImage) ||
        VnImageGetHeight(baseImage) != VnImageGetHeight(bumpImage))
    {
        VnImage *resampled = VnImageCreateResample(bumpImage, VnImageGetWidth(baseImage), VnImageGetHeight(baseImage));
        // The old image is freed before the result is tested, so on failure only the base image is
        // left to destroy.
        VnImageDestroy(bumpImage);
        bumpImage = resampled;
        if (!bumpImage)
        {
            DestroyImages(baseImage, nullptr);
            return nullptr;
        }
    }
    VnImageMakeMask(bumpImage);
    VnImageApplyMask(baseImage, bumpImage);
    VnInt32 width = 0, height = 0, depth = 0, flags = 0;
    VnRaster *source = base ? base->raster : bump->raster;
    if (!VnImageFindRasterFormat(baseImage, vnRASTERTYPETEXTURE, &width, &height, &depth, &flags))
    {
        DestroyImages(baseImage, bumpImage);
        return nullptr;
    }
    // Mipmaps follow the base, or the bump when there is no base; they are generated, since only
    // one image is supplied.
    if (VnRasterGetFormat(source) & vnRASTERFORMATMIPMAP)
        flags |= vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP;
    // Every step is checked: a raster or texture that cannot be made leaves
    // nothing behind and gives null.
    VnRaster *raster = VnRasterCreate(width, height, depth, flags);
    if (!raster || !VnRasterSetFromImage(raster, baseImage))
    {
        if (raster)
            VnRasterDestroy(raster);
        DestroyImages(baseImage, bumpImage);
        return nullptr;
    }
    DestroyImages(baseImage, bumpImage);
    VnTexture *texture = VnTextureCreate(raster);
    if (!texture)
    {
        // No texture has taken the raster over yet, so it has to be destroyed here.
        VnRasterDestroy(raster);
        return nullptr;
    }
    const VnTexture *from = base ? base : bump;
    VnTextureSetFilterMode(texture, VnTextureGetFilterMode(from));
    const VnUInt8 u = VnTextureGetAddressingU(from);
    // One addressing mode is applied to both directions: the source's when U and V agree,
    // otherwise 0.
    VnTextureSetAddressing(texture, u == VnTextureGetAddressingV(from) ? u : 0);
    char name[vpMATFXBUMPEDNAMELENGTH + 1];
    // Built by the same rule as in _vpMatFXBumpAttachTexture, including the bump with itself when
    // there is no base. The two must stay alike, or its dictionary lookup would miss a texture
    // named here.
    _vpMatFXInterleaveNames(name, VnTextureGetName(from), VnTextureGetName(bump));
    VnTextureSetName(texture, name);
    return texture;
}
