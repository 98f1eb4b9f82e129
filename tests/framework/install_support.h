// A minimal installation made in a scratch folder: Game\System (empty) and
// Game\Data with the menu sounds and the three menu songs, so that a start-up
// finds every file it loads.
#pragma once

#include <filesystem>
#include <string>

#include "platform/sound_test_support.h"
#include "platform/win_test_support.h"

namespace installtest
{
// 1 when every folder and file was made.
inline bool MakeInstallation(const wintest::TempDir &dir)
{
    for (const char *d : {"Game/System", "Game/Data/Sounds/Menu", "Game/Data/Sounds/Stations", "Game/Data/Textures"})
        std::filesystem::create_directories(dir / d);
    for (const char *f : {"Menu/Click-On.wav", "Menu/Click-Off.wav", "Menu/over.wav", "Stations/song0.wav",
                          "Stations/song1.wav", "Stations/song2.wav"})
        if (!soundtest::WriteTone(dir / (std::string("Game/Data/Sounds/") + f), 440.0f, 0.05f))
            return false;
    return wintest::WriteFile(dir / "Game/Data/Sounds/Menu/Over.smx", "smx 1\nvolume 0.5\nlayer 1000 over.wav\n");
}
} // namespace installtest
