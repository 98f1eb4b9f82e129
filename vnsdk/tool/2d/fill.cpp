// 2D toolkit filling. The strip walks in from both ends of the outline
// (last, first, last - 1, first + 1, ...), which covers a convex closed
// outline exactly; colours and texture coordinates follow the bounding box.
#include "vnsdk/tool/2d/fill.h"

#include <cmath>

#include "vnsdk/tool/2d/gstate.h"
#include "vnsdk/tool/2d/stroke.h"

namespace
{
// The low corner of the bounding box and the reciprocals of its width and height, so that (x - x0)
// * kx runs from 0 to 1 across the outline.
struct Box
{
    VnReal x0, y0, kx, ky;
};

// A span of zero, or one that is not finite, gives 0. Every point then gets the fraction 0 on that
// axis and no infinity reaches the colours.
VnReal Inverse(VnReal span) { return span > 0.0f && std::isfinite(span) ? 1.0f / span : 0.0f; }

VnReal Blend(VnReal c1, VnReal d1, VnReal c0, VnReal d0, VnReal s, VnReal t)
{
    // At t = 0 the result is the corner1 edge, at t = 1 the corner0 edge. With c1 = 0, d1 = 100,
    // c0 = 200, d0 = 0, s = 0.5 and t = 0.25, the edges give 50 and 200 and the blend 87.5.
    const VnReal lower = c1 + d1 * s, upper = c0 + d0 * s;
    return lower + (upper - lower) * t;
}

void PutFillVertex(VnIm3DVertex *v, const Vt2dPathPoint &p, VnReal depth, const Box &box,
                   const Vt2dBrush *brush)
{
    *v = {};
    v->objVertex = {p.x, p.y, depth};
    const VnReal s = (p.x - box.x0) * box.kx, t = (p.y - box.y0) * box.ky;
    const Vt2dBrushCorner &c0 = brush->corner0, &d0 = brush->delta0, &c1 = brush->corner1,
                          &d1 = brush->delta1;
    if (brush->flags & vt2dBRUSHGRADIENT)
    {
        const VnReal rgba[4] = {Blend(c1.r, d1.r, c0.r, d0.r, s, t), Blend(c1.g, d1.g, c0.g, d0.g, s, t),
                                Blend(c1.b, d1.b, c0.b, d0.b, s, t), Blend(c1.a, d1.a, c0.a, d0.a, s, t)};
        v->color = _vt2dPackColour(rgba);
    }
    else
        v->color = VnRGBAToARGB(brush->colour);
    v->u = Blend(c1.u, d1.u, c0.u, d0.u, s, t);
    v->v = Blend(c1.v, d1.v, c0.v, d0.v, s, t);
}

void FillRecord(const Vt2dPath *record, const Vt2dBrush *brush, VnMatrix *world, VnIm3DVertex *buffer)
{
    VnInt32 count = 0;
    const Vt2dPathPoint *points = _vt2dDrawablePoints(record, &count);
    if (count < 2)
        return;
    _vt2dSetBrushTexture(brush);
    VnReal bbox[4] = {points[0].x, points[0].y, points[0].x, points[0].y};
    _vt2dPathGetBBox(record->flat ? record : _vt2dPathGetScratch(), bbox);
    const Box box = {bbox[0], bbox[1], Inverse(bbox[2] - bbox[0]), Inverse(bbox[3] - bbox[1])};
    const VnReal depth = Vt2dDeviceGetLayerDepth();
    Vt2dStripBatch batch = {buffer, 0, world, brush};
    const VnInt32 last = count - 1;
    // Five points give the pairs (4,0), (3,1), (2,2): the middle point is put twice, which keeps
    // the vertices in pairs. Four points give (3,0), (2,1).
    for (VnInt32 i = 0; i < last && last - i >= i; ++i)
    {
        VnIm3DVertex *pair = _vt2dStripNextPair(&batch);
        PutFillVertex(pair, points[last - i], depth, box, brush);
        PutFillVertex(pair + 1, points[i], depth, box, brush);
    }
    _vt2dStripFinish(&batch);
}
} // namespace

Vt2dPath *Vt2dPathFill(Vt2dPath *path, Vt2dBrush *brush)
{
    return _vt2dDrawRecords(path, brush, true, FillRecord);
}
