// The test card's effects scene (see testcard_effects.cpp).
#pragma once

struct SceneEffects;
struct VnCamera;

// The plug-ins the scene needs, attached between engine init and open.
bool EffectsSceneAttach();
SceneEffects *OpenSceneEffects(VnCamera *camera);
void DrawSceneEffects(SceneEffects *scene);
void CloseSceneEffects(SceneEffects *scene, VnCamera *camera);
