// The missions' tests' shared fixture: a job level with the sample tree's
// fonts, the drawn texts recorded, and the numbers racket with its voices
// observed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/CamFunctions.h"
#include "framework/Hooks.h"
#include "framework/KeyMapper.h"
#include "framework/Manager.h"
#include "framework/Observers.h"
#include "menus/DriverLog.h"
#include "menus/FrontEndHooks.h"
#include "menus/MenuServices.h"
#include "missions/Numbers.h"
#include "modes/ModeGlobals.h"
#include "tests/game/modes/game_mode_support.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace missiontest
{
// A key's states as the input gives them.
constexpr int32_t kPressed = 1, kReleased = 2;
// The offers' answer key N.
constexpr int32_t kKeyN = 49;

struct Drawn
{
    int32_t x, y;
    std::string text;
};
inline std::vector<Drawn> g_drawn;
inline void Record(int32_t x, int32_t y, const char *text, int32_t) { g_drawn.push_back({x, y, text}); }
inline bool WasDrawn(const char *text, int32_t x = -1, int32_t y = -1)
{
    for (const Drawn &d : g_drawn)
        if (d.text == text && (x < 0 || (d.x == x && d.y == y)))
            return true;
    return false;
}

class TestNumbers : public NUMBERS
{
  public:
    TestNumbers() : NUMBERS(g_manager, 0, 10) {}
    void PlayVoice(NumbersVoice voice) override { played.push_back(voice); }
    std::vector<NumbersVoice> played;
    using GAMEMODE::DrawStamp;
    using NUMBERS::StampEnded;
    using GAMEMODE::HitchedTrailer;
    using GAMEMODE::RetryLine;
};

class MissionFrameTest : public gamemodetest::JobLevel
{
  protected:
    MissionFrameTest() : JobLevel(1, 4, "MF") {}
    void SetUp() override
    {
        JobLevel::SetUp();
        FillFrontEndHooks(Hooks()); // the pause panel
        // The fonts of the tree, so that the panel's texts are drawn.
        std::snprintf(manager->dataFolder, kManagerFolder, "%s", qvdatatest::Sample().Path("Data").c_str());
        VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite);
        g_drawn.clear();
        Observers().textDrawn = Record;
        g_keyMapper = new KEYMAPPER();
        g_camFunctions = &cams;
        profile->nextJobChain = kCareerStory;
    }
    void ReleaseMode() override
    {
        delete mode;
        mode = nullptr;
        DeleteOwnedMode(g_driverLog);
        g_camFunctions = nullptr;
        Observers().textDrawn = nullptr;
    }
    TestNumbers *Activated()
    {
        mode = new TestNumbers();
        EXPECT_EQ(mode->OnActivate(), 1) << ReadLog();
        mode->inputBlocked = 0;
        return mode;
    }
    int32_t Act(GAMEMODE *m, int32_t action, int32_t state)
    {
        const KeyAction a = {action, 1.0f, 1.0f};
        return m->HandleAction(&a, state, 1.0f, 1.0f);
    }
    // Space on the success panel: its press changes nothing, its release
    // finishes the job, and the next frame hands over to the next story
    // stage with the profile's job the stage just played.
    void ExpectSpaceHandsOver(GAMEMODE *m, int32_t nextStage)
    {
        EXPECT_EQ(m->promptKeyFirst, kSpaceKey);
        m->OnKey(kSpaceKey, kPressed);
        EXPECT_EQ(m->jobFinished, 0u);
        m->OnKey(kSpaceKey, kReleased);
        EXPECT_EQ(m->jobFinished, 1u);
        EXPECT_EQ(m->Update(0.02f), kFlowNextJob);
        EXPECT_EQ(g_jobNumber, nextStage);
        EXPECT_EQ(profile->job, nextStage - 1);
    }
    CamFunctions cams;
    TestNumbers *mode = nullptr;
};

} // namespace missiontest
