// The loading screen over the recording device: the bar's fill by steps, a
// missing picture, and the Tags.txt hint lines.
#include <string>

#include "framework/LoadScreen.h"
#include "framework2d_support.h"

namespace
{
using framework2dtest::Box;
using vt2dtest::Draws;

// Adds to the base fixture what a loading screen needs: an active manager, one white picture and
// the path of the hint file. Drawing is captured last, once the set-up is complete.
class QvLoadScreen : public framework2dtest::Manager2D
{
  protected:
    void SetUp() override
    {
        Manager2D::SetUp();
        // A failed ASSERT or a skip in the base SetUp just returns from that function, so it has
        // to be checked before the manager and camera are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        manager->window = window;
        ASSERT_TRUE(manager->Activate(camera));
        std::filesystem::create_directories(folder + "Textures/Loads");
        WriteImage("Textures/Loads/Killa.bmp", 64, 64, [](int, int) { return framework2dtest::kWhite; });
        // The path has a backslash, while the tests write the same file with a forward slash.
        SetTagsFilePath((folder + "Data\\Tags.txt").c_str());
        Capture();
    }
    void TearDown() override
    {
        // The path is not part of the fixture object and would outlive it, so it is reset before
        // the base class cleans up.
        SetTagsFilePath("");
        Manager2D::TearDown();
    }
    // The red (fill) draws of the last step, in 2D user space.
    static Box RedExtent(bool *any)
    {
        std::vector<vt2dtest::Draw> red;
        // A draw is judged by the colour of its first vertex, opaque red in ARGB order. Draws
        // without vertices are passed over.
        for (const vt2dtest::Draw &d : Draws())
            if (!d.vertices.empty() && d.vertices[0].color == 0xFFFF0000u)
                red.push_back(d);
        *any = !red.empty();
        return Extent(red);
    }
};

TEST_F(QvLoadScreen, BarFillsByStepsAndStaysFull)
{
    LoadScreen screen(camera);
    ASSERT_EQ(screen.Load("Killa"), 1);
    EXPECT_EQ(screen.rally, 0);

    struct Case
    {
        int32_t n, progress;
        float right; // the fill's right edge; 0: no bar
    };
    // From the screen's centre: the bar starts at 800 / 2 - 200 = 200.
    const Case cases[] = {{0, 0, 0.0f}, {5, 5, 300.0f}, {25, 20, 600.0f}, {3, 20, 600.0f}};
    // The steps add up on one screen and stop at 20: 0, 5, 5 + 25 = 30 cut to 20, then still 20.
    // One unit is 20 wide, so 5 ends at 200 + 100 = 300 and 20 at 200 + 400 = 600.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.n);
        // Without this the extent would also cover the fill drawn by earlier steps.
        Draws().clear();
        EXPECT_EQ(screen.Step(c.n), 1);
        EXPECT_EQ(screen.progress, c.progress);
        EXPECT_FALSE(Draws().empty()); // the picture at least
        bool any = false;
        const Box b = RedExtent(&any);
        EXPECT_EQ(any, c.right > 0.0f);
        if (any)
        {
            EXPECT_NEAR(b.left, 200.0f, 1e-3f);
            EXPECT_NEAR(b.right, c.right, 1e-3f);
            EXPECT_NEAR(b.bottom, 25.0f, 1e-3f);
            EXPECT_NEAR(b.top, 45.0f, 1e-3f);
        }
    }
    EXPECT_EQ(ReadLog().find("Could not show raster"), std::string::npos);
    EXPECT_EQ(screen.Destroy(), 0);
    EXPECT_EQ(screen.image, nullptr);
    EXPECT_EQ(screen.progress, 0);
}

TEST_F(QvLoadScreen, MissingPictureMakesNothingAndDrawsNothing)
{
    LoadScreen screen(camera);
    // SetUp wrote no picture of this name. Step still answers 1 afterwards, but progress stays at
    // 0.
    EXPECT_EQ(screen.Load("Training"), 0);
    EXPECT_EQ(screen.bar, nullptr);
    EXPECT_EQ(screen.frame, nullptr);
    Draws().clear();
    EXPECT_EQ(screen.Step(5), 1);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(screen.progress, 0);
}

TEST_F(QvLoadScreen, HintLinesFromTagsAreKeptToTheirField)
{
    const std::string longLine(400, 'x');
    WriteText("Data/Tags.txt", "[Killa]\nBlock0=Check your mirrors\nBlock3=" + longLine +
                                   "\n[Rally Town]\nBlock0=Other screen\n");
    // Load needs a picture for the second name too, or it would fail as in the test above.
    std::filesystem::copy_file(folder + "Textures/Loads/Killa.bmp", folder + "Textures/Loads/Rally Town.bmp");
    LoadScreen screen(camera);
    ASSERT_EQ(screen.Load("Killa"), 1);
    EXPECT_STREQ(screen.hints[0], "Check your mirrors");
    // A hint field keeps 255 characters, so the 400-character line loses its last 145.
    EXPECT_EQ(std::string(screen.hints[3]), longLine.substr(0, 255));
    EXPECT_STREQ(screen.hints[9], "");

    // Loading again reads the other section; no hint survives from the first.
    ASSERT_EQ(screen.Load("Rally Town"), 1);
    EXPECT_EQ(screen.rally, 1);
    EXPECT_STREQ(screen.hints[0], "Other screen");
    EXPECT_STREQ(screen.hints[3], "");
}
} // namespace
