/*
 * Gives the wheel-spray base its row of gravel constants and adds no behaviour of its own.
 */
#include "effects/GravelParticle.h"

namespace
{
const SprayRow kRow = {"gravel", 3, {255, 64, 0.025f, 0.0f, 1.0f, 2.0f, {-1, 3, -1}, {1, 6, 1}}, -20.0f, -2.0f, 0.0f, 0.3f, false, 0.0f, 0.2f,
     0.025f, false, 0, {127, 127, 127}, false};
}

GravelParticle::GravelParticle(SCENE *scene) : WheelSprayParticle(scene, kRow) {}
