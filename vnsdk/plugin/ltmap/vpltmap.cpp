// The lightmap plug-in: extensions and their chunks, finding or making the
// lightmap textures, the two pipelines and their render callback.
#include "vnsdk/plugin/ltmap/vpltmap.h"

#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"

namespace
{
// Three words and the 32-byte name, 44 bytes in all. The sizes are used both as the least body a
// reader accepts and as the body a writer announces.
constexpr VnUInt32 kObjectRecordBytes = 12 + vpLIGHTMAPNAMELENGTH;
constexpr VnUInt32 kWorldRecordBytes = 4;
constexpr VnUInt32 kMaterialRecordBytes = 20;
constexpr VnUInt32 kPrelit = 0x08;
constexpr VnUInt32 kModulate = 0x40;
// Two bits, either of which makes TextureOf give the material's texture.
constexpr VnUInt32 kTextured = 0x84;
constexpr VnUInt32 kWhite = 0xFFFFFFFFu;

VnInt32 atomicOffset = -1;
VnInt32 sectorOffset = -1;
VnInt32 worldOffset = -1;
VnInt32 materialOffset = -1;

// Shared by all engine opens: the pipelines are made by the first and destroyed by the last close.
// The test answers are kept from draw to draw and asked for again after the next first open, when
// the device may be another one.
struct Module
{
    VnInt32 openCount = 0;
    VxPipeline *atomicPipeline = nullptr;
    VxPipeline *sectorPipeline = nullptr;
    VnUInt32 defaultSize = vpLIGHTMAPDEFAULTSIZE;
    // The single-pass test, per modulation setting: tested yet, and its answer.
    bool tested[2] = {false, false};
    bool singlePass[2] = {false, false};
} module;

// Finds the plug-in's block inside an object and takes const away. The offset must come from a
// successful registration; the public accessors check that it is not negative.
template <typename T>
T *Block(const void *object, VnInt32 offset)
{
    return reinterpret_cast<T *>(const_cast<VnUInt8 *>(static_cast<const VnUInt8 *>(object)) + offset);
}

// ---- Pipelines -----------------------------------------------------------------------

VxPipeline *LightMapPipeline(VxNodeDefinition *definition)
{
    VxPipeline *p = VxPipelineCreate();
    if (!p)
        return nullptr;
    p->pluginId = vpIDLIGHTMAPPLUGIN;
    VxPipelineNode *node = nullptr;
    // node stays null when any step from the lock to the lookup fails, so the one test below
    // covers them all and destroys the half-made pipeline.
    if (VxPipelineLock(p) && VxLockedPipeAddFragment(p, nullptr, definition, nullptr) &&
        VxLockedPipeUnlock(p))
        node = VxPipelineFindNamedNode(p, definition->name, nullptr, nullptr);
    if (!node)
    {
        _vxPipelineDestroy(p);
        return nullptr;
    }
    VxD3D9AllInOneSetRenderCallBack(node, _vpLightMapRenderCallBack);
    return p;
}

void DestroyPipelines()
{
    if (module.atomicPipeline)
        _vxPipelineDestroy(module.atomicPipeline);
    if (module.sectorPipeline)
        _vxPipelineDestroy(module.sectorPipeline);
    module.atomicPipeline = module.sectorPipeline = nullptr;
}

void *EngineOpen(void *instance, VnInt32, VnInt32)
{
    if (module.openCount == 0)
    {
        module.atomicPipeline = LightMapPipeline(VxNodeDefinitionGetD3D9AtomicAllInOne());
        module.sectorPipeline = LightMapPipeline(VxNodeDefinitionGetD3D9WorldSectorAllInOne());
        // Both pipelines or none: when one is missing, the other is destroyed and the open fails
        // without raising the count.
        if (!module.atomicPipeline || !module.sectorPipeline)
        {
            DestroyPipelines();
            return nullptr;
        }
        module.tested[0] = module.tested[1] = false;
    }
    module.defaultSize = vpLIGHTMAPDEFAULTSIZE;
    ++module.openCount;
    return instance;
}

void *EngineClose(void *instance, VnInt32, VnInt32)
{
    if (module.openCount > 0 && --module.openCount == 0)
        DestroyPipelines();
    return instance;
}

// ---- Object extensions -------------------------------------------------------------

void *ObjectConstruct(void *object, VnInt32 offset, VnInt32)
{
    *Block<VpLightMapObject>(object, offset) = {};
    return object;
}

// Gives back the one reference the object holds on its lightmap.
void *ObjectDestruct(void *object, VnInt32 offset, VnInt32)
{
    VpLightMapObject *e = Block<VpLightMapObject>(object, offset);
    if (e->texture)
        VnTextureDestroy(e->texture);
    e->texture = nullptr;
    return object;
}

void *ObjectCopy(void *destination, const void *source, VnInt32 offset, VnInt32)
{
    VpLightMapObject *d = Block<VpLightMapObject>(destination, offset);
    const VpLightMapObject *s = Block<VpLightMapObject>(source, offset);
    // The destination's old reference is given back before the block is overwritten. The copied
    // pointer then needs a reference of its own, because each object's destruction gives one back.
    if (d->texture)
        VnTextureDestroy(d->texture);
    *d = *s;
    if (d->texture)
        VnTextureAddRef(d->texture);
    return destination;
}

// Leaves the stream at the body of the first chunk 0x114 inside `length`
// bytes whose body holds at least `need` bytes; 0 otherwise.
bool FindRecord(VnStream *stream, VnInt32 length, VnUInt32 need)
{
    // A negative length counts as zero bytes, so no header is read and the short-read error below
    // is recorded.
    VnUInt32 left = length > 0 ? static_cast<VnUInt32>(length) : 0;
    while (left >= vnCHUNKHEADERSIZE)
    {
        VnUInt32 type = 0, n = 0;
        if (!_vnStreamReadChunkHeader(stream, &type, &n, nullptr, nullptr))
            return false;
        left -= vnCHUNKHEADERSIZE;
        // A chunk that claims more than the rest of the section ends the search, which keeps the
        // skip from running beyond the section.
        if (n > left)
            break;
        if (type == vpIDLIGHTMAPPLUGIN)
        {
            // A longer body is accepted, and its excess stays unread in the stream. A need of 44
            // takes a body of 48 but refuses one of 40.
            if (n >= need)
                return true;
            break;
        }
        if (!VnStreamSkip(stream, n))
            return false;
        left -= n;
    }
    _vnErrorRecord(static_cast<VnInt32>(vpIDLIGHTMAPPLUGIN), _vnerror(vnERRORSHORTREAD, need));
    return false;
}

bool ReadWords(VnStream *stream, VnUInt32 *words, VnUInt32 count)
{
    if (VnStreamReadInt32(stream, words, count * 4))
        return true;
    _vnErrorRecord(static_cast<VnInt32>(vpIDLIGHTMAPPLUGIN), _vnerror(vnERRORSHORTREAD, count * 4));
    return false;
}

// Shared by atomics and world sectors. Everything is read into locals first, so a record that is
// too short leaves the object's fields and pipeline as they were.
VnStream *ReadObject(VnStream *stream, VnInt32 length, VpLightMapObject &e, VxPipeline *&pipeline,
                     VxPipeline *lightMapPipeline)
{
    VnUInt32 head[3];
    char name[vpLIGHTMAPNAMELENGTH];
    if (!FindRecord(stream, length, kObjectRecordBytes) || !ReadWords(stream, head, 3))
        return nullptr;
    if (VnStreamRead(stream, name, vpLIGHTMAPNAMELENGTH) != vpLIGHTMAPNAMELENGTH)
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDLIGHTMAPPLUGIN),
                       _vnerror(vnERRORSHORTREAD, vpLIGHTMAPNAMELENGTH));
        return nullptr;
    }
    // A name filling all 32 bytes is cut at the last one.
    name[vpLIGHTMAPNAMELENGTH - 1] = '\0';
    e.flags = head[0];
    e.second = head[1];
    e.size = head[2];
    // The old lightmap must go before _vpLightMapFindOrMake, which overwrites the pointer without
    // releasing it and leaves it alone when the name is empty.
    if (e.texture)
        VnTextureDestroy(e.texture);
    e.texture = nullptr;
    // The pipeline is switched only when there is a lightmap to draw. An empty name, or a texture
    // that could not be made, leaves the object with the pipeline it had, and reading still
    // succeeds.
    if (_vpLightMapFindOrMake(&e, name) && lightMapPipeline)
        pipeline = lightMapPipeline;
    return stream;
}

VnStream *WriteObject(VnStream *stream, const VpLightMapObject &e)
{
    // The flags alone decide whether a record exists; ObjectSize makes the same test, so size and
    // output agree.
    if (!e.flags)
        return stream;
    char name[vpLIGHTMAPNAMELENGTH] = {};
    VnUInt32 size = 0;
    if (e.texture)
    {
        // At most 31 characters are copied into a zeroed buffer, so the name on disk is terminated
        // and the rest of its 32 bytes are zero. Without a texture, name and size are both written
        // as zero.
        memcpy(name, e.texture->name, strnlen(e.texture->name, vpLIGHTMAPNAMELENGTH - 1));
        size = e.size;
    }
    const VnInt32 head[3] = {static_cast<VnInt32>(e.flags), static_cast<VnInt32>(e.second),
                             static_cast<VnInt32>(size)};
    if (!VnStreamWriteChunkHeader(stream, vpIDLIGHTMAPPLUGIN, kObjectRecordBytes, vpLIGHTMAPCHUNKVERSION,
                                  vpLIGHTMAPCHUNKBUILD) ||
        !VnStreamWriteInt32(stream, head, sizeof head) || !VnStreamWrite(stream, name, sizeof name))
        return nullptr;
    return stream;
}

VnInt32 ObjectSize(const VpLightMapObject &e)
{
    return e.flags ? static_cast<VnInt32>(vnCHUNKHEADERSIZE + kObjectRecordBytes) : 0;
}

VnStream *AtomicRead(VnStream *stream, VnInt32 length, void *object, VnInt32 offset, VnInt32)
{
    auto *a = static_cast<VpAtomic *>(object);
    return ReadObject(stream, length, *Block<VpLightMapObject>(a, offset), a->pipeline,
                      module.atomicPipeline);
}
VnStream *SectorRead(VnStream *stream, VnInt32 length, void *object, VnInt32 offset, VnInt32)
{
    auto *s = static_cast<VpWorldSector *>(object);
    return ReadObject(stream, length, *Block<VpLightMapObject>(s, offset), s->pipeline,
                      module.sectorPipeline);
}
VnStream *ObjectWrite(VnStream *stream, VnInt32, const void *object, VnInt32 offset, VnInt32)
{
    return WriteObject(stream, *Block<VpLightMapObject>(object, offset));
}
VnInt32 ObjectGetSize(const void *object, VnInt32 offset, VnInt32)
{
    return ObjectSize(*Block<VpLightMapObject>(object, offset));
}

// ---- World and material extensions ----------------------------------------------------

void *WorldConstruct(void *object, VnInt32 offset, VnInt32)
{
    *Block<VpLightMapWorld>(object, offset) = {};
    return object;
}
// Copies nothing: the new world keeps the values WorldConstruct gave it, so it writes no record
// until it reads one.
void *WorldCopy(void *destination, const void *, VnInt32, VnInt32) { return destination; }

VnStream *WorldRead(VnStream *stream, VnInt32 length, void *object, VnInt32 offset, VnInt32)
{
    VpLightMapWorld *w = Block<VpLightMapWorld>(object, offset);
    VnUInt32 value = 0;
    if (!FindRecord(stream, length, kWorldRecordBytes) || !ReadWords(stream, &value, 1))
        return nullptr;
    w->value = value;
    // Bit 0 notes that a value was read. WorldWrite and WorldGetSize go by it, so a value of 0 is
    // written back too and not taken for a missing one.
    w->flags |= 1;
    return stream;
}
VnStream *WorldWrite(VnStream *stream, VnInt32, const void *object, VnInt32 offset, VnInt32)
{
    const VpLightMapWorld *w = Block<VpLightMapWorld>(object, offset);
    if (!(w->flags & 1))
        return stream;
    const VnInt32 value = static_cast<VnInt32>(w->value);
    if (!VnStreamWriteChunkHeader(stream, vpIDLIGHTMAPPLUGIN, kWorldRecordBytes, vpLIGHTMAPCHUNKVERSION,
                                  vpLIGHTMAPCHUNKBUILD) ||
        !VnStreamWriteInt32(stream, &value, 4))
        return nullptr;
    return stream;
}
VnInt32 WorldGetSize(const void *object, VnInt32 offset, VnInt32)
{
    return (Block<VpLightMapWorld>(object, offset)->flags & 1)
               ? static_cast<VnInt32>(vnCHUNKHEADERSIZE + kWorldRecordBytes)
               : 0;
}

// With flags at 0 the material counts as having no record, and MaterialWrite and MaterialGetSize
// then give nothing.
void *MaterialConstruct(void *object, VnInt32 offset, VnInt32)
{
    *Block<VpLightMapMaterial>(object, offset) = {0, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f};
    return object;
}
// A plain copy is enough, as the block holds only numbers and no references.
void *MaterialCopy(void *destination, const void *source, VnInt32 offset, VnInt32)
{
    *Block<VpLightMapMaterial>(destination, offset) = *Block<VpLightMapMaterial>(source, offset);
    return destination;
}

VnStream *MaterialRead(VnStream *stream, VnInt32 length, void *object, VnInt32 offset, VnInt32)
{
    VnUInt32 w[5];
    if (!FindRecord(stream, length, kMaterialRecordBytes) || !ReadWords(stream, w, 5))
        return nullptr;
    VpLightMapMaterial *m = Block<VpLightMapMaterial>(object, offset);
    m->flags = w[0];
    // The float fields travel as 32-bit words; memcpy keeps their bit patterns, where an
    // assignment would convert the number.
    memcpy(&m->a, &w[1], 4);
    m->b = w[2];
    memcpy(&m->c, &w[3], 4);
    memcpy(&m->d, &w[4], 4);
    return stream;
}
VnStream *MaterialWrite(VnStream *stream, VnInt32, const void *object, VnInt32 offset, VnInt32)
{
    const VpLightMapMaterial *m = Block<VpLightMapMaterial>(object, offset);
    if (!m->flags)
        return stream;
    VnInt32 w[5];
    w[0] = static_cast<VnInt32>(m->flags);
    memcpy(&w[1], &m->a, 4);
    w[2] = static_cast<VnInt32>(m->b);
    memcpy(&w[3], &m->c, 4);
    memcpy(&w[4], &m->d, 4);
    if (!VnStreamWriteChunkHeader(stream, vpIDLIGHTMAPPLUGIN, kMaterialRecordBytes, vpLIGHTMAPCHUNKVERSION,
                                  vpLIGHTMAPCHUNKBUILD) ||
        !VnStreamWriteInt32(stream, w, sizeof w))
        return nullptr;
    return stream;
}
VnInt32 MaterialGetSize(const void *object, VnInt32 offset, VnInt32)
{
    return Block<VpLightMapMaterial>(object, offset)->flags
               ? static_cast<VnInt32>(vnCHUNKHEADERSIZE + kMaterialRecordBytes)
               : 0;
}

// ---- Lightmap textures ----------------------------------------------------------------

VnTexture *MakeCheckerboard(VnUInt32 size, const char *name)
{
    VnImage *image = VnImageCreate(static_cast<VnInt32>(size), static_cast<VnInt32>(size), 32);
    if (!image || !VnImageAllocatePixels(image))
    {
        if (image)
            VnImageDestroy(image);
        return nullptr;
    }
    for (VnUInt32 y = 0; y < size; ++y)
    {
        // Rows are stepped by the image's stride, which may be more than size times 4.
        auto *row = reinterpret_cast<VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride);
        for (VnUInt32 x = 0; x < size; ++x)
        {
            // White where x + y is even: (0, 0) and (1, 1) are white, (1, 0) is black.
            const VnUInt8 c = ((x + y) & 1) ? 0 : 255;
            row[x] = {c, c, c, 255};
        }
    }
    VnRaster *raster = VnRasterCreate(static_cast<VnInt32>(size), static_cast<VnInt32>(size), 0,
                                      vpLIGHTMAPRASTERFLAGS);
    VnTexture *texture = nullptr;
    if (raster && VnRasterSetFromImage(raster, image))
        texture = VnTextureCreate(raster);
    VnImageDestroy(image);
    // Without a texture nothing else has taken over the raster, so it is destroyed here.
    if (!texture)
    {
        if (raster)
            VnRasterDestroy(raster);
        return nullptr;
    }
    VnTextureSetName(texture, name);
    // The dictionary keeps the first reference, so that the next object of
    // that name finds it; the caller's is a second one.
    if (VnTexDictionary *dict = VnTexDictionaryGetCurrent())
    {
        VnTexDictionaryAddTexture(dict, texture);
        VnTextureAddRef(texture);
    }
    return texture;
}

// ---- Render callback -------------------------------------------------------------------

void Stage(VnUInt32 stage, DWORD colourOp, DWORD colourArg1, DWORD colourArg2, DWORD alphaOp,
           DWORD alphaArg1, DWORD alphaArg2)
{
    _vpD3D9SetStageOps(stage, colourOp, colourArg1, colourArg2, alphaOp, alphaArg1, alphaArg2);
}

// Both operations are turned off; Direct3D runs no stage from the first disabled colour operation
// onwards.
void Disable(VnUInt32 stage)
{
    VnD3D9SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    VnD3D9SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void ModulateFactor(VnUInt32 stage)
{
    Stage(stage, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TFACTOR,
          D3DTA_CURRENT);
}

// Packs into Direct3D's colour order: alpha 255, red 255, green 128 and blue 0 give 0xFFFF8000.
// The casts come before the shifts so that a high alpha does not shift into the sign bit of an
// int.
VnUInt32 Argb(const VnRGBA &c)
{
    return static_cast<VnUInt32>(c.alpha) << 24 | static_cast<VnUInt32>(c.red) << 16 |
           static_cast<VnUInt32>(c.green) << 8 | c.blue;
}

// A mesh without a material is drawn as opaque white with no texture, so callers need no null
// test. The fallback is static because a reference to it is returned.
const VpMaterial &MaterialOf(const VpD3D9InstanceMesh *mesh)
{
    static const VpMaterial white = {nullptr, {255, 255, 255, 255}, nullptr, {1, 1, 1}, 1};
    return mesh->material ? *mesh->material : white;
}

const VnTexture *TextureOf(const VpD3D9InstanceMesh *mesh, VnUInt32 flags)
{
    return (flags & kTextured) ? MaterialOf(mesh).texture : nullptr;
}

// What the drawing functions share during one callback. lighting is the state found at the start,
// and converted stays set once the lightmap has been made non-palettised, so this is done at most
// once per callback.
struct Draw
{
    const VpD3D9InstanceHeader *header;
    VnUInt32 flags;
    bool lighting;
    VnTexture *lightMap;
    bool converted;
};

// The colour the mesh is modulated by (texture factor unlit, the Direct3D
// material lit), and the lightmap kept comparable with a palettised texture.
void MeshCommon(Draw &d, const VpD3D9InstanceMesh *mesh)
{
    const VpMaterial &m = MaterialOf(mesh);
    if (d.lighting)
    {
        const VnUInt8 rgba[4] = {m.color.red, m.color.green, m.color.blue, m.color.alpha};
        VnD3D9SetSurfaceProperties(&m.surfaceProps, rgba, d.flags);
    }
    else if (d.flags & kModulate)
        VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, Argb(m.color));
    const VnTexture *t = TextureOf(mesh, d.flags);
    VnRaster *l = d.lightMap->raster;
    // Direct3D 9 has one current palette for the whole device, so two different palettised rasters
    // cannot be sampled together, each with its own. The lightmap is the one converted, because
    // the mesh textures change within the loop.
    if (!d.converted && t && t->raster && l && t->raster != l && (l->format & (vnRASTERFORMATPAL8 >> 8)) &&
        (t->raster->format & (vnRASTERFORMATPAL8 >> 8)))
    {
        _vnD3D9RasterConvertToNonPalettized(l);
        d.converted = true;
    }
}

bool IsWhite(const VpMaterial &m)
{
    return m.color.red == 255 && m.color.green == 255 && m.color.blue == 255 && m.color.alpha == 255;
}

// The frame multiplied by what the second pass draws; fog white meanwhile.
struct SecondPass
{
    VnUInt32 zWrite = 0, src = 0, dest = 0, fog = 0, fogColour = 0;
    SecondPass()
    {
        VnD3D9GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
        VnD3D9GetRenderState(D3DRS_SRCBLEND, &src);
        VnD3D9GetRenderState(D3DRS_DESTBLEND, &dest);
        VnD3D9GetRenderState(D3DRS_FOGENABLE, &fog);
        VnD3D9GetRenderState(D3DRS_FOGCOLOR, &fogColour);
        VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, 0);
        // Not restored by the destructor; both callers set it anew for the first pass of the next
        // mesh.
        _vnD3D9RenderStateVertexAlphaEnable(1);
        // The source is multiplied by zero and the frame by the source colour. A frame value of
        // 200 under a lightmap value of 0.5 becomes 100.
        _vnD3D9RenderStateSrcBlend(D3DBLEND_ZERO);
        _vnD3D9RenderStateDestBlend(D3DBLEND_SRCCOLOR);
        // The first pass has already blended in the fog. White fog makes a fully fogged second
        // pass multiply by 1, so the fog colour in the frame is kept; the real fog colour would
        // darken it a second time.
        if (fog)
            VnD3D9SetRenderState(D3DRS_FOGCOLOR, kWhite);
    }
    ~SecondPass()
    {
        VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, zWrite);
        _vnD3D9RenderStateSrcBlend(src);
        _vnD3D9RenderStateDestBlend(dest);
        if (fog)
            VnD3D9SetRenderState(D3DRS_FOGCOLOR, fogColour);
        // Undoes LightMapOnStage(d, 0), so that the next mesh's own texture uses the first set of
        // coordinates again.
        VnD3D9SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    }
};

// The lightmap is sampled with the second set of texture coordinates, whichever stage it is on.
// Callers that put it on stage 0 have to set the index back to 0 afterwards.
void LightMapOnStage(const Draw &d, VnUInt32 stage)
{
    VnD3D9SetTexture(d.lightMap, stage);
    VnD3D9SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 1);
}

// Stage 0 gives its texture, modulated by the texture factor when asked.
void TextureStage(bool modulate)
{
    if (modulate)
        Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE,
              D3DTA_TFACTOR);
    else
        Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
              D3DTA_CURRENT);
}

// For meshes with neither lighting nor vertex colours to add: stage 0 gives the texture, with the
// material colour if asked, and stage 1 multiplies it by the lightmap.
void TwoStage(Draw &d, const VpD3D9InstanceMesh *mesh, VnUInt32 count)
{
    // Stage 1 is the same for each mesh and is set once, outside the loop; its alpha operation
    // passes on what stage 0 produced. The loop below changes only stage 0.
    LightMapOnStage(d, 1);
    Stage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    for (VnUInt32 i = 0; i < count; ++i, ++mesh)
    {
        MeshCommon(d, mesh);
        _vnD3D9RenderStateVertexAlphaEnable(MaterialOf(mesh).color.alpha < 255);
        VnD3D9SetTexture(TextureOf(mesh, d.flags), 0);
        TextureStage((d.flags & kModulate) != 0);
        _vpD3D9DrawInstanceMesh(d.header, mesh, mesh->vertexShader);
    }
}

// Stages of the three-stage blend for one mesh texture.
void ThreeStage(const Draw &d, const VnTexture *texture)
{
    // The result is (lightmap + diffuse) x texture, then x factor. With a lightmap of 0.5, diffuse
    // of 0.25, texture of 0.8 and factor of 0.5 this is 0.75, then 0.6, then 0.3. The sum has to
    // be on stage 0, or the diffuse light would not be multiplied by the texture.
    LightMapOnStage(d, 0);
    Stage(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
    VnD3D9SetTexture(texture, 1);
    // The coordinate sets are crossed against the stages: the lightmap on stage 0 uses set 1 and
    // the texture on stage 1 uses set 0. ResetStages puts them straight again.
    VnD3D9SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    Stage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    // With lighting on, MeshCommon has put the material colour into the Direct3D material, so it
    // is already part of the diffuse light; the factor would apply it a second time.
    if ((d.flags & kModulate) && !d.lighting)
        ModulateFactor(2);
    else
        Disable(2);
}

void SinglePass(Draw &d, const VpD3D9InstanceMesh *mesh, VnUInt32 count)
{
    for (VnUInt32 i = 0; i < count; ++i, ++mesh)
    {
        MeshCommon(d, mesh);
        const VnTexture *t = TextureOf(mesh, d.flags);
        // Alpha can come from the vertices, the material or the texture, and one of them is enough
        // to need blending.
        _vnD3D9RenderStateVertexAlphaEnable(mesh->vertexAlpha || MaterialOf(mesh).color.alpha < 255 ||
                                            (t && _vnD3D9TextureHasAlpha(t)));
        ThreeStage(d, t);
        _vpD3D9DrawInstanceMesh(d.header, mesh, mesh->vertexShader);
    }
}

// The fallback for TwoStage when the device cannot sample two textures at once: the mesh is drawn
// with its texture, then drawn again with the lightmap multiplied into the frame.
void TwoPass(Draw &d, const VpD3D9InstanceMesh *mesh, VnUInt32 count)
{
    Disable(1);
    for (VnUInt32 i = 0; i < count; ++i, ++mesh)
    {
        MeshCommon(d, mesh);
        const VpMaterial &m = MaterialOf(mesh);
        _vnD3D9RenderStateVertexAlphaEnable(m.color.alpha < 255);
        VnD3D9SetTexture(TextureOf(mesh, d.flags), 0);
        // Multiplying by opaque white changes nothing, so the plain texture stage is used for it.
        TextureStage((d.flags & kModulate) && !IsWhite(m));
        _vpD3D9DrawInstanceMesh(d.header, mesh, mesh->vertexShader);

        // Lives to the end of the loop body, so the states are back before the next mesh's first
        // pass.
        SecondPass pass;
        LightMapOnStage(d, 0);
        TextureStage(false);
        _vpD3D9DrawInstanceMesh(d.header, mesh, mesh->vertexShader);
    }
}

// The fallback for SinglePass. The first pass draws texture x factor without lighting, the second
// multiplies the frame by lightmap + diffuse, which together give the same product as ThreeStage.
void LitTwoPass(Draw &d, const VpD3D9InstanceMesh *mesh, VnUInt32 count)
{
    // Read once before the loop, which switches lighting off for each first pass and back for each
    // second one; the state is therefore as found when the loop ends.
    VnUInt32 lighting = 0;
    VnD3D9GetRenderState(D3DRS_LIGHTING, &lighting);
    for (VnUInt32 i = 0; i < count; ++i, ++mesh)
    {
        MeshCommon(d, mesh);
        const VpMaterial &m = MaterialOf(mesh);
        _vnD3D9RenderStateVertexAlphaEnable(mesh->vertexAlpha || m.color.alpha < 255);
        VnD3D9SetRenderState(D3DRS_LIGHTING, 0);
        VnD3D9SetTexture(TextureOf(mesh, d.flags), 0);
        // The colour is the bare texture, since the diffuse light follows in the second pass; only
        // the alpha takes the vertex value in here.
        Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
              D3DTA_DIFFUSE);
        if ((d.flags & kModulate) && !d.lighting)
            ModulateFactor(1);
        else
            Disable(1);
        _vpD3D9DrawInstanceMesh(d.header, mesh, mesh->vertexShader);

        SecondPass pass;
        VnD3D9SetRenderState(D3DRS_LIGHTING, lighting);
        // The factor was applied in the first pass. Left on, stage 1 would multiply it in again.
        Disable(1);
        LightMapOnStage(d, 0);
        Stage(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
        _vpD3D9DrawInstanceMesh(d.header, mesh, mesh->vertexShader);
    }
}

// Run after the drawing and after the device test, so that later draws find stages 1 and 2 off and
// the coordinate indices matching their stages.
void ResetStages()
{
    Disable(1);
    Disable(2);
    VnD3D9SetTexture(nullptr, 1);
    VnD3D9SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    VnD3D9SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
}

// Whether the device blends lightmap, texture and (modulating) factor in one
// pass; asked once per modulation setting.
bool SinglePassWorks(Draw &d, const VpD3D9InstanceMesh *first)
{
    // The two settings are kept apart because modulation can need a third stage, which a device
    // may refuse although it manages the other two.
    const int slot = (d.flags & kModulate) ? 1 : 0;
    if (module.tested[slot])
        return module.singlePass[slot];
    module.tested[slot] = true;
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    // The low word holds the pixel shader version as major and minor byte: 1.1 is 0x0101 and
    // passes, 1.0 is 0x0100 and does not. Newer devices are taken as able, without a trial.
    if (caps && (caps->PixelShaderVersion & 0xFFFF) > 0x100)
        return module.singlePass[slot] = true;
    ThreeStage(d, first ? TextureOf(first, d.flags) : nullptr);
    // ValidateDevice judges the states the device has at that moment, so those still held in the
    // cache must be sent first.
    _vnD3D9RenderStateFlushCache();
    DWORD passes = 0;
    module.singlePass[slot] =
        _vnD3D9Device && _vnD3D9Device->ValidateDevice(&passes) == D3D_OK && passes == 1;
    ResetStages();
    VnD3D9SetTexture(nullptr, 0);
    return module.singlePass[slot];
}
} // namespace

// ---- Public ---------------------------------------------------------------------------

VnBool VpLightMapPluginAttach()
{
    if (VnEngineRegisterPlugin(0, vpIDLIGHTMAPPLUGIN, EngineOpen, EngineClose) < 0)
        return 0;
    atomicOffset = VpAtomicRegisterPlugin(sizeof(VpLightMapObject), vpIDLIGHTMAPPLUGIN, ObjectConstruct,
                                          ObjectDestruct, ObjectCopy);
    if (atomicOffset < 0 ||
        VpAtomicRegisterPluginStream(vpIDLIGHTMAPPLUGIN, AtomicRead, ObjectWrite, ObjectGetSize) < 0)
        return 0;
    sectorOffset = VpWorldSectorRegisterPlugin(sizeof(VpLightMapObject), vpIDLIGHTMAPPLUGIN, ObjectConstruct,
                                               ObjectDestruct, ObjectCopy);
    if (sectorOffset < 0 ||
        VpWorldSectorRegisterPluginStream(vpIDLIGHTMAPPLUGIN, SectorRead, ObjectWrite, ObjectGetSize) < 0)
        return 0;
    worldOffset = VpWorldRegisterPlugin(sizeof(VpLightMapWorld), vpIDLIGHTMAPPLUGIN, WorldConstruct, nullptr,
                                        WorldCopy);
    if (worldOffset < 0 ||
        VpWorldRegisterPluginStream(vpIDLIGHTMAPPLUGIN, WorldRead, WorldWrite, WorldGetSize) < 0)
        return 0;
    materialOffset = VpMaterialRegisterPlugin(sizeof(VpLightMapMaterial), vpIDLIGHTMAPPLUGIN,
                                              MaterialConstruct, nullptr, MaterialCopy);
    if (materialOffset < 0 ||
        VpMaterialRegisterPluginStream(vpIDLIGHTMAPPLUGIN, MaterialRead, MaterialWrite, MaterialGetSize) < 0)
        return 0;
    return 1;
}

// Points into the atomic itself, so it is valid only as long as the atomic is. Null until the
// plug-in is attached; the three accessors after it work alike.
VpLightMapObject *_vpLightMapAtomicData(const VpAtomic *atomic)
{
    return atomicOffset < 0 ? nullptr : Block<VpLightMapObject>(atomic, atomicOffset);
}
VpLightMapObject *_vpLightMapWorldSectorData(const VpWorldSector *sector)
{
    return sectorOffset < 0 ? nullptr : Block<VpLightMapObject>(sector, sectorOffset);
}
VpLightMapWorld *_vpLightMapWorldData(const VpWorld *world)
{
    return worldOffset < 0 ? nullptr : Block<VpLightMapWorld>(world, worldOffset);
}
VpLightMapMaterial *_vpLightMapMaterialData(const VpMaterial *material)
{
    return materialOffset < 0 ? nullptr : Block<VpLightMapMaterial>(material, materialOffset);
}

// The texture is lent: no reference is added for the caller.
VnTexture *VpLightMapAtomicGetMap(const VpAtomic *atomic)
{
    const VpLightMapObject *e = _vpLightMapAtomicData(atomic);
    return e ? e->texture : nullptr;
}
VnTexture *VpLightMapWorldSectorGetMap(const VpWorldSector *sector)
{
    const VpLightMapObject *e = _vpLightMapWorldSectorData(sector);
    return e ? e->texture : nullptr;
}
VxPipeline *VpLightMapGetAtomicPipeline() { return module.atomicPipeline; }
VxPipeline *VpLightMapGetWorldSectorPipeline() { return module.sectorPipeline; }

// Looks in the current dictionary, then reads the texture by name, and makes a checkerboard when
// both fail. The object ends up with one reference, and the returned pointer is that same
// reference and not a further one. The caller must have released the old texture.
VnTexture *_vpLightMapFindOrMake(VpLightMapObject *e, const char *name)
{
    if (!name || !name[0])
        return nullptr;
    VnTexDictionary *dict = VnTexDictionaryGetCurrent();
    VnTexture *t = dict ? VnTexDictionaryFindNamedTexture(dict, name) : nullptr;
    // The dictionary keeps its own reference, so the object needs another.
    if (t)
        VnTextureAddRef(t);
    else
        t = VnTextureRead(name, nullptr);
    if (!t)
    {
        // The size matters only when a checkerboard is made; a texture that was found leaves the
        // field as read. Zero, which WriteObject stores for an object without a texture, stands
        // for the default.
        if (e->size == 0)
            e->size = module.defaultSize;
        else if (e->size > vpLIGHTMAPMAXSIZE)
        {
            // A size from the file that no raster of ours should take.
            _vnErrorRecord(static_cast<VnInt32>(vpIDLIGHTMAPPLUGIN), vnERRORARGRANGE);
            e->size = module.defaultSize;
        }
        t = MakeCheckerboard(e->size, name);
    }
    e->texture = t;
    return t;
}

// Picks the way of drawing. Without lighting and vertex colours it is TwoStage on a device with
// two textures, otherwise TwoPass; with either of them it is SinglePass if the device manages
// that, otherwise LitTwoPass.
void _vpLightMapRenderCallBack(VnResEntry *entry, void *object, VnUInt8 type, VnUInt32 flags)
{
    if (!entry || !object)
        return;
    VnTexture *lightMap = type == vpD3D9KINDATOMIC ? VpLightMapAtomicGetMap(static_cast<VpAtomic *>(object))
                                                   : VpLightMapWorldSectorGetMap(static_cast<VpWorldSector *>(object));
    // An object whose lightmap has gone draws as the default pipeline would.
    if (!lightMap || !lightMap->raster)
    {
        _vpD3D9DefaultRenderCallBack(entry, object, type, flags);
        return;
    }
    _vnD3D9RasterClearAlpha(lightMap->raster);
    const auto *header = static_cast<const VpD3D9InstanceHeader *>(VnResEntryGetData(entry));
    _vpD3D9BindInstanceData(header, object, type);
    // Taken before any drawing, because LitTwoPass switches lighting while it runs and MeshCommon
    // must go by the state the object came with.
    VnUInt32 lighting = 0;
    VnD3D9GetRenderState(D3DRS_LIGHTING, &lighting);
    Draw d = {header, flags, lighting != 0, lightMap, false};
    const VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
    const VnUInt32 count = header->numMeshes;
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    if (!lighting && !(flags & kPrelit))
    {
        // Unknown capabilities count as a single texture, which leads to the two-pass way.
        if (caps && caps->MaxSimultaneousTextures >= 2)
            TwoStage(d, meshes, count);
        else
            TwoPass(d, meshes, count);
    }
    else if (SinglePassWorks(d, count ? meshes : nullptr))
        SinglePass(d, meshes, count);
    else
        LitTwoPass(d, meshes, count);
    ResetStages();
}
