/*
 * Keeps one current world matrix in file-wide state and turns it, together with the view and
 * projection matrices, into the matrices and object-space values that shaders take. Setting the
 * matrix takes a 4x4 copy and clears two flags; the inverse and orthonormal forms are then built
 * by the first getter that needs them. The set call must therefore come before the getters of each
 * object. The view-projection product is cached separately, through a pointer shared with other
 * code. Without a world matrix, or with an identity one, the helpers take shortcuts.
 */
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshaderutils.h"

#include <cmath>
#include <cstring>

#include "platform/d3d9/d3dx9.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"

namespace
{
// The shader world state: W, its 4x4 copy, and the forms built from it on
// first use (each valid until W is set again).
struct WorldState
{
    // The caller's pointer is kept and read again when a derived form is first built, so the
    // matrix must stay alive and unchanged until the next set call; world4x4 is a snapshot from
    // the set call.
    const VnMatrix *world = nullptr;
    D3DMATRIX world4x4 = {};
    VnMatrix inverse = {};
    VnMatrix normal = {};      // brings directions into object space
    VnMatrix orthonormal = {}; // W without its scale
    bool inverseValid = false;
    bool orthonormalValid = false;
};
WorldState state;
D3DMATRIX viewProjection;

// Goes by the flag and not by the elements: a matrix with identity values but no flag takes the
// general path.
bool IsIdentity(const VnMatrix *m) { return (m->flags & vnMATRIXINTERNALIDENTITY) != 0; }
bool IsOrthonormal(const VnMatrix *m)
{
    return (m->flags & vnMATRIXTYPEORTHONORMAL) == vnMATRIXTYPEORTHONORMAL;
}
// No W, or an identity one: object space is world space.
bool NoWorld() { return !state.world || IsIdentity(state.world); }

void Identity4x4(D3DMATRIX *out)
{
    std::memset(out, 0, sizeof *out);
    out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
}

void BuildInverse()
{
    if (state.inverseValid)
        return;
    state.inverseValid = true;
    if (NoWorld())
    {
        VnMatrixSetIdentity(&state.inverse);
        VnMatrixSetIdentity(&state.normal);
        return;
    }
    if (IsOrthonormal(state.world))
    {
        // A rotation keeps lengths, so the one inverse serves for directions too; its pos is
        // ignored there.
        _vpD3D9MatrixInvertOrthoNormal(&state.inverse, state.world);
        state.normal = state.inverse;
        return;
    }
    VnMatrixInvert(&state.inverse, state.world);
    // The cached matrix is reused and may have been set to the identity for an earlier world, so
    // its flag is cleared.
    state.inverse.flags &= ~vnMATRIXINTERNALIDENTITY;
    // Removing the scale keeps a unit direction at unit length: a W that doubles sizes has inverse
    // rows of length 0.5, which become 1 here.
    VnMatrixOrthoNormalize(&state.normal, &state.inverse);
}

// W' of the matrix helpers: W itself when orthonormal, else W made orthonormal.
const VnMatrix *OrthonormalWorld()
{
    // Reads through state.world, so callers rule out the null case with NoWorld first.
    if (IsOrthonormal(state.world))
        return state.world;
    if (!state.orthonormalValid)
    {
        VnMatrixOrthoNormalize(&state.orthonormal, state.world);
        state.orthonormalValid = true;
    }
    return &state.orthonormal;
}

const D3DMATRIX *ViewProjection()
{
    // The shared pointer tells whose product is current. If it is not this matrix, the product is
    // built again and claimed.
    if (_vnD3D9ViewProjectionCache != &viewProjection)
    {
        D3DXMatrixMultiply(&viewProjection, &_vnD3D9ViewMatrix, &_vnD3D9ProjectionMatrix);
        _vnD3D9ViewProjectionCache = &viewProjection;
    }
    return &viewProjection;
}

void CopyOut(VnReal out[16], const D3DMATRIX &m) { std::memcpy(out, m.m, sizeof m.m); }

void LastRowUnit(D3DMATRIX *out)
{
    out->_41 = out->_42 = out->_43 = 0.0f;
    out->_44 = 1.0f;
}
} // namespace

void _vpD3D9MatrixTo4x4(D3DMATRIX *out, const VnMatrix *m)
{
    const VnV3d *rows[4] = {&m->right, &m->up, &m->at, &m->pos};
    for (int i = 0; i < 4; ++i)
    {
        out->m[i][0] = rows[i]->x;
        out->m[i][1] = rows[i]->y;
        out->m[i][2] = rows[i]->z;
        // Vectors multiply from the left as rows, so the 1 beside pos is what makes a point's w
        // pick up the translation.
        out->m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

void _vpD3D9VertexShaderSetWorldMatrix(const VnMatrix *world)
{
    state.world = world;
    if (world)
        _vpD3D9MatrixTo4x4(&state.world4x4, world);
    // Cleared for null as well, or a getter would go on returning the previous object's inverse.
    state.inverseValid = false;
    state.orthonormalValid = false;
}

void _vpD3D9VertexShaderGetCombinedMatrix(VnReal out[16])
{
    D3DMATRIX m;
    if (state.world)
        D3DXMatrixMultiplyTranspose(&m, &state.world4x4, ViewProjection());
    else
        D3DXMatrixTranspose(&m, ViewProjection());
    CopyOut(out, m);
}

void _vpD3D9VertexShaderGetInverseWorldMatrix(VnReal out[16])
{
    BuildInverse();
    D3DMATRIX m;
    _vpD3D9MatrixTo4x4(&m, &state.inverse);
    CopyOut(out, m);
}

VnMatrix *_vpD3D9MatrixInvertOrthoNormal(VnMatrix *dst, const VnMatrix *src)
{
    // The rotation is inverted by transposing it and the position by projecting it on the old
    // axes. With right (0,1,0), up (-1,0,0) and pos (5,0,0), the new pos is (0,5,0), and the point
    // (5,0,0) maps back to the origin.
    dst->right = {src->right.x, src->up.x, src->at.x};
    dst->up = {src->right.y, src->up.y, src->at.y};
    dst->at = {src->right.z, src->up.z, src->at.z};
    dst->pos = {-VnV3dDotProduct(&src->pos, &src->right), -VnV3dDotProduct(&src->pos, &src->up),
                -VnV3dDotProduct(&src->pos, &src->at)};
    dst->flags = vnMATRIXTYPEORTHONORMAL;
    return dst;
}

void _vpD3D9GetWorldMatrixMultiplyTranspose(D3DMATRIX *out, const VnMatrix *m)
{
    D3DMATRIX t;
    if (NoWorld())
        _vpD3D9MatrixTo4x4(&t, m);
    else
    {
        VnMatrix product;
        VnMatrixMultiply(&product, state.world, m);
        _vpD3D9MatrixTo4x4(&t, &product);
    }
    D3DXMatrixTranspose(out, &t);
    LastRowUnit(out);
}

void _vpD3D9GetNormalWorldMatrixMultiplyTranspose(D3DMATRIX *out, const VnMatrix *m)
{
    D3DMATRIX t;
    if (NoWorld())
        _vpD3D9MatrixTo4x4(&t, m);
    else
    {
        VnMatrix product;
        VnMatrixMultiply(&product, OrthonormalWorld(), m);
        _vpD3D9MatrixTo4x4(&t, &product);
    }
    D3DXMatrixTranspose(out, &t);
    LastRowUnit(out);
}

void _vpD3D9GetWorldViewMatrixMultiplyTranspose(D3DMATRIX *out, const VnMatrix *m)
{
    D3DMATRIX m4, t;
    _vpD3D9MatrixTo4x4(&m4, m);
    D3DXMatrixMultiply(&t, &_vnD3D9ViewMatrix, &m4);
    if (!NoWorld())
    {
        D3DMATRIX w;
        _vpD3D9MatrixTo4x4(&w, OrthonormalWorld());
        D3DXMatrixMultiply(&t, &w, &t);
    }
    // The view matrix is a full 4x4, so the product's fourth column is forced to 0, 0, 0, 1 before
    // the transpose makes it the last row.
    t._14 = t._24 = t._34 = 0.0f;
    t._44 = 1.0f;
    D3DXMatrixTranspose(out, &t);
}

void _vpD3D9GetNormalWorldMatrixTranspose(D3DMATRIX *out)
{
    if (NoWorld())
    {
        Identity4x4(out);
        return;
    }
    D3DMATRIX w;
    _vpD3D9MatrixTo4x4(&w, OrthonormalWorld());
    D3DXMatrixTranspose(out, &w);
}

void _vpD3D9WorldToObjectNormal(const VnV3d *v, VnV3d *out)
{
    BuildInverse();
    if (NoWorld())
    {
        *out = *v;
        return;
    }
    // A direction takes no translation, so pos is left out.
    const VnMatrix &n = state.normal;
    *out = {v->x * n.right.x + v->y * n.up.x + v->z * n.at.x, v->x * n.right.y + v->y * n.up.y + v->z * n.at.y,
            v->x * n.right.z + v->y * n.up.z + v->z * n.at.z};
}

void _vpD3D9WorldToObjectPoint(const VnV3d *p, VnV3d *out)
{
    BuildInverse();
    if (NoWorld())
    {
        *out = *p;
        return;
    }
    // Uses the true inverse, scale included: with W doubling sizes at pos (10,0,0), the point
    // (14,0,0) becomes 7 - 5 = 2 on x.
    const VnMatrix &i = state.inverse;
    *out = {p->x * i.right.x + p->y * i.up.x + p->z * i.at.x + i.pos.x,
            p->x * i.right.y + p->y * i.up.y + p->z * i.at.y + i.pos.y,
            p->x * i.right.z + p->y * i.up.z + p->z * i.at.z + i.pos.z};
}

VnReal _vpD3D9WorldToObjectRadius(VnReal radius)
{
    if (NoWorld() || IsOrthonormal(state.world))
        return radius;
    BuildInverse();
    // The length that a unit diagonal takes in object space scales the
    // radius: a world twice the object's size halves it.
    const VnReal k = 0.57735026f;
    const VnMatrix &i = state.inverse;
    // The sum of the rows is where the diagonal (k,k,k) lands. With W doubling x alone, the length
    // is k * sqrt(0.25 + 1 + 1) = 0.866, so a radius of 10 becomes 8.66: a mean over the axes, not
    // a bound for each.
    const VnV3d u = {k * (i.right.x + i.up.x + i.at.x), k * (i.right.y + i.up.y + i.at.y),
                     k * (i.right.z + i.up.z + i.at.z)};
    return radius * std::sqrt(VnV3dDotProduct(&u, &u));
}
