// The test card's effects scene (see testcard_effects.cpp).
#pragma once

struct SceneEffects;
struct VnCamera;

// The plug-ins the scene needs, attached between engine init and open.
bool EffectsSceneAttach();
// With `stamp` the scene holds a shattered result stamp in place of the
// puff and the beacon.
SceneEffects *OpenSceneEffects(VnCamera *camera, bool stamp = false);
void DrawSceneEffects(SceneEffects *scene);
void CloseSceneEffects(SceneEffects *scene, VnCamera *camera);
