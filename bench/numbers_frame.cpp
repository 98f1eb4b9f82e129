// What the numbers racket adds to a frame: the story's first mission on the
// generated town at 800 x 600 on the OpenGL backend (headless llvmpipe),
// started fresh as the clip player starts it, the driver's log closed as
// Space closes it, so that the set-up scene and then the rails objective
// run. NUMBERS' Update, PreRender and Render (its ticks, scripts, HUD and
// status panel) against the same frames' scene alone
// (bench/mode_frame_support.h). The ratio is mode / scene, of the median
// frame, over the repetitions.
#include <memory>

#include "app/GameHooks.h"
#include "bench/mode_frame_support.h"
#include "framework/GameFlow.h"
#include "menus/MenuServices.h"
#include "missions/Numbers.h"
#include "modes/ModeGlobals.h"

namespace
{
GAMEMODE *g_mode = nullptr;
std::unique_ptr<PlayerProfile> g_profile;

InteractionMode *MakeMode(MANAGER *manager, int32_t id, uint32_t flags)
{
    FillGameHooks(Hooks());
    g_profile.reset(CreatePlayerProfile());
    g_profile->money = 1000;
    SetCurrentProfile(g_profile.get());
    g_jobNumber = 1;
    g_previousArea = -1;
    g_currentArea = 4;
    g_mode = new NUMBERS(manager, id, flags);
    return g_mode;
}

// What closing the log answers (the log itself, a front-end mode, is not
// made here): input unblocked and the set-up scene started.
void CloseLog(GAMEMODE *mode) { mode->OnCommand(101, 0); }
} // namespace

int main(int argc, char **argv)
{
    const int result = modeframe::Main(argc, argv, "numbers_frame", MakeMode, &g_mode, CloseLog);
    SetCurrentProfile(nullptr);
    return result;
}
