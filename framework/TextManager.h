// The text manager: strings and numbers at screen pixels (top-left origin, y
// downwards) in the seven fonts listed in the Data folder's "Fonts.ini", in
// one of the manager's twelve colour brushes, aligned, outlined or rotated.
#pragma once

#include <cstdint>

struct Vt2dFont;
struct VnRaster;
class SCENE;

constexpr int32_t kTextFonts = 7;

// Alignment flags.
constexpr int32_t kTextRight = 1;  // the text ends at x
constexpr int32_t kTextCentre = 4; // the text is centred on x

class FONT
{
  public:
    Vt2dFont *font = nullptr; // null when the entry could not be read
    char file[1024] = {};
    int32_t index = 0;
    float space = 0.0f;
    int32_t reported = 0; // a draw with no engine font has been logged

    explicit FONT(int32_t index);
    ~FONT();
    FONT(const FONT &) = delete;
    FONT &operator=(const FONT &) = delete;

    // Reads entry "Font<index>" of Fonts.ini and the font it names. 1 / 0.
    int32_t Load(int32_t index);
};

class TEXT_MANAGER
{
  public:
    SCENE *scene = nullptr;
    VnRaster *fontRaster = nullptr;
    FONT *fonts[kTextFonts] = {};

    // Takes the Fonts.ini path from the current manager's Data folder and
    // the font images from its Textures folder.
    explicit TEXT_MANAGER(SCENE *scene);
    ~TEXT_MANAGER();
    TEXT_MANAGER(const TEXT_MANAGER &) = delete;
    TEXT_MANAGER &operator=(const TEXT_MANAGER &) = delete;

    void Destroy();
    // outlineColour -1: no outline; angle in degrees, 0: not rotated.
    void DisplayText(int32_t x, int32_t y, const char *text, int32_t font, int32_t colour, int32_t flags,
                     int32_t outlineColour, float angle);
    void DisplayNumber(int32_t x, int32_t y, int32_t number, int32_t font, int32_t colour, int32_t flags,
                       int32_t outlineColour);
};

// The Fonts.ini the fonts are read from (set by the text manager).
const char *GetFontsIniPath();
