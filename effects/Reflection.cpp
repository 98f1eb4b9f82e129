/*
 * Creates and frees the global reflection list. Its update does no work, and the destructor frees
 * whatever surfaces the list holds.
 */
#include "effects/Reflection.h"

#include <new>

#include "framework/base/Log.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/bawrldob.h"

Reflection *g_reflection = nullptr;

namespace
{
void DestroySurface(ReflectiveSurface *s)
{
    if (!s)
        return;
    if (s->camera)
    {
        // The camera leaves its world, frame and rasters before it is destroyed, so nothing refers
        // to a freed object. The frames and rasters are freed after it.
        if (VpWorld *w = VnCameraGetWorld(s->camera))
            VpWorldRemoveCamera(w, s->camera);
        VnCameraSetFrame(s->camera, nullptr);
        s->camera->frameBuffer = nullptr;
        s->camera->zBuffer = nullptr;
        VnCameraDestroy(s->camera);
    }
    for (VnFrame *f : s->frames)
        if (f)
            VnFrameDestroy(f);
    for (VnRaster *r : {s->raster, s->zRaster})
        if (r)
            VnRasterDestroy(r);
    // The clump is left alone.
    delete s;
}
} // namespace

Reflection::Reflection() : surfaces(kPtrArrayGrowShift) {}

Reflection::~Reflection()
{
    for (int32_t i = 0; i < surfaces.count; ++i)
        DestroySurface(surfaces.data[i]);
    surfaces.RemoveAll();
}

int32_t CreateReflection()
{
    // A second call keeps the existing list. The result is 1 even when the allocation fails and
    // the pointer stays null.
    if (!g_reflection)
        g_reflection = new (std::nothrow) Reflection();
    return 1;
}

int32_t UpdateReflection()
{
    // No code adds a surface: there is nothing to render.
    return 1;
}

int32_t DestroyReflection()
{
    Log("Destroying reflection class***************************");
    delete g_reflection;
    g_reflection = nullptr;
    return 1;
}
