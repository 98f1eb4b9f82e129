// The sun: the level's three ambient lights from its Level.dat, the sun
// frame whose orientation gives the sunlight's direction (the shadows are
// cast along it) and, when the level asks for it, the start of the lens
// flare. Created, ignited, stepped and destroyed by the scene with its extra
// effects; reached through TheSun, null outside a level.
#pragma once

#include <cstdint>

#include "vnsdk/src/plcore/bamatrix.h"

class SCENE;
struct VnFrame;
struct VpLight;

class Sun
{
  public:
    Sun() = default;
    ~Sun();
    Sun(const Sun &) = delete;
    Sun &operator=(const Sun &) = delete;

    int32_t Ignite(SCENE *scene);
    // Keeps the sun frame 2 units from the target, towards the sun and a
    // little towards the camera.
    int32_t Update(const VnMatrix *target);

    SCENE *scene = nullptr;
    VnFrame *frame = nullptr;
    VnV3d SunDir = {0, 0, 0};      // from the world toward the sun
    VnV3d SunOffset = {0, 0, 0};   // the level's offset, normalised and doubled
    VpLight *Ambient = nullptr;    // lights the world
    VpLight *AmbientBD = nullptr;  // lights the backdrop world and its atomics
    VpLight *AmbientDff = nullptr; // lights atomics only
    VnFrame *lightFrames[3] = {};
    int32_t Ignited = 0;

  private:
    VpLight *MakeAmbient(const char *colourSection, const char *fallback, uint8_t flags,
                         int32_t slot);
    void PlaceFrame(const char *levelDat, bool haveDirection);
};

extern Sun *TheSun;

int32_t CreateSun();
int32_t IgniteSun(SCENE *scene);
// dt is accepted and not used.
int32_t UpdateSun(const VnMatrix *target, float dt);
int32_t DestroySun();
// The sun frame's world matrix for the shadows; null without an ignited sun.
const VnMatrix *SunFrameMatrix();
// A float of a Level.dat key, read as text of at most 15 characters; the
// default when the text is not a finite number.
float SunIniFloat(const char *section, const char *key, const char *fallback, const char *file);
