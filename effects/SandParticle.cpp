/*
 * Sets up kind 2 through one row of constants; WheelSprayParticle does the work.
 */
#include "effects/SandParticle.h"

namespace
{
const SprayRow kRow = {"sand", 2, {128, 20, 0.00375f, 0.25f, 1.0f, 2.0f, {-1, 1, -1}, {1, 2, 1}}, -20.0f, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.05f,
     0.0f, true, 1, {0, 0, 0}, true};
}

SandParticle::SandParticle(SCENE *scene) : WheelSprayParticle(scene, kRow) {}
