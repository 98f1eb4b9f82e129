// The lens flare: a sun sprite far along the sun's direction and a chain of
// screen-space rings on the line from the sun through the screen centre,
// fading in while the sun is on screen and in sight, out when it is not.
// Made with the particle kinds (the particle set-up), stepped by the
// particle update and drawn by the effect render; reached through
// TheSunRings, null outside a level.
#pragma once

#include <cstdint>

#include "effects/Particle.h"

struct VnTexture;
struct VnMatrix;

// Set while the flare runs; cleared when the flare object is made or goes.
extern int32_t LensFlareOn;

struct FlareRing
{
    float x = 0, y = 0;  // screen position
    float size = 0;      // pixels
    uint8_t texture = 0; // 0 "sunflood", 1 "suncircle", 2 "sunring"
    float position = 0;  // along the flare line: 0 at the sun, 1 mirrored
    uint8_t red = 255, green = 212, blue = 192, alpha = 92;
};

class SunRings : public Particle
{
  public:
    explicit SunRings(SCENE *scene);
    ~SunRings() override;

    // Starts the flare along `dir` (unit, toward the sun); a second start
    // sets the flare up anew. 0 without its textures.
    int32_t Emit13(const VnV3d *dir) override;
    // The sun sprite.
    int32_t Render() override;
    // The visibility test, the fade and the rings' places, then the clock.
    int32_t UpdateFlare(const VnMatrix *cameraMatrix, float dt);
    // The rings, in screen space, while shown.
    int32_t DrawFlare();
    // Whether a line from the camera to the sun meets the world or the
    // backdrop world.
    bool SunHidden(const VnV3d &from, const VnV3d &to) const;

    VnTexture *ringTextures[3] = {}; // sunflood, suncircle, sunring
    bool texturesLoaded = false;
    PtrArray<FlareRing *> rings{6};
    float FadeInTime = 0, FadeOutTime = 0;
    float Clock = 1.0f;
    float LastVisible = 0, VisibleSince = 0;
    int32_t WasVisible = 0, Shown = 0;
    float Intensity = 0;
    // The intensity of the last frame the sun was seen: the fade-out starts
    // from it, so that a sun seen for a frame or two does not flash.
    float SeenIntensity = 0;
    VnV3d offset = {0, 0, 0}; // the sun from the camera
    uint16_t screenWidth = 800, screenHeight = 600;
    float nearClip = 0.05f, farClip = 10.0f;
    int32_t ringCount = 0;
    uint8_t spriteColour[4] = {0, 0, 0, 0};
    float sunX = 0, sunY = 0; // the sun's last screen position

  private:
    void FreeRings();
};

extern SunRings *TheSunRings;

// The particle set-up's companion entries.
void *SunRingsCreate(SCENE *scene);
void SunRingsUpdate(void *object, SCENE *scene, float dt);
void SunRingsRender(void *object);
void SunRingsDestroy(void *object);
// The effect render's screen-space pass, after the particle kinds.
void SunRingsDrawFlare();
// Starts the flare along a direction toward the sun (the delivery route's
// own direction); nothing without the flare object.
void StartLensFlare(const float dir[3]);
