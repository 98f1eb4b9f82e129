// 2D toolkit shapes.
#include "vnsdk/tool/2d/shape.h"

Vt2dShape *Vt2dShapeCreate()
{
    Vt2dShape *shape = _vt2dObjectCreate(vt2dOBJECTSHAPE);
    if (!shape)
        return nullptr;
    shape->data.shape.path = Vt2dPathCreate();
    if (!shape->data.shape.path)
    {
        // A shape without its path would fail every caller that builds into it.
        _vt2dObjectDestroy(shape);
        return nullptr;
    }
    return shape;
}

VnBool Vt2dShapeDestroy(Vt2dShape *shape)
{
    if (!shape)
        return 0;
    const VnBool result = Vt2dPathDestroy(shape->data.shape.path);
    _vt2dObjectDestroy(shape);
    return result;
}

Vt2dPath *Vt2dShapeGetPath(Vt2dShape *shape) { return shape ? shape->data.shape.path : nullptr; }
