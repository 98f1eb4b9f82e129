// The SDL path of the device layer, headless: a virtual controller and fed
// SDL events stand in for hardware.
#include <SDL2/SDL.h>

#include "InputFixture.h"
#include "input/DeviceJoystick.h"

namespace
{

// Attaches a virtual wheel with three axes and six buttons. The test keeps its own handle to set
// raw values, while the manager opens the same device through the layer under test.
class SdlBackend : public ::testing::Test
{
  protected:
    int index = -1;
    SDL_Joystick *handle = nullptr;

    void SetUp() override
    {
        DiUseScriptedBackend(0);
        // GoogleTest still runs TearDown after a skip or a failed assertion in SetUp, which is why
        // index and handle start at values that mean "nothing to undo".
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0)
            GTEST_SKIP() << SDL_GetError();
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_WHEEL;
        desc.naxes = 3;
        desc.nbuttons = 6;
        desc.name = "Road Wheel 900";
        index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        handle = SDL_JoystickOpen(index);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override
    {
        // The handle is closed before its device is detached, and the subsystems are left last,
        // since both calls need them running.
        if (handle)
            SDL_JoystickClose(handle);
        if (index >= 0)
            SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
    }
};

TEST_F(SdlBackend, ControllerNameAxesAndKeysReachTheGame)
{
    INPUT_MANAGER m;
    ASSERT_EQ(m.Connect(nullptr), INPUT_OK);
    ASSERT_EQ(m.CreateDevices(), INPUT_OK);
    // Keyboard, mouse and controller, in that order; the indices used below rely on it.
    ASSERT_EQ(m.devices.count, 3);
    DEVICE_JOYSTICK *joy = dynamic_cast<DEVICE_JOYSTICK *>(m.devices[2]);
    ASSERT_NE(joy, nullptr);
    EXPECT_EQ(joy->buttonCount, 6);

    // A lambda without captures is needed to convert to a plain callback pointer, so the vector
    // travels through the context argument.
    std::vector<std::string> names;
    DiEnumDevices(
        m.directInput, DI_CLASS_GAMECTRL,
        [](const DiDeviceInstance *d, void *ctx)
        {
            static_cast<std::vector<std::string> *>(ctx)->push_back(d->productName);
            return DI_ENUM_CONTINUE;
        },
        &names);
    EXPECT_EQ(names, std::vector<std::string>{"Road Wheel 900"});

    // The first poll and drain discard whatever the initial state produces, leaving only the
    // changes made below.
    m.PollDevices(0.01f);
    Drain(m);
    // Full deflection of 32767 becomes 1000, reported under code 34 for the first axis. Virtual
    // button 2 is the third button and so reports code 3. The Up key arrives as 0xC8, which is
    // 200, the code the name table calls "Up".
    SDL_JoystickSetVirtualAxis(handle, 0, 32767);
    SDL_JoystickSetVirtualButton(handle, 2, SDL_PRESSED);
    SDL_Event key = {};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_UP;
    DinputFeedEvent(&key);
    m.PollDevices(0.01f);
    const std::vector<EventRec> events = Drain(m);
    EXPECT_EQ(Only(events, 1), std::vector<EventRec>{EventRec({1, 0xC8, 1, 0, 0})});
    EXPECT_EQ(Only(events, 3, 34), std::vector<EventRec>{EventRec({3, 34, 0, 1000.0f, 0})});
    EXPECT_EQ(Only(events, 3, 3), std::vector<EventRec>{EventRec({3, 3, 1, 1.0f, 0})});

    // Focus goes: the devices fail until it comes back.
    SDL_Event focus = {};
    // Losing focus gives different errors: the keyboard cannot be acquired, while the controller
    // fails to read its state.
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    DinputFeedEvent(&focus);
    EXPECT_EQ(m.devices[0]->PollDevice(0.01f), INPUT_ERR_ACQUIRE);
    EXPECT_EQ(m.devices[2]->PollDevice(0.01f), INPUT_ERR_STATE);
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    DinputFeedEvent(&focus);
    // The result of the keyboard's first poll after focus returns is not checked; only the second
    // has to succeed. The controller must work on its first.
    m.devices[0]->PollDevice(0.01f);
    EXPECT_EQ(m.devices[0]->PollDevice(0.01f), INPUT_OK);
    EXPECT_EQ(m.devices[2]->PollDevice(0.01f), INPUT_OK);
    m.Shutdown();
}

// A virtual pad of SDL's game-controller kind: six axes in SDL's controller
// order (left X, left Y, right X, right Y, left trigger, right trigger).
class SdlPad : public ::testing::Test
{
  protected:
    int index = -1;
    SDL_Joystick *handle = nullptr;

    void SetUp() override
    {
        DiUseScriptedBackend(0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0)
            GTEST_SKIP() << SDL_GetError();
        Attach();
    }
    void TearDown() override
    {
        Detach();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    }
    // The replug test calls this a second time. A failed ASSERT here leaves only this function,
    // not the test that called it.
    void Attach()
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 15;
        // The ids and the name are the same on every call, so a replugged pad presents the same
        // identity as the one that went away.
        desc.vendor_id = 0x1234;
        desc.product_id = 0x0042;
        desc.name = "Test Pad";
        index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        handle = SDL_JoystickOpen(index);
        ASSERT_NE(handle, nullptr);
        // Idle triggers sit at the low end of the raw range, as on hardware.
        SDL_JoystickSetVirtualAxis(handle, 4, -32768);
        SDL_JoystickSetVirtualAxis(handle, 5, -32768);
    }
    void Detach()
    {
        if (handle)
            SDL_JoystickClose(handle);
        // Clearing the handle here and the index below makes a second Detach harmless, as when
        // TearDown runs after a test that has already unplugged the pad.
        handle = nullptr;
        if (index >= 0)
        {
            // The device index may have moved: detach by the virtual pad's own.
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickIsVirtual(i))
                    SDL_JoystickDetachVirtual(i);
        }
        index = -1;
    }
    // Gives null when there is no third device or it is of another type, so callers check the
    // result before using it.
    static DEVICE_JOYSTICK *Joystick(INPUT_MANAGER &m)
    {
        return m.devices.count > 2 ? dynamic_cast<DEVICE_JOYSTICK *>(m.devices[2]) : nullptr;
    }
};

TEST_F(SdlPad, AKnownPadReadsThroughItsMappingWithTriggersAtRest)
{
    // The test is about the mapped path, so SDL must recognise the pad as a game controller first.
    ASSERT_TRUE(SDL_IsGameController(index));
    INPUT_MANAGER m;
    ASSERT_EQ(m.Connect(nullptr), INPUT_OK);
    ASSERT_EQ(m.CreateDevices(), INPUT_OK);
    DEVICE_JOYSTICK *joy = Joystick(m);
    ASSERT_NE(joy, nullptr);
    m.PollDevices(0.01f);
    // At rest nothing reads as pressed: no trigger at -1000.
    EXPECT_TRUE(Only(Drain(m), 3).empty());

    // Raw axes 5 and 2 come out as codes 39 and 37, and button B as code 2. The expected list also
    // fixes the order: axes by rising code, then buttons, whatever order they were set in.
    SDL_JoystickSetVirtualAxis(handle, 5, 32767); // right trigger, fully in
    SDL_JoystickSetVirtualAxis(handle, 2, 32767); // right stick, fully right
    SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    m.PollDevices(0.01f);
    const std::vector<EventRec> events = Only(Drain(m), 3);
    EXPECT_EQ(events, (std::vector<EventRec>{EventRec({3, 37, 0, 1000.0f, 0}), EventRec({3, 39, 0, 1000.0f, 0}),
                                             EventRec({3, 2, 1, 1.0f, 0})}));
    m.Shutdown();
}

TEST_F(SdlPad, UnplugStopsThePadAndReplugReattachesIt)
{
    INPUT_MANAGER m;
    ASSERT_EQ(m.Connect(nullptr), INPUT_OK);
    ASSERT_EQ(m.CreateDevices(), INPUT_OK);
    DEVICE_JOYSTICK *joy = Joystick(m);
    ASSERT_NE(joy, nullptr);
    // Button A is held when the pad goes away, so there is something to let go of.
    SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    m.PollDevices(0.01f);
    EXPECT_EQ(Only(Drain(m), 3, 1), std::vector<EventRec>{EventRec({3, 1, 1, 1.0f, 0})});

    Detach();
    // The poll fails but still queues the release of the held button, so the game does not see it
    // stuck down. The ten polls after it fail too and must not repeat that release.
    EXPECT_EQ(joy->PollDevice(0.01f), INPUT_ERR_STATE);
    EXPECT_EQ(Only(Drain(m), 3), std::vector<EventRec>{EventRec({3, 1, 2, 0.0f, 0})}); // let go
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(joy->PollDevice(0.01f), INPUT_ERR_STATE);
    EXPECT_TRUE(Only(Drain(m), 3).empty());

    // The same device object picks the pad up again within one poll, without another
    // CreateDevices. The axis is moved before that poll, so its event proves that fresh state is
    // read: -32768 becomes -1000. Button A is up on the new pad and reports nothing.
    Attach();
    SDL_JoystickSetVirtualAxis(handle, 0, -32768);
    EXPECT_EQ(joy->PollDevice(0.01f), INPUT_OK);
    EXPECT_EQ(Only(Drain(m), 3), std::vector<EventRec>{EventRec({3, 34, 0, -1000.0f, 0})});
    m.Shutdown();
}

} // namespace
