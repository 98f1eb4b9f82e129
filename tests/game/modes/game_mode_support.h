// The game modes' test level: the generated town of seed 1 with the truck
// choice 0 on Level4, the mode loaders empty, and the 2D toolkit and image
// formats the HUD needs. A fixture deletes its mode in ReleaseMode, before
// the level goes.
#pragma once

#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "modes/GameMode.h"
#include "modes/ModeLoaders.h"
#include "tests/tools/generated_level_support.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/png/vtpng.h"

namespace gamemodetest
{
class ModeLevel : public qvdatatest::GeneratedLevel
{
  protected:
    void SetUp() override
    {
        GeneratedLevel::SetUp();
        ResetModeLoaders();
        g_jobNumber = 4;
        g_truckChoice = 0;
        GAMEMODE::s_tickAccumulator = 0.0f;
        // The HUD's paths and brushes live in the 2D toolkit the program opens.
        // The program's image formats, so that the scene starts its 2D half.
        VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite);
        Vt2dOpen(nullptr); // without a camera: the modules open, the device waits
    }
    void TearDown() override
    {
        ReleaseMode();
        ResetModeLoaders();
        delete g_keyMapper;
        g_keyMapper = nullptr;
        Vt2dClose();
        GeneratedLevel::TearDown();
    }
    virtual void ReleaseMode() = 0;
};
} // namespace gamemodetest
