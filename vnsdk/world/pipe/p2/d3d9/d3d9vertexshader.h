// Generated vertex shaders: a 4-byte descriptor says what a shader must do
// (lights, texture sets, morphing, bone weights, prelit colours, normals,
// material colour, fog, a per-material effect); the generator writes the
// assembly text, chooses the constant registers, assembles the text and
// creates the shader. Shaders are cached by descriptor. The constants the
// shaders read (lights in object space, material colour, fog, effect
// matrices) are filled and uploaded here too.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/plcore/bamatrix.h"

struct VnFrame;
struct VnCamera;
struct VpD3D9InstanceHeader;
struct VpD3D9InstanceMesh;

// The descriptor, compared as one number.
typedef VnUInt32 VpD3D9VertexShaderDescriptor;

constexpr VnUInt32 vpD3D9VSDIRECTIONALSHIFT = 0;  // 4 bits
constexpr VnUInt32 vpD3D9VSPOINTSHIFT = 4;        // 4 bits
constexpr VnUInt32 vpD3D9VSSPOTSHIFT = 8;         // 4 bits
constexpr VnUInt32 vpD3D9VSTEXCOORDSHIFT = 12;    // 4 bits
constexpr VnUInt32 vpD3D9VSMORPH = 1u << 16;
constexpr VnUInt32 vpD3D9VSWEIGHTSHIFT = 17;      // 3 bits
constexpr VnUInt32 vpD3D9VSPRELIT = 1u << 20;
constexpr VnUInt32 vpD3D9VSNORMALS = 1u << 21;
constexpr VnUInt32 vpD3D9VSNORMALIZE = 1u << 22;
constexpr VnUInt32 vpD3D9VSMATERIALCOLOR = 1u << 23;
constexpr VnUInt32 vpD3D9VSFOGSHIFT = 24;         // 2 bits
constexpr VnUInt32 vpD3D9VSEFFECTSHIFT = 26;      // 6 bits
constexpr VnUInt32 vpD3D9VSLIGHTCOUNTSMASK = 0xFFF;

inline VnUInt32 VpD3D9VSField(VpD3D9VertexShaderDescriptor d, VnUInt32 shift, VnUInt32 bits)
{
    return (d >> shift) & ((1u << bits) - 1);
}

// Fog types of the descriptor.
constexpr VnUInt32 vpD3D9VSFOGNONE = 0, vpD3D9VSFOGLINEAR = 1, vpD3D9VSFOGEXP = 2, vpD3D9VSFOGEXP2 = 3;

// At most this many lights of each kind.
constexpr VnInt32 vpD3D9VSMAXLIGHTSPERKIND = 15;

// Registers chosen by the generator; 0xFF where not used.
struct VpD3D9VertexShaderRegisters
{
    VnUInt8 materialColor;
    VnUInt8 fog;
    VnUInt8 effect;
    VnUInt8 morph;
    VnUInt8 bones;
};
constexpr VnUInt8 vpD3D9VSUNUSED = 0xFF;

struct VpD3D9VertexShaderCacheEntry
{
    VpD3D9VertexShaderDescriptor descriptor;
    VnUInt32 stamp;  // render-frame stamp of the last lookup
    IDirect3DVertexShader9 *shader;  // null when the shader could not be made
    VpD3D9VertexShaderRegisters registers;
};
constexpr VnInt32 vpD3D9VERTEXSHADERCACHESIZE = 256;

// The light constants run from c4: ambient, then 15 directional lights of
// 2 registers, 15 point lights of 2 registers plus a radius register per
// group of 4, 15 spot lights of 4 registers plus the radius registers.
constexpr VnInt32 vpD3D9VSMAXLIGHTREGISTERS = 1 + 2 * 15 + (2 * 15 + 4) + (4 * 15 + 4);
// An array for c0..c3 and the largest light layout after them: what a
// caller of _vpD3D9VertexShaderGetLightConstants declares (the lights
// start at its register 4).
constexpr VnInt32 vpD3D9VSMAXLAYOUTREGISTERS = 4 + vpD3D9VSMAXLIGHTREGISTERS;

// ---- Shaders and the cache ---------------------------------------------------------
// The shader for `descriptor` (made once, then cached) and its registers.
// Null when the device has no vertex shaders or the shader cannot be made.
IDirect3DVertexShader9 *_vpD3D9GetVertexShader(const VpD3D9VertexShaderDescriptor *descriptor,
                                               VpD3D9VertexShaderRegisters *registers);
IDirect3DVertexShader9 *_vpD3D9GetVertexShaderCallBack(void *unused,
                                                       const VpD3D9VertexShaderDescriptor *descriptor,
                                                       VpD3D9VertexShaderRegisters *registers);
// Registers used before the bone matrices.
VnInt32 _vpD3D9GetVertexShaderConstantCount(const VpD3D9VertexShaderDescriptor *descriptor);
// Draws one mesh of shader-drawn instanced data with the mesh's shader:
// stage 0 modulates the material's texture by the shader's colour, or
// passes the colour on without a texture.
void _vpD3D9VertexShaderRenderMesh(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh);
void _vpD3D9VertexShaderCacheOpen();
void _vpD3D9VertexShaderCacheClose();

// Shader level of the device (0 none, 10, 20, 25) and its constant count,
// as set by the cache's open.
VnInt32 _vpD3D9VertexShaderGetLevel();
VnInt32 _vpD3D9VertexShaderGetMaxConstants();
// The cache's entries in descriptor order.
VnInt32 _vpD3D9VertexShaderCacheGetCount();
const VpD3D9VertexShaderCacheEntry *_vpD3D9VertexShaderCacheGetEntry(VnInt32 index);

// Growable shader text (the engine's heap).
struct VpD3D9VertexShaderText
{
    char *data;
    size_t length;
    size_t capacity;
    VnBool failed;  // out of memory or over the size bound
};
// The longest text the generator may write; the longest layout (15 lights of
// each kind, bones, morph, fog, eight texture sets) takes about 8.5 KB.
constexpr size_t vpD3D9VSMAXTEXTBYTES = 64 * 1024;
void _vpD3D9VertexShaderTextFree(VpD3D9VertexShaderText *text);
// Writes the text for `descriptor` at `level` (10, 20 or 25) with
// `maxConstants` registers and fills `registers`. 0 for the descriptors no
// shader is made for: level 0, more than 4 bone weights, effects that read a
// normal the descriptor lacks, layouts beyond the constant registers, and a
// text that cannot be held. The text is freed by the caller either way.
VnBool _vpD3D9GenerateVertexShaderText(VpD3D9VertexShaderDescriptor descriptor, VnInt32 level,
                                       VnInt32 maxConstants, VpD3D9VertexShaderText *text,
                                       VpD3D9VertexShaderRegisters *registers);

// ---- Constants --------------------------------------------------------------------------
// Fills c4 onward (`constants` points at c4; room for vpD3D9VSMAXLIGHTREGISTERS)
// with the ambient colour and the lights touching `object` (kind 1: an
// atomic, else a world sector), in object space; sets the descriptor's light
// counts. Answers the position past the last register written.
VnReal *_vpD3D9VertexShaderGetLightConstants(void *object, VnInt32 kind, VnReal *constants,
                                             VpD3D9VertexShaderDescriptor *descriptor);
// Scales the colours of the light constants (from c4) and uploads them.
void _vpD3D9VertexShaderUploadLights(VnReal *constants, const VpD3D9VertexShaderDescriptor *descriptor,
                                     VnReal ambientFactor, VnReal diffuseFactor);
void _vpD3D9VertexShaderUploadMaterialColor(const VnUInt8 rgba[4], const VpD3D9VertexShaderRegisters *registers);
void _vpD3D9VertexShaderUploadFog(const VpD3D9VertexShaderDescriptor *descriptor,
                                  const VpD3D9VertexShaderRegisters *registers);
// The fog register's value for a descriptor (what the upload sends); 0 when
// the descriptor has no fog.
VnBool _vpD3D9VertexShaderFogConstant(const VpD3D9VertexShaderDescriptor *descriptor, VnReal out[4]);
void _vpD3D9VertexShaderUploadTexTransform(const VnMatrix *matrix, const VpD3D9VertexShaderRegisters *registers);
void _vpD3D9VertexShaderUploadEnvMapMatrix(VnFrame *frame, const VpD3D9VertexShaderDescriptor *descriptor,
                                           const VpD3D9VertexShaderRegisters *registers);
void _vpD3D9VertexShaderUploadBumpMapMatrix(VnFrame *frame, VnReal scale,
                                            const VpD3D9VertexShaderRegisters *registers);
