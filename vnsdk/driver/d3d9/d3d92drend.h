// Immediate-mode 2D: screen-space primitives copied into a dynamic vertex
// buffer and drawn at once into the current camera's raster. The four entries
// are the 2D functions of the device block.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

// The caller's and the vertex buffer's layout (28 bytes).
struct VnIm2DVertex
{
    VnReal x;
    VnReal y;
    VnReal z;
    VnReal rhw;
    VnUInt32 emissiveColor;  // D3DCOLOR, ARGB
    VnReal u;
    VnReal v;
};
static_assert(sizeof(VnIm2DVertex) == 28, "the 2D vertex is 28 bytes");

enum VnPrimitiveType : VnInt32
{
    vnPRIMTYPENAPRIMTYPE = 0,
    vnPRIMTYPELINELIST = 1,
    vnPRIMTYPEPOLYLINE = 2,
    vnPRIMTYPETRILIST = 3,
    vnPRIMTYPETRISTRIP = 4,
    vnPRIMTYPETRIFAN = 5,
    vnPRIMTYPEPOINTLIST = 6,
};

constexpr VnInt32 vnD3D9IM2DOWNVERTICES = 9362;   // 0x40000 / 28
constexpr VnInt32 vnD3D9IM2DMAXINDICES = 10000;

VnInt32 _vnD3D9Im2DRenderLine(const VnIm2DVertex *vertices, VnInt32 vertexCount, VnInt32 index1, VnInt32 index2);
VnInt32 _vnD3D9Im2DRenderTriangle(const VnIm2DVertex *vertices, VnInt32 vertexCount, VnInt32 index1,
                                  VnInt32 index2, VnInt32 index3);
VnInt32 _vnD3D9Im2DRenderPrimitive(VnInt32 primitiveType, const VnIm2DVertex *vertices, VnInt32 vertexCount);
VnInt32 _vnD3D9Im2DRenderIndexedPrimitive(VnInt32 primitiveType, const VnIm2DVertex *vertices,
                                          VnInt32 vertexCount, const VnUInt16 *indices, VnInt32 indexCount);

// Device start and after each reset / device stop and before each reset.
VnBool _vnD3D9Im2DOpen();
void _vnD3D9Im2DClose();
// Whether the module has a vertex buffer of its own (else the rotating ones).
VnBool _vnD3D9Im2DHasOwnBuffer();
