// Matrix and vector helpers (see d3dx9.h).
#include "platform/d3d9/d3dx9.h"

namespace
{
// Multiplies and transposes 4x4 matrices and transforms vectors as rows, with translation in the
// fourth matrix row. The matrix functions build their result in a local before storing it, so
// `out` may be one of the inputs. The public functions return `out` and write nothing when a
// pointer is null.
D3DXMATRIX product(const D3DXMATRIX &a, const D3DXMATRIX &b)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

D3DXMATRIX transposed(const D3DXMATRIX &a)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}
} // namespace

D3DXMATRIX *D3DXMatrixMultiply(D3DXMATRIX *out, const D3DXMATRIX *a, const D3DXMATRIX *b)
{
    if (!out || !a || !b)
        return out;
    *out = product(*a, *b);
    return out;
}

D3DXMATRIX *D3DXMatrixMultiplyTranspose(D3DXMATRIX *out, const D3DXMATRIX *a, const D3DXMATRIX *b)
{
    if (!out || !a || !b)
        return out;
    *out = transposed(product(*a, *b));
    return out;
}

D3DXMATRIX *D3DXMatrixTranspose(D3DXMATRIX *out, const D3DXMATRIX *m)
{
    if (!out || !m)
        return out;
    *out = transposed(*m);
    return out;
}

// Leaves out the fourth row, so translation does not affect the result, which is not normalised
// either.
D3DXVECTOR3 *D3DXVec3TransformNormal(D3DXVECTOR3 *out, const D3DXVECTOR3 *v, const D3DXMATRIX *m)
{
    if (!out || !v || !m)
        return out;
    // Copied because `out` may be `v`; otherwise y and z would be computed from an overwritten x.
    const D3DXVECTOR3 p = *v;
    out->x = p.x * m->_11 + p.y * m->_21 + p.z * m->_31;
    out->y = p.x * m->_12 + p.y * m->_22 + p.z * m->_32;
    out->z = p.x * m->_13 + p.y * m->_23 + p.z * m->_33;
    return out;
}

D3DXVECTOR3 *D3DXVec3TransformCoord(D3DXVECTOR3 *out, const D3DXVECTOR3 *v, const D3DXMATRIX *m)
{
    if (!out || !v || !m)
        return out;
    const D3DXVECTOR3 p = *v;
    const float x = p.x * m->_11 + p.y * m->_21 + p.z * m->_31 + m->_41;
    const float y = p.x * m->_12 + p.y * m->_22 + p.z * m->_32 + m->_42;
    const float z = p.x * m->_13 + p.y * m->_23 + p.z * m->_33 + m->_43;
    const float w = p.x * m->_14 + p.y * m->_24 + p.z * m->_34 + m->_44;
    // Divides by w to return to three coordinates: x = 6 with w = 2 gives 3. When w is 0 the scale
    // is 1, leaving the values undivided.
    const float s = w != 0.0f ? 1.0f / w : 1.0f;
    out->x = x * s;
    out->y = y * s;
    out->z = z * s;
    return out;
}
