// The fade to or from black and the centred result stamps the modes draw
// last in their Render.
#include "framework/CamFunctions.h"
#include "framework/OverlayQuad.h"
#include "vnsdk/src/baraster.h"

namespace
{
uint32_t WhiteWithAlpha(int32_t alpha) { return (uint32_t(alpha & 0xFF) << 24) | 0x00FFFFFFu; }
} // namespace

int32_t CamFunctions::DrawFade(float alpha)
{
    const OverlayArea area = OverlayAreaOf(ScreenCamera);
    const uint32_t colour = uint32_t(FadeAlphaByte(alpha) & 0xFF) << 24; // black
    SetOverlayStates(nullptr);
    DrawOverlayQuad(0.0f, 0.0f, area.width, area.height, 0.0f, 0.0f, 1.0f, 1.0f, colour, area.rhw);
    RestoreOverlayBlend();
    return 1;
}

int32_t CamFunctions::DrawCenteredRaster(VnRaster *raster, float scale, float alpha)
{
    // A mode whose stamp did not load has nothing to show.
    if (!raster)
        return 0;
    const OverlayArea area = OverlayAreaOf(ScreenCamera);
    const float opacity = alpha == -1.0f ? 1.0f : !(alpha > 0.0f) ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
    const float left = (area.width - float(VnRasterGetWidth(raster)) * scale) * 0.5f;
    const float top = (area.height - float(VnRasterGetHeight(raster)) * scale) * 0.5f;
    SetOverlayStates(raster);
    DrawOverlayQuad(left, top, area.width - left, area.height - top, 0.0f, 0.0f, 1.0f, 1.0f,
                    WhiteWithAlpha(int32_t(opacity * 255.0f)), area.rhw);
    RestoreOverlayBlend();
    return 1;
}
