// The driver's log book's pictures under Data/Textures/Menu/DRIVERLOG (its
// pages, the maps, the story notes and sheets, the truck inspection, the air
// map and its plane, and the buttons), and the story clips under Data/Video.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/video/vpwrite.h"
#include "tools/qvdata/qvdata.h"

namespace qvdata
{
namespace
{
struct Ink
{
    uint8_t r, g, b;
};
constexpr Ink kPaper = {232, 224, 196}, kLine = {170, 160, 130}, kHead = {120, 30, 30}, kText = {40, 40, 40},
              kMapGround = {70, 110, 70}, kStreet = {200, 200, 190}, kHighway = {230, 170, 60};

// Fill's right and bottom edges are exclusive, so 0, 0, w, h covers the whole picture. The alpha
// is left at Fill's default; Plane is the one that passes its own.
Picture Ground(int32_t w, int32_t h, Ink c)
{
    Picture p = MakePicture(w, h);
    p.Fill(0, 0, w, h, c.r, c.g, c.b);
    return p;
}

void Write(Picture &p, int32_t x, int32_t y, const std::string &text, int32_t scale, Ink c)
{
    PaintText(p, x, y, text, scale, c.r, c.g, c.b);
}

// Only x is centred: it names the middle of the text, while y goes through to Write unchanged. An
// odd width rounds down in the halving.
void Centre(Picture &p, int32_t x, int32_t y, const std::string &text, int32_t scale, Ink c)
{
    Write(p, x - TextWidth(text, scale) / 2, y, text, scale, c);
}

// The four bars lie inside the rectangle and overlap at the corners, so the outer size stays x1 -
// x0 by y1 - y0 whatever the thickness. TownMap and Note allow for this when they work out their
// corners.
void Box(Picture &p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thick, Ink c)
{
    p.Fill(x0, y0, x1, y0 + thick, c.r, c.g, c.b);
    p.Fill(x0, y1 - thick, x1, y1, c.r, c.g, c.b);
    p.Fill(x0, y0, x0 + thick, y1, c.r, c.g, c.b);
    p.Fill(x1 - thick, y0, x1, y1, c.r, c.g, c.b);
}

// A page of the book: paper, a border and its title.
Picture Page(const std::string &title)
{
    Picture p = Ground(800, 600, kPaper);
    Box(p, 20, 20, 780, 510, 4, kLine);
    Centre(p, 400, 40, title, 4, kHead);
    return p;
}

// The status page: a caption above each field the log prints.
Picture LogPage()
{
    Picture p = Page("DRIVER'S LOG");
    const struct
    {
        // The middle of the caption, since these points go to Centre, and the y handed on to
        // PaintText.
        int32_t x, y;
        const char *caption;
    } fields[] = {{277, 195, "NAME"},  {550, 195, "LICENCE"}, {119, 255, "EMPLOYER"}, {277, 255, "JOB"},
                  {435, 255, "DONE"},  {586, 255, "FAILED"},  {119, 305, "HITS"},     {277, 305, "BUSTS"},
                  {435, 305, "FINES"}, {586, 305, "MONEY"}};
    for (const auto &f : fields)
        Centre(p, f.x, f.y, f.caption, 2, kHead);
    return p;
}

// A table page: the column heads over ruled rows.
Picture Table(const std::string &title, const std::vector<std::pair<int32_t, const char *>> &heads, int32_t top,
              int32_t step)
{
    Picture p = Page(title);
    for (const auto &h : heads)
        Write(p, h.first, top - 24, h.second, 2, kHead);
    // Six rules bound five rows. With top 229 and step 33 the first rule starts at y 223 and the
    // last at 388, each two pixels high, and the heads are written at 205.
    for (int32_t i = 0; i <= 5; ++i)
        p.Fill(80, top - 6 + step * i, 720, top - 4 + step * i, kLine.r, kLine.g, kLine.b);
    return p;
}

// The town as the level lays it out: the street grid and the highway loop
// round it, north up, fitted into the map's 480 x 400.
Picture TownMap()
{
    Picture p = Ground(480, 400, kMapGround);
    // World coordinates of the highway's outer edges, the same for both axes. The low side is
    // measured from 0 and the high side from kTownMax.
    const float lo = -kHighwayOffset - kHighwayHalfWidth, hi = kTownMax + kHighwayOffset + kHighwayHalfWidth;
    // The whole span becomes 380 pixels, which leaves 10 above and below in the 400 high picture
    // and 50 on either side in the 480 wide one. The offsets in px and py are these margins.
    const float scale = 380.0f / (hi - lo);
    auto px = [&](float v) { return static_cast<int32_t>(50.0f + (v - lo) * scale); };
    auto py = [&](float v) { return static_cast<int32_t>(10.0f + (v - lo) * scale); };
    // Half a street's width in pixels. The cast rounds down, and the added 1 keeps a street
    // visible even where the scaled width falls below one pixel.
    const int32_t street = static_cast<int32_t>(kHalfStreet * scale) + 1;
    // One street more than there are blocks, because the grid is closed on both sides. Each pass
    // draws one street along either axis at the same coordinate.
    for (int32_t i = 0; i <= kBlocks; ++i)
    {
        const float c = static_cast<float>(i) * kPitch;
        p.Fill(px(c) - street, py(kTownMin), px(c) + street, py(kTownMax), kStreet.r, kStreet.g, kStreet.b);
        p.Fill(px(kTownMin), py(c) - street, px(kTownMax), py(c) + street, kStreet.r, kStreet.g, kStreet.b);
    }
    const float h0 = -kHighwayOffset, h1 = kTownMax + kHighwayOffset;
    const int32_t lane = static_cast<int32_t>(kHighwayHalfWidth * scale) + 1;
    // Box draws inwards from its corners, so they are pushed out by half the road's width and the
    // thickness is the full width. With lane 3 the band runs from 3 pixels outside the loop's
    // centre line to 3 inside. Drawn after the streets, it covers them where they meet.
    Box(p, px(h0) - lane, py(h0) - lane, px(h1) + lane, py(h1) + lane, 2 * lane, kHighway);
    Write(p, 8, 8, "TOWN", 2, kText);
    return p;
}

// The number tints the ground so that the areas differ: area 1 has red 80 and blue 110, area 5 red
// 160 and blue 70. From 10 on, red would pass 255 and wrap in its byte.
Picture AreaMap(int32_t i)
{
    Picture p = Ground(480, 400, {static_cast<uint8_t>(60 + 20 * i), 100, static_cast<uint8_t>(120 - 10 * i)});
    for (int32_t k = 0; k < 6; ++k)
        p.Fill(40 + 70 * k, 20, 48 + 70 * k, 380, kStreet.r, kStreet.g, kStreet.b);
    Centre(p, 240, 180, "AREA " + std::to_string(i), 4, kText);
    return p;
}

// Note 0 is the evidence page with an empty frame; the other numbers get a line of text instead.
Picture Note(int32_t i)
{
    Picture p = Page("NOTES " + std::to_string(i));
    if (i == 0)
    {
        // The outer box is 416 x 316; its 8 pixel border leaves exactly 400 x 300 clear, from
        // (130, 195) to (530, 495). A change to the thickness has to move the corners too.
        Box(p, 122, 187, 538, 503, 8, kText); // the frame of the 400 x 300 photograph
        Centre(p, 400, 150, "EVIDENCE", 3, kHead);
    }
    else
        Centre(p, 400, 250, "STORY NOTE " + std::to_string(i), 3, kText);
    return p;
}

// StorySheet indexes this directly with the number in the file's name, so the order decides which
// job Stromboli0 to Stromboli8 show, and an index outside 0..8 would read past the array.
const char *const kStoryJobs[9] = {"NUMBERS", "ZODE'S VETTE", "DEEP COVER", "PIMPIN", "VENDETTA",
                                   "MAKE A HIT", "MADE MAN",     "RAMPAGE",    "COP KILLA"};

Picture StorySheet(int32_t i)
{
    Picture p = Page("STROMBOLI BROTHERS");
    Write(p, 450, 105, "FOR", 2, kHead);
    p.Fill(470, 145, 630, 147, kText.r, kText.g, kText.b); // the name is printed on this line
    Centre(p, 400, 260, kStoryJobs[i], 4, kText);
    return p;
}

// A truck beside a list of five checks, `checks` of them ticked.
Picture Inspection(int32_t checks, bool denied)
{
    // The denial changes the title and adds the stamp; the ticks still follow `checks`.
    Picture p = Page(denied ? "INSPECTION DENIED" : "TRUCK INSPECTION");
    p.Fill(80, 240, 300, 340, 160, 40, 40);  // trailer
    p.Fill(300, 270, 380, 340, 40, 60, 160); // cab
    for (int32_t x : {110, 250, 340})
        p.Fill(x - 16, 340, x + 16, 372, 20, 20, 20);
    for (int32_t k = 0; k < 5; ++k)
    {
        const int32_t y = 200 + 50 * k;
        Box(p, 460, y, 492, y + 32, 3, kText);
        // The first `checks` boxes from the top are ticked: 0 leaves the list empty and 5 fills
        // it. The tick is inset 6 pixels, clear of the 3 pixel border.
        if (k < checks)
            p.Fill(466, y + 6, 486, y + 26, 40, 150, 40);
    }
    if (denied)
        Centre(p, 400, 420, "DENIED", 6, {200, 20, 20});
    return p;
}

Picture AirMap()
{
    Picture p = Ground(800, 600, {40, 80, 140});
    p.Fill(150, 300, 450, 560, 90, 140, 80); // the coast
    Centre(p, 400, 20, "FLIGHT", 4, {240, 240, 240});
    return p;
}

// The plane: a white cross on clear ground.
Picture Plane()
{
    Picture p = MakePicture(48, 48);
    // The eighth argument is the alpha: zero makes the ground transparent. The later fills leave
    // it out and so take the default.
    p.Fill(0, 0, 48, 48, 0, 0, 0, 0);
    p.Fill(20, 2, 28, 46, 250, 250, 250);
    p.Fill(2, 16, 46, 26, 250, 250, 250);
    p.Fill(12, 38, 36, 44, 250, 250, 250);
    return p;
}

Picture Face(int32_t w, int32_t h, const std::string &word, bool on)
{
    const Ink ground = on ? Ink{250, 200, 60} : Ink{120, 90, 50};
    Picture p = Ground(w, h, ground);
    Box(p, 0, 0, w, h, 2, kText);
    // Double size is kept only if the word leaves at least 8 pixels of the width over; otherwise
    // it drops to single size. Glyphs are taken as 7 pixels high per scale step, so on a 41 high
    // button at scale 2 the text starts at y 13.
    const int32_t scale = TextWidth(word, 2) + 8 <= w ? 2 : 1;
    Write(p, (w - TextWidth(word, scale)) / 2, (h - 7 * scale) / 2, word, scale, kText);
    return p;
}

// The clips: a title card with the clip's name and a square moving across.
struct ClipCard
{
    // Painted once per clip; ClipFrame copies it as the background of every frame.
    Picture card;
};

// The clip writer's callback: fills one frame of packed RGB from the card behind `user`. The card
// must be at least width x height, since its pixels are read without a bounds check.
void ClipFrame(int32_t index, uint8_t *rgb, int32_t width, int32_t height, void *user)
{
    const Picture &card = static_cast<const ClipCard *>(user)->card;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            // The card has four bytes a pixel and its own row width, the frame three bytes and the
            // frame's width, so the two offsets are worked out separately. Alpha is dropped.
            const uint8_t *s = &card.rgba[(size_t(y) * size_t(card.width) + size_t(x)) * 4];
            uint8_t *d = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
        }
    // The square moves 24 pixels a frame: x 40 at frame 0, 280 at frame 10. The loops below cut it
    // off at the right and bottom edges, so late frames may show part of it or none.
    const int32_t x0 = 40 + index * 24, y0 = 420;
    for (int32_t y = y0; y < y0 + 60 && y < height; ++y)
        for (int32_t x = x0; x < x0 + 60 && x < width; ++x)
        {
            uint8_t *d = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
            d[0] = 250, d[1] = 220, d[2] = 40;
        }
}
} // namespace

// Builds the pictures in memory under their names without folder or extension, then writes them in
// one loop that stops at the first failure. The names must be unique, as they become the paths.
bool WriteDriverLogPictures(Tree &tree)
{
    const std::string folder = "Data/Textures/Menu/DRIVERLOG/";
    std::vector<std::pair<std::string, Picture>> pictures;
    pictures.emplace_back("Log", LogPage());
    Picture strip = Ground(700, 40, {60, 40, 30});
    Centre(strip, 350, 12, "LOADING", 2, {240, 220, 180});
    pictures.emplace_back("Loading", strip);
    pictures.emplace_back("Routes", Table("VIEUX CARRE' ROUTES", {{96, "DROPS"}, {180, "CARGO"}, {410, "TIME"},
                                                                  {532, "PAY"}},
                                          229, 33));
    pictures.emplace_back("Hauls", Table("AAA FREIGHT HAULS", {{100, "TIME"}, {174, "PAY"}, {236, "CARGO"},
                                                               {429, "DESTINATION"}},
                                         210, 37));
    pictures.emplace_back("Map", Page("MAPS"));
    pictures.emplace_back("Other", Page("NOTES"));
    pictures.emplace_back("Map0", TownMap());
    // Starts at 1 because Map0 is the town map above.
    for (int32_t i = 1; i < 6; ++i)
        pictures.emplace_back("Map" + std::to_string(i), AreaMap(i));
    for (int32_t i = 0; i < 9; ++i)
    {
        pictures.emplace_back("Other" + std::to_string(i), Note(i));
        pictures.emplace_back("Stromboli" + std::to_string(i), StorySheet(i));
    }
    for (int32_t i = 0; i < 6; ++i)
        pictures.emplace_back("Inspect" + std::to_string(i), Inspection(i, false));
    // Four of the five checks are ticked, so the denied page shows the last one open.
    pictures.emplace_back("Denied", Inspection(4, true));
    pictures.emplace_back("Airmap", AirMap());
    pictures.emplace_back("Plane", Plane());
    const struct
    {
        const char *name, *word;
        int32_t w, h;
    } buttons[] = {{"Manifest", "JOB", 85, 41}, {"Log", "LOG", 85, 41},       {"Map", "MAP", 85, 41},
                   {"Other", "NOTES", 85, 41},  {"Return", "BACK", 85, 41},   {"Up", "UP", 64, 64},
                   {"Down", "DOWN", 64, 64},    {"Map0", "TOWN", 128, 32},    {"Map1", "AREA 1", 128, 32},
                   {"Map2", "AREA 2", 128, 32}, {"Map3", "AREA 3", 128, 32},  {"Map4", "AREA 4", 128, 32},
                   {"Map5", "AREA 5", 128, 32}};
    // Each button gives two files that differ only in ground colour. The suffix keeps them apart
    // from pages of the same name, such as Map0 and Map0-Off.
    for (const auto &b : buttons)
    {
        pictures.emplace_back(std::string(b.name) + "-Off", Face(b.w, b.h, b.word, false));
        pictures.emplace_back(std::string(b.name) + "-On", Face(b.w, b.h, b.word, true));
    }
    for (const auto &p : pictures)
        if (!WritePicture(tree, folder + p.first + ".png", p.second))
            return false;
    return true;
}

bool WriteStoryClips(Tree &tree)
{
    // The clip writer gets a bare path and doesn't pass through WriteBytes, which would have made
    // the folder.
    if (!MakeFolder(tree, "Data/Video"))
        return false;
    const struct
    {
        const char *file, *title;
        Ink ground;
        float tone;
    } clips[] = {{"Swamp", "SWAMP", {30, 70, 40}, 330.0f},      {"Office", "OFFICE", {70, 50, 30}, 392.0f},
                 {"FBI", "FBI", {20, 30, 70}, 440.0f},          {"ZodeJail", "ZODE JAIL", {60, 60, 60}, 262.0f},
                 {"VezudJail", "VEZUD JAIL", {50, 50, 70}, 294.0f}, {"Fed Death", "FED DEATH", {70, 10, 10}, 220.0f}};
    for (const auto &c : clips)
    {
        // The spec below holds this card's address, so the card must stay alive until VpWriteClip
        // returns.
        ClipCard card{Ground(kClipWidth, kClipHeight, c.ground)};
        Centre(card.card, kClipWidth / 2, 200, c.title, 10, {240, 240, 240});
        VpClipSpec spec = {kClipWidth, kClipHeight, kClipFrames, kClipFps, 22050, c.tone, ClipFrame, &card};
        const std::string relative = std::string("Data/Video/") + c.file + ".bik";
        if (VpWriteClip(tree.Path(relative).c_str(), &spec) != 1)
            return tree.Fail("the clip writer failed on " + relative);
        // Adds the clip to the tree's totals, which WriteBytes does for other files, and fails if
        // the file isn't there.
        if (!CountFile(tree, relative))
            return false;
    }
    return true;
}
} // namespace qvdata
