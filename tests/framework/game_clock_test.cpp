/*
 * Runs GameClock through a table of totals, a long countdown and values far out of range. A total
 * in seconds is split into hours, minutes and seconds, and Format prints minutes and whole
 * seconds.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/GameClock.h"

namespace
{

std::string Text(const GameClock &clock)
{
    char out[32];
    clock.Format(out, sizeof(out));
    return out;
}

} // namespace

TEST(GameClock, SplitsAndFormatsATableOfTimes)
{
    struct Case
    {
        // All three parts take the sign of the total and fractions are cut, not rounded: -65
        // splits into -1 and -5, printed with a single minus, and 59.99 prints as 0:59.
        double total;
        int hours;
        int minutes;
        double seconds;
        const char *text;
    } cases[] = {
        {0.0, 0, 0, 0.0, "0:00"},         {125.7, 0, 2, 5.7, "2:05"},
        {59.99, 0, 0, 59.99, "0:59"},     {60.0, 0, 1, 0.0, "1:00"},
        {-5.5, 0, 0, -5.5, "-0:05"},      {-65.0, 0, -1, -5.0, "-1:05"},
        {-0.25, 0, 0, -0.25, "-0:00"},    {3725.0, 1, 2, 5.0, "2:05"}, // hours are not shown
        {-3725.0, -1, -2, -5.0, "-2:05"}, {7199.5, 1, 59, 59.5, "59:59"},
    };
    for (const Case &c : cases)
    {
        GameClock clock;
        clock.Set(c.total);
        EXPECT_EQ(clock.hours, c.hours) << c.total;
        EXPECT_EQ(clock.minutes, c.minutes) << c.total;
        EXPECT_NEAR(clock.seconds, c.seconds, 1e-9) << c.total;
        EXPECT_EQ(clock.GetTotal(), c.total);
        EXPECT_EQ(Text(clock), c.text) << c.total;
    }
}

TEST(GameClock, CountsDownPastZero)
{
    GameClock clock;
    EXPECT_EQ(Text(clock), "0:00");
    clock.Set(600.0);
    // Whole seconds are exact in a double, so this ends at exactly 0 with no stray minus sign.
    for (int i = 0; i < 600; ++i)
        clock.Subtract(1.0);
    EXPECT_EQ(Text(clock), "0:00");
    clock.Subtract(1.0);
    EXPECT_EQ(Text(clock), "-0:01");
    clock.Add(62.0);
    EXPECT_EQ(Text(clock), "1:01");
}

TEST(GameClock, FormatStaysBoundedAndDefinedForAbsurdTotals)
{
    GameClock clock;
    clock.Set(125.0);
    char small[3];
    clock.Format(small, sizeof(small));
    // Three bytes hold two characters of "2:05" and the terminator.
    EXPECT_STREQ(small, "2:");
    clock.Set(1e300); // beyond the 32-bit range: no undefined conversion
    char out[32];
    clock.Format(out, sizeof(out));
    EXPECT_GT(std::string(out).size(), 0u);
    clock.Set(-1e300);
    clock.Format(out, sizeof(out));
    EXPECT_EQ(out[0], '-');
}
