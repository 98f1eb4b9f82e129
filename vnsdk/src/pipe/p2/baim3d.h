// Immediate-mode 3D: the caller transforms a batch of vertices (recording
// them and their matrix), draws primitives from it with or without an index
// list, and ends it.
#pragma once

#include "vnsdk/src/plcore/bamatrix.h"

struct VxPipeline;

// 36 bytes: position, normal, colour (0xAARRGGBB), texture coordinates.
struct VnIm3DVertex
{
    VnV3d objVertex;
    VnV3d objNormal;
    VnUInt32 color;
    VnReal u;
    VnReal v;
};
static_assert(sizeof(VnIm3DVertex) == 36, "the 3D vertex is 36 bytes");

// Transform flags.
constexpr VnUInt32 vnIM3DTRANSFORMUV = 0x1;
constexpr VnUInt32 vnIM3DTRANSFORMNOALPHA = 0x2;
constexpr VnUInt32 vnIM3DTRANSFORMNOCLIP = 0x4;
constexpr VnUInt32 vnIM3DTRANSFORMENGINEFLAGS = 0x18;

constexpr VnUInt32 vnIM3DMAXVERTICES = 65535;

// Error codes of the module (recorded with plug-in id 1).
constexpr VnInt32 vnERRORIM3DNOTACTIVE = 35;
constexpr VnInt32 vnERRORIM3DPRIMTYPE = 37;
constexpr VnInt32 vnERRORIM3DTOOMANYVERTICES = 50;

// The recorded batch and the current draw request.
struct VnIm3DBatch
{
    VnUInt16 numVerts;
    VnIm3DVertex *verts;
    VnUInt32 stride;
    VnUInt32 flags;
    const VnMatrix *matrix;
    VxPipeline *pipeline;
    VnUInt32 primType;
    const VnUInt16 *indices;
    VnUInt32 numIndices;
};

VnIm3DVertex *VnIm3DTransform(VnIm3DVertex *vertices, VnUInt32 count, VnMatrix *matrix, VnUInt32 flags);
VnBool VnIm3DRenderPrimitive(VnUInt32 primType);
VnBool VnIm3DRenderIndexedPrimitive(VnUInt32 primType, VnUInt16 *indices, VnUInt32 count);
VnBool VnIm3DEnd();
VxPipeline *VnIm3DSetTransformPipeline(VxPipeline *pipeline);
VxPipeline *VnIm3DSetRenderPipeline(VxPipeline *pipeline, VnUInt32 primType);
// The batch that the transform step recorded (null when none).
const VnIm3DBatch *_vnIm3DGetBatch();
