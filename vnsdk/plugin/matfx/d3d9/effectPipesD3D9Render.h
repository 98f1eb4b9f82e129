// The draws of one instanced mesh by its material's effect (the render
// callback of the material-effects pipelines calls them). Flags are the
// geometry or sector flags: 0x84 texture coordinates, 0x08 prelit colours.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnFrame;
struct VnTexture;
struct VpD3D9InstanceHeader;
struct VpD3D9InstanceMesh;
struct VnResEntry;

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
