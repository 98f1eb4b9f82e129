#include "effects/EffectHooks.h"

#include "effects/Mirror.h"
#include "effects/Reflection.h"
#include "framework/Hooks.h"

void FillEffectHooks(GameHooks &hooks)
{
    // The rear-view mirrors and the reflection list.
    hooks.createMirror = [](SCENE *scene) {
        CreateMirror();
        InitMirror(scene);
    };
    hooks.renderMirror = [](SCENE *, VpClump *target, float dt, int32_t show) { RenderMirror(target, dt, show); };
    hooks.drawMirror = [](SCENE *) { DrawMirror(); };
    hooks.destroyMirror = [] { DestroyMirror(); };
    hooks.mirrorShown = [] { return MirrorVisible; };
    hooks.createReflection = [](SCENE *) { CreateReflection(); };
    hooks.updateReflection = [](SCENE *) { UpdateReflection(); };
    hooks.destroyReflection = [] { DestroyReflection(); };
}
