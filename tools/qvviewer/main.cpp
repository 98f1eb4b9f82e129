// The level viewer: the whole program (shell, manager, scene) with the
// viewer's mode (ViewerMode.h) in the first-mode hook. Run it in an
// installation's System folder (or anywhere when the registry names the
// installation).
//
//   qvviewer [--level DIR] [--cycle-cameras SECONDS] [--debug] [--frames N --shot FILE]
//     --level DIR              the level folder to show
//     --cycle-cameras SECONDS  follow the rig, the next camera every SECONDS
//     --debug                  the debug overlay on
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

#include "effects/EffectHooks.h"
#include "framework/Application.h"
#include "framework/Hooks.h"
#include "platform/d3d9/d3d9backend.h"
#include "tools/qvviewer/ViewerMode.h"
#include "tools/qvviewer/ViewerOptions.h"

namespace
{
viewer::Options g_options;

InteractionMode *MakeViewer(MANAGER *manager, int32_t id, uint32_t flags)
{
    return new viewer::ViewerMode(manager, id, flags, g_options);
}

int Usage(const char *program)
{
    std::fprintf(stderr, "usage: %s %s\n", program, viewer::kOptionsUsage);
    return 2;
}
} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc;)
    {
        const int taken = viewer::ParseOption(argc, argv, i, &g_options);
        if (taken <= 0)
            return Usage(argv[0]);
        i += taken;
    }
    if (!g_options.shot.empty() && g_options.frames <= 0)
        return Usage(argv[0]);
    FindSystemFolder();
    D3d9SetBackendFactory(D3d9GlBackendCreate);
    FillEffectHooks(Hooks());
    Hooks().createFirstMode = MakeViewer;
    return ApplicationMain(nullptr);
}
