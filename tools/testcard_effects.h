// The test card's effects scene (see testcard_effects.cpp).
#pragma once

struct SceneEffects;
struct VnCamera;

// The plug-ins the scene needs, attached between engine init and open.
bool EffectsSceneAttach();
// What the scene holds: the puff and the beacon, a shattered result stamp,
// or a scorch and an impact decal laid on grey ground and a wall.
enum class EffectsShow
{
    PuffAndBeacon,
    Stamp,
    Decals,
};
SceneEffects *OpenSceneEffects(VnCamera *camera, EffectsShow show = EffectsShow::PuffAndBeacon);
void DrawSceneEffects(SceneEffects *scene);
void CloseSceneEffects(SceneEffects *scene, VnCamera *camera);
