// The controls screen, the test menu and the pause panel in the real program
// on a generated tree, as a player meets them: OPTIONS -> CONTROLS, a new
// key for "Forward" saved to Key.dat; then, with [Debug] TestMenu=1, F11 to
// the test menu, a level and a truck by mouse, START into a drive whose
// pause panel switches the chase camera to "Medium" and quits back to the
// test menu, and EXIT. The drive is a stand-in answering the base game
// mode's kind: a still world with the pause panel as its child 0, opened on
// Escape. Each screen is looked at in the frame the program presented
// (QV_MENU_SHOTS=<folder> writes them as menu-<name>.png).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/InteractionMode.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"
#include "platform/win/winapi.h"
#include "tests/tools/frontend_run.h"

namespace
{
using frontendrun::ProgramRun;
using frontendrun::Rgb;
using frontendrun::Shot;

constexpr uint8_t kEscape = 1, kEnter = 28, kRight = 205, kQ = 16, kF11 = 87;
const Rgb kWorld = {40, 90, 40};

// A drive standing still: its world is one colour, its pause panel the one
// every mode keeps.
class StandInDrive : public InteractionMode
{
  public:
    InteractionMode *pause = nullptr;
    int32_t leave = 0;
    static std::vector<int32_t> heard;

    StandInDrive(MANAGER *m, int32_t modeId) : InteractionMode(m, modeId, kModeActive)
    {
        std::snprintf(name, sizeof name, "GAMEMODE");
    }
    ~StandInDrive() override
    {
        children.RemoveAll();
        delete pause;
        delete scene;
    }
    int32_t OnActivate() override
    {
        if (!scene)
            scene = CreateEmptyScene();
        if (!pause)
        {
            pause = HookCreateMenu(MenuKind::Pause, manager, 0, 1);
            children.AddChild(pause);
        }
        return scene && pause ? 1 : 0;
    }
    int32_t OnKey(int32_t code, int32_t state) override
    {
        if (code == kEscape && state == 2 && !PauseShown(pause))
            PauseShow(pause, 1, scene);
        return 0;
    }
    int32_t OnCommand(int32_t childId, int32_t code) override
    {
        if (childId == 0)
        {
            PauseShow(pause, 0, scene);
            heard.push_back(code);
            leave = code == 6;
        }
        return 1;
    }
    int32_t Update(float) override { return leave ? kFlowLeaveToMenu : kModeContinue; }
    int32_t PreRender(float) override
    {
        VnRGBA world = {static_cast<VnUInt8>(kWorld.r), static_cast<VnUInt8>(kWorld.g),
                        static_cast<VnUInt8>(kWorld.b), 255};
        if (scene && scene->camera)
            VnCameraClear(scene->camera, &world, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
        return 1;
    }
};
std::vector<int32_t> StandInDrive::heard;

struct Asked
{
    GameModeKind kind = GameModeKind::MissionTest;
    uint32_t flags = 0;
    int32_t jobStage = -2, truck = -2, trailer = -2;
} g_asked;

InteractionMode *MakeStandIn(GameModeKind kind, MANAGER *manager, int32_t id, uint32_t flags)
{
    g_asked = {kind, flags, g_jobNumber, g_truckChoice, g_truckSubChoice};
    return new StandInDrive(manager, id);
}

std::vector<uint8_t> Bytes(const std::string &path)
{
    const std::string text = wintest::ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// From the title to the start menu.
void ToStartMenu(ProgramRun &run)
{
    run.Wait(8);
    run.Key(kEnter);
    run.Wait(4);
    run.Key(kEnter);
    run.WaitFor("STARTMENU");
    run.Wait(2);
}

TEST(QvPauseMenusTour, ControlsBindQToForwardAndSaveIt)
{
    ProgramRun run("qv_controls_tour");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    const Rgb ground = {30, 70, 60}, gold = {250, 200, 60};
    std::vector<Shot> shots = {
        {"controls-keyboard", {{4, 4, ground}, {560, 560, gold}}},
        {"controls-gamepad", {{4, 4, ground}, {690, 560, gold}}},
        {"controls-bound", {{4, 4, ground}}},
    };
    auto shoot = [&](size_t i) { run.Do([&shots, i] { Take(shots[i]); }); };
    std::string label;

    ToStartMenu(run);
    run.Key(kRight);
    run.Key(kEnter); // OPTIONS
    run.WaitFor("OPTIONS");
    run.Click(190, 397); // CONTROLS
    run.WaitFor("CONTROLS");
    run.Wait(4);
    shoot(0);
    run.Click(470, 105); // the first "Forward" field
    run.Key(kQ);
    run.Wait(4);
    run.Do([&label] {
        if (InteractionMode *top = g_manager->GetTopMode())
            if (Button *b = top->buttons.Find(3); b && b->IsA(TButton::GetStaticType()))
                label = static_cast<TButton *>(b)->label;
    });
    shoot(2);
    run.Click(690, 569); // the gamepad page
    run.Wait(2);
    shoot(1);
    run.Key(kEscape); // leaves the screen: the bindings are written
    run.WaitFor("OPTIONS");
    run.Key(kEscape);
    run.WaitFor("STARTMENU");
    run.Keys({kEscape, kEscape}); // EXIT
    const int code = run.Start();

    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(code, 0);
    const std::string log = run.Log();
    EXPECT_NE(log.find(" with 0 errors.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("CONTROLS Activated"), std::string::npos);
    EXPECT_EQ(label, "Q");
    frontendrun::ExpectShots(shots);
    for (const char *f : {"Key.dat", "Mouse.dat", "Joy.dat"})
    {
        const std::vector<uint8_t> bytes = Bytes(run.tree.Path(std::string("System/") + f));
        ASSERT_GE(bytes.size(), 4u) << f;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0x9D, 0x11, 0x8D, 0x3F}))
            << f;
    }
    const std::vector<uint8_t> key = Bytes(run.tree.Path("System/Key.dat"));
    ASSERT_EQ(key.size(), 4u + 256u * 8u);
    // Q (16) drives forward (action 1) at scale 1.0.
    EXPECT_EQ(std::vector<uint8_t>(key.begin() + 132, key.begin() + 140),
              (std::vector<uint8_t>{1, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}));
}

TEST(QvPauseMenusTour, TestMenuStartsADriveWhosePausePanelSetsTheCameraAndQuits)
{
    ProgramRun run("qv_test_menu_tour");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    ASSERT_TRUE(WritePrivateProfileString("Debug", "TestMenu", "1", run.tree.Path("System/Quorvane.ini").c_str()));
    const Rgb black = {0, 0, 0};
    std::vector<Shot> shots = {
        {"test", {{4, 4, black}, {790, 300, black}}},
        {"pause", {{100, 300, kWorld}, {276, 300, {20, 25, 40}}, {273, 45, {250, 200, 50}}}},
        {"pause-camera", {{100, 300, kWorld}, {300, 199, {200, 200, 210}}}},
    };
    auto shoot = [&](size_t i) { run.Do([&shots, i] { Take(shots[i]); }); };
    g_asked = Asked();
    StandInDrive::heard.clear();
    // A press 1.0 to 1.25 s after the last release comes as a re-press,
    // which the widgets do not take for a click: clicks are spaced wider.
    auto click = [&run](int32_t x, int32_t y) {
        run.Click(x, y);
        run.Wait(20);
    };

    ToStartMenu(run);
    run.Key(kF11);
    run.WaitFor("TESTMENU");
    run.Wait(4);
    shoot(0);
    run.Do([] { Hooks().createGameMode = MakeStandIn; });
    click(15, 165);  // "5-Texas Highway"
    click(305, 125); // "Tex"
    click(700, 530); // START
    run.WaitFor("GAMEMODE");
    run.Wait(4);
    run.Key(kEscape);
    run.Wait(4);
    shoot(1);
    click(400, 460); // Camera Config
    run.Wait(4);
    shoot(2);
    click(400, 194); // the middle of "Cab Drive": Medium
    click(400, 100); // Done
    click(400, 180); // Quit
    run.WaitFor("TESTMENU");
    run.Wait(4);
    run.Key(kEscape); // EXIT: the only mode goes, and the program ends
    const int code = run.Start();

    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(code, 0);
    const std::string log = run.Log();
    EXPECT_NE(log.find(" with 0 errors.\n"), std::string::npos) << log;
    EXPECT_EQ(g_asked.kind, GameModeKind::FreeDrive);
    EXPECT_EQ(g_asked.flags, 10u);
    EXPECT_EQ(g_asked.jobStage, 5);
    EXPECT_EQ(g_asked.truck, 3);
    EXPECT_EQ(g_asked.trailer, 0);
    EXPECT_EQ(StandInDrive::heard, std::vector<int32_t>{6});
    frontendrun::ExpectShots(shots);
    char value[16] = {};
    GetPrivateProfileString("Custom", "PlayerCamVal", "<none>", value, sizeof value,
                            run.tree.Path("System/camera.ini").c_str());
    EXPECT_STREQ(value, "1");
    size_t at = 0;
    for (const char *line : {"Activating Start Menu", "Activating Main Menu", "Main Menu Activated",
                             "Chaining to Game", "PAUSE Activate", "Pause Activated", "PAUSE DeActivate",
                             "Main Menu Activated", "Exiting Quorvane at "})
    {
        at = frontendrun::After(log, line, at);
        ASSERT_NE(at, std::string::npos) << "missing in order: " << line << "\n" << log;
        ++at;
    }
}
} // namespace

