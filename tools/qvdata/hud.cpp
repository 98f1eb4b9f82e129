// The game mode's own files: the HUD's sliding frames and jewel, the result
// stamps and the mode's sounds and the people's voices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/qvdata/qvdata.h"

namespace qvdata
{
namespace
{
// A panel: a dark fill under a two-pixel light rim (opaque, so what is drawn
// on it reads the same on any scene).
Picture Panel(int32_t w, int32_t h, const uint8_t fill[3], const uint8_t rim[3])
{
    Picture p = MakePicture(w, h);
    // The whole picture is filled with the rim colour first and the inside painted over it, which
    // leaves the two outermost pixels on each side as the rim.
    p.Fill(0, 0, w, h, rim[0], rim[1], rim[2]);
    p.Fill(2, 2, w - 2, h - 2, fill[0], fill[1], fill[2]);
    return p;
}

// The jewel: a diamond of facets on a clear square.
Picture Jewel()
{
    Picture p = MakePicture(64, 64);
    p.Fill(0, 0, 64, 64, 0, 0, 0, 0);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
        {
            const int32_t dx = std::abs(x - 32), dy = std::abs(y - 32);
            // The sum of the distances across and down gives the diamond: up to 28 from (32, 32),
            // so its tips lie at 4 and 60 and the ground outside stays clear.
            if (dx + dy > 28)
                continue;
            // True in just two opposite quarters, top right and bottom left, so that neighbouring
            // facets differ in shade.
            const bool light = (x < 32) != (y < 32);
            p.Set(x, y, light ? 120 : 40, light ? 230 : 170, light ? 255 : 220);
        }
    return p;
}

// The stamp's colour: a hue of its own, full and bright.
void StampColour(size_t index, size_t count, uint8_t rgb[3])
{
    // Spreads the stamps evenly round the colour circle, cut into six sectors. For index 6 of 24,
    // h is 1.5: sector 1 with f = 0.5, so down is 137.5 and the colour comes out as 137, 235, 40.
    // A count of zero is taken as one to keep the division valid.
    const float h = 6.0f * float(index) / float(std::max<size_t>(count, 1));
    const int32_t sector = int32_t(h) % 6;
    const float f = h - std::floor(h);
    const float v = 235.0f, lo = 40.0f, down = v - (v - lo) * f, up = lo + (v - lo) * f;
    // One row per sector; each ends on the colour the next begins with, and the last leads back to
    // the first, so the hues run on without a jump.
    const float table[6][3] = {{v, up, lo}, {down, v, lo}, {lo, v, up}, {lo, down, v}, {up, lo, v}, {v, lo, down}};
    for (int i = 0; i < 3; ++i)
        rgb[i] = uint8_t(table[sector][i]);
}

// A stamp: its word in the fonts' glyphs, centred on one or two lines (split
// at the space nearest the middle when one is too wide), inside a rim, all
// in its colour on a clear ground.
Picture Stamp(const char *word, const uint8_t rgb[3])
{
    Picture p = MakePicture(kStampWidth, kStampHeight);
    p.Fill(0, 0, kStampWidth, kStampHeight, 0, 0, 0, 0);
    // Six nested frames, each one pixel thick, make a rim from 4 to 9 pixels in from the edge.
    for (int32_t t = 4; t < 10; ++t)
    {
        p.Fill(t, t, kStampWidth - t, t + 1, rgb[0], rgb[1], rgb[2]);
        p.Fill(t, kStampHeight - t - 1, kStampWidth - t, kStampHeight - t, rgb[0], rgb[1], rgb[2]);
        p.Fill(t, t, t + 1, kStampHeight - t, rgb[0], rgb[1], rgb[2]);
        p.Fill(kStampWidth - t - 1, t, kStampWidth - t, kStampHeight - t, rgb[0], rgb[1], rgb[2]);
    }
    const std::string text = word;
    std::vector<std::string> lines = {text};
    // Leaves 16 pixels free on either side, which keeps the word 6 clear of the rim.
    const int32_t inner = kStampWidth - 32;
    // A letter takes 6 columns, five of glyph and one of gap. A word that would not fit on one
    // line at scale 3 is split if it has a space; otherwise it stays whole and gets a smaller
    // scale below.
    if (int32_t(text.size()) * 6 * 3 > inner)
    {
        size_t best = std::string::npos;
        // On a tie the earlier space wins. OUT OF MONEY has its middle at 6 and spaces at 3 and 6,
        // so a split gives OUT OF and MONEY.
        for (size_t i = text.find(' '); i != std::string::npos; i = text.find(' ', i + 1))
            if (best == std::string::npos || std::abs(int(i) - int(text.size() / 2)) < std::abs(int(best) - int(text.size() / 2)))
                best = i;
        if (best != std::string::npos)
            lines = {text.substr(0, best), text.substr(best + 1)};
    }
    // Starts at 1 so that an empty word cannot make the scale's division one by zero.
    size_t longest = 1;
    for (const std::string &l : lines)
        longest = std::max(longest, l.size());
    // The largest whole scale, at most 5, at which the longest line fits the width and all lines
    // fit the height less 20 at top and bottom. A line counts 9 rows, 7 of glyph and 2 of gap. The
    // scale never drops below 1, even if the text is then too big.
    const int32_t scale =
        std::max(1, std::min({5, inner / (int32_t(longest) * 6), (kStampHeight - 40) / (int32_t(lines.size()) * 9)}));
    // The gap under the last line is taken off again, so that the visible letters are centred and
    // not their cells; the width below drops its last gap column likewise.
    const int32_t lineHeight = 9 * scale, top = (kStampHeight - lineHeight * int32_t(lines.size()) + 2 * scale) / 2;
    for (size_t n = 0; n < lines.size(); ++n)
    {
        const int32_t width = int32_t(lines[n].size()) * 6 * scale - scale;
        const int32_t x0 = (kStampWidth - width) / 2, y0 = top + int32_t(n) * lineHeight;
        for (size_t c = 0; c < lines[n].size(); ++c)
        {
            // Each glyph is five bytes, one per column from the left, with bit 0 as the top row;
            // each set bit becomes a square of scale by scale pixels.
            const uint8_t *columns = GlyphColumns(lines[n][c]);
            for (int32_t col = 0; col < 5; ++col)
                for (int32_t row = 0; row < 7; ++row)
                    if (columns[col] & (1u << row))
                    {
                        const int32_t x = x0 + (int32_t(c) * 6 + col) * scale, y = y0 + row * scale;
                        p.Fill(x, y, x + scale, y + scale, rgb[0], rgb[1], rgb[2]);
                    }
        }
    }
    return p;
}

// One sound to synthesise. The loop flag has an effect just for .smx names, since WriteSoundFile
// has nowhere to put it for a plain .wav.
struct ModeSoundFile
{
    const char *file; // as the mode opens it
    bool menu;        // Sounds/Menu/ (else Sounds/)
    double hz, seconds, noise;
    bool loop;
};

// An .smx entry also produces a .wav of the same stem beside it, so no two entries in one folder
// may share a stem.
const ModeSoundFile kModeSounds[] = {
    {"bandloop.smx", false, 330.0, 1.0, 0.1, true},   {"vezuddead.wav", false, 200.0, 0.8, 0.3, false},
    {"coin.wav", true, 2200.0, 0.15, 0.0, false},     {"ding.wav", true, 1760.0, 0.3, 0.0, false},
    {"bigboom.smx", true, 55.0, 1.0, 0.9, false},     {"glass.smx", true, 2600.0, 0.3, 0.6, false},
    {"wood.smx", true, 140.0, 0.25, 0.5, false},      {"buzz.wav", true, 110.0, 0.4, 0.2, false},
    {"shiftbeep.wav", true, 1400.0, 0.08, 0.0, false}, {"damagebeep.wav", true, 950.0, 0.12, 0.0, false},
    {"rain.smx", true, 5000.0, 1.0, 1.0, true},       {"jewel.wav", true, 2900.0, 0.4, 0.0, false},
    {"letter.smx", true, 1300.0, 0.2, 0.2, false},    {"hydrant.smx", false, 4000.0, 1.0, 0.9, true},
    {"balcony.smx", false, 180.0, 0.5, 0.6, false},   {"hormone.smx", false, 600.0, 0.5, 0.1, false},
    {"airbrakeset.wav", false, 1500.0, 0.4, 0.9, false}, {"airbrakerel.wav", false, 1200.0, 0.3, 0.9, false},
    {"truckdoorin.wav", false, 250.0, 0.2, 0.5, false}, {"truckdoorout.wav", false, 230.0, 0.2, 0.5, false},
    {"truckcrank.wav", false, 90.0, 0.6, 0.6, false},
};
} // namespace

// The name is the picture's file name and the word is what Stamp draws on it. Position and count
// set the colours in WriteHudFiles, so adding or moving an entry recolours others.
const std::vector<StampInfo> &Stamps()
{
    static const std::vector<StampInfo> stamps = {
        {"gameover", "GAME OVER"},         {"pickupfailed", "PICKUP FAILED"},
        {"pickuppassed", "PICKUP PASSED"}, {"trucklogapproved", "LOG APPROVED"},
        {"trucklogdenied", "LOG DENIED"},  {"bailpaid", "BAIL PAID"},
        {"ticketpaid", "TICKET PAID"},     {"tollpaid", "TOLL PAID"},
        {"evidencerec", "EVIDENCE"},       {"bribe", "BRIBE"},
        {"brokedown", "BROKE DOWN"},       {"cargolost", "CARGO LOST"},
        {"outofmoney", "OUT OF MONEY"},    {"familyjewel", "FAMILY JEWEL"},
        {"cluefound", "CLUE FOUND"},       {"certified", "CERTIFIED"},
        {"losttime", "LOST TIME"},         {"complete", "COMPLETE"},
        {"obst_complete", "COURSE DONE"},  {"obst_failed", "COURSE FAILED"},
        {"deli_complete", "DELIVERED"},    {"deli_failed", "NOT DELIVERED"},
        {"outoftime", "OUT OF TIME"},      {"nogas", "NO GAS"},
    };
    return stamps;
}

bool WriteHudFiles(Tree &tree)
{
    const uint8_t navy[3] = {24, 34, 58}, rim[3] = {170, 180, 200}, dark[3] = {16, 16, 20};
    if (!WritePicture(tree, "Data/Textures/Interface/MapFrame.png", Panel(172, 171, navy, rim)) ||
        !WritePicture(tree, "Data/Textures/Interface/Frame.png", Panel(172, 300, navy, rim)) ||
        !WritePicture(tree, "Data/Textures/Interface/TextBox.png", Panel(400, 80, dark, rim)) ||
        !WritePicture(tree, "Data/Textures/Interface/Jewel.png", Jewel()))
        return false;
    const std::vector<StampInfo> &stamps = Stamps();
    for (size_t i = 0; i < stamps.size(); ++i)
    {
        uint8_t rgb[3];
        StampColour(i, stamps.size(), rgb);
        if (!WritePicture(tree, std::string("Data/Textures/particles/") + stamps[i].name + ".png",
                          Stamp(stamps[i].word, rgb)))
            return false;
    }
    return true;
}

// Writes the wave first, under the file's stem, and for an .smx name also a small text that refers
// to it by bare name, as both lie in the same folder. For rain.smx that means rain.wav and a text
// with the layer rain.wav and the loop line. The name must have an extension, because it is cut at
// its last dot.
bool WriteSoundFile(Tree &tree, const std::string &folder, const std::string &file, double hz, double seconds,
                    double noise, bool loop, Rng &rng)
{
    const size_t dot = file.rfind('.');
    const std::string wav = file.substr(0, dot) + ".wav";
    if (!WriteBlipWav(tree, folder + wav, hz, seconds, noise, rng))
        return false;
    if (file.compare(dot, std::string::npos, ".smx") != 0)
        return true;
    return WriteText(tree, folder + file, "smx 1\nvolume 0.8\nlayer 1000 " + wav + (loop ? "\nloop 1\n" : "\n"));
}

bool WriteModeSounds(Tree &tree)
{
    // One generator, forked from the tree's seed under its own label, is passed by reference
    // through all the sounds in turn, so their order is part of what makes the output repeatable.
    Rng rng = Rng(tree.seed).Fork("modesounds");
    auto write = [&tree, &rng](const std::string &folder, const std::string &file, double hz, double seconds,
                               double noise, bool loop) {
        return WriteSoundFile(tree, folder, file, hz, seconds, noise, loop, rng);
    };
    for (const ModeSoundFile &s : kModeSounds)
        if (!write(s.menu ? "Data/Sounds/Menu/" : "Data/Sounds/", s.file, s.hz, s.seconds, s.noise, s.loop))
            return false;
    // The people's voices: three of each, a lower and a higher pitch.
    for (int32_t i = 0; i < 3; ++i)
        if (!write("Data/Sounds/", "male" + std::to_string(i) + ".smx", 120.0 + 15.0 * i, 0.5, 0.2, false) ||
            !write("Data/Sounds/", "female" + std::to_string(i) + ".smx", 240.0 + 25.0 * i, 0.5, 0.2, false))
            return false;
    return true;
}
} // namespace qvdata
