/*
 * Draws strings and numbers with the engine's 2D font calls, turning top-left screen pixels into
 * coordinates that grow upwards. The TEXT_MANAGER constructor builds the Fonts.ini path in a
 * buffer shared by this source before it makes the fonts, because each FONT reads its entry
 * through that path. DisplayNumber formats its digits for DisplayText, which picks the font, gets
 * brushes from the global manager and ends in Show. A font that failed to load keeps its slot and
 * its text is skipped.
 */
#include "framework/TextManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/Manager.h"
#include "framework/Observers.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/2d/vt2d.h"

namespace
{
char g_fontsIni[kManagerFolder + 16];

// A font name from Fonts.ini must stay inside the Fonts folder.
bool IsPlainName(const char *name)
{
    return !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

// The outline's four offsets, then the face itself.
const float kOffsets[5][2] = {{2, 2}, {-2, -2}, {2, -2}, {-2, 2}, {0, 0}};

// Draws the string once, or five times with an outline: four copies in the outline brush shifted
// by 2 units on both axes, then the face at offset 0,0. The face must come last to lie over the
// copies; without an outline the loop starts at 4.
void Show(Vt2dFont *font, const char *text, float h, float ax, float ay, Vt2dBrush *colour,
          Vt2dBrush *outline, bool outlined)
{
    for (int i = outlined ? 0 : 4; i < 5; ++i)
    {
        VnV2d anchor = {ax + kOffsets[i][0], ay + kOffsets[i][1]};
        Vt2dFontShow(font, text, h, &anchor, i < 4 ? outline : colour);
    }
}

Vt2dBrush *Brush(int32_t colour) { return g_manager ? g_manager->GetBrush(colour) : nullptr; }
} // namespace

const char *GetFontsIniPath() { return g_fontsIni; }

FONT::FONT(int32_t i)
{
    index = i;
    Load(i);
}

FONT::~FONT()
{
    if (font)
        Vt2dFontDestroy(font);
    font = nullptr;
    file[0] = '\0';
    index = 0;
}

int32_t FONT::Load(int32_t i)
{
    char section[32];
    std::snprintf(section, sizeof section, "Font%i", i);
    GetPrivateProfileString(section, "File", "", file, 257, g_fontsIni);
    // The old font goes before the new one is read, so a reload that fails leaves font null, which
    // DisplayText tests before drawing.
    if (font)
        Vt2dFontDestroy(font);
    font = nullptr;
    if (file[0] && IsPlainName(file))
        font = Vt2dFontRead(file);
    if (!font)
    {
        Log("No Font %s", file);
        return 0;
    }
    char value[17];
    GetPrivateProfileString(section, "Space", "0.0f", value, sizeof value, g_fontsIni);
    // Parsing stops at the first unusable character, so the default "0.0f" reads as 0.
    space = std::strtof(value, nullptr);
    Vt2dFontSetIntergapSpacing(font, space);
    Log("FONT::Loaded Font %s", file);
    return 1;
}

TEXT_MANAGER::TEXT_MANAGER(SCENE *s) : scene(s)
{
    const char *data = g_manager ? g_manager->dataFolder : "";
    const char *textures = g_manager ? g_manager->texturesFolder : "";
    const int n = std::snprintf(g_fontsIni, sizeof g_fontsIni, "%s\\Fonts.ini", data);
    if (n < 0 || static_cast<size_t>(n) >= sizeof g_fontsIni)
        g_fontsIni[0] = '\0';
    char image[kManagerFolder + 32], mask[kManagerFolder + 32];
    const int a = std::snprintf(image, sizeof image, "%s\\Fonts\\Carrot.bmp", textures);
    const int b = std::snprintf(mask, sizeof mask, "%s\\Fonts\\CarrotA.bmp", textures);
    if (a > 0 && static_cast<size_t>(a) < sizeof image && b > 0 && static_cast<size_t>(b) < sizeof mask)
        fontRaster = VnRasterRead(image, mask);
    for (int32_t i = 0; i < kTextFonts; ++i)
        fonts[i] = new (std::nothrow) FONT(i);
}

TEXT_MANAGER::~TEXT_MANAGER() { Destroy(); }

void TEXT_MANAGER::Destroy()
{
    if (fontRaster)
        VnRasterDestroy(fontRaster);
    fontRaster = nullptr;
    for (FONT *&f : fonts)
    {
        delete f;
        f = nullptr;
    }
}

void TEXT_MANAGER::DisplayText(int32_t x, int32_t y, const char *text, int32_t font, int32_t colour,
                               int32_t flags, int32_t outlineColour, float angle)
{
    if (!text)
        return;
    if (font < 0 || font >= kTextFonts)
        font = 0;
    if (!fonts[font])
        fonts[font] = new (std::nothrow) FONT(font);
    FONT *f = fonts[font];
    if (!f)
    {
        Log("ERROR::TEXT_MANAGER:DisplayText: Could not load Font");
        return;
    }
    if (!f->font)
    {
        // Logged once per FONT object, so repeated draws with a missing font don't fill the log.
        if (!f->reported)
            Log("TEXT_MANAGER:DisplayText: Font %i has no font to draw with", font);
        f->reported = 1;
        return;
    }
    int32_t w = 0, screenH = 0;
    MANAGER::GetCurrentScreenSize(&w, &screenH);
    const float h = Vt2dFontGetHeight(f->font);
    // Flips y and allows for the text height: with a screen height of 600, y 100 and font height
    // 20, ay is 600 - (16 + 100) = 484.
    const float ay = static_cast<float>(screenH) - (0.8f * h + static_cast<float>(y));
    Vt2dBrush *face = Brush(colour);
    Vt2dBrush *outline = Brush(outlineColour);
    const bool outlined = outlineColour != -1;
    if (Observers().textDrawn)
        Observers().textDrawn(x, y, text, font);
    if (angle == 0.0f)
    {
        float ax = static_cast<float>(x);
        // ax is the left edge of the text: for x 400 and a width of 100, kTextRight gives 300 and
        // kTextCentre 350.
        if (flags & (kTextRight | kTextCentre))
        {
            const float width = Vt2dFontGetStringWidth(f->font, text, h);
            if (flags & kTextRight)
                ax -= width;
            if (flags & kTextCentre)
                ax -= 0.5f * width;
        }
        Show(f->font, text, h, ax, ay, face, outline, outlined);
        return;
    }
    // The origin moves to the text's point and Show draws at 0,0, so the outline offsets turn with
    // the text. The alignment flags have no effect on this path. The pop gives the caller its
    // matrix back.
    Vt2dCTMPush();
    Vt2dCTMSetIdentity();
    Vt2dCTMTranslate(static_cast<float>(x), ay);
    Vt2dCTMRotate(angle);
    Show(f->font, text, h, 0.0f, 0.0f, face, outline, outlined);
    Vt2dCTMPop();
}

void TEXT_MANAGER::DisplayNumber(int32_t x, int32_t y, int32_t number, int32_t font, int32_t colour,
                                 int32_t flags, int32_t outlineColour)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    DisplayText(x, y, text, font, colour, flags, outlineColour, 0.0f);
}
