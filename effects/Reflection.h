// The list of reflective surfaces created beside the rear-view mirror: each
// surface would render the world through a camera of its own into a raster
// shown on its clump. Nothing adds a surface yet, so the list stays empty and
// the reflection draws nothing; it is made, updated and destroyed with the
// scene's extra effects all the same.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"

struct VnCamera;
struct VnFrame;
struct VnRaster;
struct VpClump;

struct ReflectiveSurface
{
    VnCamera *camera = nullptr;
    VnFrame *frames[2] = {}; // the camera's and the surface's
    VnRaster *raster = nullptr;
    VnRaster *zRaster = nullptr;
    VpClump *clump = nullptr; // shows the raster; not the surface's own
};

class Reflection
{
  public:
    Reflection();
    ~Reflection();
    Reflection(const Reflection &) = delete;
    Reflection &operator=(const Reflection &) = delete;

    PtrArray<ReflectiveSurface *> surfaces;
    // Surfaces nearer or farther than these from the camera are not updated.
    float nearLimit = 0.0f;
    float farLimit = 100.0f;
};

// The one reflection list (null outside a level).
extern Reflection *g_reflection;

int32_t CreateReflection();
// Nothing to do while the list is empty, which it always is. 1.
int32_t UpdateReflection();
// Logs the destruction, frees every surface's camera, frames and rasters and
// the list. 1.
int32_t DestroyReflection();
