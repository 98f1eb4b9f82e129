// The game's camera definitions: the numbered records of camera.ini, the
// current camera, the player's own camera choices ([Custom]), the names of
// cab and trailer models mapped to their camera numbers, and the state the
// scene's camera control shares with it every frame (the followed frame, the
// computed eye and look-at points, the fade). The manager creates the one
// object at start-up; g_camFunctions reaches it from the main thread. Camera
// 4 is the scope, in which it runs the gun sight (or the photo camera) over
// the shootable targets of two program-wide lists.
//
// It lives in the framework because the scene reads its records and state
// every frame; it needs nothing of the game.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "vnsdk/src/bacamera.h"

struct VpClump;
struct VpAtomic;
struct VnTexture;
struct VnRaster;

// A target the gun sight can shoot: a person or a vehicle. Owned by whoever
// registers it in a target list.
struct GunTarget
{
    VpClump *Id = nullptr;          // the clump whose hit is this target's
    VpClump *AltId = nullptr;       // a second clump of the target; null: none
    VpClump *ReportClump = nullptr; // reported for a shot person; null: the clump hit
    int32_t Hit = 0;                // set to 1 when the target is shot
    void *Value = nullptr;          // handed on with a shot person
    int32_t *HitFlag = nullptr;     // the owner's own flag, raised with Hit; null: none
    const char *Name = nullptr;     // an actor's folder, its name to the tools; null: none
};

// The shootable people and vehicles (the records are not owned). Missions,
// people and vehicles add to them; the scene's Destroy empties them.
extern PtrArray<GunTarget *> g_personTargets;
extern PtrArray<GunTarget *> g_vehicleTargets;

// One [Camera%i] section of camera.ini.
struct CameraRecord
{
    float TriggerTime = 0.0f;  // seconds until a sequence moves on (0: never)
    uint8_t CamType = 1;       // 0 unlocked, 1 locked, 2 rotating, 3 world, 4 fixed eye tracking
    VnV3d Offset = {0.0f, 1.0f, -8.0f};
    int32_t TypeFlag = 0;
    VnV3d CameraLookTarget = {0.0f, 0.75f, 4.0f};
    float CameraMinDist = 3.0f;
    float CameraMaxDist = 6.0f;
    float NearClip = -1.0f;  // negative: the engine camera's own value is kept
    float FarClip = -1.0f;
    int32_t OffsetWorld = 0; // 0: Offset and look target in the followed frame's axes
    VnV2d FoV = {0.7f, 1.0f};
    float CameraTransitionTime = 0.0f;
    int32_t MovingOffset = 0;
    int32_t MovingLook = 0;
    VnV3d MoveVector = {0.0f, 0.0f, 0.0f};
    float FadeTime = 0.0f;
};

class CamFunctions
{
  public:
    CamFunctions();
    ~CamFunctions();
    CamFunctions(const CamFunctions &) = delete;
    CamFunctions &operator=(const CamFunctions &) = delete;

    // Reads camera.ini from the current folder, or writes the default file
    // when there is none. Always 1. `folder` is not used for the file.
    int32_t LoadCameras(const char *folder);
    // Applies `record` to the game camera and writes it back under the
    // current camera's section. 1, or 0 when the file could not be written.
    int32_t SaveCameras(CameraRecord *record, int32_t number);
    // Makes camera n current; 0 (and nothing changed) for a camera the file
    // does not define.
    int32_t TriggerCamera(int32_t n);

    // The record of camera n, clamped into the records; null when there are
    // none.
    CameraRecord *GetCamera(int32_t n) const;
    int32_t GetCameraCount() const { return Cameras.count; }

    // The player's choices (0..255). apply 0 only derives the camera number
    // and returns 0; apply 1 also selects that camera, writes the value to
    // [Custom] and returns 1.
    int32_t SetPlayerCamVal(int32_t value, int32_t apply);
    int32_t SetPlayerCamTrailerVal(int32_t value, int32_t apply);
    int32_t SetPlayerCamReverseVal(int32_t value, int32_t apply);
    int32_t SetPlayerCamReverseTrailerVal(int32_t value, int32_t apply);
    float GetPlayerCamVal() const { return float(PlayerCamVal); }
    float GetPlayerCamTrailerVal() const { return float(PlayerCamTrailerVal); }
    float GetPlayerCamReverseVal() const { return float(PlayerCamReverseVal); }
    float GetPlayerCamReverseTrailerVal() const { return float(PlayerCamReverseTrailerVal); }

    // Camera numbers for cab and trailer model names.
    static int32_t GetCabCamera(const char *name);
    static int32_t GetTrailerCamera(const char *name);

    // ---- Placement from the followed frame ----------------------------------
    // Copies the followed frame's rows; while a fade is held, runs its timer
    // down instead of the fade step.
    int32_t SetTargetFrame(const VnMatrix *matrix, float dt);
    // LookPoint and EyePoint from record n, drawn toward the followed position
    // by `scale` (1: as the record says). Height always along world up.
    int32_t ComputeLookPoint(int32_t n, float scale);
    int32_t ComputeEyePoint(int32_t n, float scale);
    // The followed position plus v drawn by `scale`, in the followed frame's
    // axes (height along world up) or in world axes.
    VnV3d PlaceFromTarget(const VnV3d &v, float scale, bool worldAxes) const;
    // Casts a line from `lookPoint` to the camera through its world's
    // collision geometry. No world: 0.0, nothing moved. No wall: 1.0. A wall:
    // the camera moves to the nearest hit and its fraction of the line is
    // returned.
    float PullInFromWalls(VnCamera *camera, const VnV3d *lookPoint);

    // ---- Gun sight and scope (camera 4) -----------------------------------------
    // Reads the four overlay textures not loaded yet from `folder` (the
    // engine's image path is set to it); a missing one is a log line. 1.
    int32_t LoadCrosshairs(const char *folder);
    int32_t FreeCrosshairs();
    // Asks for a shot: 0 (and the request dropped) while reloading, else 1.
    int32_t Fire();
    // Empties both target lists. 1.
    static int32_t ClearTargets();
    // Takes the record out of both lists (its owner is going). 1 when it
    // was in one.
    static int32_t RemoveTarget(const GunTarget *target);
    // The last record whose Id or AltId is `id`; null for none and for a
    // null id.
    static GunTarget *FindPersonTarget(const VpClump *id);
    static GunTarget *FindVehicleTarget(const VpClump *id);
    // Zooms and turns the scope from the inputs and steers the game camera
    // out of the followed frame's left side. 0 while ScopeDelay runs.
    int32_t UpdateScopeCamera(float dt);
    // Casts the sight's ray from the game camera, zooms onto what it meets
    // and fires a requested shot. 0 while ScopeDelay runs, else 1.
    int32_t UpdateGunSight(float dt);
    // The overlay of the scope: the sight (or the photo frame and its
    // shutter flash) and the locked-on or in-range icon. 1.
    int32_t DrawCrosshair();

    // ---- Fades ------------------------------------------------------------------
    int32_t Setupcutscene();
    void FadeIn(float seconds);
    int32_t FadeOut(float seconds);
    // 1 while a fade runs (one more frame after a fade to black ends).
    int32_t StepFade(float dt);
    // The fade's opacity for alpha -1, else alpha (0..1), as the byte drawn.
    int32_t FadeAlphaByte(float alpha) const;
    // A black quad over the whole screen: alpha -1 follows the fade, any
    // other value is the opacity. 1.
    int32_t DrawFade(float alpha);
    // The raster as a white quad centred on the screen at `scale` times its
    // size; alpha -1 is opaque. 1, or 0 (nothing drawn) without a raster.
    int32_t DrawCenteredRaster(VnRaster *raster, float scale, float alpha);

    // ---- Camera editor ------------------------------------------------------------
    // Level 0 moves through the cameras (the one under the cursor becomes
    // current; past the last, a record is appended from [Camera1]); level 1
    // through the ten items of the current camera. 1.
    int32_t PrevMenuItem();
    int32_t NextMenuItem();
    int32_t MenuBack();
    // Opens the item list; on it, item 0 cycles the camera type and item 9
    // toggles OffsetWorld. 1.
    int32_t MenuEnter();
    // With EditRelative, v is added to the current record's Offset (or look
    // target) at once; otherwise it becomes the record's continuous move,
    // which the scene's camera update applies every frame. 1.
    int32_t MoveOffset(const VnV3d &v);
    int32_t MoveLookTarget(const VnV3d &v);

    // ---- Members the scene, the modes and the menus read and write ------------
    PtrArray<CameraRecord *> Cameras;
    char IniPath[1024] = "";
    int16_t CurrentCustomCam = 0;
    int16_t PreviousCustomCam = 0;

    // Camera editor menu.
    int16_t MenuLevel = 0;
    int16_t MenuItem[3] = {0, 0, 0};
    int16_t MaxMenuItem[3] = {0, 9, 3};
    int16_t BaseCamera = 0;
    int32_t MenuChanged = 0;
    int32_t EditRelative = 0;
    const char *ItemLabels[10] = {};

    int16_t LastDriveCam = 11;

    int32_t PlayerCamVal = 0;
    int32_t PlayerCamTrailerVal = 0;
    int32_t PlayerCamReverseVal = 0;
    int32_t PlayerCamReverseTrailerVal = 0;
    int32_t DriveCam = 11;
    int32_t DriveTrailerCam = 12;
    int32_t ReverseCam = 6;
    int32_t ReverseTrailerCam = 7;
    int32_t CustomCamSet = 0;

    VnV3d TargetRight = {1.0f, 0.0f, 0.0f};
    VnV3d TargetUp = {0.0f, 1.0f, 0.0f};
    VnV3d TargetAt = {0.0f, 0.0f, 1.0f};
    VnV3d TargetPos = {0.0f, 0.0f, 0.0f};
    VnV3d LookPoint = {0.0f, 0.0f, 0.0f};
    VnV3d EyePoint = {0.0f, 0.0f, 0.0f};
    // The scope's aim point: the scene's camera looks at it in the scope.
    VnV3d ScopeEye = {0.0f, 0.0f, 0.0f};
    float ScopeYaw = 0.0f;   // degrees, -45..45
    float ScopePitch = 0.0f; // degrees, -10..25
    float Zoom = 0.0f;       // the scope's view window, and its vertical twin
    float ZoomY = 0.0f;
    int32_t AutoZoom = 1;
    int32_t CrosshairOn = 1; // the modes draw the overlay only while set

    // Gun sight: 1 the gun, 0 the photo camera.
    int32_t GunMode = 0;
    float ReloadTimer = 0.0f;
    int32_t RapidFire = 0;
    int32_t FirePressed = 0; // a shot is asked for, or went off this frame
    int32_t ShotFired = 0;   // a shot went off; the modes clear it
    int32_t ZoomIn = 0, ZoomOut = 0;
    float AutoZoomFov = 0.0f; // the zoom that frames what is aimed at
    // Written by the modes each frame, cleared by the scope update.
    float ScopeZoomInput = 0.0f, ScopeYawInput = 0.0f, ScopePitchInput = 0.0f;
    // Results of the last gun-sight update.
    int32_t TargetHit = 0, PreciseHit = 0, InRangeBlink = 0, WorldHit = 0, PersonShot = 0;
    float HitFraction = 1.0f; // distance to what is aimed at / 150
    VpClump *CurrentTarget = nullptr;
    float TimeOnTarget = 0.0f;
    VnV3d ImpactPoint = {0.0f, 0.0f, 0.0f};
    VnV3d ImpactNormal = {0.0f, 1.0f, 0.0f};
    VpClump *ShotClump = nullptr;
    VpAtomic *ShotAtomic = nullptr;
    void *ShotValue = nullptr;

    // The overlay's textures and their rasters.
    enum OverlayTexture
    {
        kCrosshairs,
        kSnapshot,
        kLockedOn,
        kInRange,
        kOverlayTextures
    };
    VnTexture *OverlayTextures[kOverlayTextures] = {};
    VnRaster *OverlayRasters[kOverlayTextures] = {};

    VnCamera *GameCamera = nullptr;
    VnCamera *ScreenCamera = nullptr;

    float CameraTime = 0.0f;
    // Set by request 56 (and a motorcycle crash): the camera holds its place
    // and look target.
    int32_t KeepCamera = 0;
    int32_t EditorSave = 0;

    // The scene's camera selection.
    int16_t LastRequestedCam = 11; // the last number asked for other than 1, 2 and 4
    int16_t RecordedCam = 11;      // the number recorded at selection
    // Switching into and out of the scope: while ScopeDelay is above 0 the
    // scope and the gun sight do not run; a switch pending, which phase
    // (0 entering, 1 leaving) and the camera to return to.
    float ScopeDelay = 0.0f;
    int32_t ScopeSwitch = 0;
    int32_t ScopePhase = 0;
    int16_t ScopeReturnCam = 11;
    // Camera editor: on, and whether it moved the current record this frame.
    int32_t EditorOn = 0;
    int32_t EditorMoved = 0;

    // Smoothing rings of the scene's camera update.
    static constexpr int kHeightSamples = 4;
    static constexpr int kSpeedSamples = 5;
    float HeightRing[kHeightSamples] = {};
    int32_t HeightCount = 0;
    int32_t HeightIndex = 0;
    float SpeedRing[kSpeedSamples] = {};
    int32_t SpeedCount = 0;
    int32_t SpeedIndex = 0;
    float SmoothedSpeed = 0.0f;
    float PreviousSmoothedSpeed = 0.0f;
    // Speed-dependent distance of cameras 25 and 27.
    int32_t SpeedDistanceOn = 0;
    float FollowDistance = 0.0f;
    float MinFollowDistance = 0.0f;
    float MaxFollowDistance = 0.0f;

    // Fade and cut-scene.
    float FadeTimer = 0.0f;
    float FadeDuration = 0.0f;
    int32_t FadingIn = 0;
    int32_t FadingOut = 0;
    int32_t FadeBlack = 0;
    int32_t FadeHold[2] = {0, 0};
    int32_t CutsceneActive = 0;
    int32_t CutsceneStage[3] = {0, 0, 0};
    int32_t CutsceneCamera = 0;

  private:
    void ResetState();
    void ResetGunState();
    void ReadRecords();
    // Fills the record from the section [Camera n], its distance range
    // defaulting to the two texts.
    void ReadRecord(CameraRecord &r, int32_t n, const char *minDist, const char *maxDist) const;
    void ReadCustomValues();
    int32_t ApplyChoice(const char *key, int32_t value, int32_t camera, int32_t apply);
    void CreateEngineCameras();
    void DestroyEngineCameras();
    void FreeRecords();
};

// The program's camera functions; null when none were created.
extern CamFunctions *g_camFunctions;

// Writes the default camera.ini (sections 1 to 10, as a first start makes it)
// at `path`, through a temporary file. 1 on success.
int32_t WriteDefaultCameraIni(const char *path);
