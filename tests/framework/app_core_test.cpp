#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "framework/Application.h"
#include "framework/Manager.h"

namespace
{
TEST(QvAppCore, FrameTimeIsClampedOverTheWholeDifference)
{
    const uint64_t hz = 10000000; // a 10 MHz counter
    struct Case
    {
        int64_t difference;
        uint64_t frequency;
        float dt;
    };
    const Case cases[] = {
        {static_cast<int64_t>(hz / 2), hz, 0.1f},    // half a second
        {0, hz, 0.001f},                             // the same tick
        {static_cast<int64_t>(hz * 5), hz, 0.1f},    // 5 s: its low 32 bits alone would be ~0.7 ms
        {(int64_t{1} << 32) + 1, hz, 0.1f},          // a difference whose low half is tiny
        {static_cast<int64_t>(hz / 50), hz, 0.02f},  // a normal frame
        {-1000, hz, 0.001f},                         // a counter that ran backwards
        {1000, 0, 0.001f},                           // no frequency
        {INT64_MAX, 1, 0.1f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(FrameTimeFromTicks(c.difference, c.frequency), c.dt) << c.difference;
}

TEST(QvAppCore, MouseSettingSurvivesASaveAndLoad)
{
    EXPECT_EQ(MANAGER::MouseSettingFromSpeed(1.5f), 75);
    EXPECT_EQ(MANAGER::MouseSettingFromSpeed(0.999f), 50);
    // Every stored value read back (value / 50) and written again is kept.
    for (int value = 0; value <= 200; ++value)
        ASSERT_EQ(MANAGER::MouseSettingFromSpeed(static_cast<float>(value) / 50.0f), value) << value;
}

TEST(QvAppCore, TextureHookAsksForDdsOnlyForATrailingExtension)
{
    struct Case
    {
        const char *name, *dds;
    };
    const Case cases[] = {
        {"Road.PNG", "road.dds"},
        {"sign.bmp", "sign.dds"},
        {"a.png.bmp", "a.png.dds"},
        {"my.bmp.files\\Wall.Png", "my.bmp.files\\wall.dds"},
        {"x.png.tga", "x.png.tga"}, // no trailing extension: as given
        {"Grass", "Grass"},
        {".bmp", ".dds"},
        {"", ""},
    };
    for (const Case &c : cases)
    {
        char out[1024];
        MANAGER::DdsTextureName(c.name, out, sizeof out);
        EXPECT_STREQ(out, c.dds) << c.name;
    }
    // A name longer than the buffer is cut, terminated, and never gains an
    // extension it did not end with.
    const std::string longName = std::string(2000, 'a') + ".png";
    char out[1024];
    MANAGER::DdsTextureName(longName.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(1023, 'a'));
}
} // namespace
