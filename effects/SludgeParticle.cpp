/*
 * Hands the wheel-spray base one constant row; the class adds no behaviour of its own.
 */
#include "effects/SludgeParticle.h"

namespace
{
const SprayRow kRow = {"sludge", 3, {255, 64, 0.05f, 0.0f, 1.0f, 2.0f, {-2, 2.5f, -2}, {2, 5, 2}}, 10.0f, 0.0f, 2.0f, 0.3f, false, 0.0f, 0.2f,
     0.05f, false, 0, {43, 44, 10}, false};
}

SludgeParticle::SludgeParticle(SCENE *scene) : WheelSprayParticle(scene, kRow) {}
