// The program's entry point: the game layer fills the framework's hook table,
// then the application shell runs the game.
#include "framework/Application.h"
#include "platform/d3d9/d3d9backend.h"

int main()
{
    // The game draws through OpenGL; the recording backend is for tests.
    D3d9SetBackendFactory(D3d9GlBackendCreate);
    // The first mode (the splash screen), the menus and the job modes come
    // with the game layer; until they exist the hook table stays empty and
    // the program ends cleanly after its start-up.
    return ApplicationMain(nullptr);
}
