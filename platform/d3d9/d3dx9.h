// The matrix and vector helpers of the utility library that the engine calls.
// Row-vector convention: a point p becomes p * M. Outputs may alias inputs.
#pragma once

#include "platform/d3d9/d3d9.h"

typedef D3DMATRIX D3DXMATRIX;
typedef D3DVECTOR D3DXVECTOR3;

// out = a * b
D3DXMATRIX *D3DXMatrixMultiply(D3DXMATRIX *out, const D3DXMATRIX *a, const D3DXMATRIX *b);
// out = transpose(a * b)
D3DXMATRIX *D3DXMatrixMultiplyTranspose(D3DXMATRIX *out, const D3DXMATRIX *a, const D3DXMATRIX *b);
D3DXMATRIX *D3DXMatrixTranspose(D3DXMATRIX *out, const D3DXMATRIX *m);
// (x, y, z, 0) * m
D3DXVECTOR3 *D3DXVec3TransformNormal(D3DXVECTOR3 *out, const D3DXVECTOR3 *v, const D3DXMATRIX *m);
// (x, y, z, 1) * m, divided by the resulting w (when it is not 0)
D3DXVECTOR3 *D3DXVec3TransformCoord(D3DXVECTOR3 *out, const D3DXVECTOR3 *v, const D3DXMATRIX *m);
