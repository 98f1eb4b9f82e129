/*
 * Makes exhaust puffs that blend from grey to black and draws them as billboards, feeding red into
 * all three colour channels so the smoke stays neutral.
 */
#include "effects/DarkExhaustParticle.h"

namespace
{
const uint16_t kGrey[3] = {64, 64, 64}, kBlack[3] = {0, 0, 0};
}

DarkExhaustParticle::DarkExhaustParticle(SCENE *scene)
    : TintedExhaustParticle(scene, {200, 0, 0.3f, -0.1f, 0.4f, 0.6f, {-0.25f, -0.1f, -0.25f}, {0.25f, 0.1f, 0.25f}},
                            kGrey, kBlack)
{
}

int32_t DarkExhaustParticle::Render()
{
    return RenderBillboards(3, [](const ParticleRecord *p) { return ParticleColour(p->alpha, p->red, p->red, p->red); });
}
