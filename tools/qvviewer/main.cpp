// The level viewer: the whole program (shell, manager, scene) with the
// viewer's mode (ViewerMode.h) in the first-mode hook. Run it in an
// installation's System folder (or anywhere when the registry names the
// installation).
//
//   qvviewer [--level DIR] [--cycle-cameras SECONDS] [--debug] [--frames N --shot FILE]
//     --level DIR              the level folder to show
//     --cycle-cameras SECONDS  follow the rig, the next camera every SECONDS
//     --debug                  the debug overlay on
//     --clone-driver N         N clones of the driver (0 to 8) stand beside it
//     --frames N               run N frames at a fixed 1/30 s each, then end; with
//     --shot FILE              the last frame is saved there as a BMP
//
// Keys: C switches between following the rig, the route and free flight; V
// follows the rig with its next camera; F3 switches the debug overlay; R
// tunes to the next radio station; W A S D or the arrows move, Q and E climb
// and sink, the mouse or the gamepad's second stick looks round, the first
// stick moves; Escape ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/Application.h"
#include "framework/Hooks.h"
#include "platform/d3d9/d3d9backend.h"
#include "tools/qvviewer/ViewerMode.h"

namespace
{
viewer::Options g_options;

InteractionMode *MakeViewer(MANAGER *manager, int32_t id, uint32_t flags)
{
    return new viewer::ViewerMode(manager, id, flags, g_options);
}

int Usage(const char *program)
{
    std::fprintf(
        stderr,
        "usage: %s [--level DIR] [--cycle-cameras SECONDS] [--debug] [--clone-driver N] [--frames N [--shot FILE]]\n",
        program);
    return 2;
}
} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--level") && more)
            g_options.level = argv[++i];
        else if (!std::strcmp(argv[i], "--frames") && more)
        {
            char *end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (!end || *end || n <= 0 || n > 1000000)
                return Usage(argv[0]);
            g_options.frames = int32_t(n);
        }
        else if (!std::strcmp(argv[i], "--shot") && more)
            g_options.shot = argv[++i];
        else if (!std::strcmp(argv[i], "--cycle-cameras") && more)
        {
            char *end = nullptr;
            const double seconds = std::strtod(argv[++i], &end);
            if (!end || *end || !(seconds >= 0.1 && seconds <= 3600.0))
                return Usage(argv[0]);
            g_options.cycleSeconds = float(seconds);
        }
        else if (!std::strcmp(argv[i], "--debug"))
            g_options.debug = true;
        else if (!std::strcmp(argv[i], "--clone-driver") && more)
        {
            char *end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (!end || *end || n < 0 || n > 8)
                return Usage(argv[0]);
            g_options.driverClones = int32_t(n);
        }
        else
            return Usage(argv[0]);
    }
    if (!g_options.shot.empty() && g_options.frames <= 0)
        return Usage(argv[0]);
    FindSystemFolder();
    D3d9SetBackendFactory(D3d9GlBackendCreate);
    Hooks().createFirstMode = MakeViewer;
    return ApplicationMain(nullptr);
}
