// The front end's entries of the framework's hook table: the first mode
// (the splash screen), the menus by kind, the current profile, and the
// shut-down of the menus.
#pragma once

struct GameHooks;

void FillFrontEndHooks(GameHooks &hooks);

// Takes the splash, the start menu, the main menu (which saves every
// profile), the credits and the test menu off the stack and deletes them,
// deletes the shared menu scene and clears the current profile.
void DestroyFrontEnd();
