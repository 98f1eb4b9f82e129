// The game's camera definitions: the numbered records of camera.ini, the
// current camera, the player's own camera choices ([Custom]), the names of
// cab and trailer models mapped to their camera numbers, and the state the
// scene's camera control shares with it every frame (the followed frame, the
// computed eye and look-at points, the fade). The manager creates the one
// object at start-up; g_camFunctions reaches it from the main thread.
//
// It lives in the framework because the scene reads its records and state
// every frame; it needs nothing of the game.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "vnsdk/src/bacamera.h"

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

    // ---- Fades ------------------------------------------------------------------
    int32_t Setupcutscene();
    void FadeIn(float seconds);
    int32_t FadeOut(float seconds);
    // 1 while a fade runs (one more frame after a fade to black ends).
    int32_t StepFade(float dt);
    // The fade's opacity for alpha -1, else alpha (0..1), as the byte drawn.
    int32_t FadeAlphaByte(float alpha) const;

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
    VnV3d ScopeEye = {0.0f, 0.0f, 0.0f};
    float ScopeYaw = 0.0f;
    float ScopePitch = 0.0f;
    float Zoom = 0.0f;
    float ZoomY = 0.0f;
    int32_t AutoZoom = 1;
    int32_t CrosshairOn = 1;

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
    // Scope transition: seconds left, a phase pending, which phase
    // (0 entering, 1 leaving).
    float ScopeTimer = 0.0f;
    int32_t ScopePending = 0;
    int32_t ScopePhase = 0;
    VnV3d ScopeAim = {0.0f, 0.0f, 0.0f};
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
    void ReadRecords();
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
