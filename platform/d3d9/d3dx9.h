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

// ---- Shader assembly ---------------------------------------------------------
#include <vector>

struct D3DXMACRO
{
    const char *Name;
    const char *Definition;
};

// A reference-counted block of bytes (assembled tokens or error text).
class ID3DXBuffer
{
  public:
    void *GetBufferPointer() { return bytes.data(); }
    DWORD GetBufferSize() const { return (DWORD)bytes.size(); }
    ULONG AddRef() { return ++refs; }
    ULONG Release(); // the count left; the buffer is gone at 0

    std::vector<uint8_t> bytes;
    ULONG refs = 1;
};
typedef ID3DXBuffer *LPD3DXBUFFER;

constexpr HRESULT D3DXERR_INVALIDDATA = (HRESULT)0x88760B59u;

// Assembles vs_1_1, vs_2_0, vs_2_x or ps_1_0..ps_1_3 text of `length` bytes
// into a token stream ending with the end token. Defines, includes and flags
// are not used (the engine passes none). On failure answers
// D3DXERR_INVALIDDATA and, when `errors` is given, a NUL-terminated text
// "line N: reason"; *shader is then null.
HRESULT D3DXAssembleShader(const char *text, UINT length, const D3DXMACRO *defines,
                           void *include, DWORD flags, ID3DXBuffer **shader,
                           ID3DXBuffer **errors);
