// Sprites (slides, drawing at screen pixels) and the text manager (fonts from
// Fonts.ini, alignment, outline, colours) over the recording device.
#include <cmath>

#include "framework2d_support.h"

namespace
{
using framework2dtest::Box;
using vt2dtest::Draws;

// Checks sprites and text by the geometry and colours they submit: Capture starts the recording,
// Draws holds the submitted draws and Extent gives the box around them, in pixels with y up from
// the bottom of a 600 pixel screen. Both fixtures activate the 2D manager on the camera before the
// tests run, since the textures folder and the text manager are reached through it. Callers pass y
// down from the top, so expected heights are 600 minus a value.
class F2dSprite : public framework2dtest::Manager2D
{
  protected:
    void SetUp() override
    {
        Manager2D::SetUp();
        // A skip or a fatal failure in the base only returns from the base, so it is asked for
        // here before the manager is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        WriteImage("Textures/Menu/face.bmp", 64, 32, [](int, int) { return framework2dtest::kWhite; });
        ASSERT_TRUE(manager->Activate(camera));
        sprite = CreateSprite((manager->texturesFolder + std::string("\\Menu\\face")).c_str());
        ASSERT_NE(sprite, nullptr);
    }
    void TearDown() override
    {
        // Goes before the base fixture; a null sprite from a SetUp that stopped early is accepted.
        DestroySprite(sprite);
        Manager2D::TearDown();
    }
    Sprite *sprite = nullptr;
};

TEST_F(F2dSprite, SlideWaitsForItsDelayThenMovesOnTime)
{
    EXPECT_EQ(sprite->width, 64);
    EXPECT_EQ(sprite->height, 32);
    // From x 800 to 300 in 0.5 s, after a delay of 0.2 s.
    ASSERT_TRUE(SetSpriteSlide(sprite, {800, 100}, {300, 100}, 0.5f, 0.2f));
    // The delay: four updates, the last of which ends it and moves nothing.
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(AnimateSprite(sprite, 0.05f));
        EXPECT_EQ(sprite->position.x, 800.0f) << i;
    }
    // 500 pixels in 0.5 s are 50 per update of 0.05 s.
    const float expected[] = {750, 700, 650, 600, 550, 500, 450, 400, 350, 300};
    for (int i = 0; i < 10; ++i)
    {
        AnimateSprite(sprite, 0.05f);
        EXPECT_EQ(sprite->position.x, expected[i]) << i;
        EXPECT_EQ(sprite->position.y, 100.0f);
        // Even on the tenth update, already at 300, the arrival is not reported; the next update
        // does that, and the one after it clears the flag.
        EXPECT_EQ(sprite->arrived, 0);
    }
    AnimateSprite(sprite, 0.05f);
    EXPECT_EQ(sprite->position.x, 300.0f);
    EXPECT_EQ(sprite->arrived, 1);
    EXPECT_EQ(sprite->sliding, 0);
    AnimateSprite(sprite, 0.05f);
    EXPECT_EQ(sprite->arrived, 0);
}

TEST_F(F2dSprite, SlideOfNoTimeArrivesWithoutDividingByZero)
{
    ASSERT_TRUE(SetSpriteSlide(sprite, {10, 20}, {30, 40}, 0.0f, 0.0f));
    // One update of no time is enough to finish the slide.
    AnimateSprite(sprite, 0.0f);
    EXPECT_EQ(sprite->position.x, 30.0f);
    EXPECT_EQ(sprite->position.y, 40.0f);
    EXPECT_EQ(sprite->arrived, 1);
}

TEST_F(F2dSprite, DrawsAtScreenPixelsWithYDown)
{
    Capture();
    ASSERT_TRUE(DrawSpriteAt(sprite, 0, 0));
    Box b = Extent(Draws());
    EXPECT_NEAR(b.left, 0.0f, 1e-3f);
    EXPECT_NEAR(b.right, 64.0f, 1e-3f);
    // The sprite hangs down from the top edge: 600 - 32 = 568.
    EXPECT_NEAR(b.bottom, 568.0f, 1e-3f);
    EXPECT_NEAR(b.top, 600.0f, 1e-3f);

    Draws().clear();
    sprite->position = {100.7f, 200.2f}; // truncated to whole pixels
    ASSERT_TRUE(DrawSprite(sprite));
    b = Extent(Draws());
    EXPECT_NEAR(b.left, 100.0f, 1e-3f);
    // 200.2 becomes 200, and 600 - 200 = 400.
    EXPECT_NEAR(b.top, 400.0f, 1e-3f);
}

TEST_F(F2dSprite, MissingFileAndIncompleteSpritesFail)
{
    EXPECT_EQ(CreateSprite((folder + "Textures/Menu/none").c_str()), nullptr);
    EXPECT_EQ(CreateSprite(nullptr), nullptr);
    EXPECT_EQ(AnimateSprite(nullptr, 0.1f), 0);
    EXPECT_EQ(DrawSprite(nullptr), 0);
    DestroySprite(nullptr);
    Sprite *sized = CreateSpriteSized((folder + "Textures/Menu/face").c_str(), 10, 12);
    ASSERT_NE(sized, nullptr);
    // The given size replaces the image's own 64 x 32.
    EXPECT_EQ(sized->width, 10);
    EXPECT_EQ(sized->height, 12);
    DestroySprite(sized);
}

class F2dText : public framework2dtest::Manager2D
{
  protected:
    void SetUp() override
    {
        Manager2D::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(manager->Activate(camera));
        ASSERT_NE(manager->text, nullptr);
        Capture();
    }
    // Clears the recording first, so that the box and Draws hold this text alone. An outline of -1
    // draws none, and the last argument, the rotation, is zero.
    Box Show(int x, int y, const char *text, int font, int colour, int flags, int outline = -1)
    {
        Draws().clear();
        manager->text->DisplayText(x, y, text, font, colour, flags, outline, 0.0f);
        return Extent(Draws());
    }
};

TEST_F(F2dText, FontsComeFromTheDataFoldersFontsIni)
{
    TEXT_MANAGER &t = *manager->text;
    EXPECT_EQ(GetFontsIniPath(), std::string(manager->dataFolder) + "\\Fonts.ini");
    ASSERT_NE(t.fonts[0]->font, nullptr);
    ASSERT_NE(t.fonts[1]->font, nullptr);
    EXPECT_EQ(t.fonts[1]->space, 0.25f);
    EXPECT_EQ(t.fonts[0]->space, 0.0f);
    EXPECT_EQ(t.fonts[5]->font, nullptr); // a name that leaves the Fonts folder
    EXPECT_EQ(t.fonts[6]->font, nullptr);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("FONT::Loaded Font small"), std::string::npos);
    EXPECT_NE(log.find("No Font ..\\Fonts\\small"), std::string::npos);
    EXPECT_NE(log.find("No Font missing"), std::string::npos);
}

TEST_F(F2dText, FontOutsideTheSevenDrawsWithFontZero)
{
    const Box zero = Show(100, 100, "AB", 0, 0, 0);
    const Box nine = Show(100, 100, "AB", 9, 0, 0);
    const Box one = Show(100, 100, "AB", 1, 0, 0);
    // Two letters of 12 pixels. Font 1 is wider, so equal boxes show that 9 fell back to font 0
    // and not just to some font.
    EXPECT_NEAR(nine.right - nine.left, 24.0f, 1e-3f);
    EXPECT_EQ(nine.right, zero.right);
    EXPECT_EQ(nine.top, zero.top);
    EXPECT_GT(one.right - one.left, 24.0f);
}

TEST_F(F2dText, AlignmentAndTheYDownAnchor)
{
    // The text is 24 wide: right-aligned it ends at 700, centred it has 12 on either side.
    struct Case
    {
        int flags;
        float left, right;
    } cases[] = {{0, 700, 724}, {kTextRight, 676, 700}, {kTextCentre, 688, 712}};
    for (const Case &c : cases)
    {
        const Box b = Show(700, 0, "AB", 0, 0, c.flags);
        EXPECT_NEAR(b.left, c.left, 1e-3f) << c.flags;
        EXPECT_NEAR(b.right, c.right, 1e-3f) << c.flags;
    }
    // At y = 0 the anchor sits 0.8 of the height below the top; the cell
    // reaches 4 pixels above it (its baseline lies 12 of 16 pixels down).
    const Box top = Show(10, 0, "A", 0, 0, 0);
    EXPECT_NEAR(top.top, 600.0f - 0.8f * 16.0f + 4.0f, 1e-3f);
    const Box lower = Show(10, 100, "A", 0, 0, 0);
    EXPECT_NEAR(top.top - lower.top, 100.0f, 1e-3f);
}

TEST_F(F2dText, OutlineIsFourOffsetDrawsThenTheFace)
{
    Show(100, 100, "A", 0, 2, 0, 1);
    ASSERT_EQ(Draws().size(), 5u);
    // The face comes last so that it covers the outline; each outline copy is 2 pixels off in x,
    // and copy 1 also 2 lower.
    const float dx[] = {2, -2, 2, -2, 0};
    const Box face = Extent({Draws()[4]});
    for (int i = 0; i < 5; ++i)
    {
        const Box b = Extent({Draws()[i]});
        EXPECT_NEAR(b.left - face.left, dx[i], 1e-3f) << i;
        // Outline black (1), the face red (2); colours are A, R, G, B.
        EXPECT_EQ(Draws()[i].vertices[0].color, i < 4 ? 0xFF000000u : 0xFFFF0000u) << i;
    }
    EXPECT_NEAR(Extent({Draws()[1]}).bottom - face.bottom, -2.0f, 1e-3f);
    Show(100, 100, "A", 0, 2, 0, -1);
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(F2dText, ColourOutsideTheTwelveHandsNoBrush)
{
    // Valid brushes are 0 to 11; 12 and -1 are the first values beyond either end.
    EXPECT_EQ(manager->GetBrush(12), nullptr);
    EXPECT_EQ(manager->GetBrush(-1), nullptr);
    EXPECT_NE(manager->GetBrush(11), nullptr);
    for (int colour : {12, -1})
    {
        Show(100, 100, "A", 0, colour, 0);
        ASSERT_EQ(Draws().size(), 1u);
        EXPECT_EQ(Draws()[0].vertices[0].color, 0xFFFFFFFFu); // the toolkit's flat white
    }
    Show(100, 100, "A", 0, 10, 0);
    // Colour 10 is black at half alpha, 80.
    EXPECT_EQ(Draws()[0].vertices[0].color, 0x80000000u);
}

TEST_F(F2dText, NumbersAndRotatedText)
{
    const Box minus45 = Show(100, 100, "-45", 0, 0, 0);
    Draws().clear();
    manager->text->DisplayNumber(100, 100, -45, 0, 0, 0, -1);
    const Box number = Extent(Draws());
    EXPECT_EQ(number.left, minus45.left);
    EXPECT_EQ(number.right, minus45.right);

    // Rotated a quarter turn about the anchor, alignment ignored: the string
    // runs upwards from x = 300.
    Draws().clear();
    manager->text->DisplayText(300, 100, "AB", 0, 0, kTextRight, -1, 90.0f);
    const Box up = Extent(Draws());
    // 600 - (12.8 + 100) = 487.2, the same anchor as for upright text; the 24 pixels of width now
    // run up to 511.2.
    const float anchorY = 600.0f - (0.8f * 16.0f + 100.0f);
    EXPECT_NEAR(up.bottom, anchorY, 1e-2f);
    EXPECT_NEAR(up.top, anchorY + 24.0f, 1e-2f);
}

TEST_F(F2dText, FontWithoutAnEngineFontDrawsNothingAndLogsOnce)
{
    for (int i = 0; i < 3; ++i)
        Show(100, 100, "A", 6, 0, 0);
    EXPECT_TRUE(Draws().empty());
    const std::string log = ReadLog();
    const std::string line = "Font 6 has no font to draw with";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    // Searching from one past the first hit would find a second line; three draws may leave only
    // one.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}
} // namespace
