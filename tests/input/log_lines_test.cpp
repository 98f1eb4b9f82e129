// The exact lines the input library writes to the game log, read back from
// "Quorvane.log" in a temporary start folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "InputFixture.h"
#include "framework/base/Log.h"
#include "input/DeviceMouse.h"

namespace
{

using Lines = std::vector<std::string>;

// The name is relative, so SetUp must have changed to the temporary folder first. A blank line in
// the log comes back as an empty string, which some cases expect.
Lines ReadLog()
{
    std::ifstream in("Quorvane.log", std::ios::binary);
    Lines lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The unnamed stream empties the file as it opens and closes it at the end of the statement.
void TruncateLog()
{
    std::ofstream("Quorvane.log", std::ios::binary | std::ios::trunc);
}

// One case: `setup` runs first and its lines are dropped; the lines of `act`
// must be exactly `lines`.
struct LogCase
{
    const char *what;
    // Plain function pointers, so the lambdas can't capture; a case works through the manager and
    // the scripted layer's shared state.
    void (*setup)(INPUT_MANAGER &);
    void (*act)(INPUT_MANAGER &);
    Lines lines;
};

void Nothing(INPUT_MANAGER &) {}

// Leaves a manager with an input object but no devices, so a failure armed afterwards strikes
// while devices are being made.
void ConnectOnly(INPUT_MANAGER &m)
{
    m.Connect(nullptr);
}

// Gives the order the cases index by: keyboard 0, mouse 1, then a controller at 2 if one was added
// before. Nothing is polled yet.
void ConnectAll(INPUT_MANAGER &m)
{
    m.Connect(nullptr);
    m.CreateDevices();
}

// The two pushed axes show that the logged offset is the negated reading at connect time: X at
// 1000 logs -1000, rX at -1000 logs 1000, and the centred axes log 0.
void WithController(INPUT_MANAGER &m)
{
    const int pad = DiScriptAddJoystick("Wheel 7", 6, 4);
    DiScriptJoyAxis(pad, 0, 32767);  // X reads 1000
    DiScriptJoyAxis(pad, 3, -32767); // rX reads -1000
    ConnectOnly(m);
}

void WithControllerConnected(INPUT_MANAGER &m)
{
    DiScriptAddJoystick("Wheel 7", 6, 4);
    ConnectAll(m);
}

class InputLogLines : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(oldDir, sizeof(oldDir)), nullptr);
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/qv-inputlog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Comes after chdir so that the log belongs to the temporary folder.
        LogInit();
    }
    void TearDown() override
    {
        // Leaves the folder before it is removed, so later tests don't run in a directory that is
        // gone.
        EXPECT_EQ(chdir(oldDir), 0);
        std::filesystem::remove_all(dir);
    }
    char oldDir[4096];
    std::string dir;
};

TEST_F(InputLogLines, ManagerAndDeviceLinesAreExact)
{
    const LogCase cases[] = {
        {"not active",
         Nothing,
         [](INPUT_MANAGER &m)
         {
             // CreateDevices ends up in AddDevice and stops at its first refusal, so the two calls
             // give one line each.
             m.CreateDevices();
             m.AddDevice(nullptr);
         },
         {"MANAGER: AddDevice is called when MANAGER is not active .",
          "MANAGER: AddDevice is called when MANAGER is not active ."}},
        {"input object not created",
         Nothing,
         [](INPUT_MANAGER &m)
         {
             DiScriptFailNext(DI_OP_CREATE, DIERR_OUTOFMEMORY);
             m.Connect(nullptr);
         },
         {"MANAGER: DirectInputCreate() failed."}},
        {"connect with a controller",
         WithController,
         [](INPUT_MANAGER &m) { m.CreateDevices(); },
         {"DEVICE_KEYB: Connected to DirectInput.", "DEVICE_MOUSE: Connected to DirectInput.",
          "Found Game Controller Wheel 7", "Joy X Offset -1000", "Joy Y Offset 0", "Joy Z Offset 0",
          "Joy rX Offset 1000", "Joy rY Offset 0", "Joy rZ Offset 0",
          "DEVICE_JOYSTICK: Connected to DirectInput."}},
        {"manager connect", Nothing, ConnectOnly, {"MANAGER: Connected to DirectInput."}},
        {"disconnect",
         WithControllerConnected,
         [](INPUT_MANAGER &m) { m.Disconnect(); },
         {"DEVICE_KEYBOARD: Disconnected from DirectInput.",
          "DEVICE_MOUSE: Disconnected from DirectInput.",
          "DEVICE_JOYSTICK: Disconnected from DirectInput.",
          "MANAGER: Disconnected from DirectInput."}},
        {"keyboard data format",
         ConnectOnly,
         [](INPUT_MANAGER &m)
         {
             // The keyboard connects first and takes the armed failure. No mouse line follows,
             // because CreateDevices stops there; the next cases rely on the same order.
             DiScriptFailNext(DI_OP_SETFORMAT, DIERR_INVALIDPARAM);
             m.CreateDevices();
         },
         {"DEVICE_KEYBOARD: SetDataFormat() failed:", "DI ERROR: DIERR_INVALIDPARAM"}},
        {"keyboard cooperation",
         ConnectOnly,
         [](INPUT_MANAGER &m)
         {
             DiScriptFailNext(DI_OP_SETCOOPERATIVE, DIERR_GENERIC);
             m.CreateDevices();
         },
         {"DEVICE_KEYBOARD: SetCooperativeLevel() failed:", "DI ERROR: DIERR_GENERIC"}},
        {"keyboard buffer",
         ConnectOnly,
         [](INPUT_MANAGER &m)
         {
             DiScriptFailNext(DI_OP_SETPROPERTY, DIERR_UNSUPPORTED);
             m.CreateDevices();
         },
         {"DEVICE_KEYBOARD: Set Buffer size failed:", "DI ERROR: DIERR_UNSUPPORTED"}},
        {"keyboard first acquire",
         ConnectOnly,
         [](INPUT_MANAGER &m)
         {
             // DirectInput defines both names as the same access denied code, so the log can show
             // only one of them, DIERR_HANDLEEXISTS.
             DiScriptFailNext(DI_OP_ACQUIRE, DIERR_OTHERAPPHASPRIO);
             m.CreateDevices();
         },
         {"DEVICE_KEYBOARD: PollDevice() failed:", "DI ERROR: DIERR_HANDLEEXISTS"}},
        {"keyboard poll without focus",
         ConnectAll,
         [](INPUT_MANAGER &m)
         {
             // Without focus the poll tries to acquire the keyboard again and is refused. The
             // keyboard's poll messages put a blank line before the DI ERROR line; the mouse's
             // don't.
             DiScriptSetFocus(0);
             m.devices[0]->PollDevice(0.01f);
         },
         {"DEVICE_KEYBOARD: AcquireDevice() failed:", "", "DI ERROR: DIERR_HANDLEEXISTS"}},
        {"keyboard buffered read",
         ConnectAll,
         [](INPUT_MANAGER &m)
         {
             DiScriptFailNext(DI_OP_GETDATA, DIERR_NOTBUFFERED);
             m.devices[0]->PollDevice(0.01f);
         },
         {"DEVICE_KEYBOARD: PollDevice() failed:", "", "DI ERROR: DIERR_NOTBUFFERED"}},
        {"no mouse",
         ConnectOnly,
         [](INPUT_MANAGER &m)
         {
             // The log ends with the mouse failure: no line about controllers follows, found or
             // not.
             DiScriptSetMousePresent(0);
             m.CreateDevices();
         },
         {"DEVICE_KEYB: Connected to DirectInput.",
          "DEVICE_MOUSE :CreateDevice() failed :", "DI ERROR: DIERR_DEVICENOTREG"}},
        {"mouse cooperation",
         ConnectOnly,
         [](INPUT_MANAGER &m)
         {
             // A separate mouse is connected by hand, because in CreateDevices the keyboard would
             // use up the armed failure first.
             DEVICE_MOUSE mouse;
             DiScriptFailNext(DI_OP_SETCOOPERATIVE, DIERR_GENERIC);
             mouse.Connect(nullptr, m.directInput);
         },
         {"DEVICE_MOUSE: SetCooperativeLevel() failed :", "DI ERROR: DIERR_GENERIC"}},
        {"mouse poll without focus",
         ConnectAll,
         [](INPUT_MANAGER &m)
         {
             DiScriptSetFocus(0);
             m.devices[1]->PollDevice(0.01f);
         },
         {"DEVICE_MOUSE: PollDevice() failed:", "DI ERROR: DIERR_HANDLEEXISTS"}},
        {"mouse state read",
         ConnectAll,
         [](INPUT_MANAGER &m)
         {
             // This is the mouse's first poll, so it acquires the device and then goes on to the
             // failing state read.
             DiScriptFailNext(DI_OP_GETSTATE, DIERR_GENERIC);
             m.devices[1]->PollDevice(0.01f);
         },
         {"DEVICE_MOUSE: GetDeviceState() failed:", "DI ERROR: DIERR_GENERIC"}},
        {"mouse speed",
         ConnectAll,
         [](INPUT_MANAGER &m)
         {
             // The getter writes a line as well, so reading the speed also changes the log.
             m.SetMouseSpeed(0.5f);
             m.GetMouseSpeed();
         },
         {"SetMouseSpeed = 0.500000", "GetMouseSpeed = 0.500000"}},
        {"controller capabilities",
         ConnectOnly,
         [](INPUT_MANAGER &m)
         {
             // The controller is announced before its capabilities are read. When that fails the
             // closing line still says none was found, so it means none connected, not none
             // present.
             DiScriptAddJoystick("Wheel 7", 6, 4);
             DiScriptFailNext(DI_OP_GETCAPS, DIERR_GENERIC); // only controllers ask
             m.CreateDevices();
         },
         {"DEVICE_KEYB: Connected to DirectInput.", "DEVICE_MOUSE: Connected to DirectInput.",
          "Found Game Controller Wheel 7",
          "DEVICE_JOYSTICK: GetCapabilites() failed:", "DI ERROR: DIERR_GENERIC",
          "MANAGER: No game controller found."}},
        {"no controller",
         ConnectOnly,
         [](INPUT_MANAGER &m) { m.CreateDevices(); },
         {"DEVICE_KEYB: Connected to DirectInput.", "DEVICE_MOUSE: Connected to DirectInput.",
          "MANAGER: No game controller found."}},
        {"unplugged controller, logged once over many polls",
         WithControllerConnected,
         [](INPUT_MANAGER &m)
         {
             DiScriptRemoveJoystick(0);
             // Each poll fails, but the two lines are written on the first one only; otherwise a
             // missing controller would flood the log.
             for (int i = 0; i < 100; ++i)
                 m.devices[2]->PollDevice(0.01f);
         },
         {"DEVICE_JOYSTICK: Poll() failed:", "DI ERROR: DIERR_UNPLUGGED"}},
        {"controller plugged in again",
         WithControllerConnected,
         [](INPUT_MANAGER &m)
         {
             DiScriptRemoveJoystick(0);
             m.devices[2]->PollDevice(0.01f);
             // Takes the slot just freed, so devices[2] picks it up although name and sizes
             // differ. The first poll after this logs the return, and the second must stay silent.
             DiScriptAddJoystick("Pad", 2, 4);
             m.devices[2]->PollDevice(0.01f);
             m.devices[2]->PollDevice(0.01f);
         },
         {"DEVICE_JOYSTICK: Poll() failed:", "DI ERROR: DIERR_UNPLUGGED",
          "DEVICE_JOYSTICK: Game controller plugged in again."}},
        {"named result",
         Nothing,
         [](INPUT_MANAGER &) { INPUT_MANAGER::LogDIError(DIERR_INPUTLOST); },
         {"DI ERROR: DIERR_INPUTLOST"}},
    };
    for (const LogCase &c : cases)
    {
        // Switching the layer per case gives a fresh start: lost focus, a missing mouse or added
        // controllers must not reach the next case.
        DiUseScriptedBackend(1);
        {
            INPUT_MANAGER m;
            c.setup(m);
            TruncateLog();
            c.act(m);
            // Read while m still exists, so lines written when it is destroyed don't count.
            EXPECT_EQ(ReadLog(), c.lines) << c.what;
            TruncateLog();
        }
        DiUseScriptedBackend(0);
    }
}

} // namespace
