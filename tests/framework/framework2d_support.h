// A manager with its 2D half started on an 800 x 600 camera, over a scratch
// installation made by code: Data\Fonts.ini, two bitmap fonts in
// Textures\Fonts, a cursor in Textures\Cursors and button faces in
// Textures\Menu. The folder is also the current directory, so the log lands
// there.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/Manager.h"
#include "framework/Sprite.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "vnsdk/vt2d_test_support.h"

namespace framework2dtest
{
const VnRGBA kWhite = {255, 255, 255, 255};

// 16 pixels high, baseline at 12; 'A' 8 wide, 'B' 16 wide.
const char kSmallFont[] = "METRICS1\nsmall.bmp\n12\n65 0 0 8 16\n66 8 0 24 16\n";
// 32 pixels high; 'A' 16 wide, 'B' 32 wide.
const char kBigFont[] = "METRICS1\nsmall.bmp\n24\n65 0 0 16 32\n66 16 0 48 32\n";

const char kFontsIni[] = "[Font0]\nFile=small\nSpace=0.0f\n"
                         "[Font1]\nFile=big\nSpace=0.25\n"
                         "[Font2]\nFile=small\n"
                         "[Font3]\nFile=small\n"
                         "[Font4]\nFile=small\n"
                         "[Font5]\nFile=..\\Fonts\\small\n" // leaves the folder: refused
                         "[Font6]\nFile=missing\n";

// Points of a capture in 2D user space (origin bottom-left, y up).
struct Box
{
    float left = 1e9f, bottom = 1e9f, right = -1e9f, top = -1e9f;
};

class Manager2D : public vt2dtest::Toolkit<rastertest::WindowedEngine>
{
  protected:
    void SetUp() override
    {
        Toolkit::SetUp();
        if (HasFatalFailure() || !camera)
            GTEST_SKIP() << "no engine";
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        LogInit();
        for (const char *d : {"Data", "Textures", "Textures/Fonts", "Textures/Cursors", "Textures/Menu"})
            std::filesystem::create_directories(folder + d);
        WriteText("Data/Fonts.ini", kFontsIni);
        WriteText("Textures/Fonts/small.met", kSmallFont);
        WriteText("Textures/Fonts/big.met", kBigFont);
        WriteImage("Textures/Fonts/small.bmp", 64, 64, [](int, int) { return kWhite; });
        WriteImage("Textures/Fonts/msmall.bmp", 64, 64, [](int, int) { return kWhite; });
        WriteImage("Textures/Cursors/cursor0.bmp", 16, 16, [](int, int) { return kWhite; });
        manager = new MANAGER();
        g_manager = manager;
        manager->screenWidth = 800;
        manager->screenHeight = 600;
        SetFolder(manager->texturesFolder, "Textures");
        SetFolder(manager->dataFolder, "Data");
    }
    void TearDown() override
    {
        delete manager;
        g_manager = nullptr;
        if (oldDir[0])
        {
            EXPECT_EQ(chdir(oldDir), 0);
        }
        if (!folder.empty())
        {
            for (const char *d : {"Data", "Textures"})
                std::filesystem::remove_all(folder + d);
            std::filesystem::remove(folder + "Quorvane.log");
            std::filesystem::remove(folder + "Karma.log");
            std::filesystem::remove(folder + "Quorvane.ini");
        }
        Toolkit::TearDown();
    }

    void SetFolder(char *out, const char *name)
    {
        std::snprintf(out, kManagerFolder, "%s%s", folder.c_str(), name);
    }

    std::string ReadLog() const
    {
        std::ifstream in(folder + "Quorvane.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Every captured vertex taken back to 2D user space.
    static Box Extent(const std::vector<vt2dtest::Draw> &draws)
    {
        Vt2dCTMPush();
        Vt2dCTMSetIdentity();
        VnMatrix inverse;
        VnMatrixInvert(&inverse, _vt2dCTMGetWorldMatrix());
        Vt2dCTMPop();
        Box b;
        for (const vt2dtest::Draw &d : draws)
            for (const VnIm3DVertex &v : d.vertices)
            {
                const VnV3d p = vt2dtest::Apply(inverse, vt2dtest::Apply(d.matrix, v.objVertex));
                b.left = std::min(b.left, p.x);
                b.right = std::max(b.right, p.x);
                b.bottom = std::min(b.bottom, p.y);
                b.top = std::max(b.top, p.y);
            }
        return b;
    }

    MANAGER *manager = nullptr;
    char oldDir[4096] = {};
};
} // namespace framework2dtest
