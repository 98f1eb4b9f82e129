// The matrices of shader-drawn objects: the current world matrix with its
// inverse, normal and orthonormalised forms (each built once per world
// matrix), the combined transform, and the conversions of light positions,
// directions and radii into the object's own space. Output matrices are 4x4
// floats that the shaders read as rows.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/plcore/bamatrix.h"

// Stores W (null: none) and drops the forms built from the previous one.
void _vpD3D9VertexShaderSetWorldMatrix(const VnMatrix *world);
// transpose(W x view x projection); the view x projection product is kept
// until the next camera begin update.
void _vpD3D9VertexShaderGetCombinedMatrix(VnReal out[16]);
// The inverse of W (the identity without W or for an identity W).
void _vpD3D9VertexShaderGetInverseWorldMatrix(VnReal out[16]);

// dst = inverse of the orthonormal src (dst may not be src).
VnMatrix *_vpD3D9MatrixInvertOrthoNormal(VnMatrix *dst, const VnMatrix *src);
// transpose(W x m), or transpose(m) without W or for an identity W.
void _vpD3D9GetWorldMatrixMultiplyTranspose(D3DMATRIX *out, const VnMatrix *m);
// transpose(W' x m), W' being W made orthonormal.
void _vpD3D9GetNormalWorldMatrixMultiplyTranspose(D3DMATRIX *out, const VnMatrix *m);
// transpose(W' x view x m), or transpose(view x m).
void _vpD3D9GetWorldViewMatrixMultiplyTranspose(D3DMATRIX *out, const VnMatrix *m);
// transpose(W'), or the identity.
void _vpD3D9GetNormalWorldMatrixTranspose(D3DMATRIX *out);

// World space to the space of W's object.
void _vpD3D9WorldToObjectNormal(const VnV3d *v, VnV3d *out);
void _vpD3D9WorldToObjectPoint(const VnV3d *p, VnV3d *out);
VnReal _vpD3D9WorldToObjectRadius(VnReal radius);

// A VnMatrix as a 4x4 matrix (fourth column 0, 0, 0, 1).
void _vpD3D9MatrixTo4x4(D3DMATRIX *out, const VnMatrix *m);
