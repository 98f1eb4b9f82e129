// The generated sample installation for the benchmarks that run on it: the
// generator writes the whole tree once per program into a scratch folder
// (before any engine of the program starts: the generator runs its own), and
// a manager is started in its System folder as the program would be, on the
// recording backend or on OpenGL.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "framework/Hooks.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/input/dinput.h"
#include "platform/win/window.h"
#include "tools/qvdata/qvdata.h"

namespace benchinstall
{
struct Sample
{
    qvdata::Tree tree;
    bool ok = false;
    Sample()
    {
        tree.root =
            (std::filesystem::temp_directory_path() / ("qvbench_tree_" + std::to_string(getpid())))
                .string();
        std::filesystem::remove_all(tree.root);
        ok = qvdata::GenerateTree(tree);
        if (!ok)
            std::fprintf(stderr, "the sample tree was not generated: %s\n", tree.error.c_str());
    }
    ~Sample() { std::filesystem::remove_all(tree.root); }
    std::string Path(const std::string &relative) const { return tree.Path(relative); }
    // The sample level's folder as the engine names it (ending in a separator).
    std::string LevelFolder() const
    {
        return Path(std::string("Data/Levels/") + qvdata::kLevelName) + "\\";
    }
};

inline const Sample &TheSample()
{
    static const Sample sample;
    return sample;
}

inline LRESULT WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProc(w, m, wp, lp);
}

// A manager started in the sample's System folder on an 800 x 600 window, on
// the OpenGL backend when `gl` is set (else the recording one), with input
// from the scripted backend and `firstMode` in the first-mode hook (none:
// an empty mode stack). Null, with a line on stderr, when it did not start.
inline MANAGER *StartManager(bool gl, InteractionMode *(*firstMode)(MANAGER *, int32_t, uint32_t))
{
    const Sample &sample = TheSample();
    if (!sample.ok)
        return nullptr;
    if (chdir(sample.Path("System").c_str()) != 0)
    {
        std::perror("chdir");
        return nullptr;
    }
    LogInit();
    DiUseScriptedBackend(1);
    WNDCLASS wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "QvBenchInstall";
    RegisterClass(&wc);
    HWND window = CreateWindow("QvBenchInstall", "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                               nullptr, nullptr, nullptr, nullptr);
    ResetHooks();
    Hooks().createFirstMode = firstMode;
    D3d9SetBackendFactory(gl ? D3d9GlBackendCreate : nullptr);
    MANAGER *manager = new MANAGER();
    g_manager = manager;
    if (!window || !manager->Init(window, nullptr))
    {
        std::fprintf(stderr, "the manager did not start on the sample tree\n");
        delete manager;
        g_manager = nullptr;
        return nullptr;
    }
    return manager;
}
// A manager started on OpenGL by StartManager, kept when `loaded(first mode)`
// says its first mode loaded the sample level (else let go: null), with the
// renderer it runs on printed.
template <class Loaded> MANAGER *StartGlManager(InteractionMode *(*firstMode)(MANAGER *, int32_t, uint32_t),
                                                Loaded loaded)
{
    MANAGER *m = StartManager(true, firstMode);
    if (m && !loaded())
    {
        std::fprintf(stderr, "the first mode did not load the sample level\n");
        delete m;
        m = g_manager = nullptr;
    }
    if (m)
        std::printf("GL renderer: %s; llvmpipe threads: LP_NUM_THREADS=%s\n",
                    reinterpret_cast<const char *>(glGetString(GL_RENDERER)), std::getenv("LP_NUM_THREADS"));
    return m;
}

// A program's benchmarks, three repetitions unless the command line says
// otherwise, in a headless environment set before any engine starts (video
// and audio, llvmpipe's rasteriser threads pinned to `llvmpipeThreads` unless
// set already).
inline void RunBenchmarks(int argc, char **argv, const char *llvmpipeThreads)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LP_NUM_THREADS", llvmpipeThreads, 0);
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=3";
    if (argc == 1)
        args.push_back(repetitions);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
} // namespace benchinstall
