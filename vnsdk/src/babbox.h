// Axis-aligned bounding boxes.
#pragma once

#include "vnsdk/src/plcore/bavector.h"

struct VnBBox
{
    VnV3d sup;  // maxima
    VnV3d inf;  // minima
};

// count must be at least 1.
VnBBox *VnBBoxCalculate(VnBBox *box, const VnV3d *points, VnUInt32 count);
VnBBox *VnBBoxInitialize(VnBBox *box, const VnV3d *point);
VnBBox *VnBBoxAddPoint(VnBBox *box, const VnV3d *point);
VnBool VnBBoxContainsPoint(const VnBBox *box, const VnV3d *point);
