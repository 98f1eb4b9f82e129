// Direct3D 9 drawing of skinned atomics. Each frame the skin node keeps the
// atomic's instanced data, then either uploads the bone matrices as vertex
// shader constants and draws every mesh with a generated shader, or blends
// the vertices on the CPU into a vertex buffer and draws them by fixed
// function. The choice is made when the data is instanced: shaders when the
// device runs them, has the constant registers for the skin's bones and the
// atomic has a hierarchy.
#pragma once

#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshader.h"
#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"

struct VxNodeDefinition;
struct VxPipeline;
struct VxPipelineNode;

// What the skin pipelines read of the device: at pipeline creation and
// again after every device restore.
struct VpSkinD3D9Caps
{
    VnBool hardwareTransform;  // D3DDEVCAPS_HWTRANSFORMANDLIGHT
    VnBool vertexShaders;      // hardware T&L, vs >= 1.1 and ps >= 1.1
    VnUInt32 maxConstants;     // constant registers (0 without vertex shaders)
    VnUInt32 maxHardwareBones; // (maxConstants - 12) / 3, 0 below 12 registers
};
// Reads the caps into the module's copy; 1 when they changed.
VnBool _vpSkinD3D9ReadCaps();
const VpSkinD3D9Caps *_vpSkinD3D9GetCaps();
// Bones the constants of `maxConstants` registers hold beside the shader's
// own twelve (0 below twelve; never past the 256 a bone byte can name).
VnUInt32 _vpSkinD3D9MaxHardwareBones(VnUInt32 maxConstants);

// The seven entries of the skin node's private data. The shader-path
// entries are null when the device cannot skin with vertex shaders.
typedef void (*VpSkinD3D9DescriptorCallBack)(void *atomic, VpD3D9VertexShaderDescriptor *descriptor);
typedef VnReal *(*VpSkinD3D9LightConstantsCallBack)(void *object, VnInt32 kind, VnReal *constants,
                                                    VpD3D9VertexShaderDescriptor *descriptor);
typedef IDirect3DVertexShader9 *(*VpSkinD3D9ShaderCallBack)(void *material,
                                                           const VpD3D9VertexShaderDescriptor *descriptor,
                                                           VpD3D9VertexShaderRegisters *registers);
typedef void (*VpSkinD3D9MeshRenderCallBack)(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh,
                                             const VpD3D9VertexShaderDescriptor *descriptor,
                                             const VpD3D9VertexShaderRegisters *registers);
typedef void (*VpSkinD3D9AfterRenderCallBack)(void *atomic, VnUInt8 type,
                                              const VpD3D9VertexShaderDescriptor *descriptor);

struct VpSkinD3D9NodeData
{
    VpD3D9AllInOneRenderCallBack renderCallback;
    VpD3D9AllInOneLightingCallBack lightingCallback;
    VpSkinD3D9DescriptorCallBack descriptorCallback;
    VpSkinD3D9LightConstantsCallBack lightConstantsCallback;
    VpSkinD3D9ShaderCallBack shaderCallback;
    VpSkinD3D9MeshRenderCallBack meshRenderCallback;
    VpSkinD3D9AfterRenderCallBack afterRenderCallback;
};

// A skin node definition named `name` whose initialiser is `init` (it fills
// the node data); the body is the one described above. The plain node is
// "nodeD3D9SkinAtomicAllInOne.csl".
VxNodeDefinition _vpSkinD3D9NodeDefinition(const char *name, VnBool (*init)(VxPipelineNode *));
VxNodeDefinition *VxNodeDefinitionGetD3D9SkinAtomicAllInOne();
VpSkinD3D9NodeData *_vpSkinD3D9NodeData(VxPipelineNode *node);

// The plain node's entries.
void _vpSkinD3D9Descriptor(void *atomic, VpD3D9VertexShaderDescriptor *descriptor);
void _vpSkinD3D9RenderMesh(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh,
                           const VpD3D9VertexShaderDescriptor *descriptor,
                           const VpD3D9VertexShaderRegisters *registers);
void _vpSkinD3D9AfterRender(void *atomic, VnUInt8 type, const VpD3D9VertexShaderDescriptor *descriptor);

// A skin pipeline (plug-in id 0x116, plug-in data `pluginData`) of one node
// from `definition`; null on failure. Reads the caps first.
VxPipeline *_vpSkinD3D9CreatePipeline(VxNodeDefinition *definition, VnUInt32 pluginData);
VxPipeline *_vpSkinD3D9CreatePlainPipeline();
// With the node definition registered by the material-effects skin code
// (null until then: no pipeline).
VxPipeline *_vpSkinD3D9CreateMatFXPipeline();
void _vpSkinD3D9SetMatFXNodeDefinition(VxNodeDefinition *definition);
VxNodeDefinition *_vpSkinD3D9GetMatFXNodeDefinition();

// The skin plug-in's engine open: the plain pipeline, the material-effects
// one when the engine has that extension and its node is registered, both
// put into the skin's slots; the device-restore hook. 0 when the plain
// pipeline cannot be made.
VnBool _vpSkinD3D9CreatePipelines();
void _vpSkinD3D9DestroyPipelines();

// Whether a skinned atomic's data is drawn with vertex shaders, as the
// instancing decides it now (hierarchy, caps, bone count).
VnBool _vpSkinD3D9UsesVertexShaders(const VpAtomic *atomic);
