// What the vehicle scenarios share: their printed and logged lines, the
// level they run on, the game mode's physics ticks and the physics kit's
// messages in the log.
#pragma once

#include <string>

class SCENE;

// "<prefix>: <text>" on stdout and in the game log.
void ScenarioSay(const char *prefix, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The level folder (ending in a separator) under `levels` (ending in one):
// `preferred` when it holds `marker` (a path below the level with '/'),
// else the first level that does, else `preferred`.
std::string FindScenarioLevel(const std::string &levels, const std::string &preferred, const char *marker);
// As the game mode steps the physics: a 0.01 s tick whenever time is owed,
// at most six a frame (the rest dropped).
void ScenarioTicks(SCENE *scene, float *accumulator, float dt);
// Whether the game log holds a physics-kit message.
bool LogHasKarmaMessage();
