/*
 * Sets the device up for a pass drawn over the scene and puts it back when the scope ends. Only
 * the two blend factors are saved; the other states return to fixed values, so the end of an inner
 * scope turns depth writes back on for the rest of an outer one.
 */
#include "effects/EffectDrawStates.h"

#include "vnsdk/driver/d3d9/d3d9rendst.h"

EffectDrawStates::EffectDrawStates(EffectBlend sourceBlend, EffectBlend destinationBlend, bool depthTest)
{
    // Both factors are read before any is set, because the destructor writes both back even when
    // kBlendStanding left one alone.
    VnRenderStateGet(vnRSSRCBLEND, &source);
    VnRenderStateGet(vnRSDESTBLEND, &destination);
    VnRenderStateSet(vnRSVERTEXALPHAENABLE, EffectState(1));
    VnRenderStateSet(vnRSZWRITEENABLE, EffectState(0));
    if (!depthTest)
        VnRenderStateSet(vnRSZTESTENABLE, EffectState(0));
    VnRenderStateSet(vnRSTEXTUREFILTER, EffectState(2));
    if (sourceBlend != kBlendStanding)
        VnRenderStateSet(vnRSSRCBLEND, EffectState(sourceBlend));
    if (destinationBlend != kBlendStanding)
        VnRenderStateSet(vnRSDESTBLEND, EffectState(destinationBlend));
}

void EffectDrawStates::RestoreBlend() const
{
    VnRenderStateSet(vnRSSRCBLEND, source);
    VnRenderStateSet(vnRSDESTBLEND, destination);
}

EffectDrawStates::~EffectDrawStates()
{
    RestoreBlend();
    VnRenderStateSet(vnRSVERTEXALPHAENABLE, EffectState(0));
    VnRenderStateSet(vnRSZWRITEENABLE, EffectState(1));
    VnRenderStateSet(vnRSZTESTENABLE, EffectState(1));
}
