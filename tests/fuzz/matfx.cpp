// Material-effects chunks (0x120): a material chunk whose extension holds an
// effect record (slot types, coefficients, blend modes, texture chunks found
// by name in the work folder, a bump texture that builds its bumped texture),
// or an atomic's extension chunk with the effects flag. A material read is
// walked slot by slot, written back (the size announced must be the size
// written) and destroyed, its textures going with it.
#include "tests/fuzz/image_seeds.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/tool/bmp/vtbmp.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"

namespace
{
void BeforeOpen()
{
    if (!VpWorldPluginAttach() || !VpMatFXPluginAttach())
        qvfuzz::Fail("the world or material-effects plug-in did not attach");
}

// Gives the texture reads their files. The format must be registered for a read of "brick" to find
// "brick.bmp", and both files must exist before the first input names them.
void AfterStart()
{
    VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite);
    // WrittenImage leaves its own file b.bmp in the work folder and returns its bytes, which are
    // stored again under the name the seeds use. If writing fails, the bytes are empty and so is
    // the file.
    qvfuzz::WriteFile(qvfuzz::WorkPath("brick.bmp"), qvfuzz::WrittenImage(VtBMPImageWrite, "b.bmp", 8, 8, 32));
    qvfuzz::WriteFile(qvfuzz::WorkPath("bumps.bmp"), qvfuzz::WrittenImage(VtBMPImageWrite, "c.bmp", 4, 4, 32));
}

// Follows the texture pointers of a material's effect record. A material without a record has
// nothing to walk.
void UseSlots(const VpMaterial *material)
{
    const VpMatFXRecord *record = _vpMatFXMaterialGetRecord(material);
    if (!record)
        return;
    for (const VpMatFXSlot &slot : record->slot)
    {
        // Two places because a bump slot has two textures; the other kinds fill only the first.
        // Both start as null, so an unknown slot type or an absent texture is passed over.
        const VnTexture *t[2] = {};
        // The slot type says which member may be read, so it is tested before any of them is
        // touched.
        if (slot.slotType == vpMATFXSLOTBUMP)
        {
            t[0] = slot.bump.bumpedTexture;
            t[1] = slot.bump.bumpTexture;
        }
        else if (slot.slotType == vpMATFXSLOTENV)
            t[0] = slot.env.texture;
        else if (slot.slotType == vpMATFXSLOTDUAL)
            t[0] = slot.dual.texture;
        for (const VnTexture *texture : t)
            if (texture)
                qvfuzz::UseTexture(const_cast<VnTexture *>(texture));
    }
}

// Expects the stream just behind the material chunk's header, where Run's search leaves it.
// Closing the stream stays with Run.
bool RunMaterial(VnStream *stream)
{
    VpMaterial *material = VpMaterialStreamRead(stream);
    if (!material)
        return false;
    UseSlots(material);
    const VnUInt32 announced = VpMaterialStreamGetSize(material);
    const qvfuzz::Bytes written =
        qvfuzz::WrittenBytes([&](VnStream *out) { return VpMaterialStreamWrite(material, out) != nullptr; });
    // The announced size counts the body alone; the 12 bytes are the chunk header of type, length
    // and version.
    if (!written.empty() && written.size() != static_cast<size_t>(announced) + 12)
        qvfuzz::Fail("a material's announced size and its written bytes differ");
    VpMaterialDestroy(material);
    return !written.empty();
}

// Reads the stream from its very start as an extension chunk, with no search before it, into a new
// atomic.
bool RunAtomic(VnStream *stream)
{
    VpAtomic *atomic = VpAtomicCreate();
    if (!atomic)
        return false;
    const bool read = _vnPluginRegistryReadDataChunks(&atomicTKList, stream, atomic) != nullptr;
    // Asked whether or not the read succeeded, so a read that breaks off must also leave the flag
    // at 0 or 1.
    const VnUInt32 flag = VpMatFXAtomicQueryEffects(atomic);
    if (flag > 1)
        qvfuzz::Fail("an atomic's effects flag is neither 0 nor 1");
    VpAtomicDestroy(atomic);
    return read;
}

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VnUInt32 type = 0;
    bool ok = false;
    if (size >= 4)
    {
        // Peeks at the low 16 bits of the little-endian chunk type: bytes 07 00 give 7. It looks
        // at the data and not the stream, so the stream still stands at the header for either
        // reader.
        type = static_cast<VnUInt32>(data[0]) | static_cast<VnUInt32>(data[1]) << 8;
        if (type == vpCHUNKMATERIAL)
            ok = VnStreamFindChunk(stream, vpCHUNKMATERIAL, nullptr, nullptr) && RunMaterial(stream);
        else
            ok = RunAtomic(stream);
    }
    VnStreamClose(stream, nullptr);
    return ok;
}

// Reads any texture by name without a mask. The caller gets a reference to release or hand on, or
// null.
VnTexture *Brick(const char *name) { return VnTextureRead(name, nullptr); }

void MakeSeeds(qvfuzz::Seeds &out)
{
    struct Seed
    {
        const char *name;
        VpMatFXEffectType type;
        // Whether the bumped texture stays in the file. The two bump seeds differ only in this, so
        // that the reader meets both forms.
        bool bumpedToo;
    };
    const Seed seeds[] = {
        {"bump-built", vpMATFXBUMP, false}, {"bump-stored", vpMATFXBUMP, true}, {"env", vpMATFXENV, false},
        {"bump-env", vpMATFXBUMPENV, false}, {"dual", vpMATFXDUALTEXTURE, false},
        {"uv-dual", vpMATFXUVTRANSFORMDUAL, false}, {"unknown", static_cast<VpMatFXEffectType>(7), false},
    };
    for (const Seed &seed : seeds)
    {
        VpMaterial *m = VpMaterialCreate();
        if (!m)
            return;
        if (VnTexture *base = Brick("brick"))
        {
            VpMaterialSetTexture(m, base);
            // Gives up only the reference from the read; the material keeps using the texture
            // until it is destroyed.
            VnTextureDestroy(base);
        }
        VpMatFXMaterialSetEffects(m, seed.type);
        // A slot is found only if the chosen effect has one of that kind, so the same steps serve
        // all the seeds.
        if (VpMatFXSlot *s = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP))
        {
            s->bump.coefficient = -0.75f;
            if (VnTexture *bump = Brick("bumps"))
            {
                _vpMatFXBumpAttachTexture(m, bump);
                VnTextureDestroy(bump);
            }
            if (!seed.bumpedToo)
            {
                // The reader builds the bumped texture from the bump alone.
                if (s->bump.bumpedTexture)
                    VnTextureDestroy(s->bump.bumpedTexture);
                // Cleared after the release, so that neither the writer nor the material's
                // destruction meets the old pointer.
                s->bump.bumpedTexture = nullptr;
            }
        }
        // Here the reference from Brick passes to the slot itself, so it is not released in this
        // function, unlike the base and bump textures above.
        if (VpMatFXSlot *s = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTENV))
            s->env = {nullptr, Brick("brick"), 0.5f, 1};
        if (VpMatFXSlot *s = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTDUAL))
        {
            s->dual.texture = Brick("bumps");
            _vpMatFXDualSetBlendModes(m, 9, 3);
        }
        out.push_back({seed.name, qvfuzz::WrittenBytes([&](VnStream *s) { return VpMaterialStreamWrite(m, s) != nullptr; })});
        VpMaterialDestroy(m);
    }
    qvfuzz::ByteWriter atomic;
    // The outer length 16 covers the inner header of 12 bytes and its one 32-bit value, the flag
    // 1. With the outer header the seed has 28 bytes.
    atomic.u32(vnCHUNKEXTENSION).u32(16).u32(_vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD));
    atomic.u32(vpIDMATFXPLUGIN).u32(4).u32(_vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD)).u32(1);
    out.push_back({"atomic-flag", atomic.bytes});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"matfx", true, BeforeOpen, AfterStart, Run, MakeSeeds};
