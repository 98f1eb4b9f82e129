// What every game mode shares beyond its own object: the camera-editor
// state and the physics tick rule. The job stage, the truck choice and the
// areas are the game flow's globals (framework/GameFlow.h); the cars folder
// is the current-mode view's (objects/CurrentModeView.h).
#pragma once

#include <cstdint>

class SCENE;

// The job's objects folder ("<level>Objects\<kind>\"): the job modes
// write it, the drop loaders and the trailer-point model are read from it.
constexpr int32_t kObjectsFolderSize = 260;
extern char ObjectsFolder[kObjectsFolderSize];

// 0 off, 1 the debug readout, 2 the camera editor.
extern int32_t g_cameraEditorState;

constexpr float kPhysicsTick = 0.01f;
constexpr int32_t kMaxTicksPerFrame = 6;

// The fixed-tick rule: dt is added to the accumulator; while it is above 0
// the scene steps one tick; after the sixth tick of a frame the rest is
// dropped (accumulator 0), otherwise a tick is paid off. The first tick
// runs whenever time is owed, so the accumulator may end below 0 by less
// than a tick. The number of ticks run.
int32_t RunPhysicsTicks(SCENE *scene, float dt, float &accumulator);
