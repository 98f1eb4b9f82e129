// A material's lighting coefficients: held by materials and handed to the
// driver, so both see this one definition.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VpSurfaceProperties
{
    VnReal ambient;
    VnReal specular;
    VnReal diffuse;
};
