// Skinned atomics whose materials carry effects: the node of the skin's
// pipeline with material effects. With vertex-shader skinning every mesh
// gets the effect code of its material in its shader descriptor and is
// drawn by the effect's shader draw; without, the meshes the skin blended
// on the CPU go through the effects' fixed-function render callback.
#pragma once

#include "vnsdk/plugin/skin2/d3d9/skind3d9pipesshared.h"

// The node's initialiser: the seven entries of the skin node data.
VnBool _vpSkinMatFXD3D9NodeInit(VxPipelineNode *node);
// The node definition (named as the plain skin node) with that initialiser;
// the material-effects plug-in hands it to the skin when it attaches.
VxNodeDefinition *VxNodeDefinitionGetD3D9SkinMatFXAtomicAllInOne();

// The effect code of the material for a descriptor of `texSets` sets.
VnUInt32 _vpSkinMatFXD3D9EffectCode(const VpMaterial *material, VnUInt32 texSets);
IDirect3DVertexShader9 *_vpSkinMatFXD3D9MeshShaderCallBack(void *material,
                                                           const VpD3D9VertexShaderDescriptor *descriptor,
                                                           VpD3D9VertexShaderRegisters *registers);
void _vpSkinMatFXD3D9MeshRenderCallBack(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh,
                                        const VpD3D9VertexShaderDescriptor *descriptor,
                                        const VpD3D9VertexShaderRegisters *registers);
