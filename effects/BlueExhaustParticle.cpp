/*
 * Render fixes the blue channel at 255, so only the record's red and green carry the change from
 * white to blue.
 */
#include "effects/BlueExhaustParticle.h"

namespace
{
const uint16_t kWhite[3] = {255, 255, 255}, kBlue[3] = {0, 0, 255};
}

BlueExhaustParticle::BlueExhaustParticle(SCENE *scene)
    : TintedExhaustParticle(scene, {200, 0, 0.2f, -0.1f, 0.35f, 0.45f, {-0.25f, -0.1f, -0.25f}, {0.25f, 0.1f, 0.25f}},
                            kWhite, kBlue)
{
}

int32_t BlueExhaustParticle::Render()
{
    return RenderBillboards(3, [](const ParticleRecord *p) { return ParticleColour(p->alpha, p->red, p->green, 255); });
}
