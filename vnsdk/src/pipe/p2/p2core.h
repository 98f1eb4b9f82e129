// The pipeline framework: node definitions, pipelines of nodes edited while
// locked, checked and laid out at unlock, and executed with a packet that
// nodes hand on through their outputs.
#pragma once

#include "vnsdk/src/pipe/p2/p2heap.h"
#include "vnsdk/src/plcore/bamemory.h"

constexpr VnUInt32 vxPIPELINEMAXCLUSTERS = 32;
constexpr VnUInt32 vxPIPELINEMAXOUTPUTS = 32;
constexpr VnUInt32 vxPIPELINEDEFAULTMAXNODES = 64;

// Errors of construction (plug-in id 1).
constexpr VnInt32 vxERRORNODENOTREACHED = 28;
constexpr VnInt32 vxERRORCLUSTERINVALIDATED = 29;
constexpr VnInt32 vxERRORCLUSTERTWICE = 30;
constexpr VnInt32 vxERRORNULLCLUSTER = 31;
constexpr VnInt32 vxERRORDEPENDENCYSPACE = 32;
constexpr VnInt32 vxERRORNODEWITHOUTINPUT = 34;
constexpr VnInt32 vxERRORBADENTRYNODE = 36;
constexpr VnInt32 vxERRORTOOMANYCLUSTERS = 40;
constexpr VnInt32 vxERRORTOOMANYOUTPUTS = 41;
constexpr VnInt32 vxERRORTOOMANYNODES = 42;
constexpr VnInt32 vxERRORPIPELINELOCK = 52;

// Cluster usage and treatment.
constexpr VnUInt32 vxCLREQUIRED = 1;
constexpr VnUInt32 vxCLALLOWABSENT = 2;
constexpr VnUInt32 vxCLEXTERNAL = 2;  // cluster flag: data not from the heap
enum VxClusterValid : VnUInt32
{
    vxCLPASSTHROUGH = 0,
    vxCLVALID = 1,
    vxCLINVALID = 2,
};

struct VxClusterDefinition
{
    const char *name;
    VnUInt32 defaultStride;
    VnUInt32 defaultAttributes;
};

struct VxClusterRef
{
    VxClusterDefinition *clusterDef;
    VnUInt32 usage;
    VnUInt32 flags;
};

struct VxOutputSpec
{
    const char *name;
    const VxClusterValid *outputClusters;  // one per cluster of interest
    VxClusterValid allOtherClusters;
};

struct VxPipeline;
struct VxPipelineNode;
struct VxNodeDefinition;

struct VxPipelineNodeParam
{
    void *dataParam;
    VxHeap *heap;
};

typedef VnBool (*VxNodeBodyFunction)(VxPipelineNode *node, const VxPipelineNodeParam *params);
typedef VnBool (*VxNodeInitFunction)(VxNodeDefinition *definition);
typedef void (*VxNodeTermFunction)(VxNodeDefinition *definition);
typedef VnBool (*VxPipelineNodeInitFunction)(VxPipelineNode *node);
typedef void (*VxPipelineNodeTermFunction)(VxPipelineNode *node);
typedef VnBool (*VxPipelineNodeConfigFunction)(VxPipelineNode *node, VxPipeline *pipeline);
typedef VnUInt32 (*VxConfigMsgHandlerFunction)(VxPipelineNode *node, VnUInt32 msg, VnUInt32 in, void *data);

struct VxNodeDefinition
{
    const char *name;
    VxNodeBodyFunction nodeBody;
    VxNodeInitFunction nodeInit;
    VxNodeTermFunction nodeTerm;
    VxPipelineNodeInitFunction pipelineNodeInit;
    VxPipelineNodeTermFunction pipelineNodeTerm;
    VxPipelineNodeConfigFunction pipelineNodeConfig;
    VxConfigMsgHandlerFunction configMsgHandler;  // never called by the framework
    VnUInt32 numClustersOfInterest;
    VxClusterRef *clustersOfInterest;
    void *inputRequirements;  // not read by the framework
    VnUInt32 numOutputs;
    VxOutputSpec *outputs;
    VnUInt32 pipelineNodePrivateDataSize;
    VnUInt32 editable;      // owned: freed with its last node
    VnInt32 InputPipesCnt;  // lock count: unlocked pipelines using it
};

struct VxPipelineNodeTopSortData
{
    VnUInt32 numIns;
    VnUInt32 numInsVisited;
    VnUInt32 spare;
};

constexpr VnUInt32 vxNOOUTPUT = 0xFFFFFFFFu;

struct VxPipelineNode
{
    VxNodeDefinition *nodeDef;
    VnUInt32 numOutputs;
    VnUInt32 *outputs;  // node index per output, vxNOOUTPUT when none
    // Packet slot and the outputs it continues along, per cluster the node
    // sees: its clusters of interest first (in their order), then the ones it
    // only carries through for nodes further down.
    VnUInt32 *slotClusterRefs;
    VnUInt32 *slotsContinue;
    VnUInt32 numSlotEntries;
    void *privateData;
    VxPipelineNodeTopSortData topSortData;
    void *initializationData;
    VnUInt32 initializationDataSize;
    // Storage behind the pointers above (native layout of this program).
    VnUInt32 outputStore[vxPIPELINEMAXOUTPUTS];
    VnUInt32 slotStore[vxPIPELINEMAXCLUSTERS];
    VnUInt32 continueStore[vxPIPELINEMAXCLUSTERS];
};

struct VxPipelineCluster
{
    VxClusterDefinition *clusterRef;
    VnUInt32 flags;
    VnUInt32 stride;
    void *data;
    VnUInt32 numAlloced;
    VnUInt32 numUsed;
};

struct VxPacket
{
    VnUInt32 flags;
    VnUInt32 numClusters;
    VxPipeline *pipeline;
    const VnUInt32 *inputToClusterSlot;
    const VnUInt32 *slotsContinue;
    VxPipelineCluster *clusters;
};

struct VxPipeline
{
    VnUInt32 locked;
    VnUInt32 numNodes;
    VxPipelineNode *nodes;
    VnUInt32 packetNumClusterSlots;
    VnUInt32 embeddedPacketState;
    VxPacket *embeddedPacket;
    void *internal1;
    void *internal2;
    void *superBlock;
    VnUInt32 superBlockSize;
    VnUInt32 entryPoint;
    VnUInt32 pluginId;
    VnUInt32 pluginData;
};

// The pipeline module's block in the engine instance.
struct VxRenderStateVector
{
    VnUInt32 flags;
    VnUInt32 shadeMode;
    VnUInt32 srcBlend;
    VnUInt32 destBlend;
    void *textureRaster;
    VnUInt32 addressModeU;
    VnUInt32 addressModeV;
    VnUInt32 filterMode;
    VnUInt32 borderCol;
    VnUInt32 fogType;
    VnUInt32 fogCol;
};

struct VxPipelineGlobals
{
    VnFreeList *pipesFreeList;
    VxRenderStateVector defaultRenderState;
    VnUInt32 maxNodesPerPipe;
};

VxPipeline *VxPipelineCreate();
void _vxPipelineDestroy(VxPipeline *pipeline);
VxPipeline *VxPipelineLock(VxPipeline *pipeline);
// Definitions follow firstIndex, ended by null.
VxPipeline *VxLockedPipeAddFragment(VxPipeline *pipeline, VnUInt32 *firstIndex, VxNodeDefinition *definition, ...);
VxPipelineNode *VxPipelineFindNamedNode(VxPipeline *pipeline, const char *name, const VxPipelineNode *after,
                                        VnInt32 *index);
VxPipeline *VxLockedPipeUnlock(VxPipeline *pipeline);
VxPipeline *VxPipelineExecute(VxPipeline *pipeline, void *data, VnBool resetHeap);
VxPipelineNode *VxPacketDispatch(VxPipeline *pipeline, VxPipelineNode *node, VnUInt32 output);
// Activates the executing pipeline's packet for `node` (all clusters empty).
VxPacket *VxPacketCreate(VxPipelineNode *node);
void VxPacketDestroy(VxPacket *packet);

VxRenderStateVector *VxRenderStateVectorSetDefaultRenderStateVector(VxRenderStateVector *vector);
VxPipelineGlobals *_vxPipelineGetGlobals();
