// 2D toolkit brushes and the shared vertex buffer that strokes, fills and
// bitmap text fill.
#include "vnsdk/tool/2d/brush.h"

#include <cstring>
#include <initializer_list>

#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/tool/2d/gstate.h"

namespace
{
// Creates, fills in and releases reference-counted brushes, and owns one vertex array that drawing
// code borrows. A brush stores two corners and the change from each to its opposite corner, so
// colours and texture coordinates can be interpolated by scaling and adding. Brushes come from a
// free list, so _vt2dBrushModuleOpen must succeed before Vt2dBrushCreate can return one. The
// default brush is a static object and does not depend on the module.
constexpr VnUInt32 kListHint = 0x401A2;
constexpr VnUInt32 kBrushHint = 0x301A2;
constexpr VnUInt32 kBufferHint = 0x40190;

VnFreeList *brushFreeList = nullptr;
VnIm3DVertex *vertexBuffer = nullptr;

void MakeWhite(Vt2dBrush *brush)
{
    // Clearing everything first gives zero deltas, no flags and no texture: a flat white brush of
    // width 1.
    std::memset(brush, 0, sizeof(*brush));
    for (Vt2dBrushCorner *c : {&brush->corner0, &brush->corner1})
        c->r = c->g = c->b = c->a = 255.0f;
    brush->colour = {255, 255, 255, 255};
    brush->halfWidth = 0.5f;
    brush->refCount = 1;
}

Vt2dBrush MakeDefault()
{
    Vt2dBrush b;
    MakeWhite(&b);
    return b;
}

const Vt2dBrush defaultBrush = MakeDefault();

// Deltas are signed and range from -255 to 255; a step from 200 to 50 gives -150.
VnReal Diff(VnUInt8 a, VnUInt8 b) { return static_cast<VnReal>(a) - static_cast<VnReal>(b); }

void SetColour(Vt2dBrushCorner *c, const VnRGBA &v)
{
    c->r = v.red;
    c->g = v.green;
    c->b = v.blue;
    c->a = v.alpha;
}

void SetDelta(Vt2dBrushCorner *d, const VnRGBA &to, const VnRGBA &from)
{
    d->r = Diff(to.red, from.red);
    d->g = Diff(to.green, from.green);
    d->b = Diff(to.blue, from.blue);
    d->a = Diff(to.alpha, from.alpha);
}

bool Same(const VnRGBA &a, const VnRGBA &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}
} // namespace

Vt2dBrush *Vt2dBrushCreate()
{
    if (!brushFreeList)
        return nullptr;
    auto *brush = static_cast<Vt2dBrush *>(vnFreeListAlloc(brushFreeList, kBrushHint));
    if (brush)
        MakeWhite(brush);
    return brush;
}

VnBool Vt2dBrushDestroy(Vt2dBrush *brush)
{
    // Returns 0 both for null and while other references remain; 1 means the brush is gone.
    if (!brush || --brush->refCount > 0)
        return 0;
    if (brush->texture)
        VnTextureDestroy(brush->texture);
    brush->texture = nullptr;
    if (brushFreeList)
        vnFreeListFree(brushFreeList, brush);
    return 1;
}

Vt2dBrush *Vt2dBrushSetRGBA(Vt2dBrush *brush, const VnRGBA *c1, const VnRGBA *c2, const VnRGBA *c3,
                            const VnRGBA *c4)
{
    if (!brush || !c1 || !c2 || !c3 || !c4)
        return brush;
    // Corner 0 runs from c4 to c3 and corner 1 from c1 to c2. Adding the whole delta to a corner
    // gives the colour at its other end.
    SetColour(&brush->corner0, *c4);
    SetDelta(&brush->delta0, *c3, *c4);
    SetColour(&brush->corner1, *c1);
    SetDelta(&brush->delta1, *c2, *c1);
    // Set for gradients too, where it holds just the c4 corner.
    brush->colour = *c4;
    if (Same(*c1, *c2) && Same(*c2, *c3) && Same(*c3, *c4))
        brush->flags &= ~vt2dBRUSHGRADIENT;
    else
        brush->flags |= vt2dBRUSHGRADIENT;
    return brush;
}

Vt2dBrush *Vt2dBrushSetUV(Vt2dBrush *brush, const VnV2d *uv1, const VnV2d *uv2, const VnV2d *uv3,
                          const VnV2d *uv4)
{
    if (!brush || !uv1 || !uv2 || !uv3 || !uv4)
        return brush;
    // Pairs the corners in the same way as Vt2dBrushSetRGBA, so colours and coordinates run in the
    // same direction.
    brush->corner0.u = uv4->x;
    brush->corner0.v = uv4->y;
    brush->delta0.u = uv3->x - uv4->x;
    brush->delta0.v = uv3->y - uv4->y;
    brush->corner1.u = uv1->x;
    brush->corner1.v = uv1->y;
    brush->delta1.u = uv2->x - uv1->x;
    brush->delta1.v = uv2->y - uv1->y;
    // Four corners with no change along either edge count as having no coordinates.
    // Vt2dBrushSetTexture writes the same flag, so the later of the two calls decides it.
    const bool still = brush->delta0.u == 0.0f && brush->delta0.v == 0.0f && brush->delta1.u == 0.0f &&
                       brush->delta1.v == 0.0f;
    if (still)
        brush->flags &= ~vt2dBRUSHTEXCOORDS;
    else
        brush->flags |= vt2dBRUSHTEXCOORDS;
    return brush;
}

Vt2dBrush *Vt2dBrushSetTexture(Vt2dBrush *brush, VnTexture *texture)
{
    if (!brush)
        return nullptr;
    if (texture)
    {
        brush->flags |= vt2dBRUSHTEXCOORDS;
        // The new reference is taken before the old one is dropped, so setting the texture the
        // brush already holds cannot lose its last reference.
        VnTextureAddRef(texture);
    }
    else
        brush->flags &= ~vt2dBRUSHTEXCOORDS;
    if (brush->texture)
        VnTextureDestroy(brush->texture);
    brush->texture = texture;
    return brush;
}

Vt2dBrush *Vt2dBrushSetWidth(Vt2dBrush *brush, VnReal width)
{
    // Negative widths and NaN fail this test and leave the old width in place.
    if (brush && width >= 0.0f)
        brush->halfWidth = width * 0.5f;
    return brush;
}

VnReal Vt2dBrushGetWidth(const Vt2dBrush *brush) { return brush ? brush->halfWidth * 2.0f : 0.0f; }

const Vt2dBrush *_vt2dBrushGetDefault() { return &defaultBrush; }

// The array is shared, so its contents last until the next user fills it. The pointer is null
// while the module is closed.
VnIm3DVertex *_vt2dBrushGetVertexBuffer() { return vertexBuffer; }

VnBool _vt2dBrushModuleOpen()
{
    // Opens are not counted: a second open succeeds without doing anything, and a single close
    // then shuts the module.
    if (brushFreeList)
        return 1;
    const size_t bytes = sizeof(VnIm3DVertex) * vt2dBATCHVERTICES;
    vertexBuffer = static_cast<VnIm3DVertex *>(vnMalloc(bytes, kBufferHint));
    brushFreeList = VnFreeListCreateAndPreallocate(sizeof(Vt2dBrush), 8, 16, 1, nullptr, kListHint);
    if (!vertexBuffer || !brushFreeList)
    {
        // Close copes with either half missing, and its resets allow another open later.
        _vt2dBrushModuleClose();
        return 0;
    }
    std::memset(vertexBuffer, 0, bytes);
    return 1;
}

void _vt2dBrushModuleClose()
{
    if (brushFreeList)
        VnFreeListDestroy(brushFreeList);
    // Cleared because this pointer is what Vt2dBrushCreate and the open call test to see whether
    // the module is open.
    brushFreeList = nullptr;
    vnFree(vertexBuffer);
    vertexBuffer = nullptr;
}
