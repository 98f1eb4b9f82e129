// 2D toolkit fonts of the three metric kinds, built in the test: glyphs,
// measuring, 16-bit codes, the bitmap and outline shows, and hostile files.
#include <cmath>

#include "vt2d_test_support.h"

namespace
{
using vt2dtest::Apply;
using vt2dtest::Draw;
using vt2dtest::Draws;

// Follows 2D toolkit fonts from metric file to draw call. The tests write small metric files, load
// them with Vt2dFontRead and compare glyph boxes, advances and string widths with fixed values. To
// check a show they call Capture and UseMetric first and then inspect the recorded draws, not
// pixels. The images painted by the fixture set the expected numbers, so moving a separator pixel
// changes the expected glyphs. Malformed files and unusable names must give a null font.
const VnRGBA kWhite = {255, 255, 255, 255};
const VnRGBA kBlack = {0, 0, 0, 255};

class Vt2dFonts : public vt2dtest::Toolkit<rastertest::WindowedEngine>
{
protected:
    void SetUp() override
    {
        Toolkit::SetUp();
        WriteImage("f1.bmp", 64, 64, [](int, int) { return kWhite; });
        // Two rows of cells 16 high: row 0 divided at 10 and 25 (then two
        // separator pixels end it), row 16 at 12.
        WriteImage("p0.bmp", 64, 32, [](int x, int y) {
            // A cell lies between neighbouring separators, so row 0 has cells from 0 to 10 and
            // from 10 to 25. The black pixel at x 0, y 16 starts the next row.
            const bool sep = (y == 0 && (x == 0 || x == 10 || x == 25 || x == 26)) ||
                             (y == 16 && (x == 0 || x == 12 || x == 13));
            return sep ? kBlack : kWhite;
        });
        WriteImage("p1.bmp", 32, 32, [](int x, int y) {
            return (y == 0 && (x == 0 || x == 20 || x == 21)) || (x == 0 && y == 20) ? kBlack : kWhite;
        });
    }

    // The world matrix with the CTM at identity, for comparing shows.
    VnMatrix IdentityWorld()
    {
        // Returned by value, so later changes to the toolkit's matrix don't reach the caller. It
        // reflects the CTM at the time of the call, so it must be taken before any transform.
        VnMatrix *w = _vt2dCTMGetWorldMatrix();
        return w ? *w : VnMatrix{};
    }
};

// After the kind come the image, the baseline and one glyph per line: code, left, top, right and
// bottom in pixels. Codes may be decimal or hex. Only A, 8 pixels wide, and B, 16 wide, become
// glyphs.
const char kMetrics1[] = "METRICS1\nf1.bmp\n012\n"  // the baseline is decimal
                         "65 0 0 8 16\n"
                         "0x42 8 0 24 16\n"
                         "-5 0 0 8 16\n"    // negative code: no glyph
                         "67 0 16 8 16\n"   // no height: no glyph
                         "not a glyph line\n";

TEST_F(Vt2dFonts, ListedBoxesMeasureAndShowAsQuads)
{
    // The metric file in the second folder; its implicit mask is found next to it.
    WriteImage("mf1.bmp", 64, 64, [](int, int) { return kWhite; });
    WriteText("boxes.met", kMetrics1);
    const std::string folders = folder + "none/;" + folder;
    ASSERT_NE(Vt2dFontSetPath(folders.c_str()), nullptr);
    Vt2dFont *font = Vt2dFontRead("boxes");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, vt2dFONTBITMAP);
    EXPECT_EQ(font->glyphCount, 2);
    EXPECT_EQ(font->height, 16.0f);
    // 012 is read as 12, and 12 of 16 pixels is 0.75. As octal it would be 10 and give 0.625.
    EXPECT_EQ(font->baseline, 0.75f);
    EXPECT_EQ(font->flags & vt2dFONTWIDECODES, 0u);
    ASSERT_NE(font->textures[0], nullptr);
    EXPECT_STREQ(VnTextureGetMaskName(font->textures[0]), "mf1.bmp");
    const Vt2dGlyph *b = _vt2dFontGetGlyph(font, 'B');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->advance, 1.0f);
    EXPECT_EQ(b->uLeft, 8.0f / 64);
    EXPECT_EQ(b->vBottom, 16.0f / 64);
    // A advances 0.5 and B 1.0, times the size 10. C and the minus sign have no glyph and add
    // nothing.
    EXPECT_EQ(Vt2dFontGetStringWidth(font, "ABC-", 10), 15.0f);
    Vt2dFontSetIntergapSpacing(font, 0.1f);
    // The gap follows the last glyph too: 15 + 2 * 0.1 * 10.
    EXPECT_FLOAT_EQ(Vt2dFontGetStringWidth(font, "AB", 10), 17.0f);
    Vt2dFontSetIntergapSpacing(font, 0.0f);

    Capture();
    UseMetric();
    EXPECT_NEAR(Vt2dFontGetHeight(font), 16.0f, 1e-3f);
    const VnMatrix world = IdentityWorld();
    VnV2d anchor = {100, 200};
    Vt2dFontShow(font, "AB", 10, &anchor, nullptr);  // the game's null brush: flat white
    EXPECT_FLOAT_EQ(anchor.x, 115.0f);
    EXPECT_EQ(anchor.y, 200.0f);
    ASSERT_EQ(Draws().size(), 1u);
    const Draw &d = Draws()[0];
    EXPECT_EQ(d.type, 3u);
    EXPECT_EQ(d.flags & 0x7u, vnIM3DTRANSFORMUV | vnIM3DTRANSFORMNOCLIP);
    ASSERT_EQ(d.vertices.size(), 8u);
    // The corners of a quad run bottom left, top left, bottom right, top right. Vertex 5 is thus
    // the top left of B, which starts at A's advance of 0.5.
    EXPECT_EQ(d.indices, (std::vector<VnUInt16>{0, 2, 3, 0, 3, 1, 4, 6, 7, 4, 7, 5}));
    for (const VnIm3DVertex &v : d.vertices)
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
    EXPECT_EQ(d.vertices[5].objVertex.x, 0.5f);
    EXPECT_EQ(d.vertices[5].v, 0.0f);
    // The anchor on the baseline, 12 of the 16 pixels above the cell's bottom.
    const VnV3d got = Apply(d.matrix, {0.5f, 0.0f, 1.0f});
    // Vertices are in units of the text size with the cell's bottom at 0, so x is 100 + 0.5 * 10
    // and the bottom lies 0.75 * 10 below the anchor.
    const VnV3d want = Apply(world, {105.0f, 200.0f - 7.5f, 1.0f});
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);

    // A gradient along the string: bottom from corner 1, top from corner 0.
    Vt2dBrush *brush = Vt2dBrushCreate();
    const VnRGBA c1 = {0, 0, 0, 255}, c2 = {150, 0, 0, 255}, c3 = {0, 0, 150, 255}, c4 = {0, 0, 0, 255};
    Vt2dBrushSetRGBA(brush, &c1, &c2, &c3, &c4);
    Draws().clear();
    Vt2dFontShow(font, "AB", 10, &anchor, brush);
    ASSERT_EQ(Draws().size(), 1u);
    const std::vector<VnIm3DVertex> &g = Draws()[0].vertices;
    EXPECT_EQ(g[0].color, 0xFF000000u);             // bottom left
    EXPECT_EQ(g[6].color, 0xFF960000u);             // bottom right of the string
    EXPECT_EQ(g[7].color, 0xFF000096u);             // top right
    // A ends at 0.5 of the string's 1.5, so red is 150 / 3 = 50, or 0x32.
    EXPECT_EQ(g[2].color, 0xFF320000u);             // bottom at a third of the way
    Vt2dBrushDestroy(brush);
    EXPECT_TRUE(Vt2dFontDestroy(font));
}

TEST_F(Vt2dFonts, CodesFrom0x80SwitchTheFontTo16BitStrings)
{
    // The added glyph follows the malformed last line of kMetrics1, so the reader has to skip that
    // line rather than stop at it.
    WriteText("wide.met", std::string(kMetrics1) + "0x141 24 0 40 16\n");
    Vt2dFont *font = Vt2dFontRead("wide");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->flags & vt2dFONTWIDECODES, vt2dFONTWIDECODES);
    EXPECT_EQ(font->firstCode, 0x141);
    EXPECT_EQ(font->codeCount, 1);
    // Byte pairs, low byte first: 0x0041, 0x0141, 0x0042 and a 16-bit zero as the end. Their
    // advances 0.5, 1.0 and 1.0 times the size 2 give 5.
    const char text[] = {0x41, 0x00, 0x41, 0x01, 0x42, 0x00, 0x00, 0x00};
    EXPECT_FLOAT_EQ(Vt2dFontGetStringWidth(font, text, 2), 5.0f);
    Vt2dFontDestroy(font);

    // The map of high codes starts empty again for the next font.
    font = Vt2dFontRead("wide");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->codeCount, 1);
    Vt2dFontDestroy(font);
    WriteText("narrow.met", kMetrics1);
    font = Vt2dFontRead("narrow");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->highCodes, nullptr);
    EXPECT_EQ(font->flags & vt2dFONTWIDECODES, 0u);
    Vt2dFontDestroy(font);
}

TEST_F(Vt2dFonts, GridPagesFindTheirCellsAndCharacters)
{
    // A page is an image name, a baseline and one line of characters per row of cells. The second
    // row of p0 has a single cell, so only the first character of its line, 0xE9 in UTF-8, gets a
    // glyph.
    WriteText("grid.met", "METRICS2\np0.bmp\n10\nAB\n\xC3\xA9 and the rest of the line\np1.bmp\n8\nC\n");
    Vt2dFont *font = Vt2dFontRead("grid");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, vt2dFONTBITMAP);
    EXPECT_EQ(font->glyphCount, 4);
    EXPECT_EQ(font->flags & vt2dFONTWIDECODES, vt2dFONTWIDECODES);
    struct Want
    {
        VnInt32 code;
        float advance, uLeft, vTop, uRight, vBottom;
        VnUInt8 page;
    };
    // A glyph's box lies 2 pixels inside its separators, and the font height is the cell's less 2.
    // A's cell runs from 0 to 10, so its box is 2 to 8 and its advance (10 - 4) / (16 - 2) = 6 /
    // 14. For C it is (20 - 4) / (20 - 2).
    const Want wants[] = {
        {'A', 6.0f / 14, 2.0f / 64, 2.0f / 32, 8.0f / 64, 14.0f / 32, 0},
        {'B', 11.0f / 14, 12.0f / 64, 2.0f / 32, 23.0f / 64, 14.0f / 32, 0},
        {0xE9, 8.0f / 14, 2.0f / 64, 18.0f / 32, 10.0f / 64, 30.0f / 32, 0},
        {'C', 16.0f / 18, 2.0f / 32, 2.0f / 32, 18.0f / 32, 18.0f / 32, 1},
    };
    for (const Want &w : wants)
    {
        const Vt2dGlyph *g = _vt2dFontGetGlyph(font, w.code);
        ASSERT_NE(g, nullptr) << w.code;
        EXPECT_FLOAT_EQ(g->advance, w.advance) << w.code;
        EXPECT_FLOAT_EQ(g->uLeft, w.uLeft) << w.code;
        EXPECT_FLOAT_EQ(g->vTop, w.vTop) << w.code;
        EXPECT_FLOAT_EQ(g->uRight, w.uRight) << w.code;
        EXPECT_FLOAT_EQ(g->vBottom, w.vBottom) << w.code;
        EXPECT_EQ(g->page, w.page) << w.code;
        EXPECT_EQ(g->raster, VnTextureGetRaster(font->textures[w.page])) << w.code;
    }
    // The last page's cell height and baseline stay.
    EXPECT_EQ(font->height, 18.0f);
    EXPECT_FLOAT_EQ(font->baseline, 8.0f / 18);

    // Each page's raster starts a batch of its own.
    Capture();
    UseMetric();
    // The pages run 0, 1, 0. B doesn't rejoin A's batch, so three glyphs give three draws.
    const char text[] = {'A', 0, 'C', 0, 'B', 0, 0, 0};
    VnV2d anchor = {10, 10};
    Vt2dFontShow(font, text, 18, &anchor, nullptr);
    ASSERT_EQ(Draws().size(), 3u);
    for (const Draw &d : Draws())
        EXPECT_EQ(d.vertices.size(), 4u);
    Vt2dFontDestroy(font);

    // A text that runs out ends the font with the glyphs it named.
    WriteText("short.met", "METRICS2\np0.bmp\n10\nA");
    font = Vt2dFontRead("short");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 1);
    Vt2dFontDestroy(font);
}

// After the font name, a glyph is a line with a space and its character, then an outline between
// begin and end. The closing moveto draws nothing; its x is the advance, 0.75 for A.
const char kMetrics3[] = "METRICS3\nTest Outline\n"
                         " A\nbegin\nmoveto 0 0\nlineto 0.25 1\nlineto 0.5 0\nclosepath\nmoveto 0.75 0\nend\n"
                         " B\nbegin\nmoveto 0 0\ncurveto 0 1 0.5 1 0.5 0\nlineto 0.5 0\nmoveto 0.625 0\nend\n"
                         "  \n"   // code 0x20 with no outline: only an advance
                         "begin\nmoveto 0.3 0\nend\n";

TEST_F(Vt2dFonts, OutlineGlyphsStrokeWithoutMovingTheAnchor)
{
    WriteText("outline.met", kMetrics3);
    Vt2dFont *font = Vt2dFontRead("outline");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, vt2dFONTOUTLINE);
    EXPECT_EQ(font->glyphCount, 3);
    EXPECT_EQ(font->baseline, 0.0f);
    const Vt2dGlyph *a = _vt2dFontGetGlyph(font, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->advance, 0.75f);
    ASSERT_NE(a->path, nullptr);
    EXPECT_EQ(a->path->next, nullptr);  // the lone moveto went
    EXPECT_EQ(a->path->count, 4);       // locked
    EXPECT_EQ(_vt2dFontGetGlyph(font, ' ')->path, nullptr);
    EXPECT_FLOAT_EQ(Vt2dFontGetStringWidth(font, "AB ", 20), 20 * (0.75f + 0.625f + 0.3f));

    Capture();
    UseMetric();
    const VnMatrix world = IdentityWorld();
    VnV2d anchor = {100, 100};
    Vt2dFontShow(font, "AB", 20, &anchor, nullptr);
    EXPECT_EQ(anchor.x, 100.0f);
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[0].type, 4u);
    EXPECT_EQ(Draws()[0].vertices.size(), 8u);
    // B is drawn after A's advance.
    const VnV3d got = Apply(Draws()[1].matrix, {0, 0, 1});
    // B starts 0.75 * 20 = 15 to the right of the anchor.
    const VnV3d want = Apply(world, {115, 100, 1});
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    Vt2dFontDestroy(font);
}

TEST_F(Vt2dFonts, EmptyFontsAndTheFolderList)
{
    // An empty line right after the kind is valid and gives a font with no glyphs, not null.
    WriteText("empty1.met", "METRICS1\n\n");
    WriteText("empty3.met", "METRICS3\n\n");
    for (const char *name : {"empty1", "empty3"})
    {
        Vt2dFont *font = Vt2dFontRead(name);
        ASSERT_NE(font, nullptr) << name;
        EXPECT_EQ(font->glyphCount, 0) << name;
        EXPECT_EQ(Vt2dFontGetStringWidth(font, "abc", 10), 0.0f) << name;
        Capture();
        UseMetric();
        VnV2d anchor = {0, 0};
        Vt2dFontShow(font, "abc", 10, &anchor, nullptr);
        EXPECT_TRUE(Draws().empty()) << name;
        StopCapture();
        Vt2dFontDestroy(font);
    }
    // An empty folder list reads from the current folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Vt2dFontSetPath("");
    Vt2dFont *font = Vt2dFontRead("empty1");
    // An EXPECT lets the test run on after a failure, so the chdir below still puts the process
    // back into its old folder.
    EXPECT_NE(font, nullptr);
    Vt2dFontDestroy(font);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(Vt2dFontSetPath(nullptr), nullptr);
}

TEST_F(Vt2dFonts, HostileFilesGiveNoFont)
{
    // Separators at y 0 and 2 make a cell 2 high. Less the 2 pixels taken off for the font height,
    // that leaves 0 to divide the advance by.
    WriteImage("c2.bmp", 16, 16, [](int x, int y) { return x == 0 && (y == 0 || y == 2) ? kBlack : kWhite; });
    struct Case
    {
        const char *what;
        std::string text;
    };
    // 65536 and F0 90 80 80, the UTF-8 form of 0x10000, are one past the 16-bit range. FF can't
    // begin a UTF-8 sequence, and E2 82 lacks the third byte that E2 calls for.
    const Case cases[] = {
        {"image outside the folder", "METRICS1\n../f1.bmp\n"},
        {"mask with a separator", "METRICS1\nf1.bmp sub/m.bmp\n"},
        {"image name too long", "METRICS1\n" + std::string(200, 'a') + ".bmp\n0\n"},
        {"missing image", "METRICS1\nmissing.bmp\n"},
        {"code out of range", "METRICS1\nf1.bmp\n0\n65536 0 0 8 16\n"},
        {"unknown kind", "METRICS4\n"},
        {"kind without its line feed", "METRICS1"},
        {"empty file", ""},
        {"cell height 2", "METRICS2\nc2.bmp\n0\nAB\n"},
        {"grid image outside the folder", "METRICS2\n..\n0\nA\n"},
        {"invalid lead byte", "METRICS2\np0.bmp\n10\n\xFF\n"},
        {"sequence cut short", "METRICS2\np0.bmp\n10\n\xE2\x82"},
        {"grid code above 0xFFFF", "METRICS2\np0.bmp\n10\n\xF0\x90\x80\x80\n"},
        {"outline lead byte", "METRICS3\nx\n \xFF\n"},
        {"outline code above 0xFFFF", "METRICS3\nx\n \xF0\x90\x80\x80\nbegin\nend\n"},
        {"endless line", "METRICS3\n" + std::string(100000, 'x') + "\n"},
    };
    int i = 0;
    for (const Case &c : cases)
    {
        const std::string name = "hostile" + std::to_string(i++);
        WriteText(name + ".met", c.text);
        EXPECT_EQ(Vt2dFontRead(name.c_str()), nullptr) << c.what;
    }
    // Names handed to the reader stay in the font folders too.
    WriteText("ok.met", "METRICS3\n\n");
    for (const char *name : {"../ok", "sub/ok", "sub\\ok", "nothing", ""})
        EXPECT_EQ(Vt2dFontRead(name), nullptr) << name;
    EXPECT_EQ(Vt2dFontRead(nullptr), nullptr);
}
} // namespace
