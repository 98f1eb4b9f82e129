// Camera records of camera.ini, the player's camera choices and the placement
// of eye and look-at points from the followed frame.
#include "framework/CamFunctions.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/bawrldob.h"

// Keeps the list of camera records read from camera.ini, and turns a record plus a followed frame
// into eye and look-at points. LoadCameras must come first: it fills the list, makes the two
// engine cameras and restores the player's choices. SetTargetFrame then stores the frame's axes
// and position, and ComputeLookPoint and ComputeEyePoint combine them with a record's offsets.
// PullInFromWalls shortens the resulting view line when world geometry cuts it. Fades run beside
// this on one shared timer, started by FadeIn, FadeOut or Setupcutscene, advanced by StepFade and
// turned into an overlay opacity by FadeAlphaByte.
CamFunctions *g_camFunctions = nullptr;

namespace
{
constexpr const char *kIniLogName = "\\camera.ini";
// A section whose FoV.y reads as this value does not exist: the list ends.
constexpr float kNoSection = 666.0f;
// The text form of kNoSection. The two must stay equal: ReadRecords passes this text as the
// default for a missing key and compares the converted result with the number.
constexpr const char *kNoSectionText = "666.0";
// Sections are read until the first gap; far more than any file holds.
constexpr int kMaxRecords = 4096;

// Ten labels, indexed 0 to 9; LoadCameras copies exactly ten and sets MaxMenuItem[1] to 9, so a
// change in length has to be made in all three places.
const char *const kItemLabels[10] = {"Camera Type", "Offset",       "CameraLookTarget",
                                     "NearClip",    "FarClip",      "FoV",
                                     "Camera Move Transition Time", "Trigger Time",
                                     "FadeTime",    "OffsetWorld"};

// Values are read as text of at most 15 characters and converted as decimal
// text (C locale). One that is no finite number ("nan", "inf", 1e39) would
// carry into every camera matrix made from it: its default is taken.
float ReadFloat(const char *section, const char *key, const char *fallback, const char *path)
{
    char text[16];
    GetPrivateProfileString(section, key, fallback, text, sizeof text, path);
    const float value = std::strtof(text, nullptr);
    // Text that holds no number converts to 0, which is finite and therefore accepted. The
    // fallback serves for a missing key and for non-finite values only.
    if (std::isfinite(value))
        return value;
    Log("CamFunctions: [%s] %s \"%s\" is not a finite number, %s used", section, key, text, fallback);
    return std::strtof(fallback, nullptr);
}

// Base 10 is fixed, so "010" reads as 10 and "0x10" stops at the x and gives 0. Text without
// leading digits also gives 0, not the fallback.
int32_t ReadInt(const char *section, const char *key, const char *fallback, const char *path)
{
    char text[16];
    GetPrivateProfileString(section, key, fallback, text, sizeof text, path);
    return int32_t(std::strtol(text, nullptr, 10));
}

// The longest result, "Camera" with an eleven-character negative number, takes 18 bytes with its
// terminator, so 32 is enough for any n.
void SectionName(char (&out)[32], int32_t n) { std::snprintf(out, sizeof out, "Camera%i", n); }

bool WriteFloat(const char *section, const char *key, float value, const char *path)
{
    // "%f" prints the largest float with 39 digits before the point and six after it, which still
    // fits in 64 bytes. Six decimals are kept, so 0.0000004 is stored as 0.000000.
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(value));
    return WritePrivateProfileString(section, key, text, path) != 0;
}

bool WriteInt(const char *section, const char *key, int32_t value, const char *path)
{
    char text[16];
    std::snprintf(text, sizeof text, "%i", value);
    return WritePrivateProfileString(section, key, text, path) != 0;
}

// A bounded lower-case copy of a model name.
void LowerCopy(char (&out)[256], const char *name)
{
    // A null name gives an empty string, and a long one is cut to 255 characters so that the
    // terminator fits. The cast to unsigned char is needed because tolower is undefined for
    // negative values other than EOF.
    size_t i = 0;
    for (; name && name[i] && i + 1 < sizeof out; ++i)
        out[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
    out[i] = '\0';
}

// base + right * (v.x * s) + world up * (v.y * s) + at * (v.z * s), or
// base + v * s in world axes.
VnV3d Place(const VnV3d &base, const VnV3d &right, const VnV3d &at, const VnV3d &v, float s, bool world)
{
    // World mode ignores the followed frame's orientation: the offset keeps its compass direction
    // while the target turns.
    if (world)
        return {base.x + v.x * s, base.y + v.y * s, base.z + v.z * s};
    // With base at the origin, s = 1 and v = (0, 1, -8), a frame whose at is (0, 0, 1) gives (0,
    // 1, -8), eight units behind it. Once at is (1, 0, 0) the same offset gives (-8, 1, 0). Height
    // comes from v.y along the world axis, so a rolling target does not swing the point about its
    // own up axis.
    const float r = v.x * s;
    const float a = v.z * s;
    return {base.x + right.x * r + at.x * a, base.y + right.y * r + v.y * s + at.y * a,
            base.z + right.z * r + at.z * a};
}

const char kDefaultHeader[] = "**  CamType:\n"
                              "0=Unlocked, 1=Locked, 2= Rotating\n"
                              "\n"
                              "** A negative value for Far or Near clip means default value is used:\n"
                              "\n";
const char kDefaultBlock[] = "CameraLookTarget.x=.0\n"
                             "CameraLookTarget.y=.75\n"
                             "CameraLookTarget.z=4.0\n"
                             "Offset.x=.0\n"
                             "Offset.y=1.0\n"
                             "Offset.z=-8.0\n"
                             "CamType=1\n"
                             "FarClip=-1.00\n"
                             "NearClip=-1.0\n"
                             "FoV.x=.7\n"
                             "FoV.y=1.0\n"
                             "FadeTime=0.0\n"
                             "OffsetWorld=0\n"
                             "\n";
} // namespace

int32_t WriteDefaultCameraIni(const char *path)
{
    // Each block needs its text plus at most 11 characters for "[Camera10]" and the newline; 16
    // are reserved. The size matters because snprintf returns the length it wanted to write: if
    // text were ever cut, n would run past the buffer.
    char text[sizeof kDefaultHeader + 10 * (sizeof kDefaultBlock + 16)];
    size_t n = size_t(std::snprintf(text, sizeof text, "%s", kDefaultHeader));
    for (int i = 1; i <= 10; ++i)
        n += size_t(std::snprintf(text + n, sizeof text - n, "[Camera%i]\n%s", i, kDefaultBlock));
    return WinReplaceFile(path, text, n);
}

CamFunctions::CamFunctions() : Cameras(kPtrArrayGrowShift) {}

CamFunctions::~CamFunctions()
{
    FreeCrosshairs();
    DestroyEngineCameras();
    FreeRecords();
}

// The list holds raw pointers allocated in ReadRecords and this is where they are deleted, so a
// pointer obtained from GetCamera is dead after this call, and thus after each LoadCameras.
void CamFunctions::FreeRecords()
{
    for (int32_t i = 0; i < Cameras.count; ++i)
        delete Cameras.data[i];
    Cameras.RemoveAll();
}

// Resets the running state only; the records, the engine cameras and the four player choices are
// left alone. The 11 in LastDriveCam is the camera that player choice 0 selects in
// SetPlayerCamVal.
void CamFunctions::ResetState()
{
    AutoZoom = 1;
    CrosshairOn = 1;
    ScopeYaw = ScopePitch = 0.0f;
    Zoom = ZoomY = 0.0f;
    FadeTimer = FadeDuration = 0.0f;
    FadingIn = FadingOut = FadeBlack = 0;
    FadeHold[0] = FadeHold[1] = 0;
    CutsceneActive = 0;
    CutsceneStage[0] = CutsceneStage[1] = CutsceneStage[2] = 0;
    CutsceneCamera = 0;
    CameraTime = 0.0f;
    KeepCamera = 0;
    EditorSave = 0;
    LastDriveCam = 11;
    ResetGunState();
}

// Creates only what is missing, so a repeated LoadCameras keeps the cameras that a scene may
// already have equipped with frames and rasters.
void CamFunctions::CreateEngineCameras()
{
    if (!GameCamera)
        GameCamera = VnCameraCreate();
    if (!ScreenCamera)
        ScreenCamera = VnCameraCreate();
    if (!GameCamera || !ScreenCamera)
        LogError("CamFunctions: the engine cameras could not be created");
}

void CamFunctions::DestroyEngineCameras()
{
    // The scene gives the game camera its frame and both rasters; the screen
    // camera shares those rasters and has a frame of its own.
    if (ScreenCamera)
    {
        // A camera leaves its world before it is taken apart, so the world keeps no pointer to a
        // destroyed camera.
        if (VpWorld *world = VnCameraGetWorld(ScreenCamera))
            VpWorldRemoveCamera(world, ScreenCamera);
        if (VnFrame *frame = VnCameraGetFrame(ScreenCamera))
        {
            // The frame is detached first; otherwise the camera would still refer to it after it
            // is destroyed.
            VnCameraSetFrame(ScreenCamera, nullptr);
            VnFrameDestroy(frame);
        }
        // Only the pointers are dropped here. The rasters themselves are destroyed once, with the
        // game camera below, which is why the screen camera has to go first.
        ScreenCamera->frameBuffer = nullptr;
        ScreenCamera->zBuffer = nullptr;
        VnCameraDestroy(ScreenCamera);
        ScreenCamera = nullptr;
    }
    if (GameCamera)
    {
        if (VpWorld *world = VnCameraGetWorld(GameCamera))
            VpWorldRemoveCamera(world, GameCamera);
        if (VnFrame *frame = VnCameraGetFrame(GameCamera))
        {
            VnCameraSetFrame(GameCamera, nullptr);
            VnFrameDestroy(frame);
        }
        if (GameCamera->frameBuffer)
            VnRasterDestroy(GameCamera->frameBuffer);
        if (GameCamera->zBuffer)
            VnRasterDestroy(GameCamera->zBuffer);
        GameCamera->frameBuffer = nullptr;
        GameCamera->zBuffer = nullptr;
        VnCameraDestroy(GameCamera);
        GameCamera = nullptr;
    }
}

// The folder argument is ignored: the path is built from the current directory. The result is 1 on
// every path, failures included, so it tells the caller nothing about whether records were found.
int32_t CamFunctions::LoadCameras(const char * /*folder*/)
{
    ResetState();
    FreeRecords();

    char folder[1024];
    const uint32_t n = GetCurrentDirectory(sizeof folder, folder);
    // GetCurrentDirectory returns 0 on failure and the required size when the buffer is too small,
    // so both ends are tested before the text is used.
    if (n == 0 || n >= sizeof folder ||
        std::snprintf(IniPath, sizeof IniPath, "%s\\Camera.ini", folder) >= int(sizeof IniPath))
    {
        // An empty path marks that there is no file: SaveCameras then returns 0 after updating the
        // live camera, and ApplyChoice skips its write. This exit also comes before the engine
        // cameras are created.
        IniPath[0] = '\0';
        LogError("CamFunctions: the path of camera.ini is too long");
        return 1;
    }

    // The scene takes these cameras whether or not the file held records.
    CreateEngineCameras();

    if (WinFileExists(IniPath))
    {
        // Opening with "r+" tests write access without changing the contents. The outcome affects
        // the log message only; the records are read either way.
        if (FILE *f = WinFopen(IniPath, "r+"))
        {
            std::fclose(f);
            Log("%s File Verified", kIniLogName);
        }
        else
        {
            // Never replaced: the player's cameras are read, and saving them
            // fails until the file can be written again.
            Log("%s File is read-only- Camera changes will not be saved", kIniLogName);
        }
        ReadRecords();
    }
    else if (WriteDefaultCameraIni(IniPath))
    {
        Log("%s File Created With Default Settings", kIniLogName);
    }
    else
    {
        LogError("Error trying to create camera.ini file");
    }

    for (int i = 0; i < 10; ++i)
        ItemLabels[i] = kItemLabels[i];
    BaseCamera = PreviousCustomCam = CurrentCustomCam = 0;
    MenuLevel = 0;
    MenuItem[0] = MenuItem[1] = MenuItem[2] = 0;
    // The highest index, not the count: 50 records give 49 and an empty list gives -1.
    MaxMenuItem[0] = int16_t(Cameras.count - 1);
    MaxMenuItem[1] = 9;
    MaxMenuItem[2] = 3;
    ReadCustomValues();
    return 1;
}

// Reading starts at Camera0 and stops at the first gap, so a record's index in the list equals its
// section number. TriggerCamera and SaveCameras depend on that: one takes an index, the other
// turns it back into a section name.
void CamFunctions::ReadRecords()
{
    for (int32_t n = 0; n < kMaxRecords; ++n)
    {
        char section[32];
        SectionName(section, n);
        char fov[16];
        GetPrivateProfileString(section, "FoV.y", kNoSectionText, fov, sizeof fov, IniPath);
        // An exact float comparison works here because 666 is represented exactly. A section that
        // exists but lacks FoV.y also ends the list.
        if (std::strtof(fov, nullptr) == kNoSection)
            break;
        CameraRecord *r = new CameraRecord();
        // Ownership passes to the list only if Add succeeds; otherwise the record is deleted here,
        // and those read so far stay usable.
        if (!Cameras.Add(r))
        {
            delete r;
            LogError("CamFunctions: no room for camera %i", n);
            break;
        }
        ReadRecord(*r, n, "3.0", "6.0");
    }
}

// Each key has its own default, so an incomplete section still gives a full record. The caller
// supplies the defaults for the two distance limits.
void CamFunctions::ReadRecord(CameraRecord &r, int32_t n, const char *minDist, const char *maxDist) const
{
    char section[32];
    SectionName(section, n);
    const char *path = IniPath;
    r.Offset.x = ReadFloat(section, "Offset.x", "0.0", path);
    r.Offset.y = ReadFloat(section, "Offset.y", "1.0", path);
    r.Offset.z = ReadFloat(section, "Offset.z", "-8.0", path);
    r.CameraLookTarget.x = ReadFloat(section, "CameraLookTarget.x", "0.0", path);
    r.CameraLookTarget.y = ReadFloat(section, "CameraLookTarget.y", "0.75", path);
    r.CameraLookTarget.z = ReadFloat(section, "CameraLookTarget.z", "4.0", path);
    r.FarClip = ReadFloat(section, "FarClip", "-1.0", path);
    r.NearClip = ReadFloat(section, "NearClip", "-1.0", path);
    r.FoV.x = ReadFloat(section, "FoV.x", "0.7", path);
    r.FoV.y = ReadFloat(section, "FoV.y", "1.0", path);
    r.CameraTransitionTime = ReadFloat(section, "Camera Transition Time", "0.0", path);
    r.TriggerTime = ReadFloat(section, "Trigger Time", "0.0", path);
    r.CamType = uint8_t(GetPrivateProfileInt(section, "CamType", 1, path));
    r.CameraMinDist = ReadFloat(section, "CameraMinDist", minDist, path);
    r.CameraMaxDist = ReadFloat(section, "CameraMaxDist", maxDist, path);
    r.FadeTime = ReadFloat(section, "FadeTime", "0.0", path);
    r.OffsetWorld = ReadInt(section, "OffsetWorld", "0", path);
}

// With apply at 0 the setters only store the choice and the camera derived from it; no camera is
// triggered and nothing is written back to the file being read. The cast keeps the low byte, so
// 256 reads as 0.
void CamFunctions::ReadCustomValues()
{
    const char *path = IniPath;
    SetPlayerCamVal(uint8_t(ReadInt("Custom", "PlayerCamVal", "0", path)), 0);
    SetPlayerCamTrailerVal(uint8_t(ReadInt("Custom", "PlayerCamTrailerVal", "0", path)), 0);
    SetPlayerCamReverseVal(uint8_t(ReadInt("Custom", "PlayerCamReverseVal", "0", path)), 0);
    SetPlayerCamReverseTrailerVal(uint8_t(ReadInt("Custom", "PlayerCamReverseTrailerVal", "0", path)), 0);
}

// Out-of-range numbers are clamped, not refused: with 50 records, -1 gives record 0 and 60 gives
// record 49. Null comes back only for an empty list. The list keeps ownership.
CameraRecord *CamFunctions::GetCamera(int32_t n) const
{
    if (Cameras.count <= 0)
        return nullptr;
    if (n < 0)
        n = 0;
    if (n >= Cameras.count)
        n = Cameras.count - 1;
    return Cameras.data[n];
}

// The section written is that of CurrentCustomCam; the number argument is ignored. The caller must
// therefore pass the record of the current camera, or another camera's section is overwritten.
int32_t CamFunctions::SaveCameras(CameraRecord *record, int32_t /*number*/)
{
    if (!record)
        return 0;
    // The replacement is made in the record itself, so the file receives 1.1 as well as the engine
    // camera.
    if (record->NearClip <= 0.0f)
        record->NearClip = 1.1f;
    record->TypeFlag = record->CamType != 0 ? 1 : 0;
    // The live camera is updated before the path is checked, so an edit is visible even when it
    // cannot be saved.
    if (GameCamera)
    {
        VnCameraSetFarClipPlane(GameCamera, record->FarClip);
        VnCameraSetNearClipPlane(GameCamera, record->NearClip);
        VnCameraSetViewWindow(GameCamera, &record->FoV);
    }
    if (!IniPath[0])
        return 0;
    char section[32];
    SectionName(section, CurrentCustomCam);
    const char *p = IniPath;
    // In the lines below the write stands left of "&& ok", so one failure does not short-circuit
    // the remaining keys. The result is 1 only if all of them were written.
    bool ok = WriteFloat(section, "CameraLookTarget.x", record->CameraLookTarget.x, p);
    ok = WriteFloat(section, "CameraLookTarget.y", record->CameraLookTarget.y, p) && ok;
    ok = WriteFloat(section, "CameraLookTarget.z", record->CameraLookTarget.z, p) && ok;
    ok = WriteFloat(section, "Offset.x", record->Offset.x, p) && ok;
    ok = WriteFloat(section, "Offset.y", record->Offset.y, p) && ok;
    ok = WriteFloat(section, "Offset.z", record->Offset.z, p) && ok;
    ok = WriteFloat(section, "FarClip", record->FarClip, p) && ok;
    ok = WriteFloat(section, "NearClip", record->NearClip, p) && ok;
    ok = WriteFloat(section, "FoV.x", record->FoV.x, p) && ok;
    ok = WriteFloat(section, "FoV.y", record->FoV.y, p) && ok;
    ok = WriteFloat(section, "Camera Transition Time", record->CameraTransitionTime, p) && ok;
    ok = WriteFloat(section, "Trigger Time", record->TriggerTime, p) && ok;
    ok = WriteInt(section, "CamType", record->CamType, p) && ok;
    ok = WriteFloat(section, "CameraMinDist", record->CameraMinDist, p) && ok;
    ok = WriteFloat(section, "CameraMaxDist", record->CameraMaxDist, p) && ok;
    ok = WriteFloat(section, "FadeTime", record->FadeTime, p) && ok;
    ok = WriteInt(section, "OffsetWorld", record->OffsetWorld, p) && ok;
    if (!ok)
        LogError("CamFunctions: camera %i could not be saved to camera.ini", int(CurrentCustomCam));
    return ok ? 1 : 0;
}

// Unlike GetCamera this refuses a number outside the list, leaving the current camera as it was;
// KeepCamera is cleared even then. Triggering the current camera again makes the previous and
// current numbers equal.
int32_t CamFunctions::TriggerCamera(int32_t n)
{
    KeepCamera = 0;
    if (n < 0 || n >= Cameras.count)
    {
        Log("CamFunctions::TriggerCamera.. Could not trigger camera not allocated in .ini");
        return 0;
    }
    MenuItem[0] = int16_t(n);
    // Moves the start of the menu page only when n lies beyond its ten entries: from a base of 0,
    // camera 9 leaves it alone and camera 10 makes the base 10.
    if (MenuLevel == 0 && n > BaseCamera + 9)
        BaseCamera = int16_t(n);
    PreviousCustomCam = CurrentCustomCam;
    CurrentCustomCam = int16_t(n);
    return 1;
}

// The common tail of the four setters. The result repeats whether apply was set: neither a refused
// trigger nor a failed write changes it, and the latter is only logged.
int32_t CamFunctions::ApplyChoice(const char *key, int32_t value, int32_t camera, int32_t apply)
{
    if (!apply)
        return 0;
    TriggerCamera(camera);
    CustomCamSet = 1;
    if (IniPath[0] && !WriteInt("Custom", key, value, IniPath))
        LogError("CamFunctions: %s could not be saved to camera.ini", key);
    return 1;
}

namespace
{
int32_t ChoiceCamera(int32_t value, int32_t zero, int32_t one)
{
    // Any value other than 0 and 1 selects camera 3, whichever of the four choices is being set.
    return value == 0 ? zero : value == 1 ? one : 3;
}
} // namespace

int32_t CamFunctions::SetPlayerCamVal(int32_t value, int32_t apply)
{
    // Only the low byte counts: 257 becomes 1, which selects camera 13, and that reduced value is
    // also what gets saved.
    PlayerCamVal = value & 0xFF;
    DriveCam = ChoiceCamera(PlayerCamVal, 11, 13);
    return ApplyChoice("PlayerCamVal", PlayerCamVal, DriveCam, apply);
}

int32_t CamFunctions::SetPlayerCamTrailerVal(int32_t value, int32_t apply)
{
    PlayerCamTrailerVal = value & 0xFF;
    DriveTrailerCam = ChoiceCamera(PlayerCamTrailerVal, 12, 14);
    return ApplyChoice("PlayerCamTrailerVal", PlayerCamTrailerVal, DriveTrailerCam, apply);
}

int32_t CamFunctions::SetPlayerCamReverseVal(int32_t value, int32_t apply)
{
    PlayerCamReverseVal = value & 0xFF;
    ReverseCam = ChoiceCamera(PlayerCamReverseVal, 6, 8);
    return ApplyChoice("PlayerCamReverseVal", PlayerCamReverseVal, ReverseCam, apply);
}

int32_t CamFunctions::SetPlayerCamReverseTrailerVal(int32_t value, int32_t apply)
{
    PlayerCamReverseTrailerVal = value & 0xFF;
    ReverseTrailerCam = ChoiceCamera(PlayerCamReverseTrailerVal, 7, 9);
    return ApplyChoice("PlayerCamReverseTrailerVal", PlayerCamReverseTrailerVal, ReverseTrailerCam, apply);
}

namespace
{
struct NamedCamera
{
    const char *word;
    int32_t camera;
};

// The camera of the first word (in table order) that the lower-cased name
// holds, else `fallback`.
template <size_t N> int32_t CameraByName(const char *name, const NamedCamera (&table)[N], int32_t fallback)
{
    // A null name becomes an empty string, which contains none of the words, so it yields the
    // fallback.
    char lower[256];
    LowerCopy(lower, name);
    for (const NamedCamera &t : table)
        if (std::strstr(lower, t.word))
            return t.camera;
    return fallback;
}

// Order decides when a name holds several words: "Green_Truck" gives 38 because green stands
// before truck. General words belong at the end.
const NamedCamera kCabs[] = {{"cabover", 35}, {"duke", 35},  {"duck", 36},   {"swan", 36},  {"tex", 37},
                             {"zandor", 38},  {"green", 38}, {"truck", 34},  {"voodoo", 34}, {"mixer", 34}};
// "wide" is tested before "trailer".
const NamedCamera kTrailers[] = {{"auto", 39},    {"beer", 40},   {"box", 41},  {"canvas", 42},
                                 {"empty", 43},   {"flat", 44},   {"gas", 45},  {"produce", 46},
                                 {"tanker", 47},  {"wide", 49},   {"trailer", 48}};
} // namespace

int32_t CamFunctions::GetCabCamera(const char *name) { return CameraByName(name, kCabs, 11); }

int32_t CamFunctions::GetTrailerCamera(const char *name) { return CameraByName(name, kTrailers, 12); }

int32_t CamFunctions::SetTargetFrame(const VnMatrix *matrix, float dt)
{
    // A held fade is counted down here, while StepFade returns early during the hold, so the
    // shared timer is not reduced twice in one frame.
    if (FadeHold[0] || FadeHold[1])
    {
        FadeTimer -= dt;
        if (FadeTimer <= 0.0f)
            FadeHold[0] = FadeHold[1] = 0;
    }
    // A null matrix keeps the last stored frame, so later point calculations continue from the
    // previous position.
    if (matrix)
    {
        TargetAt = matrix->at;
        TargetUp = matrix->up;
        TargetRight = matrix->right;
        TargetPos = matrix->pos;
    }
    return 1;
}

// Works from the frame last given to SetTargetFrame. With no records it returns 0 and leaves
// LookPoint unchanged.
int32_t CamFunctions::ComputeLookPoint(int32_t n, float scale)
{
    const CameraRecord *r = GetCamera(n);
    if (!r)
        return 0;
    const VnV3d &c = r->CameraLookTarget;
    // The test uses the number passed in, not the clamped one. This branch ignores scale, the z
    // offset and OffsetWorld.
    if (n == 4)
    {
        // The scope aims along the followed frame's side offset only.
        LookPoint = {TargetPos.x + TargetRight.x * c.x, TargetPos.y + TargetRight.y * c.x + c.y,
                     TargetPos.z + TargetRight.z * c.x};
        return 1;
    }
    LookPoint = Place(TargetPos, TargetRight, TargetAt, c, scale, r->OffsetWorld != 0);
    return 1;
}

// Uses the same frame and scaling rule as the look point, so both should be computed after the
// same SetTargetFrame call with the same scale.
int32_t CamFunctions::ComputeEyePoint(int32_t n, float scale)
{
    const CameraRecord *r = GetCamera(n);
    if (!r)
        return 0;
    EyePoint = Place(TargetPos, TargetRight, TargetAt, r->Offset, scale, r->OffsetWorld != 0);
    return 1;
}

VnV3d CamFunctions::PlaceFromTarget(const VnV3d &v, float scale, bool worldAxes) const
{
    return Place(TargetPos, TargetRight, TargetAt, v, scale, worldAxes);
}

namespace
{
struct WallHit
{
    float fraction;
    int32_t hit;
};

// Keeps the hit nearest the look point: the camera must end in front of the
// first wall, whatever order the sectors report their triangles in.
VpIntersection *KeepNearestWall(VpIntersection *is, VpWorldSector *, VpCollisionTriangle *, VnReal distance,
                                void *data)
{
    WallHit *h = static_cast<WallHit *>(data);
    // Distance is treated as a fraction of the line from look point to eye: 0 is the look point
    // and 1 the eye. Hits at 1 or beyond do not block the view.
    if (distance >= 0.0f && distance < 1.0f && (!h->hit || distance < h->fraction))
    {
        h->fraction = distance;
        h->hit = 1;
    }
    return is;
}
} // namespace

// The camera must already be in a world and stand at its wanted eye position, since the line's end
// is read from its frame. The result is 1 when nothing is in the way, the remaining fraction of
// the distance after a pull-in, and 0 when a needed object is missing.
float CamFunctions::PullInFromWalls(VnCamera *camera, const VnV3d *lookPoint)
{
    VpWorld *world = camera ? VnCameraGetWorld(camera) : nullptr;
    VnFrame *frame = camera ? VnCameraGetFrame(camera) : nullptr;
    if (!world || !frame || !lookPoint)
        return 0.0f;
    // The game camera's frame is a root frame: its modelling matrix is its
    // place in the world.
    VnMatrix *m = VnFrameGetMatrix(frame);
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    // Starting at the look point makes the smallest fraction the wall closest to the subject,
    // which is what KeepNearestWall selects.
    is.shape.line.start = *lookPoint;
    is.shape.line.end = m->pos;
    WallHit hit = {1.0f, 0};
    VpCollisionWorldForAllIntersections(world, &is, KeepNearestWall, &hit);
    if (!hit.hit)
        return 1.0f;
    const VnV3d pos = m->pos;
    // With the eye 8 units from the look point and a wall at fraction 0.75, k is 0.25: the eye
    // moves 2 units inwards and ends 6 units away, at the wall.
    const float k = 1.0f - hit.fraction;
    m->pos = {pos.x + k * (lookPoint->x - pos.x), pos.y + k * (lookPoint->y - pos.y),
              pos.z + k * (lookPoint->z - pos.z)};
    VnMatrixOrthoNormalize(m, m);
    // The matrix was edited directly, so the frame has to be told of the change before the camera
    // uses the new position.
    VnFrameUpdateObjects(frame);
    return hit.fraction;
}

// Starts a two-second fade to black and records the current camera in CutsceneCamera. The fade
// fields end up as FadeOut(2.0f) would leave them.
int32_t CamFunctions::Setupcutscene()
{
    Log(" ********************  Setupcutscene");
    FadingIn = 0;
    CutsceneStage[0] = CutsceneStage[1] = CutsceneStage[2] = 0;
    FadeBlack = 0;
    FadeHold[0] = FadeHold[1] = 0;
    FadeDuration = FadeTimer = 2.0f;
    CutsceneCamera = CurrentCustomCam;
    CutsceneActive = 1;
    FadingOut = 1;
    return 1;
}

// Clearing FadeBlack matters most: while it is set, FadeAlphaByte returns 255 and the fade-in
// would stay invisible. Clearing the holds lets StepFade run the timer.
void CamFunctions::FadeIn(float seconds)
{
    FadeHold[0] = FadeHold[1] = 0;
    FadeBlack = 0;
    FadingOut = 0;
    FadingIn = 1;
    FadeDuration = FadeTimer = seconds;
}

// The screen does not stay black through this call alone: StepFade sets FadeBlack when the timer
// runs out.
int32_t CamFunctions::FadeOut(float seconds)
{
    FadingOut = 1;
    FadeHold[0] = FadeHold[1] = 0;
    FadeBlack = 0;
    FadingIn = 0;
    FadeDuration = FadeTimer = seconds;
    return 1;
}

// Returns 1 while a fade is running, including the step that completes a fade-out, and 0 when held
// or finished. FadingIn stays set after a fade-in, and FadeAlphaByte then gives 0 because the
// timer is no longer positive.
int32_t CamFunctions::StepFade(float dt)
{
    if (FadeHold[0] || FadeHold[1])
        return 0;
    FadeTimer -= dt;
    if (FadeTimer > 0.0f)
        return 1;
    if (FadingOut)
    {
        FadingOut = 0;
        FadeBlack = 1;
        FadeTimer = 0.0f;
        return 1;
    }
    return 0;
}

int32_t CamFunctions::FadeAlphaByte(float alpha) const
{
    float opacity = alpha;
    // Exactly -1 asks for the opacity of the running fade; any other value is used as given. With
    // a duration of 2 and 0.5 left, a fade-in gives 0.25 and byte 63, a fade-out 0.75 and byte
    // 191.
    if (alpha == -1.0f)
    {
        // More time left than the fade lasts counts as not yet begun: opaque for a fade-in, clear
        // for a fade-out.
        if (FadeTimer > FadeDuration)
            opacity = (FadingIn || FadeHold[0]) ? 1.0f : 0.0f;
        else if (FadeDuration <= 0.0f)
            opacity = (FadingIn || FadeHold[0]) ? 0.0f : 1.0f;  // an instant fade has ended
        else if (!FadingIn && !FadeHold[0])
            opacity = 1.0f - FadeTimer / FadeDuration;
        else
            opacity = FadeTimer / FadeDuration;
    }
    // A completed fade-out overrides even an opacity passed by the caller.
    if (FadeBlack)
        return 255;
    // Written as a negated test so that NaN also gives 0; it would fail a plain "<= 0" and reach
    // the integer conversion, which is undefined for it.
    if (!(opacity > 0.0f))
        return 0;
    if (opacity > 1.0f)
        opacity = 1.0f;
    return int32_t(opacity * 255.0f);
}
