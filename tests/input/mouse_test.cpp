/*
 * Scripts mouse movement, wheel and buttons, polls the manager, and compares the queued mouse
 * events with exact records. Each helper call polls once and drains the whole queue, so a test
 * sees the events of one poll at a time and state carries over only inside the device. Button
 * codes start at 1; codes 5, 6, 7 and 8 report the cursor, the x axis, the y axis and the wheel.
 * The last test builds its own manager, because the mouse has to be absent before the devices are
 * created.
 */
#include "InputFixture.h"

namespace
{

class MouseTest : public ScriptedInput
{
  protected:
    std::vector<EventRec> Poll(float dt = 0.01f)
    {
        manager.PollDevices(dt);
        return Only(Drain(manager), 2);
    }
    // Events with other codes are drained and lost too, so one poll cannot be inspected twice for
    // different codes.
    std::vector<EventRec> PollCode(int code, float dt = 0.01f)
    {
        manager.PollDevices(dt);
        return Only(Drain(manager), 2, code);
    }
};

TEST_F(MouseTest, SpeedTruncatesTowardZero)
{
    // At speed 0.5 a move of (3, -3) becomes (1.5, -1.5) and is cut to (1, -1), giving 101 and 99;
    // rounding down would give y = 98. The axis events carry the negated step first, then the new
    // position.
    manager.SetMouseSpeed(0.5f);
    manager.SetMousePosition(100, 100);
    DiScriptMouseMove(3, -3);
    const std::vector<EventRec> events = Poll();
    const std::vector<EventRec> expected = {
        {2, 5, 0, 101.0f, 99.0f},
        {2, 6, 0, -1.0f, 101.0f},
        {2, 7, 0, 1.0f, 99.0f},
    };
    EXPECT_EQ(events, expected);
}

TEST_F(MouseTest, SmoothingFadesMovementOut)
{
    // Each poll without new movement halves the last step and drops the fraction: 10, 5, 2, 1,
    // then 0. The cursor ends at their sum, 18.
    ASSERT_EQ(manager.SetMouseSmoothing(2), INPUT_OK);
    manager.SetMousePosition(0, 0);
    DiScriptMouseMove(10, 0);
    std::vector<float> xDeltas;
    for (int poll = 0; poll < 5; ++poll)
    {
        // A stop event has state 2 and would add a 0 to the list, so the comparison below also
        // shows that none was sent.
        for (const EventRec &e : PollCode(6))
            xDeltas.push_back(e.state == 0 ? -e.v1 : 0.0f);
    }
    // 10, 5, 2, 1, then a still poll: no movement events at all.
    EXPECT_EQ(xDeltas, (std::vector<float>{10, 5, 2, 1}));
    int x = 0, y = 0;
    manager.GetMousePosition(&x, &y);
    EXPECT_EQ(x, 18);
}

TEST_F(MouseTest, AxisStopsAreReportedWhileAnotherAxisMoves)
{
    manager.SetMousePosition(50, 50);
    DiScriptMouseMove(4, 0);
    Poll();
    // The second poll moves only y. The x axis still reports once, with state 2 and a step of 0,
    // to say that it stopped at 54.
    DiScriptMouseMove(0, 2);
    const std::vector<EventRec> expected = {
        {2, 5, 0, 54.0f, 52.0f},
        {2, 6, 2, 0.0f, 54.0f},
        {2, 7, 0, -2.0f, 52.0f},
    };
    EXPECT_EQ(Poll(), expected);
}

TEST_F(MouseTest, CursorIsKeptOnTheScreen)
{
    // The limits are inclusive: 790 + 30 is held at 800, not 799, and 10 - 30 at 0. The last row
    // hits both limits in one move.
    const struct
    {
        int x, y, dx, dy, wantX, wantY;
    } table[] = {
        {790, 300, 30, 0, 800, 300}, {10, 300, -30, 0, 0, 300},  {400, 590, 0, 25, 400, 600},
        {400, 5, 0, -25, 400, 0},    {799, 599, 1, 1, 800, 600},
    };
    for (const auto &row : table)
    {
        manager.SetMousePosition(row.x, row.y);
        DiScriptMouseMove(row.dx, row.dy);
        const std::vector<EventRec> moves = PollCode(5);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].v1, static_cast<float>(row.wantX));
        EXPECT_EQ(moves[0].v2, static_cast<float>(row.wantY));
        Poll(); // let the move stop
    }
}

TEST_F(MouseTest, WheelCountsNotchesAndReset)
{
    // One notch counts 120, so two give 240. The event carries the step negated, then a positive
    // 240 that matches the running total.
    DiScriptMouseWheel(2);
    const std::vector<EventRec> wheel = PollCode(8);
    EXPECT_EQ(wheel, std::vector<EventRec>{EventRec({2, 8, 0, -240.0f, 240.0f})});
    int total = 0;
    manager.GetMouseWheel(&total);
    EXPECT_EQ(total, 240);
    EXPECT_EQ(manager.ResetMousePosition(), INPUT_OK);
    // The reset puts the cursor at the middle of the 800 by 600 area, and the next poll reports it
    // although the mouse did not move.
    EXPECT_EQ(Poll(), std::vector<EventRec>{EventRec({2, 5, 0, 400.0f, 300.0f})});
    manager.GetMouseWheel(&total);
    EXPECT_EQ(total, 0);
}

// The up-timer starts at -1.0 on release and grows by dt on each poll the
// button stays up; a press is a re-press (state 4) while it lies in 0..0.25,
// i.e. 1.0 to 1.25 s of up-time after the release.
TEST_F(MouseTest, ButtonStatesAndRepressWindow)
{
    // The states seen here are 1 for a press, 3 while held and 2 for a release; the first value is
    // 1 while the button is down and 0 when it goes up.
    const float dt = 0.05f;
    DiScriptMouseButton(0, 1);
    EXPECT_EQ(Poll(dt), std::vector<EventRec>{EventRec({2, 1, 1, 1.0f, 0.0f})});
    EXPECT_EQ(Poll(dt), std::vector<EventRec>{EventRec({2, 1, 3, 1.0f, 0.0f})});
    DiScriptMouseButton(0, 0);
    EXPECT_EQ(Poll(dt), std::vector<EventRec>{EventRec({2, 1, 2, 0.0f, 0.0f})});

    // The rows run in sequence, each timed from the release that ended the one before. With 21
    // polls of 0.05 the timer is at about 0.05, inside the window; with 27 it is at about 0.35,
    // past it. Steps of 0.25 are exact in binary, so those rows can land right on both ends.
    const struct
    {
        float dt;
        int upPolls; // polls with the button up before the press
        int state;
    } table[] = {
        {dt, 1, 1},    // 0.1 s after the release
        {dt, 21, 4},   // 1.1 s
        {dt, 27, 1},   // 1.4 s: past the window
        {0.25f, 3, 1}, // up-timer -0.25
        {0.25f, 4, 4}, // up-timer exactly 0: the window's first end
        {0.25f, 5, 4}, // exactly 0.25: its last end
        {0.25f, 6, 1}, // 0.5
    };
    for (const auto &row : table)
    {
        for (int i = 0; i < row.upPolls; ++i)
            EXPECT_TRUE(Poll(row.dt).empty());
        DiScriptMouseButton(0, 1);
        const std::vector<EventRec> press = Poll(row.dt);
        ASSERT_EQ(press.size(), 1u) << row.upPolls;
        EXPECT_EQ(press[0].state, row.state) << row.dt << " x " << row.upPolls;
        // A re-press carries 0 as its first value where a plain press carries 1.
        EXPECT_EQ(press[0].v1, row.state == 4 ? 0.0f : 1.0f);
        DiScriptMouseButton(0, 0);
        EXPECT_EQ(Poll(row.dt).size(), 1u); // release
    }
}

TEST_F(MouseTest, ClearInputForgetsAHeldButton)
{
    // The button stays physically down through ClearInput. It must then stay silent until it has
    // been released and pressed again, and that press counts as new: state 1, not 4.
    DiScriptMouseButton(1, 1);
    Poll();
    manager.ClearInput();
    EXPECT_TRUE(Poll().empty()); // no state 3
    DiScriptMouseButton(1, 0);
    EXPECT_TRUE(Poll().empty()); // no state 2
    DiScriptMouseButton(1, 1);
    EXPECT_EQ(Poll(), std::vector<EventRec>{EventRec({2, 2, 1, 1.0f, 0.0f})});
}

TEST(MouseMissing, FallsBackWithoutCrashing)
{
    // The added controller makes the device count below meaningful: creation stops at the missing
    // mouse and does not go on to it.
    DiUseScriptedBackend(1);
    DiScriptSetMousePresent(0);
    DiScriptAddJoystick("Pad", 2, 4);
    {
        INPUT_MANAGER m;
        ASSERT_EQ(m.Connect(nullptr), INPUT_OK);
        EXPECT_EQ(m.CreateDevices(), INPUT_ERR_CONNECT);
        ASSERT_EQ(m.devices.count, 1); // the keyboard stays; no controllers are looked for
        // Without a mouse the speed getter answers 1.0, while the position getter fails and leaves
        // its outputs as they were.
        EXPECT_EQ(m.GetMouseSpeed(), 1.0f);
        int x = -1, y = -1;
        EXPECT_EQ(m.GetMousePosition(&x, &y), INPUT_ERR_NO_DEVICE);
        EXPECT_EQ(x, -1);
        EXPECT_EQ(m.SetMouseSpeed(2.0f), INPUT_ERR_NO_DEVICE);
        EXPECT_EQ(m.ResetMousePosition(), INPUT_ERR_NO_DEVICE);
        EXPECT_EQ(m.SetJoystickRepeat(2), INPUT_ERR_NO_DEVICE);
        EXPECT_EQ(m.PollDevices(0.01f), INPUT_OK);
    }
    DiUseScriptedBackend(0);
}

} // namespace
