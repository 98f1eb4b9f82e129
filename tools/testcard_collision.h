// The test card's collision scene (see testcard_collision.cpp).
#pragma once

struct SceneCollision;
struct VnCamera;

// The plug-ins the scene needs, attached between engine init and open.
bool CollisionSceneAttach();
// The camera also shows the scene's lightmapped world sector below the terrain.
SceneCollision *OpenSceneCollision(VnCamera *camera);
// Draws with flat colour and no texture, which the caller has set.
void DrawSceneCollision(SceneCollision *scene);
void CloseSceneCollision(SceneCollision *scene);
