// The skin node with material effects: its entries, the effect code each
// mesh's shader is made with, and the per-mesh draw by the effect, with
// the effect constants uploaded first.
#include "vnsdk/plugin/skin2/d3d9/skind3d9matfxshared.h"

#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9Render.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/pipe/p2/d3d9/nodeD3D9AtomicAllInOne.h"

namespace
{
// Picks and draws the shader for each skinned mesh by its material's effect. The node initialiser
// installs two callbacks: one turns the effect into a code, recodes the mesh's descriptor with it
// and fetches the shader; the other derives the same descriptor again, uploads the effect's
// matrices and draws. Both go through Coded, so the constants land in the registers of the shader
// in use. An effect that lacks its texture falls back to a simpler draw.
constexpr char kNodeName[] = "nodeD3D9SkinAtomicAllInOne.csl";

VxNodeDefinition node = _vpSkinD3D9NodeDefinition(kNodeName, _vpSkinMatFXD3D9NodeInit);

VnUInt32 TexSets(const VpD3D9VertexShaderDescriptor &d) { return VpD3D9VSField(d, vpD3D9VSTEXCOORDSHIFT, 4); }

bool IsCube(const VnTexture *t) { return t && t->raster && _vnD3D9RasterIsCubeRaster(t->raster); }

// The environment texture of slot `index`, or null.
VnTexture *EnvTexture(const VpMatFXRecord *r, VnInt32 index)
{
    // The slot type says which member of the slot is in use, so it is tested before the member is
    // read.
    return r->slot[index].slotType == vpMATFXSLOTENV ? r->slot[index].env.texture : nullptr;
}

const VpMatFXEnv *EnvSlot(const VpMatFXRecord *r, VnInt32 index)
{
    return r->slot[index].slotType == vpMATFXSLOTENV ? &r->slot[index].env : nullptr;
}

const VnMatrix *BaseTransform(const VpMatFXRecord *r)
{
    return r->slot[0].slotType == vpMATFXSLOTUVTRANSFORM ? r->slot[0].uv.baseTransform : nullptr;
}

// The descriptor the mesh's shader was made with.
VpD3D9VertexShaderDescriptor Coded(const VpMaterial *material, const VpD3D9VertexShaderDescriptor &d)
{
    return _vpMatFXD3D9RecodeDescriptor(d, _vpSkinMatFXD3D9EffectCode(material, TexSets(d)), TexSets(d));
}

// Draws the bump of effects 1 and 3 when it can be drawn.
bool DrawBump(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh, const VpMatFXRecord *r,
              const VpD3D9VertexShaderDescriptor &d, const VpD3D9VertexShaderRegisters *registers,
              const VnTexture *env)
{
    const VpMaterial *material = mesh->material;
    const VpMatFXBump *bump = r->slot[0].slotType == vpMATFXSLOTBUMP ? &r->slot[0].bump : nullptr;
    const VnTexture *bumped = bump ? bump->bumpedTexture : nullptr;
    // Without a bumped texture of its own, the effect uses the material's texture, provided it has
    // alpha.
    if (!bumped && material->texture && _vnD3D9TextureHasAlpha(material->texture))
        bumped = material->texture;
    // Returning false means nothing was uploaded or drawn, so the caller must draw the mesh
    // another way. Bump needs a set of texture coordinates, in line with the effect code, which
    // leaves bump out at zero sets.
    if (!bump || !bumped || TexSets(d) == 0)
        return false;
    _vpD3D9VertexShaderUploadBumpMapMatrix(bump->frame, bump->coefficient * bump->invBumpWidth, registers);
    _vpMatFXD3D9VSRenderBumpMap(header, mesh, material->texture, bumped, env, &d, registers);
    return true;
}

// The environment of slot 1 alone, when the bump of effect 3 cannot be
// drawn: the bump-and-environment shader would put the environment's
// coordinates on stage 2 and unshifted bump coordinates on stage 1, so the
// mesh takes the environment-only shader.
void DrawSecondEnv(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh, const VpMatFXRecord *r,
                   const VpD3D9VertexShaderDescriptor &d)
{
    const VpMatFXEnv *env = EnvSlot(r, 1);
    // Written as a negated comparison, so a coefficient that is not a number is refused along with
    // zero and negative ones.
    if (!env || !env->texture || !(env->coefficient > 0.0f))
    {
        _vpD3D9VertexShaderRenderMesh(header, mesh);
        return;
    }
    const VpD3D9VertexShaderDescriptor envOnly =
        _vpMatFXD3D9RecodeDescriptor(d, IsCube(env->texture) ? 10 : 2, TexSets(d));
    // A different shader can have a different register layout, so the caller's registers do not
    // apply and a local set is filled by the lookup.
    VpD3D9VertexShaderRegisters registers;
    IDirect3DVertexShader9 *shader = _vpD3D9GetVertexShader(&envOnly, &registers);
    if (!shader)
    {
        _vpD3D9VertexShaderRenderMesh(header, mesh);
        return;
    }
    // The mesh must carry the new shader before the draw, replacing the one chosen by the shader
    // callback.
    mesh->vertexShader = shader;
    _vpD3D9VertexShaderUploadEnvMapMatrix(env->frame, &envOnly, &registers);
    _vpMatFXD3D9VSRenderEnvMap(header, mesh, mesh->material->texture, env->texture, &envOnly, 1);
}
} // namespace

VxNodeDefinition *VxNodeDefinitionGetD3D9SkinMatFXAtomicAllInOne() { return &node; }

VnBool _vpSkinMatFXD3D9NodeInit(VxPipelineNode *pipelineNode)
{
    VpSkinD3D9NodeData *data = _vpSkinD3D9NodeData(pipelineNode);
    if (!data)
        return 0;
    // Without vertex shaders the last five entries are null and just the render and lighting
    // callbacks remain.
    const bool shaders = _vpSkinD3D9GetCaps()->vertexShaders != 0;
    *data = {_vpMatFXD3D9RenderCallBack,
             _vpD3D9AtomicDefaultLightingCallBack,
             shaders ? _vpSkinD3D9Descriptor : nullptr,
             shaders ? _vpD3D9VertexShaderGetLightConstants : nullptr,
             shaders ? _vpSkinMatFXD3D9MeshShaderCallBack : nullptr,
             shaders ? _vpSkinMatFXD3D9MeshRenderCallBack : nullptr,
             shaders ? _vpSkinD3D9AfterRender : nullptr};
    return 1;
}

VnUInt32 _vpSkinMatFXD3D9EffectCode(const VpMaterial *material, VnUInt32 texSets)
{
    const VpMatFXRecord *r = material ? _vpMatFXMaterialGetRecord(material) : nullptr;
    switch (r ? r->effectType : vpMATFXNONE)
    {
    case vpMATFXBUMP:
        // Bump counts only with texture coordinates; without them the mesh gets code 0.
        return texSets > 0 ? 1 : 0;
    case vpMATFXENV:
        if (const VnTexture *env = EnvTexture(r, 0))
            return IsCube(env) ? 10 : 2;
        return 0;
    case vpMATFXBUMPENV:
        if (const VnTexture *env = EnvTexture(r, 1))
        {
            // Cube environments use codes 8 above the flat ones: 2 becomes 10 and 3 becomes 11.
            // With no coordinate sets the bump part drops out, so a cube environment gives 10, not
            // 11.
            if (IsCube(env))
                return texSets > 0 ? 11 : 10;
            return texSets > 0 ? 3 : 2;
        }
        // With no environment texture the effect shrinks to plain bump.
        return texSets > 0 ? 1 : 0;
    case vpMATFXUVTRANSFORM:
    case vpMATFXUVTRANSFORMDUAL:
        return 6;
    default:
        // A null material, one without a record and the dual-texture effect all end here; dual
        // texturing is added at draw time.
        return 0;
    }
}

IDirect3DVertexShader9 *_vpSkinMatFXD3D9MeshShaderCallBack(void *material,
                                                           const VpD3D9VertexShaderDescriptor *descriptor,
                                                           VpD3D9VertexShaderRegisters *registers)
{
    // The incoming descriptor is copied and recoded, not changed, so the render callback can start
    // from the same one.
    const VpD3D9VertexShaderDescriptor d = Coded(static_cast<const VpMaterial *>(material), *descriptor);
    return _vpD3D9GetVertexShader(&d, registers);
}

void _vpSkinMatFXD3D9MeshRenderCallBack(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh,
                                        const VpD3D9VertexShaderDescriptor *descriptor,
                                        const VpD3D9VertexShaderRegisters *registers)
{
    const VpMaterial *material = mesh->material;
    const VpMatFXRecord *r = material ? _vpMatFXMaterialGetRecord(material) : nullptr;
    // Has to repeat the recoding of the shader callback, because the draws below describe the mesh
    // by the descriptor its shader was made with.
    const VpD3D9VertexShaderDescriptor d = Coded(material, *descriptor);
    const VnTexture *base = material ? material->texture : nullptr;
    switch (r ? r->effectType : vpMATFXNONE)
    {
    case vpMATFXBUMP:
        if (!DrawBump(header, mesh, r, d, registers, nullptr))
            _vpD3D9VertexShaderRenderMesh(header, mesh);
        return;
    case vpMATFXENV:
    {
        const VpMatFXEnv *env = EnvSlot(r, 0);
        // An environment with no texture or no strength adds nothing, so the mesh is drawn
        // plainly.
        if (env && env->texture && env->coefficient > 0.0f)
        {
            _vpD3D9VertexShaderUploadEnvMapMatrix(env->frame, &d, registers);
            _vpMatFXD3D9VSRenderEnvMap(header, mesh, base, env->texture, &d, 0);
        }
        else
            _vpD3D9VertexShaderRenderMesh(header, mesh);
        return;
    }
    case vpMATFXBUMPENV:
    {
        const VpMatFXEnv *env = EnvSlot(r, 1);
        // Uploaded ahead of DrawBump, which draws at once and handles just the bump matrix itself.
        if (env && env->texture)
            _vpD3D9VertexShaderUploadEnvMapMatrix(env->frame, &d, registers);
        // A null environment leaves DrawBump to draw the bump alone. If it refuses, the
        // environment is tried by itself.
        if (!DrawBump(header, mesh, r, d, registers, env ? env->texture : nullptr))
            DrawSecondEnv(header, mesh, r, d);
        return;
    }
    case vpMATFXDUALTEXTURE:
    case vpMATFXUVTRANSFORMDUAL:
    {
        // The dual texture sits in slot 0 for the pure dual effect, but in slot 1 when slot 0
        // holds the texture transform.
        const VpMatFXSlot &slot = r->slot[r->effectType == vpMATFXDUALTEXTURE ? 0 : 1];
        const VnTexture *dual = slot.slotType == vpMATFXSLOTDUAL ? slot.dual.texture : nullptr;
        if (dual && dual->raster)
        {
            _vpMatFXD3D9VSRenderDual(header, mesh, base, dual, &d, registers);
            return;
        }
        // Without its dual texture effect 6 still draws through the
        // transform shader, which wants its matrix.
        if (r->effectType == vpMATFXUVTRANSFORMDUAL)
            _vpMatFXD3D9UploadTexTransform(BaseTransform(r), registers);
        _vpD3D9VertexShaderRenderMesh(header, mesh);
        return;
    }
    case vpMATFXUVTRANSFORM:
        // The matrix goes up before the draw; BaseTransform passes null when slot 0 holds no
        // transform.
        _vpMatFXD3D9UploadTexTransform(BaseTransform(r), registers);
        _vpD3D9VertexShaderRenderMesh(header, mesh);
        return;
    default:
        _vpD3D9VertexShaderRenderMesh(header, mesh);
        return;
    }
}
