// Screen-space quads of the 2D overlays the camera functions and the effects
// draw over the scene: the fade, the result stamps, the scope's sight and the
// rear-view mirrors. Drawn with the device's immediate 2D path, in pixels
// from the top left.
#pragma once

#include <cstdint>

struct VnCamera;
struct VnRaster;
struct VnTexture;

// The size a camera's raster covers and the reciprocal depth of its near
// clip plane: 800 x 600 and 1 where the camera or its raster lacks them.
struct OverlayArea
{
    float width = 800.0f;
    float height = 600.0f;
    float rhw = 1.0f;
};
OverlayArea OverlayAreaOf(const VnCamera *camera);

// Depth test off, vertex alpha on, filter 2 and the raster as texture (null:
// none), as every overlay draws.
void SetOverlayStates(VnRaster *texture);
// Back to source-alpha blending (source blend 5, destination blend 6).
void RestoreOverlayBlend();

// A quad as a 4-vertex strip: (x0, y0), (x0, y1), (x1, y0), (x1, y1), its
// texture running u0..u1 across and v0..v1 down; colour 0xAARRGGBB.
void DrawOverlayQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                     uint32_t colour, float rhw);

// Reads the texture from the engine's image path, held by the caller
// (VnTextureDestroy lets it go): one read just now leaves the current
// dictionary, which would free it under the caller. Null when it cannot be
// read or has no raster.
VnTexture *ReadOverlayTexture(const char *name);
