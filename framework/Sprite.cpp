/*
 * Loads a texture file into a drawable 2D sprite, slides it between two points over time and draws
 * it at screen pixels. Build makes the texture, brush and rectangle path together, and
 * DestroySprite releases them. SetSpriteSlide starts a movement, AnimateSprite advances it by the
 * frame time and DrawSprite paints the sprite at the position reached. Callers count y downwards
 * from the top of the screen, while the drawing library counts upwards, so DrawSpriteAt converts.
 */
#include "framework/Sprite.h"

#include <cmath>
#include <cstdlib>

#include "framework/Manager.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/tool/2d/vt2d.h"

namespace
{
bool Complete(const Sprite *s)
{
    return s && s->raster && s->texture && s->path && s->brush;
}

// Texture row 0 is at v = 0, so the rectangle's lower corners take v = 1.
const VnV2d kCorners[4] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};

// Frame times do not add up exactly in f32 (0.2 less four steps of 0.05
// leaves 7e-9): the times left are kept to whole microseconds, so a delay
// ends on the frame it should and a slide reaches whole pixels.
float Snap(double seconds)
{
    return static_cast<float>(std::round(seconds * 1e6) / 1e6);
}

Sprite *Build(const char *file, const int32_t *size)
{
    if (!file)
        return nullptr;
    // calloc leaves the flags, the position and the slide fields at zero, so a new sprite rests at
    // 0,0.
    Sprite *s = static_cast<Sprite *>(std::calloc(1, sizeof(Sprite)));
    if (!s)
        return nullptr;
    s->texture = VnTextureRead(file, nullptr);
    if (!s->texture)
    {
        std::free(s);
        return nullptr;
    }
    // The raster belongs to the texture and goes with it, so the failure paths below destroy only
    // the texture.
    s->raster = VnTextureGetRaster(s->texture);
    VnTextureSetAddressing(s->texture, vnTEXTUREADDRESSCLAMP);
    s->width = size ? size[0] : VnRasterGetWidth(s->raster);
    s->height = size ? size[1] : VnRasterGetHeight(s->raster);
    for (int i = 0; i < 4; ++i)
        s->uv[i] = kCorners[i];
    s->brush = Vt2dBrushCreate();
    if (!s->brush)
    {
        VnTextureDestroy(s->texture);
        std::free(s);
        return nullptr;
    }
    Vt2dBrushSetTexture(s->brush, s->texture);
    Vt2dBrushSetUV(s->brush, &s->uv[0], &s->uv[1], &s->uv[2], &s->uv[3]);
    s->path = Vt2dPathCreate();
    if (!s->path)
    {
        Vt2dBrushDestroy(s->brush);
        VnTextureDestroy(s->texture);
        std::free(s);
        return nullptr;
    }
    // The rectangle hangs below the origin, from -height to 0, so the origin is the sprite's top
    // left corner.
    Vt2dPathRect(s->path, 0.0f, static_cast<float>(-s->height), static_cast<float>(s->width),
                 static_cast<float>(s->height));
    return s;
}
} // namespace

Cursor::~Cursor()
{
    DestroySprite(sprite);
    sprite = nullptr;
    loaded = 0;
}

Sprite *CreateSprite(const char *file) { return Build(file, nullptr); }

Sprite *CreateSpriteSized(const char *file, int32_t width, int32_t height)
{
    const int32_t size[2] = {width, height};
    return Build(file, size);
}

void DestroySprite(Sprite *sprite)
{
    if (!sprite)
        return;
    if (sprite->path)
        Vt2dPathDestroy(sprite->path);
    if (sprite->brush)
        Vt2dBrushDestroy(sprite->brush);
    // Only a sprite without a texture may have to free its raster: when isRaster is set or
    // keepRaster is not.
    if (sprite->texture)
        VnTextureDestroy(sprite->texture);
    else if (sprite->raster && (sprite->isRaster || !sprite->keepRaster))
        VnRasterDestroy(sprite->raster);
    std::free(sprite);
}

int32_t SetSpriteSlide(Sprite *sprite, VnV2d from, VnV2d to, float time, float delay)
{
    if (!Complete(sprite))
        return 0;
    sprite->slideFrom = from;
    sprite->slideTo = to;
    // Points from the target back to the start, so the position is the target plus this times the
    // share of time left.
    sprite->slideDelta = {from.x - to.x, from.y - to.y};
    sprite->slideLeft = sprite->slideTime = time;
    sprite->slideDelay = delay;
    sprite->position = from;
    sprite->sliding = 1;
    return 1;
}

int32_t AnimateSprite(Sprite *sprite, float dt)
{
    if (!Complete(sprite))
        return 0;
    sprite->arrived = 0;
    if (!sprite->sliding)
        return 1;
    // The frame that uses up the delay does not move the sprite: 0.2 s at 0.05 per frame waits
    // four calls, and the fifth moves.
    if (sprite->slideDelay > 0.0f)
    {
        sprite->slideDelay = Snap(static_cast<double>(sprite->slideDelay) - dt);
        return 1;
    }
    sprite->slideLeft = Snap(static_cast<double>(sprite->slideLeft) - dt);
    // A slide of no time arrives at once instead of dividing 0 by 0.
    if (sprite->slideLeft >= 0.0f && sprite->slideTime > 0.0f)
    {
        // From x 0 to 100 in 1 s with 0.25 s left: 100 - 100 * 0.25 = 75.
        const double f = static_cast<double>(sprite->slideLeft) / sprite->slideTime;
        sprite->position = {static_cast<float>(sprite->slideTo.x + sprite->slideDelta.x * f),
                            static_cast<float>(sprite->slideTo.y + sprite->slideDelta.y * f)};
        return 1;
    }
    sprite->position = sprite->slideTo;
    sprite->sliding = 0;
    // Set for one call only; the next AnimateSprite clears it, so callers must check it every
    // frame.
    sprite->arrived = 1;
    return 1;
}

int32_t DrawSprite(Sprite *sprite)
{
    if (!sprite)
        return 0;
    return DrawSpriteAt(sprite, static_cast<int32_t>(sprite->position.x),
                        static_cast<int32_t>(sprite->position.y));
}

int32_t DrawSpriteAt(Sprite *sprite, int32_t x, int32_t y)
{
    if (!sprite)
        return 0;
    if (sprite->isRaster && sprite->raster)
        return VnRasterRender(sprite->raster, x, y) != nullptr;
    if (!Complete(sprite))
        return 0;
    int32_t w = 0, h = 0;
    MANAGER::GetCurrentScreenSize(&w, &h);
    Vt2dCTMPush();
    Vt2dCTMSetIdentity();
    // On a screen 480 high, y = 100 puts the origin at 380, and a sprite 32 high fills 348 to 380.
    Vt2dCTMTranslate(static_cast<float>(x), static_cast<float>(h - y));
    Vt2dPathFill(sprite->path, sprite->brush);
    Vt2dCTMPop();
    return 1;
}
