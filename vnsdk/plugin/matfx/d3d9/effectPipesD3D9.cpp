// Direct3D 9 side of the material-effects plug-in.
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9.h"

#include <cmath>
#include <cstring>

#include "platform/d3d9/d3dx9.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"
#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9Render.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/baresour.h"

namespace
{
// The validations are one-time for the whole run: a later re-creation of
// the pipelines keeps what they found.
VpMatFXD3D9Caps caps = {0, 0, 0, 0, 0, 1, 1, 0};
// Indexed by VpMatFXPixelShader, in the order of kShaderText. An entry is null when the device has
// no pixel shaders, when its text could not be made into a shader, and after the pipelines are
// destroyed.
IDirect3DPixelShader9 *shaders[vpMATFXPSCOUNT] = {};
// Both pipelines belong to this file from creation to destruction; atomics and sectors only store
// the pointer.
VxPipeline *atomicPipeline = nullptr;
VxPipeline *sectorPipeline = nullptr;

// v0 the diffuse colour, c0 the effect coefficient; a leading + co-issues
// an alpha instruction with the one before.
const char *const kShaderText[vpMATFXPSCOUNT] = {
    "ps_1_1\ntex t0\ntex t1\nmul r0, t0, 1-t0.a\nmul r0, r0, v0\nmul r1, t1, t1.a\nmad r0, r1, v0, r0\n",
    "ps_1_1\ntex t0\ntex t1\nmul r0, t0, v0\nmul r1, t1, t1.a\nmad r0.rgb, r1, c0, r0\n",
    "ps_1_1\ntex t0\nmul r0, t0, t0.a\nmad r0.rgb, r0, c0, v0\n+mov r0.a, v0.a\n",
    "ps_1_1\ntex t0\ntex t1\ntex t2\nmul r0, t0, 1-t0.a\nmul r0, r0, v0\nmul r1, t1, t1.a\n"
    "mad r0, r1, v0, r0\nmul r1, t2, t2.a\nmad r0, r1, c0, r0\n",
    "ps_1_1\ntex t0\ntex t1\ntex t2\nmul r0.rgb, t0, 1-t0.a\n+mov r0.a, t0.a\nmul r0, r0, v0\n"
    "mul r1.rgb, t1, t1.a\n+mov r1.a, t1.a\nmad r0, r1, v0, r0\nmul r1, t2, t2.a\nmul r1, r1, r0.a\n"
    "mad r0, r1, c0, r0\n",
    "ps_1_1\ntex t0\ntex t1\ntex t2\nmul r0.rgb, t0, 1-t0.a\n+mov r0.a, t0.a\nmul r0, r0, v0\n"
    "mul r1.rgb, t1, t1.a\n+mov r1.a, t1.a\nmad r0, r1, v0, r0\nmul r1, t2, r0.a\nmad r0, r1, c0, r0\n",
};

// Bits of D3DCAPS9::TextureOpCaps: D3DTEXOPCAPS_MULTIPLYADD and D3DTEXOPCAPS_MODULATE2X.
constexpr DWORD kTexOpMultiplyAdd = 0x1000000;
constexpr DWORD kTexOpModulate2x = 0x10;

// Works on a copy of the present caps, so the validation fields, which the device caps do not
// supply, carry over from an earlier call. Null device caps count as a device with no blend
// stages.
void ReadCaps()
{
    const D3DCAPS9 *d = VnD3D9GetCaps();
    VpMatFXD3D9Caps c = caps;
    c.maxBlendStages = d ? d->MaxTextureBlendStages : 0;
    c.multiTexture = d && d->MaxSimultaneousTextures > 1;
    c.multiplyAdd = d && (d->TextureOpCaps & kTexOpMultiplyAdd) != 0;
    c.modulate2x = d && (d->TextureOpCaps & kTexOpModulate2x) != 0;
    // The low word holds the major version in its high byte and the minor in its low byte, so
    // ps_1_1 is 0x101 and passes. The mask removes the shader-type bits above.
    c.pixelShaders = d && (d->PixelShaderVersion & 0xFFFF) > 0x100;
    // Blending two textures in one pass needs two stages. The pending flags are cleared as well,
    // so no validation remains to be run; being carried over, they stay cleared on later calls.
    if (c.maxBlendStages < 2)
        c.multiTexture = c.multiplyAdd = c.modulate2x = c.addValidated = c.addValidationPending =
            c.modulate2xValidationPending = 0;
    caps = c;
}

// Assembles one shader text and creates the device shader from it. Gives null when either step
// fails; a shader that is returned has to be deleted with VnD3D9DeleteShader.
IDirect3DPixelShader9 *MakeShader(const char *text)
{
    ID3DXBuffer *code = nullptr;
    IDirect3DPixelShader9 *shader = nullptr;
    const HRESULT hr = D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code,
                                          nullptr);
    if (SUCCEEDED(hr) && code &&
        !VnD3D9CreatePixelShader(static_cast<const VnUInt32 *>(code->GetBufferPointer()), &shader))
        shader = nullptr;
    // The byte code is needed only until the shader exists, so it is released whether or not the
    // creation succeeded.
    if (code)
        code->Release();
    return shader;
}

VnV3d Sub(const VnV3d &a, const VnV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VnReal Dot(const VnV3d &a, const VnV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of the operands sets the sign. Both fillers use tangent x normal for the second axis;
// swapping them in one would turn the v shift round there only.
VnV3d Cross(const VnV3d &a, const VnV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
VnV3d Scale(const VnV3d &a, VnReal s) { return {a.x * s, a.y * s, a.z * s}; }

// The vector at unit length, or zero when it has none (or is not finite):
// a zero direction shifts nothing.
VnV3d Unit(const VnV3d &a)
{
    const VnReal d = Dot(a, a);
    // Written as a negated comparison so that NaN is caught too. The finite test catches a squared
    // length that overflowed to infinity.
    if (!(d > 1e-20f) || !std::isfinite(d))
        return {0, 0, 0};
    return Scale(a, _vnInvSqrt(d));
}

// Reads element e of vertex i as three floats, unpacking other vertex formats. An absent element
// gives zero, so a mesh without normals gets a zero second axis and shifts in u only.
VnV3d Vector(const VpMatFXElement &e, VnUInt32 i)
{
    VnV3d v = {0, 0, 0};
    if (!e.data)
        return v;
    const VnUInt8 *p = e.data + static_cast<size_t>(i) * e.stride;
    if (e.type == D3DDECLTYPE_FLOAT3)
        std::memcpy(&v, p, sizeof(v));
    else
        _vpD3D9VertexUnpackVector(e.type, &v, p);
    return v;
}

// Unlike Vector, this does not test for absent data: _vpMatFXBumpVerticesFill turns away a source
// without texture coordinates before it gets here.
VpTexCoords TexCoord(const VpMatFXElement &e, VnUInt32 i)
{
    VpTexCoords t = {0, 0};
    const VnUInt8 *p = e.data + static_cast<size_t>(i) * e.stride;
    if (e.type == D3DDECLTYPE_FLOAT2)
        std::memcpy(&t, p, sizeof(t));
    else
        _vpD3D9VertexUnpackTexCoord(e.type, &t, p);
    return t;
}

// Opaque white when the mesh has no vertex colour or stores it in another format, which leaves a
// modulated texture unchanged.
VnUInt32 Color(const VpMatFXElement &e, VnUInt32 i)
{
    VnUInt32 c = 0xFFFFFFFFu;
    if (e.data && e.type == D3DDECLTYPE_D3DCOLOR)
        std::memcpy(&c, e.data + static_cast<size_t>(i) * e.stride, 4);
    return c;
}

// Position, normal, colour and unshifted coordinates of vertex i.
void Plain(const VpMatFXBumpSource &s, VnUInt32 i, VpMatFXBumpVertex *v)
{
    // The coordinates are written to both sets. The fillers then overwrite only u1 and v1, so a
    // vertex they do not reach keeps an unshifted second set.
    const VnV3d p = Vector(s.position, i);
    const VnV3d n = Vector(s.normal, i);
    const VpTexCoords t = TexCoord(s.texCoord, i);
    *v = {p.x, p.y, p.z, n.x, n.y, n.z, Color(s.color, i), t.u, t.v, t.u, t.v};
}

// The other corners of the triangle at position c of n (list or strip);
// false when the mesh has no such triangle.
bool Corners(VnUInt32 primType, VnUInt32 c, VnUInt32 n, VnUInt32 *b, VnUInt32 *d)
{
    if (primType == D3DPT_TRIANGLELIST)
    {
        // Keeps the cyclic order of the triangle. Position 4 lies in the triangle starting at 3
        // and gets b = 5 and d = 3.
        const VnUInt32 t = c - c % 3;
        *b = t + (c + 1) % 3;
        *d = t + (c + 2) % 3;
    }
    else if (primType == D3DPT_TRIANGLESTRIP)
    {
        // Every second triangle of a strip winds the other way, so odd positions swap the two
        // corners. Position 4 gets 2 and 3, position 3 gets 2 and 1.
        const bool even = (c & 1) == 0;
        // The first two positions have no two predecessors, so they take the triangle that starts
        // the strip at them: position 0 gets 1 and 2, position 1 gets 3 and 2.
        if (c < 2)
        {
            *b = even ? c + 1 : c + 2;
            *d = even ? c + 2 : c + 1;
        }
        else
        {
            *b = even ? c - 2 : c - 1;
            *d = even ? c - 1 : c - 2;
        }
    }
    else
        return false;
    // The caller keeps c below n, so only the other two need the test. In a list of 4 positions,
    // position 3 would need position 4 and is refused.
    return *b < n && *d < n;
}

// Each vertex is computed from its own data alone, so neither the indices nor the primitive type
// matter here.
VnBool FillWithTangents(const VpMatFXBumpSource &s, VpMatFXBumpVertex *out)
{
    for (VnUInt32 i = 0; i < s.numVertices; ++i)
    {
        VpMatFXBumpVertex &v = out[i];
        Plain(s, i, &v);
        const VnV3d p = {v.x, v.y, v.z};
        const VnV3d n = {v.nx, v.ny, v.nz};
        const VnV3d t = Vector(s.tangent, i);
        const VnV3d l = Unit(Sub(s.light, p));
        const VnV3d b = Cross(t, n);
        // The shift follows the part of the light direction that lies in the surface. With shift
        // 0.02 and the light straight along a unit tangent, u1 is u0 + 0.02; with the light along
        // the normal, neither coordinate moves.
        v.u1 = v.u0 + s.shift * Dot(t, l);
        v.v1 = v.v0 + s.shift * Dot(b, l);
    }
    return 1;
}

// Used when no tangents were instanced: each vertex takes its tangent from the first triangle that
// names it. The primitive type and the indices are checked before anything is written, but a
// failure in the walk itself leaves out partly filled with unshifted vertices.
VnBool FillByWalk(const VpMatFXBumpSource &s, VpMatFXBumpVertex *out)
{
    const bool indexed = s.indices != nullptr;
    // Positions run over the indices, or over the vertices themselves when there are none; then
    // position and vertex number are the same.
    const VnUInt32 count = indexed ? s.numIndices : s.numVertices;
    if (s.primType != D3DPT_TRIANGLELIST && s.primType != D3DPT_TRIANGLESTRIP)
        return 0;
    // The walk uses indices to address done, out and the source data without further tests, so one
    // out of range must stop the fill here.
    if (indexed)
        for (VnUInt32 c = 0; c < count; ++c)
            if (s.indices[c] >= s.numVertices)
                return 0;
    // One byte per vertex, set once its shift has been computed.
    auto *done = static_cast<VnUInt8 *>(vnMalloc(s.numVertices, vpMATFXRECORDHINT));
    if (!done)
        return 0;
    std::memset(done, 0, s.numVertices);
    // Vertices no triangle names keep their own coordinates.
    for (VnUInt32 i = 0; i < s.numVertices; ++i)
        Plain(s, i, &out[i]);
    VnBool ok = 1;
    for (VnUInt32 c = 0; c < count && ok; ++c)
    {
        const VnUInt32 a = indexed ? s.indices[c] : c;
        // The first triangle decides and later ones do not average in. With indices 0 1 2 2 1 3,
        // the second triangle is used only for vertex 3.
        if (done[a])
            continue;
        VnUInt32 bc = 0, dc = 0;
        if (!Corners(s.primType, c, count, &bc, &dc))
        {
            // Leaves the loop instead of returning, so that done is still freed below.
            ok = 0;
            break;
        }
        // Corners works with positions; in an indexed mesh they still have to be turned into
        // vertex numbers.
        const VnUInt32 b = indexed ? s.indices[bc] : bc;
        const VnUInt32 d = indexed ? s.indices[dc] : dc;
        VpMatFXBumpVertex &v = out[a];
        const VnV3d pa = {v.x, v.y, v.z};
        const VnV3d n = {v.nx, v.ny, v.nz};
        const VpTexCoords ta = {v.u0, v.v0};
        const VpTexCoords tb = TexCoord(s.texCoord, b);
        const VpTexCoords td = TexCoord(s.texCoord, d);
        const VnV3d e1 = Sub(Vector(s.position, b), pa);
        const VnV3d e2 = Sub(Vector(s.position, d), pa);
        // The tangent points along increasing u, as the instanced tangents
        // do: e1 dv2 - e2 dv1 is that direction times the triangle's texture
        // determinant, whose sign depends on how the coordinates wind. So
        // the shift is the same with and without instanced tangents (with
        // pixel shaders or without); a triangle of no texture area shifts
        // nothing.
        const VnReal det = (tb.u - ta.u) * (td.v - ta.v) - (td.u - ta.u) * (tb.v - ta.v);
        // With e1 = (1,0,0) for a step of (1,0) in texture space and e2 = (0,1,0) for (0,1), det
        // is 1 and raw is (1,0,0). If the first step is (-1,0) instead, raw is the same but det is
        // -1, and the negation gives (-1,0,0), where u grows.
        const VnV3d raw = Sub(Scale(e1, td.v - ta.v), Scale(e2, tb.v - ta.v));
        // A NaN determinant fails both comparisons and so also ends in the zero tangent.
        const VnV3d t = det > 0 ? Unit(raw) : det < 0 ? Unit(Scale(raw, -1)) : VnV3d{0, 0, 0};
        const VnV3d bi = Cross(t, n);
        const VnV3d l = Unit(Sub(s.light, pa));
        v.u1 = ta.u + s.shift * Dot(t, l);
        v.v1 = ta.v + s.shift * Dot(bi, l);
        done[a] = 1;
    }
    vnFree(done);
    return ok;
}

// The rows of the Direct3D matrix become the axes and the position. The fourth column is dropped,
// so this suits affine transforms such as a world matrix, not projections.
VnMatrix FromD3D(const D3DMATRIX &m)
{
    VnMatrix r = {};
    r.right = {m._11, m._12, m._13};
    r.up = {m._21, m._22, m._23};
    r.at = {m._31, m._32, m._33};
    r.pos = {m._41, m._42, m._43};
    return r;
}

// The first light attached to the frame, or null.
const VpLight *FirstLight(VnFrame *frame)
{
    VnLinkList *list = &frame->objectList;
    for (VnLLLink *l = vnLinkListGetFirstLLLink(list); l != vnLinkListGetTerminator(list); l = l->next)
    {
        // The list links the objects through their lFrame member, so the object starts that
        // member's offset before the link.
        auto *o = reinterpret_cast<VnObjectHasFrame *>(reinterpret_cast<VnUInt8 *>(l) -
                                                      offsetof(VnObjectHasFrame, lFrame));
        if (o->object.type == 3)
            return reinterpret_cast<const VpLight *>(o);
    }
    return nullptr;
}

// The light point in object space (a direction for directional and spot
// lights, still used as a point).
bool LightPoint(VnFrame *frame, VnV3d *out)
{
    if (!frame)
        return false;
    D3DMATRIX world;
    // This is the transform held at the moment of the call, so the object's world matrix must be
    // set before its bump vertices are built.
    VnD3D9GetTransform(D3DTS_WORLD, &world);
    const VnMatrix w = FromD3D(world);
    VnMatrix inverse;
    // A world matrix that cannot be inverted, such as one scaled to zero, has no object space to
    // go to; the caller then builds nothing.
    if (!VnMatrixInvert(&inverse, &w))
        return false;
    const VnMatrix *f = VnFrameGetWorldMatrix(frame);
    const VpLight *light = FirstLight(frame);
    // A frame without a light, such as the camera's, gives kind 0 and so counts as a point at the
    // frame's position.
    const VnUInt8 kind = light ? VpLightGetType(light) : 0;
    if (kind == vpLIGHTDIRECTIONAL || kind == vpLIGHTSPOT || kind == vpLIGHTSPOTSOFT)
    {
        // Points against the frame's at axis: with at = (0,0,-1) and an identity world matrix, the
        // result is (0,0,1).
        const VnV3d back = {-f->at.x, -f->at.y, -f->at.z};
        VnV3dTransformVector(out, &back, &inverse);
    }
    else
        VnV3dTransformPoint(out, &f->pos, &inverse);
    return true;
}

// A non-null buffer means that this stream was locked and must be unlocked. The data begins at the
// mesh's first vertex, not at the start of the buffer.
struct LockedStream
{
    IDirect3DVertexBuffer9 *buffer = nullptr;
    const VnUInt8 *data = nullptr;
};
} // namespace

void _vpMatFXD3D9RenderCallBack(VnResEntry *entry, void *object, VnUInt8 type, VnUInt32 flags)
{
    if (!entry)
        return;
    _vpD3D9CheckClipping(object, type);
    _vpMatFXD3D9RenderMeshes(static_cast<VpD3D9InstanceHeader *>(VnResEntryGetData(entry)), flags);
}

// Hands out the shared record itself, so what a caller writes is seen by all later users, and
// ReadCaps starts from it.
VpMatFXD3D9Caps *_vpMatFXD3D9GetCaps() { return &caps; }

// An index out of range gives null, the same answer as for a shader that was not made.
IDirect3DPixelShader9 *_vpMatFXD3D9GetPixelShader(VpMatFXPixelShader which)
{
    return which >= 0 && which < vpMATFXPSCOUNT ? shaders[which] : nullptr;
}

const char *_vpMatFXD3D9PixelShaderText(VpMatFXPixelShader which)
{
    return which >= 0 && which < vpMATFXPSCOUNT ? kShaderText[which] : nullptr;
}

namespace
{
// The instance callbacks the nodes had before EffectPipeline replaced them. The wrappers below
// pass on to them for the actual instancing.
VpD3D9AllInOneInstanceCallBack atomicInstance = nullptr;
VpD3D9AllInOneInstanceCallBack sectorInstance = nullptr;
constexpr VnUInt32 kTangentUsage = 0x10000;

// Whether a mesh of the data is bump-mapped where tangents serve it.
bool WantsTangents(const VpD3D9InstanceHeader *header)
{
    // Without pixel shaders no tangents are asked for, and the bump vertices get theirs from
    // FillByWalk.
    if (!caps.pixelShaders)
        return false;
    const VpD3D9InstanceMesh *mesh = _vpD3D9InstanceMeshes(header);
    for (VnUInt32 i = 0; i < header->numMeshes; ++i)
        if (_vpMatFXMaterialUsesBumpMap(mesh[i].material))
            return true;
    return false;
}

VnBool AtomicInstance(void *object, VpD3D9InstanceHeader *header, VnBool reinstance)
{
    auto *atomic = static_cast<VpAtomic *>(object);
    // The flag is added before the kept callback runs, so that it is already in place for the
    // instancing. It is or-ed in to keep the geometry's other usage flags, and a reinstance leaves
    // the flags as they are.
    if (!reinstance && atomic->geometry && WantsTangents(header))
        VpD3D9GeometrySetUsageFlags(atomic->geometry, VpD3D9GeometryGetUsageFlags(atomic->geometry) | kTangentUsage);
    return atomicInstance ? atomicInstance(object, header, reinstance) : 0;
}

VnBool SectorInstance(void *object, VpD3D9InstanceHeader *header, VnBool reinstance)
{
    auto *sector = static_cast<VpWorldSector *>(object);
    // The sector's flags are set on reinstancing too, unlike the atomic's; or-ing the same bit
    // again changes nothing.
    if (WantsTangents(header))
        VpD3D9WorldSectorSetUsageFlags(sector, VpD3D9WorldSectorGetUsageFlags(sector) | kTangentUsage);
    return sectorInstance ? sectorInstance(object, header, reinstance) : 0;
}

// A one-node copy of a world pipeline whose node instances and draws through
// the callbacks above; null when it cannot be made.
VxPipeline *EffectPipeline(VxNodeDefinition *definition, VpD3D9AllInOneInstanceCallBack instance,
                           VpD3D9AllInOneInstanceCallBack *kept)
{
    VxPipeline *p = VxPipelineCreate();
    if (!p)
        return nullptr;
    p->pluginId = vpIDMATFXPLUGIN;
    // Each step runs only if the one before succeeded. After a failure at any of them the
    // half-built pipeline is destroyed, so the caller gets a finished one or null.
    if (!VxPipelineLock(p) || !VxLockedPipeAddFragment(p, nullptr, definition, nullptr) || !VxLockedPipeUnlock(p))
    {
        _vxPipelineDestroy(p);
        return nullptr;
    }
    if (VxPipelineNode *node = VxPipelineFindNamedNode(p, definition->name, nullptr, nullptr))
    {
        *kept = VxD3D9AllInOneGetInstanceCallBack(node);
        // Must come after the old callback has been kept. In the other order kept would hold the
        // wrapper itself, which would then call itself without end.
        VxD3D9AllInOneSetInstanceCallBack(node, instance);
        VxD3D9AllInOneSetRenderCallBack(node, _vpMatFXD3D9RenderCallBack);
    }
    return p;
}
} // namespace

VnBool _vpMatFXD3D9PipelinesCreate()
{
    atomicPipeline = EffectPipeline(VxNodeDefinitionGetD3D9AtomicAllInOne(), AtomicInstance, &atomicInstance);
    sectorPipeline =
        EffectPipeline(VxNodeDefinitionGetD3D9WorldSectorAllInOne(), SectorInstance, &sectorInstance);
    // Has to run before the loop, which makes shaders only if caps.pixelShaders is set.
    ReadCaps();
    for (VnInt32 i = 0; i < vpMATFXPSCOUNT; ++i)
        shaders[i] = caps.pixelShaders ? MakeShader(kShaderText[i]) : nullptr;
    return 1;
}

// Each pointer is cleared once its object is gone, so a second call does nothing and the getters
// give null. The caps are left alone.
VnBool _vpMatFXD3D9PipelinesDestroy()
{
    for (IDirect3DPixelShader9 *&shader : shaders)
    {
        if (shader)
            VnD3D9DeleteShader(shader);
        shader = nullptr;
    }
    const auto destroy = [](VxPipeline *&p)
    {
        if (p)
            _vxPipelineDestroy(p);
        p = nullptr;
    };
    destroy(atomicPipeline);
    destroy(sectorPipeline);
    return 1;
}

VxPipeline *_vpMatFXD3D9GetAtomicPipeline() { return atomicPipeline; }
VxPipeline *_vpMatFXD3D9GetSectorPipeline() { return sectorPipeline; }

VpAtomic *_vpMatFXAtomicSetPipeline(VpAtomic *atomic)
{
    atomic->pipeline = atomicPipeline;
    return atomic;
}

VpWorldSector *_vpMatFXWorldSectorSetPipeline(VpWorldSector *sector)
{
    sector->pipeline = sectorPipeline;
    return sector;
}

// Without a bump map the base texture itself comes back, not a copy, so a caller must not take the
// result for a new texture. Compressed rasters on either side are refused with null.
VnTexture *_vpMatFXD3D9CreateBumpedTexture(VnTexture *base, VnTexture *bump)
{
    if (!bump)
        return base;
    if ((base && base->raster && _vnD3D9RasterIsCompressed(base->raster)) ||
        (bump->raster && _vnD3D9RasterIsCompressed(bump->raster)))
        return nullptr;
    return _vpMatFXMakeBumpedTexture(base, bump);
}

VnBool _vpMatFXBumpVerticesFill(const VpMatFXBumpSource *source, VpMatFXBumpVertex *out)
{
    const VpMatFXBumpSource &s = *source;
    // Positions and texture coordinates are required, and fewer than three vertices make no
    // triangle. Normals, colours and tangents may be missing.
    if (!s.position.data || !s.texCoord.data || s.numVertices < 3)
        return 0;
    return s.tangent.data ? FillWithTangents(s, out) : FillByWalk(s, out);
}

// Locks the mesh's part of the vertex streams, finds the elements through the vertex declaration
// and lets _vpMatFXBumpVerticesFill write out, which needs room for mesh->numVertices entries.
// Returns 0 when the material has no bump slot or a step fails.
VnBool _vpMatFXD3D9BuildBumpVertices(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh,
                                     VpMatFXBumpVertex *out)
{
    const VpMatFXSlot *slot = _vpMatFXMaterialFindSlot(mesh->material, vpMATFXSLOTBUMP);
    if (!slot || !header->vertexDeclaration)
        return 0;
    VpMatFXBumpSource s = {};
    s.numVertices = mesh->numVertices;
    s.primType = header->primType;
    // The largest shift in texture units: a coefficient of 2 with an invBumpWidth of 1/128 gives
    // 2/128, about 0.0156.
    s.shift = slot->bump.coefficient * slot->bump.invBumpWidth;
    VnFrame *frame = slot->bump.frame;
    // A bump effect with no frame of its own is lit from the current camera. With no camera
    // either, the frame stays null and LightPoint returns false.
    if (!frame && vnInstance && vnInstance->curCamera)
        frame = VnCameraGetFrame(static_cast<VnCamera *>(vnInstance->curCamera));
    if (!LightPoint(frame, &s.light))
        return 0;

    // One more than the maximum declaration length, to leave room for the end marker.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT numElements = MAXD3DDECLLENGTH + 1;
    if (FAILED(header->vertexDeclaration->GetDeclaration(elements, &numElements)))
        return 0;
    LockedStream locked[2];
    bool ok = true;
    for (VnUInt32 k = 0; k < 2 && ok; ++k)
    {
        const VpD3D9VertexStream &st = header->vertexStream[k];
        // A stream skipped here keeps null data, and the element loop then passes over whatever it
        // holds.
        if (!st.vertexBuffer || !(st.elementFlags & 0xFF6))
            continue;
        void *data = nullptr;
        // Starts the lock at the mesh's first vertex, so vertex numbers below count from 0:
        // minVert 100 with a stride of 32 lies 3200 bytes past the stream's offset.
        const UINT offset = st.offset + mesh->minVert * st.stride;
        if (FAILED(st.vertexBuffer->Lock(offset, mesh->numVertices * st.stride, &data, D3DLOCK_NOSYSLOCK)))
            ok = false;
        else
            locked[k] = {st.vertexBuffer, static_cast<const VnUInt8 *>(data)};
    }
    // The end marker of a declaration has stream 0xFF.
    for (UINT e = 0; ok && e < numElements && elements[e].Stream != 0xFF; ++e)
    {
        const D3DVERTEXELEMENT9 &el = elements[e];
        // The stream number is tested first because locked has only two entries. Usage index 0
        // picks the first set of each kind, so further texture coordinate sets do not replace it.
        if (el.Stream > 1 || el.UsageIndex != 0 || !locked[el.Stream].data)
            continue;
        const VpMatFXElement found = {locked[el.Stream].data + el.Offset, header->vertexStream[el.Stream].stride,
                                      el.Type};
        switch (el.Usage)
        {
        case D3DDECLUSAGE_POSITION:
            s.position = found;
            break;
        case D3DDECLUSAGE_NORMAL:
            s.normal = found;
            break;
        case D3DDECLUSAGE_COLOR:
            s.color = found;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            s.texCoord = found;
            break;
        case D3DDECLUSAGE_TANGENT:
            s.tangent = found;
            break;
        default:
            break;
        }
    }
    IDirect3DIndexBuffer9 *indexBuffer = nullptr;
    // Only the walk over triangles needs the indices, so with instanced tangents the index buffer
    // is not locked.
    if (ok && header->indexBuffer && !s.tangent.data)
    {
        void *data = nullptr;
        // The indices are 16 bits wide, hence the factor 2: startIndex 30 lies at byte 60.
        if (FAILED(header->indexBuffer->Lock(2 * mesh->startIndex, 2 * mesh->numIndex, &data, D3DLOCK_NOSYSLOCK)))
            ok = false;
        else
        {
            // Set only after the lock succeeded, since a non-null pointer makes the end of the
            // function unlock it.
            indexBuffer = header->indexBuffer;
            s.indices = static_cast<const VnUInt16 *>(data);
            s.numIndices = mesh->numIndex;
        }
    }
    if (ok)
        ok = _vpMatFXBumpVerticesFill(&s, out) != 0;
    // From the first lock on, failures only clear ok and do not return, so every path comes
    // through here and releases what was locked.
    if (indexBuffer)
        indexBuffer->Unlock();
    for (LockedStream &l : locked)
        if (l.buffer)
            l.buffer->Unlock();
    return ok;
}
