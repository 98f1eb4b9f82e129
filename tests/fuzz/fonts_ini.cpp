// The Data folder's Fonts.ini as the text manager reads it when the 2D half
// starts: entries Font0..Font6 naming a font of the Fonts folder (names that
// would leave it are refused) and its spacing. Every font made is drawn with
// a string (outlined and rotated as the menus draw), then the text manager
// is destroyed.
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/Manager.h"
#include "framework/TextManager.h"
#include "tests/fuzz/image_seeds.h"
#include "tests/fuzz/toolkit_seeds.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace
{
void Text(const std::string &path, const char *text)
{
    qvfuzz::WriteFile(path, reinterpret_cast<const uint8_t *>(text), std::strlen(text));
}

void AfterStart()
{
    VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite);
    const std::string top = qvfuzz::WorkDir();
    std::filesystem::create_directories(top + "/Data");
    std::filesystem::create_directories(top + "/Textures/Fonts");
    qvfuzz::WriteFile(top + "/Textures/Fonts/small.bmp",
                      qvfuzz::WrittenImage(VtBMPImageWrite, "small.bmp", 64, 64, 32));
    Text(top + "/Textures/Fonts/small.met", "METRICS1\nsmall.bmp\n12\n65 0 0 8 16\n66 8 0 24 16\n");
    Text(top + "/Textures/Fonts/outline.met",
         "METRICS3\nx\n A\nbegin\nmoveto 0 0\nlineto 0.25 1\nlineto 0.5 0\nclosepath\nend\n");
    qvfuzz::Open2dToolkit();
    // The manager's folders, as the game's start sets them; its 2D half
    // (brushes, cursor) is not started: null brushes draw flat white.
    // Kept to the end of the process, as the game's is.
    static MANAGER *manager = new MANAGER();
    std::snprintf(manager->dataFolder, kManagerFolder, "%s/Data", top.c_str());
    std::snprintf(manager->texturesFolder, kManagerFolder, "%s/Textures", top.c_str());
    manager->screenWidth = 800;
    manager->screenHeight = 600;
    g_manager = manager;
    const std::string fonts = top + "/Textures/Fonts/";
    Vt2dFontSetPath(fonts.c_str());
}

bool Run(const uint8_t *data, size_t size)
{
    qvfuzz::WriteFile(qvfuzz::WorkDir() + "/Data/Fonts.ini", data, size);
    TEXT_MANAGER *text = new TEXT_MANAGER(nullptr);
    bool any = false;
    for (int32_t i = 0; i < kTextFonts; ++i)
    {
        any = any || (text->fonts[i] && text->fonts[i]->font);
        text->DisplayText(10, 20 * i, "AB A", i, 1, kTextCentre, i % 2 ? 0 : -1, i == 3 ? 30.0f : 0.0f);
        text->DisplayNumber(700, 20 * i, -45, i, 2, kTextRight, -1);
    }
    delete text;
    return any;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    const char *const texts[][2] = {
        {"seven-fonts", "[Font0]\nFile=small\nSpace=0.0f\n[Font1]\nFile=outline\nSpace=0.25\n[Font2]\nFile=small\n"
                        "[Font3]\nFile=small\n[Font4]\nFile=outline\n[Font5]\nFile=..\\Fonts\\small\n"
                        "[Font6]\nFile=missing\n"},
        {"one-font-crlf", "; fonts of the menus\r\n[Font0]\r\nFile=small\r\nSpace=-0.1\r\n"},
    };
    qvfuzz::TextSeeds(out, texts);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"fonts_ini", true, nullptr, AfterStart, Run, MakeSeeds};
