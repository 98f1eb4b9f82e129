/*
 * Supplies the row that makes the shared wheel spray a water splash, emitted through Emit3 and
 * thrown against the wheel's travel by its negative motion.
 */
#include "effects/WaterSprayParticle.h"

namespace
{
const SprayRow kRow = {"water", 3, {255, 64, 0.05f, 0.0f, 0.5f, 1.0f, {-1, 2.5f, -1}, {1, 5, 1}}, -10.0f, 0.0f, 0.0f, 0.4f, true, 0.0f, 0.2f,
     0.05f, false, 0, {96, 96, 127}, false};
}

WaterSprayParticle::WaterSprayParticle(SCENE *scene) : WheelSprayParticle(scene, kRow) {}
