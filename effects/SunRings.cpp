/*
 * Runs the sun's lens flare in two parts: a billboard held in a fixed direction from the camera,
 * and flat rings laid over the screen. StartLensFlare reaches Emit13, which builds the rings and
 * the sprite and only then raises LensFlareOn; while that flag is 0 the free functions update and
 * draw nothing. Each update projects the sun to the screen, tests whether it is in sight and
 * leaves Intensity, Shown and the ring places for DrawFlare to read.
 */
#include "effects/SunRings.h"

#include <algorithm>
#include <new>

#include "effects/EffectCompanion.h"
#include "effects/EffectDrawStates.h"
#include "effects/EffectLines.h"
#include "effects/EffectVectors.h"
#include "framework/OverlayQuad.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"

using namespace effectvec;

int32_t LensFlareOn = 0;
SunRings *TheSunRings = nullptr;

namespace
{
constexpr int32_t kRingCount = 8;
// Where the sprite stands, as a share of the far clip: on the far plane
// itself it would fail the clip test when looked at straight on.
constexpr float kSpriteDistance = 0.95f;
// Also a share of the far clip, so that the sprite keeps the same apparent size whatever the clip
// distance is.
constexpr float kSpriteSize = 0.16f;

struct RingSpec
{
    float size;
    uint8_t texture;
    float position;
    uint8_t red, green, blue, alpha;
};
// Entry 0 is the flood, which UpdateFlare centres on the screen whatever its position says; the
// others are strung out by position, so the order of the first entry matters.
const RingSpec kRings[kRingCount] = {
    {1400, 0, 0.0f, 255, 212, 192, 62}, {45, 2, 0.1f, 255, 212, 192, 92},
    {25, 2, 0.2f, 255, 212, 192, 92},   {100, 2, 0.3f, 255, 212, 192, 92},
    {25, 2, 0.365f, 255, 200, 164, 92}, {75, 2, 0.423f, 255, 164, 164, 92},
    {50, 2, 0.478f, 255, 164, 200, 92}, {125, 2, 0.57f, 255, 164, 255, 92}};
// The order has to match RingSpec::texture, which indexes ringTextures loaded from these names.
const char *const kRingTextureNames[3] = {"sunflood", "suncircle", "sunring"};

// One edge of a ring's square clipped to [0, limit], its texture
// coordinate trimmed to match.
void ClipSpan(float centre, float size, float limit, float *a, float *b, float *ta, float *tb)
{
    // With centre 10, size 100 and limit 800 the span is -40 to 60: a becomes 0, b 60, ta 0.4 and
    // tb 1. A span wholly outside comes back with b <= a, which the caller must test for.
    const float half = 0.5f * size;
    const float lo = centre - half, hi = centre + half;
    *a = std::max(lo, 0.0f);
    *b = std::min(hi, limit);
    *ta = size > 0.0f ? (*a - lo) / size : 0.0f;
    *tb = size > 0.0f ? (*b - lo) / size : 1.0f;
}
} // namespace

SunRings::SunRings(SCENE *s) : Particle(s, "sun")
{
    LensFlareOn = 0;
    bool all = texture != nullptr;
    // The loop goes on after a failure so that each missing texture is logged. Any gap leaves
    // texturesLoaded false, and Emit13 then refuses to start.
    for (int i = 0; i < 3; ++i)
    {
        ringTextures[i] = ReadOverlayTexture(kRingTextureNames[i]);
        if (!ringTextures[i])
        {
            Log("SunRings: no texture %s, no lens flare", kRingTextureNames[i]);
            all = false;
        }
    }
    if (!all)
        return;
    texturesLoaded = true;
    FadeInTime = 0.5f;
    FadeOutTime = 0.3f;
    ringCount = kRingCount;
    spriteColour[0] = spriteColour[1] = spriteColour[2] = spriteColour[3] = 255;
}

SunRings::~SunRings()
{
    FreeRings();
    for (VnTexture *&t : ringTextures)
    {
        if (t)
            VnTextureDestroy(t);
        t = nullptr;
    }
    // The free update and draw functions test this flag, so it must not outlive the flare.
    LensFlareOn = 0;
}

void SunRings::FreeRings()
{
    for (int32_t i = 0; i < rings.count; ++i)
        delete rings.data[i];
    rings.RemoveAll();
}

int32_t SunRings::Emit13(const VnV3d *dir)
{
    VnV3d d;
    if (!texturesLoaded || !dir || !Normalise(*dir, &d))
    {
        Log("SunRings: the lens flare cannot start");
        return 0;
    }
    // A second start sets the flare up anew rather than doubling its rings.
    FreeRings();
    // UpdateFlare takes record 0 as the sprite, so the old records have to go before a new one is
    // asked for.
    Clear();
    for (int32_t i = 0; i < ringCount; ++i)
    {
        FlareRing *r = new (std::nothrow) FlareRing();
        if (!r)
            break;
        const RingSpec &k = kRings[i];
        r->size = k.size;
        r->texture = k.texture;
        r->position = k.position;
        r->red = k.red;
        r->green = k.green;
        r->blue = k.blue;
        r->alpha = k.alpha;
        // Once added, a ring belongs to the list and is deleted by FreeRings; one that was not
        // taken has to be deleted here.
        if (rings.Add(r) == 0)
        {
            delete r;
            break;
        }
    }
    const OverlayArea area = OverlayAreaOf(scene ? scene->camera : nullptr);
    // The size is kept from the start of the flare; the projection and the clipping both work with
    // these values, so they agree with each other.
    screenWidth = uint16_t(area.width);
    screenHeight = uint16_t(area.height);
    if (scene && scene->camera)
    {
        nearClip = scene->camera->nearPlane;
        farClip = scene->camera->farPlane;
    }
    // With a far clip of 10 the sprite stands 9.5 from the camera and is 1.6 in size.
    offset = Scale(d, kSpriteDistance * farClip);
    if (ParticleRecord *p = NewRecord())
    {
        p->size = kSpriteSize * farClip;
        p->life = p->lifeAtBirth = 1.0f;
        p->alpha = spriteColour[3];
    }
    drawCount = live.count;
    GrowBuffers();
    LensFlareOn = 1;
    return 1;
}

bool SunRings::SunHidden(const VnV3d &from, const VnV3d &to) const
{
    // Without a scene there is nothing to test against, and the sun counts as in sight.
    if (!scene)
        return false;
    return EffectLineHits(scene->world, from, to) || EffectLineHits(scene->backdropWorld, from, to);
}

int32_t SunRings::UpdateFlare(const VnMatrix *camera, float dt)
{
    if (!camera || live.count == 0)
        return 1;
    ParticleRecord *sprite = live.data[0];
    // The sprite moves with the camera but does not turn with it, so the sun seems infinitely far
    // away.
    sprite->position = Add(camera->pos, offset);
    // Camera space as the engine's view matrix gives it: x / z and y / z run
    // 0..1 across the view window, screen x against the camera's right.
    VnV2d window = {1.0f, 1.0f};
    if (scene && scene->camera)
        window = scene->camera->viewWindow;
    const VnV3d d = Sub(sprite->position, camera->pos);
    const float z = Dot(d, camera->at);
    // A zero window component gives factor 0, which puts the sun at mid-screen on that axis
    // instead of dividing by zero.
    const float rx = window.x != 0.0f ? -0.5f / window.x : 0.0f,
                ry = window.y != 0.0f ? -0.5f / window.y : 0.0f;
    // The half z becomes the screen centre after the division by z. With a window of 1 and a width
    // of 800, a point straight ahead gives 400; one whose offset along right is half its depth
    // gives 0.25, or 200.
    const float x = rx * Dot(d, camera->right) + 0.5f * z;
    const float y = ry * Dot(d, camera->up) + 0.5f * z;
    const float w = float(screenWidth), h = float(screenHeight);
    bool visible = false;
    // This test has to come before the division: a sun behind the camera has a negative z and
    // would otherwise mirror onto the screen.
    if (nearClip < z && z < farClip)
    {
        const float sx = w * x / z, sy = h * y / z;
        if (sx >= 0.0f && sx < w && sy >= 0.0f && sy < h)
        {
            // Stored even when something hides the sun, but not once it leaves the screen, so a
            // fading flare keeps its last on-screen place.
            sunX = sx;
            sunY = sy;
            visible = !SunHidden(camera->pos, sprite->position);
        }
    }
    // A flare still fading out fades in again from where it stands, and
    // fades out from the intensity it had when the sun was last seen.
    if (visible && !WasVisible)
        VisibleSince = Clock - std::clamp(Intensity, 0.0f, 1.0f) * FadeInTime;
    WasVisible = visible ? 1 : 0;
    if (visible)
    {
        LastVisible = Clock;
        Intensity = FadeInTime > 0.0f ? std::min(1.0f, (Clock - VisibleSince) / FadeInTime) : 1.0f;
        SeenIntensity = Intensity;
        Shown = 1;
    }
    else
    {
        // Clock begins at 1 and LastVisible at 0, so before the first sighting t is already past
        // the 0.3 s fade-out and nothing shows. Later, a flare last seen at 0.8 stands at 0.4
        // after 0.15 s.
        const float t = Clock - LastVisible;
        if (t >= FadeOutTime || FadeOutTime <= 0.0f)
        {
            Intensity = 0.0f;
            Shown = 0;
        }
        else
        {
            Intensity = SeenIntensity * (1.0f - t / FadeOutTime);
            Shown = 1;
        }
    }
    if (Shown)
        for (int32_t i = 0; i < rings.count; ++i)
        {
            FlareRing *r = rings.data[i];
            if (i == 0)
            {
                r->x = 0.5f * w;
                r->y = 0.5f * h;
                continue;
            }
            // Position 0.5 is the screen centre and 1 the sun's mirror image through it: with the
            // sun at 200 on a width of 800 these give 400 and 600.
            r->x = sunX + (w - 2.0f * sunX) * r->position;
            r->y = sunY + (h - 2.0f * sunY) * r->position;
        }
    // Advanced last, so the times noted above belong to the frame just worked out.
    Clock += dt;
    return 1;
}

int32_t SunRings::Render()
{
    if (!LensFlareOn)
        return 1;
    const VnUInt32 colour =
        ParticleColour(spriteColour[3], spriteColour[0], spriteColour[1], spriteColour[2]);
    // The sprite keeps its full colour while the flare runs; Intensity and Shown govern the rings
    // alone.
    return RenderBillboards(3, [colour](const ParticleRecord *) { return colour; });
}

int32_t SunRings::DrawFlare()
{
    if (!LensFlareOn || !Shown)
        return 1;
    // Named so that it lives until the function returns; an unnamed temporary would be gone before
    // the first quad.
    const EffectDrawStates overlay(kBlendStanding, kBlendStanding, false);
    const OverlayArea area = OverlayAreaOf(scene ? scene->camera : nullptr);
    const float w = float(screenWidth), h = float(screenHeight);
    for (int32_t i = 0; i < rings.count; ++i)
    {
        const FlareRing *r = rings.data[i];
        float x0, x1, y0, y1, u0, u1, v0, v1;
        ClipSpan(r->x, r->size, w, &x0, &x1, &u0, &u1);
        ClipSpan(r->y, r->size, h, &y0, &y1, &v0, &v1);
        // The ring lies wholly off the screen or has no size.
        if (x1 <= x0 || y1 <= y0)
            continue;
        const VnTexture *t = ringTextures[r->texture % 3];
        VnRenderStateSet(vnRSTEXTURERASTER, t ? VnTextureGetRaster(t) : nullptr);
        // Intensity scales the ring's own alpha: 92 at half intensity gives 46. The clamp keeps
        // the product within 0 and that alpha.
        const uint32_t alpha = uint32_t(float(r->alpha) * std::clamp(Intensity, 0.0f, 1.0f));
        DrawOverlayQuad(x0, y0, x1, y1, u0, v0, u1, v1,
                        ParticleColour(alpha, r->red, r->green, r->blue), area.rhw);
    }
    return 1;
}

void *SunRingsCreate(SCENE *scene)
{
    return MakeCompanion(TheSunRings, scene);
}

void SunRingsUpdate(void *object, SCENE *scene, float dt)
{
    SunRings *rings = static_cast<SunRings *>(object);
    VnFrame *camera = scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
    // Nothing advances without a running flare and a camera frame, so the fade clock stands still
    // then too.
    if (rings && LensFlareOn && camera)
        rings->UpdateFlare(VnFrameGetWorldMatrix(camera), dt);
}

void SunRingsRender(void *object)
{
    if (object && LensFlareOn)
        static_cast<SunRings *>(object)->Render();
}

void SunRingsDestroy(void *object)
{
    FreeCompanion(TheSunRings, object);
}

void SunRingsDrawFlare()
{
    if (TheSunRings && LensFlareOn)
        TheSunRings->DrawFlare();
}

void StartLensFlare(const float dir[3])
{
    if (!TheSunRings || !dir)
    {
        Log("SunRings: no flare to start");
        return;
    }
    // The direction need not have unit length, since Emit13 normalises it.
    const VnV3d d = {dir[0], dir[1], dir[2]};
    TheSunRings->Emit13(&d);
}
