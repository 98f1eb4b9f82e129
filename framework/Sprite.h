// Sprites: 2D images drawn over the 3D view (menu pictures, widget faces,
// cursors, HUD frames), each a texture carried by a brush and filled into a
// rectangle of the image's size, that can slide on a timed straight line.
// Positions are screen pixels, top-left origin, y downwards.
#pragma once

#include <cstdint>

#include "vnsdk/src/plcore/bavector.h"

struct VnRaster;
struct VnTexture;
struct Vt2dPath;
struct Vt2dBrush;

struct Sprite
{
    int32_t isRaster;   // 1: a bare raster drawn by a raster blit
    int32_t keepRaster; // without a texture: the raster is not destroyed with the sprite
    VnRaster *raster;
    VnTexture *texture;
    Vt2dPath *path;
    Vt2dBrush *brush;
    int32_t width, height;
    VnV2d uv[4];
    VnV2d slideFrom;
    VnV2d slideTo;
    VnV2d slideDelta; // slideFrom - slideTo
    VnV2d position;
    float slideLeft;
    float slideTime;
    float slideDelay;
    int32_t sliding;
    int32_t arrived; // the slide ended in the last AnimateSprite call
};

// The manager's holder of one cursor sprite; owns it.
struct Cursor
{
    int32_t loaded = 0;
    Sprite *sprite = nullptr;

    Cursor() = default;
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;
};

Sprite *CreateSprite(const char *file);
Sprite *CreateSpriteSized(const char *file, int32_t width, int32_t height);
void DestroySprite(Sprite *sprite);
int32_t SetSpriteSlide(Sprite *sprite, VnV2d from, VnV2d to, float time, float delay);
int32_t AnimateSprite(Sprite *sprite, float dt);
int32_t DrawSprite(Sprite *sprite);
int32_t DrawSpriteAt(Sprite *sprite, int32_t x, int32_t y);
