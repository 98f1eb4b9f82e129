#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "input/InputEvent.h"
#include "input/InputManager.h"
#include "mode_support.h"

namespace
{
using modetest::Journal;
using modetest::RecordingMode;

TEST(QvModeTree, InactiveParentStillWalksItsChildren)
{
    Journal j;
    RecordingMode parent(&j, "P", 1); // flag 1 alone: inactive
    RecordingMode child(&j, "C", kModeActive, 5);
    parent.children.AddChild(&child);
    EXPECT_FALSE(parent.IsActive());

    EXPECT_EQ(parent.DispatchInput(1, 30, 1, 0.0f, 0.0f), 0);
    EXPECT_EQ(parent.UpdateTree(0.02f), kModeContinue);
    EXPECT_EQ(parent.RenderTree(0.02f), 1);
    EXPECT_EQ(parent.PreRenderTree(0.02f), 1);
    EXPECT_EQ(j.Joined(), "C.key C.update C.render C.prerender ");
}

TEST(QvModeTree, DeviceTypesReachTheirHandlers)
{
    struct Case
    {
        uint32_t deviceType;
        const char *parentCall; // empty: no handler of the parent
    };
    const Case cases[] = {{0, ""},          {1, "P.key"},   {2, "P.mouse"}, {3, "P.joystick"},
                          {4, "P.other"},   {5, ""},        {0x7F, ""},     {0x102, "P.mouse"}};
    for (const Case &c : cases)
    {
        Journal j;
        RecordingMode parent(&j, "P", kModeActive);
        RecordingMode child(&j, "C", 0); // inactive child: walked, no handler
        parent.children.AddChild(&child);
        parent.inputResult = 1;
        const int32_t result = parent.DispatchInput(c.deviceType, 1, 1, 2.0f, 3.0f);
        EXPECT_EQ(j.Joined(), c.parentCall[0] ? std::string(c.parentCall) + " " : "") << c.deviceType;
        EXPECT_EQ(result, c.parentCall[0] ? 1 : 0) << c.deviceType;
    }
}

TEST(QvModeTree, ConsumingChildKeepsTheEventFromTheRest)
{
    Journal j;
    RecordingMode parent(&j, "P", kModeActive);
    RecordingMode first(&j, "A", kModeActive, 1), second(&j, "B", kModeActive, 2), third(&j, "C", kModeActive, 3);
    for (RecordingMode *m : {&first, &second, &third})
        parent.children.AddChild(m);
    second.inputResult = 1;
    EXPECT_EQ(parent.DispatchInput(2, 0, 1, 10.0f, 20.0f), 1);
    EXPECT_EQ(j.Joined(), "A.mouse B.mouse ");
}

TEST(QvModeTree, ChildCodeGoesToTheParentsCommand)
{
    struct Case
    {
        int32_t commandResult, expected;
    };
    for (const Case &c : {Case{1, kModeContinue}, Case{kModePassUp, kModePassUp}, Case{0, kModeContinue}})
    {
        Journal j;
        RecordingMode parent(&j, "P", kModeActive);
        RecordingMode first(&j, "A", kModeActive, 1), second(&j, "B", kModeActive, 2),
            third(&j, "C", kModeActive, 3);
        for (RecordingMode *m : {&first, &second, &third})
            parent.children.AddChild(m);
        second.updateResult = 7;
        parent.commandResult = c.commandResult;
        EXPECT_EQ(parent.UpdateTree(0.02f), c.expected);
        EXPECT_EQ(j.Joined(), "P.update A.update B.update P.command(2,7) ");
    }
}

TEST(QvModeTree, EarlyEndsClearPendingInputAndSkipChildren)
{
    INPUT_MANAGER input;
    MANAGER manager;
    manager.input = &input;
    Journal j;
    RecordingMode parent(&j, "P", kModeActive, 0, &manager);
    RecordingMode child(&j, "C", kModeActive, 1, &manager);
    parent.children.AddChild(&child);

    parent.updateResult = kModeFinished;
    InputQueueClear();
    InputQueueAppend(1, 30, 1, 0.0f, 0.0f);
    EXPECT_EQ(parent.UpdateTree(0.02f), kModeFinished);
    EXPECT_EQ(InputQueueCount(), 0);

    // A render failure of the parent also drops input and skips the children;
    // a child's failure gives 0.
    parent.renderResult = 5;
    InputQueueAppend(1, 30, 1, 0.0f, 0.0f);
    EXPECT_EQ(parent.RenderTree(0.02f), 5);
    EXPECT_EQ(InputQueueCount(), 0);
    parent.renderResult = 1;
    child.renderResult = 4;
    EXPECT_EQ(parent.RenderTree(0.02f), 0);
    EXPECT_EQ(j.Joined(), "P.update P.render P.render C.render ");
    manager.input = nullptr;
}

TEST(QvModeStack, PushSwitchPopAndTheirRefusals)
{
    LogInit();
    Journal j;
    InteractionModeList stack;
    RecordingMode a(&j, "A", kModeActive), b(&j, "B", kModeActive), c(&j, "C", kModeActive);

    // Empty stack: Switch and Pop refuse and change nothing.
    EXPECT_EQ(stack.Switch(&a), 0);
    EXPECT_EQ(stack.Pop(1), 0);
    EXPECT_EQ(stack.GetTop(), nullptr);
    EXPECT_TRUE(j.calls.empty());

    ASSERT_EQ(stack.Push(&a), 1);
    // A refused activation: the old top is deactivated but stays, alone.
    b.activateResult = 0;
    EXPECT_EQ(stack.Push(&b), 0);
    EXPECT_EQ(stack.GetCount(), 1);
    EXPECT_EQ(stack.GetTop(), &a);
    EXPECT_EQ(j.Joined(), "A.activate A.deactivate B.activate ");

    // A refused deactivation stops the push before the new mode is asked.
    j.calls.clear();
    a.deactivateResult = 0;
    EXPECT_EQ(stack.Push(&c), 0);
    EXPECT_EQ(j.Joined(), "A.deactivate ");
    a.deactivateResult = 1;

    b.activateResult = 1;
    ASSERT_EQ(stack.Push(&b), 1);
    // Switch: the old top leaves even when the new mode then refuses.
    j.calls.clear();
    c.activateResult = 0;
    EXPECT_EQ(stack.Switch(&c), 0);
    EXPECT_EQ(stack.GetCount(), 1);
    EXPECT_EQ(stack.GetTop(), &a);
    c.activateResult = 1;
    ASSERT_EQ(stack.Switch(&c), 1);
    EXPECT_EQ(stack.GetTop(), &c);
    EXPECT_EQ(j.Joined(), "B.deactivate C.activate A.deactivate C.activate ");

    // Pop with reactivation: a refusal below keeps the top on the stack.
    ASSERT_EQ(stack.Push(&b), 1);
    j.calls.clear();
    c.activateResult = 0;
    EXPECT_EQ(stack.Pop(1), 0);
    EXPECT_EQ(stack.GetTop(), &b);
    c.activateResult = 1;
    EXPECT_EQ(stack.Pop(1), 1);
    EXPECT_EQ(stack.GetTop(), &c);
    EXPECT_EQ(j.Joined(), "B.deactivate C.activate B.deactivate C.activate ");

    // One mode left: Pop(1) reactivates nothing.
    j.calls.clear();
    EXPECT_EQ(stack.Pop(1), 1);
    EXPECT_EQ(j.Joined(), "C.deactivate ");
    EXPECT_EQ(stack.GetTop(), nullptr);
    EXPECT_EQ(stack.Pop(0), 0);
}

TEST(QvModeStack, StackNeverDeletesItsModes)
{
    Journal j;
    bool deleted = false;
    auto mode = std::make_unique<RecordingMode>(&j, "A", kModeActive);
    mode->deleted = &deleted;
    {
        InteractionModeList stack;
        ASSERT_EQ(stack.Push(mode.get()), 1);
        RecordingMode parent(&j, "P", kModeActive);
        parent.children.AddChild(mode.get());
    }
    EXPECT_FALSE(deleted);
}

TEST(QvModeMisc, MenuFolderAndErrorLine)
{
    LogInit();
    MANAGER manager;
    std::snprintf(manager.texturesFolder, sizeof manager.texturesFolder, "%s", "..\\Textures");
    Journal j;
    RecordingMode mode(&j, "M", kModeActive, 0, &manager);
    mode.SetMenuFolder("Options");
    EXPECT_STREQ(mode.menuFolder, "..\\Textures\\Menu\\Options\\");
    std::snprintf(mode.name, sizeof mode.name, "%s", "ROUTE");
    const int before = GetLogErrorCount();
    EXPECT_EQ(mode.ReportError("%s %i", "100%s", 3), 0);
    EXPECT_EQ(GetLogErrorCount(), before + 1);
    std::ifstream in("Quorvane.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("ERROR::ROUTE:100%s 3\n"), std::string::npos);
}
} // namespace
