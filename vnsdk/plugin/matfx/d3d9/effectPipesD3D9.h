// Direct3D 9 side of the material-effects plug-in: the device capabilities
// that choose the drawing paths, the six ps_1_1 pixel shaders, the bumped
// texture guard, the pipelines given to atomics and sectors with effects,
// and the bump vertices (texture coordinates shifted along the light as
// seen in each vertex's tangent frame) built on the CPU for every draw.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/plcore/bavector.h"

struct VnTexture;
struct VpAtomic;
struct VpWorldSector;
struct VpD3D9InstanceHeader;
struct VpD3D9InstanceMesh;
struct VxPipeline;

// The pixel shaders, in the order they are made.
enum VpMatFXPixelShader : VnInt32
{
    vpMATFXPSBUMP = 0,
    vpMATFXPSENVOVERBASE,
    vpMATFXPSENVALONE,
    vpMATFXPSBUMPENV,
    vpMATFXPSBUMPENVALPHA,
    vpMATFXPSBUMPENVRESULTALPHA,
    vpMATFXPSCOUNT
};

struct VpMatFXD3D9Caps
{
    VnUInt32 maxBlendStages;
    VnUInt32 multiTexture;
    VnUInt32 multiplyAdd;
    VnUInt32 modulate2x;
    VnUInt32 addValidated;
    VnUInt32 addValidationPending;
    VnUInt32 modulate2xValidationPending;
    VnUInt32 pixelShaders;
};

// The bump vertex (flexible vertex format 0x252), 44 bytes.
constexpr DWORD vpMATFXBUMPFVF = 0x252;
struct VpMatFXBumpVertex
{
    VnReal x, y, z;
    VnReal nx, ny, nz;
    VnUInt32 color;
    VnReal u0, v0;
    VnReal u1, v1;
};
static_assert(sizeof(VpMatFXBumpVertex) == 44, "a bump vertex is 44 bytes");

// One vertex element read in place: data + k x stride, of a D3DDECLTYPE.
struct VpMatFXElement
{
    const VnUInt8 *data; // null: absent
    VnUInt32 stride;
    VnUInt8 type;
};

// What the bump vertices are built from (locked streams, indices relative
// to the first vertex, the light point in object space, the shift factor).
struct VpMatFXBumpSource
{
    VpMatFXElement position; // required
    VpMatFXElement normal;
    VpMatFXElement color;    // D3DCOLOR words
    VpMatFXElement texCoord; // required
    VpMatFXElement tangent;  // null: tangents by the triangle walk
    VnUInt32 numVertices;
    const VnUInt16 *indices; // null: not indexed
    VnUInt32 numIndices;
    VnUInt32 primType; // D3DPT_TRIANGLELIST or D3DPT_TRIANGLESTRIP for the walk
    VnV3d light;
    VnReal shift;
};

// Capabilities and shaders (tests read and set them).
VpMatFXD3D9Caps *_vpMatFXD3D9GetCaps();
IDirect3DPixelShader9 *_vpMatFXD3D9GetPixelShader(VpMatFXPixelShader which);
// The assembly text of a pixel shader (ps_1_1).
const char *_vpMatFXD3D9PixelShaderText(VpMatFXPixelShader which);

VnBool _vpMatFXD3D9PipelinesCreate();
VnBool _vpMatFXD3D9PipelinesDestroy();
VxPipeline *_vpMatFXD3D9GetAtomicPipeline();
VxPipeline *_vpMatFXD3D9GetSectorPipeline();
VpAtomic *_vpMatFXAtomicSetPipeline(VpAtomic *atomic);
VpWorldSector *_vpMatFXWorldSectorSetPipeline(VpWorldSector *sector);

// Without a bump texture the base as given; null when either raster is
// compressed or the bumped texture cannot be made.
VnTexture *_vpMatFXD3D9CreateBumpedTexture(VnTexture *base, VnTexture *bump);

// Fills source.numVertices bump vertices. 0 (nothing written past what the
// checks allow) when the mesh cannot be walked: fewer than 3 vertices, an
// index at or past the vertex count, a corner outside the mesh, or a
// primitive type the walk does not know; the caller then draws plain. A
// vertex whose light direction or tangent has no length gets its own
// coordinates as the shifted ones, never a NaN.
VnBool _vpMatFXBumpVerticesFill(const VpMatFXBumpSource *source, VpMatFXBumpVertex *out);

// The mesh's bump vertices from the instanced streams, the material's bump
// slot and the current world transform and light frame. 0 when the
// streams cannot be read or the mesh cannot be walked (draw plain).
VnBool _vpMatFXD3D9BuildBumpVertices(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh,
                                     VpMatFXBumpVertex *out);
