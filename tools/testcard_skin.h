// The test card's skin scene (see testcard_skin.cpp).
#pragma once

struct SceneSkin;
struct VnCamera;

// The plug-ins the scene needs, attached between engine init and open.
bool SkinSceneAttach();
SceneSkin *OpenSceneSkin(VnCamera *camera);
// Advances the figures by `seconds` and draws them; `last` prints how they
// were drawn.
void DrawSceneSkin(SceneSkin *scene, float seconds, bool last);
void CloseSceneSkin(SceneSkin *scene, VnCamera *camera);
