// 2D toolkit stroking: two vertices per point, offset by the half-width
// along the point's join vector, drawn as triangle strips through
// immediate-mode 3D. A strip that fills the shared buffer is drawn and the
// next one starts with the last pair again, so the band has no gap.
#include "vnsdk/tool/2d/stroke.h"

#include <cmath>
#include <cstdint>

#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/tool/2d/gstate.h"

namespace
{
VnInt32 Channel(VnReal value)
{
    // 2147483520 is the largest float below 2^31.
    if (!std::isfinite(value) || std::fabs(value) > 2147483520.0f)
        return 0;
    return static_cast<VnInt32>(value) & 0xFF;
}

// Interpolates corner + delta x f into rgba.
void Along(const Vt2dBrushCorner &c, const Vt2dBrushCorner &d, VnReal f, VnReal rgba[4])
{
    rgba[0] = c.r + d.r * f;
    rgba[1] = c.g + d.g * f;
    rgba[2] = c.b + d.b * f;
    rgba[3] = c.a + d.a * f;
}

// Builds the two vertices on either side of p. With a half-width of 2, a point at (10, 5) and the
// join vector (0, 1), they land at (10, 3) and (10, 7).
void PutStrokePair(VnIm3DVertex *pair, const Vt2dPathPoint &p, VnReal depth, VnReal k,
                   const Vt2dBrush *brush)
{
    const VnReal w = brush->halfWidth;
    // Cleared first so that the texture coordinates are zero when the brush has none to give.
    pair[0] = {};
    pair[1] = {};
    pair[0].objVertex = {p.x - w * p.joinX, p.y - w * p.joinY, depth};
    pair[1].objVertex = {p.x + w * p.joinX, p.y + w * p.joinY, depth};
    // k is one over the record's whole length, so f runs from 0 at the first point to 1 at the
    // last: 30 along a length of 120 gives 0.25.
    const VnReal f = k * p.length;
    if (brush->flags & vt2dBRUSHGRADIENT)
    {
        VnReal c[4];
        Along(brush->corner0, brush->delta0, f, c);
        pair[0].color = _vt2dPackColour(c);
        Along(brush->corner1, brush->delta1, f, c);
        pair[1].color = _vt2dPackColour(c);
    }
    else
        pair[0].color = pair[1].color = VnRGBAToARGB(brush->colour);
    if (brush->flags & vt2dBRUSHTEXCOORDS)
    {
        pair[0].u = brush->corner0.u + brush->delta0.u * f;
        pair[0].v = brush->corner0.v + brush->delta0.v * f;
        pair[1].u = brush->corner1.u + brush->delta1.u * f;
        pair[1].v = brush->corner1.v + brush->delta1.v * f;
    }
}

void StrokeRecord(const Vt2dPath *record, const Vt2dBrush *brush, VnMatrix *world, VnIm3DVertex *buffer)
{
    VnInt32 count = 0;
    const Vt2dPathPoint *points = _vt2dDrawablePoints(record, &count);
    if (count <= 0)
        return;
    // Set before the loop, since a long record already draws full strips while its pairs are being
    // added.
    _vt2dSetBrushTexture(brush);
    const VnReal last = points[count - 1].length;
    // A record without a usable length gets k = 0, which avoids the division and gives every pair
    // the brush's starting corner values.
    const VnReal k = last > 0.0f && std::isfinite(last) ? 1.0f / last : 0.0f;
    const VnReal depth = Vt2dDeviceGetLayerDepth();
    Vt2dStripBatch batch = {buffer, 0, world, brush};
    for (VnInt32 i = 0; i < count; ++i)
        PutStrokePair(_vt2dStripNextPair(&batch), points[i], depth, k, brush);
    // Draws what is still pending; without it the end of the band, or the whole of a short one,
    // would be lost.
    _vt2dStripFinish(&batch);
}
} // namespace

// Channels are on a 0 to 255 scale: {255, 128, 0, 255} packs to 0xFFFF8000.
VnUInt32 _vt2dPackColour(const VnReal rgba[4])
{
    return (static_cast<VnUInt32>(Channel(rgba[3])) << 24) | (static_cast<VnUInt32>(Channel(rgba[0])) << 16) |
           (static_cast<VnUInt32>(Channel(rgba[1])) << 8) | static_cast<VnUInt32>(Channel(rgba[2]));
}

void _vt2dSetBrushTexture(const Vt2dBrush *brush)
{
    const VnTexture *texture = brush->texture;
    if (!texture)
    {
        // Cleared explicitly, or an untextured brush would draw with the raster set before it.
        VnRenderStateSet(vnRSTEXTURERASTER, nullptr);
        return;
    }
    VnRenderStateSet(vnRSTEXTURERASTER, texture->raster);
    VnRenderStateSet(vnRSTEXTUREFILTER, reinterpret_cast<void *>(static_cast<uintptr_t>(texture->filterMode)));
    const VnUInt32 u = VnTextureGetAddressingU(texture), v = VnTextureGetAddressingV(texture);
    // One state serves both directions, so the texture's mode is passed on only when u and v
    // agree, and 0 otherwise.
    VnRenderStateSet(vnRSTEXTUREADDRESS, reinterpret_cast<void *>(static_cast<uintptr_t>(u == v ? v : 0)));
}

void _vt2dDrawStrip(VnIm3DVertex *vertices, VnInt32 n, VnMatrix *world, const Vt2dBrush *brush)
{
    // Fewer than three vertices make no triangle.
    if (n < 3)
        return;
    const VnUInt32 flags = brush->texture ? vnIM3DTRANSFORMUV : 0;
    // VnIm3DEnd is paired with a successful transform only.
    if (VnIm3DTransform(vertices, static_cast<VnUInt32>(n), world, flags))
    {
        VnIm3DRenderIndexedPrimitive(vnPRIMTYPETRISTRIP, _vt2dGStateGetStripIndices(),
                                     static_cast<VnUInt32>(n));
        VnIm3DEnd();
    }
}

// The pair returned earlier must be filled before the next call, because that call may draw it.
// With 256 vertices of room, the strip is drawn at 254 pending and the new pair goes to places 2
// and 3.
VnIm3DVertex *_vt2dStripNextPair(Vt2dStripBatch *batch)
{
    if (batch->pending >= vt2dBATCHVERTICES - 2)
    {
        VnIm3DVertex *b = batch->buffer;
        const VnInt32 n = batch->pending;
        _vt2dDrawStrip(b, n, batch->world, batch->brush);
        // Vertices come in twos, so the carried pair starts at an even place again and the
        // triangles keep their winding.
        b[0] = b[n - 2];
        b[1] = b[n - 1];
        batch->pending = 2;
    }
    VnIm3DVertex *pair = batch->buffer + batch->pending;
    batch->pending += 2;
    return pair;
}

void _vt2dStripFinish(Vt2dStripBatch *batch)
{
    // A lone pair, as from a record with one point, is dropped here by the vertex minimum of
    // _vt2dDrawStrip.
    _vt2dDrawStrip(batch->buffer, batch->pending, batch->world, batch->brush);
    batch->pending = 0;
}

// Points from the scratch path last only until the next curved record is flattened, so they must
// be used before this is called again.
Vt2dPathPoint *_vt2dDrawablePoints(const Vt2dPath *record, VnInt32 *count)
{
    if (record->flat)
        return _vt2dPathGetPoints(record, count);
    Vt2dPath *scratch = _vt2dPathGetScratch();
    *count = 0;
    if (!scratch)
        return nullptr;
    // Flattening appends, so the previous record's points have to go first.
    Vt2dPathEmpty(scratch);
    _vt2dPathFlatten(scratch, record);
    return _vt2dPathGetPoints(scratch, count);
}

Vt2dPath *_vt2dDrawRecords(Vt2dPath *path, const Vt2dBrush *brush, bool closedOnly, Vt2dRecordDraw draw)
{
    VnMatrix *world = _vt2dCTMGetWorldMatrix();
    VnIm3DVertex *buffer = _vt2dBrushGetVertexBuffer();
    if (!path || !world || !buffer)
        return path;
    const Vt2dBrush *b = brush ? brush : _vt2dBrushGetDefault();
    // All records share one vertex buffer, so draw has to finish its strip before it returns.
    for (const Vt2dPath *record = path; record; record = record->next)
        if (record->closed || !closedOnly)
            draw(record, b, world, buffer);
    return path;
}

Vt2dPath *Vt2dPathStroke(Vt2dPath *path, Vt2dBrush *brush)
{
    return _vt2dDrawRecords(path, brush, false, StrokeRecord);
}

Vt2dPath *_vt2dPathStroke(Vt2dPath *path, Vt2dBrush *brush) { return Vt2dPathStroke(path, brush); }
