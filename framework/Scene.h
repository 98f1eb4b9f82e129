// The level an interaction mode shows: the engine's worlds loaded from a
// level folder (or an empty world for menus), the level's texture
// dictionary, the sky box, fog and clear colours, the game camera and a
// second camera on its raster, the physics universe with its landscape, the
// level's objects and the effects reached through the hook table. Created
// empty, filled by Create, advanced by Step and Update, drawn by Render and
// emptied by Destroy.
#pragma once

#include <cstdint>

#include "framework/PhysicsWorld.h"

struct VpWorld;
struct VpClump;
struct VnCamera;
struct VnTexDictionary;
struct VnMatrix;
struct VnV3d;
struct VpIntersection;
struct VpWorldSector;
struct VpCollisionTriangle;
struct VpHAnimHierarchy;
struct VtAnimAnimation;
struct WorldLandscape;
class LoadScreen;
class CamFunctions;
struct CameraRecord;

// The nearest triangle a camera query met: its normal, its point and its
// distance as the query gives it (the fraction of a line).
struct CameraHit
{
    float normal[3];
    float point[3];
    float distance;
    int32_t hit;
};
// Engine collision callback keeping the nearest hit in the CameraHit `data`.
VpIntersection *NearestHitCallback(VpIntersection *is, VpWorldSector *sector, VpCollisionTriangle *triangle,
                                   float distance, void *data);

// Gives every sector of the world that has triangles and no collision tree
// one, so that the camera's wall and sphere queries see its walls.
void GiveCameraCollisionTrees(VpWorld *world);

// The camera control's working state.
struct SceneCameraState
{
    int32_t previousMode = -1;  // the number of the last UpdateCamera (-1 none yet)
    int32_t lastRequested = 11; // the last number a request chose (a byte)
    char cabName[256] = {};
    char trailerName[256] = {};
    int32_t direction = 0;      // -1 reversing, 0 neutral, +1 forward
    int32_t reverseLeft = 0;    // the number reversing switched away from, 0 none
    float position[3] = {};     // the camera's position and its change per second
    float velocity[3] = {};
    float look[3] = {};         // the look target of the last update
    int32_t hasLook = 0;
    int32_t previousType = -1;
    float transitionTimer = 0.0f, transitionTotal = 0.0f;
    float startPosition[3] = {}, startLook[3] = {};
    float rotateAngle = 0.0f;
    float pullInTimer = 0.0f, pullInFraction = 1.0f; // the wall pull-in's recovery
    float sideTimer = 0.0f, secondTimer = 0.0f, side = -1.0f;
    float followed[3] = {};     // the followed position of the last update
    float followedRight[3] = {}, followedAt[3] = {}; // and its axes then
    int32_t hasFollowed = 0;
    float speed = 0.0f, previousSpeed = 0.0f; // the followed vehicle's speed
    float shakeSign = 1.0f;
    float heightOffset = 0.0f;  // of the speed-dependent distance
    int32_t ownsCamera = 0, ownsSecondary = 0; // made here, not the camera functions'
};

constexpr int32_t kSceneFolderSize = 1024;
constexpr int32_t kScenePathSize = 2048;

// The program-wide detail level (0 low, 1 medium, 2 high) the scene and the
// object loaders read; 2 until set.
int32_t SceneDetailLevel();
void SetSceneDetailLevel(int32_t level);

// How the sky box's animation is driven: by the node-animation plug-in and
// the animation toolkit unless a test sets others. Empty entries: the sky
// box stands still, with one log line.
struct SkyboxAnimationFunctions
{
    VpHAnimHierarchy *(*findHierarchy)(VpClump *clump);
    VtAnimAnimation *(*load)(const char *path);
    void (*attach)(VpHAnimHierarchy *hierarchy, VtAnimAnimation *animation);
    void (*advance)(VpHAnimHierarchy *hierarchy, float dt);
    void (*destroy)(VtAnimAnimation *animation);
};
// Null restores the toolkit's.
void SetSkyboxAnimationFunctions(const SkyboxAnimationFunctions *functions);

class InteractionMode;
// The camera a mode is drawn into and shown through: its scene's game
// camera (the manager's default lookup); null for a mode without a scene.
VnCamera *SceneModeCamera(InteractionMode *mode);

// A level's Level.dat as the scene reads it. [Fog] On (0), FogDistance
// (100.0) and FogDensity (0.05); a number that is not finite takes its
// default with a log line.
struct LevelFog
{
    int32_t on = 0;
    float distance = 100.0f;
    float density = 0.05f;
};
LevelFog ReadLevelFog(const char *levelDat);
// [General] Clip (300) and ClipRed, ClipGreen, ClipBlue (255 each: the
// clear colour, in that order), and [Fog] FogRed, FogGreen, FogBlue,
// FogAlpha (128 each) packed as A,R,G,B bytes; channels held to 0..255.
struct LevelView
{
    int32_t clip = 300;
    uint8_t clearColour[3] = {255, 255, 255};
    uint32_t fogColour = 0x80808080u;
};
LevelView ReadLevelView(const char *levelDat);

// The fog types as the device's fog-type state takes them.
constexpr int32_t kSceneFogTypes = 3;

class SCENE
{
  public:
    VpWorld *world = nullptr;
    VpWorld *backdropWorld = nullptr;
    VpWorld *trapWorld = nullptr;
    VnTexDictionary *levelTextures = nullptr;
    VnTexDictionary *spareTextures = nullptr;
    // The game camera's world extension, its sector list sized for the
    // world's sectors (the camera owns the storage).
    void *cameraSectorData = nullptr;
    int32_t worldSectorCount = 0;
    int32_t physicsOn = 0, noLevel = 0, particlesOn = 0, effectsOn = 0, backdropOn = 0;
    char levelFolder[kSceneFolderSize] = {};
    float worldBoxMax[3] = {};
    float worldBoxMin[3] = {};
    int32_t firstRender = 1;
    VpClump *skybox = nullptr;
    VpHAnimHierarchy *skyboxHierarchy = nullptr;
    VtAnimAnimation *skyboxAnimation = nullptr;
    VnCamera *camera = nullptr;
    int32_t frameCounter = 0;
    VnCamera *secondaryCamera = nullptr;
    float farClip = 0.0f;
    uint8_t clearColour[4] = {127, 255, 127, 255};
    ScenePhysics physics;
    float eyePoint[3] = {};
    float lookPoint[3] = {};
    float cameraAt[3] = {};
    int32_t mirrorOff = 0;
    float fogScale = 1.0f;
    int32_t trapVisible = 0, wireframe = 0;
    int32_t cameraMode = 0;
    int32_t fogTypeIndex = 0;
    float fogDistance = 0.0f, fogDensity = 0.0f;
    uint32_t fogColour = 0;
    int32_t skyboxVisible = 0;
    int32_t worldHasPVS = 0;
    float fadedFogDensity = 0.0f, fadedFogDistance = 0.0f;
    int32_t useFadedFog = 0, fogFading = 0;
    float fadeLevel = 1.0f, fadeRemaining = 60.0f, fadeTotal = 60.0f;
    float viewRect[4] = {0.0f, 0.0f, 100.0f, -100.0f}; // x max, x min, z max, z min
    float fadeDelay = 0.0f, fadeFlipTimer = 0.0f, fadeReversed = 0.0f;
    int32_t inCabView = 0;
    int32_t reducedObjects = 0;
    int32_t fogOn = 0;
    char levelDat[kScenePathSize] = {};
    char surfacesDat[kScenePathSize] = {};
    // Of the game modes and missions.
    int32_t night = 0;        // a night level: vehicles light up
    int32_t effectsShown = 0; // particles and coronas are drawn
    float skyboxHoldTime = 0.0f;
    int32_t skyboxDirection = 1; // 1 the sky box plays on, 0 it stands
    float cameraShakeTime = 0.0f;
    float rainDelay = 0.0f, rainDirection = 0.0f, weatherStrength = 1.0f;
    int32_t rainDrawing = 0;
    float rainAmount = 0.0f;
    // Whether the chosen fog type worked on the device.
    int32_t fogTypeWorks = 0;
    LoadScreen *loadScreen = nullptr;
    int32_t owns2D = 0; // this scene started the manager's 2D half
    WorldLandscape *landscapeSource = nullptr;
    // Set by the modes: the chase camera keeps its distance; the vertical
    // release lets it climb or fall steeply while it runs.
    int32_t chaseLock = 0;
    float verticalReleaseTimer = 0.0f;
    SceneCameraState cam;

    SCENE();
    ~SCENE();
    SCENE(const SCENE &) = delete;
    SCENE &operator=(const SCENE &) = delete;

    int32_t Create(const char *folder, int32_t backdrop, int32_t physicsWanted, int32_t particles,
                   int32_t effects, int32_t reduced, const char *loadScreenName, int32_t no2D);
    int32_t Destroy();
    int32_t Step(float dt);
    int32_t Update(VpClump *target, float dt);
    int32_t Render(float dt, int32_t clear);
    int32_t LoadSkybox(const char *name, int32_t withFogFade);
    void SetFarClip(float distance);
    int32_t PreInstanceWorlds();
    int32_t PreInstanceClump(VpClump *clump);
    // Chooses the camera number for a request (56 hold, 57 trailer view, 58
    // cab view, 59 the player's custom view, 1, 2 and 4 toggles, or a camera
    // number) and the cab or trailer name; logs "Cameramode = %i"; the number
    // now in force.
    int32_t SelectCameraMode(int32_t request, const char *name);
    // Moves the game camera after the followed frame's world matrix, once a
    // frame before Update; gear 0 reverse, 1 neutral, 2 or more forward. The
    // followed speed is measured from the frame's movement.
    int32_t UpdateCamera(const VnMatrix *followed, int32_t gear, float dt);
    // Pulls the camera to within the allowed distance of the look target.
    void ClampCameraDistance(const float look[3]);
    int32_t Error(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // The game camera, or null: cameras that came from camera functions that
    // have since been deleted are forgotten here.
    VnCamera *CheckCameras();

    int32_t LoadLevel(const char *folder);
    int32_t CreateWorld();
    int32_t CreateCamera(int32_t width, int32_t height, int32_t withDepth);

  private:
    // The camera functions in use: the program's, else the scene's own
    // (without records, so the default record places the camera).
    CamFunctions *Cams();
    const CameraRecord &Record(int32_t n);
    void ComputePoints(int32_t n, float eyeScale, float lookScale);
    void OrientCamera(const float position[3], const float look[3], const float up[3]);
    // The scope's fade to black (in 0) or back (in 1) over its two seconds.
    void FadeScope(CamFunctions *c, int32_t in);
    // The gun sight's update and the effects of its shot.
    void GunSightStep(CamFunctions *c, float dt);
    void TurnCamera(const float look[3], const float axis[3], float degrees, const float up[3]);
    CamFunctions *ownCams = nullptr;
    // The camera functions whose cameras this scene took (null: its own).
    const CamFunctions *camerasGiver = nullptr;
    // Destroy frees the gun sight's overlay and empties its target lists.
    int32_t ownsGunSight = 1;
    void StepLoadScreen();
    void ApplyFog();
    void FirstFrameSetup(int32_t chooseFog);
    void DrawSkybox();
    void DestroyCameras();
    void DestroyLevel();
    void DestroySkybox();
};
