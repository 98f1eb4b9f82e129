/*
 * Hands the shared wheel spray a fixed row of settings that makes it dirt.
 */
#include "effects/DirtParticle.h"

namespace
{
const SprayRow kRow = {"dirt", 2, {128, 20, 0.05f, 0.25f, 1.0f, 2.0f, {-1, 1, -1}, {1, 2, 1}}, -20.0f, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.05f, 0.0f,
     true, 2, {0, 0, 0}, true};
}

DirtParticle::DirtParticle(SCENE *scene) : WheelSprayParticle(scene, kRow) {}
