// The draws of one instanced mesh by its material's effect (the render
// callback of the material-effects pipelines calls them). Flags are the
// geometry or sector flags: 0x84 texture coordinates, 0x08 prelit colours.
#pragma once

#include "vnsdk/src/plcore/batypes.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshader.h"

struct VnFrame;
struct VnTexture;
struct VpD3D9InstanceHeader;
struct VpD3D9InstanceMesh;
struct VnResEntry;
struct VpMaterial;

// Binds an environment texture on `stage` with generated coordinates (cube:
// reflection vector in the camera's rotation; sphere: camera-space normal,
// through the frame when there is one).
VnBool _vpMatFXD3D9SetupEnvMapStage(const VnTexture *texture, VnUInt32 stage, VnFrame *frame);
// Pixel shader none, the mesh's vertex shader, the draw.
void _vpMatFXD3D9RenderDrawOnly(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh);
void _vpMatFXD3D9RenderPlain(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh, VnUInt32 flags,
                             const VnTexture *base);
// slotIndex 1: the additive environment pass of a bump-and-environment
// material over the bump already drawn.
void _vpMatFXD3D9RenderEnvMap(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh, VnUInt32 flags,
                              VnInt32 slotIndex, const VnTexture *base, const VnTexture *env);
void _vpMatFXD3D9RenderBumpMap(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh, VnUInt32 flags,
                               const VnTexture *base, const VnTexture *bumped, const VnTexture *env);
void _vpMatFXD3D9RenderDual(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh, VnUInt32 flags,
                            const VnTexture *base, const VnTexture *dual);
// Every mesh of the instanced data by its effect; kind 1 an atomic, other a
// world sector (the clipping check is the world pipelines').
VnBool _vpMatFXD3D9RenderMeshes(const VpD3D9InstanceHeader *header, VnUInt32 flags);
// The render callback of the material-effects nodes (the atomic and sector
// pipelines, and the skin's fixed-function path): clipping, then every mesh.
void _vpMatFXD3D9RenderCallBack(VnResEntry *entry, void *object, VnUInt8 type, VnUInt32 flags);

// ---- Vertex-shader draws (skinned atomics) --------------------------------------------
// The vertex shader writes every texture coordinate, so these bind textures
// only: no coordinate generation or texture transform on the stages. The
// descriptor is the one the mesh's shader was made for (effect code set);
// its texture-set count says whether there is a base. A draw that cannot
// be made falls back to the default shader draw.
void _vpMatFXD3D9VSRenderBumpMap(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh, const VnTexture *base,
                                 const VnTexture *bumped, const VnTexture *env,
                                 const VpD3D9VertexShaderDescriptor *descriptor,
                                 const VpD3D9VertexShaderRegisters *registers);
void _vpMatFXD3D9VSRenderEnvMap(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh, const VnTexture *base,
                                const VnTexture *env, const VpD3D9VertexShaderDescriptor *descriptor,
                                VnInt32 slotIndex);
void _vpMatFXD3D9VSRenderDual(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh, const VnTexture *base,
                              const VnTexture *dual, const VpD3D9VertexShaderDescriptor *descriptor,
                              const VpD3D9VertexShaderRegisters *registers);
// A descriptor with another effect code and texture-set count.
VpD3D9VertexShaderDescriptor _vpMatFXD3D9RecodeDescriptor(VpD3D9VertexShaderDescriptor descriptor, VnUInt32 code,
                                                          VnUInt32 texSets);
// A texture transform for the shader: the matrix, or the identity for none.
void _vpMatFXD3D9UploadTexTransform(const VnMatrix *matrix, const VpD3D9VertexShaderRegisters *registers);
