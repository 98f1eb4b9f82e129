// The manager's start-up, frame step and shut-down over the recording device,
// on an installation tree made in a scratch folder: Game\System (the current
// directory, where the log and the settings land) and Game\Data with the menu
// sounds and songs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Hooks.h"
#include "framework/Manager.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "install_support.h"
#include "mode_support.h"
#include "platform/d3d9/d3d9record.h"
#include "platform/input/dinput.h"
#include "platform/sound_test_support.h"
#include "platform/win/window.h"
#include "platform/win_test_support.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"

namespace
{
using modetest::Journal;
using modetest::RecordingMode;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// Passed to the sound system as its device opener, so the manager's sound start-up gets a loopback
// device at the tests' rate.
SndDevice *OpenLoopback() { return SndDeviceOpenLoopback(soundtest::kRate); }

const char kIni[] = "[Display]\nDriver=0\nMode=5\nWindowed=0\nDetail=2\n\n[Options]\nMusicOn=1\nSoundOn=1\n"
                    "Gamma=1.0\nMouse=50\n";

// Builds the installation tree, moves into its System folder and swaps in test input and sound
// before making the manager. The manager is made but not initialised, so a test can change
// settings or hooks before it calls Init.
class QvManager : public ::testing::Test
{
  public:
    wintest::TempDir dir;
    std::string system;
    char oldDir[4096] = {};
    HWND window = nullptr;
    MANAGER *manager = nullptr;

    void SetUp() override
    {
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        system = dir / "Game/System";
        ASSERT_TRUE(installtest::MakeInstallation(dir));
        ASSERT_TRUE(wintest::WriteFile(system + "/Quorvane.ini", kIni));
        ASSERT_EQ(chdir(system.c_str()), 0);
        // Must follow the chdir, because the log and settings are looked for in the current
        // directory. The settings are already written, so the start finds them and does not create
        // the defaults.
        LogInit();
        ResetHooks();
        DiUseScriptedBackend(1);
        Soundsystem::SetDeviceOpener(OpenLoopback);
        WNDCLASS wc = {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "QvManagerTest";
        RegisterClass(&wc);
        window = CreateWindow("QvManagerTest", "Manager", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                              nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        manager = new MANAGER();
        // Also has to be set by any test that replaces the manager, as its destructor clears this
        // global.
        g_manager = manager;
    }
    void TearDown() override
    {
        // The manager goes first, while its window and the replaced devices are still there for
        // its shut-down. A test that has deleted it sets the pointer to null, which makes this a
        // no-op.
        delete manager;
        g_manager = nullptr;
        SetModeCameraFunction(nullptr);
        ResetHooks();
        Soundsystem::SetDeviceOpener(nullptr);
        DiUseScriptedBackend(0);
        D3d9RecordResetConfig();
        // The window may already be gone by now, so its handle is checked first.
        if (IsWindow(window))
            DestroyWindow(window);
        MSG msg;
        // Empties the thread's message queue, so nothing posted for this window reaches the next
        // test.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
        // Windows refuses to unregister a class that still has a window, so this comes after
        // DestroyWindow.
        UnregisterClass("QvManagerTest", nullptr);
        EXPECT_EQ(chdir(oldDir), 0);
    }
    // Reads the file anew on each call; a stored result is a snapshot and does not show later
    // lines.
    std::string Log() const { return wintest::ReadFile(system + "/Quorvane.log"); }
    std::string Ini() const { return wintest::ReadFile(system + "/Quorvane.ini"); }
    void SetIni(const char *section, const char *key, const char *value)
    {
        // The path is the one the log settled on at its start, so LogInit must have run before
        // this is called.
        WritePrivateProfileString(section, key, value, GetIniFilePath());
    }
};

TEST_F(QvManager, InitStartsEverythingAndKillWritesTheSettingsBack)
{
    SetIni("Display", "Mode", "3"); // not used: the game runs in mode 5
    SetIni("Display", "Detail", "0");
    SetIni("Options", "Mouse", "75");
    ASSERT_EQ(manager->Init(window, nullptr), 1) << Log();
    EXPECT_EQ(manager->screenWidth, 800);
    EXPECT_EQ(manager->screenHeight, 600);
    EXPECT_EQ(manager->selectedMode.number, 5);
    EXPECT_EQ(manager->selectedMode.depth, 16);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Game/Save"));
    // canonical resolves symbolic links in the temporary path, as the current directory does. The
    // last part is joined with a backslash, so it is compared as text and not as a path.
    EXPECT_EQ(std::string(manager->texturesFolder), std::filesystem::canonical(dir / "Game/Data").string() + "\\Textures");
    EXPECT_EQ(g_detailLevel, 0);
    ASSERT_NE(manager->input, nullptr);
    // The setting 75 becomes a speed of 1.5 and has to return to 75 when the settings are written
    // back.
    EXPECT_FLOAT_EQ(manager->input->GetMouseSpeed(), 1.5f);
    EXPECT_EQ(manager->songCount, 3);
    EXPECT_NE(manager->clickOnSound, nullptr);
    EXPECT_NE(manager->overSound, nullptr);
    EXPECT_EQ(manager->GetTopMode(), nullptr);
    EXPECT_NE(Log().find("MANAGER::Init: no first mode, nothing to run"), std::string::npos);
    // An empty stack ends the loop at once.
    EXPECT_EQ(manager->Execute(0.02f), 0);

    // Changed behind the manager's back after Init read 0. The file must say 0 again after the
    // shut-down, which proves that the held value is written.
    SetIni("Display", "Detail", "2"); // Kill writes what the game holds
    // Deleted by hand because the checks below are about what the shut-down leaves behind; the
    // null pointer keeps TearDown from deleting it again.
    delete manager;
    manager = nullptr;
    EXPECT_EQ(g_manager, nullptr);
    EXPECT_EQ(g_soundSystem, nullptr);
    EXPECT_EQ(VnEngineGetState(), vnENGINEINITIALSTATE);
    const std::string ini = Ini();
    EXPECT_NE(ini.find("Detail=0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Mouse=75\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Gamma=1.0\n"), std::string::npos) << ini;
    // Taken after the deletion, so it includes the lines the shut-down wrote.
    const std::string log = Log();
    EXPECT_LT(log.find("****MANAGER Init Finished****"), log.find("Engine Term"));
    EXPECT_NE(log.find("Manager Destroyed"), std::string::npos);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(GetLogErrorCount(), 0);
}

TEST_F(QvManager, InitFailuresLogTheirLineAndLeaveNothingRunning)
{
    struct Case
    {
        const char *name;
        std::function<void(QvManager &)> arrange;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no System folder",
         [](QvManager &t) {
             // Init works out the game's paths from the current directory, so moving to a folder
             // not called System makes it fail.
             std::filesystem::create_directories(t.dir / "Game/Other");
             ASSERT_EQ(chdir((t.dir / "Game/Other").c_str()), 0);
         },
         {"ERROR::MANAGER:Init: Could not set game paths"}},
        {"a Save folder that cannot be made",
         [](QvManager &t) { ASSERT_TRUE(wintest::WriteFile(t.dir / "Game/Save", "a file")); },
         {"SetGamePaths: Could not create the Save folder", "ERROR::MANAGER:Init: Could not set game paths"}},
        {"no driver numbered 2",
         [](QvManager &t) { t.SetIni("Display", "Driver", "2"); },
         {"ERROR::MANAGER:Init: Could not select Menu Driver"}},
        {"no 800 x 600 16-bit mode",
         [](QvManager &) {
             D3d9RecordConfig config = D3d9RecordDefaultConfig();
             // Each mode misses one half of what is wanted: the first is 16-bit but 640 x 480, the
             // second is 800 x 600 but 32-bit.
             config.adapters[0].modes = {{640, 480, 60, D3DFMT_R5G6B5}, {800, 600, 60, D3DFMT_X8R8G8B8}};
             D3d9RecordConfigure(config);
         },
         {"ERROR::MANAGER:Init: Could not select Menu Driver"}},
        {"a first menu that cannot be made",
         [](QvManager &t) {
             t.SetIni("Display", "Driver", "0"); // as before the driver cases
             Hooks().createFirstMode = [](MANAGER *, int32_t, uint32_t) -> InteractionMode * { return nullptr; };
         },
         {"ERROR::MANAGER:Init: Interaction mode create failed; out of memory."}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The first case moved to another folder. The log must start in System again, and
        // restarting it also clears the text and error count of the previous case.
        ASSERT_EQ(chdir(system.c_str()), 0);
        LogInit();
        c.arrange(*this);
        EXPECT_EQ(manager->Init(window, nullptr), 0);
        delete manager; // a half-made start-up is taken down by Kill
        manager = new MANAGER();
        // Deleting the old manager cleared the global, so the new one has to be entered again.
        g_manager = manager;
        EXPECT_EQ(VnEngineGetState(), vnENGINEINITIALSTATE);
        const std::string log = Log();
        for (const std::string &line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << log;
        // A failure counts once even where two lines are expected: the line about the Save folder
        // is logged without being counted as an error.
        EXPECT_EQ(GetLogErrorCount(), 1);
        // Takes away the plain file that blocked the Save folder, or the empty folder itself, so
        // that the next case can make it.
        std::filesystem::remove(dir / "Game/Save");
        D3d9RecordResetConfig();
        ResetHooks();
    }
}

TEST_F(QvManager, ExecuteActsOnTheTopModesResultCode)
{
    ASSERT_EQ(manager->Init(window, nullptr), 1) << Log();
    VnCamera *camera = VnCameraCreate();
    ASSERT_NE(camera, nullptr);
    // The camera needs a colour and a depth raster of the screen's size before a mode can be
    // rendered through it.
    camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    // The hook takes a plain function, so the lambda cannot capture the camera and reaches it
    // through a static. The callback's two values below are static for the same reason.
    static VnCamera *s_camera;
    s_camera = camera;
    SetModeCameraFunction([](InteractionMode *) { return s_camera; });
    static int32_t s_callbackCode;
    static int32_t s_callbackResult;

    struct Case
    {
        const char *name;
        int depth;           // modes on the stack
        uint32_t topFlags;   // of the top mode
        int32_t code;        // the top mode's Update result
        bool callback;       // a game-flow callback is set (it returns 7)
        int32_t result;      // of Execute
        int depthAfter;
        bool rendered;
        std::vector<std::string> calls; // journal entries expected
    };
    const Case cases[] = {
        {"0 pops and reactivates", 2, kModeActive, kModeFinished, true, 1, 1, false,
         {"M1.deactivate", "M0.activate"}},
        {"the last mode's 0 ends the loop", 1, kModeActive, kModeFinished, true, 0, 0, false, {"M0.deactivate"}},
        {"1 collapses", 3, kModeActive, kModeCollapse, true, 1, 1, false, {"M0.collapse"}},
        {"2 renders", 1, kModeActive, kModeContinue, true, 1, 1, true, {"M0.key"}},
        {"a callback code renders nothing", 2, kModeActive, 12, true, 7, 2, false, {}},
        {"a code without a callback renders", 1, kModeActive, 12, false, 1, 1, true, {}},
        {"a mode that takes no input gets none", 1, kModeActive | kModeNoInput, kModeContinue, true, 1, 1, true, {}},
    };
    // The modes are stacked M0 at the bottom, and the highest number is the top. Code 0 takes one
    // off, so 2 become 1 and M0 is activated; collapse takes 3 down to 1 and tells M0; code 12
    // with a callback leaves both modes and returns the callback's 7.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the modes because they keep its address, so it is destroyed after them.
        Journal journal;
        // The vector owns the modes and the manager gets bare pointers, so the stack must be
        // emptied before the case ends.
        std::vector<std::unique_ptr<RecordingMode>> modes;
        for (int i = 0; i < c.depth; ++i)
        {
            const bool top = i == c.depth - 1;
            modes.push_back(std::make_unique<RecordingMode>(&journal, "M" + std::to_string(i),
                                                            top ? c.topFlags : kModeActive));
            if (top)
                modes.back()->updateResult = c.code;
            ASSERT_EQ(manager->PushMode(modes.back().get()), 1);
        }
        // Pushing the modes made journal entries of its own, and the checks are about the frame
        // alone.
        journal.calls.clear();
        // A value no case uses as a code, so it still reads -1 if the callback was not called.
        s_callbackCode = -1;
        s_callbackResult = 7;
        const ManagerExecuteCallback flow = [](int32_t code, float) {
            s_callbackCode = code;
            return s_callbackResult;
        };
        manager->SetExecuteCallback(c.callback ? flow : nullptr);
        DiScriptKey(0x1E, 1); // A, held down during the frame
        // Just the text after this point belongs to the frame, and the check below looks at
        // nothing earlier.
        const std::string before = Log();
        EXPECT_EQ(manager->Execute(0.02f), c.result);
        EXPECT_EQ(manager->GetModeCount(), c.depthAfter);
        const std::string top = "M" + std::to_string(c.depth - 1);
        EXPECT_EQ(journal.Has(top + ".render"), c.rendered) << journal.Joined();
        EXPECT_EQ(journal.Has(top + ".prerender"), c.rendered) << journal.Joined();
        for (const std::string &call : c.calls)
            EXPECT_TRUE(journal.Has(call)) << call << " in " << journal.Joined();
        if (c.topFlags & kModeNoInput)
        {
            EXPECT_FALSE(journal.Has(top + ".key"));
        }
        EXPECT_EQ(s_callbackCode, c.callback && c.code == 12 ? 12 : -1);
        EXPECT_EQ(Log().substr(before.size()).find("Could not show raster"), std::string::npos);
        DiScriptKey(0x1E, 0);
        // The release has to be polled while the device is scripted, or the key would still count
        // as held in the next case. Input still waiting is dropped by ClearInput below.
        manager->input->PollDevices(0.02f);
        while (manager->GetModeCount() > 0)
            manager->PopMode(0);
        manager->input->ClearInput();
    }
    // The hook would otherwise go on returning a camera that is about to be destroyed.
    SetModeCameraFunction(nullptr);
    VnRasterDestroy(camera->frameBuffer);
    VnRasterDestroy(camera->zBuffer);
    // The test destroyed the rasters itself, so the camera must not go into its own destruction
    // with pointers to them.
    camera->frameBuffer = camera->zBuffer = nullptr;
    VnCameraDestroy(camera);
    EXPECT_EQ(GetLogErrorCount(), 0) << Log();
}
} // namespace
