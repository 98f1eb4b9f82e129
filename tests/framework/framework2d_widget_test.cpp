// Buttons, text buttons, sliders and the widget list, and the manager's 2D
// start, end and cursor, over the recording device.
#include <memory>

#include "framework/Button.h"
#include "framework2d_support.h"
#include "framework/Soundsystem.h"
#include "input/InputManager.h"
#include "platform/sound/sounddevice.h"
#include "platform/sound_test_support.h"

namespace
{
using framework2dtest::Box;
using vt2dtest::Draws;

// RecordChange is a free function with no object to write to, so the values the sliders report
// gather in this shared list. SetUp empties it; otherwise one test would see the values of the
// test before it.
std::vector<float> &Changes()
{
    static std::vector<float> changes;
    return changes;
}
void RecordChange(float v) { Changes().push_back(v); }

// A widget needs an active 2D half, so SetUp goes in layers: Manager2D makes the folder, the
// fonts, the cursor and the manager, then the button and slider images are written, then Activate
// runs. TearDown goes the other way and ends with the base class.
class F2dWidget : public framework2dtest::Manager2D
{
  protected:
    void SetUp() override
    {
        Manager2D::SetUp();
        // A skip or a fatal failure in the base returns only from the base's own SetUp. Without
        // this check the lines below would use a manager that was never made.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Faces of different sizes tell which one is drawn.
        WriteImage("Textures/Menu/pressed.bmp", 10, 10, [](int, int) { return framework2dtest::kWhite; });
        WriteImage("Textures/Menu/high.bmp", 20, 20, [](int, int) { return framework2dtest::kWhite; });
        WriteImage("Textures/Menu/normal.bmp", 30, 30, [](int, int) { return framework2dtest::kWhite; });
        WriteImage("Textures/Menu/bar.bmp", 200, 8, [](int, int) { return framework2dtest::kWhite; });
        WriteImage("Textures/Menu/knob.bmp", 10, 20, [](int, int) { return framework2dtest::kWhite; });
        // Activate loads cursor 0 from the scratch folder, so it has to follow the base SetUp that
        // wrote the file; with the file gone it returns 0.
        ASSERT_TRUE(manager->Activate(camera));
        Changes().clear();
    }
    void TearDown() override
    {
        // Only tests that called StartInput have an input manager. The fixture owns it and the
        // manager merely borrows the pointer, so the pointer is cleared before the manager is
        // deleted.
        if (input)
        {
            input->Disconnect();
            manager->input = nullptr;
        }
        // The sprites go while the manager and the toolkit they were created under still exist;
        // Manager2D::TearDown ends both.
        DestroySprite(bar);
        DestroySprite(knob);
        Manager2D::TearDown();
    }

    // Button 1 on (100, 100) to (300, 150), already in place.
    std::unique_ptr<Button> MakeButton(int id = 1, bool faces = false)
    {
        // The first pair of 100s is where the faces start and the second where they rest. They are
        // equal, so nothing slides and the button can be hit at once.
        return std::make_unique<Button>(id, nullptr, 1, 100, 100, 100, 100, 200, 50, faces ? "pressed" : nullptr,
                                        faces ? "high" : nullptr, faces ? "normal" : nullptr, nullptr, nullptr,
                                        nullptr, 0.5f, 0.0f);
    }

    // The size of what one Draw put on the screen (0 when nothing).
    float DrawnWidth(Button &b)
    {
        // Captured draws pile up until cleared, so old ones are dropped first to measure this Draw
        // alone. The test must have called Capture beforehand.
        Draws().clear();
        b.Draw();
        // With no vertices the Box keeps its starting bounds, and right minus left would be -1e9 -
        // 1e9 = -2e9 instead of a width of 0.
        if (Draws().empty())
            return 0.0f;
        const Box box = Extent(Draws());
        return box.right - box.left;
    }

    // The names go without .bmp, though the files have it. The bar is 200 by 8 and the knob 10 by
    // 20, which is where the 5 and the 10 in the expected knob positions come from: half a knob
    // each way.
    void LoadSliderSprites()
    {
        bar = CreateSprite((folder + "Textures/Menu/bar").c_str());
        knob = CreateSprite((folder + "Textures/Menu/knob").c_str());
        ASSERT_TRUE(bar && knob);
    }

    // A connected input manager with a mouse, as the manager keeps one.
    bool StartInput()
    {
        // The object is stored before anything can fail, so TearDown disconnects it even after a
        // false return. Tests take false as a reason to skip, not as a failure.
        input = std::make_unique<INPUT_MANAGER>();
        if (input->Connect(nullptr) != INPUT_OK || input->CreateDevices() != INPUT_OK)
            return false;
        manager->input = input.get();
        return input->SetMousePosition(0, 0) == INPUT_OK;
    }

    // Both stay null in tests that never call LoadSliderSprites. Sliders get the bare pointers and
    // the fixture destroys the sprites, after the sliders local to the test are gone.
    Sprite *bar = nullptr;
    Sprite *knob = nullptr;
    std::unique_ptr<INPUT_MANAGER> input;
};

// The shape is a four-cornered figure tested as two halves. Points on the outline count as
// outside, yet the seam between the halves must count as inside, or a button would have a dead
// line across its middle.
TEST_F(F2dWidget, HitShapeHoldsItsInnerDiagonalButNotItsEdges)
{
    auto b = MakeButton();
    struct Case
    {
        int x, y, inside;
    } cases[] = {
        {150, 120, 1}, {290, 140, 1},
        {200, 125, 1}, // on the diagonal the two halves share
        {100, 125, 0}, {300, 125, 0}, {200, 100, 0}, {200, 150, 0}, // edges
        {100, 100, 0}, {300, 150, 0}, {99, 120, 0},  {301, 120, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(b->HitTest(c.x, c.y), c.inside) << c.x << "," << c.y;
    // A changed shape: a diamond around (200, 200).
    ASSERT_TRUE(b->SetShape(1, {200, 150}, {250, 200}, {200, 250}, {150, 200}));
    // The id has to be the button's own. A call for id 2 returns 0 and leaves the diamond alone,
    // as the hit at its centre on the next line shows.
    EXPECT_EQ(b->SetShape(2, {0, 0}, {0, 0}, {0, 0}, {0, 0}), 0);
    EXPECT_EQ(b->HitTest(200, 200), 1);
    // (160, 160) lies within the diamond's bounding square of 150 to 250 but outside its sides: 40
    // + 40 = 80 from the centre, where the sides are at 50.
    EXPECT_EQ(b->HitTest(160, 160), 0);
}

// Action 1 is a press and 2 a release. Only a release over the button that also took the press
// returns 1; the press itself returns 0 and just sets state bits.
TEST_F(F2dWidget, PressIsReportedOnReleaseInsideOnly)
{
    auto b = MakeButton();
    // Down, off, back, up.
    EXPECT_EQ(b->OnMouse(1, 1, 150, 120), 0);
    // Two bits are needed: pressed follows the pointer and drops when it leaves, while the press
    // itself has to be remembered so that coming back sets pressed again.
    EXPECT_EQ(b->state & (kButtonPressed | kButtonHeld), kButtonPressed | kButtonHeld);
    EXPECT_EQ(b->OnMouseMove(400, 400), 0);
    b->OnMouse(5, 0, 400, 400);
    EXPECT_EQ(b->state & kButtonPressed, 0u);
    EXPECT_EQ(b->OnMouseMove(160, 120), 1);
    b->OnMouse(5, 0, 160, 120);
    EXPECT_EQ(b->state & kButtonPressed, kButtonPressed);
    EXPECT_EQ(b->OnMouse(1, 2, 160, 120), 1);
    EXPECT_EQ(b->state & (kButtonPressed | kButtonHeld), 0u);

    // Down outside, up inside: nothing.
    EXPECT_EQ(b->OnMouse(1, 1, 50, 50), 0);
    EXPECT_EQ(b->OnMouse(1, 2, 150, 120), 0);
    // Down inside, up outside: nothing either.
    b->OnMouse(1, 1, 150, 120);
    EXPECT_EQ(b->OnMouse(1, 2, 50, 50), 0);
    // Another mouse button does nothing on an image button, a text button takes any.
    EXPECT_EQ(b->OnMouse(2, 1, 150, 120), 0);
    EXPECT_EQ(b->state & kButtonPressed, 0u);
    TButton t(3, nullptr, 1, 100, 100, 200, 50, "Go", 0, 0, 2, 5, 1, nullptr, nullptr, nullptr, 0.0f, 0);
    t.OnMouse(2, 1, 150, 120);
    // The result is a flag, not the id: this button's id is 3 and it still returns 1.
    EXPECT_EQ(t.OnMouse(2, 2, 150, 120), 1);
    // Disabled: no input at all; the state bits stay as they were.
    const uint32_t before = b->state;
    b->SetEnabled(1, 0);
    EXPECT_EQ(b->OnMouse(1, 1, 150, 120), 0);
    EXPECT_EQ(b->state, before);
    // The same kind of move returned 1 above while the button was enabled.
    EXPECT_EQ(b->OnMouseMove(150, 120), 0);
}

// The width tells the face: 30 is normal, 20 highlighted and 10 pressed.
TEST_F(F2dWidget, FaceFollowsStateAndADisabledButtonShowsItsPressedImage)
{
    auto b = MakeButton(1, true);
    Capture();
    EXPECT_FLOAT_EQ(DrawnWidth(*b), 30.0f);
    b->OnMouseMove(150, 120);
    EXPECT_FLOAT_EQ(DrawnWidth(*b), 20.0f);
    b->OnMouse(1, 1, 150, 120);
    EXPECT_FLOAT_EQ(DrawnWidth(*b), 10.0f);
    b->OnMouse(1, 2, 150, 120);
    // The pointer is moved off first, so the highlighted face that follows can come only from
    // Highlight and not from hovering.
    b->OnMouseMove(0, 0);
    b->Highlight(1, 1);
    EXPECT_FLOAT_EQ(DrawnWidth(*b), 20.0f);
    b->Highlight(1, 0);
    b->SetEnabled(1, 0);
    // Disabling an image button also hides it, so nothing is drawn. SetVisible brings it back
    // while it stays disabled, and then the pressed image shows.
    EXPECT_FLOAT_EQ(DrawnWidth(*b), 0.0f);
    b->SetVisible(1, 1);
    EXPECT_FLOAT_EQ(DrawnWidth(*b), 10.0f);
    Draws().clear();
    b->Draw();
    // Button positions count down from the top of the screen and user space counts up from the
    // bottom, so y = 100 on a 600 high screen is 600 - 100 = 500.
    EXPECT_NEAR(Extent(Draws()).top, 500.0f, 1e-3f);
}

TEST_F(F2dWidget, FacesSlideInFromTheirStart)
{
    // Here start and rest differ: x runs from 800 to 300. The 0.5 is the time of the slide and the
    // 0.2 the wait before it. Only the normal face is given, so only that sprite is followed.
    Button b(1, nullptr, 1, 800, 100, 300, 100, 200, 50, nullptr, nullptr, "normal", nullptr, nullptr, nullptr,
             0.5f, 0.2f);
    ASSERT_NE(b.normalSprite, nullptr);
    EXPECT_EQ(b.normalSprite->position.x, 800.0f);
    for (int i = 0; i < 9; ++i)
        b.Update(0.05f);
    // Nine steps of 0.05 make 0.45 seconds. Less the wait of 0.2, that leaves 0.25 of 0.5, half
    // way: 800 - 250 = 550.
    EXPECT_EQ(b.normalSprite->position.x, 550.0f);
    for (int i = 0; i < 6; ++i)
        b.Update(0.05f);
    // Fifteen steps make 0.75 seconds, past the end at 0.2 + 0.5 = 0.7. The sprite stops exactly
    // at its rest and does not overshoot.
    EXPECT_EQ(b.normalSprite->position.x, 300.0f);
    EXPECT_EQ(b.normalSprite->sliding, 0);
}

TEST_F(F2dWidget, TextButtonDrawsItsLabelByState)
{
    // Unlike an image button, this one is centred on its x: 100 wide around 400 spans 350 to 450,
    // so 445 hits and 455 misses.
    TButton t(3, nullptr, 1, 400, 300, 100, 20, "AB", 0, 0, 2, 5, 1, nullptr, nullptr, nullptr, 0.0f, 1);
    EXPECT_EQ(t.pressedOutline, 2);
    EXPECT_EQ(t.HitTest(400, 300), 1);
    EXPECT_EQ(t.HitTest(445, 305), 1);
    EXPECT_EQ(t.HitTest(455, 305), 0);
    Capture();
    t.Draw();
    ASSERT_EQ(Draws().size(), 1u);
    const Box b = Extent(Draws());
    EXPECT_NEAR((b.left + b.right) / 2, 400.0f, 1e-3f);
    EXPECT_EQ(Draws()[0].vertices[0].color, 0xFFFFFFFFu);
    Draws().clear();
    t.OnMouseMove(400, 300);
    t.Draw();
    ASSERT_EQ(Draws().size(), 5u); // highlight with an outline
    // The label itself comes last, over the four outline draws, so index 4 holds the colour that
    // tells the state.
    EXPECT_EQ(Draws()[4].vertices[0].color, 0xFFFFFF00u);
    // A disabled text button is still drawn, in another colour, whereas an image button vanishes
    // when disabled.
    t.SetEnabled(3, 0);
    Draws().clear();
    t.Draw();
    ASSERT_EQ(Draws().size(), 5u);
    EXPECT_EQ(Draws()[4].vertices[0].color, 0xFFFF0000u);
    EXPECT_NE(ReadLog().find("TButton Create AB"), std::string::npos);
}

TEST_F(F2dWidget, ThreePositionSliderStepsWithTheArrowKeys)
{
    LoadSliderSprites();
    // The final 10 is a margin taken off both ends of the track: x becomes 100 + 10 = 110 and the
    // width 220 - 20 = 200.
    Slider s(7, nullptr, 1, RecordChange, 100, 300, 220, 40, 0.1f, 0.0f, 1.0f, bar, knob, 1.0f, 90, 280,
             nullptr, nullptr, nullptr, nullptr, 10);
    EXPECT_EQ(s.x, 110);
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(s.OnKey(205, 2), 0); // not highlighted by the keyboard
    s.Highlight(7, 1);
    // 205 steps up and 203 down, through 0, 0.5 and 1. The start value of 0.1 counts as the lowest
    // position, so the first step lands on 0.5. At either end a further step keeps the value.
    const int keys[] = {205, 205, 205, 203, 203, 203};
    const float values[] = {0.5f, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(s.OnKey(keys[i], 1), 1); // the press changes nothing
        EXPECT_EQ(s.OnKey(keys[i], 2), 1);
        EXPECT_FLOAT_EQ(s.value, values[i]) << i;
    }
    // Six entries for six releases: the callback also runs when a step at the end changes nothing,
    // and a press adds no entry.
    EXPECT_EQ(Changes(), std::vector<float>(std::begin(values), std::end(values)));
    // The knob is centred on its position, so at value 0 its left edge is half its width before
    // the track's start.
    EXPECT_EQ(s.knobX, 110 - 5);
    EXPECT_EQ(s.knobY, 300 - 20 - 10);
    EXPECT_EQ(s.OnKey(200, 2), 0);
    // The result says whether there was a highlight to clear, so a second call returns 0.
    EXPECT_EQ(s.ClearHighlight(), 1);
    EXPECT_EQ(s.ClearHighlight(), 0);
}

TEST_F(F2dWidget, ContinuousSliderDragStopsAtItsEnds)
{
    LoadSliderSprites();
    if (!StartInput())
        GTEST_SKIP() << "no mouse";
    OldSlider s(8, nullptr, 1, RecordChange, 100, 300, 200, 40, 0.5f, 0.0f, 1.0f, bar, knob, 0.0f, 90, 280,
                nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(s.knobX, 100 + 100 - 5);
    // OldSlider sets its knob 45 lower than a Slider of the same y, height and knob does.
    EXPECT_EQ(s.knobY, 300 - 20 - 10 + 45);
    // The pointer and the event are always moved together, so the slider gets the same x whichever
    // of the two it reads.
    input->SetMousePosition(200, 310);
    s.OnMouse(1, 1, 200, 310);
    input->SetMousePosition(250, 310);
    s.OnMouse(5, 0, 250, 310);
    // (250 - 100) / 200 = 0.75: the value is the pointer's place along the track.
    EXPECT_FLOAT_EQ(s.value, 0.75f);
    input->SetMousePosition(700, 310);
    s.OnMouse(5, 0, 700, 310);
    // (700 - 100) / 200 would be 3, so the value is held at the maximum, and the knob with it.
    EXPECT_FLOAT_EQ(s.value, 1.0f);
    ASSERT_FALSE(Changes().empty());
    EXPECT_FLOAT_EQ(Changes().back(), 1.0f);
    EXPECT_EQ(s.knobX, 100 + 200 - 5);
    input->SetMousePosition(0, 310);
    s.OnMouse(5, 0, 0, 310);
    EXPECT_FLOAT_EQ(s.value, 0.0f);
    s.OnMouse(1, 2, 0, 310);
    // Released: moving no longer drags.
    input->SetMousePosition(150, 310);
    s.OnMouse(5, 0, 150, 310);
    // A drag to 150 would have given 0.25.
    EXPECT_FLOAT_EQ(s.value, 0.0f);
}

// The knob stands at (value - min) / (max - min) along the track. For 15 in 10..20 that is 0.5, or
// 100 of the 200 pixels. With min equal to max the division would be 0 / 0, so that case must be
// caught before it.
TEST_F(F2dWidget, SliderKnobKeepsToItsMinimumAndAnEmptyRange)
{
    LoadSliderSprites();
    struct Case
    {
        float value, min, max;
        int knobX;
    } cases[] = {
        {15.0f, 10.0f, 20.0f, 100 + 100 - 5}, // half way between the bounds
        {10.0f, 10.0f, 20.0f, 100 - 5},
        {0.5f, 0.5f, 0.5f, 100 - 5}, // no range: the knob stays at the start
    };
    for (const Case &c : cases)
    {
        Slider s(9, nullptr, 1, nullptr, 100, 300, 200, 40, c.value, c.min, c.max, bar, knob, 0.0f, 0, 40, nullptr,
                 nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(s.knobX, c.knobX) << c.value << " in " << c.min << ".." << c.max;
    }
}

TEST_F(F2dWidget, ContinuousSliderStepsWithKeysAndTheStick)
{
    LoadSliderSprites();
    Slider s(6, nullptr, 1, RecordChange, 100, 300, 200, 40, 0.5f, 0.0f, 1.0f, bar, knob, 0.0f, 0, 40, nullptr,
             nullptr, nullptr, nullptr, 0);
    // The step of a key or the stick depends on this global. It is fixed here to get exact numbers
    // and put back at the end, since later tests share it.
    const float frameTime = g_frameTime;
    g_frameTime = 0.1f;
    s.Highlight(6, 1);
    EXPECT_EQ(s.OnKey(205, 1), 1);
    // At a frame time of 0.1 one key press moves the value by 0.05. Here the press acts and the
    // release does not, the reverse of the three-position slider.
    EXPECT_FLOAT_EQ(s.value, 0.55f);
    EXPECT_EQ(s.OnKey(205, 2), 1); // the release changes nothing
    EXPECT_FLOAT_EQ(s.value, 0.55f);
    EXPECT_EQ(s.knobX, 100 + 110 - 5);
    for (int i = 0; i < 20; ++i)
        s.OnKey(203, 1);
    // Twenty steps of 0.05 add up to 1.0, more than the 0.55 there was, so the value stops at 0.
    EXPECT_FLOAT_EQ(s.value, 0.0f);
    // The stick pushes the other way, within 0..1; the knob waits for the next move.
    EXPECT_EQ(s.OnJoystick(34, 0, -40.0f, 0.0f), 0);
    // -40 raises the value by 0.2 at this frame time, so -1000 would add 5 and is held at 1.
    EXPECT_FLOAT_EQ(s.value, 0.2f);
    EXPECT_FLOAT_EQ(Changes().back(), 0.2f);
    s.OnJoystick(34, 0, -1000.0f, 0.0f);
    EXPECT_FLOAT_EQ(s.value, 1.0f);
    s.OnJoystick(33, 0, 100.0f, 0.0f);
    // Code 33 is ignored. Had it been handled like 34, a push of 100 would have taken 0.5 off.
    EXPECT_FLOAT_EQ(s.value, 1.0f);
    s.Highlight(7, 1); // another widget takes the keyboard
    EXPECT_EQ(s.OnKey(203, 1), 0);
    g_frameTime = frameTime;
}

TEST_F(F2dWidget, ThreePositionSliderTakesTheClickedPosition)
{
    LoadSliderSprites();
    if (!StartInput())
        GTEST_SKIP() << "no mouse";
    Slider s(7, nullptr, 1, RecordChange, 100, 300, 200, 40, 0.0f, 0.0f, 1.0f, bar, knob, 1.0f, 90, 40, nullptr,
             nullptr, nullptr, nullptr, 0);
    const struct
    {
        int x;
        float value;
    } clicks[] = {{290, 1.0f}, {200, 0.5f}, {120, 0.0f}};
    // The track runs from 100 to 300, so the clicks fall at 0.95, 0.5 and 0.1 of it and the value
    // becomes the nearest of the three positions. Each click asks for a value other than the
    // current one.
    for (const auto &c : clicks)
    {
        input->SetMousePosition(c.x, 300);
        s.OnMouse(1, 1, c.x, 300);
        EXPECT_EQ(s.OnMouse(1, 2, c.x, 300), 1);
        EXPECT_FLOAT_EQ(s.value, c.value) << c.x;
    }
    // Outside the band (40 high around y) nothing happens.
    EXPECT_EQ(s.OnMouse(1, 1, 200, 330), 0);
    EXPECT_EQ(s.state & kButtonPressed, 0u);
}

TEST_F(F2dWidget, ListReportsTheFirstWidgetAndBroadcastsById)
{
    ButtonList list;
    // Both buttons cover the same rectangle, so every mouse call hits both and the result shows
    // which one the list names. AddOwned hands them to the list, and the raw pointers are good
    // only while it lives.
    Button *a = MakeButton(1).release();
    Button *b = MakeButton(2).release();
    ASSERT_TRUE(list.AddOwned(a) && list.AddOwned(b));
    EXPECT_EQ(list.Find(2), b);
    EXPECT_EQ(list.Find(5), nullptr);
    EXPECT_EQ(list.OnMouseMove(150, 120), 2); // both hit, the last reported
    list.OnMouse(1, 1, 150, 120);
    // For clicks the first hit wins, unlike for moves, and the list returns the widget's id
    // instead of a flag.
    EXPECT_EQ(list.OnMouse(1, 2, 150, 120), 1);
    list.SetEnabled(2, 0);
    EXPECT_EQ(b->enabled, 0);
    EXPECT_EQ(a->enabled, 1);
    // HighlightOnly takes the highlight from the others, while Highlight on the list touches just
    // the widget with that id and leaves the other one lit.
    list.HighlightOnly(1, 1);
    list.HighlightOnly(2, 1);
    EXPECT_EQ(a->keyHighlight, 0);
    EXPECT_EQ(b->keyHighlight, 1);
    list.Highlight(1, 1);
    EXPECT_EQ(b->keyHighlight, 1);
    EXPECT_EQ(list.OnKey(1, 1), 0);
    EXPECT_EQ(list.OnKey(1, 2), 1);
    EXPECT_EQ(list.OnKey(2, 2), 0); // disabled
    const TypeInfo *record = ButtonList::GetStaticType();
    ASSERT_NE(record->create, nullptr);
    // The type record can build a list without naming its class. The caller owns the result and
    // deletes it through the base type.
    Type *made = record->create();
    EXPECT_TRUE(made->IsA(List::GetStaticType()));
    delete made;
    EXPECT_EQ(Slider::GetStaticType()->parent, Button::GetStaticType());
}

TEST_F(F2dWidget, SecondActivateEndsTheFirstAndAMissingCursorIsLogged)
{
    Vt2dBrush *first = manager->brushes[0];
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(manager->Activate(camera));
    // Activate on a running 2D half ends it first; the log line is the proof, as the pointers are
    // set again by the time it returns.
    EXPECT_NE(ReadLog().find("Term 2D"), std::string::npos);
    EXPECT_EQ(manager->active2D, 1);
    EXPECT_NE(manager->text, nullptr);
    EXPECT_NE(manager->currentCursor, nullptr);
    ASSERT_TRUE(manager->Term2D());
    EXPECT_EQ(manager->text, nullptr);
    EXPECT_EQ(manager->currentCursor, nullptr);
    EXPECT_EQ(manager->brushes[0], nullptr);

    std::filesystem::remove(folder + "Textures/Cursors/cursor0.bmp");
    // The missing file fails the whole start, not only the cursor: the 2D half stays inactive and
    // DrawCursor refuses from then on.
    EXPECT_EQ(manager->Activate(camera), 0);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("ERROR::MANAGER:Activate: Could not Load Mouse Cursor 0"), std::string::npos);
    EXPECT_NE(log.find("ERROR::MANAGER:LoadCursor: Could not create Image"), std::string::npos);
    EXPECT_EQ(manager->active2D, 0);
    EXPECT_EQ(manager->DrawCursor(), 0);
}

TEST_F(F2dWidget, CursorFollowsTheMouseAndWrapsInModeThree)
{
    if (!StartInput())
        GTEST_SKIP() << "no mouse";
    Capture();
    input->SetMousePosition(50, 60);
    EXPECT_EQ(manager->DrawCursor(), 1);
    Box b = Extent(Draws());
    EXPECT_NEAR(b.left, 50.0f, 1e-3f);
    // The image hangs from the pointer by its top left corner: 600 - 60 = 540 in user space.
    EXPECT_NEAR(b.top, 540.0f, 1e-3f);
    manager->SetCursorMode(3);
    const struct
    {
        int x, y, wx, wy;
    } cases[] = {{0, 300, 798, 300}, {799, 300, 1, 300}, {400, 0, 400, 598}, {400, 599, 400, 1}, {5, 5, 5, 5}};
    // A pointer on an edge pixel goes to one pixel short of the opposite edge: 0 to 798 and 799 to
    // 1. Landing on the edge itself would throw it back at the next call.
    for (const auto &c : cases)
    {
        Draws().clear();
        input->SetMousePosition(c.x, c.y);
        // The wrap is done inside DrawCursor, even when the cursor is hidden, so it has to be
        // called for the pointer to move.
        EXPECT_EQ(manager->DrawCursor(), 1);
        int x = 0, y = 0;
        input->GetMousePosition(&x, &y);
        EXPECT_EQ(x, c.wx);
        EXPECT_EQ(y, c.wy);
        EXPECT_TRUE(Draws().empty()); // mode bit 2 hides it
    }
    int w = 0, h = 0;
    MANAGER::GetCurrentScreenSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}
} // namespace

namespace
{
SndDevice *OpenLoopbackDevice() { return SndDeviceOpenLoopback(soundtest::kRate); }

// Widgets' sounds through a sound system on a loopback device.
class F2dWidgetSound : public F2dWidget
{
  protected:
    void SetUp() override
    {
        F2dWidget::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::filesystem::create_directories(folder + "Sounds/Menu");
        for (const char *name : {"press", "release", "hover"})
            ASSERT_TRUE(soundtest::WriteTone(folder + "Sounds/Menu/" + name + ".wav", 500.0f, 2.0f));
        // The opener has to be in place before the sound system is created, so that Create gets
        // the loopback device.
        Soundsystem::SetDeviceOpener(OpenLoopbackDevice);
        system = new Soundsystem;
        // The address of a static int stands in for a window handle; being static, it stays valid
        // after SetUp returns.
        static int window;
        ASSERT_EQ(system->Create(reinterpret_cast<HWND>(&window), (folder + "Sounds").c_str(), 0), 1);
        system->SetSoundOff(0);
        g_soundSystem = system;
        press = system->LoadSound("press.wav", kSoundMenu, nullptr);
        release = system->LoadSound("release.wav", kSoundMenu, nullptr);
        hover = system->LoadSound("hover.wav", kSoundMenu, nullptr);
        ASSERT_TRUE(press && release && hover);
    }
    void TearDown() override
    {
        // The global goes first, so that nothing reaches the sound system while it is being
        // deleted. The opener is shared too and is put back to none for later tests.
        g_soundSystem = nullptr;
        delete system;
        Soundsystem::SetDeviceOpener(nullptr);
        std::filesystem::remove_all(folder + "Sounds");
        F2dWidget::TearDown();
    }
    // Which of the three sounds play, as "phr" letters.
    std::string Playing()
    {
        // The letters come in a fixed order, not in the order the sounds began: hover and then
        // press still reads "ph".
        std::string s;
        if (system->IsPlaying(press))
            s += 'p';
        if (system->IsPlaying(hover))
            s += 'h';
        if (system->IsPlaying(release))
            s += 'r';
        return s;
    }
    Soundsystem *system = nullptr;
    Sound *press = nullptr, *release = nullptr, *hover = nullptr;
};

TEST_F(F2dWidgetSound, ButtonPlaysHoverPressAndReleaseSounds)
{
    Button b(1, nullptr, 1, 100, 100, 100, 100, 200, 50, nullptr, nullptr, nullptr, press, release, hover, 0.5f,
             0.0f);
    EXPECT_EQ(Playing(), "");
    b.OnMouseMove(150, 120);
    EXPECT_EQ(Playing(), "h");
    // The sound system notes which button the hover sound came from.
    EXPECT_EQ(system->repeatGuardOwner, &b);
    b.OnMouse(1, 1, 150, 120);
    EXPECT_EQ(Playing(), "ph");
    b.OnMouse(1, 2, 150, 120);
    EXPECT_EQ(Playing(), "phr");
    system->StopAll();
    // A release outside is silent.
    b.OnMouse(1, 1, 150, 120);
    // The press sound is stopped by hand, so an empty result afterwards proves that the release
    // made none.
    system->Stop(press);
    b.OnMouse(1, 2, 50, 50);
    EXPECT_EQ(Playing(), "");
    // The keyboard's action key.
    b.Press(1, 1);
    b.Press(1, 2);
    EXPECT_EQ(Playing(), "pr");
    system->StopAll();

    // A text button plays its press and release with any mouse button.
    TButton t(2, nullptr, 1, 100, 200, 200, 50, "GO", 0, 0, 2, 5, 1, press, release, hover, 0.0f, 0);
    t.OnMouse(3, 1, 150, 220);
    // No OnMouseMove came before this press, so the hover sound stays silent.
    EXPECT_EQ(Playing(), "p");
    EXPECT_EQ(t.OnMouse(3, 2, 150, 220), 1);
    EXPECT_EQ(Playing(), "pr");
}
} // namespace
