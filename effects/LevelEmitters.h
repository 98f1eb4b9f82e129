// The sources and bursts the scene and the level's objects start through
// the hook table: a shot's sparks and bullet hole, a shot person's blood,
// the rain on the camera and the level's tagged hydrants, flames, chimneys
// and torches.
#pragma once

#include <cstdint>

class OBJECT;
class SCENE;
struct VnFrame;
struct VpAtomic;

// Impact sparks at the point and a black bullet hole half a unit off the
// surface along its normal.
void GunShotWorld(SCENE *scene, const float point[3], const float normal[3]);
// Blood from the person's frame at the hit point's height for ten seconds,
// while the person's word `value` points at stays set.
void GunShotPerson(SCENE *scene, VnFrame *frame, const float point[3], const float direction[3], void *value);
// The rain source on the game camera's frame, fed by the fog fade's level
// (a second start replaces the first).
void StartRain(SCENE *scene);
// The source a tagged atomic of the object's model asks for: kind 38, 42
// or 43 fixed where it stands, 44 riding on its frame with the phase.
void AddLevelEmitter(int32_t kind, VpAtomic *atomic, OBJECT *owner, int32_t phase);
