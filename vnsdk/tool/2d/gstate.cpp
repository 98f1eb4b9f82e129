// 2D toolkit graphics state. User space maps through the CTM and the device
// matrix onto a plane at the layer depth in front of the camera; the shorter
// side of the view is one unit long until a metric is set. The mapping follows
// the camera: a camera record may change its view window (or its raster or
// projection) at any frame, and the metric then spans the new view.
#include "vnsdk/tool/2d/gstate.h"

#include <cmath>

#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"

namespace
{
struct GState
{
    VnCamera *camera;
    // What the mapping was made for; the camera is checked against it.
    VnReal rasterWidth, rasterHeight;
    VnReal viewWidth, viewHeight;
    VnInt32 projection;
    // The metric's rectangle, applied again when the camera's view changes.
    bool metricSet;
    VnReal metric[4];
    VnReal depth;
    VnReal accuracy;
    VnInt32 subdivisionDepth;
    VnMatrix device;
    VnMatrix *ctm[vt2dCTMSTACKSIZE];
    VnInt32 top;
    VnMatrix view, viewInverse;
    bool viewValid;
    VnReal tolerance;
    bool toleranceValid;
    VnMatrix world;
    VnUInt16 stripIndices[vt2dBATCHVERTICES];
};

GState gs = {};

void InvalidateAll()
{
    gs.viewValid = false;
    gs.toleranceValid = false;
}

VnReal LayerScale()
{
    return gs.camera && gs.camera->projectionType == vnPARALLEL ? 1.0f : gs.depth;
}

// The top matrix; an empty slot 0 (toolkit closed) reads as identity.
VnMatrix *Top()
{
    if (!gs.ctm[gs.top])
    {
        gs.ctm[gs.top] = VnMatrixCreate();
        if (!gs.ctm[gs.top])
            return nullptr;
        VnMatrixSetIdentity(gs.ctm[gs.top]);
    }
    return gs.ctm[gs.top];
}

bool ApplyMetric();

// Takes the camera's raster size, view window and projection when they differ
// from the ones the mapping was made for, and maps the metric onto them.
void FollowCamera()
{
    VnCamera *camera = gs.camera;
    if (!camera)
        return;
    VnRaster *raster = camera->frameBuffer;
    const VnReal rw = raster ? static_cast<VnReal>(VnRasterGetWidth(raster)) : gs.rasterWidth;
    const VnReal rh = raster ? static_cast<VnReal>(VnRasterGetHeight(raster)) : gs.rasterHeight;
    const VnReal vw = 2.0f * camera->viewWindow.x, vh = 2.0f * camera->viewWindow.y;
    const VnInt32 projection = static_cast<VnInt32>(camera->projectionType);
    if (rw == gs.rasterWidth && rh == gs.rasterHeight && vw == gs.viewWidth && vh == gs.viewHeight &&
        projection == gs.projection)
        return;
    gs.rasterWidth = rw;
    gs.rasterHeight = rh;
    gs.viewWidth = vw;
    gs.viewHeight = vh;
    gs.projection = projection;
    // The tolerance goes too: with a parallel camera it scales with the view.
    InvalidateAll();
    if (gs.metricSet)
        ApplyMetric();
}

bool View()
{
    FollowCamera();
    if (gs.viewValid)
        return true;
    VnMatrix *top = Top();
    if (!top)
        return false;
    const VnReal s = LayerScale();
    const VnReal m = std::fmin(gs.viewWidth, gs.viewHeight);
    VnMatrix v = *top;
    const VnV3d layer = {s, s, 1.0f};
    const VnV3d flip = {-m, m, 1.0f};
    const VnV3d corner = {gs.viewWidth * s / 2, -gs.viewHeight * s / 2, 0.0f};
    VnMatrixTransform(&v, &gs.device, vnCOMBINEPOSTCONCAT);
    VnMatrixScale(&v, &layer, vnCOMBINEPOSTCONCAT);
    VnMatrixScale(&v, &flip, vnCOMBINEPOSTCONCAT);
    VnMatrixTranslate(&v, &corner, vnCOMBINEPOSTCONCAT);
    gs.view = v;
    VnMatrixInvert(&gs.viewInverse, &gs.view);
    gs.viewValid = true;
    return true;
}

VnV2d InverseVector(VnReal x, VnReal y)
{
    const VnV3d in = {x, y, 0.0f};
    VnV3d out;
    VnV3dTransformVector(&out, &in, &gs.viewInverse);
    return {out.x, out.y};
}

VnReal Safe(VnReal x) { return x != 0.0f ? x : 1.0f; }

// The device matrix that spans the metric's rectangle over the raster.
bool ApplyMetric()
{
    const VnReal x = gs.metric[0], y = gs.metric[1], w = gs.metric[2], h = gs.metric[3];
    VnMatrixSetIdentity(&gs.device);
    if (!Vt2dCTMPush())
        return false;
    Vt2dCTMSetIdentity();
    VnV2d xstep, ystep, origin;
    Vt2dDeviceGetStep(&xstep, &ystep, &origin);
    xstep.x *= gs.rasterWidth / w;
    xstep.y *= gs.rasterWidth / w;
    ystep.x *= gs.rasterHeight / h;
    ystep.y *= gs.rasterHeight / h;
    const VnV3d toOrigin = {origin.x, origin.y, 0.0f};
    // Exact lengths: the engine's table square root is off by up to a tenth of
    // a pixel across the screen.
    const VnV3d scale = {std::hypot(xstep.x, xstep.y), std::hypot(ystep.x, ystep.y), 1.0f};
    const VnV3d fromCorner = {-x, -y, 0.0f};
    VnMatrixTranslate(&gs.device, &toOrigin, vnCOMBINEPRECONCAT);
    VnMatrixScale(&gs.device, &scale, vnCOMBINEPRECONCAT);
    VnMatrixTranslate(&gs.device, &fromCorner, vnCOMBINEPRECONCAT);
    InvalidateAll();
    Vt2dCTMPop();
    return true;
}

// Applies one operation to the top matrix before what is there.
template <typename Op> VnBool ChangeTop(Op op)
{
    VnMatrix *top = Top();
    if (!top)
        return 0;
    op(top);
    InvalidateAll();
    return 1;
}
} // namespace

VnBool Vt2dDeviceSetCamera(VnCamera *camera)
{
    if (!camera)
    {
        gs.camera = nullptr;
        return 0;
    }
    if (!camera->frameBuffer)
        return 0;
    gs.camera = camera;
    FollowCamera();
    return 1;
}

VnCamera *Vt2dDeviceGetCamera() { return gs.camera; }

VnBool Vt2dDeviceSetMetric(VnReal x, VnReal y, VnReal w, VnReal h)
{
    if (w == 0.0f || h == 0.0f || !std::isfinite(w) || !std::isfinite(h))
        return 0;
    FollowCamera();
    gs.metric[0] = x, gs.metric[1] = y, gs.metric[2] = w, gs.metric[3] = h;
    gs.metricSet = true;
    return ApplyMetric() ? 1 : 0;
}

VnBool Vt2dDeviceSetLayerDepth(VnReal depth)
{
    if (!(depth > 0.0f) || !std::isfinite(depth))
        return 0;
    gs.depth = depth;
    InvalidateAll();
    return 1;
}

VnReal Vt2dDeviceGetLayerDepth() { return gs.depth; }

VnBool Vt2dDeviceGetStep(VnV2d *xstep, VnV2d *ystep, VnV2d *origin)
{
    if (!View())
        return 0;
    const VnReal s = LayerScale();
    if (xstep)
        *xstep = InverseVector(-(gs.viewWidth / Safe(gs.rasterWidth)) * s, 0.0f);
    if (ystep)
        *ystep = InverseVector(0.0f, (gs.viewHeight / Safe(gs.rasterHeight)) * s);
    if (origin)
    {
        const VnV3d in = {gs.viewWidth * s / 2, -gs.viewHeight * s / 2, 0.0f};
        VnV3d out;
        VnV3dTransformPoint(&out, &in, &gs.viewInverse);
        *origin = {out.x, out.y};
    }
    return 1;
}

VnBool Vt2dCTMPush()
{
    if (gs.top >= vt2dCTMSTACKSIZE - 1)
        return 0;
    VnMatrix *below = Top();
    if (!below)
        return 0;
    VnMatrix *&slot = gs.ctm[gs.top + 1];
    if (!slot)
        slot = VnMatrixCreate();
    if (!slot)
        return 0;
    VnMatrixCopy(slot, below);
    ++gs.top;
    return 1;
}

VnBool Vt2dCTMPop()
{
    if (gs.top <= 0)
        return 0;
    --gs.top;
    InvalidateAll();
    return 1;
}

VnBool Vt2dCTMSetIdentity()
{
    return ChangeTop([](VnMatrix *m) { VnMatrixSetIdentity(m); });
}

VnBool Vt2dCTMRotate(VnReal degrees)
{
    return ChangeTop([degrees](VnMatrix *m) {
        const VnV3d axis = {0.0f, 0.0f, 1.0f};
        VnMatrixRotate(m, &axis, degrees, vnCOMBINEPRECONCAT);
    });
}

VnBool Vt2dCTMScale(VnReal sx, VnReal sy)
{
    return ChangeTop([sx, sy](VnMatrix *m) {
        const VnV3d s = {sx, sy, 1.0f};
        VnMatrixScale(m, &s, vnCOMBINEPRECONCAT);
    });
}

VnBool Vt2dCTMTranslate(VnReal tx, VnReal ty)
{
    return ChangeTop([tx, ty](VnMatrix *m) {
        const VnV3d t = {tx, ty, 0.0f};
        VnMatrixTranslate(m, &t, vnCOMBINEPRECONCAT);
    });
}

const VnMatrix *Vt2dCTMRead() { return Top(); }

VnMatrix *_vt2dCTMGetWorldMatrix()
{
    if (!gs.camera || !View())
        return nullptr;
    VnFrame *frame = VnCameraGetFrame(gs.camera);
    if (!frame)
    {
        gs.world = gs.view;
        return &gs.world;
    }
    VnMatrixMultiply(&gs.world, &gs.view, VnFrameGetWorldMatrix(frame));
    return &gs.world;
}

VnReal _vt2dGStateGetTolerance()
{
    FollowCamera();
    if (gs.toleranceValid)
        return gs.tolerance;
    if (!View())
        return 0.0f;
    const VnV2d v = InverseVector((gs.viewWidth / Safe(gs.rasterWidth)) * gs.accuracy * gs.depth, 0.0f);
    gs.tolerance = v.x * v.x + v.y * v.y;
    gs.toleranceValid = true;
    return gs.tolerance;
}

VnInt32 _vt2dGStateGetSubdivisionDepth() { return gs.subdivisionDepth; }

VnUInt16 *_vt2dGStateGetStripIndices() { return gs.stripIndices; }

VnBool _vt2dGStateOpen()
{
    _vt2dGStateClose();
    gs.ctm[0] = VnMatrixCreate();
    if (!gs.ctm[0])
        return 0;
    VnMatrixSetIdentity(gs.ctm[0]);
    VnMatrixSetIdentity(&gs.device);
    gs.accuracy = 0.5f;
    gs.depth = 1.0f;
    gs.subdivisionDepth = 7;
    for (VnInt32 i = 0; i < vt2dBATCHVERTICES; ++i)
        gs.stripIndices[i] = static_cast<VnUInt16>(i);
    gs.camera = nullptr;
    gs.metricSet = false;
    InvalidateAll();
    return 1;
}

void _vt2dGStateClose()
{
    for (VnMatrix *&m : gs.ctm)
    {
        if (m)
            VnMatrixDestroy(m);
        m = nullptr;
    }
    gs.top = 0;
    gs.camera = nullptr;
    InvalidateAll();
}
