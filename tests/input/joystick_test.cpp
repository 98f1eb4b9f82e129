/*
 * Moves scripted game controllers and checks the events and device counts that the input manager
 * makes of them. The fixture tests add one pad before the devices are made, set raw axis or button
 * values, and let a poll turn them into queued events of type 3. The tests without the fixture
 * switch the scripted layer on and off themselves, because they choose when controllers and
 * failures are set up.
 */
#include "InputFixture.h"
#include "input/DeviceJoystick.h"

namespace
{

class JoystickTest : public ScriptedInput
{
  protected:
    int pad = -1;
    // SetUp calls this once the scripted layer is on and before CreateDevices looks for
    // controllers, so the pad becomes devices[2].
    void BeforeDevices() override { pad = DiScriptAddJoystick("Test Wheel", 8, 12); }
    // Empties the whole queue; with a code given, this poll's events from other axes and buttons
    // are dropped too.
    std::vector<EventRec> Poll(int code = -1)
    {
        manager.PollDevices(0.01f);
        return Only(Drain(manager), 3, code);
    }
};

TEST_F(JoystickTest, IsTheThirdDeviceWithTheProductsButtons)
{
    ASSERT_EQ(manager.devices.count, 3);
    DEVICE_JOYSTICK *joy = dynamic_cast<DEVICE_JOYSTICK *>(manager.devices[2]);
    ASSERT_NE(joy, nullptr);
    EXPECT_EQ(joy->buttonCount, 12);
    EXPECT_TRUE(Poll().empty()); // centred, nothing pressed
}

// Codes count up from 34 for axis 0, so axis 6 is 40. Travel beyond the dead zone is stretched
// over the full range: 16384 is half way, and (0.5 - 0.025) / 0.975 gives 487. Raw 1500 is 4.6 %,
// which only the slider's wider zone swallows.
TEST_F(JoystickTest, AxesAreScaledToTheRangeWithDeadZones)
{
    const struct
    {
        int axis;
        int32_t raw;
        int code;
        float want;
    } table[] = {
        {0, 32767, 34, 1000.0f}, {0, -32768, 34, -1000.0f}, {1, 800, 35, 0.0f},  // inside 2.5 %
        {2, 16384, 36, 487.0f},  {3, -32767, 37, -1000.0f}, {6, 1500, 40, 0.0f}, // slider: 5 %
        {6, 32767, 40, 1000.0f},
    };
    for (const auto &row : table)
    {
        DiScriptJoyAxis(pad, row.axis, row.raw);
        const std::vector<EventRec> events = Poll(row.code);
        // Centring and polling again uses up the return-to-centre event, so each row starts from
        // rest.
        DiScriptJoyAxis(pad, row.axis, 0);
        Poll();
        // An axis resting in its dead zone sends no event at all, not one with value 0.
        if (row.want == 0.0f)
        {
            EXPECT_TRUE(events.empty()) << row.axis << " " << row.raw;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << row.axis << " " << row.raw;
        EXPECT_EQ(events[0].v1, row.want) << row.axis << " " << row.raw;
        EXPECT_EQ(events[0].state, 0);
    }
}

// With 3, a held axis reports on poll 1 and then skips two each time. Centring falls on poll 9,
// before the next turn at 10, yet it is sent at once and only once.
TEST_F(JoystickTest, RepeatSendsEveryNthPollAndTheReturnToCentre)
{
    ASSERT_EQ(manager.SetJoystickRepeat(3), INPUT_OK);
    DiScriptJoyAxis(pad, 0, -32767);
    std::vector<int> polls;
    for (int poll = 1; poll <= 8; ++poll)
    {
        const std::vector<EventRec> x = Poll(34);
        if (!x.empty())
        {
            EXPECT_EQ(x[0].v1, -1000.0f);
            polls.push_back(poll);
        }
    }
    EXPECT_EQ(polls, (std::vector<int>{1, 4, 7}));
    DiScriptJoyAxis(pad, 0, 0);
    EXPECT_EQ(Poll(34), std::vector<EventRec>{EventRec({3, 34, 0, 0.0f, 0.0f})});
    EXPECT_TRUE(Poll(34).empty());
    // Off centre again: the count starts over.
    DiScriptJoyAxis(pad, 0, 32767);
    EXPECT_EQ(Poll(34).size(), 1u);
}

TEST_F(JoystickTest, WithoutRepeatAnOffCentreAxisReportsEveryPoll)
{
    DiScriptJoyAxis(pad, 1, 32767);
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_EQ(Poll(35).size(), 1u);
}

// Button codes start at 1, so b = 11 is code 12, the last one here; the twenty above it send
// neither press nor release.
TEST_F(JoystickTest, ButtonsBeyondTheCountAreNeverReported)
{
    for (int b = 0; b < 32; ++b)
        DiScriptJoyButton(pad, b, 1);
    std::vector<EventRec> events = Poll();
    ASSERT_EQ(events.size(), 12u);
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i], EventRec({3, static_cast<int>(i + 1), 1, 1.0f, 0.0f}));
    EXPECT_EQ(Poll().size(), 12u); // held: every poll
    for (int b = 0; b < 32; ++b)
        DiScriptJoyButton(pad, b, 0);
    events = Poll();
    ASSERT_EQ(events.size(), 12u);
    EXPECT_EQ(events[11], EventRec({3, 12, 2, 0.0f, 0.0f}));
}

TEST_F(JoystickTest, UnpluggedControllerStopsQuietly)
{
    DiScriptJoyAxis(pad, 0, 32767);
    DiScriptJoyButton(pad, 1, 1);
    EXPECT_EQ(Poll(34).size(), 1u);
    DiScriptRemoveJoystick(pad);
    DEVICE *joy = manager.devices[2];
    EXPECT_EQ(joy->PollDevice(0.01f), INPUT_ERR_STATE);
    // What was held is let go once, so no binding stays pressed.
    EXPECT_EQ(Only(Drain(manager), 3),
              (std::vector<EventRec>{EventRec({3, 34, 0, 0.0f, 0.0f}), EventRec({3, 2, 2, 0.0f, 0.0f})}));
    EXPECT_EQ(joy->PollDevice(0.01f), INPUT_ERR_STATE);
    EXPECT_TRUE(Only(Drain(manager), 3).empty());
    // Plugged in again: the same device reads again.
    ASSERT_EQ(DiScriptAddJoystick("Pad", 6, 12), pad);
    DiScriptJoyAxis(pad, 1, -32767);
    EXPECT_EQ(joy->PollDevice(0.01f), INPUT_OK);
    EXPECT_EQ(Only(Drain(manager), 3, 35), std::vector<EventRec>{EventRec({3, 35, 0, -1000.0f, 0.0f})});
}

TEST(JoystickEnumeration, OnlyTheFirstPsxAdapterIsEverTaken)
{
    DiUseScriptedBackend(1);
    const int first = DiScriptAddJoystick("PSX Adapter", 2, 8);
    {
        INPUT_MANAGER m;
        ASSERT_EQ(m.Connect(nullptr), INPUT_OK);
        ASSERT_EQ(m.CreateDevices(), INPUT_OK);
        EXPECT_EQ(m.devices.count, 3);
    }
    DiScriptRemoveJoystick(first);
    DiScriptAddJoystick("Second PSX Adapter", 2, 8);
    DiScriptAddJoystick("Gamepad", 2, 8);
    {
        INPUT_MANAGER m;
        ASSERT_EQ(m.Connect(nullptr), INPUT_OK);
        ASSERT_EQ(m.CreateDevices(), INPUT_OK);
        EXPECT_EQ(m.devices.count, 3); // keyboard, mouse, the gamepad only
    }
    DiUseScriptedBackend(0);
}

TEST(JoystickEnumeration, ProductNameComesFromTheLayer)
{
    DiUseScriptedBackend(1);
    DiScriptAddJoystick("Wheel Deluxe", 6, 10);
    DiInput *input = nullptr;
    ASSERT_EQ(DiCreate(DI_VERSION, &input), DI_OK);
    std::vector<std::string> names;
    // The lambda captures nothing so that it converts to a plain callback; the vector travels
    // through ctx.
    DiEnumDevices(
        input, DI_CLASS_GAMECTRL,
        [](const DiDeviceInstance *d, void *ctx)
        {
            static_cast<std::vector<std::string> *>(ctx)->push_back(d->productName);
            return DI_ENUM_CONTINUE;
        },
        &names);
    DiRelease(input);
    EXPECT_EQ(names, std::vector<std::string>{"Wheel Deluxe"});
    DiUseScriptedBackend(0);
}

TEST(JoystickConnect, AFailedConnectLeavesTheOthers)
{
    DiUseScriptedBackend(1);
    DiScriptAddJoystick("Broken", 2, 4);
    DiScriptAddJoystick("Good", 2, 4);
    {
        INPUT_MANAGER m;
        ASSERT_EQ(m.Connect(nullptr), INPUT_OK);
        // One call uses up the armed failure, so the first controller fails and the second still
        // connects.
        DiScriptFailNext(DI_OP_GETCAPS, DIERR_GENERIC);
        ASSERT_EQ(m.CreateDevices(), INPUT_OK);
        EXPECT_EQ(m.devices.count, 3);
    }
    DiUseScriptedBackend(0);
}

} // namespace
