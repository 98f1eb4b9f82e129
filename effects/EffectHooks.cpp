#include "effects/EffectHooks.h"

#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "framework/Hooks.h"

void FillEffectHooks(GameHooks &hooks)
{
    // The particle system and the owners' forgetting.
    hooks.particleSetup = [](SCENE *scene) { ParticleSetup(scene); };
    hooks.particleUpdateAll = [](SCENE *scene, float dt) { ParticleUpdateAll(scene, dt); };
    hooks.renderEffects = [] { RenderEffects(); };
    hooks.particleDestroyAll = [] { ParticleDestroyAll(); };
    hooks.forgetEffectOwner = EffectsForgetOwner;
}
