// 2D toolkit brushes: the colour (flat or a four-corner gradient), the
// texture and texture coordinates, and the stroke width of what is drawn.
#pragma once

#include "vnsdk/src/pipe/p2/baim3d.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bavector.h"

struct VnTexture;

// One corner: colour channels 0..255 and texture coordinates.
struct Vt2dBrushCorner
{
    VnReal r, g, b, a, u, v;
};

constexpr VnUInt32 vt2dBRUSHGRADIENT = 0x1;
constexpr VnUInt32 vt2dBRUSHTEXCOORDS = 0x2;

struct Vt2dBrush
{
    Vt2dBrushCorner corner0;
    Vt2dBrushCorner delta0;
    Vt2dBrushCorner corner1;
    Vt2dBrushCorner delta1;
    VnRGBA colour;
    VnUInt32 flags;
    VnTexture *texture;
    VnReal halfWidth;
    VnInt32 refCount;
};

Vt2dBrush *Vt2dBrushCreate();
VnBool Vt2dBrushDestroy(Vt2dBrush *brush);
Vt2dBrush *Vt2dBrushSetRGBA(Vt2dBrush *brush, const VnRGBA *c1, const VnRGBA *c2, const VnRGBA *c3,
                            const VnRGBA *c4);
Vt2dBrush *Vt2dBrushSetUV(Vt2dBrush *brush, const VnV2d *uv1, const VnV2d *uv2, const VnV2d *uv3,
                          const VnV2d *uv4);
Vt2dBrush *Vt2dBrushSetTexture(Vt2dBrush *brush, VnTexture *texture);
Vt2dBrush *Vt2dBrushSetWidth(Vt2dBrush *brush, VnReal width);
VnReal Vt2dBrushGetWidth(const Vt2dBrush *brush);

// A flat white brush of width 1, used where a caller hands no brush.
const Vt2dBrush *_vt2dBrushGetDefault();
// The shared buffer of 256 vertices (null while the module is closed).
VnIm3DVertex *_vt2dBrushGetVertexBuffer();
VnBool _vt2dBrushModuleOpen();
void _vt2dBrushModuleClose();
