// Drawing one instanced mesh by its material's effect: plain (with the
// texture transform), environment maps, bump maps and dual textures, each
// through the device caches, with the states it changes put back.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9Render.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"

namespace
{
// Stands for "leave this argument register as it is". It cannot be mistaken for a real argument,
// since the D3DTA values use just a few low bits.
constexpr VnUInt32 kKeep = 0xFFFFFFFFu;
// Two bits, 0x04 and 0x80; either one means the mesh has texture coordinates. The 0x80 bit alone,
// kTexCoordSet2, tells that there is a second set.
constexpr VnUInt32 kTexCoordFlags = 0x84;
constexpr VnUInt32 kPrelitFlag = 0x08;
constexpr VnUInt32 kTexCoordSet2 = 0x80;
constexpr VnInt32 kEngineSrcBlend = 10;
constexpr VnInt32 kEngineDestBlend = 11;

void TSS(VnUInt32 stage, D3DTEXTURESTAGESTATETYPE type, VnUInt32 value)
{
    VnD3D9SetTextureStageState(stage, type, value);
}
// Writes the operation in all cases but an argument just when one is given, so a caller that
// passes kKeep relies on what the stage held before.
void Color(VnUInt32 stage, VnUInt32 op, VnUInt32 a1 = kKeep, VnUInt32 a2 = kKeep)
{
    TSS(stage, D3DTSS_COLOROP, op);
    if (a1 != kKeep)
        TSS(stage, D3DTSS_COLORARG1, a1);
    if (a2 != kKeep)
        TSS(stage, D3DTSS_COLORARG2, a2);
}
void Alpha(VnUInt32 stage, VnUInt32 op, VnUInt32 a1 = kKeep, VnUInt32 a2 = kKeep)
{
    TSS(stage, D3DTSS_ALPHAOP, op);
    if (a1 != kKeep)
        TSS(stage, D3DTSS_ALPHAARG1, a1);
    if (a2 != kKeep)
        TSS(stage, D3DTSS_ALPHAARG2, a2);
}
void Both(VnUInt32 stage, VnUInt32 op, VnUInt32 a1 = kKeep, VnUInt32 a2 = kKeep)
{
    Color(stage, op, a1, a2);
    Alpha(stage, op, a1, a2);
}
// Texture times vertex colour, the state that the plain and dual paths start from and that
// RenderDual puts back when its single pass is done.
void DefaultStage0() { Both(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE); }
// SELECTARG2 ignores the first argument, so this works with no texture bound and leaves ARG1
// untouched for a later operation that needs it.
void DiffuseStage0() { Both(0, D3DTOP_SELECTARG2, kKeep, D3DTA_DIFFUSE); }

VnUInt32 RenderState(D3DRENDERSTATETYPE s)
{
    VnUInt32 v = 0;
    VnD3D9GetRenderState(s, &v);
    return v;
}

// Reads the engine's blend pair when constructed, so it must be created before the pair is
// changed. There is no destructor that restores: the owner has to call Restore on its way out.
struct KeptBlend
{
    VnUInt32 src = 0, dst = 0;
    KeptBlend()
    {
        VnRenderStateGet(kEngineSrcBlend, &src);
        VnRenderStateGet(kEngineDestBlend, &dst);
    }
    void Restore() const
    {
        VnRenderStateSet(kEngineSrcBlend, reinterpret_cast<void *>(static_cast<uintptr_t>(src)));
        VnRenderStateSet(kEngineDestBlend, reinterpret_cast<void *>(static_cast<uintptr_t>(dst)));
    }
};

// L = (c x 255 rounded) mod 256.
VnUInt32 Level(VnReal c) { return static_cast<VnUInt32>(static_cast<VnInt64>(std::lround(c * 255.0f))) & 0xFF; }

VpMatFXEffectType EffectOf(const VpD3D9InstanceMesh *mesh) { return VpMatFXMaterialGetEffects(mesh->material); }

// Null when the material has no effect record. The slot returned may hold another kind of data
// than the caller expects, so callers compare slotType before they read its fields.
const VpMatFXSlot *Slot(const VpD3D9InstanceMesh *mesh, VnInt32 index)
{
    const VpMatFXRecord *record = _vpMatFXMaterialGetRecord(mesh->material);
    return record ? &record->slot[index] : nullptr;
}

// A texture transform from a matrix not flagged identity, on `stage`.
bool SetTexTransform(const VnMatrix *m, VnUInt32 stage)
{
    // A null or identity matrix changes no state and gives false, which tells the caller whether
    // there is a transform to switch off afterwards.
    if (!m || (m->flags & vnMATRIXINTERNALIDENTITY))
        return false;
    // For two-component coordinates Direct3D takes the translation from the third row, not the
    // fourth: u' = u x _11 + v x _21 + _31. With right.x = 2 and pos.x = 0.25, u = 0.5 becomes
    // 1.25.
    D3DMATRIX t = {};
    t._33 = 1.0f;
    t._11 = m->right.x;
    t._12 = m->right.y;
    t._21 = m->up.x;
    t._22 = m->up.y;
    t._31 = m->pos.x;
    t._32 = m->pos.y;
    VnD3D9SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &t);
    TSS(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    return true;
}

// Both matrices live in slot 0, whichever texture they are meant for; null when that slot holds
// something else, which SetTexTransform and the shader upload both accept.
const VnMatrix *UVTransform(const VpD3D9InstanceMesh *mesh, bool dual)
{
    const VpMatFXSlot *s = Slot(mesh, 0);
    if (!s || s->slotType != vpMATFXSLOTUVTRANSFORM)
        return nullptr;
    return dual ? s->uv.dualTransform : s->uv.baseTransform;
}

// Falls back to unit axes at the origin when there is no current camera or it has no frame, so the
// environment set-up has a usable matrix in either case.
VnMatrix CameraMatrix()
{
    VnMatrix c = {};
    c.right = {1, 0, 0};
    c.up = {0, 1, 0};
    c.at = {0, 0, 1};
    if (vnInstance && vnInstance->curCamera)
        if (VnFrame *f = VnCameraGetFrame(static_cast<VnCamera *>(vnInstance->curCamera)))
            c = *VnFrameGetWorldMatrix(f);
    return c;
}

// Copies the whole matrix, unlike SetTexTransform, because generated coordinates arrive with x, y,
// z and a fourth component of 1, which makes the pos row count as the translation. w3 goes to _44
// alone.
void SetMatrix(VnUInt32 stage, const VnMatrix &m, VnReal w3)
{
    D3DMATRIX d = {};
    d._11 = m.right.x, d._12 = m.right.y, d._13 = m.right.z;
    d._21 = m.up.x, d._22 = m.up.y, d._23 = m.up.z;
    d._31 = m.at.x, d._32 = m.at.y, d._33 = m.at.z;
    d._41 = m.pos.x, d._42 = m.pos.y, d._43 = m.pos.z, d._44 = w3;
    VnD3D9SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &d);
}

bool Palettised(const VnTexture *t) { return t && t->raster && (VnRasterGetFormat(t->raster) & vnRASTERFORMATPAL8); }

// Direct3D 9 uses one palette at a time.
void SeparatePalettes(const VnTexture *base, const VnTexture *other)
{
    // The base keeps its palette and the other raster is converted. Nothing happens when both are
    // the same texture, since one palette then serves both stages.
    if (base && other && base != other && Palettised(base) && Palettised(other))
        _vnD3D9RasterConvertToNonPalettized(other->raster);
}

// Draws the mesh again with the environment added to what is already in the target: source alpha
// (5) times the environment, over a destination factor of one (2). With bindStage the fixed
// pipeline generates the coordinates from frame; without it the mesh's vertex shader supplies them
// and frame is not read. The base pass must be drawn before this.
void AdditivePass(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh, VnUInt32 level,
                  bool bindStage, const VnTexture *env, VnFrame *frame)
{
    if (bindStage)
        _vpMatFXD3D9SetupEnvMapStage(env, 0, frame);
    else
        VnD3D9SetTexture(env, 0);
    const bool alphaWasOn = _vnD3D9RenderStateIsVertexAlphaEnable();
    if (!alphaWasOn)
        _vnD3D9RenderStateVertexAlphaEnable(1);
    // Taken here because the two calls below overwrite the pair.
    const KeptBlend blend;
    _vnD3D9RenderStateSrcBlend(5);
    _vnD3D9RenderStateDestBlend(2);
    if (level < 255)
    {
        // The multiplication copies the level into all four bytes, so 128 gives 0x80808080. An
        // environment texel of 200 then contributes 200 x 128 / 255, about 100. At 255 the texture
        // is used as it is and the factor is not needed.
        VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, level * 0x01010101u);
        Color(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
        Alpha(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_TFACTOR);
    }
    else
        Both(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    const VnUInt32 lighting = RenderState(D3DRS_LIGHTING);
    const VnUInt32 zwrite = RenderState(D3DRS_ZWRITEENABLE);
    const VnUInt32 fog = RenderState(D3DRS_FOGENABLE);
    // This pass takes its colour from the texture and the factor, not from the vertex colour, so
    // lighting would be wasted work. Depth was already written by the pass below.
    VnD3D9SetRenderState(D3DRS_LIGHTING, 0);
    VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, 0);
    VnUInt32 fogColor = 0;
    if (fog)
    {
        fogColor = RenderState(D3DRS_FOGCOLOR);
        // The base pass has already mixed in the fog colour. With black fog this pass just fades
        // out: f x base + (1 - f) x fog from the first, plus f x environment from the second, so
        // the fog is not added twice.
        VnD3D9SetRenderState(D3DRS_FOGCOLOR, 0);
    }
    _vpMatFXD3D9RenderDrawOnly(header, mesh);
    if (fog)
        VnD3D9SetRenderState(D3DRS_FOGCOLOR, fogColor);
    VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
    VnD3D9SetRenderState(D3DRS_LIGHTING, lighting);
    if (level < 255)
    {
        TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        TSS(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    else
    {
        TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    }
    _vnD3D9RenderStateVertexAlphaEnable(0);
    blend.Restore();
    // Without these two resets the next mesh on stage 0 would go on using generated coordinates
    // and the environment matrix instead of its own first set.
    TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    TSS(0, D3DTSS_TEXCOORDINDEX, 0);
}

// base is a parameter because the vertices may come from two places: mesh->baseIndex in the
// instanced streams, or the locked position in the dynamic buffer for bump vertices. The mesh's
// indices are relative to it, so the same index buffer serves both.
void Draw(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh, VnUInt32 base)
{
    const auto type = static_cast<D3DPRIMITIVETYPE>(header->primType);
    if (header->indexBuffer)
        VnD3D9DrawIndexedPrimitive(type, static_cast<VnInt32>(base), 0, mesh->numVertices, mesh->startIndex,
                                   mesh->numPrimitives);
    else
        VnD3D9DrawPrimitive(type, base, mesh->numPrimitives);
}
} // namespace

// Binds the texture and makes the fixed pipeline generate its coordinates, by reflection vector
// for a cube raster and by normal for a flat one. It leaves colour and alpha operations to the
// caller, who must also reset the transform flags and the coordinate index of the stage after
// drawing.
VnBool _vpMatFXD3D9SetupEnvMapStage(const VnTexture *texture, VnUInt32 stage, VnFrame *frame)
{
    VnD3D9SetTexture(texture, stage);
    const VnMatrix c = CameraMatrix();
    if (texture && texture->raster && _vnD3D9RasterIsCubeRaster(texture->raster))
    {
        TSS(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        TSS(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        // The rows turn the camera-space reflection vector into world axes, with x mirrored: (x,
        // y, z) becomes -x x right + y x up + z x at. For a camera with unit axes, (0.2, 0.5, 0.8)
        // looks up (-0.2, 0.5, 0.8) in the cube.
        VnMatrix r = {};
        r.right = {-c.right.x, -c.right.y, -c.right.z};
        r.up = c.up;
        r.at = c.at;
        SetMatrix(stage, r, 1.0f);
        return 1;
    }
    TSS(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    TSS(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    // Maps a normal's x and y from -1..1 to texture coordinates 0..1 and turns v over, as v runs
    // downwards: (0, 0) gives (0.5, 0.5) and (1, 1) gives (1, 0).
    VnMatrix k = {};
    k.right = {0.5f, 0, 0};
    k.up = {0, -0.5f, 0};
    k.at = {0, 0, 1};
    k.pos = {0.5f, 0.5f, 0};
    // Without a frame the camera-space normal is used directly, so the picture on the surface
    // follows the camera.
    if (!frame)
    {
        SetMatrix(stage, k, 0.0f);
        return 1;
    }
    // With a frame the map is turned by the camera's orientation relative to that frame, so
    // rotating either one moves the reflection.
    VnMatrix inverse, result, final;
    VnMatrixInvert(&inverse, VnFrameGetWorldMatrix(frame));
    VnMatrixMultiply(&result, &inverse, &c);
    result.right = {-result.right.x, -result.right.y, -result.right.z};
    // A normal is a direction, so the distance between frame and camera must not shift the map.
    result.pos = {0, 0, 0};
    // The axes and position were just edited by hand, so flags left by the multiplication, such as
    // the identity mark, would no longer describe this matrix.
    result.flags = 0;
    VnMatrixMultiply(&final, &result, &k);
    SetMatrix(stage, final, 0.0f);
    return 1;
}

// Clears the pixel shader so that the texture stages decide the colour. Textures, stages and
// blending must be set up by the caller, and the header's own streams must be bound, because the
// draw starts at mesh->baseIndex.
void _vpMatFXD3D9RenderDrawOnly(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh)
{
    VnD3D9SetPixelShader(nullptr);
    VnD3D9SetVertexShader(mesh->vertexShader);
    Draw(header, mesh, mesh->baseIndex);
}

// Also the fallback of the other effects when their texture, slot or coordinates are missing, so
// it sets stage 0 completely and assumes nothing about it.
void _vpMatFXD3D9RenderPlain(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh, VnUInt32 flags,
                             const VnTexture *base)
{
    bool transformed = false;
    if (flags & kTexCoordFlags)
    {
        VnD3D9SetTexture(base, 0);
        // Other effects can reach this function as a fallback; the matrix is applied just for the
        // pure UV transform effect.
        if (EffectOf(mesh) == vpMATFXUVTRANSFORM)
            transformed = SetTexTransform(UVTransform(mesh, false), 0);
        DefaultStage0();
    }
    else
    {
        VnD3D9SetTexture(nullptr, 0);
        DiffuseStage0();
    }
    _vpMatFXD3D9RenderDrawOnly(header, mesh);
    if (transformed)
        TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

// slotIndex tells what is already in the target. With 0 the environment is the material's main
// effect and the base is drawn here too; with 1 the bump passes have drawn the surface and the
// environment is simply added to it.
void _vpMatFXD3D9RenderEnvMap(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh, VnUInt32 flags,
                              VnInt32 slotIndex, const VnTexture *base, const VnTexture *env)
{
    const VpMatFXSlot *slot = Slot(mesh, slotIndex);
    const bool isEnv = slot && slot->slotType == vpMATFXSLOTENV;
    const VnUInt32 level = isEnv ? Level(slot->env.coefficient) : 0;
    // The test is on the rounded level, so a small coefficient counts as none: 0.001 x 255 rounds
    // to 0. In slot 1 nothing is drawn then, because a plain draw would cover the bump result.
    if (level == 0 || !env || !env->raster)
    {
        if (slotIndex == 0)
            _vpMatFXD3D9RenderPlain(header, mesh, flags, base);
        return;
    }
    VnFrame *frame = slot->env.frame;
    const VnReal c = slot->env.coefficient;
    VnD3D9SetVertexShader(mesh->vertexShader);
    if (slotIndex == 1)
    {
        AdditivePass(header, mesh, level, true, env, frame);
        return;
    }
    const bool hasBase = (flags & kTexCoordFlags) && base;
    if (hasBase)
    {
        VnD3D9SetTexture(base, 0);
        SeparatePalettes(base, env);
    }
    else
        VnD3D9SetTexture(nullptr, 0);
    const VnRGBA *colour = VpMaterialGetColor(mesh->material);
    // When the surface is translucent, blending would scale a single-pass result, environment
    // included, by the surface's alpha. Two passes avoid that by adding the environment under its
    // own alpha. fbAlpha accepts the single pass whatever the surface's alpha is.
    const bool opaque = slot->env.fbAlpha ||
                        (!mesh->vertexAlpha && colour->alpha == 255 && (!hasBase || !_vnD3D9TextureHasAlpha(base)));
    const bool envAlpha = _vnD3D9TextureHasAlpha(env) != 0;
    VpMatFXD3D9Caps *caps = _vpMatFXD3D9GetCaps();
    IDirect3DPixelShader9 *shader =
        _vpMatFXD3D9GetPixelShader(hasBase ? vpMATFXPSENVOVERBASE : vpMATFXPSENVALONE);
    enum Path
    {
        kTwoPass,
        kShader,
        kOnePass
    } path = kTwoPass;
    // An environment with alpha needs a pixel shader to be done in one pass. Without alpha the
    // stages can do it: by multiply-add at any level, or at level 255 by a plain add. So level 128
    // without multiply-add takes two passes, while level 255 without a base takes one on any
    // device.
    if (opaque && envAlpha)
        path = _vpMatFXD3D9GetPixelShader(vpMATFXPSENVOVERBASE) && shader ? kShader : kTwoPass;
    else if (opaque && (caps->multiplyAdd ||
                        (level == 255 && (!hasBase || caps->addValidated || caps->addValidationPending))))
        path = kOnePass;
    if (path == kShader)
    {
        // The shader gets the coefficient itself, not the level rounded to a byte.
        const float c4[4] = {c, c, c, c};
        _vnD3D9Device->SetPixelShaderConstantF(0, c4, 1);
        const VnUInt32 stage = hasBase ? 1 : 0;
        _vpMatFXD3D9SetupEnvMapStage(env, stage, frame);
        VnD3D9SetPixelShader(shader);
        Draw(header, mesh, mesh->baseIndex);
        VnD3D9SetTexture(nullptr, stage);
        TSS(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        // Each stage normally reads the coordinate set of its own number, so that is the value to
        // go back to.
        TSS(stage, D3DTSS_TEXCOORDINDEX, stage);
        return;
    }
    VnD3D9SetPixelShader(nullptr);
    if (hasBase)
        DefaultStage0();
    else
        DiffuseStage0();
    // Nothing has to be sampled below the environment, so stage 0 alone can add it to the vertex
    // colour. DiffuseStage0 has set the second argument to diffuse and left the first as it was.
    if (path == kOnePass && level == 255 && !hasBase)
    {
        _vpMatFXD3D9SetupEnvMapStage(env, 0, frame);
        TSS(0, D3DTSS_COLOROP, D3DTOP_ADD);
        Draw(header, mesh, mesh->baseIndex);
        VnD3D9SetTexture(nullptr, 0);
        TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        TSS(0, D3DTSS_TEXCOORDINDEX, 0);
        return;
    }
    if (path == kOnePass)
    {
        _vpMatFXD3D9SetupEnvMapStage(env, 1, frame);
        if (level < 255)
        {
            // Multiply-add computes ARG0 + ARG1 x ARG2, here current + environment x factor. With
            // 60 from stage 0, an environment texel of 200 and level 128 the result is 60 + 100 =
            // 160.
            VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, level * 0x01010101u);
            Color(1, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_TFACTOR);
            TSS(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
        }
        else
        {
            Color(1, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
            // The device is asked once, at the first draw that needs the add over a base. The
            // answer is kept in addValidated, so after a refusal the path choice above goes to two
            // passes by itself.
            if (caps->addValidationPending)
            {
                // ValidateDevice judges the state the device really holds, so changes still
                // waiting in the cache have to be sent first.
                _vnD3D9RenderStateFlushCache();
                DWORD passes = 0;
                const bool valid = SUCCEEDED(_vnD3D9Device->ValidateDevice(&passes)) && passes == 1;
                caps->addValidated = valid;
                caps->addValidationPending = 0;
                if (!valid)
                {
                    // This draw already stands on one pass that the device
                    // refused: undo stage 1 and take the two passes.
                    VnD3D9SetTexture(nullptr, 1);
                    Both(1, D3DTOP_DISABLE);
                    TSS(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
                    TSS(1, D3DTSS_TEXCOORDINDEX, 1);
                    _vpMatFXD3D9RenderDrawOnly(header, mesh);
                    AdditivePass(header, mesh, level, true, env, frame);
                    return;
                }
            }
        }
        Draw(header, mesh, mesh->baseIndex);
        VnD3D9SetTexture(nullptr, 1);
        Both(1, D3DTOP_DISABLE);
        TSS(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        TSS(1, D3DTSS_TEXCOORDINDEX, 1);
        return;
    }
    // Two passes: the surface with the stage 0 set-up from above, then the environment added on
    // top.
    _vpMatFXD3D9RenderDrawOnly(header, mesh);
    AdditivePass(header, mesh, level, true, env, frame);
}

// Tries three ways in turn: a bump and environment shader in one draw, a bump shader alone, or two
// blended passes without shaders. An environment that the combined shader could not take is added
// at the end as a pass of its own.
void _vpMatFXD3D9RenderBumpMap(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh, VnUInt32 flags,
                               const VnTexture *base, const VnTexture *bumped, const VnTexture *env)
{
    // A base texture with alpha can serve as its own bumped texture. Without either one, or
    // without coordinates to shift, the mesh is drawn plain.
    if (!bumped && base && _vnD3D9TextureHasAlpha(base))
        bumped = base;
    if (!bumped || !(flags & kTexCoordFlags))
    {
        _vpMatFXD3D9RenderPlain(header, mesh, flags, base);
        return;
    }
    IDirect3DVertexBuffer9 *buffer = nullptr;
    void *data = nullptr;
    VnUInt32 lockBase = 0;
    // When the lock fails the function returns without drawing the mesh. No device state has been
    // changed at this point.
    if (!VnD3D9DynamicVertexBufferLock(sizeof(VpMatFXBumpVertex), mesh->numVertices, &buffer, &data, &lockBase))
        return;
    const VnBool built = _vpMatFXD3D9BuildBumpVertices(header, mesh, static_cast<VpMatFXBumpVertex *>(data));
    // The unlock comes before the result is tested, so the buffer is released on the failing path
    // as well, and before any draw reads it.
    VnD3D9DynamicVertexBufferUnlock(buffer);
    if (!built)
    {
        // A mesh the shift cannot be built for draws without it.
        _vpMatFXD3D9RenderPlain(header, mesh, flags, base);
        return;
    }
    VnD3D9SetTexture(bumped, 0);
    // The format replaces the vertex declaration and the next call replaces stream 0. Both belong
    // to the whole header and are put back at the end, since the mesh loop sets them just once.
    VnD3D9SetFVF(vpMATFXBUMPFVF);
    VnD3D9SetStreamSource(0, buffer, 0, sizeof(VpMatFXBumpVertex));
    VnD3D9SetVertexShader(mesh->vertexShader);
    const VpMatFXSlot *envSlot = env ? _vpMatFXMaterialFindSlot(mesh->material, vpMATFXSLOTENV) : nullptr;
    IDirect3DPixelShader9 *bumpShader = _vpMatFXD3D9GetPixelShader(vpMATFXPSBUMP);
    IDirect3DPixelShader9 *bumpEnvShader = _vpMatFXD3D9GetPixelShader(vpMATFXPSBUMPENV);
    if (bumpShader || (env && bumpEnvShader))
    {
        _vnD3D9RenderStateVertexAlphaEnable(0);
        // The same texture on two stages: stage 0 samples it at the vertex's own coordinates (u0,
        // v0), stage 1 at the shifted ones (u1, v1), and the shader combines the two samples.
        VnD3D9SetTexture(bumped, 1);
        // Read after vertex alpha is switched off, because that switch can itself change these
        // states; the values kept are those that belong to vertex alpha being off.
        const VnUInt32 blendOn = RenderState(D3DRS_ALPHABLENDENABLE);
        const VnUInt32 testOn = RenderState(D3DRS_ALPHATESTENABLE);
        // With both off, the alpha the shader puts out can neither blend the surface with the
        // target nor discard pixels.
        VnD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        VnD3D9SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        const VnUInt32 level = envSlot ? Level(envSlot->env.coefficient) : 0;
        if (env && bumpEnvShader && level != 0)
        {
            // Stages 0 and 1 hold the two bump samples, so the environment goes to stage 2.
            _vpMatFXD3D9SetupEnvMapStage(env, 2, envSlot->env.frame);
            IDirect3DPixelShader9 *shader = bumpEnvShader;
            // With fbAlpha the shader depends on whether the environment texture has alpha of its
            // own.
            if (envSlot->env.fbAlpha)
                shader = _vpMatFXD3D9GetPixelShader(_vnD3D9TextureHasAlpha(env) ? vpMATFXPSBUMPENVALPHA
                                                                                : vpMATFXPSBUMPENVRESULTALPHA);
            VnD3D9SetPixelShader(shader);
            const VnReal c = envSlot->env.coefficient;
            const float c4[4] = {c, c, c, c};
            _vnD3D9Device->SetPixelShaderConstantF(0, c4, 1);
            Draw(header, mesh, lockBase);
            VnD3D9SetTexture(nullptr, 2);
            TSS(2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            TSS(2, D3DTSS_TEXCOORDINDEX, 2);
        }
        else
        {
            VnD3D9SetPixelShader(bumpShader);
            Draw(header, mesh, lockBase);
        }
        VnD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, blendOn);
        VnD3D9SetRenderState(D3DRS_ALPHATESTENABLE, testOn);
        VnD3D9SetTexture(nullptr, 1);
    }
    else
    {
        // Without shaders the shift is made by blending. The first pass writes colour x (1 - a),
        // the second adds colour x a' read at the shifted coordinates, giving colour x (1 - a +
        // a'). On flat ground a = a' and the colour is unchanged; with a = 0.5 and a' = 0.7 it is
        // 1.2 times as bright.
        DefaultStage0();
        VnD3D9SetPixelShader(nullptr);
        const bool alphaWasOn = _vnD3D9RenderStateIsVertexAlphaEnable();
        if (!alphaWasOn)
            _vnD3D9RenderStateVertexAlphaEnable(1);
        // Fragments of alpha 0 count in full in the first pass, as their factor 1 - a is 1; an
        // alpha test would leave holes there.
        VnD3D9SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        const KeptBlend blend;
        _vnD3D9RenderStateSrcBlend(6);
        _vnD3D9RenderStateDestBlend(1);
        Draw(header, mesh, lockBase);
        // In the second pass a fragment of alpha 0 adds nothing, so the test may drop it.
        VnD3D9SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        _vnD3D9RenderStateSrcBlend(5);
        _vnD3D9RenderStateDestBlend(2);
        const VnUInt32 zwrite = RenderState(D3DRS_ZWRITEENABLE);
        VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, 0);
        // Selects the shifted coordinates of the bump vertex for the same texture on stage 0.
        TSS(0, D3DTSS_TEXCOORDINDEX, 1);
        Draw(header, mesh, lockBase);
        TSS(0, D3DTSS_TEXCOORDINDEX, 0);
        VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
        _vnD3D9RenderStateVertexAlphaEnable(0);
        blend.Restore();
    }
    // Must come before the environment pass below, which draws the instanced vertices from
    // mesh->baseIndex, and before the next mesh of the header.
    VnD3D9SetStreams(header->vertexStream, header->useOffsets);
    VnD3D9SetVertexDeclaration(header->vertexDeclaration);
    // Slot index 1 asks for the added pass alone; the bumped surface is already in the target.
    if (env && !bumpEnvShader)
        _vpMatFXD3D9RenderEnvMap(header, mesh, flags, 1, base, env);
}

namespace
{
// Whether a fragment of source alpha 0 leaves the target as it is under
// the blend pair (engine blend modes: 1 zero, 2 one, 5 source alpha, 6
// inverse source alpha).
bool AlphaZeroLeavesTarget(VnInt32 src, VnInt32 dst) { return (src == 1 || src == 5) && (dst == 2 || dst == 6); }

// The states of a dual texture's second pass: vertex alpha on, no alpha
// test where it would drop fragments that still count (it stays off), the
// slot's blend pair, no z-writes, and with fog a fog colour the blend leaves
// unchanged (black where it adds, white where it multiplies). Restore puts
// back the rest.
struct DualPass
{
    // A member, so its constructor reads the blend pair before the body below changes anything.
    KeptBlend blend;
    VnUInt32 zwrite = 0;
    bool fog = false;
    VnUInt32 fogColor = 0;

    DualPass(VnInt32 src, VnInt32 dst, bool fogOn) : fog(fogOn)
    {
        _vnD3D9RenderStateVertexAlphaEnable(1);
        // Vertex alpha turns the alpha test on, which drops the dual
        // texture's fragments of alpha 0. Only where such a fragment would
        // change nothing anyway (a source blend of zero or source alpha over
        // a destination blend of one or inverse source alpha) may it stay
        // on; any other pair, such as (2, 2) or (1, 5), would lose them and
        // no longer match its single-pass result.
        if (!AlphaZeroLeavesTarget(src, dst))
            VnD3D9SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        _vnD3D9RenderStateSrcBlend(static_cast<VnUInt32>(src));
        _vnD3D9RenderStateDestBlend(static_cast<VnUInt32>(dst));
        zwrite = RenderState(D3DRS_ZWRITEENABLE);
        // The pass lies exactly on the surface that the first pass drew, whose depth is already
        // stored.
        VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, 0);
        if (!fog)
            return;
        fogColor = RenderState(D3DRS_FOGCOLOR);
        // The destination factor is tested first, so a pair with dst 2 gets black whatever its
        // source factor is. A pair such as (5, 6) matches neither test and keeps the scene's fog
        // colour.
        if (dst == 2)
            VnD3D9SetRenderState(D3DRS_FOGCOLOR, 0);
        else if (src == 9 || dst == 3)
            VnD3D9SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFFFFu);
    }
    // Has to be called explicitly after the draw, as there is no destructor to do it.
    void Restore() const
    {
        VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
        if (fog)
            VnD3D9SetRenderState(D3DRS_FOGCOLOR, fogColor);
        _vnD3D9RenderStateVertexAlphaEnable(0);
        blend.Restore();
    }
};

// The single-pass stage set-up of a blend pair; false when the pair has none
// on this device (two passes then).
bool DualSinglePass(VnInt32 src, VnInt32 dst, bool withBase, VpMatFXD3D9Caps *caps, const VnTexture *base,
                    const VnTexture *dual)
{
    // Exactly 3 selects the layout base, dual, then vertex colour, each on its own stage. With any
    // other count the vertex colour is applied to the base on stage 0; the vertex-shader caller
    // passes 8 and so gets that shorter layout.
    const bool three = caps->maxBlendStages == 3;
    // Spreads the dual texture's alpha over red, green and blue, so that it can scale a colour.
    const VnUInt32 alphaDual = D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE;
    auto selectBase = []
    {
        // Takes the vertex colour out of stage 0, because stage 2 applies it; otherwise it would
        // be multiplied in twice.
        Both(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    };
    auto diffuseLast = []
    {
        Both(2, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
    };
    // Both pairs come to the same product, target x texture. A base of 200 and a dual texel of 128
    // give about 100. Without a base, the dual texture simply takes its place on stage 0.
    if ((src == 9 && dst == 1) || (src == 1 && dst == 3))
    {
        if (!withBase)
        {
            VnD3D9SetTexture(dual, 0);
            Both(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            return true;
        }
        VnD3D9SetTexture(dual, 1);
        if (three)
        {
            selectBase();
            diffuseLast();
        }
        Color(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
        // The surface keeps the alpha that came from below; the dual texture's alpha does not
        // change it.
        Alpha(1, D3DTOP_SELECTARG2, kKeep, D3DTA_CURRENT);
        return true;
    }
    // Blends by the dual texture's alpha: dual x a + base x (1 - a). With a = 0.25, a dual of 200
    // and a base of 100 the result is 125.
    if (src == 5 && dst == 6)
    {
        if (!withBase)
        {
            // A missing base counts as white, so the white factor takes its place in the blend and
            // stage 1 then applies the vertex colour.
            VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
            VnD3D9SetTexture(dual, 0);
            Both(0, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR);
            Both(1, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
            return true;
        }
        // With two stages the vertex colour would go in with the base on stage 0 and the dual
        // texture would be blended in unlit. Nothing has been changed yet, so the caller can go
        // straight to two passes.
        if (caps->maxBlendStages < 3)
            return false;
        VnD3D9SetTexture(dual, 1);
        selectBase();
        Both(1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT);
        diffuseLast();
        return true;
    }
    if (src == 9 && dst == 3)
    {
        // This pair doubles the product: base x dual x 2. A dual texel of 128 leaves the base
        // about as it is, darker ones darken it and brighter ones brighten it up to the limit of
        // 255.
        if (!caps->modulate2x)
            return false;
        if (!withBase)
        {
            VnD3D9SetTexture(dual, 0);
            // Sets the operation alone; the arguments, texture and diffuse, are the ones
            // DefaultStage0 left on the stage.
            TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
            Alpha(0, D3DTOP_SELECTARG2, kKeep, D3DTA_DIFFUSE);
        }
        else
        {
            VnD3D9SetTexture(dual, 1);
            Color(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT);
            if (three)
            {
                selectBase();
                diffuseLast();
            }
            Alpha(1, D3DTOP_SELECTARG2, kKeep, D3DTA_CURRENT);
        }
        // Asked once, with the full set-up in place. The cache is flushed first so that the device
        // judges these very states.
        if (caps->modulate2xValidationPending)
        {
            _vnD3D9RenderStateFlushCache();
            DWORD passes = 0;
            const bool valid = SUCCEEDED(_vnD3D9Device->ValidateDevice(&passes)) && passes == 1;
            caps->modulate2xValidationPending = 0;
            if (!valid)
            {
                // Later draws now stop at the capability test above. This one undoes its stages
                // and binds the base to stage 0 again, since the caller's first pass draws the
                // base from there.
                caps->modulate2x = 0;
                VnD3D9SetTexture(base, 0);
                DefaultStage0();
                Both(1, D3DTOP_DISABLE);
                Both(2, D3DTOP_DISABLE);
                VnD3D9SetTexture(nullptr, 1);
                return false;
            }
        }
        return true;
    }
    // Adds the two textures. Without a base, stage 0 gives dual x vertex colour and stage 1 adds
    // the vertex colour, which is what a white base would have given.
    if (src == 2 && dst == 2)
    {
        if (!withBase)
        {
            VnD3D9SetTexture(dual, 0);
            Alpha(0, D3DTOP_SELECTARG2, kKeep, D3DTA_DIFFUSE);
            Color(1, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_CURRENT);
            Alpha(1, D3DTOP_SELECTARG2, kKeep, D3DTA_CURRENT);
            return true;
        }
        if (!caps->multiplyAdd)
            return false;
        VnD3D9SetTexture(dual, 1);
        // current + dual x diffuse. Stage 0 has already made base x diffuse, so the sum equals
        // (base + dual) x diffuse and both textures are lit.
        Color(1, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        TSS(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
        Alpha(1, D3DTOP_SELECTARG2, kKeep, D3DTA_CURRENT);
        return true;
    }
    // The dual texture's alpha scales the base and its colour is not used: an alpha of 128 halves
    // the base, an alpha of 255 leaves it.
    if (src == 1 && dst == 5)
    {
        if (!withBase)
        {
            VnD3D9SetTexture(dual, 0);
            Color(0, D3DTOP_MODULATE, alphaDual, D3DTA_DIFFUSE);
            Alpha(0, D3DTOP_SELECTARG2, kKeep, D3DTA_DIFFUSE);
            return true;
        }
        VnD3D9SetTexture(dual, 1);
        if (three)
        {
            selectBase();
            diffuseLast();
        }
        Color(1, D3DTOP_MODULATE, alphaDual, D3DTA_CURRENT);
        Alpha(1, D3DTOP_SELECTARG2, kKeep, D3DTA_CURRENT);
        return true;
    }
    // No single-pass form for this pair. No state has been touched, so the two-pass path starts
    // from the caller's stage 0 set-up.
    return false;
}
} // namespace

// Sets stage 0 up for the base, then lets DualSinglePass try to add the dual texture on further
// stages. If it declines, the base is drawn alone and the dual texture follows as a second,
// blended pass under DualPass.
void _vpMatFXD3D9RenderDual(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh, VnUInt32 flags,
                            const VnTexture *base, const VnTexture *dual)
{
    if (!dual || !dual->raster)
    {
        _vpMatFXD3D9RenderPlain(header, mesh, flags, base);
        return;
    }
    const bool transform = EffectOf(mesh) == vpMATFXUVTRANSFORMDUAL;
    const VpMatFXSlot *slot = _vpMatFXMaterialFindSlot(mesh->material, vpMATFXSLOTDUAL);
    if (!slot)
    {
        _vpMatFXD3D9RenderPlain(header, mesh, flags, base);
        return;
    }
    const VnInt32 src = slot->dual.srcBlend, dst = slot->dual.dstBlend;
    const bool withTexCoords = (flags & kTexCoordFlags) != 0;
    if (withTexCoords)
    {
        VnD3D9SetTexture(base, 0);
        DefaultStage0();
    }
    else
    {
        VnD3D9SetTexture(nullptr, 0);
        DiffuseStage0();
    }
    if (transform)
        SetTexTransform(UVTransform(mesh, false), 0);
    // Done before any draw, as both textures may be bound at once.
    SeparatePalettes(base, dual);
    VpMatFXD3D9Caps *caps = _vpMatFXD3D9GetCaps();
    const bool oneSet = !(flags & kTexCoordSet2);
    if (caps->multiTexture && DualSinglePass(src, dst, base != nullptr, caps, base, dual))
    {
        // Stage 1 would read the second coordinate set by default; a mesh without one shares its
        // first set between both textures.
        if (oneSet)
            TSS(1, D3DTSS_TEXCOORDINDEX, 0);
        if (transform && SetTexTransform(UVTransform(mesh, true), 1))
            TSS(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        _vpMatFXD3D9RenderDrawOnly(header, mesh);
        TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        VnD3D9SetTexture(nullptr, 1);
        Both(1, D3DTOP_DISABLE);
        // Stage 2 is used by the layouts that apply the vertex colour last, so it is closed too,
        // whichever pair was drawn.
        Both(2, D3DTOP_DISABLE);
        if (oneSet)
            TSS(1, D3DTSS_TEXCOORDINDEX, 1);
        // Stage 0 back to the default for the next mesh.
        DefaultStage0();
    }
    else
    {
        _vpMatFXD3D9RenderDrawOnly(header, mesh);
        VnD3D9SetTexture(dual, 0);
        if (transform)
            SetTexTransform(UVTransform(mesh, true), 0);
        // Created after the base draw, because its constructor already switches blending, z-writes
        // and the fog colour to those of the second pass.
        const DualPass pass(src, dst, RenderState(D3DRS_FOGENABLE) != 0);
        // The dual texture now sits on stage 0, which reads set 0 unless told otherwise.
        if (!oneSet)
            TSS(0, D3DTSS_TEXCOORDINDEX, 1);
        _vpMatFXD3D9RenderDrawOnly(header, mesh);
        if (!oneSet)
            TSS(0, D3DTSS_TEXCOORDINDEX, 0);
        pass.Restore();
    }
    if (transform)
    {
        TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        TSS(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
}

// Draws the meshes of a header through the fixed pipeline. Indices, streams and declaration are
// bound once before the loop, so an effect that replaces them has to put them back, as the bump
// path does.
VnBool _vpMatFXD3D9RenderMeshes(const VpD3D9InstanceHeader *header, VnUInt32 flags)
{
    // With neither lighting nor prelit colours there is no source for a vertex colour. Such meshes
    // are drawn in opaque black from the texture factor, without textures or effects.
    const bool black = !RenderState(D3DRS_LIGHTING) && !(flags & kPrelitFlag);
    if (black)
    {
        VnD3D9SetTexture(nullptr, 0);
        VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u);
        Both(0, D3DTOP_SELECTARG2, kKeep, D3DTA_TFACTOR);
    }
    if (header->indexBuffer)
        VnD3D9SetIndices(header->indexBuffer);
    VnD3D9SetStreams(header->vertexStream, header->useOffsets);
    VnD3D9SetVertexDeclaration(header->vertexDeclaration);
    const bool lighting = RenderState(D3DRS_LIGHTING) != 0;
    const VpD3D9InstanceMesh *mesh = _vpD3D9InstanceMeshes(header);
    for (VnUInt32 i = 0; i < header->numMeshes; ++i, ++mesh)
    {
        const VpMaterial *material = mesh->material;
        // Set anew for each mesh, because several effect paths leave vertex alpha off when they
        // finish.
        _vnD3D9RenderStateVertexAlphaEnable(mesh->vertexAlpha || material->color.alpha != 255);
        if (black)
        {
            _vpMatFXD3D9RenderDrawOnly(header, mesh);
            continue;
        }
        if (lighting)
            VnD3D9SetSurfaceProperties(&material->surfaceProps, &material->color.red, flags);
        const VpMatFXRecord *r = _vpMatFXMaterialGetRecord(material);
        const VnTexture *base = material->texture;
        // A material without a record is drawn plain, and so is the pure UV transform, whose
        // matrix RenderPlain applies itself.
        switch (r ? r->effectType : vpMATFXNONE)
        {
        case vpMATFXBUMP:
            _vpMatFXD3D9RenderBumpMap(header, mesh, flags, base, r->slot[0].bump.bumpedTexture, nullptr);
            break;
        case vpMATFXENV:
            _vpMatFXD3D9RenderEnvMap(header, mesh, flags, 0, base, r->slot[0].env.texture);
            break;
        case vpMATFXBUMPENV:
            _vpMatFXD3D9RenderBumpMap(header, mesh, flags, base, r->slot[0].bump.bumpedTexture,
                                      r->slot[1].env.texture);
            break;
        case vpMATFXDUALTEXTURE:
            _vpMatFXD3D9RenderDual(header, mesh, flags, base, r->slot[0].dual.texture);
            break;
        case vpMATFXUVTRANSFORMDUAL:
            // Slot 0 holds the two matrices for this effect, so the dual texture is in slot 1.
            _vpMatFXD3D9RenderDual(header, mesh, flags, base, r->slot[1].dual.texture);
            break;
        default:
            _vpMatFXD3D9RenderPlain(header, mesh, flags, base);
            break;
        }
    }
    return 1;
}

// ---- Vertex-shader draws --------------------------------------------------------------
namespace
{
VnUInt32 TexSets(const VpD3D9VertexShaderDescriptor &d) { return VpD3D9VSField(d, vpD3D9VSTEXCOORDSHIFT, 4); }
VnUInt32 Code(const VpD3D9VertexShaderDescriptor &d) { return VpD3D9VSField(d, vpD3D9VSEFFECTSHIFT, 6); }

void DefaultShaderDraw(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh)
{
    _vpD3D9VertexShaderRenderMesh(header, mesh);
}

// The shader of `d` becomes the mesh's and the device's; false when it
// cannot be had (the mesh keeps its own).
bool UseShader(VpD3D9InstanceMesh *mesh, const VpD3D9VertexShaderDescriptor &d,
               VpD3D9VertexShaderRegisters *registers)
{
    // Receives the register layout when the caller has no use for it.
    VpD3D9VertexShaderRegisters scratch;
    IDirect3DVertexShader9 *shader = _vpD3D9GetVertexShader(&d, registers ? registers : &scratch);
    if (!shader)
        return false;
    // Kept in the mesh as well as on the device, because AdditivePass draws through
    // RenderDrawOnly, which sets mesh->vertexShader again. The change lasts beyond the current
    // draw.
    mesh->vertexShader = shader;
    VnD3D9SetVertexShader(shader);
    return true;
}

void SetConstant(VnReal c)
{
    const float c4[4] = {c, c, c, c};
    _vnD3D9Device->SetPixelShaderConstantF(0, c4, 1);
}
} // namespace

// Replaces the 6-bit effect code and the 4-bit count of coordinate sets and keeps all other
// fields. Both values are masked, so a code of 0x45 is stored as 5 and cannot spill into the
// neighbouring bits.
VpD3D9VertexShaderDescriptor _vpMatFXD3D9RecodeDescriptor(VpD3D9VertexShaderDescriptor descriptor, VnUInt32 code,
                                                          VnUInt32 texSets)
{
    const VnUInt32 keep = ~((0x3Fu << vpD3D9VSEFFECTSHIFT) | (0xFu << vpD3D9VSTEXCOORDSHIFT));
    return (descriptor & keep) | (code & 0x3F) << vpD3D9VSEFFECTSHIFT | (texSets & 0xF) << vpD3D9VSTEXCOORDSHIFT;
}

void _vpMatFXD3D9UploadTexTransform(const VnMatrix *matrix, const VpD3D9VertexShaderRegisters *registers)
{
    if (matrix && !(matrix->flags & vnMATRIXINTERNALIDENTITY))
    {
        _vpD3D9VertexShaderUploadTexTransform(matrix, registers);
        return;
    }
    // The fixed pipeline can switch a transform off by a flag, but a shader that transforms its
    // coordinates reads the matrix in any case. Without an identity here it would use what an
    // earlier mesh left in the registers.
    VnMatrix identity;
    VnMatrixSetIdentity(&identity);
    _vpD3D9VertexShaderUploadTexTransform(&identity, registers);
}

// The counterpart of RenderBumpMap with the shift computed in the vertex shader, so no vertices
// are built on the CPU. There is no blended fallback here: without the bump pixel shader or a
// bumped texture the mesh gets the default shader draw.
void _vpMatFXD3D9VSRenderBumpMap(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh, const VnTexture *,
                                 const VnTexture *bumped, const VnTexture *env,
                                 const VpD3D9VertexShaderDescriptor *, const VpD3D9VertexShaderRegisters *)
{
    IDirect3DPixelShader9 *bumpShader = _vpMatFXD3D9GetPixelShader(vpMATFXPSBUMP);
    if (!bumped || !bumpShader)
    {
        DefaultShaderDraw(header, mesh);
        return;
    }
    // The shader writes the unshifted coordinates to stage 0, the shifted
    // ones to stage 1.
    VnD3D9SetTexture(bumped, 0);
    VnD3D9SetTexture(bumped, 1);
    _vnD3D9RenderStateVertexAlphaEnable(0);
    const VnUInt32 blendOn = RenderState(D3DRS_ALPHABLENDENABLE);
    const VnUInt32 testOn = RenderState(D3DRS_ALPHATESTENABLE);
    VnD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    VnD3D9SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    const VpMatFXSlot *envSlot = env ? Slot(mesh, 1) : nullptr;
    const bool isEnv = envSlot && envSlot->slotType == vpMATFXSLOTENV;
    IDirect3DPixelShader9 *shader = bumpShader;
    IDirect3DPixelShader9 *bumpEnv = _vpMatFXD3D9GetPixelShader(vpMATFXPSBUMPENV);
    const bool withEnv = isEnv && env->raster && bumpEnv && Level(envSlot->env.coefficient) != 0;
    if (withEnv)
    {
        SetConstant(envSlot->env.coefficient);
        // No set-up of generated coordinates for stage 2: they come from the vertex shader.
        VnD3D9SetTexture(env, 2);
        shader = bumpEnv;
        // The variant replaces the ordinary bump and environment shader just when it exists;
        // otherwise that one stays in use.
        if (envSlot->env.fbAlpha)
            if (IDirect3DPixelShader9 *weighted = _vpMatFXD3D9GetPixelShader(
                    _vnD3D9TextureHasAlpha(env) ? vpMATFXPSBUMPENVALPHA : vpMATFXPSBUMPENVRESULTALPHA))
                shader = weighted;
    }
    VnD3D9SetPixelShader(shader);
    VnD3D9SetVertexShader(mesh->vertexShader);
    Draw(header, mesh, mesh->baseIndex);
    VnD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, blendOn);
    VnD3D9SetRenderState(D3DRS_ALPHATESTENABLE, testOn);
    VnD3D9SetTexture(nullptr, 1);
    VnD3D9SetTexture(nullptr, 2);
}

// Chooses between a pixel shader, one pass on the stages and two passes, as the fixed-pipeline
// version does, but the vertex shader supplies the environment's coordinates. Which stage they go
// to depends on the descriptor's count of coordinate sets, so texture and shader must agree.
void _vpMatFXD3D9VSRenderEnvMap(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh, const VnTexture *base,
                                const VnTexture *env, const VpD3D9VertexShaderDescriptor *descriptor,
                                VnInt32 slotIndex)
{
    const VpMatFXSlot *slot = Slot(mesh, slotIndex);
    const bool isEnv = slot && slot->slotType == vpMATFXSLOTENV;
    const VnUInt32 level = isEnv ? Level(slot->env.coefficient) : 0;
    if (level == 0 || !env || !env->raster)
    {
        DefaultShaderDraw(header, mesh);
        return;
    }
    VpD3D9VertexShaderDescriptor d = *descriptor;
    const bool hasBase = TexSets(d) > 0 && base;
    // Coordinates without a base texture to bind would leave the
    // environment on stage 1 over an empty stage 0: the shader without
    // coordinate sets writes the environment's to stage 0 instead.
    if (!hasBase && TexSets(d) > 0)
    {
        // d is a local copy, so the caller's descriptor stays as it was while the later choices
        // see the recoded one.
        d = _vpMatFXD3D9RecodeDescriptor(d, Code(d), 0);
        if (!UseShader(mesh, d, nullptr))
        {
            DefaultShaderDraw(header, mesh);
            return;
        }
    }
    VnD3D9SetVertexShader(mesh->vertexShader);
    if (hasBase)
    {
        VnD3D9SetTexture(base, 0);
        SeparatePalettes(base, env);
        DefaultStage0();
    }
    else
    {
        VnD3D9SetTexture(nullptr, 0);
        DiffuseStage0();
    }
    const VnRGBA *colour = VpMaterialGetColor(mesh->material);
    const bool opaque = slot->env.fbAlpha ||
                        (!mesh->vertexAlpha && colour->alpha == 255 && (!hasBase || !_vnD3D9TextureHasAlpha(base)));
    const bool envAlpha = _vnD3D9TextureHasAlpha(env) != 0;
    const VnUInt32 stage = hasBase ? 1 : 0;
    IDirect3DPixelShader9 *shader = _vpMatFXD3D9GetPixelShader(hasBase ? vpMATFXPSENVOVERBASE : vpMATFXPSENVALONE);
    if (opaque && envAlpha && shader)
    {
        VnD3D9SetTexture(env, stage);
        VnD3D9SetPixelShader(shader);
        SetConstant(slot->env.coefficient);
        Draw(header, mesh, mesh->baseIndex);
        VnD3D9SetTexture(nullptr, stage);
        return;
    }
    // A level below 255 needs multiply-add on the stages; without it two
    // passes give the same picture.
    if (opaque && !envAlpha && (level == 255 || _vpMatFXD3D9GetCaps()->multiplyAdd))
    {
        // What the environment is added to: the result of stage 0 when a base is there, otherwise
        // the vertex colour, as the environment then sits on stage 0 itself.
        const VnUInt32 below = hasBase ? D3DTA_CURRENT : D3DTA_DIFFUSE;
        VnD3D9SetPixelShader(nullptr);
        VnD3D9SetTexture(env, stage);
        if (level < 255)
        {
            VnD3D9SetRenderState(D3DRS_TEXTUREFACTOR, level * 0x01010101u);
            Color(stage, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_TFACTOR);
            TSS(stage, D3DTSS_COLORARG0, below);
        }
        else
            Color(stage, D3DTOP_ADD, D3DTA_TEXTURE, below);
        if (hasBase)
            Alpha(1, D3DTOP_SELECTARG2, kKeep, D3DTA_CURRENT);
        Draw(header, mesh, mesh->baseIndex);
        VnD3D9SetTexture(nullptr, stage);
        if (hasBase)
            Both(1, D3DTOP_DISABLE);
        else
            DiffuseStage0();
        return;
    }
    VnD3D9SetPixelShader(nullptr);
    Draw(header, mesh, mesh->baseIndex);
    // The added pass has its texture on stage 0, so it needs the shader without coordinate sets,
    // which writes the environment's there. If that shader cannot be had, the mesh keeps just the
    // first pass.
    if (UseShader(mesh, _vpMatFXD3D9RecodeDescriptor(d, Code(d), 0), nullptr))
        AdditivePass(header, mesh, level, false, env, nullptr);
}

void _vpMatFXD3D9VSRenderDual(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh, const VnTexture *base,
                              const VnTexture *dual, const VpD3D9VertexShaderDescriptor *descriptor,
                              const VpD3D9VertexShaderRegisters *registers)
{
    const VpMatFXSlot *slot =
        dual && dual->raster ? _vpMatFXMaterialFindSlot(mesh->material, vpMATFXSLOTDUAL) : nullptr;
    if (!slot)
    {
        DefaultShaderDraw(header, mesh);
        return;
    }
    const bool transform = EffectOf(mesh) == vpMATFXUVTRANSFORMDUAL;
    // The first pass needs the base matrix; the dual matrix is uploaded later for the second
    // shader.
    if (transform)
        _vpMatFXD3D9UploadTexTransform(UVTransform(mesh, false), registers);
    const VpD3D9VertexShaderDescriptor d = *descriptor;
    const VnUInt32 n = TexSets(d);
    if (n > 0)
    {
        VnD3D9SetTexture(base, 0);
        DefaultStage0();
    }
    else
    {
        VnD3D9SetTexture(nullptr, 0);
        DiffuseStage0();
    }
    SeparatePalettes(base, dual);
    VnD3D9SetPixelShader(nullptr);
    VnD3D9SetVertexShader(mesh->vertexShader);
    const VnInt32 src = slot->dual.srcBlend, dst = slot->dual.dstBlend;
    // With transforms the two matrices are uploaded one for each pass, so this effect goes
    // straight to two passes.
    if (!transform)
    {
        // Devices that skin with shaders have the stages and operations the
        // single-pass set-ups need: no capability test, no validation.
        VpMatFXD3D9Caps all = *_vpMatFXD3D9GetCaps();
        all.maxBlendStages = 8;
        all.multiTexture = all.multiplyAdd = all.modulate2x = 1;
        all.modulate2xValidationPending = 0;
        if (DualSinglePass(src, dst, base != nullptr, &all, base, dual))
        {
            // One coordinate set feeds both stages.
            if (n != 1 || UseShader(mesh, _vpMatFXD3D9RecodeDescriptor(d, 5, n), nullptr))
                Draw(header, mesh, mesh->baseIndex);
            VnD3D9SetTexture(nullptr, 1);
            Both(1, D3DTOP_DISABLE);
            Both(2, D3DTOP_DISABLE);
            DefaultStage0();
            return;
        }
    }
    Draw(header, mesh, mesh->baseIndex);
    VnD3D9SetTexture(dual, 0);
    // Picks the second pass's effect code by transform and number of sets: a mesh with two sets
    // and no transform gets 4, one with a single set and a transform gets 6.
    const VnUInt32 code = transform ? (n > 1 ? 7 : 6) : (n > 1 ? 4 : 0);
    VpD3D9VertexShaderRegisters second;
    // Leaves with just the base pass drawn. DualPass has not been created yet, so there are no
    // blend or depth states to put back.
    if (!UseShader(mesh, _vpMatFXD3D9RecodeDescriptor(d, code, n), &second))
        return;
    if (transform)
        _vpMatFXD3D9UploadTexTransform(UVTransform(mesh, true), &second);
    // The shader writes the fog: the descriptor says whether there is any.
    const DualPass pass(src, dst, VpD3D9VSField(d, vpD3D9VSFOGSHIFT, 2) != 0);
    Draw(header, mesh, mesh->baseIndex);
    pass.Restore();
}
