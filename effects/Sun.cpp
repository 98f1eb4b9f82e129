/*
 * Sets up a level's sun from its Level.dat and then keeps one frame close to a moving target.
 * CreateSun makes the object behind TheSun and must run before IgniteSun; UpdateSun steps it and
 * DestroySun frees it. Ignite makes up to three ambient lights, finds SunDir, has PlaceFrame build
 * the sun frame, and may start the sun rings. The Sun owns its lights and frames, while the scene
 * and its worlds are only borrowed.
 */
#include "effects/Sun.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "effects/EffectVectors.h"
#include "effects/SunRings.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bawrldob.h"

using namespace effectvec;

Sun *TheSun = nullptr;

namespace
{
// The CoronaAt and offset defaults' directions, for data that gives none.
constexpr VnV3d kCoronaAtDefault = {-0.83f, -0.30f, -0.63f};
constexpr VnV3d kOffsetDefault = {1.0f, 1.0f, 1.0f};
constexpr VnV3d kWorldUp = {0.0f, 1.0f, 0.0f};

VnV3d ReadVector(const char *section, const char *const keys[3], const char *const fallbacks[3],
                 const char *file)
{
    return {SunIniFloat(section, keys[0], fallbacks[0], file),
            SunIniFloat(section, keys[1], fallbacks[1], file),
            SunIniFloat(section, keys[2], fallbacks[2], file)};
}

// The unit vector along v, else along the fallback (logged).
VnV3d UnitOr(const VnV3d &v, const VnV3d &fallback, const char *what)
{
    VnV3d out;
    if (Normalise(v, &out))
        return out;
    Log("Sun: %s has no direction, the default's is used", what);
    Normalise(fallback, &out);
    return out;
}

VnFrame *CameraFrame(SCENE *scene)
{
    return scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
}
} // namespace

float SunIniFloat(const char *section, const char *key, const char *fallback, const char *file)
{
    char text[16];
    GetPrivateProfileString(section, key, fallback, text, sizeof text, file);
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // Text after a number is ignored, so "0.8x" reads as 0.8; the 1e30 bound keeps the cast to
    // float finite.
    if (end == text || !std::isfinite(v) || std::fabs(v) > 1e30)
    {
        Log("Sun: [%s] %s is not a number, %s used", section, key, fallback);
        return float(std::strtod(fallback, nullptr));
    }
    return float(v);
}

Sun::~Sun()
{
    // The order matches the slots given to MakeAmbient, so lights[i] and lightFrames[i] belong
    // together.
    VpLight **lights[3] = {&Ambient, &AmbientBD, &AmbientDff};
    for (int i = 0; i < 3; ++i)
    {
        VpLight *&light = *lights[i];
        if (light)
        {
            // The light leaves its world and lets go of its frame before it is destroyed, so
            // neither is left tied to a dead light. A world that still holds the light must
            // therefore exist when this runs.
            if (VpWorld *w = VpLightGetWorld(light))
                VpWorldRemoveLight(w, light);
            VpLightSetFrame(light, nullptr);
            VpLightDestroy(light);
        }
        light = nullptr;
        if (lightFrames[i])
            VnFrameDestroy(lightFrames[i]);
        lightFrames[i] = nullptr;
    }
    if (frame)
        VnFrameDestroy(frame);
    frame = nullptr;
}

VpLight *Sun::MakeAmbient(const char *colourSection, const char *fallback, uint8_t flags,
                          int32_t slot)
{
    const char *file = scene->levelDat;
    const VnRGBAReal colour = {SunIniFloat(colourSection, "Red", fallback, file),
                               SunIniFloat(colourSection, "Green", fallback, file),
                               SunIniFloat(colourSection, "Blue", fallback, file),
                               SunIniFloat(colourSection, "Alpha", fallback, file)};
    VpLight *light = VpLightCreate(vpLIGHTAMBIENT);
    // A frame is asked for only once there is a light, so a null f covers both failures and leaves
    // at most the light to free.
    VnFrame *f = light ? VnFrameCreate() : nullptr;
    if (!f)
    {
        if (light)
            VpLightDestroy(light);
        return nullptr;
    }
    VpLightSetColor(light, &colour);
    VpLightSetFlags(light, flags);
    if (VnFrame *camera = CameraFrame(scene))
        *VnFrameGetMatrix(f) = *VnFrameGetWorldMatrix(camera);
    VnFrameUpdateObjects(f);
    VpLightSetFrame(light, f);
    // The destructor frees the frame through this slot; adding the light to a world is left to the
    // caller.
    lightFrames[slot] = f;
    return light;
}

int32_t Sun::Ignite(SCENE *s)
{
    // Expects a fresh Sun from CreateSun: the light and frame pointers are set without releasing
    // older ones. With a scene the result is 1 even when a light or the frame could not be made.
    scene = s;
    if (!scene)
        return 0;
    Log("Igniting Sun");
    const char *dat = scene->levelDat;
    // A missing key counts as on. Without a world the light is still made and kept, and the
    // destructor frees it.
    if (GetPrivateProfileInt("Ambient", "AmbientOn", 1, dat))
    {
        Ambient = MakeAmbient("Ambient", "1.0", vpLIGHTLIGHTWORLD, 0);
        if (Ambient && scene->world)
        {
            Log("Creating Ambient");
            VpWorldAddLight(scene->world, Ambient);
            Log("Created Ambient");
        }
        else
            Log("No Ambient");
    }
    if (GetPrivateProfileInt("AmbientBD", "AmbientOn", 1, dat))
    {
        if (scene->backdropWorld)
        {
            AmbientBD = MakeAmbient("AmbientBD", "0.8", vpLIGHTLIGHTWORLD | vpLIGHTLIGHTATOMICS, 1);
            if (AmbientBD)
            {
                VpWorldAddLight(scene->backdropWorld, AmbientBD);
                Log("Created Ambient BD");
            }
            else
                Log("No AmbientBD");
        }
        else
            Log("No AmbientBD");
    }
    if (GetPrivateProfileInt("AmbientDff", "AmbientOn", 1, dat))
    {
        Log("*************   CREATING AMBITENT DFF **********************");
        // The profile functions take section names without case: AmbientDFF
        // and AmbientDff are one section.
        AmbientDff = MakeAmbient("AmbientDFF", "1.0", vpLIGHTLIGHTATOMICS, 2);
        if (AmbientDff && scene->world)
            VpWorldAddLight(scene->world, AmbientDff);
        else
            Log("No DFFAmbient");
    }

    char sunPath[kSceneFolderSize + 32];
    const int n = std::snprintf(sunPath, sizeof sunPath, "%slights\\sun.dff", scene->levelFolder);
    // snprintf returns the length the whole path needs, so a value at or above the buffer size
    // means a cut path, which must not be loaded.
    const bool pathFits = n > 0 && size_t(n) < sizeof sunPath;
    Log("******************************Looking for sun.dff at %s",
        pathFits ? sunPath : "(too long)");
    const int32_t flare = int32_t(GetPrivateProfileInt("Sun", "LensFlareOn", 0, dat));
    Log("lensFlareOn=%i", int(flare));

    bool haveDirection = false;
    // The direction has three sources: 2 reads CoronaAt, other values try sun.dff, and if that
    // gives none PlaceFrame falls back on the offset.
    if (flare == 2)
    {
        Log("***************  Using dat values for lens flare");
        static const char *const keys[3] = {"CoronaAt.x", "CoronaAt.y", "CoronaAt.z"};
        static const char *const fallbacks[3] = {"-0.83", "-0.30", "-0.63"};
        const VnV3d at =
            UnitOr(ReadVector("Sun", keys, fallbacks, dat), kCoronaAtDefault, "CoronaAt");
        // CoronaAt points away from the sun, so it is negated: the default (-0.83, -0.30, -0.63)
        // gives a SunDir of about (0.77, 0.28, 0.58).
        SunDir = Scale(at, -1.0f);
        Log("Lensflare offset = %f, %f, %f", double(SunDir.x), double(SunDir.y), double(SunDir.z));
        haveDirection = true;
    }
    else if (pathFits)
    {
        // The clump is loaded just for its frame's at vector and destroyed once the direction is
        // worked out.
        if (VpClump *clump = LoadClump(sunPath))
        {
            Log("Sun.dff detected.... ");
            VnFrame *f = VpClumpGetFrame(clump);
            VnV3d at;
            if (f && Normalise(VnFrameGetWorldMatrix(f)->at, &at))
            {
                SunDir = Scale(at, -1.0f);
                haveDirection = true;
            }
            else
                Log("Sun: sun.dff's frame has no direction, the offset is used");
            VpClumpDestroy(clump);
        }
    }
    // Must come before the rings start: if no direction was found above, SunDir is filled in here.
    PlaceFrame(dat, haveDirection);
    if (flare != 0 && TheSunRings)
        TheSunRings->Emit13(&SunDir);
    Ignited = 1;
    return 1;
}

void Sun::PlaceFrame(const char *dat, bool haveDirection)
{
    frame = VnFrameCreate();
    static const char *const keys[3] = {"X Offset", "Y Offset", "Z Offset"};
    static const char *const fallbacks[3] = {"1.0", "1.0", "1.0"};
    VnV3d offset =
        UnitOr(ReadVector("Sun", keys, fallbacks, dat), kOffsetDefault, "the sun offset");
    // Straight up or down the frame's right-vector would be undefined.
    if (offset.x == 0.0f && offset.z == 0.0f)
        offset.x = offset.y * 0.00001f;
    if (!haveDirection)
        SunDir = offset;
    // The default offset (1, 1, 1) is about 0.577 on each axis as a unit vector, so 1.155 here.
    SunOffset = Scale(offset, 2.0f);
    if (!frame)
        return;
    VnMatrix *m = VnFrameGetMatrix(frame);
    VnV3d at = Scale(offset, -1.0f), right;
    if (!Normalise(Cross(at, kWorldUp), &right))
        right = {1.0f, 0.0f, 0.0f};
    const VnV3d up = Cross(right, at);
    m->right = right;
    m->up = up;
    m->at = at;
    m->pos = SunOffset;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    Log("Sunsetup right=%f, %f, %f", double(right.x), double(right.y), double(right.z));
    Log("Sunsetup up=%f, %f, %f", double(up.x), double(up.y), double(up.z));
}

int32_t Sun::Update(const VnMatrix *target)
{
    VnFrame *camera = CameraFrame(scene);
    // A missing frame or camera, or a target position that is not finite, leaves the sun frame
    // where it was; the result is still 1.
    if (!target || !frame || !camera || !Finite(target->pos))
        return 1;
    const VnV3d p = target->pos;
    const VnV3d c = VnFrameGetWorldMatrix(camera)->pos;
    VnV3d sun = {0, 0, 0}, toCamera, v;
    Normalise(SunOffset, &sun);
    // A camera standing at the target gives no direction: the sun's alone.
    VnV3d sum = sun;
    // With the sun at (0, 1, 0) and the camera towards (1, 0, 0) the sum is (0.4, 1, 0), about
    // (0.37, 0.93, 0) as a unit vector, which puts the frame 0.74 across from the target and 1.86
    // above it.
    if (Normalise(Sub(c, p), &toCamera))
        sum = Add(sun, Scale(toCamera, 0.4f));
    if (!Normalise(sum, &v))
        v = sun;
    VnMatrix *m = VnFrameGetMatrix(frame);
    // Just the position changes; the axes set by PlaceFrame stay, so the light's direction does
    // not swing with the camera.
    m->pos = Add(p, Scale(v, 2.0f));
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    return 1;
}

int32_t CreateSun()
{
    delete TheSun;
    // A failed allocation leaves TheSun null and the result is still 1; IgniteSun then reports it
    // with 0.
    TheSun = new (std::nothrow) Sun();
    return 1;
}

int32_t IgniteSun(SCENE *scene)
{
    if (!TheSun)
    {
        Log("Sun: ignited before it was created");
        return 0;
    }
    return TheSun->Ignite(scene);
}

int32_t UpdateSun(const VnMatrix *target, float)
{
    return TheSun ? TheSun->Update(target) : 1;
}

int32_t DestroySun()
{
    delete TheSun;
    TheSun = nullptr;
    return 1;
}

const VnMatrix *SunFrameMatrix()
{
    // Ignite sets Ignited even when the frame could not be made, so both are tested.
    return TheSun && TheSun->Ignited && TheSun->frame ? VnFrameGetWorldMatrix(TheSun->frame)
                                                      : nullptr;
}
