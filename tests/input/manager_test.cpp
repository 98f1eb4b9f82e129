/*
 * Exercises the input manager's event queue, its device list and its name tables. The queue tests
 * put events in through InputQueueAppend and take them out through PeekEvent, PopEvent or Drain,
 * comparing whole records so that order and contents are checked together. The lifecycle tests
 * depend on call order: Connect must succeed before CreateDevices, and Disconnect returns the
 * manager to the unconnected state. The last tests call the text lookups directly, without a
 * manager or devices.
 */
#include <cstring>

#include "InputFixture.h"

namespace
{

using ManagerTest = ScriptedInput;

TEST_F(ManagerTest, EventsLeaveInTheOrderTheyWereQueued)
{
    // The record starts full of 9s, so the checks after the two failed reads show that an empty
    // queue leaves the caller's record untouched.
    INPUT_EVENT out;
    out.Set(9, 9, 0, 9, 9.0f, 9.0f);
    EXPECT_EQ(manager.PopEvent(&out), INPUT_ERR_QUEUE_EMPTY);
    EXPECT_EQ(manager.PeekEvent(&out), INPUT_ERR_QUEUE_EMPTY);
    EXPECT_EQ(out.deviceType, 9);
    EXPECT_EQ(out.value2, 9.0f);

    // Multiples of 1.5 are exact in binary, so the records can be compared with ==. For i = 3 the
    // values are 4.5 and -3.
    for (uint8_t i = 1; i <= 3; ++i)
        ASSERT_EQ(InputQueueAppend(3, i, 0, i * 1.5f, -i), 1);
    // Peeking must not remove the front event: Drain still has to return all three afterwards.
    EXPECT_EQ(manager.PeekEvent(&out), INPUT_OK);
    EXPECT_EQ(out.code, 1);
    const std::vector<EventRec> expected = {
        {3, 1, 0, 1.5f, -1.0f}, {3, 2, 0, 3.0f, -2.0f}, {3, 3, 0, 4.5f, -3.0f}};
    EXPECT_EQ(Drain(manager), expected);
}

TEST_F(ManagerTest, ClearInputEmptiesTheQueue)
{
    // The appended events are identical, so a count of 100 also shows that equal events are not
    // merged.
    for (int i = 0; i < 100; ++i)
        InputQueueAppend(1, 2, 1, 0, 0);
    EXPECT_EQ(InputQueueCount(), 100);
    manager.ClearInput();
    EXPECT_EQ(InputQueueCount(), 0);
}

// A dropped event is kept for the next append (a held key queues one every
// frame): events taken again carry only their new values, in order, however
// the queue and its spares interleave.
TEST_F(ManagerTest, EventsTakenAgainAfterTheirDropCarryOnlyTheirNewValues)
{
    // Five events are queued and dropped first. The rounds then queue 3, 4 and 5, with codes such
    // as 21 to 25 in round 2, so a value left over from an earlier use would differ from the
    // expected one.
    for (uint8_t i = 1; i <= 5; ++i)
        ASSERT_EQ(InputQueueAppend(2, i, 1, float(i), float(i)), 1);
    ASSERT_EQ(Drain(manager).size(), 5u);
    for (int round = 0; round < 3; ++round)
    {
        std::vector<EventRec> expected;
        for (uint8_t i = 1; i <= 3 + round; ++i)
        {
            ASSERT_EQ(InputQueueAppend(1, uint8_t(10 * round + i), 0, -float(i), 2.0f * i), 1);
            expected.push_back({1, uint8_t(10 * round + i), 0, -float(i), 2.0f * i});
        }
        EXPECT_EQ(Drain(manager), expected) << "round " << round;
    }
    // The last Drain already emptied the queue, so this clears an empty one.
    manager.ClearInput();
    EXPECT_EQ(InputQueueCount(), 0);
}

TEST_F(ManagerTest, KeyboardThenMouseInCreationOrder)
{
    ASSERT_EQ(manager.devices.count, 2);
    EXPECT_EQ(manager.devices[0]->deviceType, 1);
    EXPECT_EQ(manager.devices[1]->deviceType, 2);
    // Two devices exist, but neither is a controller, so the call reports a missing device.
    EXPECT_EQ(manager.SetJoystickRepeat(1), INPUT_ERR_NO_DEVICE);
    manager.Disconnect();
    EXPECT_EQ(manager.devices.count, 0);
    EXPECT_EQ(manager.connected, 0);
    EXPECT_EQ(manager.CreateDevices(), INPUT_ERR_NOT_CONNECTED);
}

TEST(ManagerLifecycle, NotConnectedAndFailedCreation)
{
    // This test does not use the fixture, so it switches the scripted backend on and off itself.
    // The inner scope destroys the manager before the backend is switched off.
    DiUseScriptedBackend(1);
    {
        INPUT_MANAGER m;
        EXPECT_EQ(m.CreateDevices(), INPUT_ERR_NOT_CONNECTED);
        EXPECT_EQ(m.AddDevice(nullptr), INPUT_ERR_NOT_CONNECTED);
        // The scripted failure is used up by one create call: the first Connect fails and leaves
        // the manager unconnected, and the second succeeds on the same object.
        DiScriptFailNext(DI_OP_CREATE, DIERR_OUTOFMEMORY);
        EXPECT_EQ(m.Connect(nullptr), INPUT_ERR_CREATE);
        EXPECT_EQ(m.connected, 0);
        EXPECT_EQ(m.Connect(nullptr), INPUT_OK);
    } // the destructor disconnects
    DiUseScriptedBackend(0);
}

TEST(InputErrors, ResultsAreNamed)
{
    // DirectInput gives several error names the value 0x80070005; the lookup has to settle on
    // DIERR_HANDLEEXISTS.
    const struct
    {
        DiResult result;
        const char *text;
    } table[] = {
        {0, "DI ERROR: DI_OK"},
        {1, "DI ERROR: DI_NOEFFECT"},
        {0x8007001Eu, "DI ERROR: DIERR_INPUTLOST"},
        {0x80070005u, "DI ERROR: DIERR_HANDLEEXISTS"},
        {0x8000000Au, "DI ERROR: E_PENDING"},
        {0x80040207u, "DI ERROR: DIERR_NOTBUFFERED"},
        {0x12345678u, "DI ERROR: Unknown Error"},
        {2, "DI ERROR: Unknown Error"},
    };
    for (const auto &row : table)
        EXPECT_STREQ(DIErrorText(row.result), row.text);
}

TEST(InputNames, Table)
{
    // Controller button codes start at 1 but their names start at 0, so code 32 is "Button 31" and
    // the axis names begin at 33. Code 0 has no name for a keyboard or a controller.
    const struct
    {
        uint8_t type, code;
        const char *name;
    } table[] = {
        {1, 42, "Shift"},
        {1, 54, "Shift"},
        {1, 84, "???"},
        {1, 0, "???"},
        {1, 76, "pad 5"},
        {1, 70, "Scroll lock"},
        {1, 144, "Circuflex"},
        {1, 43, "\\"},
        {1, 157, "Control"},
        {1, 184, "Alt"},
        {1, 200, "Up"},
        {1, 255, "???"},
        {2, 1, "Left"},
        {2, 5, "MOUSE_MOVE"},
        {2, 8, "Scroll"},
        {2, 9, "???"},
        {3, 1, "Button 0"},
        {3, 32, "Button 31"},
        {3, 33, "INPUT_VALUE_JOY_MOVE"},
        {3, 39, "Throttle"},
        {3, 41, "Slider"},
        {3, 45, "INPUT_VALUE_JOY_HAT_DOWN"},
        {3, 46, "???"},
        {3, 0, "???"},
    };
    for (const auto &row : table)
    {
        char text[kInputNameSize];
        // Filling the buffer with 'x' makes a missing terminator show up as trailing characters in
        // the comparison.
        memset(text, 'x', sizeof text);
        INPUT_MANAGER::GetInputName(row.type, row.code, text);
        EXPECT_STREQ(text, row.name) << int(row.type) << "," << int(row.code);
    }
    // Counting the named codes over the whole byte range catches a keyboard entry gained or lost
    // outside the table above.
    int named = 0;
    for (int code = 0; code < 256; ++code)
    {
        char text[kInputNameSize];
        GetInputName(1, static_cast<uint8_t>(code), text);
        named += strcmp(text, "???") != 0;
    }
    EXPECT_EQ(named, 120);
}

TEST(InputNames, UnknownDeviceLeavesTheText)
{
    // For an unknown device type, code 3 leaves the text alone while code 0 empties it.
    char text[kInputNameSize] = "keep";
    GetInputName(5, 3, text);
    EXPECT_STREQ(text, "keep");
    GetInputName(5, 0, text);
    EXPECT_STREQ(text, "");
    // Four bytes hold three characters and the terminator.
    char small[4];
    GetInputName(1, 28, small, sizeof small); // "Enter", cut to the buffer
    EXPECT_STREQ(small, "Ent");
}

} // namespace
