// The steps every mission's cut-scenes share. A scene runs in four phases
// kept in the camera functions' cut-scene flags (phase 1 the active flag,
// phases 2 to 4 the three stages) between fades to black; its actors stand
// in front of the stopped vehicle, play their animations once and are
// retired again. The missions' scene scripts call these with their own
// actors, cameras and closing steps.
#pragma once

#include <cstdint>

#include "vnsdk/src/plcore/bamatrix.h"

class ACTOR;
class CamFunctions;
class GAMEMODE;
class OBJECT;
class VEHICLE;

namespace scenes
{
constexpr float kSceneFade = 2.0f;
// A vehicle this fast or faster holds the scene in its current picture.
constexpr float kSceneHoldMph = 2.0f;

// The phase flags (n from 1 to 4).
bool Phase(const CamFunctions *c, int32_t n);
// Phase n alone set.
void SetPhase(CamFunctions *c, int32_t n);
void ClearPhase(CamFunctions *c, int32_t n);
// The fading-in, fading-out and black flags and both holds cleared.
void ClearFades(CamFunctions *c);

// Hidden, out of the world, still (nothing for a missing actor).
void Retire(ACTOR *a);
// Into the world, shown and animated.
void Bring(ACTOR *a);
// Plays the animation once (looping with `looping`), in the world and
// shown; nothing for a missing actor or animation.
void PlayOnceShown(ACTOR *a, int32_t slot, bool looping = false);
// Whether the actor stands at the end of the once-played animation; a
// missing actor or animation has nothing to wait for.
bool Ended(const ACTOR *a, int32_t slot);
bool Playing(const ACTOR *a, int32_t slot);
// Whether the actor has finished: its current animation is animation 0 and
// it holds its last frame after playing once, or holds its first frame;
// with `inWorld` it must also be in the world. A missing actor never
// finishes.
bool Finished(const ACTOR *a, bool inWorld);
// The actor's matrix set from a world matrix.
void PlaceAt(ACTOR *a, const VnMatrix &m);
// The world matrix of an object's frame (null without one).
const VnMatrix *WorldOf(const OBJECT *o);
// The vehicle's speed in mph, always positive (0 without a drivetrain).
float Mph(const VEHICLE *v);
// Whether the vehicle still moves fast enough to hold the scene.
bool Held(const VEHICLE *v);

// The vehicle's matrix moved along its own axes and turned level to its
// heading plus `turn`.
VnMatrix Beside(const VnMatrix &v, float ahead, float right, float up, float turn);
// An actor's place in front of a vehicle, facing it: a pure rotation about
// the world's up axis by the vehicle's heading + 180 degrees, at the
// vehicle's position `right` along its right axis, `ahead` along its at axis
// and `up` along its up axis (by default half a unit to the left, two units
// ahead and 0.6 below).
VnMatrix FacingVehicle(const VnMatrix &v, float right = -0.5f, float ahead = 2.0f, float up = -0.6f);

// The fade-in has ended (fading in set): with phase 1 set nothing is
// cleared and true is returned (the opening's own step follows); else
// phase 2 and then phase 3 are cleared, the first of them that is set. The
// fading-in flag is cleared in every case.
bool AfterFadeIn(CamFunctions *c);
// The scene's last animation has ended: phases 1 to 3 cleared, phase 4 set,
// a fade to black.
void BeginClose(CamFunctions *c);
// The scene's picture after its closing fade: fades cleared, the event over,
// the controls free, phase 4 cleared, the camera target override none and
// the drive camera back.
void CloseScene(CamFunctions *c, GAMEMODE *mode);
} // namespace scenes
