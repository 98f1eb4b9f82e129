// The sound demo, seen working: it renders its whole timeline to a WAV file
// whose parts are loud where they should be, at the pitch they should have,
// with the engine sweep rising and the passing horn going from left to right.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sound/smanim_wav.h"
#include "platform/sound_test_support.h"
#include "platform/win_test_support.h"

namespace
{
using soundtest::Pitch;
using soundtest::Rms;

int RunTool(const std::string &tool, const std::string &out)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        execl(tool.c_str(), tool.c_str(), out.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Rendered
{
    smanim::Pcm pcm;
    std::vector<int16_t> Window(double from, double length) const
    {
        const size_t a = size_t(from * pcm.rate) * 2;
        const size_t n = size_t(length * pcm.rate) * 2;
        return std::vector<int16_t>(pcm.samples.begin() + ptrdiff_t(a), pcm.samples.begin() + ptrdiff_t(a + n));
    }
};

TEST(SoundDemoTool, RendersTheTimeline)
{
    wintest::TempDir dir;
    const std::string out = dir / "demo.wav";
    ASSERT_EQ(RunTool("tools/sounddemo", out), 0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Rendered r;
    ASSERT_EQ(smanim::ParseWav(bytes.data(), bytes.size(), &r.pcm), 1);
    ASSERT_EQ(r.pcm.channels, 2);
    ASSERT_EQ(r.pcm.rate, 44100);
    EXPECT_NEAR(double(r.pcm.Frames()) / r.pcm.rate, 12.6, 0.05);

    EXPECT_GT(Rms(r.Window(0.0, 0.1)), 500.0);                       // click
    EXPECT_NEAR(Pitch(r.Window(0.0, 0.08)), 1200.0, 40.0);
    EXPECT_NEAR(Pitch(r.Window(0.3, 0.08)), 2000.0, 60.0);          // hover
    EXPECT_LT(Rms(r.Window(0.5, 0.05)), 50.0);                       // quiet in between

    // The engine sweep: 800 to 6000 RPM over 4 s, pitch RPM / 10.
    double previous = 0.0;
    for (double t : {0.2, 1.2, 2.2, 3.2, 3.7})
    {
        const double mid = t + 0.05;
        const double rpm = 800.0 + 5200.0 * mid / 4.0;
        const std::vector<int16_t> w = r.Window(0.6 + t, 0.1);
        const double pitch = Pitch(w);
        EXPECT_NEAR(pitch, rpm / 10.0, rpm / 10.0 * 0.06) << t;
        EXPECT_GT(pitch, previous) << t;
        EXPECT_GT(Rms(w), 300.0) << t;
        previous = pitch;
    }

    // The horn passes from left to right.
    const std::vector<int16_t> start = r.Window(4.7, 0.4);
    const std::vector<int16_t> end = r.Window(7.1, 0.4);
    EXPECT_GT(Rms(start, 0), 1.5 * Rms(start, 1));
    EXPECT_GT(Rms(end, 1), 1.5 * Rms(end, 0));
    EXPECT_GT(Rms(r.Window(6.0, 0.2)), 300.0);

    // Three stations, then the clip's sound.
    const double stations[] = {220.0, 330.0, 440.0};
    for (int i = 0; i < 3; ++i)
    {
        const std::vector<int16_t> w = r.Window(7.9 + i, 0.5);
        EXPECT_NEAR(Pitch(w), stations[i], 6.0) << i;
        EXPECT_GT(Rms(w), 1000.0) << i;
    }
    const std::vector<int16_t> clip = r.Window(11.0, 1.0);
    EXPECT_NEAR(Pitch(clip), 550.0, 8.0);
    EXPECT_GT(Rms(clip), 1000.0);
}
} // namespace
