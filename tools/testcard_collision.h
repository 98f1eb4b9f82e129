// The test card's collision scene (see testcard_collision.cpp).
#pragma once

struct SceneCollision;

// The plug-ins the scene needs, attached between engine init and open.
bool CollisionSceneAttach();
SceneCollision *OpenSceneCollision();
// Draws with flat colour and no texture, which the caller has set.
void DrawSceneCollision(SceneCollision *scene);
void CloseSceneCollision(SceneCollision *scene);
