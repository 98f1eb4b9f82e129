/*
 * Feeds key changes to the keyboard device, through the scripted layer or as SDL events, and
 * checks what each poll puts in the queue. A held key is reported again on every poll with state
 * 1, and its release once with state 2. The last test makes its own managers to see how connecting
 * copes with failures.
 */
#include <SDL2/SDL.h>

#include "InputFixture.h"

namespace
{

using KeyboardTest = ScriptedInput;

TEST_F(KeyboardTest, HeldKeyRepeatsPressedThenOneRelease)
{
    DiScriptKey(0x11, 1); // W
    std::vector<EventRec> all;
    for (int poll = 0; poll < 3; ++poll)
    {
        manager.PollDevices(0.01f);
        for (const EventRec &e : Drain(manager))
            all.push_back(e);
    }
    DiScriptKey(0x11, 0);
    manager.PollDevices(0.01f);
    const std::vector<EventRec> release = Drain(manager);
    manager.PollDevices(0.01f);
    const std::vector<EventRec> after = Drain(manager);

    const EventRec pressed{1, 0x11, 1, 0.0f, 0.0f};
    EXPECT_EQ(all, std::vector<EventRec>(3, pressed));
    EXPECT_EQ(release, std::vector<EventRec>{EventRec({1, 0x11, 2, 0.0f, 0.0f})});
    EXPECT_TRUE(after.empty());
}

// Codes 2 to 11 change together, but the poll reports just the first eight, 2 to 9, in the order
// they were pressed.
TEST_F(KeyboardTest, MoreThanEightChangesInOnePollAreLost)
{
    for (uint8_t code = 2; code < 12; ++code) // ten keys: "1" .. "0"
        DiScriptKey(code, 1);
    manager.PollDevices(0.01f);
    const std::vector<EventRec> events = Drain(manager);
    ASSERT_EQ(events.size(), 8u);
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].code, static_cast<int>(2 + i));
}

// Extended keys have 0x80 added to the set one code: left Ctrl is 0x1D, right Ctrl 0x9D.
TEST_F(KeyboardTest, SdlScancodesBecomeSetOneCodes)
{
    const struct
    {
        SDL_Scancode scancode;
        int code;
    } table[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_W, 0x11},        {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_RCTRL, 0x9D},  {SDL_SCANCODE_UP, 0xC8},       {SDL_SCANCODE_DOWN, 0xD0},
        {SDL_SCANCODE_RALT, 0xB8},   {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_PAGEDOWN, 0xD1},
    };
    for (const auto &row : table)
    {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = row.scancode;
        DinputFeedEvent(&e);
        manager.PollDevices(0.01f);
        EXPECT_EQ(Drain(manager), std::vector<EventRec>{EventRec({1, row.code, 1, 0, 0})})
            << SDL_GetScancodeName(row.scancode);
        // The key must go up and be drained here, or its repeat would turn up among the next row's
        // events.
        e.type = SDL_KEYUP;
        DinputFeedEvent(&e);
        manager.PollDevices(0.01f);
        Drain(manager);
    }
    EXPECT_EQ(DiKeyCodeFromScancode(SDL_SCANCODE_UNKNOWN), 0);
}

// The device still counts W as held while focus is away. The first poll after focus returns only
// gets the device back; the next one finds W up and sends the missed release.
TEST_F(KeyboardTest, FocusLossFailsPollsAndReportsHeldKeysReleasedAfterwards)
{
    DiScriptKey(0x11, 1);
    manager.PollDevices(0.01f);
    Drain(manager);

    DiScriptSetFocus(0);
    DiScriptKey(0x11, 0); // released elsewhere: never buffered
    DEVICE *keyboard = manager.devices[0];
    EXPECT_EQ(keyboard->PollDevice(0.01f), INPUT_ERR_ACQUIRE);
    EXPECT_EQ(keyboard->PollDevice(0.01f), INPUT_ERR_ACQUIRE); // acquiring fails without focus
    EXPECT_TRUE(Only(Drain(manager), 1).empty());

    DiScriptSetFocus(1);
    EXPECT_EQ(keyboard->PollDevice(0.01f), INPUT_ERR_ACQUIRE); // re-acquires this poll
    EXPECT_EQ(keyboard->PollDevice(0.01f), INPUT_OK);
    EXPECT_EQ(Only(Drain(manager), 1), std::vector<EventRec>{EventRec({1, 0x11, 2, 0, 0})});
}

// Both keys are still down after the call, yet neither the held 0x1E nor the waiting 0x1F may show
// up in the next poll.
TEST_F(KeyboardTest, ClearForgetsHeldKeysAndPendingChanges)
{
    DiScriptKey(0x1E, 1);
    manager.PollDevices(0.01f);
    DiScriptKey(0x1F, 1); // buffered, not yet polled
    manager.ClearInput();
    EXPECT_EQ(InputQueueCount(), 0);
    manager.PollDevices(0.01f);
    EXPECT_TRUE(Only(Drain(manager), 1).empty());
}

TEST(KeyboardConnect, FallsBackToTheOtherKeyboardIdentifiers)
{
    DiUseScriptedBackend(1);
    {
        INPUT_MANAGER m;
        ASSERT_EQ(m.Connect(nullptr), INPUT_OK);
        // The keyboard is created first, so it meets this single failure and connects through
        // another identifier.
        DiScriptFailNext(DI_OP_CREATEDEVICE, DIERR_DEVICENOTREG);
        EXPECT_EQ(m.CreateDevices(), INPUT_OK);
        ASSERT_EQ(m.devices.count, 2);
        EXPECT_EQ(m.devices[0]->deviceType, 1);
        EXPECT_TRUE(m.devices[0]->connected);
    }
    {
        INPUT_MANAGER m;
        ASSERT_EQ(m.Connect(nullptr), INPUT_OK);
        // A refused data format has no such second try: CreateDevices fails and keeps no device,
        // not even the mouse.
        DiScriptFailNext(DI_OP_SETFORMAT, DIERR_INVALIDPARAM);
        EXPECT_EQ(m.CreateDevices(), INPUT_ERR_CONNECT);
        EXPECT_EQ(m.devices.count, 0);
    }
    DiUseScriptedBackend(0);
}

} // namespace
