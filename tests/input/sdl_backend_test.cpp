// The SDL path of the device layer, headless: a virtual controller and fed
// SDL events stand in for hardware.
#include <SDL2/SDL.h>

#include "InputFixture.h"
#include "input/DeviceJoystick.h"

namespace
{

class SdlBackend : public ::testing::Test
{
  protected:
    int index = -1;
    SDL_Joystick *handle = nullptr;

    void SetUp() override
    {
        DiUseScriptedBackend(0);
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
    ASSERT_EQ(m.devices.count, 3);
    DEVICE_JOYSTICK *joy = dynamic_cast<DEVICE_JOYSTICK *>(m.devices[2]);
    ASSERT_NE(joy, nullptr);
    EXPECT_EQ(joy->buttonCount, 6);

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

    m.PollDevices(0.01f);
    Drain(m);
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
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    DinputFeedEvent(&focus);
    EXPECT_EQ(m.devices[0]->PollDevice(0.01f), INPUT_ERR_ACQUIRE);
    EXPECT_EQ(m.devices[2]->PollDevice(0.01f), INPUT_ERR_STATE);
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    DinputFeedEvent(&focus);
    m.devices[0]->PollDevice(0.01f);
    EXPECT_EQ(m.devices[0]->PollDevice(0.01f), INPUT_OK);
    EXPECT_EQ(m.devices[2]->PollDevice(0.01f), INPUT_OK);
    m.Shutdown();
}

} // namespace
