// The test card's material-effects scene (see testcard_matfx.cpp).
#pragma once

struct SceneMatfx;
struct VnCamera;

// The scene's tiles: a 4 x 4 grid of 200 x 150 pixel cells over the
// 800 x 600 view, numbered row by row from the top left.
constexpr int kMatfxTileColumns = 4, kMatfxTileRows = 4;
constexpr int kMatfxTileWidth = 200, kMatfxTileHeight = 150;

// The plug-ins the scene needs, attached between engine init and open.
bool MatfxSceneAttach();
SceneMatfx *OpenSceneMatfx(VnCamera *camera);
// Draws the tiles; `last` prints the drawing paths the device allows.
void DrawSceneMatfx(SceneMatfx *scene, bool last);
void CloseSceneMatfx(SceneMatfx *scene, VnCamera *camera);
