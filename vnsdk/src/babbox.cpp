// Axis-aligned bounding boxes.
#include "vnsdk/src/babbox.h"

#include <algorithm>

// Boxes are kept as a minimum and a maximum corner: one point starts a box at zero size, and
// further points can only grow it.
VnBBox *VnBBoxInitialize(VnBBox *box, const VnV3d *point)
{
    box->sup = *point;
    box->inf = *point;
    return box;
}

VnBBox *VnBBoxAddPoint(VnBBox *box, const VnV3d *p)
{
    box->inf = {std::min(box->inf.x, p->x), std::min(box->inf.y, p->y), std::min(box->inf.z, p->z)};
    box->sup = {std::max(box->sup.x, p->x), std::max(box->sup.y, p->y), std::max(box->sup.z, p->z)};
    return box;
}

VnBBox *VnBBoxCalculate(VnBBox *box, const VnV3d *points, VnUInt32 count)
{
    // With no points the box is left untouched, not emptied.
    if (count == 0)
        return box;
    VnBBoxInitialize(box, &points[0]);
    for (VnUInt32 i = 1; i < count; ++i)
        VnBBoxAddPoint(box, &points[i]);
    return box;
}

VnBool VnBBoxContainsPoint(const VnBBox *box, const VnV3d *p)
{
    // The bounds are inclusive, so a point on a face counts as inside.
    return box->inf.x <= p->x && p->x <= box->sup.x && box->inf.y <= p->y && p->y <= box->sup.y &&
           box->inf.z <= p->z && p->z <= box->sup.z;
}
