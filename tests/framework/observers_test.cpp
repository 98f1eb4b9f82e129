// The framework's observer entries: a tool that sets them sees every text the
// text manager draws and every code the game flow receives, and nothing
// changes for the game; empty entries are skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/GameFlow.h"
#include "framework/Observers.h"
#include "tests/framework/framework2d_support.h"

namespace
{
std::vector<std::string> g_texts;
std::vector<int32_t> g_codes;

class ObserversTest : public framework2dtest::Manager2D
{
  protected:
    void SetUp() override
    {
        Manager2D::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(manager->Activate(camera));
        g_texts.clear();
        g_codes.clear();
    }
    void TearDown() override
    {
        Observers() = {};
        Manager2D::TearDown();
    }
};

TEST_F(ObserversTest, TheTextObserverSeesEveryTextDrawnNumbersAndRotatedOnesToo)
{
    Observers().textDrawn = [](int32_t, int32_t, const char *text, int32_t) { g_texts.push_back(text); };
    manager->text->DisplayText(10, 10, "AB", 0, 0, 0, -1, 0.0f);
    manager->text->DisplayText(300, 100, "BA", 1, 0, kTextRight, 1, 90.0f);
    manager->text->DisplayNumber(20, 20, 1200, 0, 0, 0, -1);
    // A font that could not be loaded draws nothing, so nothing is seen.
    manager->text->DisplayText(10, 10, "lost", 6, 0, 0, -1, 0.0f);
    EXPECT_EQ(g_texts, (std::vector<std::string>{"AB", "BA", "1200"}));
    Observers().textDrawn = nullptr;
    manager->text->DisplayText(10, 10, "AB", 0, 0, 0, -1, 0.0f);
    EXPECT_EQ(g_texts.size(), 3u);
}

TEST_F(ObserversTest, TheCodeObserverSeesEveryCodeTheFlowReceives)
{
    Observers().flowCode = [](int32_t code) { g_codes.push_back(code); };
    EXPECT_EQ(GameFlowExecute(42, 0.1f), 1); // unknown: the loop goes on
    g_manager = nullptr;
    EXPECT_EQ(GameFlowExecute(6, 0.1f), 0); // no manager: the loop ends, the code was still received
    g_manager = manager;
    EXPECT_EQ(g_codes, (std::vector<int32_t>{42, 6}));
}
} // namespace
