// What the base game mode adds to a frame: the free-drive mode on the
// generated town (truck choice 0 on the job stage 4 level) at 800 x 600 on
// the OpenGL backend (headless llvmpipe), the tractor standing at its start.
// GAMEMODE's Update, PreRender and Render (the physics ticks, the driving
// step, the camera, the HUD and the world) against the same frames' scene
// alone (bench/mode_frame_support.h). The ratio is mode / scene, of the
// median frame, over the repetitions.
#include "app/GameHooks.h"
#include "bench/mode_frame_support.h"
#include "framework/GameFlow.h"
#include "modes/GameMode.h"
#include "modes/ModeGlobals.h"

namespace
{
GAMEMODE *g_mode = nullptr;

InteractionMode *MakeMode(MANAGER *manager, int32_t id, uint32_t flags)
{
    // The game's hooks, as the program fills them, and the start the menus
    // give the free drive.
    FillGameHooks(Hooks());
    g_jobNumber = 4;
    g_previousArea = g_currentArea = 0;
    g_truckChoice = 0;
    g_mode = new GAMEMODE(manager, id, flags);
    return g_mode;
}
} // namespace

int main(int argc, char **argv) { return modeframe::Main(argc, argv, "game_mode_frame", MakeMode, &g_mode, nullptr); }
