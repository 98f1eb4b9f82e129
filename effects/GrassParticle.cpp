/*
 * Fills one row of spray constants and passes it to the wheel-spray base, overriding nothing.
 */
#include "effects/GrassParticle.h"

namespace
{
const SprayRow kRow = {"grassblade", 2, {255, 0, 0.05f, 0.0f, 1.0f, 2.0f, {-1, 3, -1}, {1, 6, 1}}, -2.0f, -2.0f, 0.0f, 0.3f, false, 20.0f, 0.0f,
     0.05f, false, 0, {127, 127, 127}, true};
}

GrassParticle::GrassParticle(SCENE *scene) : WheelSprayParticle(scene, kRow) {}
