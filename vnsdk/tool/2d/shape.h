// 2D toolkit shapes: 2D objects that own a path.
#pragma once

#include "vnsdk/tool/2d/object.h"
#include "vnsdk/tool/2d/path.h"

typedef Vt2dObject Vt2dShape;

Vt2dShape *Vt2dShapeCreate();
VnBool Vt2dShapeDestroy(Vt2dShape *shape);
Vt2dPath *Vt2dShapeGetPath(Vt2dShape *shape);
