// The camera functions: camera.ini records, the player's choices, camera
// numbers by model name, eye and look-at placement, fades.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/CamFunctions.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "tests/vnsdk/collision_world.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// Reads in binary so that line ends are compared as written; a file that cannot be opened gives an
// empty string.
std::string ReadText(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test works in its own temporary directory, named after the process and the test so that
// parallel runs do not share a Camera.ini or a log. It is made the working directory because the
// code under test is given no path for either file.
class CamFunctionsTest : public worldtest::WorldEngine
{
  protected:
    std::filesystem::path dir;
    char oldDir[1024] = "";

    // The wall test at the end builds collision trees for its world and needs this plugin
    // attached.
    void RegisterPlugins() override { ASSERT_TRUE(VpCollisionPluginAttach()); }

    void SetUp() override
    {
        WorldEngine::SetUp();
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        dir = std::filesystem::temp_directory_path() /
              ("qv_cam_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Starts the log only after the change of directory, since LogText looks for it in dir.
        LogInit();
    }
    // Leaves the directory before deleting it, and shuts the engine down last.
    void TearDown() override
    {
        EXPECT_EQ(chdir(oldDir), 0);
        std::filesystem::remove_all(dir);
        WorldEngine::TearDown();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // LoadCameras runs.
    void WriteIni(const std::string &text) { std::ofstream(dir / "Camera.ini", std::ios::binary) << text; }
    std::string Ini(const char *section, const char *key)
    {
        char out[64];
        GetPrivateProfileString(section, key, "<none>", out, sizeof out, (dir / "Camera.ini").c_str());
        return out;
    }
    std::string LogText() { return ReadText(dir / "Quorvane.log"); }
};

// Camera0..Camera2 exist, Camera3 is missing, so Camera4 is never reached.
const char kThreeCameras[] = "[Camera0]\r\nFoV.y=1.5\r\n"
                             "[Camera1]\r\nOffset.x=1\r\nOffset.y=2\r\nOffset.z=3\r\n"
                             "CameraLookTarget.x=4\r\nCameraLookTarget.y=5\r\nCameraLookTarget.z=6\r\n"
                             "FarClip=700\r\nNearClip=0.5\r\nFoV.x=0.8\r\nFoV.y=0.9\r\n"
                             "Camera Transition Time=1.25\r\nTrigger Time=2.5\r\nCamType=258\r\n"
                             "CameraMinDist=7\r\nCameraMaxDist=8\r\nFadeTime=0.75\r\nOffsetWorld=1\r\n"
                             "[Camera2]\r\nFoV.y=1.0\r\n"
                             "[Camera4]\r\nFoV.y=1.0\r\n"
                             "[Custom]\r\nPlayerCamVal=1\r\nPlayerCamTrailerVal=257\r\nPlayerCamReverseVal=5\r\n";
} // namespace

// The created file begins at [Camera1]. Reading starts at [Camera0] and stops at the first missing
// section, so the file just made gives no records, neither now nor on the next start.
TEST_F(CamFunctionsTest, MissingFileIsCreatedWithTheDefaultsAndLoadsNoRecord)
{
    CamFunctions cams;
    EXPECT_EQ(cams.LoadCameras("ignored"), 1);
    const std::string text = ReadText(dir / "Camera.ini");
    // Searching backwards from position 0 can match only at the start, so this checks how the file
    // begins without fixing all of its text.
    EXPECT_EQ(text.rfind("**  CamType:\n0=Unlocked, 1=Locked, 2= Rotating\n\n"
                         "** A negative value for Far or Near clip means default value is used:\n\n[Camera1]\n"
                         "CameraLookTarget.x=.0\n",
                         0),
              0u);
    EXPECT_NE(text.find("[Camera10]\nCameraLookTarget.x=.0"), std::string::npos);
    EXPECT_EQ(text.find("[Camera0]"), std::string::npos);
    EXPECT_NE(LogText().find("\\camera.ini File Created With Default Settings"), std::string::npos);
    EXPECT_EQ(cams.GetCameraCount(), 0);
    // With no records there is nothing to clamp an index to, so the result is null, unlike the
    // out-of-range lookups in the records test below.
    EXPECT_EQ(cams.GetCamera(0), nullptr);
    EXPECT_EQ(cams.ComputeEyePoint(11, 1.0f), 0);
    EXPECT_EQ(cams.TriggerCamera(0), 0);
    EXPECT_NE(LogText().find("CamFunctions::TriggerCamera.. Could not trigger camera not allocated in .ini"),
              std::string::npos);
    // Both cameras exist even though no record was loaded.
    EXPECT_NE(cams.GameCamera, nullptr);
    EXPECT_NE(cams.ScreenCamera, nullptr);

    // The created file starts at camera 1, so the next start reads none either.
    CamFunctions again;
    again.LoadCameras("");
    EXPECT_EQ(again.GetCameraCount(), 0);
    EXPECT_NE(LogText().find("\\camera.ini File Verified"), std::string::npos);
}

// A value that is no finite number would make every matrix built from it
// NaN: it takes its key's default with a log line, and a section whose FoV.y
// is such a value still counts as a camera.
TEST_F(CamFunctionsTest, ValuesThatAreNoFiniteNumbersTakeTheirDefaults)
{
    // -1e39 is finite as a double but beyond the float range of about 3.4e38, so it would turn
    // infinite when stored in a record.
    WriteIni("[Camera0]\nFoV.y=nan\nOffset.x=inf\nOffset.z=-1e39\nFarClip=nan\nCameraMaxDist=-inf\n"
             "CameraLookTarget.y=2.5\n[Camera1]\nFoV.y=1.0\n");
    CamFunctions cams;
    cams.LoadCameras("");
    ASSERT_EQ(cams.GetCameraCount(), 2);
    const CameraRecord *r = cams.GetCamera(0);
    // The first five rows are the rejected values with their defaults. The last is a good value
    // from the same section, which must survive next to the bad ones.
    const struct
    {
        float got, want;
        const char *key;
    } cases[] = {{r->FoV.y, 1.0f, "FoV.y"},         {r->Offset.x, 0.0f, "Offset.x"},
                 {r->Offset.z, -8.0f, "Offset.z"},  {r->FarClip, -1.0f, "FarClip"},
                 {r->CameraMaxDist, 6.0f, "CameraMaxDist"}, {r->CameraLookTarget.y, 2.5f, "CameraLookTarget.y"}};
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want) << c.key;
    EXPECT_NE(LogText().find("CamFunctions: [Camera0] Offset.x \"inf\" is not a finite number, 0.0 used"),
              std::string::npos);
}

TEST_F(CamFunctionsTest, RecordsAreReadUntilTheFirstMissingSection)
{
    WriteIni(kThreeCameras);
    CamFunctions cams;
    cams.LoadCameras("");
    ASSERT_EQ(cams.GetCameraCount(), 3);
    // This is the index of the last record, one less than the count.
    EXPECT_EQ(cams.MaxMenuItem[0], 2);

    const CameraRecord *d = cams.GetCamera(0); // absent keys take the defaults
    EXPECT_EQ(d->Offset.y, 1.0f);
    EXPECT_EQ(d->Offset.z, -8.0f);
    EXPECT_EQ(d->CameraLookTarget.y, 0.75f);
    EXPECT_EQ(d->CameraLookTarget.z, 4.0f);
    EXPECT_EQ(d->NearClip, -1.0f);
    EXPECT_EQ(d->FoV.x, 0.7f);
    EXPECT_EQ(d->FoV.y, 1.5f);
    EXPECT_EQ(d->CamType, 1);
    EXPECT_EQ(d->CameraMinDist, 3.0f);
    EXPECT_EQ(d->CameraMaxDist, 6.0f);

    // [Camera1] gives each of the keys compared here a different number, so a value read into the
    // wrong field shows up as a mismatch.
    const CameraRecord *r = cams.GetCamera(1);
    const float got[] = {r->Offset.x, r->Offset.y, r->Offset.z, r->CameraLookTarget.x, r->CameraLookTarget.y,
                         r->CameraLookTarget.z, r->FarClip, r->NearClip, r->FoV.x, r->FoV.y,
                         r->CameraTransitionTime, r->TriggerTime, r->CameraMinDist, r->CameraMaxDist,
                         r->FadeTime};
    const float want[] = {1, 2, 3, 4, 5, 6, 700, 0.5f, 0.8f, 0.9f, 1.25f, 2.5f, 7, 8, 0.75f};
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(got[i], want[i]) << "value " << i;
    EXPECT_EQ(r->CamType, 2); // the low byte of 258
    EXPECT_EQ(r->OffsetWorld, 1);

    // Indices outside the records are clamped.
    EXPECT_EQ(cams.GetCamera(-5), cams.GetCamera(0));
    EXPECT_EQ(cams.GetCamera(99), cams.GetCamera(2));

    // [Custom] values derive their cameras without selecting one.
    EXPECT_EQ(cams.DriveCam, 13);
    EXPECT_EQ(cams.PlayerCamTrailerVal, 1); // low byte of 257
    EXPECT_EQ(cams.DriveTrailerCam, 14);
    // The file sets 5, and a choice other than 0 or 1 gives camera 3 for every one of the four
    // views.
    EXPECT_EQ(cams.ReverseCam, 3);
    // PlayerCamReverseTrailerVal is missing from the file, so its camera is the one for choice 0.
    EXPECT_EQ(cams.ReverseTrailerCam, 7);
    EXPECT_EQ(cams.CurrentCustomCam, 0);
    EXPECT_EQ(cams.CustomCamSet, 0);
}

TEST_F(CamFunctionsTest, FoVOf666EndsTheList)
{
    // [Camera1] exists but its FoV.y is 666, so it is not counted itself, and the valid [Camera2]
    // after it is not reached.
    WriteIni("[Camera0]\nFoV.y=1\n[Camera1]\nFoV.y=666.0\nOffset.x=3\n[Camera2]\nFoV.y=1\n");
    CamFunctions cams;
    cams.LoadCameras("");
    EXPECT_EQ(cams.GetCameraCount(), 1);
}

TEST_F(CamFunctionsTest, TriggerCameraKeepsToTheRecordsAndScrollsTheEditorList)
{
    std::string text;
    for (int i = 0; i < 15; ++i)
        text += "[Camera" + std::to_string(i) + "]\nFoV.y=1\n";
    WriteIni(text);
    CamFunctions cams;
    cams.LoadCameras("");
    // Set beforehand to show that a refused trigger still clears it while leaving the current
    // camera alone.
    cams.KeepCamera = 1;
    // Fifteen records have the indices 0 to 14, so 15 is the first one outside.
    EXPECT_EQ(cams.TriggerCamera(15), 0);
    EXPECT_EQ(cams.KeepCamera, 0);
    EXPECT_EQ(cams.CurrentCustomCam, 0);
    EXPECT_EQ(cams.TriggerCamera(9), 1);
    EXPECT_EQ(cams.BaseCamera, 0); // still among the ten rows shown
    // 14 lies beyond rows 0 to 9, so the list scrolls until the chosen camera is its first row.
    EXPECT_EQ(cams.TriggerCamera(14), 1);
    EXPECT_EQ(cams.BaseCamera, 14);
    EXPECT_EQ(cams.MenuItem[0], 14);
    EXPECT_EQ(cams.PreviousCustomCam, 9);
    EXPECT_EQ(cams.CurrentCustomCam, 14);
}

// Each setter takes a choice and a flag. With flag 0 it only works out the camera number and
// returns 0; with flag 1 it also makes that camera current, writes the choice to Camera.ini and
// returns 1.
TEST_F(CamFunctionsTest, PlayerChoicesDeriveSelectAndSave)
{
    std::string text;
    // Sixteen sections give the indices 0 to 15, so every camera number derived below, up to 14,
    // has a record.
    for (int i = 0; i < 16; ++i)
        text += "[Camera" + std::to_string(i) + "]\nFoV.y=1\n";
    WriteIni(text);
    CamFunctions cams;
    cams.LoadCameras("");
    // Pointers to members let one loop put the four setters through the same choices. zero and one
    // are the cameras expected for choices 0 and 1.
    struct Case
    {
        int32_t (CamFunctions::*set)(int32_t, int32_t);
        int32_t CamFunctions::*camera;
        int32_t zero, one;
    } cases[] = {{&CamFunctions::SetPlayerCamVal, &CamFunctions::DriveCam, 11, 13},
                 {&CamFunctions::SetPlayerCamTrailerVal, &CamFunctions::DriveTrailerCam, 12, 14},
                 {&CamFunctions::SetPlayerCamReverseVal, &CamFunctions::ReverseCam, 6, 8},
                 {&CamFunctions::SetPlayerCamReverseTrailerVal, &CamFunctions::ReverseTrailerCam, 7, 9}};
    for (const Case &c : cases)
    {
        EXPECT_EQ((cams.*c.set)(0, 0), 0);
        EXPECT_EQ(cams.*c.camera, c.zero);
        EXPECT_EQ((cams.*c.set)(1, 0), 0);
        EXPECT_EQ(cams.*c.camera, c.one);
        EXPECT_EQ((cams.*c.set)(300, 0), 0); // 300 keeps its low byte, 44
        EXPECT_EQ(cams.*c.camera, 3);
    }
    // Twelve calls with flag 0 have selected nothing, and the next check shows that they saved
    // nothing either.
    EXPECT_EQ(cams.CustomCamSet, 0);
    EXPECT_EQ(Ini("Custom", "PlayerCamVal"), "<none>");

    // Choice 2 is neither 0 nor 1, so it leads to camera 3, which becomes the current one.
    EXPECT_EQ(cams.SetPlayerCamVal(2, 1), 1);
    EXPECT_EQ(cams.CurrentCustomCam, 3);
    EXPECT_EQ(cams.CustomCamSet, 1);
    EXPECT_EQ(cams.GetPlayerCamVal(), 2.0f);
    EXPECT_EQ(Ini("Custom", "PlayerCamVal"), "2");
    EXPECT_EQ(Ini("Camera5", "FoV.y"), "1"); // the rest of the file kept
}

TEST_F(CamFunctionsTest, CameraNumbersByModelName)
{
    // A name that contains another must get its own number: TexCabover gives 35, not the 37 of
    // tex, and WideTrailer gives 49, not the 48 of trailer. The order in which names are compared
    // therefore matters.
    const struct
    {
        const char *name;
        int32_t cab, trailer;
    } cases[] = {
        {"TexCabover", 35, 12}, {"DUKE", 35, 12},         {"swan", 36, 12},       {"Duck2", 36, 12},
        {"tex", 37, 12},        {"zandor", 38, 12},       {"green", 38, 12},      {"Mixer", 34, 12},
        {"voodoo", 34, 12},     {"truck", 34, 12},        {"plain", 11, 12},      {"", 11, 12},
        {"AutoCarrier", 11, 39}, {"beer", 11, 40},        {"Box", 11, 41},        {"canvas", 11, 42},
        {"empty", 11, 43},      {"flatbed", 11, 44},      {"gastank", 11, 45},    {"produce", 11, 46},
        {"tanker", 11, 47},     {"WideTrailer", 11, 49},  {"trailer", 11, 48},
    };
    // Every name goes through both functions, so a cab name must also give the default trailer
    // camera 12, and a trailer name the default cab camera 11.
    for (const auto &c : cases)
    {
        EXPECT_EQ(CamFunctions::GetCabCamera(c.name), c.cab) << c.name;
        EXPECT_EQ(CamFunctions::GetTrailerCamera(c.name), c.trailer) << c.name;
    }
    // A null name and one of a thousand characters are both accepted and give the default number.
    EXPECT_EQ(CamFunctions::GetCabCamera(nullptr), 11);
    EXPECT_EQ(CamFunctions::GetTrailerCamera(std::string(1000, 'x').c_str()), 12);
}

TEST_F(CamFunctionsTest, SavingARecordAppliesAndWritesIt)
{
    WriteIni("[Camera0]\nFoV.y=1\n[Camera1]\nFoV.y=1\n");
    CamFunctions cams;
    cams.LoadCameras("");
    // The record has to be the current camera first, because SaveCameras picks the section from
    // that and not from the record it is given.
    ASSERT_EQ(cams.TriggerCamera(1), 1);
    // This points at the stored record itself, so the edits below change it in place.
    CameraRecord *r = cams.GetCamera(1);
    r->FarClip = 500.0f;
    r->CamType = 0;
    EXPECT_EQ(cams.SaveCameras(r, 0), 1); // written under the current camera
    // The file has no NearClip, so it was loaded as -1, the negative value that asks for the
    // default. Saving replaces it with the real distance, in the record as well as in the file.
    EXPECT_EQ(r->NearClip, 1.1f);
    EXPECT_EQ(r->TypeFlag, 0);
    // Floats are written with six decimals, while whole-number keys such as CamType below are
    // written plain.
    EXPECT_EQ(Ini("Camera1", "NearClip"), "1.100000");
    EXPECT_EQ(Ini("Camera1", "FarClip"), "500.000000");
    EXPECT_EQ(Ini("Camera1", "CamType"), "0");
    EXPECT_EQ(Ini("Camera1", "OffsetWorld"), "0");
    EXPECT_EQ(Ini("Camera0", "NearClip"), "<none>");
    ASSERT_NE(cams.GameCamera, nullptr);
    // Saving also applies the record to the live camera; 0.7 is the FoV.x default, as the file
    // sets none.
    EXPECT_FLOAT_EQ(cams.GameCamera->nearPlane, 1.1f);
    EXPECT_FLOAT_EQ(cams.GameCamera->farPlane, 500.0f);
    EXPECT_FLOAT_EQ(cams.GameCamera->viewWindow.x, 0.7f);
}

TEST_F(CamFunctionsTest, EyeAndLookPointsFromTheFollowedFrame)
{
    WriteIni("[Camera0]\nFoV.y=1\n[Camera1]\nFoV.y=1\nOffsetWorld=1\n[Camera2]\nFoV.y=1\n[Camera3]\nFoV.y=1\n"
             "[Camera4]\nFoV.y=1\nCameraLookTarget.x=2\nCameraLookTarget.y=3\nCameraLookTarget.z=9\n");
    CamFunctions cams;
    cams.LoadCameras("");
    // Turned 90 degrees (at = +x) and rolled a little: the height still goes
    // along world up.
    VnMatrix m = {};
    m.right = {0.0f, 0.1f, -1.0f};
    m.up = {-0.1f, 1.0f, 0.0f};
    m.at = {1.0f, 0.0f, 0.0f};
    m.pos = {10.0f, 2.0f, 5.0f};
    // The second argument is the time passed, which matters only to the fade test below.
    cams.SetTargetFrame(&m, 0.02f);

    // The file gives no offset, so the default (0, 1, -8) is added straight to the position: y is
    // 2 + 1 and z is 5 - 8 = -3.
    cams.ComputeEyePoint(1, 1.0f); // world axes: 8 along world -z whatever the heading
    EXPECT_FLOAT_EQ(cams.EyePoint.x, 10.0f);
    EXPECT_FLOAT_EQ(cams.EyePoint.y, 3.0f);
    EXPECT_FLOAT_EQ(cams.EyePoint.z, -3.0f);

    // The -8 now runs along at, which is +x, so x is 10 - 8 = 2. The height is added to world y
    // alone, so the roll in the up vector does not move the eye sideways.
    cams.ComputeEyePoint(0, 1.0f); // 8 behind along at, 1 above in world y
    EXPECT_FLOAT_EQ(cams.EyePoint.x, 2.0f);
    EXPECT_FLOAT_EQ(cams.EyePoint.y, 3.0f);
    EXPECT_FLOAT_EQ(cams.EyePoint.z, 5.0f);
    // Scale 0.5 halves the whole offset, height included: 10 - 4 = 6 and 2 + 0.5 = 2.5.
    cams.ComputeEyePoint(0, 0.5f); // drawn toward the target
    EXPECT_FLOAT_EQ(cams.EyePoint.x, 6.0f);
    EXPECT_FLOAT_EQ(cams.EyePoint.y, 2.5f);

    // The default look target (0, 0.75, 4) lies ahead of the frame: 10 + 4 = 14 and 2 + 0.75 =
    // 2.75.
    cams.ComputeLookPoint(0, 1.0f);
    EXPECT_FLOAT_EQ(cams.LookPoint.x, 14.0f);
    EXPECT_FLOAT_EQ(cams.LookPoint.y, 2.75f);

    // The scope ignores the look target's z and the scale.
    cams.ComputeLookPoint(4, 0.25f);
    // Only the sideways 2 and the height 3 count. Two times right is (0, 0.2, -2), which leaves x
    // at 10, gives y its extra 0.2 and takes z from 5 to 3.
    EXPECT_FLOAT_EQ(cams.LookPoint.x, 10.0f);
    EXPECT_FLOAT_EQ(cams.LookPoint.y, 2.0f + 0.2f + 3.0f);
    EXPECT_FLOAT_EQ(cams.LookPoint.z, 3.0f);
}

TEST_F(CamFunctionsTest, FadesStepAndGiveTheirOpacity)
{
    CamFunctions cams;
    cams.FadeOut(2.0f);
    // The fade out still returns 1 on the step that reaches full black and 0 on the one after it.
    // The fade in further down returns 0 already on the step that reaches clear.
    const int wantSteps[] = {1, 1, 1, 1, 0};
    // Half a second of a two-second fade is a quarter of 255, or 63.75, and the fraction is
    // dropped: 63, 127, 191, 255. The fifth step stays at 255.
    const int wantAlpha[] = {63, 127, 191, 255, 255};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(cams.StepFade(0.5f), wantSteps[i]) << i;
        // A negative argument asks for the opacity of the running fade; 0.5 below asks for a fixed
        // one.
        EXPECT_EQ(cams.FadeAlphaByte(-1.0f), wantAlpha[i]) << i;
    }
    EXPECT_EQ(cams.FadeBlack, 1);
    // Once the screen is held black, the fixed opacity is overruled and the result stays 255
    // instead of 127.
    EXPECT_EQ(cams.FadeAlphaByte(0.5f), 255);

    cams.FadeIn(1.0f);
    EXPECT_EQ(cams.FadeAlphaByte(-1.0f), 255);
    EXPECT_EQ(cams.StepFade(0.5f), 1);
    EXPECT_EQ(cams.FadeAlphaByte(-1.0f), 127);
    EXPECT_EQ(cams.StepFade(0.5f), 0);
    EXPECT_EQ(cams.FadeAlphaByte(-1.0f), 0);
    // The flag stays set after the fade in has finished, so it cannot be used to tell whether one
    // is still running.
    EXPECT_EQ(cams.FadingIn, 1);
    EXPECT_EQ(cams.FadeAlphaByte(0.5f), 127);

    // A held fade does not step; the followed-frame update runs its timer down.
    cams.FadeOut(1.0f);
    cams.FadeHold[1] = 1;
    EXPECT_EQ(cams.StepFade(0.5f), 0);
    EXPECT_FLOAT_EQ(cams.FadeTimer, 1.0f);
    // The first update leaves 0.4 of the one-second timer and the second uses it up, which
    // releases the hold. A null frame is accepted, so the timer runs with nothing to follow.
    cams.SetTargetFrame(nullptr, 0.6f);
    cams.SetTargetFrame(nullptr, 0.6f);
    EXPECT_EQ(cams.FadeHold[1], 0);

    // A cutscene begins by starting a two-second fade out, whatever the fade was doing before.
    cams.Setupcutscene();
    EXPECT_EQ(cams.CutsceneActive, 1);
    EXPECT_EQ(cams.FadingOut, 1);
    EXPECT_FLOAT_EQ(cams.FadeTimer, 2.0f);
}

namespace
{
// A wall across the z axis at `z`, 20 wide and high around the origin,
// facing the origin (lines hit the front of triangles only).
void AddWall(std::vector<colltest::Tri> &tris, float z)
{
    // Two triangles share the diagonal from (-10, -10) to (10, 10). Their corner order gives a
    // normal along -z, so the wall faces the origin only for a positive z; reversing it would let
    // the lines pass through.
    tris.push_back({{{-10, -10, z}, {10, 10, z}, {10, -10, z}}});
    tris.push_back({{{-10, -10, z}, {-10, 10, z}, {10, 10, z}}});
}
} // namespace

TEST_F(CamFunctionsTest, PullInFromWallsMovesTheCameraToTheNearestWall)
{
    CamFunctions cams;
    VnCamera *camera = VnCameraCreate();
    VnFrame *frame = VnFrameCreate();
    ASSERT_TRUE(camera && frame);
    VnCameraSetFrame(camera, frame);
    VnFrameGetMatrix(frame)->pos = {0.0f, 0.0f, 10.0f};
    // The matrix was changed directly, so the frame has to be updated before its world matrix is
    // used.
    VnFrameUpdateObjects(frame);
    const VnV3d look = {0.0f, 0.0f, 0.0f};

    // In no world: nothing to cast against.
    EXPECT_EQ(cams.PullInFromWalls(camera, &look), 0.0f);
    EXPECT_EQ(VnFrameGetMatrix(frame)->pos.z, 10.0f);

    // Two walls in two sectors; the nearer one (z = 4) holds the camera
    // whatever order they are reported in.
    std::vector<colltest::Tri> tris;
    AddWall(tris, 7.0f);
    AddWall(tris, 4.0f);
    VpWorld *world = colltest::ReadWorld(colltest::WorldChunk(tris, 1));
    ASSERT_NE(world, nullptr);
    // The trees must be built before the cast, which finds the walls through them.
    ASSERT_TRUE(colltest::BuildSectorTrees(world, 4));
    VpWorldAddCamera(world, camera);

    // The result is the fraction of the way from the look point to the camera at which the wall
    // lies: 4 / 10 = 0.4.
    EXPECT_NEAR(cams.PullInFromWalls(camera, &look), 0.4f, 1e-5f);
    const VnV3d pos = VnFrameGetMatrix(frame)->pos;
    EXPECT_NEAR(pos.z, 4.0f, 1e-4f);
    EXPECT_NEAR(pos.x, 0.0f, 1e-6f);
    // The world matrix has followed as well, with no frame update made by the test.
    EXPECT_NEAR(VnFrameGetWorldMatrix(frame)->pos.z, 4.0f, 1e-4f);

    // Nothing between look point and camera: 1.0, the camera stays.
    VnFrameGetMatrix(frame)->pos = {0.0f, 0.0f, 3.0f};
    VnFrameUpdateObjects(frame);
    EXPECT_EQ(cams.PullInFromWalls(camera, &look), 1.0f);
    EXPECT_EQ(VnFrameGetMatrix(frame)->pos.z, 3.0f);

    // The camera leaves the world and gives up its frame before any of them is destroyed, so none
    // is left pointing at a freed object.
    VpWorldRemoveCamera(world, camera);
    VnCameraSetFrame(camera, nullptr);
    VnFrameDestroy(frame);
    VnCameraDestroy(camera);
    VpWorldDestroy(world);
}
