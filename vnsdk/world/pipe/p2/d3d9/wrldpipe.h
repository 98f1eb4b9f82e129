// The Direct3D 9 world pipelines: the private data of the two all-in-one
// nodes (four swappable callbacks), the default render callback that issues
// the draw calls mesh by mesh, the clipping test, the default pipelines of
// atomics and world sectors, and the world pipelines' attach.
#pragma once

#include "vnsdk/src/plcore/batypes.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"

struct VnMatrix;
struct VnResEntry;
struct VpGeometry;
struct VxNodeDefinition;
struct VxPipeline;
struct VxPipelineNode;
struct VxPipelineNodeParam;

// The pipeline id of the default atomic pipeline (and of the sector one).
constexpr VnUInt32 vpD3D9DEFAULTPIPELINEID = 2;
// Atomics whose own pipeline has this id always get one static stream.
constexpr VnUInt32 vpD3D9SINGLESTREAMPIPELINEID = 0x12E;

typedef VnBool (*VpD3D9AllInOneReinstanceCallBack)(void *object, VnResEntry *entry,
                                                   VpD3D9AllInOneInstanceCallBack instanceCallBack);
typedef void (*VpD3D9AllInOneLightingCallBack)(void *object);
typedef void (*VpD3D9AllInOneRenderCallBack)(VnResEntry *entry, void *object, VnUInt8 type,
                                             VnUInt32 flags);

struct VpD3D9AllInOneNodeData
{
    VpD3D9AllInOneInstanceCallBack instanceCallback;
    VpD3D9AllInOneReinstanceCallBack reinstanceCallback;
    VpD3D9AllInOneLightingCallBack lightingCallback;
    VpD3D9AllInOneRenderCallBack renderCallback;
};

// The two node definitions differ only in name, body and initialiser.
VxNodeDefinition _vpD3D9AllInOneNodeDefinition(const char *name,
                                               VnBool (*body)(VxPipelineNode *,
                                                              const VxPipelineNodeParam *),
                                               VnBool (*init)(VxPipelineNode *));
VxNodeDefinition *VxNodeDefinitionGetD3D9WorldSectorAllInOne();
VxNodeDefinition *VxNodeDefinitionGetD3D9AtomicAllInOne();

void VxD3D9AllInOneSetInstanceCallBack(VxPipelineNode *node,
                                       VpD3D9AllInOneInstanceCallBack callback);
VpD3D9AllInOneInstanceCallBack VxD3D9AllInOneGetInstanceCallBack(VxPipelineNode *node);
void VxD3D9AllInOneSetRenderCallBack(VxPipelineNode *node, VpD3D9AllInOneRenderCallBack callback);
void VxD3D9AllInOneSetReinstanceCallBack(VxPipelineNode *node,
                                         VpD3D9AllInOneReinstanceCallBack callback);
void VxD3D9AllInOneSetLightingCallBack(VxPipelineNode *node,
                                       VpD3D9AllInOneLightingCallBack callback);
VpD3D9AllInOneNodeData *_vpD3D9AllInOneNodeData(VxPipelineNode *node);
// A node's first callbacks: the given ones and the default render callback.
VnBool _vpD3D9AllInOneNodeSetCallBacks(VxPipelineNode *node,
                                       VpD3D9AllInOneInstanceCallBack instanceCallBack,
                                       VpD3D9AllInOneReinstanceCallBack reinstanceCallBack,
                                       VpD3D9AllInOneLightingCallBack lightingCallBack);
// What both node bodies end with: the object lit by the node's lighting
// callback, `world` made the world transform (null: identity) with normals
// normalised when lighting is on and the transform scales them, and the
// block in `entry` handed to the render callback.
void _vpD3D9AllInOneLightAndRender(const VpD3D9AllInOneNodeData *data, VnResEntry *entry,
                                   void *object, VnUInt8 type, VnUInt32 flags,
                                   const VnMatrix *world);

// D3DRS_CLIPPING on when the object is not wholly inside the current camera's
// frustum (kind 1: the atomic's world bounding sphere; else the sector's box).
void _vpD3D9CheckClipping(void *object, VnUInt8 type);
// The steps every render callback starts and draws with: no pixel shader,
// clipping by the object, the data's indices, streams and declaration; then
// per mesh the queued states flushed and the draw with `shader` (null: fixed
// function).
void _vpD3D9BindInstanceData(const VpD3D9InstanceHeader *header, void *object, VnUInt8 type);
void _vpD3D9DrawInstanceMesh(const VpD3D9InstanceHeader *header, const VpD3D9InstanceMesh *mesh,
                             IDirect3DVertexShader9 *shader);
// A stage's colour and alpha operations with their first two arguments.
void _vpD3D9SetStageOps(VnUInt32 stage, VnUInt32 colourOp, VnUInt32 colourArg1, VnUInt32 colourArg2,
                        VnUInt32 alphaOp, VnUInt32 alphaArg1, VnUInt32 alphaArg2);
void _vpD3D9DefaultRenderCallBack(VnResEntry *entry, void *object, VnUInt8 type, VnUInt32 flags);

// The default pipelines; each stored as the world module's own and made the
// current default. The atomic one also opens the lights and the shader cache.
VnBool _vpD3D9CreateDefaultAtomicPipeline();
VnBool _vpD3D9CreateDefaultWorldSectorPipeline();
void _vpD3D9DestroyDefaultAtomicPipeline();
void _vpD3D9DestroyDefaultWorldSectorPipeline();

// Registers the light extension and the usage plug-in, then chains the
// restore callback in front of the device's. 1 only when both registered.
VnBool VpD3D9WorldPipeAttach();
