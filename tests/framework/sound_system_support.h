// A Sounds folder made by code in a scratch folder that is also the current
// directory (so the log and the settings file land there), and a sound
// system started on a loopback device.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "platform/sound_test_support.h"
#include "platform/win_test_support.h"

namespace soundsystemtest
{
inline std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline SndDevice *OpenLoopback() { return SndDeviceOpenLoopback(soundtest::kRate); }
inline SndDevice *OpenNothing() { return nullptr; }

// Any non-null window: the sound system only keeps it.
inline HWND FakeWindow()
{
    static int window;
    return reinterpret_cast<HWND>(&window);
}

class SoundsFolder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        LogInit();
        for (const char *d : {"Sounds", "Sounds/Car", "Sounds/Car/chevy", "Sounds/Menu", "Sounds/Weapons"})
            Folder(d);
        // The fallback engine: layers whose pitch is RPM / 10.
        for (int rpm : {1000, 3000, 6000})
            Tone("Sounds/Car/chevy/e" + std::to_string(rpm) + ".wav", rpm / 10.0f, 0.3f);
        ASSERT_TRUE(wintest::WriteFile(dir / "Sounds/Car/chevy/engine.smx",
                                       "smx 1\nvolume 0.5\nlayer 1000 e1000.wav\nlayer 3000 e3000.wav\n"
                                       "layer 6000 e6000.wav\n"));
        Tone("Sounds/Menu/click.wav", 1000.0f, 0.05f);
        Tone("Sounds/Car/horn.wav", 400.0f, 0.2f);
        Tone("Sounds/Car/brake.wav", 700.0f, 0.2f);
        Tone("Sounds/Over.wav", 300.0f, 0.1f);
        Soundsystem::SetDeviceOpener(OpenLoopback);
    }
    void TearDown() override
    {
        delete system;
        system = nullptr;
        Soundsystem::SetDeviceOpener(nullptr);
        EXPECT_EQ(chdir(oldDir), 0);
    }
    void Folder(const std::string &rel) { ASSERT_EQ(mkdir((dir / rel).c_str(), 0755), 0) << rel; }
    void Tone(const std::string &rel, float hz, float seconds, int32_t channels = 1)
    {
        ASSERT_TRUE(soundtest::WriteTone(dir / rel, hz, seconds, soundtest::kRate, channels)) << rel;
    }
    // A started system over the Sounds folder.
    Soundsystem *Start(int32_t musicOn = 0)
    {
        system = new Soundsystem;
        EXPECT_EQ(system->Create(FakeWindow(), "Sounds", musicOn), 1);
        system->SetSoundOff(0);
        return system;
    }
    std::string LogText() const { return ReadText(dir / "Quorvane.log"); }

    wintest::TempDir dir;
    char oldDir[4096] = {};
    Soundsystem *system = nullptr;
};
} // namespace soundsystemtest
