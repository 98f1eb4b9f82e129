// The skin plug-in: geometries whose vertices follow up to four bones each.
// A geometry carries the skin (weights and bone indices per vertex, the
// inverse bind matrix of every bone, optional data splitting the bones among
// meshes); an atomic using it is bound to the hierarchy whose node matrices
// drive the bones. This module holds the skin record, its streams, the
// bone matrices and the choice of the CPU blending kernel.
#pragma once

#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/world/baclump.h"

struct VxPipeline;

constexpr VnUInt32 vpIDSKINPLUGIN = 0x116;
// Bone matrices the module's buffer holds.
constexpr VnUInt32 vpSKINMAXBONES = 256;
// Bones a skin may have: streams count them in a byte.
constexpr VnUInt32 vpSKINMAXSTREAMBONES = 255;

struct VpSkin
{
    VnUInt32 numBones;
    VnUInt32 numUsedBones;
    VnUInt8 *usedBones; // sorted ascending
    VnMatrix *skinToBoneMatrices;
    VnUInt32 maxNumWeightsForVertex;
    VnUInt32 *vertexBoneIndices;    // byte j (least significant first) for weight j
    VnReal (*vertexBoneWeights)[4]; // largest first
    VnUInt32 hardwareBoneCount;
    VnUInt32 hardwareSkinning;
    VnInt32 boneLimit;
    VnInt32 numMeshes;
    VnInt32 numRLE;
    VnUInt8 *splitBlock;       // boneRemapIndices, meshBoneRLECount, meshBoneRLE
    VnUInt8 *meshBoneRLECount; // per mesh {first run, number of runs}
    VnUInt8 *meshBoneRLE;      // per run {first bone, number of bones}
    void *dataBlock;
    VnUInt32 numVertices; // vertices the arrays hold
    // Drawing state: the caps generation the instanced data was laid out
    // for, and the one under which the shader path gave up (0: never).
    VnUInt32 capsGeneration;
    VnUInt32 shaderRefused;
};

VnBool VpSkinPluginAttach();

// A skin for `numVertices` vertices and `numBones` bones (at most 255), weights and
// indices zero and every inverse bind matrix the identity; fill the arrays,
// then give it to a geometry with VpSkinGeometrySetSkin, which works out the
// used bones and the weight count when usedBones is left empty.
VpSkin *VpSkinCreate(VnUInt32 numVertices, VnUInt32 numBones);
VnBool VpSkinDestroy(VpSkin *skin);

VpSkin *VpSkinGeometryGetSkin(const VpGeometry *geometry);
// Replaces the geometry's skin (the old one is the caller's) and prepares
// the new one: weights sorted with their indices, used bones sorted.
VpGeometry *VpSkinGeometrySetSkin(VpGeometry *geometry, VpSkin *skin);
VpAtomic *VpSkinAtomicSetHAnimHierarchy(VpAtomic *atomic, VpHAnimHierarchy *hierarchy);
VpHAnimHierarchy *VpSkinAtomicGetHAnimHierarchy(const VpAtomic *atomic);
inline const VnMatrix *VpSkinGetSkinToBoneMatrices(const VpSkin *skin)
{
    return skin->skinToBoneMatrices;
}

// The split data's bone remap table (numBones bytes), or null.
inline const VnUInt8 *VpSkinGetBoneRemapIndices(const VpSkin *skin)
{
    return skin->numMeshes > 0 ? skin->splitBlock : nullptr;
}

// ---- Bone matrices and blending ------------------------------------------------------
enum VpSkinMatrixForm : VnInt32
{
    // Three rows of four floats a bone (the transposed 3x4 matrix).
    vpSKINMATRIXX87 = 0,
    // The full matrix with the fourth float of every row 0.
    vpSKINMATRIXSSE = 1,
    // Vertex-shader constants: three rows of four floats a bone, 48 bytes
    // apart.
    vpSKINMATRIXSHADER = 2,
};

// The bone matrices of a skinned atomic, in the module's aligned buffer (64
// bytes a bone, 48 in the shader form), computed once per hierarchy, atomic frame, render counter
// and form.
const VnMatrix *_vpSkinGetBoneMatrices(const VpAtomic *atomic, const VpSkin *skin,
                                       const VpHAnimHierarchy *h, VpSkinMatrixForm form);
// How many times the buffer has been filled (the cache's witness).
VnUInt32 _vpSkinGetBoneMatrixFills();
// Bones computed for a skin and hierarchy: min(nodes, bones, 256).
VnUInt32 _vpSkinBoneCount(const VpSkin *skin, const VpHAnimHierarchy *h);

// A blending kernel: positions (packed) into a destination strided by
// `stride`, normals likewise when both normal pointers are given (without
// translation, not renormalised).
typedef void (*VpSkinBlendFunction)(VnUInt32 numVertices, const VnMatrix *boneMatrices,
                                    const VpSkin *skin, const VnV3d *positions, void *positionsOut,
                                    const VnV3d *normals, void *normalsOut, VnUInt32 stride);

// x87 family (the transposed rows of vpSKINMATRIXX87).
void _vpSkinX87SingleBone(VnUInt32, const VnMatrix *, const VpSkin *, const VnV3d *, void *,
                          const VnV3d *, void *, VnUInt32);
void _vpSkinX87OneWeight(VnUInt32, const VnMatrix *, const VpSkin *, const VnV3d *, void *,
                         const VnV3d *, void *, VnUInt32);
void _vpSkinX87TwoWeights(VnUInt32, const VnMatrix *, const VpSkin *, const VnV3d *, void *,
                          const VnV3d *, void *, VnUInt32);
void _vpSkinX87FourWeights(VnUInt32, const VnMatrix *, const VpSkin *, const VnV3d *, void *,
                           const VnV3d *, void *, VnUInt32);
// SSE family (the full rows of vpSKINMATRIXSSE, 16-byte aligned).
void _vpSkinSSESingleBone(VnUInt32, const VnMatrix *, const VpSkin *, const VnV3d *, void *,
                          const VnV3d *, void *, VnUInt32);
void _vpSkinSSEOneWeight(VnUInt32, const VnMatrix *, const VpSkin *, const VnV3d *, void *,
                         const VnV3d *, void *, VnUInt32);
void _vpSkinSSETwoWeights(VnUInt32, const VnMatrix *, const VpSkin *, const VnV3d *, void *,
                          const VnV3d *, void *, VnUInt32);
void _vpSkinSSEFourWeights(VnUInt32, const VnMatrix *, const VpSkin *, const VnV3d *, void *,
                           const VnV3d *, void *, VnUInt32);

// The kernel for the skin's weight count and the matrix form.
VpSkinBlendFunction _vpSkinChooseBlendFunction(const VpSkin *skin, VpSkinMatrixForm form);
// The form the processor calls for (SSE when the engine found it).
VpSkinMatrixForm _vpSkinPreferredMatrixForm();
// Blends the atomic's geometry (morph target 0) into `out` with the
// processor's kernel; 0 without a skin, a hierarchy or a frame-less bone
// source.
VnBool _vpSkinAtomicBlend(const VpAtomic *atomic, void *positionsOut, void *normalsOut,
                          VnUInt32 stride);

// The pipelines the skin's atomics take (set by the Direct3D 9 skin
// rendering; null slots leave an atomic's pipeline alone). Slot 0 plain,
// slot 1 with material effects.
void _vpSkinSetPipeline(VnInt32 slot, VxPipeline *pipeline);
VxPipeline *_vpSkinGetPipeline(VnInt32 slot);

// The split data, read and checked (bsplit).
// Reads the split data of a skin from `stream`, not past `left` bytes
// (reduced by what it takes); 0 on a short read or runs outside the bones,
// with the split fields cleared.
VnBool _vpSkinSplitStreamRead(VpSkin *skin, VnStream *stream, VnUInt32 *left);
VnBool _vpSkinSplitStreamWrite(const VpSkin *skin, VnStream *stream);
VnInt32 _vpSkinSplitStreamGetSize(const VpSkin *skin);
void _vpSkinSplitDestroy(VpSkin *skin);
