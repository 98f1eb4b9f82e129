// The pause panel over a small host mode that keeps it as its child 0 the
// way every game mode does: opened on the release of Escape, its result
// heard in OnCommand (0, code), which hides it again. Keys, pages, result
// priority, the camera presets written to camera.ini, and a panel whose
// pictures are missing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "menus/FrontEndHooks.h"
#include "menus/InGameMenuHooks.h"
#include "menus/MenuServices.h"
#include "menus/Pause.h"
#include "platform/win/winapi.h"
#include "platform/win_test_support.h"
#include "tests/framework/framework2d_support.h"
#include "world_menu_fixture.h"

namespace
{
// Two fixtures drive the panel through the same host. Keys and clicks enter by DispatchInput and
// leave requests in the panel, and the next UpdateTree lets it send one code to the host's
// OnCommand, which hides the panel and records the code. PauseTest supplies plain white pictures
// and resets the job number; PauseCameraTest supplies the camera functions and does without
// pictures. In both, the host is built last in SetUp and dropped first in TearDown, because it
// stands on what the base fixture set up.
constexpr int32_t kPress = 1, kRelease = 2;
constexpr int32_t kEscape = 1, kEnter = 28, kUp = 200, kDown = 208;

// The three steps of a mode around its pause panel.
class HostMode : public InteractionMode
{
  public:
    InteractionMode *pause = nullptr;
    // Set to 1 when Escape opens the panel and back to 0 when a result arrives. Tests that call
    // PauseShow themselves do not change it.
    int32_t blocked = 0;
    // Result codes from child 0 in order of arrival, so a test can tell no report from one report
    // or a repeated one.
    std::vector<int32_t> heard;

    explicit HostMode(MANAGER *m) : InteractionMode(m, 7, kModeActive)
    {
        // The panel's id is 0, which is the childId that OnCommand compares with.
        pause = CreateInGameMenu(MenuKind::Pause, m, 0, 1);
        children.AddChild(pause);
    }
    ~HostMode() override { delete pause; }
    int32_t OnKey(int32_t code, int32_t state) override
    {
        // The press is ignored, so one tap opens the panel once. The PauseShown test leaves Escape
        // to a panel that is already open, where it means resume.
        if (code == kEscape && state == kRelease && !PauseShown(pause))
        {
            blocked = 1;
            // With 0, 0 the panel picks its own place in the middle of the screen; the first test
            // finds it at 272, 44.
            PauseShow(pause, 1, scene, 0, 0);
        }
        return 0;
    }
    int32_t OnCommand(int32_t childId, int32_t code) override
    {
        if (childId == 0)
        {
            // Hiding also drops whatever other requests are still pending, so one showing yields
            // one code.
            PauseShow(pause, 0, scene);
            blocked = 0;
            heard.push_back(code);
        }
        return 1;
    }
    // The leading 1 marks a key, for which the position is just 0, 0. The camera test passes 2
    // with real coordinates for a click.
    void Key(int32_t code, int32_t state) { DispatchInput(1, code, state, 0.0f, 0.0f); }
    // Both halves are sent because the host and the panel act on the release; a press alone moves
    // or opens nothing.
    void Tap(int32_t code)
    {
        Key(code, kPress);
        Key(code, kRelease);
    }
};

class PauseTest : public framework2dtest::Manager2D
{
  protected:
    void SetUp() override
    {
        Manager2D::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that call. Without this
        // test the lines below would go on with a manager that may not be ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        std::filesystem::create_directories(folder + "Textures/Menu/Pause");
        WriteImage("Textures/Menu/Pause/Back.bmp", 256, 512, [](int, int) { return framework2dtest::kWhite; });
        // The panel asks for Rule.png and gets this .bmp file: the missing-picture test removes it
        // and finds Rule.png named in the log. Its width of 216 matches the slider width expected
        // below.
        WriteImage("Textures/Menu/Pause/Rule.png.bmp", 216, 10, [](int, int) { return framework2dtest::kWhite; });
        WriteImage("Textures/Menu/Pause/Bar.png.bmp", 10, 20, [](int, int) { return framework2dtest::kWhite; });
        ASSERT_TRUE(manager->Activate(camera));
        g_jobNumber = -1;
        host = std::make_unique<HostMode>(manager);
        ASSERT_NE(host->pause, nullptr);
    }
    void TearDown() override
    {
        // The host and its panel were made with the manager, so they go before the base fixture
        // takes it down.
        host.reset();
        // The job number is a global that the camera page test changes; put back here, it cannot
        // leak into later tests.
        g_jobNumber = -1;
        Manager2D::TearDown();
    }
    PAUSE &Pause() { return *static_cast<PAUSE *>(host->pause); }
    Button *Entry(int32_t id) { return Pause().buttons.Find(id); }
    // Hiding deletes the entries, so a lookup can come back empty; a missing entry counts as not
    // offered.
    bool Offered(int32_t id)
    {
        Button *b = Entry(id);
        return b && b->enabled && b->shown;
    }
    // The cast is unchecked, so pass only the id of an entry that is a slider, such as 5.
    SliderBase *SliderOf(int32_t id) { return static_cast<SliderBase *>(Entry(id)); }
    void Open()
    {
        host->Tap(kEscape);
        ASSERT_TRUE(PauseShown(host->pause));
    }
    // One frame of the host and its child.
    void Frame() { host->UpdateTree(1.0f / 60.0f); }
    std::unique_ptr<HostMode> host;
};

TEST_F(PauseTest, PanelSitsInTheMiddleOfTheScreenOrWhereItIsAsked)
{
    EXPECT_EQ(host->pause->id, 0);
    EXPECT_FALSE(host->pause->IsActive());
    EXPECT_TRUE(host->pause->IsA(PAUSE::GetStaticType()));
    Open();
    EXPECT_EQ(host->blocked, 1);
    EXPECT_EQ(Pause().originX, 272);
    EXPECT_EQ(Pause().originY, 44);
    // Entry places are offsets from the panel's origin: 272 + 90 = 362 across and 44 + 40 = 84
    // down. After the move to 10, 20 below, entry 2 is expected at 10 + 110 = 120.
    EXPECT_EQ(Entry(0)->x, 272 + 90);
    EXPECT_EQ(Entry(0)->y, 44 + 40);
    EXPECT_EQ(Entry(0)->width, 298);
    EXPECT_EQ(Entry(0)->height, 44);
    EXPECT_EQ(SliderOf(5)->width, 216);
    EXPECT_EQ(SliderOf(5)->highlightX, 20);
    EXPECT_EQ(SliderOf(5)->highlightY, 40);
    for (int32_t id : {0, 1, 2, 3, 4, 5, 6})
        EXPECT_TRUE(Offered(id)) << id;
    // These ids belong to the camera page and stay unoffered until entry 4 opens it.
    for (int32_t id : {7, 8, 9, 10, 11, 12})
        EXPECT_FALSE(Offered(id)) << id;
    EXPECT_EQ(Pause().selectedButton, 0);

    EXPECT_EQ(PauseShow(host->pause, 0, nullptr), 1);
    EXPECT_EQ(Pause().buttons.head, nullptr); // hiding deletes the entries
    // and lets the pictures go: the 2D state they live in may end with the
    // mode's scene before the panel is deleted.
    EXPECT_EQ(Pause().back, nullptr);
    EXPECT_EQ(Pause().rule, nullptr);
    EXPECT_EQ(Pause().bar, nullptr);
    EXPECT_EQ(PauseShow(host->pause, 1, nullptr, 10, 20), 1);
    EXPECT_EQ(Pause().originX, 10);
    EXPECT_EQ(Pause().originY, 20);
    EXPECT_EQ(Entry(2)->x, 10 + 110);
    const std::string log = ReadLog();
    for (const char *line : {"PAUSE Activate", "Pause Activated", "PAUSE DeActivate"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(PauseShow(nullptr, 1, nullptr), 0);
    // The host is an InteractionMode but not a pause panel, so the answer must be 0.
    EXPECT_EQ(PauseShown(host.get()), 0);
}

TEST_F(PauseTest, EscapeAgainResumesAtTheNextUpdate)
{
    Open();
    host->Key(kEscape, kPress);
    EXPECT_TRUE(host->heard.empty());
    host->Key(kEscape, kRelease);
    EXPECT_TRUE(host->heard.empty()); // reported by Update, not by the key
    EXPECT_TRUE(PauseShown(host->pause));
    // The update turns the stored request into OnCommand, and the host hides the panel within this
    // same call.
    Frame();
    EXPECT_EQ(host->heard, std::vector<int32_t>{kPauseResume});
    EXPECT_FALSE(PauseShown(host->pause));
    EXPECT_FALSE(host->pause->IsActive());
    EXPECT_EQ(host->blocked, 0);
    // The next Escape pauses again instead of resuming the hidden panel.
    host->Tap(kEscape);
    EXPECT_TRUE(PauseShown(host->pause));
    Frame();
    // Still one code after a frame with the panel open: the Escape that opened it did not also
    // count as a resume.
    EXPECT_EQ(host->heard.size(), 1u);
}

TEST_F(PauseTest, OnlyTheStrongestOfSeveralRequestsIsReported)
{
    // Entries 1 restart, 3 driver's log, 0 resume, 2 quit.
    const struct
    {
        // The rows fix the order restart, driver's log, resume, quit. The row {2, 0} presses quit
        // first and still expects resume, so strength decides and not the order of pressing.
        std::vector<int32_t> pressed;
        int32_t code;
    } cases[] = {{{0, 1, 2, 3}, kPauseRestart},
                 {{0, 2, 3}, kPauseDriverLog},
                 {{2, 0}, kPauseResume},
                 {{2}, kPauseQuit}};
    for (const auto &c : cases)
    {
        host->heard.clear();
        Open();
        // OnButton is called directly with no frame between, which lets several requests wait
        // together for one update.
        for (int32_t id : c.pressed)
            Pause().OnButton(id);
        Frame();
        EXPECT_EQ(host->heard, std::vector<int32_t>{c.code}) << c.code;
        // The host's hiding dropped the others.
        EXPECT_EQ(Pause().resumeRequest + Pause().quitRequest + Pause().driverLogRequest, 0);
    }
    // Nothing pending: nothing reported.
    host->heard.clear();
    Open();
    Frame();
    EXPECT_TRUE(host->heard.empty());
}

TEST_F(PauseTest, ArrowsStepThroughEveryIdAndWrap)
{
    Open();
    host->Key(kUp, kPress);
    EXPECT_EQ(Pause().selectedButton, 0); // the press does not move
    host->Key(kUp, kRelease);
    // Up from entry 0 lands on 4, not on 12, while Down goes on through 12 before it returns to 0.
    EXPECT_EQ(Pause().selectedButton, 4);
    EXPECT_TRUE(Entry(4)->keyHighlight);
    EXPECT_FALSE(Entry(0)->keyHighlight);
    std::vector<int32_t> seen;
    // From 4, eight taps give 5 to 12 and the ninth wraps to 0. Ids 7 to 12 are stepped through
    // although this page does not offer them.
    for (int i = 0; i < 9; ++i)
    {
        host->Tap(kDown);
        seen.push_back(Pause().selectedButton);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{5, 6, 7, 8, 9, 10, 11, 12, 0}));
    // Enter on Quit.
    host->Tap(kDown);
    // Two steps down from 0 select entry 2, which is Quit.
    host->Tap(kDown);
    host->Tap(kEnter);
    Frame();
    EXPECT_EQ(host->heard, std::vector<int32_t>{kPauseQuit});
}

TEST_F(PauseTest, CameraPageHasNoResumeAndDoneComesBackOnAHiddenEntry)
{
    g_jobNumber = 0; // the first stage of a job: no log book after the camera page
    Open();
    EXPECT_TRUE(Offered(3));
    // Set directly to spare the arrow taps; Enter then acts on entry 4, which opens the camera
    // page and moves the selection to 12.
    Pause().selectedButton = 4;
    host->Tap(kEnter);
    EXPECT_EQ(Pause().cameraPage, 1);
    EXPECT_EQ(Pause().selectedButton, 12);
    for (int32_t id : {7, 8, 9, 10, 11, 12})
        EXPECT_TRUE(Offered(id)) << id;
    for (int32_t id : {0, 1, 2, 3, 4, 5, 6})
        EXPECT_FALSE(Offered(id)) << id;
    // On the camera page Escape leaves no request and does not close the page, so the frame after
    // it reports nothing.
    host->Tap(kEscape);
    Frame();
    EXPECT_TRUE(host->heard.empty());
    EXPECT_EQ(Pause().cameraPage, 1);

    host->Tap(kEnter); // Done
    EXPECT_EQ(Pause().cameraPage, 0);
    EXPECT_EQ(Pause().selectedButton, 12);
    for (int32_t id : {0, 1, 2, 4, 5, 6})
        EXPECT_TRUE(Offered(id)) << id;
    // With job number 0 the log book was offered on opening, but coming back from the camera page
    // leaves it out. With 2, below, it returns.
    EXPECT_FALSE(Offered(3));
    host->Tap(kEnter); // on the hidden Done: nothing
    EXPECT_EQ(Pause().cameraPage, 0);
    Frame();
    EXPECT_TRUE(host->heard.empty());
    // A later stage offers the log book after the page again.
    g_jobNumber = 2;
    Pause().OnButton(4);
    Pause().OnButton(12);
    EXPECT_TRUE(Offered(3));
}

TEST_F(PauseTest, MissingPictureIsReportedButThePlayerCanStillResume)
{
    // Removed before the first opening, since the pictures are loaded when the panel is activated.
    std::filesystem::remove(folder + "Textures/Menu/Pause/Rule.png.bmp");
    host->Tap(kEscape);
    EXPECT_TRUE(PauseShown(host->pause));
    EXPECT_TRUE(host->pause->IsActive());
    EXPECT_NE(Pause().back, nullptr);
    EXPECT_EQ(Pause().rule, nullptr);
    EXPECT_NE(ReadLog().find("ERROR::PAUSE:OnActivate: Could not load image "), std::string::npos);
    EXPECT_NE(ReadLog().find("Rule.png"), std::string::npos);
    // The 0 reports the missing picture, not a hidden panel: the entries are there and Escape
    // still resumes.
    EXPECT_EQ(PauseShow(host->pause, 1, nullptr), 0);
    EXPECT_TRUE(Offered(0));
    host->Tap(kEscape);
    Frame();
    EXPECT_EQ(host->heard, std::vector<int32_t>{kPauseResume});
}

TEST_F(PauseTest, HookTableAnswersThePausePanel)
{
    GameHooks hooks{};
    FillFrontEndHooks(hooks);
    std::unique_ptr<InteractionMode> pause(hooks.createMenu(MenuKind::Pause, manager, 0, 1));
    ASSERT_NE(pause, nullptr);
    EXPECT_TRUE(pause->IsA(PAUSE::GetStaticType()));
    EXPECT_EQ(pause->flags, 1u);
    EXPECT_STREQ(pause->name, "PAUSE");
    // Credits is not one of the in-game menus, so the factory answers null and callers must expect
    // that.
    EXPECT_EQ(CreateInGameMenu(MenuKind::Credits, manager, 0, 2), nullptr);
    EXPECT_STREQ(GameModeKindName(GameModeKind::FreeDrive), "GAMEMODE");
}

// The camera page needs the camera functions, which need the world
// plug-in; the panel's pictures are not needed for it (nor found).
class PauseCameraTest : public menutest::WorldMenus
{
  protected:
    std::unique_ptr<HostMode> host;

    void SetUp() override
    {
        WorldMenus::SetUp();
        if (HasFatalFailure())
            return;
        // The camera functions are a global the panel reads its sliders from, so they are in place
        // before the host can open it.
        g_camFunctions = new CamFunctions();
        g_camFunctions->LoadCameras("");
        host = std::make_unique<HostMode>(manager);
    }
    void TearDown() override
    {
        host.reset();
        // Deleted after the host that uses them, and the global is cleared so that no later test
        // finds a dangling pointer.
        delete g_camFunctions;
        g_camFunctions = nullptr;
        WorldMenus::TearDown();
    }
    PAUSE &Pause() { return *static_cast<PAUSE *>(host->pause); }
    SliderBase *SliderOf(int32_t id) { return static_cast<SliderBase *>(Pause().buttons.Find(id)); }
    void Open()
    {
        host->Tap(kEscape);
        ASSERT_TRUE(PauseShown(host->pause));
    }
    std::string CameraIni(const char *key)
    {
        char out[64] = {};
        GetPrivateProfileString("Custom", key, "<none>", out, sizeof out, (dir / "Camera.ini").c_str());
        return out;
    }
};

TEST_F(PauseCameraTest, ClickInTheMiddleOfACameraSliderPicksMediumAtOnce)
{
    Open();
    // Opens the camera page first, because its sliders are not offered on the first page.
    Pause().OnButton(4);
    Slider *cab = static_cast<Slider *>(Pause().buttons.Find(7));
    ASSERT_TRUE(cab->IsA(Slider::GetStaticType()));
    // 108 is half of the 216 slider width, so the click falls at x = 272 + 20 + 108 = 400, y =
    // 194, and the value is 1.
    const int32_t x = 272 + 20 + 108, y = 44 + 150;
    host->DispatchInput(2, 1, kPress, float(x), float(y));
    host->DispatchInput(2, 1, kRelease, float(x), float(y));
    EXPECT_FLOAT_EQ(cab->value, 1.0f);
    EXPECT_EQ(g_camFunctions->GetPlayerCamVal(), 1.0f);
    EXPECT_EQ(g_camFunctions->DriveCam, 13);
    EXPECT_EQ(g_camFunctions->CustomCamSet, 1);
    EXPECT_EQ(CameraIni("PlayerCamVal"), "1");
    // The last quarter is "Hard", the first "Easy".
    host->DispatchInput(2, 1, kPress, float(272 + 20 + 200), float(y + 200));
    host->DispatchInput(2, 1, kRelease, float(272 + 20 + 200), float(y + 200));
    EXPECT_EQ(CameraIni("PlayerCamReverseVal"), "2");
    host->DispatchInput(2, 1, kPress, float(272 + 30), float(y + 100));
    host->DispatchInput(2, 1, kRelease, float(272 + 30), float(y + 100));
    EXPECT_EQ(CameraIni("PlayerCamTrailerVal"), "0");
    EXPECT_TRUE(host->heard.empty());
}

TEST_F(PauseCameraTest, EveryShowingReadsTheSlidersAgainAndResetPutsThePresetsBack)
{
    g_camFunctions->SetPlayerCamTrailerVal(2, 0);
    Open();
    EXPECT_FLOAT_EQ(SliderOf(8)->value, 2.0f);
    EXPECT_FLOAT_EQ(SliderOf(7)->value, 0.0f);
    PauseShow(host->pause, 0, nullptr);
    g_camFunctions->SetPlayerCamTrailerVal(1, 0);
    g_camFunctions->SetPlayerCamReverseTrailerVal(2, 0);
    // Hiding deleted the sliders, so this showing builds them anew and must take the values set
    // meanwhile, not the earlier 2 for slider 8.
    PauseShow(host->pause, 1, nullptr);
    EXPECT_FLOAT_EQ(SliderOf(8)->value, 1.0f);
    EXPECT_FLOAT_EQ(SliderOf(10)->value, 2.0f);

    Pause().OnButton(4);
    // Reset has to reach three places, checked in turn: the sliders on screen, the camera
    // functions and the ini file.
    Pause().OnButton(11); // Reset
    for (int32_t id : {7, 8, 9, 10})
        EXPECT_FLOAT_EQ(SliderOf(id)->value, 0.0f) << id;
    EXPECT_EQ(g_camFunctions->GetPlayerCamTrailerVal(), 0.0f);
    EXPECT_EQ(g_camFunctions->GetPlayerCamReverseTrailerVal(), 0.0f);
    for (const char *key : {"PlayerCamVal", "PlayerCamTrailerVal", "PlayerCamReverseVal", "PlayerCamReverseTrailerVal"})
        EXPECT_EQ(CameraIni(key), "0") << key;
}

} // namespace
