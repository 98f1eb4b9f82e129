// The program's entry point: the game layer fills the framework's hook table,
// then the application shell runs the game.
#include "app/GameHooks.h"
#include "framework/Application.h"
#include "framework/Hooks.h"
#include "platform/d3d9/d3d9backend.h"

int main()
{
    // The game draws through OpenGL; the recording backend is for tests.
    D3d9SetBackendFactory(D3d9GlBackendCreate);
    // The game layer fills the hook table: the first mode, the menus, the job
    // modes, the effects and the object loaders. Entries it leaves empty log
    // one line and take their fallback.
    FillGameHooks(Hooks());
    return ApplicationMain(nullptr);
}
