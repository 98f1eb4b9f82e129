// The game flow: the game's own policy on top of the manager. It makes and
// destroys the system objects and is the manager's game-flow callback: it
// pops finished jobs, deletes the game mode, plays the story's clips and
// starts the next job of the player's career. Menus, job modes and the clip
// player come from the hook table (framework/Hooks.h).
#pragma once

#include <cstdint>

class InteractionMode;

// Update codes the flow acts on.
constexpr int32_t kFlowLeaveToMenu = 6;
constexpr int32_t kFlowLeaveAfterClip = 8;
constexpr int32_t kFlowJailClip = 10;
constexpr int32_t kFlowStoryJail = 11;
constexpr int32_t kFlowNextJob = 12;
constexpr int32_t kFlowDeathClip = 13;

// Career kinds of the player profile.
constexpr int32_t kCareerRoutes = 0;
constexpr int32_t kCareerStory = 1;
constexpr int32_t kCareerHauls = 2;

// The one job or mission mode alive, and the one clip player; the flow owns
// both.
extern InteractionMode *g_gameMode;
extern InteractionMode *g_clipPlayer;
// The menus whose lives end with the system objects.
extern InteractionMode *g_driverLog;
extern InteractionMode *g_controls;
extern InteractionMode *g_options;
extern InteractionMode *g_splash;

// The career values the flow and the game modes share.
extern int32_t g_jobNumber;
extern int32_t g_truckChoice;
extern int32_t g_truckSubChoice;
extern int32_t g_previousArea;
extern int32_t g_currentArea;

// Makes the manager current and gives it the flow as its callback (the
// object loader is the hook table's entry, empty until the game fills it). 1 / 0.
int32_t CreateSystemObjects();
// Deletes the game mode, lets the front end free its menus and save its
// profiles (the hook table's destroyFrontEnd), then deletes the driver's log,
// controls, options, the clip player, the manager and the key mapper, each
// when it exists, clearing each pointer.
void DestroySystemObjects();
// Deletes a mode its owner keeps in `mode`, taking it off the stack first
// wherever it still lies, and clears the pointer.
void DeleteOwnedMode(InteractionMode *&mode);
// Deletes the current game mode (after taking it off the stack). 1.
int32_t DeleteGameMode();
// Deletes the clip player (after taking it off the stack). 1.
int32_t DeleteClipPlayer();
// The manager's game-flow callback: 0 ends the game loop.
int32_t GameFlowExecute(int32_t code, float dt);
