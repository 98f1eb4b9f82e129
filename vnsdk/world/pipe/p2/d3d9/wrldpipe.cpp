// The Direct3D 9 world pipelines: node data accessors, the default render
// callback, clipping, the default pipelines, the attach with its restore hook,
// and the dynamic-geometry list.
#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/pipe/p2/bapipew.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9lights.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshader.h"
#include "vnsdk/world/pipe/p2/d3d9/nodeD3D9AtomicAllInOne.h"

namespace
{
// A one-node pipeline with id 2 built from `definition`; null on any failure.
VxPipeline *OneNodePipeline(VxNodeDefinition *definition)
{
    // The caller owns the returned pipeline. The steps run in order, and the short-circuited test
    // stops at the first failure, after which the half-built pipeline is destroyed here, so
    // callers only have to check for null.
    VxPipeline *p = VxPipelineCreate();
    if (!p)
        return nullptr;
    p->pluginId = vpD3D9DEFAULTPIPELINEID;
    if (!VxPipelineLock(p) || !VxLockedPipeAddFragment(p, nullptr, definition, nullptr) ||
        !VxLockedPipeUnlock(p))
    {
        _vxPipelineDestroy(p);
        return nullptr;
    }
    return p;
}

// Packs a colour in the D3DCOLOR layout, alpha in the top byte. Red 255, green 128, blue 0, alpha
// 64 gives 0x40FF8000. The casts come before the shifts, so an alpha of 128 or more is not shifted
// into the sign bit of an int.
VnUInt32 Argb(const VnRGBA &c)
{
    return static_cast<VnUInt32>(c.alpha) << 24 | static_cast<VnUInt32>(c.red) << 16 |
           static_cast<VnUInt32>(c.green) << 8 | c.blue;
}

void Stage(VnUInt32 stage, DWORD colourOp, DWORD colourArg1, DWORD colourArg2, DWORD alphaOp,
           DWORD alphaArg1, DWORD alphaArg2)
{
    _vpD3D9SetStageOps(stage, colourOp, colourArg1, colourArg2, alphaOp, alphaArg1, alphaArg2);
}

// A disabled colour operation ends the texture cascade at that stage, so stage 0 then supplies the
// final colour.
void DisableStageOne()
{
    VnD3D9SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    VnD3D9SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Both render loops draw through here, with the vertex shader stored in the mesh; a null one
// selects fixed function.
void DrawMesh(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh)
{
    _vpD3D9DrawInstanceMesh(header, mesh, mesh->vertexShader);
}

// Two bits, tested with a plain non-zero check: either 0x80 or 0x04 alone counts as textured.
constexpr VnUInt32 kTextured = 0x84;
constexpr VnUInt32 kPrelit = 0x08;
constexpr VnUInt32 kModulate = 0x40;

// Unlit objects without prelit colours: black, keeping only texture alpha.
void RenderBlack(VpD3D9InstanceHeader *header, VnUInt32 flags)
{
    // Dithering and shade mode are changed for the whole loop, so their current values are read
    // first and put back at the end.
    VnUInt32 dither = 0, shade = 0;
    VnD3D9GetRenderState(D3DRS_DITHERENABLE, &dither);
    VnD3D9GetRenderState(D3DRS_SHADEMODE, &shade);
    _vnD3D9RenderStateVertexAlphaEnable(0);
    // Opaque black. The colour operation selects this factor for every mesh, and its alpha of 255
    // leaves a texture's alpha unchanged when the two are multiplied.
    VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u);
    VnD3D9SetRenderState(D3DRS_DITHERENABLE, 0);
    VnD3D9SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
          D3DTA_TFACTOR);
    VnD3D9SetTexture(nullptr, 0);
    bool alphaFromTexture = false;
    VpD3D9InstanceMesh *mesh = _vpD3D9InstanceMeshes(header);
    for (VnUInt32 i = 0; i < header->numMeshes; ++i, ++mesh)
    {
        // A mesh may have no material, so the pointer is tested before its texture is read.
        const VnTexture *texture = mesh->material ? mesh->material->texture : nullptr;
        if ((flags & kTextured) && texture && _vnD3D9TextureHasAlpha(texture))
        {
            VnD3D9SetTexture(texture, 0);
            // The operation is switched only on entering a run of alpha-textured meshes. Two such
            // meshes in a row change the texture twice but the operation once.
            if (!alphaFromTexture)
                VnD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            alphaFromTexture = true;
        }
        else if (alphaFromTexture)
        {
            // Leaving such a run restores the set-up made before the loop: alpha from the factor
            // and no texture bound.
            VnD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            VnD3D9SetTexture(nullptr, 0);
            alphaFromTexture = false;
        }
        DrawMesh(header, mesh);
    }
    // Only these two states are restored. The stage operations, the texture factor and the vertex
    // alpha state stay as the loop left them; RenderMeshes copes because it starts with no known
    // set-up and reads the vertex alpha state afresh.
    VnD3D9SetRenderState(D3DRS_DITHERENABLE, dither);
    VnD3D9SetRenderState(D3DRS_SHADEMODE, shade);
}

// Stage set-up classes: bit 1 textured, bit 2 texture factor.
constexpr VnUInt32 kSetupTexture = 1;
constexpr VnUInt32 kSetupFactor = 2;
// Means that no set-up has been applied yet. It has all bits set, so a bit test alone would take
// it for a textured set-up; compare against it first.
constexpr VnUInt32 kSetupNone = 0xFFFFFFFFu;

// Moves the texture stages from the set-up `last` to `setup`, issuing only what differs. `last`
// must be what the stages really hold, or kSetupNone when that is unknown.
void ApplySetup(VnUInt32 setup, VnUInt32 last)
{
    if (!(setup & kSetupTexture))
    {
        if (setup & kSetupFactor)
            Stage(0, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_DIFFUSE,
                  D3DTA_TFACTOR);
        else
        {
            // Selecting argument 2 ignores argument 1, so four states are enough to pass the
            // diffuse colour and alpha through.
            VnD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            VnD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            VnD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            VnD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        }
    }
    else
    {
        // Both textured set-ups share the same stage 0, so it is skipped when the previous set-up
        // was textured too. Going from 1 to 3 therefore touches only stage 1.
        if (last == kSetupNone || !(last & kSetupTexture))
            Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                  D3DTA_DIFFUSE);
        // The factor needs a second stage here because stage 0 already uses its two arguments for
        // texture and diffuse.
        if (setup & kSetupFactor)
            Stage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_CURRENT,
                  D3DTA_TFACTOR);
    }
    // Stage 1 is used by the combined set-up alone. Going from 3 to 1, stage 0 stays as it is and
    // only this call runs; without it the old factor would still tint the mesh.
    if (setup != (kSetupTexture | kSetupFactor) && last == (kSetupTexture | kSetupFactor))
        DisableStageOne();
}

// Draws meshes that are lit, prelit or both. Unlit, the material colour comes in through the
// texture factor; lit, it goes to the device with the surface properties, and the factor is not
// used.
void RenderMeshes(VpD3D9InstanceHeader *header, VnUInt32 flags, bool lighting)
{
    // Read once and then tracked locally, so the state is set only where neighbouring meshes
    // differ.
    bool vertexAlpha = _vnD3D9RenderStateIsVertexAlphaEnable() != 0;
    VnUInt32 last = kSetupNone;
    VpD3D9InstanceMesh *mesh = _vpD3D9InstanceMeshes(header);
    for (VnUInt32 i = 0; i < header->numMeshes; ++i, ++mesh)
    {
        const VpMaterial *m = mesh->material;
        static const VpMaterial kWhite = {nullptr, {255, 255, 255, 255}, nullptr, {1, 1, 1}, 1};
        if (!m)
            m = &kWhite;
        // Either source of transparency is enough: a material alpha below 255, or vertex colours
        // marked as having alpha.
        const bool wantAlpha = m->color.alpha < 255 || mesh->vertexAlpha;
        if (wantAlpha != vertexAlpha)
        {
            _vnD3D9RenderStateVertexAlphaEnable(wantAlpha ? 1 : 0);
            vertexAlpha = wantAlpha;
        }
        VnUInt32 setup = 0;
        if (!lighting)
        {
            // Multiplying by opaque white changes nothing, so white materials skip the factor and
            // the extra stage.
            const bool white = m->color.red == 255 && m->color.green == 255 &&
                               m->color.blue == 255 && m->color.alpha == 255;
            if ((flags & kModulate) && !white)
            {
                // Set for every such mesh, outside the set-up comparison below: two meshes with
                // different colours have the same set-up value, yet each needs its own factor.
                VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, Argb(m->color));
                setup |= kSetupFactor;
            }
        }
        else
        {
            const VnUInt8 rgba[4] = {m->color.red, m->color.green, m->color.blue, m->color.alpha};
            VnD3D9SetSurfaceProperties(&m->surfaceProps, rgba, flags);
        }
        // Without a texture flag, null is bound even if the material has a texture, matching the
        // untextured set-up chosen below.
        const VnTexture *texture = (flags & kTextured) ? m->texture : nullptr;
        if (texture)
            setup |= kSetupTexture;
        VnD3D9SetTexture(texture, 0);
        // For set-ups 1, 1, 3 the first mesh sets stage 0, the second sets nothing and the third
        // adds stage 1.
        if (setup != last)
        {
            ApplySetup(setup, last);
            last = setup;
        }
        DrawMesh(header, mesh);
    }
    // Stage 1 must not stay active after the loop, since later drawing that sets only stage 0
    // would still be multiplied by this factor.
    if (last == (kSetupTexture | kSetupFactor))
        DisableStageOne();
}
} // namespace

void _vpD3D9SetStageOps(VnUInt32 stage, VnUInt32 colourOp, VnUInt32 colourArg1, VnUInt32 colourArg2,
                        VnUInt32 alphaOp, VnUInt32 alphaArg1, VnUInt32 alphaArg2)
{
    VnD3D9SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
    VnD3D9SetTextureStageState(stage, D3DTSS_COLORARG1, colourArg1);
    VnD3D9SetTextureStageState(stage, D3DTSS_COLORARG2, colourArg2);
    VnD3D9SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    VnD3D9SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    VnD3D9SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
}

// ---- Node data ----------------------------------------------------------------------

VxNodeDefinition _vpD3D9AllInOneNodeDefinition(const char *name,
                                               VnBool (*body)(VxPipelineNode *,
                                                              const VxPipelineNodeParam *),
                                               VnBool (*init)(VxPipelineNode *))
{
    // Zeroed first, so every field not assigned here is null or 0.
    VxNodeDefinition d = {};
    d.name = name;
    d.nodeBody = body;
    d.pipelineNodeInit = init;
    // Sizes the node's private data, which _vpD3D9AllInOneNodeData casts back to this same type;
    // the two must agree.
    d.pipelineNodePrivateDataSize = sizeof(VpD3D9AllInOneNodeData);
    return d;
}

// Null for a null node or one without private data. The setters below rely on this and then do
// nothing.
VpD3D9AllInOneNodeData *_vpD3D9AllInOneNodeData(VxPipelineNode *node)
{
    return node ? static_cast<VpD3D9AllInOneNodeData *>(node->privateData) : nullptr;
}

VnBool _vpD3D9AllInOneNodeSetCallBacks(VxPipelineNode *node,
                                       VpD3D9AllInOneInstanceCallBack instanceCallBack,
                                       VpD3D9AllInOneReinstanceCallBack reinstanceCallBack,
                                       VpD3D9AllInOneLightingCallBack lightingCallBack)
{
    VpD3D9AllInOneNodeData *d = _vpD3D9AllInOneNodeData(node);
    if (!d)
        return 0;
    d->instanceCallback = instanceCallBack;
    d->reinstanceCallback = reinstanceCallBack;
    d->lightingCallback = lightingCallBack;
    // Overwrites any render callback set earlier, so a custom one has to be installed after this
    // call.
    d->renderCallback = _vpD3D9DefaultRenderCallBack;
    return 1;
}

void _vpD3D9AllInOneLightAndRender(const VpD3D9AllInOneNodeData *data, VnResEntry *entry,
                                   void *object, VnUInt8 type, VnUInt32 flags,
                                   const VnMatrix *world)
{
    // Runs before the lighting state is read below, because the callback may switch lighting on or
    // off. With no callback the state stays as it was.
    if (data->lightingCallback)
        data->lightingCallback(object);
    VnD3D9SetTransformWorld(world);
    VnUInt32 lighting = 0;
    VnD3D9GetRenderState(D3DRS_LIGHTING, &lighting);
    // Scaled normals would give wrong light intensities, while normalising costs time, so it is on
    // only when needed. A null `world` is the identity and needs none; the test also keeps it from
    // being passed on.
    VnD3D9SetRenderState(D3DRS_NORMALIZENORMALS,
                         lighting && world && _vpD3D9MatrixNeedsNormalisation(world) ? 1 : 0);
    if (data->renderCallback)
        data->renderCallback(entry, object, type, flags);
}

void VxD3D9AllInOneSetInstanceCallBack(VxPipelineNode *node,
                                       VpD3D9AllInOneInstanceCallBack callback)
{
    if (VpD3D9AllInOneNodeData *d = _vpD3D9AllInOneNodeData(node))
        d->instanceCallback = callback;
}

VpD3D9AllInOneInstanceCallBack VxD3D9AllInOneGetInstanceCallBack(VxPipelineNode *node)
{
    const VpD3D9AllInOneNodeData *d = _vpD3D9AllInOneNodeData(node);
    return d ? d->instanceCallback : nullptr;
}

// Null is accepted: _vpD3D9AllInOneLightAndRender then still sets lighting and transform but draws
// nothing.
void VxD3D9AllInOneSetRenderCallBack(VxPipelineNode *node, VpD3D9AllInOneRenderCallBack callback)
{
    if (VpD3D9AllInOneNodeData *d = _vpD3D9AllInOneNodeData(node))
        d->renderCallback = callback;
}

void VxD3D9AllInOneSetReinstanceCallBack(VxPipelineNode *node,
                                         VpD3D9AllInOneReinstanceCallBack callback)
{
    if (VpD3D9AllInOneNodeData *d = _vpD3D9AllInOneNodeData(node))
        d->reinstanceCallback = callback;
}

void VxD3D9AllInOneSetLightingCallBack(VxPipelineNode *node,
                                       VpD3D9AllInOneLightingCallBack callback)
{
    if (VpD3D9AllInOneNodeData *d = _vpD3D9AllInOneNodeData(node))
        d->lightingCallback = callback;
}

// ---- Drawing ------------------------------------------------------------------------------

void _vpD3D9CheckClipping(void *object, VnUInt8 type)
{
    const auto *camera = static_cast<const VnCamera *>(vnInstance->curCamera);
    VnBool inside = 0;
    if (type == vpD3D9KINDATOMIC)
        inside = VnD3D9CameraSphereInFrustum(
            camera, VpAtomicGetWorldBoundingSphere(static_cast<VpAtomic *>(object)));
    else
        inside = VnD3D9CameraBoxInFrustum(camera,
                                          &static_cast<const VpWorldSector *>(object)->boundingBox);
    VnD3D9SetRenderState(D3DRS_CLIPPING, inside ? 0 : 1);
}

// Call once per object before its meshes are drawn; the mesh draws depend on the indices, streams
// and declaration bound here.
void _vpD3D9BindInstanceData(const VpD3D9InstanceHeader *header, void *object, VnUInt8 type)
{
    if (_vnD3D9LastPixelShaderUsed)
        VnD3D9SetPixelShader(nullptr);
    _vpD3D9CheckClipping(object, type);
    if (header->indexBuffer)
        VnD3D9SetIndices(header->indexBuffer);
    VnD3D9SetStreams(header->vertexStream, header->useOffsets);
    VnD3D9SetVertexDeclaration(header->vertexDeclaration);
}

void _vpD3D9DrawInstanceMesh(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh,
                             IDirect3DVertexShader9 *shader)
{
    VnD3D9SetVertexShader(shader);
    // Render and stage states are queued, so they must be flushed after the last change and before
    // the draw, or the mesh would be drawn with the previous one's states.
    _vnD3D9RenderStateFlushCache();
    const auto type = static_cast<D3DPRIMITIVETYPE>(header->primType);
    // `baseIndex` has two uses: with an index buffer it is added to each index, without one it is
    // the first vertex to draw.
    if (header->indexBuffer)
        VnD3D9DrawIndexedPrimitive(type, static_cast<VnInt32>(mesh->baseIndex), 0, mesh->numVertices,
                                   mesh->startIndex, mesh->numPrimitives);
    else
        VnD3D9DrawPrimitive(type, mesh->baseIndex, mesh->numPrimitives);
}

void _vpD3D9DefaultRenderCallBack(VnResEntry *entry, void *object, VnUInt8 type, VnUInt32 flags)
{
    if (!entry)
        return;
    auto *header = static_cast<VpD3D9InstanceHeader *>(VnResEntryGetData(entry));
    _vpD3D9BindInstanceData(header, object, type);

    VnUInt32 lighting = 0;
    VnD3D9GetRenderState(D3DRS_LIGHTING, &lighting);
    // With neither lights nor prelit colours there is no colour source, so the object is drawn
    // black. Prelit data without lighting still goes through RenderMeshes.
    if (!lighting && !(flags & kPrelit))
        RenderBlack(header, flags);
    else
        RenderMeshes(header, flags, lighting != 0);
}

// ---- Default pipelines -------------------------------------------------------------------

VnBool _vpD3D9CreateDefaultAtomicPipeline()
{
    VxPipeline *p = OneNodePipeline(VxNodeDefinitionGetD3D9AtomicAllInOne());
    if (!p)
        return 0;
    // Kept apart from the current default, which others may replace, so that the destroy function
    // still finds the pipeline created here.
    _vpAtomicSetOwnPipeline(p);
    VpAtomicSetDefaultPipeline(p);
    _vpD3D9LightsOpen();
    _vpD3D9VertexShaderCacheOpen();
    return 1;
}

VnBool _vpD3D9CreateDefaultWorldSectorPipeline()
{
    VxPipeline *p = OneNodePipeline(VxNodeDefinitionGetD3D9WorldSectorAllInOne());
    if (!p)
        return 0;
    _vpWorldSetOwnSectorPipeline(p);
    VpWorldSetDefaultSectorPipeline(p);
    return 1;
}

void _vpD3D9DestroyDefaultAtomicPipeline()
{
    // The own pipeline doubles as the mark that creation succeeded, so calling this without one,
    // or a second time, does nothing.
    VxPipeline *own = _vpAtomicGetOwnPipeline();
    if (!own)
        return;
    // The shader cache and lights are closed in the reverse of the order in which they were
    // opened.
    _vpD3D9DynamicGeometryDestroyList();
    _vpD3D9VertexShaderCacheClose();
    _vpD3D9LightsClose();
    VpAtomicSetDefaultPipeline(nullptr);
    _vxPipelineDestroy(own);
    _vpAtomicSetOwnPipeline(nullptr);
    VpAtomicSetDefaultPipeline(nullptr);
}

void _vpD3D9DestroyDefaultWorldSectorPipeline()
{
    VxPipeline *own = _vpWorldGetOwnSectorPipeline();
    if (!own)
        return;
    _vxPipelineDestroy(own);
    _vpWorldSetOwnSectorPipeline(nullptr);
    VpWorldSetDefaultSectorPipeline(nullptr);
}

// ---- Attach and device restore --------------------------------------------------------

VnBool VpD3D9WorldPipeAttach()
{
    // Two separate statements, so the usage plug-in is attached even if the light extension fails.
    // The restore callback is installed in either case.
    const VnBool lights = _vpD3D9LightPluginAttach();
    const VnBool usage = _vpD3D9UsagePluginAttach();
    _vpD3D9WorldPipeInstallRestoreCallBack();
    return lights && usage;
}
