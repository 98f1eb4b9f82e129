// The controls screen over the key mapper: arming a field with a click,
// binding the next key or joystick input, the keys and inputs it refuses,
// the labels named each frame, and the three files written on leaving.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/Hooks.h"
#include "framework/KeyMapper.h"
#include "input/InputNames.h"
#include "menu_fixture.h"
#include "menus/Controls.h"
#include "menus/FrontEndHooks.h"
#include "menus/MenuCommon.h"
#include "world_menu_fixture.h"

namespace
{
constexpr int32_t kPress = 1, kRelease = 2;

class ControlsTest : public menutest::WorldMenus
{
  protected:
    void SetUp() override
    {
        WorldMenus::SetUp();
        if (HasFatalFailure())
            return;
        folder = dir.Path() + "/";
        mapper = std::make_unique<KEYMAPPER>();
        ASSERT_TRUE(mapper->SetFolder(folder.c_str()));
        mapper->DefaultAllBindings();
        g_keyMapper = mapper.get();
        GameHooks hooks{};
        FillFrontEndHooks(hooks);
        screen.reset(static_cast<CONTROLS *>(hooks.createMenu(MenuKind::Controls, manager, 0, kModeActive)));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->IsA(CONTROLS::GetStaticType()));
        ASSERT_EQ(screen->OnActivate(), 1);
    }
    void TearDown() override
    {
        screen.reset();
        g_keyMapper = nullptr;
        mapper.reset();
        WorldMenus::TearDown();
    }
    void Key(int32_t code, int32_t state) { screen->DispatchInput(1, code, state, 0.0f, 0.0f); }
    void Tap(int32_t code)
    {
        Key(code, kPress);
        Key(code, kRelease);
    }
    void Stick(int32_t code, float value) { screen->DispatchInput(3, code, 1, value, 0.0f); }
    // The action a keyboard key or joystick input is bound to.
    uint32_t KeyAction(int code) const { return mapper->keyboard[code].action; }
    uint32_t StickAction(int code) const { return mapper->joystick[code].action; }
    std::string LabelOf(int32_t id)
    {
        return static_cast<TButton *>(screen->buttons.Find(id))->label;
    }
    static std::string NameOf(uint8_t device, uint8_t code)
    {
        char text[kInputNameSize] = "";
        GetInputName(device, code, text);
        return text;
    }

    std::string folder;
    std::unique_ptr<KEYMAPPER> mapper;
    std::unique_ptr<CONTROLS> screen;
};

TEST_F(ControlsTest, KeyboardFieldsBindTheNextKeyAndRefuseTheFunctionKeysAndEscape)
{
    EXPECT_NE(Log().find("CONTROLS Activated"), std::string::npos);
    ASSERT_NE(mapper->FindFirstSlot(1, 1), 0); // forward has a default key
    const struct
    {
        const char *what;
        int32_t field;       // the field clicked
        int32_t key;         // the key pressed then
        uint32_t action;     // the field's action
        bool secondExists;   // the action has a second key before
        bool bound;          // the key is bound to the action after
        bool othersKept;     // the action's earlier keys are still bound
    } cases[] = {
        {"first-key field adds", 3, 16, 1, false, true, true},
        {"second-key field with a second key replaces", 13, 30, 1, true, true, false},
        {"second-key field without one adds", 14, 31, 3, false, true, true},
        {"F1 refused", 5, 59, 4, false, false, true},
        {"F10 refused", 5, 68, 4, false, false, true},
        {"F11 refused", 6, 87, 5, false, false, true},
        {"F12 refused", 6, 88, 5, false, false, true},
    };
    for (const auto &c : cases)
    {
        mapper->DefaultAllBindings();
        mapper->Unbind(1, c.action);
        mapper->Bind(1, 200, c.action, 1.0f, 1);
        if (c.secondExists)
            mapper->Bind(1, 72, c.action, 1.0f, 1);
        screen->Command(c.field);
        ASSERT_EQ(screen->waiting, 1) << c.what;
        Key(c.key, kPress);
        EXPECT_EQ(KeyAction(c.key) == c.action, c.bound) << c.what;
        EXPECT_EQ(screen->waiting, c.bound ? 0 : 1) << c.what;
        EXPECT_EQ(KeyAction(200) == c.action, c.othersKept) << c.what;
        if (c.secondExists)
        {
            EXPECT_EQ(KeyAction(72) == c.action, c.othersKept) << c.what;
        }
        Key(c.key, kRelease);
        if (screen->waiting)
            Tap(1); // Escape disarms what is still armed
        EXPECT_EQ(screen->waiting, 0) << c.what;
        EXPECT_EQ(screen->leaveRequest, 0) << c.what;
    }

    // Escape's press is swallowed, its release disarms; it is never bound
    // and does not leave the screen.
    mapper->DefaultAllBindings();
    const uint32_t escapeBefore = KeyAction(1);
    screen->Command(10);
    Key(1, kPress);
    EXPECT_EQ(screen->waiting, 1);
    Key(1, kRelease);
    EXPECT_EQ(screen->waiting, 0);
    EXPECT_EQ(KeyAction(1), escapeBefore);
    EXPECT_EQ(screen->leaveRequest, 0);
    // Not armed, Escape leaves.
    Tap(1);
    EXPECT_EQ(screen->leaveRequest, 1);
}

TEST_F(ControlsTest, GamepadFieldsBindAnAxisBeyondTheDeadZoneOrAnyButton)
{
    screen->Command(2);
    EXPECT_EQ(screen->page, 1);
    EXPECT_TRUE(screen->buttons.Find(23)->shown);
    EXPECT_FALSE(screen->buttons.Find(3)->shown);
    const struct
    {
        const char *what;
        int32_t field, code;
        float value;
        uint32_t action;
        bool bound;
    } cases[] = {
        {"axis at 150.0", 23, 34, 150.0f, 13, false},     {"axis at -150.0", 23, 34, -150.0f, 13, false},
        {"axis at 150.5", 23, 34, 150.5f, 13, true},      {"axis at -150.5", 23, 35, -150.5f, 13, true},
        {"button at rest", 27, 5, 0.0f, 2, true},          {"button 32", 28, 32, 0.0f, 6, true},
        {"steer left row", 25, 36, 400.0f, 10, true},      {"steer right row", 26, 37, -400.0f, 10, true},
        {"no slot for it", 24, 46, 900.0f, 3, false},     {"far outside", 24, 200, 900.0f, 3, false},
    };
    for (const auto &c : cases)
    {
        mapper->DefaultAllBindings();
        mapper->Bind(3, 9, c.action, 1.0f, 0); // a binding a refused input must not lose
        screen->Command(c.field);
        Stick(c.code, c.value);
        EXPECT_EQ(screen->waiting, c.bound ? 0 : 1) << c.what;
        if (c.bound)
        {
            EXPECT_EQ(mapper->FindFirstSlot(3, c.action), c.code) << c.what;
            EXPECT_EQ(mapper->FindSecondSlot(3, c.action), 0) << c.what; // the only input
        }
        else
            // A refused input leaves the binding as it was.
            EXPECT_EQ(mapper->FindFirstSlot(3, c.action), 9) << c.what;
        if (screen->waiting)
            Tap(1);
        EXPECT_EQ(screen->waiting, 0) << c.what;
        EXPECT_EQ(screen->leaveRequest, 0) << c.what;
    }
    // Keys are swallowed on the gamepad page, joystick input on the keyboard page.
    mapper->DefaultAllBindings();
    const uint32_t qBefore = KeyAction(16);
    screen->Command(23);
    Tap(16);
    EXPECT_EQ(screen->waiting, 1);
    EXPECT_EQ(KeyAction(16), qBefore);
    Tap(1);
    screen->Command(1);
    screen->Command(3);
    Stick(34, 500.0f);
    EXPECT_EQ(screen->waiting, 1);
    EXPECT_NE(StickAction(34), 1u);
}

TEST_F(ControlsTest, LabelsNameTheBoundInputsEachFrame)
{
    mapper->DefaultAllBindings();
    mapper->Unbind(1, 1);
    mapper->Bind(1, 16, 1, 1.0f, 1); // forward: Q alone
    mapper->Unbind(1, 8);            // gear down: nothing
    mapper->Unbind(3, 10);
    mapper->Bind(3, 36, 10, 1.0f, 0);
    EXPECT_EQ(screen->Update(0.0f), kModeContinue);
    EXPECT_EQ(LabelOf(3), NameOf(1, 16));
    EXPECT_FALSE(LabelOf(3).empty());
    EXPECT_EQ(LabelOf(13), "");
    EXPECT_EQ(LabelOf(10), "");
    EXPECT_EQ(LabelOf(20), "");
    // Both steering rows show the steering axis.
    EXPECT_EQ(LabelOf(25), NameOf(3, 36));
    EXPECT_EQ(LabelOf(26), NameOf(3, 36));
    // The keyboard page's button is lit, and the armed field alone.
    EXPECT_TRUE(screen->buttons.Find(1)->keyHighlight);
    screen->Command(14);
    screen->Update(0.0f);
    for (int32_t id : {3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 18, 19, 20})
        EXPECT_EQ(screen->buttons.Find(id)->keyHighlight != 0, id == 14) << id;
}

TEST_F(ControlsTest, LeavingWritesTheThreeBindingFiles)
{
    mapper->DefaultAllBindings();
    screen->Command(3); // the first "Forward" field
    Tap(16);            // Q
    Tap(1);             // Escape: not armed any more, so it leaves
    EXPECT_EQ(screen->Update(0.0f), kModeFinished);
    EXPECT_EQ(screen->buttons.head, nullptr);
    for (const char *f : {"Key.dat", "Mouse.dat", "Joy.dat"})
    {
        const menutest::Bytes bytes = menutest::ReadBytes(folder + f);
        ASSERT_GE(bytes.size(), 4u) << f;
        EXPECT_EQ(bytes[0], 0x9D) << f;
        EXPECT_EQ(bytes[1], 0x11) << f;
        EXPECT_EQ(bytes[2], 0x8D) << f;
        EXPECT_EQ(bytes[3], 0x3F) << f;
    }
    const menutest::Bytes key = menutest::ReadBytes(folder + "Key.dat");
    ASSERT_EQ(key.size(), 4u + 256u * 8u);
    EXPECT_EQ(menutest::U32At(key, 132), 1u);
    EXPECT_EQ(menutest::F32At(key, 136), 1.0f);
    // The screen is built again on the next activation.
    ASSERT_EQ(screen->OnActivate(), 1);
    EXPECT_NE(screen->buttons.Find(30), nullptr);
}
} // namespace
