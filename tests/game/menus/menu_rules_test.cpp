// Rules of the menus that need no screen: the name entry's key table and the
// detail slider's stops.
#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "menus/MainMenu.h"
#include "menus/Options.h"

namespace
{
// Two tables check pure rules: each row pairs an input with the exact answer, and a mismatch
// prints the input. A key that types nothing must give 0, negative codes included.
TEST(QvMenuRules, ScanCodesTypeUpperCaseLettersDigitsAndASpace)
{
    const struct
    {
        int32_t key;
        char c;
    } cases[] = {{2, '1'},  {11, '0'}, {12, '-'}, {16, 'Q'}, {25, 'P'}, {27, ']'}, {30, 'A'}, {41, '`'},
                 {44, 'Z'}, {50, 'M'}, {52, '.'}, {57, ' '}, {42, 0},   {1, 0},    {14, 0},   {28, 0},
                 {53, 0},   {29, 0},   {0, 0},    {211, 0}, {-1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(MAINMENU::ScanCodeToChar(c.key), c.c) << c.key;
}

class QvDetailSlider : public menutest::SaveFolder
{
};

TEST_F(QvDetailSlider, TheSliderSetsTheLevelAndWritesItAtOnce)
{
    const struct
    {
        // The level changes at the halves: 0.49 stays 0, 0.5 gives 1, 1.4 is still 1 and 1.5 gives
        // 2.
        float value;
        int32_t level;
    } cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.4f, 1}, {1.5f, 2}, {2.0f, 2}};
    for (const auto &c : cases)
    {
        DetailSliderChanged(c.value);
        EXPECT_EQ(g_detailLevel, c.level) << c.value;
        // The default -1 is no level, so an unwritten entry fails here instead of passing as level
        // 0.
        EXPECT_EQ(static_cast<int32_t>(GetPrivateProfileInt("Display", "Detail", -1, GetIniFilePath())), c.level)
            << c.value;
    }
}
} // namespace
