// The files the level viewer writes when the installation lacks them: a small
// town level (a ring road with lane markings round a block of buildings on a
// grass plain), an animated sky box, the models of the props it drops, and
// a font and cursor for its text. Every file goes through the engine's
// writers, so the engine must be started with the world, node-animation and
// animation plug-ins.
#pragma once

#include <string>

struct VpSpline;

namespace viewer
{
// The route of the written level: the ring road's centre line at road
// height, closed.
VpSpline *TownRoute();
// world.bsp and Level.dat into the level folder (ending in a separator).
bool WriteTownLevel(const char *levelFolder);
// SkyBox.dff (a turning node) and SkyBox.anm into the sky box's folder.
bool WriteSkybox(const char *skyboxFolder);
// "crate.dff" and "barrier.dff" into the folder.
bool WriteProps(const char *folder);
// Fonts.ini in the Data folder, its font in Textures\Fonts and the cursor in
// Textures\Cursors, each unless it exists.
bool WriteTextFiles(const char *dataFolder, const char *texturesFolder);
// The first entry of a folder search ("<folder>\\*.<ext>"), folders or files,
// whose name stays in its folder; "" when there is none.
std::string FirstEntry(const std::string &pattern, bool folders);
} // namespace viewer
