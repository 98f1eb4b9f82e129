/*
 * Builds, runs, draws and takes apart one game scene. Create reads the level's worlds and
 * textures, sets up the cameras and then adds physics, effects and objects; Step moves physics and
 * objects, Update works out camera values, fog and effects, and Render draws from them. The
 * cameras may be borrowed from the global camera functions, so ownership flags decide what is
 * freed, and CheckCameras drops cameras whose giver has gone. Optional game parts are reached
 * through hooks. Destroy takes the cameras out before the worlds they stand in, and textures go
 * after the worlds.
 */
#include "framework/Scene.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "framework/Actor.h"
#include "framework/AlphaAtomics.h"
#include "framework/CamFunctions.h"
#include "framework/Hooks.h"
#include "framework/InteractionMode.h"
#include "framework/Landscape.h"
#include "framework/LevelFiles.h"
#include "framework/LevelObjects.h"
#include "framework/LoadScreen.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/SceneStates.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/pvs/rppvs.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/tool/2d/gstate.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// The node-animation and skin plug-ins (the hierarchy binds skinned
// atomics) and the standard keyframe scheme, when the engine was started
// with them.
bool NodeAnimationAttached()
{
    // A negative offset means that the plug-in was not registered. Without the plug-ins the
    // helpers below return null, and LoadSkybox leaves the sky box standing still.
    return _vnPluginRegistryGetPluginOffset(&frameTKList, vpIDHANIMPLUGIN) >= 0 &&
           _vnPluginRegistryGetPluginOffset(&geometryTKList, vpIDSKINPLUGIN) >= 0 &&
           VtAnimGetInterpolatorInfo(vpHANIMSTDKEYFRAMETYPEID) != nullptr;
}

// The clump's animation hierarchy (the actors' helpers), when the engine
// runs the node-animation plug-in.
VpHAnimHierarchy *SkyboxFindHierarchy(VpClump *clump)
{
    return NodeAnimationAttached() ? SetupClumpHierarchy(clump) : nullptr;
}

VtAnimAnimation *SkyboxLoadAnimation(const char *path)
{
    return NodeAnimationAttached() ? VtAnimAnimationRead(path) : nullptr;
}

void SkyboxAttach(VpHAnimHierarchy *hierarchy, VtAnimAnimation *animation)
{
    if (!StartHierarchyAnim(hierarchy, animation, nullptr))
        Log("Skybox: the animation does not fit the sky box's nodes");
}

void SkyboxAdvance(VpHAnimHierarchy *hierarchy, float dt) { AdvanceHierarchyAnim(hierarchy, dt, 1.0f, nullptr); }

void SkyboxDestroyAnimation(VtAnimAnimation *animation) { VtAnimAnimationDestroy(animation); }

// Filled by position, so the order must match the members of SkyboxAnimationFunctions.
const SkyboxAnimationFunctions kToolkitSkyboxAnimation = {SkyboxFindHierarchy, SkyboxLoadAnimation, SkyboxAttach,
                                                          SkyboxAdvance, SkyboxDestroyAnimation};
// The set in use. DestroySkybox frees an animation with whatever set is here at that moment, so
// change it only while no sky box animation is loaded.
SkyboxAnimationFunctions g_skyboxAnimation = kToolkitSkyboxAnimation;

constexpr float kFogDistanceDefault = 100.0f;
constexpr float kFogDensityDefault = 0.05f;
// The world's vertex data for lightmaps.
constexpr VnUInt32 kWorldLightmapData = 0x80;
constexpr VnUInt32 kWorldRenderFlags = 0x20 | 0x40;


// The folder is chosen by a pointer to member, so one check of g_manager serves the different
// folder arrays.
const char *ManagerFolder(char (MANAGER::*folder)[kManagerFolder])
{
    return g_manager ? g_manager->*folder : "";
}

// A path of the form "<folder><rest>" with snprintf; false when it does not
// fit (the output is then empty).
bool Format(char *out, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
bool Format(char *out, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted to write, without the terminator. A text of 64
    // characters for a 64-byte buffer returns 64 and is refused, since the terminator has no room.
    if (n < 0 || size_t(n) >= size)
    {
        out[0] = 0;
        return false;
    }
    return true;
}

int32_t IniInt(const char *section, const char *key, int32_t fallback, const char *file)
{
    return int32_t(GetPrivateProfileInt(section, key, fallback, file));
}

// A number read as text, its default when it is not a finite number.
float IniFloat(const char *section, const char *key, const char *fallback, const char *file)
{
    char text[64];
    GetPrivateProfileString(section, key, fallback, text, sizeof text, file);
    char *end = nullptr;
    // Read as a float: 1e39 is a finite double but no float.
    const float v = std::strtof(text, &end);
    // An end pointer still at the start means that no number was read. Text after a number is let
    // through: "100abc" gives 100. A value such as 1e39 overflows to infinity and takes the
    // default.
    if (end == text || !std::isfinite(v))
    {
        Log("Level Dat: [%s] %s is not a number, %s used", section, key, fallback);
        return float(std::strtod(fallback, nullptr));
    }
    return v;
}

// A colour channel held to a byte.
uint8_t IniChannel(const char *section, const char *key, const char *fallback, const char *file)
{
    char text[64];
    GetPrivateProfileString(section, key, fallback, text, sizeof text, file);
    // The fallback stands in for a missing key only; text that is no number reads as 0. Out of
    // range, -5 becomes 0 and 300 becomes 255.
    const long v = std::strtol(text, nullptr, 10);
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

VpMaterial *PaintGreen(VpMaterial *material, void *)
{
    const VnRGBA green = {0, 255, 0, 255};
    VpMaterialSetColor(material, &green);
    return material;
}

// The data is a counter the caller must set to zero first, as LoadLevel does.
VpWorldSector *CountSector(VpWorldSector *sector, void *data)
{
    ++*static_cast<int32_t *>(data);
    return sector;
}

// Asked before the PVS calls in LoadLevel and Render, which need the plug-in's data on the world.
bool PvsAttached() { return _vnPluginRegistryGetPluginOffset(&worldTKList, vpIDPVS) >= 0; }

// Puts the camera into the world that is to be drawn. It is taken out of the first world only if
// it really stands there. Render calls this in pairs, to the other world and back, so that the
// camera ends in the main world.
void MoveCamera(VnCamera *camera, VpWorld *from, VpWorld *to)
{
    if (from && VnCameraGetWorld(camera) == from)
        VpWorldRemoveCamera(from, camera);
    if (to)
        VpWorldAddCamera(to, camera);
}

// Gives a camera a new frame, and a raster of its own when asked; null (the
// frame taken back) when the frame cannot be made.
VnCamera *GiveFrameAndRasters(VnCamera *camera, int32_t width, int32_t height, bool ownRaster, bool depth)
{
    VnFrame *frame = VnFrameCreate();
    if (!frame)
        return nullptr;
    VnCameraSetFrame(camera, frame);
    if (ownRaster)
    {
        // The rasters are not checked here; CreateCamera tests for both and undoes the camera if
        // one is missing.
        camera->frameBuffer = VnRasterCreate(width, height, 0, vnRASTERTYPECAMERA);
        if (depth)
            camera->zBuffer = VnRasterCreate(width, height, 0, vnRASTERTYPEZBUFFER);
    }
    return camera;
}

// One camera with its own frame; a raster of its own when asked.
VnCamera *MakeCamera(int32_t width, int32_t height, bool ownRaster, bool depth)
{
    VnCamera *camera = VnCameraCreate();
    if (!camera)
        return nullptr;
    // A camera without a frame is useless to the scene, and since it was made just above, it is
    // destroyed here.
    if (!GiveFrameAndRasters(camera, width, height, ownRaster, depth))
    {
        VnCameraDestroy(camera);
        return nullptr;
    }
    return camera;
}

// Takes the camera out of its world and frees its frame (and its rasters
// when it owns them); the camera object itself only when the scene made it.
void DestroyCamera(VnCamera *camera, bool ownRasters, bool ownCamera)
{
    if (!camera)
        return;
    if (VpWorld *w = VnCameraGetWorld(camera))
        VpWorldRemoveCamera(w, camera);
    if (VnFrame *frame = VnCameraGetFrame(camera))
    {
        // The frame is detached first, so the camera does not point at a destroyed frame. For a
        // borrowed camera the empty frame also shows the next scene that it is free to take.
        VnCameraSetFrame(camera, nullptr);
        VnFrameDestroy(frame);
    }
    if (ownRasters)
    {
        if (camera->frameBuffer)
            VnRasterDestroy(camera->frameBuffer);
        if (camera->zBuffer)
            VnRasterDestroy(camera->zBuffer);
    }
    // Cleared even when not owned: a borrowed camera lives on and must not point at rasters freed
    // above, and the secondary camera only shared its raster.
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    if (ownCamera)
        VnCameraDestroy(camera);
}
} // namespace

// A missing file is only logged. The keys then take their defaults: fog off, distance 100 and
// density 0.05.
LevelFog ReadLevelFog(const char *levelDat)
{
    LevelFog fog;
    if (!WinFileExists(levelDat))
        Log("Level Dat %s not found: default fog", levelDat);
    fog.on = IniInt("Fog", "On", 0, levelDat);
    fog.distance = IniFloat("Fog", "FogDistance", "100.0", levelDat);
    fog.density = IniFloat("Fog", "FogDensity", "0.05", levelDat);
    return fog;
}

LevelView ReadLevelView(const char *levelDat)
{
    LevelView view;
    if (!WinFileExists(levelDat))
        Log("Level Dat %s not found: default clip and colours", levelDat);
    view.clip = IniInt("General", "Clip", 300, levelDat);
    view.clearColour[0] = IniChannel("General", "ClipRed", "255", levelDat);
    view.clearColour[2] = IniChannel("General", "ClipBlue", "255", levelDat);
    view.clearColour[1] = IniChannel("General", "ClipGreen", "255", levelDat);
    const uint32_t red = IniChannel("Fog", "FogRed", "128", levelDat);
    const uint32_t blue = IniChannel("Fog", "FogBlue", "128", levelDat);
    const uint32_t green = IniChannel("Fog", "FogGreen", "128", levelDat);
    const uint32_t alpha = IniChannel("Fog", "FogAlpha", "128", levelDat);
    // Packed with alpha in the top byte, then red, green and blue: 128, 255, 0, 16 gives
    // 0x80FF0010. The channels are held as unsigned 32-bit values, because shifting a large alpha
    // by 24 would overflow a signed int.
    view.fogColour = alpha << 24 | red << 16 | green << 8 | blue;
    return view;
}

// The manager's detail level, which the options menu changes.
int32_t SceneDetailLevel() { return g_detailLevel < 0 ? 0 : g_detailLevel > 2 ? 2 : g_detailLevel; }
// Clamped here and again when read, so a value written straight to g_detailLevel stays in range
// for the readers: 7 reads as 2.
void SetSceneDetailLevel(int32_t level) { g_detailLevel = level < 0 ? 0 : level > 2 ? 2 : level; }

// Null puts the toolkit's own functions back.
void SetSkyboxAnimationFunctions(const SkyboxAnimationFunctions *functions)
{
    g_skyboxAnimation = functions ? *functions : kToolkitSkyboxAnimation;
}

// Goes through CheckCameras, so the caller gets null and not a camera that went away with its
// giver.
VnCamera *SceneModeCamera(InteractionMode *mode) { return mode && mode->scene ? mode->scene->CheckCameras() : nullptr; }

// CreateCamera notes in camerasGiver who lent the camera. If g_camFunctions is now something else,
// the lent cameras are gone, and the pointers are dropped without being touched. Update, Render
// and Destroy call this before they use the cameras.
VnCamera *SCENE::CheckCameras()
{
    // The camera functions free their cameras (frames and rasters too) when
    // they go; a scene still holding them must forget them, not free them
    // again.
    if (camera && !cam.ownsCamera && g_camFunctions != camerasGiver)
    {
        Log("Scene: the camera functions went before the scene, its cameras with them");
        camera = nullptr;
        if (!cam.ownsSecondary)
            secondaryCamera = nullptr;
        else if (secondaryCamera)
            secondaryCamera->frameBuffer = nullptr; // it shared the game camera's raster
        camerasGiver = nullptr;
    }
    return camera;
}

SCENE::SCENE() { ScenePhysicsInit(&physics, 0); }

SCENE::~SCENE()
{
    // Whatever a failed Create made is released here too.
    if (world || camera || levelTextures || spareTextures || physics.universe || backdropWorld || trapWorld ||
        skybox || loadScreen || owns2D || cameraSectorData)
        Destroy();
    delete ownCams;
}

// Returns 0, the failure result, so that a caller can log and give up in one statement.
int32_t SCENE::Error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LogOwnedError("SCENE", format, args);
    va_end(args);
    return 0;
}

void SCENE::StepLoadScreen()
{
    if (loadScreen)
        loadScreen->Step(1);
}

// Builds the scene in dependent steps: world, cameras, 2D layer, load screen, physics, effects,
// objects. The first step that fails returns 0 and leaves what was already made for the destructor
// to release. An older world is destroyed first.
int32_t SCENE::Create(const char *folder, int32_t backdrop, int32_t physicsWanted, int32_t particles,
                      int32_t effects, int32_t reduced, const char *loadScreenName, int32_t no2D)
{
    Log("Scene create");
    fadeDelay = fadeFlipTimer = fadeReversed = 0.0f;
    firstRender = 1;
    if (world)
        Destroy();
    {
        // The other camera settings start afresh, but these two flags are carried over, because
        // CheckCameras and DestroyCameras read them to tell whose cameras the scene holds.
        const int32_t ownsCamera = cam.ownsCamera, ownsSecondary = cam.ownsSecondary;
        cam = SceneCameraState();
        cam.ownsCamera = ownsCamera;
        cam.ownsSecondary = ownsSecondary;
    }
    noLevel = folder ? 0 : 1;
    backdropOn = backdrop;
    // Without a level there is no landscape for the physics to stand on.
    physicsOn = physicsWanted && folder ? 1 : 0;
    particlesOn = particles;
    effectsOn = effects;
    reducedObjects = reduced;
    effectsShown = particles;
    Format(surfacesDat, sizeof surfacesDat, "%s\\Surfaces.dat", ManagerFolder(&MANAGER::levelsFolder));
    // Points at the levels folder for now. LoadLevel replaces it with the file in the level's own
    // folder before fog and view are read.
    Format(levelDat, sizeof levelDat, "%s\\Level.dat", ManagerFolder(&MANAGER::levelsFolder));
    Log("SDat %s", surfacesDat);
    ScenePhysicsInit(&physics, physicsOn);
    ReadSurfaces(surfacesDat, physics.surfaces);
    backdropWorld = nullptr;
    skyboxVisible = 1;

    if (folder ? !LoadLevel(folder) : !CreateWorld())
        return 0;
    // The camera keeps in front of the main world's walls.
    GiveCameraCollisionTrees(world);
    int32_t width = g_manager ? g_manager->screenWidth : 0;
    int32_t height = g_manager ? g_manager->screenHeight : 0;
    if (width <= 0 || height <= 0)
    {
        Log("Scene: no screen size, 800 x 600 used");
        width = 800;
        height = 600;
    }
    if (!CreateCamera(width, height, 1))
        return 0;
    char particlesFolder[kScenePathSize];
    Format(particlesFolder, sizeof particlesFolder, "%s\\particles\\", ManagerFolder(&MANAGER::texturesFolder));
    // The gun sight's overlay; a missing texture is only a log line.
    if (g_camFunctions)
        g_camFunctions->LoadCrosshairs(particlesFolder);
    if (!no2D && g_manager)
    {
        // The 2D layer is started on the game camera, so this has to follow CreateCamera. owns2D
        // makes Destroy shut the layer down again.
        g_manager->Activate(camera);
        // The 2D layer moves out to the game camera's near plane (1.1), a
        // hair beyond it: exactly on the plane, rounding clips it away.
        Vt2dDeviceSetLayerDepth(1.1f * 1.001f);
        owns2D = 1;
    }
    if (loadScreenName)
    {
        loadScreen = new LoadScreen(camera);
        loadScreen->Load(loadScreenName);
        StepLoadScreen();
    }
    if (physicsOn)
    {
        if (!InitialiseKarma(&physics))
            return 0;
        // The physics stand on the trap world when the level has one, otherwise on the drawn
        // world. The source is kept as a member because DestroyLevel has to free it after the
        // physics.
        landscapeSource = WorldLandscapeCreate(trapWorld ? trapWorld : world);
        const LandscapeSource source = WorldLandscapeSourceOf(landscapeSource);
        if (!landscapeSource || !InitialiseLandscape(&physics, &source))
            return 0;
    }
    StepLoadScreen();
    if (particlesOn)
    {
        HookParticleSetup(this);
        HookCall(Hooks().createShadows, "createShadows", this);
    }
    StepLoadScreen();
    if (effectsOn)
    {
        HookCall(Hooks().createMirror, "createMirror", this);
        HookCall(Hooks().createReflection, "createReflection", this);
        HookCall(Hooks().createSun, "createSun", this);
    }
    StepLoadScreen();
    if (!noLevel)
    {
        Log("Loading Objects");
        CreateObjects(this, levelFolder);
    }
    StepLoadScreen();
    SelectCameraMode(11, nullptr);
    if (effectsOn)
        HookCall(Hooks().igniteSun, "igniteSun", this);
    VnImageSetPath(particlesFolder);
    Log("Setting upcam data");
    cameraSectorData = nullptr;
    // The room is sized by the sector count LoadLevel took. It belongs to the camera, so the scene
    // only forgets this pointer and does not free it.
    if (!noLevel && worldSectorCount > 0)
        cameraSectorData = VnCameraReserveSectors(camera, worldSectorCount);
    Log("setup ok ");
    return 1;
}

int32_t SCENE::LoadLevel(const char *folder)
{
    if (!folder)
        return 0;
    const size_t n = std::strlen(folder);
    // levelFolder is kept with a separator at its end, since the file names below are joined
    // straight onto it: "Levels\\City" becomes "Levels\\City\\" and then
    // "Levels\\City\\world.bsp". Both kinds of slash count as an end.
    const bool ends = n > 0 && (folder[n - 1] == '\\' || folder[n - 1] == '/');
    if (!Format(levelFolder, sizeof levelFolder, "%s%s", folder, ends ? "" : "\\"))
        return Error("LoadLevel: Could not create World");
    char path[kScenePathSize];
    Format(path, sizeof path, "%s\\", ManagerFolder(&MANAGER::texturesFolder));
    VnImageSetPath(path);
    Format(levelDat, sizeof levelDat, "%sLevel.dat", levelFolder);
    Log("Level Dat %s", levelDat);

    // Only the scene's own dictionaries are made and freed here: the current
    // one may belong to another mode or hold the sprites' textures.
    Format(path, sizeof path, "%sWorld.txd", levelFolder);
    if (VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path))
    {
        if (VnStreamFindChunk(s, vnCHUNKTEXDICTIONARY, nullptr, nullptr))
            levelTextures = VnTexDictionaryStreamRead(s);
        VnStreamClose(s, nullptr);
    }
    if (!levelTextures)
    {
        Log("No level textures read from %s: an empty dictionary", path);
        // Kept apart from levelTextures, yet freed with it in DestroyLevel. Either way a
        // dictionary of this scene is current while the worlds are read.
        spareTextures = VnTexDictionaryCreate();
    }
    VnTexDictionarySetCurrent(levelTextures ? levelTextures : spareTextures);

    trapVisible = 0;
    WorldFileResult result;
    Format(path, sizeof path, "%strap.bsp", levelFolder);
    // The trap world is optional, and failing to load it is only logged. When present it gives the
    // physics their ground and the scene its box, and it switches the backdrop off.
    trapWorld = LoadWorldFile(path, &result);
    if (trapWorld)
    {
        Log("Loaded Level %s", path);
        VpWorldForAllMaterials(trapWorld, PaintGreen, nullptr);
    }
    else
        Log(result == WorldFileResult::NoStream ? "No stream in load world" : "No chounk found in load world");

    Format(path, sizeof path, "%sworld.bsp", levelFolder);
    // Unlike the trap world and the backdrop file, the main world must load, or the level fails.
    world = LoadWorldFile(path, &result);
    if (!world)
    {
        Log(result == WorldFileResult::NoStream ? "No stream in load world" : "No chounk found in load world");
        return Error("LoadLevel: Could not create World");
    }
    Log("Loaded Level %s", path);
    if (!(world->flags & kWorldLightmapData))
        Log("No vert info for lightmaps in world");
    worldHasPVS = PvsAttached() ? VpPVSQuery(world) : 0;
    world->renderOrder = 1;
    Log(worldHasPVS ? "World has PVS" : "No PVS Data Found in World");
    world->flags |= kWorldRenderFlags;

    // CreateEmptyWorld below gets this box for a backdrop without a file.
    const VnBBox &box = (trapWorld ? trapWorld : world)->boundingBox;
    worldBoxMax[0] = box.sup.x, worldBoxMax[1] = box.sup.y, worldBoxMax[2] = box.sup.z;
    worldBoxMin[0] = box.inf.x, worldBoxMin[1] = box.inf.y, worldBoxMin[2] = box.inf.z;
    if (trapWorld)
        backdropOn = 0;

    if (backdropOn)
    {
        Format(path, sizeof path, "%sbackdrop.bsp", levelFolder);
        backdropWorld = LoadWorldFile(path, &result);
        if (backdropWorld)
        {
            Log("Loaded Backdrop %s", path);
            backdropWorld->renderOrder = 1;
            Log("No PVS Data Found in Backdrop");
        }
        else
        {
            // A missing backdrop file is replaced by an empty world of the level's size. Render
            // still has a backdrop pass then, in which the sky box is drawn.
            backdropWorld = CreateEmptyWorld(worldBoxMax, worldBoxMin);
            if (!backdropWorld)
                return Error("LoadLevel: Could not create Backdrop");
            Log("Created Backdrop");
        }
    }

    const LevelFog fog = ReadLevelFog(levelDat);
    fogOn = fog.on;
    fogDistance = fog.distance;
    fogDensity = fog.density;
    // Reset first because CountSector adds to what is there, and a scene can load a second level.
    worldSectorCount = 0;
    VpWorldForAllWorldSectors(world, CountSector, &worldSectorCount);
    return 1;
}

int32_t SCENE::CreateWorld()
{
    Format(levelDat, sizeof levelDat, "%s\\Level.dat", ManagerFolder(&MANAGER::levelsFolder));
    Format(levelFolder, sizeof levelFolder, "%s\\", ManagerFolder(&MANAGER::levelsFolder));
    const float boxMax[3] = {100, 100, 100};
    const float boxMin[3] = {-100, -100, -100};
    world = CreateEmptyWorld(boxMax, boxMin);
    if (!world)
        return Error("CreateWorld: Could not Create World");
    std::memcpy(worldBoxMax, boxMax, sizeof worldBoxMax);
    std::memcpy(worldBoxMin, boxMin, sizeof worldBoxMin);
    worldHasPVS = 0;
    fogOn = 0;
    fogDistance = kFogDistanceDefault;
    fogDensity = kFogDensityDefault;
    worldSectorCount = 1;
    return 1;
}

int32_t SCENE::CreateCamera(int32_t width, int32_t height, int32_t withDepth)
{
    if (width <= 0 || height <= 0)
        return Error("CreateCamera: Could Not Create Camera");
    // The camera functions' cameras, unless another scene has them (a frame
    // is attached); the camera functions free them.
    VnCamera *given = g_camFunctions ? g_camFunctions->GameCamera : nullptr;
    if (given && VnCameraGetFrame(given))
    {
        Log("CreateCamera: the game camera is in use, this scene makes its own");
        given = nullptr;
    }
    camera = given ? GiveFrameAndRasters(given, width, height, true, withDepth != 0)
                   : MakeCamera(width, height, true, withDepth != 0);
    // Recorded before the checks below, because the failure path needs it to decide whether the
    // camera object itself may be destroyed or only stripped and handed back.
    cam.ownsCamera = given ? 0 : 1;
    camerasGiver = given ? g_camFunctions : nullptr;
    if (!camera || !camera->frameBuffer || (withDepth && !camera->zBuffer))
    {
        DestroyCamera(camera, true, cam.ownsCamera != 0);
        camera = nullptr;
        return Error("CreateCamera: Could Not Create Camera");
    }
    VpWorldAddCamera(world, camera);
    // Create places the 2D layer just beyond this distance, so the two values have to change
    // together.
    VnCameraSetNearClipPlane(camera, 1.1f);

    const LevelView view = ReadLevelView(levelDat);
    // The level's own clip counts at detail 2 only. Detail 1 takes 600; detail 0 takes 400, which
    // SetFarClip halves to 200.
    float clip = float(view.clip);
    const int32_t detail = SceneDetailLevel();
    if (detail == 1)
        clip = 600.0f;
    else if (detail == 0)
        clip = 400.0f;
    SetFarClip(clip);

    // Three bytes only: the fourth, which Render passes on as alpha, keeps its value.
    std::memcpy(clearColour, view.clearColour, 3);
    fogColour = view.fogColour;
    // fogOn and fogDistance come from the level, so the world must be loaded before the camera is
    // made.
    if (fogOn)
        camera->fogPlane = fogDistance;
    // The window's height follows the screen's shape: at 800 x 600 the aspect is 0.75 and the
    // height is 0.590625.
    const float aspect = float(height) / float(width);
    const VnV2d window = {0.7875f, 0.7875f * aspect};
    VnCameraSetViewWindow(camera, &window);

    // Borrowed only when the game camera was borrowed too, so that the one camerasGiver answers
    // for both in CheckCameras. One with a frame is in use elsewhere.
    VnCamera *second = g_camFunctions && !cam.ownsCamera ? g_camFunctions->ScreenCamera : nullptr;
    if (second && VnCameraGetFrame(second))
        second = nullptr;
    secondaryCamera = second ? GiveFrameAndRasters(second, width, height, false, false)
                             : MakeCamera(width, height, false, false);
    cam.ownsSecondary = second ? 0 : 1;
    if (!secondaryCamera)
        return Error("CreateCamera: Could Not Create Camera");
    // Both cameras draw into one raster. The game camera owns it, and DestroyCameras therefore
    // never frees it through this one.
    secondaryCamera->frameBuffer = camera->frameBuffer;
    VnCameraSetNearClipPlane(secondaryCamera, 1.0f);
    VnCameraSetFarClipPlane(secondaryCamera, 100.0f);
    const VnV2d small = {0.56875f, 0.56875f * aspect};
    VnCameraSetViewWindow(secondaryCamera, &small);

    char path[kScenePathSize];
    Format(path, sizeof path, "%s\\particles\\", ManagerFolder(&MANAGER::texturesFolder));
    VnImageSetPath(path);
    return 1;
}

// Keeps the distance at 100 or more: a clip of 50 becomes 100, and at detail 0 a distance of 150
// is halved to 75 and then raised to 100. The test is written so that a value that is not a number
// also ends at 100.
void SCENE::SetFarClip(float distance)
{
    farClip = distance;
    if (SceneDetailLevel() == 0)
        farClip *= 0.5f;
    if (!(farClip >= 100.0f))
        farClip = 100.0f;
    if (camera)
        VnCameraSetFarClipPlane(camera, farClip);
}

// Returns 0 for a refused name or a missing model. A missing hierarchy or animation still returns
// 1, and the sky box then stands still.
int32_t SCENE::LoadSkybox(const char *name, int32_t withFogFade)
{
    if (!name || !NameStaysInFolder(name))
        return Error("Could not load skybox %s", name ? name : "(none)");
    if (withFogFade)
    {
        // With this set ApplyFog takes the faded density, which Update works out while fogFading
        // is on.
        useFadedFog = 1;
        fogFading = 1;
        fadeLevel = 0.0f;
        HookCall(Hooks().startRain, "startRain", this);
    }
    skyboxVisible = 1;
    Log("Loading Skybox");
    const char *models = ManagerFolder(&MANAGER::modelsFolder);
    char path[kScenePathSize];
    Format(path, sizeof path, "%s\\Skybox\\%s\\", models, name);
    // The image path is one setting shared by the loaders, so Create, LoadLevel, CreateCamera and
    // this method each set it for themselves.
    VnImageSetPath(path);
    Log("**************           Skybox=%s", name);
    DestroySkybox(); // a second sky box replaces the first
    Format(path, sizeof path, "%s\\Skybox\\%s\\SkyBox.dff", models, name);
    skybox = LoadClumpFile(path);
    if (!skybox)
        return Error("Could not load skybox %s", name);
    Log("Loaded Skybox %s", name);
    if (!g_skyboxAnimation.findHierarchy || !g_skyboxAnimation.load || !g_skyboxAnimation.attach)
    {
        Log("Skybox %s: no animation toolkit yet, the sky box stands still", name);
        return 1;
    }
    skyboxHierarchy = g_skyboxAnimation.findHierarchy(skybox);
    if (!skyboxHierarchy)
    {
        Log("Could not find hierarchy %s", name);
        return 1;
    }
    Format(path, sizeof path, "%s\\Skybox\\%s\\SkyBox.anm", models, name);
    skyboxAnimation = g_skyboxAnimation.load(path);
    if (!skyboxAnimation)
    {
        Log("Could not load Anim %s", path);
        return 1;
    }
    g_skyboxAnimation.attach(skyboxHierarchy, skyboxAnimation);
    return 1;
}

int32_t SCENE::Step(float dt)
{
    // Physics go first, so the objects are stepped after the bodies have moved.
    if (physicsOn)
        StepKarma(&physics, dt);
    StepObjects(dt);
    return 1;
}

int32_t SCENE::Update(VpClump *target, float dt)
{
    CheckCameras();
    const bool mirrorShows = Hooks().mirrorShown && Hooks().mirrorShown();
    if (camera && VnCameraGetFrame(camera))
    {
        const VnMatrix *m = VnFrameGetWorldMatrix(VnCameraGetFrame(camera));
        const float pos[3] = {m->pos.x, m->pos.y, m->pos.z};
        const float at[3] = {m->at.x, m->at.y, m->at.z};
        // The rectangle lies on the x and z axes around a spot ahead of the camera. From the
        // origin looking along +z it is 52, -52, 97, -7; with the mirror shown it is 75, -75, 100,
        // -50, which takes in more of what lies behind.
        const float back = mirrorShows ? 5.0f : 15.0f;
        const float ahead = mirrorShows ? 25.0f : 45.0f;
        const float half = mirrorShows ? 75.0f : 52.0f;
        for (int k = 0; k < 3; ++k)
        {
            cameraAt[k] = at[k];
            lookPoint[k] = pos[k] + 5.0f * at[k];
            eyePoint[k] = pos[k] - back * at[k];
        }
        const float cx = pos[0] + ahead * at[0], cz = pos[2] + ahead * at[2];
        viewRect[0] = cx + half;
        viewRect[1] = cx - half;
        viewRect[2] = cz + half;
        viewRect[3] = cz - half;
    }
    if (fogFading)
    {
        // When the flip timer runs out, the fade turns round and starts over at its full length.
        // The timer is then no longer above zero, so this happens once per setting.
        if (fadeFlipTimer > 0.0f)
        {
            fadeFlipTimer -= dt;
            if (fadeFlipTimer <= 0.0f)
            {
                fadeReversed = fadeReversed != 0.0f ? 0.0f : 1.0f;
                fadeRemaining = fadeTotal;
            }
        }
        if (fadeDelay > 0.0f)
            fadeDelay -= dt;
        else
            fadeRemaining = std::fmax(0.0f, fadeRemaining - dt);
        // A fade of no length has already run its course.
        float f = fadeTotal > 0.0f ? 1.0f - fadeRemaining / fadeTotal : 1.0f;
        if (fadeReversed != 0.0f)
            f = 1.0f - f;
        fadedFogDensity = fogDensity * fogScale * f;
        fadedFogDistance = ((farClip - fogDistance) * (1.0f - f) + fogDistance) * fogScale;
        if (camera)
            camera->fogPlane = fadedFogDistance;
        // A fade switches the fog on even in a level that had none. ApplyFog still draws nothing
        // unless FirstFrameSetup found a fog type that works.
        fogOn = 1;
        fadeLevel = f * fogScale * 6.0f;
    }
    UpdateObjects(dt);
    if (effectsOn)
    {
        VpClump *cab = Hooks().cabInterior ? Hooks().cabInterior() : nullptr;
        const bool fromCab = inCabView || mirrorShows;
        // The cab's interior is taken out of its world while the mirror is drawn, so that it does
        // not show up in it. Afterwards it goes into the main world, where the normal view needs
        // it.
        if (cab && fromCab && VpClumpGetWorld(cab))
            VpWorldRemoveClump(VpClumpGetWorld(cab), cab);
        HookCall(Hooks().renderMirror, "renderMirror", this, target, dt, int32_t(inCabView && !mirrorOff));
        if (cab && fromCab && !VpClumpGetWorld(cab) && world)
            VpWorldAddClump(world, cab);
        if (cameraMode > 5 && (frameCounter == 0 || frameCounter == 10 || frameCounter == 20))
            HookCall(Hooks().updateReflection, "updateReflection", this);
        const VnMatrix *targetMatrix =
            target && VpClumpGetFrame(target) ? VnFrameGetMatrix(VpClumpGetFrame(target)) : nullptr;
        HookCall(Hooks().updateSun, "updateSun", this, targetMatrix);
    }
    if (particlesOn)
    {
        HookParticleUpdateAll(this, dt);
        if (cameraMode > 5)
            HookCall(Hooks().updateShadows, "updateShadows", this, dt);
    }
    if (skyboxAnimation && skyboxHierarchy)
    {
        // The sky-box blend: it holds while its hold time runs down, and plays
        // on only while its direction is set.
        if (skyboxHoldTime > 0.0f)
            skyboxHoldTime -= dt;
        else if (skyboxDirection && g_skyboxAnimation.advance)
            g_skyboxAnimation.advance(skyboxHierarchy, dt * 0.2f);
    }
    // At 31 the counter goes back to 1, so from then on it runs from 1 to 30, and the tests for 10
    // and 20 above each hit once in 30 updates.
    if (++frameCounter > 30)
        frameCounter -= 30;
    return 1;
}

// Runs inside the first camera update and finds out what fog the device can draw. Render asks for
// the fog choice in the backdrop pass, and in the main pass only if there is no backdrop.
void SCENE::FirstFrameSetup(int32_t chooseFog)
{
    SceneSetCullMode(2);
    firstRender = 0;
    if (!fogOn || !chooseFog)
        return;
    // Exponential when the device draws fog at all; the device takes the
    // three types alike once fog itself works.
    if (!SceneSetFogEnable(1))
    {
        Log("Scene: the device draws no fog, fog off");
        fogOn = 0;
        fogTypeWorks = 0;
        return;
    }
    static const int32_t preference[kSceneFogTypes] = {1, 2, 0}; // exponential, squared, linear
    fogTypeWorks = 0;
    for (int32_t type : preference)
        if (SceneSetFogType(type + 1))
        {
            fogTypeIndex = type;
            fogTypeWorks = 1;
            break;
        }
    // Fog was on just for the trial; ApplyFog switches it on for each pass.
    SceneSetFogEnable(0);
    if (!fogTypeWorks)
        fogOn = 0;
}

void SCENE::ApplyFog()
{
    if (!fogOn || !fogTypeWorks)
        return;
    SceneSetFogEnable(1);
    SceneSetFogType(fogTypeIndex + 1);
    SceneSetFogColour(fogColour);
    SceneSetFogDensity(useFadedFog ? fadedFogDensity : fogDensity);
}

void SCENE::DrawSkybox()
{
    if (!skybox || !skyboxVisible)
        return;
    // Depth is off so that the box, which sits right around the camera, cannot hide the world. For
    // the same reason it has to be drawn before the world, as both passes do.
    SceneSetDepth(0);
    VpClumpRender(skybox);
    SceneSetDepth(1);
}

// Draws in a fixed order: sky box and backdrop, main world, alpha atomics, effects, mirror and
// last the trap world. Without a camera or a world it draws nothing and still returns 1.
int32_t SCENE::Render(float, int32_t clear)
{
    if (!CheckCameras() || !world)
        return 1;
    if (clear)
    {
        VnRGBA colour = {clearColour[0], clearColour[1], clearColour[2], clearColour[3]};
        VnCameraClear(camera, &colour, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
    }
    if (wireframe)
        SceneSetWireframe(1);
    VnFrame *eye = VnCameraGetFrame(camera);
    if (skybox && eye && VpClumpGetFrame(skybox))
    {
        VnFrame *sky = VpClumpGetFrame(skybox);
        // The box follows the camera's position but not its turning, so the viewer cannot get
        // nearer to the sky. The matrix is written directly, so the two calls after it tell the
        // matrix and the frame's objects about the change.
        VnFrameGetMatrix(sky)->pos = VnFrameGetWorldMatrix(eye)->pos;
        VnMatrixUpdate(VnFrameGetMatrix(sky));
        VnFrameUpdateObjects(sky);
    }

    if (backdropOn && backdropWorld)
    {
        MoveCamera(camera, world, backdropWorld);
        if (VnCameraBeginUpdate(camera))
        {
            if (firstRender)
                FirstFrameSetup(1);
            ApplyFog();
            DrawSkybox();
            VpWorldRender(backdropWorld);
            VnCameraEndUpdate(camera);
        }
        // Done whether or not the update could begin, because the main pass needs the camera back
        // in the main world.
        MoveCamera(camera, backdropWorld, world);
    }

    if (VnCameraBeginUpdate(camera))
    {
        if (firstRender)
            FirstFrameSetup(backdropWorld ? 0 : 1);
        ApplyFog();
        const bool pvs = worldHasPVS && PvsAttached();
        // The hook limits drawing to the sectors visible from the camera's position. It is undone
        // under the same condition, right after the world is drawn.
        if (pvs && eye)
        {
            VpPVSHook(world);
            VpPVSSetViewPosition(world, &VnFrameGetWorldMatrix(eye)->pos);
        }
        if (!backdropWorld)
            DrawSkybox();
        world->renderOrder = 1;
        VpWorldRender(world);
        if (pvs && eye)
            VpPVSUnhook(world);
        // After the world, since see-through parts blend with what is already drawn behind them,
        // and before the fog goes off, so that they are fogged too.
        RenderAlphaAtomics();
        if (fogOn)
            SceneSetFogEnable(0);
        if (particlesOn && effectsShown)
        {
            if (cameraMode > 5)
                HookCall(Hooks().renderShadows, "renderShadows", this);
            HookRenderEffects();
        }
        if (effectsOn && SceneDetailLevel() == 2)
        {
            // Shadows and effects were drawn without fog; the mirror gets it back for its own
            // drawing.
            if (fogOn)
                SceneSetFogEnable(1);
            if (!mirrorOff)
                HookCall(Hooks().drawMirror, "drawMirror", this);
            SceneSetFogEnable(0);
        }
        VnCameraEndUpdate(camera);
    }
    if (wireframe)
        SceneSetWireframe(0);

    // Draws the trap world as lines over the finished picture, without clearing it. The camera is
    // lent to that world for the pass and then returned.
    if (trapWorld && trapVisible)
    {
        SceneSetWireframe(1);
        MoveCamera(camera, world, trapWorld);
        if (VnCameraBeginUpdate(camera))
        {
            SceneSetCullMode(2);
            VpWorldRender(trapWorld);
            VnCameraEndUpdate(camera);
        }
        MoveCamera(camera, trapWorld, world);
        SceneSetWireframe(0);
    }
    return 1;
}

namespace
{
struct InstanceWalk
{
    int32_t failed;
};
VpAtomic *InstanceAtomic(VpAtomic *atomic, void *data)
{
    // A failure is logged and counted, and the walk goes on with the next atomic.
    if (!VpAtomicInstance(atomic))
    {
        Log("PreInstanceClump: an atomic could not be instanced");
        ++static_cast<InstanceWalk *>(data)->failed;
    }
    return atomic;
}
} // namespace

// Instancing is done inside a camera update, so it needs the scene's camera and cannot be called
// from within Render's passes. It returns 1 even if there was nothing to do.
int32_t SCENE::PreInstanceClump(VpClump *clump)
{
    if (!clump || !camera || !VnCameraBeginUpdate(camera))
        return 1;
    InstanceWalk walk = {0};
    VpClumpForAllAtomics(clump, InstanceAtomic, &walk);
    VnCameraEndUpdate(camera);
    return 1;
}

namespace
{
// Instances `w` inside an update of `camera`, which is in `w`.
VnBool InstanceWorldFrom(VnCamera *camera, VpWorld *w)
{
    if (!VnCameraBeginUpdate(camera))
        return 0;
    const VnBool done = VpWorldInstance(w);
    VnCameraEndUpdate(camera);
    return done;
}
} // namespace

int32_t SCENE::PreInstanceWorlds()
{
    if (!world || !camera)
        return 0;
    // The result speaks for the main world alone; a backdrop that could not be instanced does not
    // change it.
    const int32_t result = InstanceWorldFrom(camera, world) ? 1 : 0;
    if (backdropWorld && !trapWorld)
    {
        MoveCamera(camera, world, backdropWorld);
        InstanceWorldFrom(camera, backdropWorld);
        MoveCamera(camera, backdropWorld, world);
    }
    return result;
}

// Goes from the animation to the clump. The hierarchy is only forgotten, because it was found in
// the clump and not made here. LoadSkybox also calls this, so it must cope with a scene that has
// no sky box.
void SCENE::DestroySkybox()
{
    if (skyboxAnimation && g_skyboxAnimation.destroy)
        g_skyboxAnimation.destroy(skyboxAnimation);
    skyboxAnimation = nullptr;
    skyboxHierarchy = nullptr;
    if (skybox)
    {
        if (VpWorld *w = VpClumpGetWorld(skybox))
            VpWorldRemoveClump(w, skybox);
        VpClumpDestroy(skybox);
    }
    skybox = nullptr;
}

void SCENE::DestroyCameras()
{
    // A camera the camera functions gave stays theirs.
    DestroyCamera(secondaryCamera, false, cam.ownsSecondary != 0);
    secondaryCamera = nullptr;
    cameraSectorData = nullptr;
    if (camera)
    {
        DestroyCamera(camera, true, cam.ownsCamera != 0);
        camera = nullptr;
        Log("Destroyed Game Camera");
    }
}

// Frees from the dependent parts down: effects and physics, then the landscape source that was
// built from a world, then the worlds, and last the textures their materials use.
void SCENE::DestroyLevel()
{
    Log("Destroying Level");
    Log("Destroyed World Objects");
    if (effectsOn)
    {
        Log("Destroy Lighting");
        HookCall(Hooks().destroySun, "destroySun");
        Log("Destroy Reflective");
        HookCall(Hooks().destroyMirror, "destroyMirror");
    }
    if (particlesOn)
    {
        Log("Destroy Particles");
        HookParticleDestroyAll();
        Log("Destroy Shadow");
        HookCall(Hooks().destroyShadows, "destroyShadows");
    }
    DestroyKarma(&physics);
    WorldLandscapeDestroy(landscapeSource);
    landscapeSource = nullptr;
    Log("Destroy Sky Box");
    DestroySkybox();
    Log("Destroyed Skybox");
    for (VpWorld **w : {&backdropWorld, &trapWorld})
    {
        if (*w)
            VpWorldDestroy(*w);
        *w = nullptr;
    }
    Log("Destroying World");
    if (world)
        VpWorldDestroy(world);
    world = nullptr;
    if (ownsGunSight && g_camFunctions)
        g_camFunctions->FreeCrosshairs();
    for (VnTexDictionary **d : {&levelTextures, &spareTextures})
    {
        if (!*d)
            continue;
        // A dictionary that is current is taken down from that place first, or the engine would be
        // left pointing at freed textures. One set by another mode is left alone.
        if (VnTexDictionaryGetCurrent() == *d)
            VnTexDictionarySetCurrent(nullptr);
        VnTexDictionaryDestroy(*d);
        *d = nullptr;
    }
}

// Objects, cameras and level go in that order. The cameras have to leave before DestroyLevel,
// because DestroyCamera takes each one out of a world that must still exist.
int32_t SCENE::Destroy()
{
    CheckCameras();
    // A scene made beside the one that holds the program's game camera
    // leaves that scene's gun sight (its overlay and targets) alone.
    ownsGunSight = !(camera && cam.ownsCamera && g_camFunctions && g_camFunctions->GameCamera &&
                     VnCameraGetFrame(g_camFunctions->GameCamera));
    if (owns2D && g_manager)
        g_manager->Term2D();
    owns2D = 0;
    if (effectsOn)
        HookCall(Hooks().destroyReflection, "destroyReflection");
    Log("Destroy Alphas");
    DestroyAlphaAtomics();
    Log("Destroy Objects");
    DestroyAllObjects();
    delete loadScreen;
    loadScreen = nullptr;
    DestroyCameras();
    DestroyLevel();
    Log("Scene Destroyed");
    Log("Destroy TXDs");
    if (ownsGunSight)
        CamFunctions::ClearTargets();
    cameraSectorData = nullptr; // went with the camera's extension
    worldSectorCount = 0;
    return 1;
}
