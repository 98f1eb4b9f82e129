// The front end's pictures: every screen a flat colour of its own with its
// name in large letters and the words a player reads there, painted with the
// fonts' glyph table; the widgets' faces in the sizes the menus place them.
#include <string>
#include <vector>

#include "tools/qvdata/qvdata.h"

namespace qvdata
{
namespace
{
// Carries no alpha: coverage is a separate argument of Plain, so one colour serves both solid and
// clear pictures.
struct Colour
{
    uint8_t r, g, b;
};

// The screens' grounds (the menu tests look for them at (4, 4)).
constexpr Colour kTitleGround = {20, 30, 90}, kInfoGround = {20, 80, 40}, kStartGround = {90, 30, 30},
                 kMainGround = {60, 50, 30}, kOptionsGround = {30, 60, 90}, kCreditsGround = {70, 20, 70};
constexpr Colour kInk = {240, 240, 240}, kGold = {250, 200, 60}, kDark = {25, 25, 28}, kPaper = {235, 228, 205};
constexpr Colour kNewsInk = {30, 30, 30};

// With alpha 0 the result is a clear sheet that keeps its colour values; Pick and Bar start that
// way and paint their visible parts over it.
Picture Plain(int32_t w, int32_t h, Colour c, uint8_t alpha = 255)
{
    Picture p = MakePicture(w, h);
    p.Fill(0, 0, w, h, c.r, c.g, c.b, alpha);
    return p;
}

// x is the left edge of the text and y its top; Centred, Label and Switch work out x from
// TextWidth at the same scale, so both calls must be given the same one.
void Text(Picture &p, int32_t x, int32_t y, const std::string &text, int32_t scale, Colour c)
{
    PaintText(p, x, y, text, scale, c.r, c.g, c.b);
}

// Centres on the whole picture's width. Text wider than the picture would get a negative x, so the
// scale has to suit the longest string.
void Centred(Picture &p, int32_t y, const std::string &text, int32_t scale, Colour c)
{
    Text(p, (p.width - TextWidth(text, scale)) / 2, y, text, scale, c);
}

// A frame of `thick` pixels round the picture.
void Frame(Picture &p, int32_t thick, Colour c)
{
    // Fill takes a first corner and an end corner that is itself left out: for NameBox, 210 high
    // with thick 3, the bottom strip covers rows 207 to 209. The strips overlap at the corners,
    // which does no harm in one colour.
    p.Fill(0, 0, p.width, thick, c.r, c.g, c.b);
    p.Fill(0, p.height - thick, p.width, p.height, c.r, c.g, c.b);
    p.Fill(0, 0, thick, p.height, c.r, c.g, c.b);
    p.Fill(p.width - thick, 0, p.width, p.height, c.r, c.g, c.b);
}

// A full screen: its ground, its name at the top.
Picture Screen(Colour ground, const std::string &title)
{
    // The screen painters' coordinates are pixels of this 800 x 600 ground. The title is 7 * 6 =
    // 42 high and covers rows 24 to 65, so the corner texel at (4, 4) keeps the plain ground
    // colour.
    Picture p = Plain(800, 600, ground);
    Centred(p, 24, title, 6, kInk);
    return p;
}

Picture Title()
{
    Picture p = Screen(kTitleGround, "QUORVANE");
    Centred(p, 240, "TITLE SCREEN", 4, kGold);
    Centred(p, 330, "A TRUCK DRIVING GAME", 3, kInk);
    return p;
}

Picture Info()
{
    Picture p = Screen(kInfoGround, "INFORMATION");
    Centred(p, 110, "DEFAULT KEYS", 4, kGold);
    const char *const lines[][2] = {{"ESCAPE", "PAUSE"},        {"ALT", "DRIVER'S LOG"}, {"M", "MAP"},
                                    {"C", "MANIFEST"},          {"V", "OTHER PAGES"},    {"PRINT SCREEN", "SCREEN SHOT"}};
    int32_t y = 190;
    // Six rows 50 apart put the last at y = 440. The key names start at 140 and their meanings at
    // 440, so a key name has to stay under 300 pixels wide.
    for (const auto &l : lines)
    {
        Text(p, 140, y, l[0], 3, kGold);
        Text(p, 440, y, l[1], 3, kInk);
        y += 50;
    }
    return p;
}

Picture StartBack()
{
    Picture p = Screen(kStartGround, "START MENU");
    Centred(p, 200, "QUORVANE", 8, kGold);
    // The band the four buttons stand in.
    p.Fill(0, 400, 800, 460, kDark.r, kDark.g, kDark.b);
    return p;
}

// The newspapers on the main menu's background, where an open one's page
// is drawn over them.
struct Newspaper
{
    int32_t x, y;
    const char *masthead;
};
// Each position is the top left corner of a 120 x 90 paper, the size of Pick's outline, so a
// change of size must be made in both. The papers do not overlap: the first ends at x = 190 and
// the second starts at 201, ending at 321 before the third at 339.
const Newspaper kNewspapers[3] = {{70, 286, "Vieux Carre'"}, {201, 212, "Stromboli Brothers"}, {339, 187, "AAA Freight"}};

Picture MainBack()
{
    Picture p = Screen(kMainGround, "MAIN MENU");
    for (const Newspaper &n : kNewspapers)
    {
        p.Fill(n.x, n.y, n.x + 120, n.y + 90, kPaper.r, kPaper.g, kPaper.b);
        // The masthead is centred on its paper, not on the screen, so Centred does not fit here.
        // At scale 1 it ends 13 below the paper's top, clear of the rule at 16.
        Text(p, n.x + (120 - TextWidth(n.masthead, 1)) / 2, n.y + 6, n.masthead, 1, kNewsInk);
        p.Fill(n.x + 6, n.y + 16, n.x + 114, n.y + 17, kNewsInk.r, kNewsInk.g, kNewsInk.b);
        // Grey bars stand for lines of print, their right ends stepping in by 0, 12 and 24 for a
        // ragged edge. Row 4, for example, spans n.y + 64 to n.y + 67 and ends at n.x + 100.
        for (int32_t row = 0; row < 6; ++row)
            p.Fill(n.x + 8, n.y + 24 + 10 * row, n.x + 112 - 12 * (row % 3), n.y + 27 + 10 * row, 120, 120, 120);
    }
    // The list column and the tool buttons stand on darker ground.
    p.Fill(548, 100, 792, 490, kDark.r, kDark.g, kDark.b);
    p.Fill(408, 530, 792, 580, kDark.r, kDark.g, kDark.b);
    Text(p, 560, 80, "PROFILES AND JOBS", 1, kInk);
    return p;
}

Picture NameBox()
{
    Picture p = Plain(256, 210, {40, 40, 60});
    Frame(p, 3, kGold);
    return p;
}

Picture Page()
{
    Picture p = Plain(200, 250, kPaper);
    Frame(p, 2, kNewsInk);
    Text(p, (200 - TextWidth("JOBS", 4)) / 2, 14, "JOBS", 4, kNewsInk);
    // The bars' right ends cycle through 186, 166, 146 and 126. The last of the 14 starts at 60 +
    // 13 * 13 = 229 and ends at 233, inside the frame of the 250 high page.
    for (int32_t row = 0; row < 14; ++row)
        p.Fill(14, 60 + 13 * row, 186 - 20 * (row % 4), 64 + 13 * row, 110, 110, 110);
    return p;
}

// A yellow outline, clear inside: the newspaper under the cursor.
Picture Pick()
{
    // The clear texels are gold too, so filtering across the frame's inner edge changes the alpha
    // without mixing in another colour.
    Picture p = Plain(120, 90, kGold, 0);
    Frame(p, 4, kGold);
    return p;
}

// A label face: the word on a ground, the highlighted faces in gold.
Picture Label(int32_t w, int32_t h, const std::string &word, int32_t scale, Colour ground, Colour ink)
{
    Picture p = Plain(w, h, ground);
    // A glyph is 7 * scale high, so the word sits in the middle both ways: the 40 high EXIT face
    // at scale 2 starts it at (40 - 14) / 2 = 13. A face lower than 7 * scale would give a
    // negative y.
    Text(p, (w - TextWidth(word, scale)) / 2, (h - 7 * scale) / 2, word, scale, ink);
    return p;
}

Picture OptionsBack()
{
    Picture p = Screen(kOptionsGround, "OPTIONS");
    const struct
    {
        int32_t x, y;
        const char *word;
    } labels[] = {{34, 164, "MUSIC"}, {34, 233, "SOUND"}, {35, 306, "VIDEO"}, {34, 376, "CONTROLS"},
                  {34, 437, "TRAINING"}, {111, 543, "EXIT"}};
    // Each word is set in from its listed corner: MUSIC at (34, 164) is painted from (44, 176).
    for (const auto &l : labels)
        Text(p, l.x + 10, l.y + 12, l.word, 3, kInk);
    Text(p, 520, 440, "ON", 2, kInk);
    Text(p, 660, 395, "OFF", 2, kInk);
    // The detail slider's three stops.
    Text(p, 340, 290, "LOW", 2, kInk);
    Text(p, 516, 290, "MEDIUM", 2, kInk);
    Text(p, 726, 290, "HIGH", 2, kInk);
    return p;
}

Picture Bar()
{
    Picture p = Plain(399, 44, {0, 0, 0}, 0);
    // The track fills rows 18 to 25, the middle of the 44 rows, which is also the height of
    // Slider.png.
    p.Fill(0, 18, 399, 26, 200, 200, 210);
    for (int32_t x : {0, 199, 398})
        p.Fill(x, 10, x + 1, 34, 200, 200, 210);
    return p;
}

Picture Switch(int32_t w, int32_t h, const std::string &word)
{
    Picture p = Plain(w, h, kGold);
    // The word keeps a fixed distance from the top, unlike in Label, so ON and OFF start at the
    // same height on faces 100 and 160 high.
    Text(p, (w - TextWidth(word, 2)) / 2, 8, word, 2, kNewsInk);
    return p;
}

Picture CreditsBack()
{
    Picture p = Screen(kCreditsGround, "CREDITS");
    const char *const lines[] = {"QUORVANE",
                                 "A TRUCK DRIVING GAME",
                                 "",
                                 "RENDERING ENGINE: VANTOR",
                                 "",
                                 "BUILT WITH SDL2, OPENGL AND LIBEPOXY,",
                                 "OPENAL SOFT, FFMPEG, ODE, LIBPNG AND ZLIB",
                                 "",
                                 "SAMPLE DATA MADE BY ITS OWN GENERATOR"};
    int32_t y = 140;
    // Nine entries 30 apart run from y = 140 to 380, so several more fit above the bottom of the
    // screen.
    for (const char *line : lines)
    {
        Centred(p, y, line, 2, kInk);
        y += 30;
    }
    return p;
}
} // namespace

bool WriteMenuPictures(Tree &tree)
{
    const std::string menu = "Data/Textures/Menu/";
    const Colour cell = {180, 180, 190};
    // Every picture is painted while this table is built, before the first file is written, so
    // they are all in memory together. File names are relative to `menu`.
    const struct
    {
        const char *file;
        Picture picture;
    } pictures[] = {
        {"Splash/QV.png", Title()},
        {"Splash/Info.png", Info()},
        {"STARTMENU/Back.png", StartBack()},
        {"MAINMENU/Back.png", MainBack()},
        {"MAINMENU/NameBox.png", NameBox()},
        {"MAINMENU/NameCell.png", Plain(14, 4, cell)},
        {"MAINMENU/NameCursor.png", Plain(6, 6, kGold)},
        {"MAINMENU/Paper.png", Page()},
        {"MAINMENU/Pick.png", Pick()},
        {"Options/Back.png", OptionsBack()},
        {"Options/Bar.png", Bar()},
        {"Options/Slider.png", Plain(16, 44, kGold)},
        {"Options/Exit.png", Label(70, 40, "EXIT", 2, kGold, kNewsInk)},
        {"Options/Controls-Click.png", Label(320, 42, "CONTROLS", 3, {200, 150, 40}, kNewsInk)},
        {"Options/Controls-On.png", Label(320, 42, "CONTROLS", 3, kGold, kNewsInk)},
        {"Options/On.png", Switch(70, 100, "ON")},
        {"Options/Off.png", Switch(70, 160, "OFF")},
        {"Options/Training.png", Label(444, 64, "TRAINING", 3, kGold, kNewsInk)},
        {"Options/Music.png", Label(300, 44, "MUSIC", 3, kGold, kNewsInk)},
        {"Options/Sound.png", Label(300, 44, "SOUND", 3, kGold, kNewsInk)},
        {"Options/Video.png", Label(300, 44, "VIDEO", 3, kGold, kNewsInk)},
        {"CREDITS/Back.png", CreditsBack()},
    };
    // Stops at the first picture that cannot be written; those before it in the table have been
    // written by then.
    for (const auto &p : pictures)
        if (!WritePicture(tree, menu + p.file, p.picture))
            return false;
    return true;
}
} // namespace qvdata
