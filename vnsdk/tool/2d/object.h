// 2D toolkit objects: the common record of the toolkit's 2D objects (shapes
// are the one kind), with local and absolute transformations and a colour
// multiplier and offset.
#pragma once

#include "vnsdk/src/plcore/bamatrix.h"

constexpr VnInt32 vt2dOBJECTSHAPE = 3;

struct Vt2dObject
{
    VnInt32 type;
    VnInt32 tag;
    VnUInt32 flags;
    VnMatrix local;
    VnMatrix absolute;
    VnReal colourMultiplier[4];
    VnReal colourOffset[4];
    union
    {
        struct
        {
            struct Vt2dPath *path;
        } shape;
    } data;
};

// A new object of the type with identity matrices and neutral colours.
Vt2dObject *_vt2dObjectCreate(VnInt32 type);
void _vt2dObjectDestroy(Vt2dObject *object);
VnBool _vt2dObjectModuleOpen();
void _vt2dObjectModuleClose();
