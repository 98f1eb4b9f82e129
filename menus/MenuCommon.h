// What the front-end menus share: the one empty scene the start menu, the
// main menu, the options menu, the controls screen and the test menu draw
// into (MenuScene), their pre-render and command bodies, the mouse and key
// handling every menu's buttons get, and the system-wide pointers of the
// menus that live until shut-down.
#pragma once

#include <cstdint>

class InteractionMode;

// A menu's Update after it has pushed or switched to another mode itself;
// the game flow does nothing with it.
constexpr int32_t kMenuPushed = 3;
class SCENE;
struct Sprite;

// The menus kept for reuse (the splash, options, controls, log book and clip
// player pointers are the game flow's: framework/GameFlow.h).
extern InteractionMode *g_startMenu;
extern InteractionMode *g_mainMenu;
extern InteractionMode *g_credits;
extern InteractionMode *g_testMenu;

// The shared empty scene, made when missing (a camera and the manager's 2D
// state, no level); null when it cannot be made.
SCENE *MenuScene();
// The scene if it exists, without making one.
SCENE *ExistingMenuScene();
void DeleteMenuScene();
// The release of a screen that owns the shared scene's life (the start, main
// and test menus): its widgets emptied, the shared scene deleted, its scene
// pointer and child list cleared.
void ReleaseMenuScene(InteractionMode *mode);
// A scene of a screen's own (the splash and the credits), made on first use.
SCENE *CreateEmptyScene();

// While the mode is active: its scene camera's raster and depth cleared to
// black. 1.
int32_t MenuPreRender(InteractionMode *mode);
// Mouse smoothing 2, joystick repeat 0, "Command Processed". 1.
int32_t MenuOnCommand(InteractionMode *mode);

// The mouse as every menu takes it: the button under the cursor is the only
// one highlighted and becomes the keyboard selection (with none under it the
// selection loses its highlight); the event goes to the button list. The id
// of the button a release happened on, or -1.
int32_t MenuMouse(InteractionMode *mode, int32_t code, int32_t state);
// A key acting on a button: the selection becomes the id and the key's state
// goes to the button list. True when the list reported a release (the
// button's command then runs).
bool MenuActOnButton(InteractionMode *mode, int32_t id, int32_t state);
// Begins the update of the mode's scene camera for its 2D drawing; false
// (draw nothing) when there is none or it cannot begin. MenuEndDraw draws
// the mouse cursor and ends the update.
bool MenuBeginDraw(InteractionMode *mode);
void MenuEndDraw(InteractionMode *mode);

// A picture of the mode's menu folder ("<Textures>\Menu\<tag>\<name>"), when
// `sprite` holds none yet. A missing file leaves it empty.
void LoadMenuSprite(InteractionMode *mode, Sprite *&sprite, const char *name);
// A picture named under the textures' Menu folder ("Options\Exit").
void LoadSharedMenuSprite(Sprite *&sprite, const char *name);
void FreeSprite(Sprite *&sprite);
