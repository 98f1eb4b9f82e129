// State shared by the immediate-mode 3D resources and the submit node.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/pipe/p2/baim3d.h"

constexpr UINT vnIM3DINDEXBUFFERBYTES = 0x1FFFE;
constexpr VnUInt32 vnIM3DINDEXRING = 0x10000;
// At most this many indices (not more than the vertices) are de-indexed.
constexpr VnUInt32 vnIM3DDEINDEXLIMIT = 8;

extern IDirect3DIndexBuffer9 *_vnIm3DD3D9IndexBuffer;
extern VnUInt32 _vnIm3DD3D9IndexOffset;
// full (36 bytes), textured (24), untextured (16)
extern IDirect3DVertexDeclaration9 *_vnIm3DD3D9Declarations[3];
