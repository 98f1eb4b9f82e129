// The level's files as the scene and the objects read them: models and
// worlds from their chunk streams, names that must stay inside the level's
// folders, the empty worlds of menus and missing backdrops, and the
// collision world offered to the physics landscape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/Landscape.h"

struct VpClump;
struct VpWorld;
struct VnStream;

// The model of a ".dff" file, or null after a log line naming the path.
VpClump *LoadClumpFile(const char *path);
// The same, silent: null for a missing file or one without a clump chunk.
// The two further values are accepted and not used.
VpClump *LoadClump(const char *path, int32_t unused1 = 0, int32_t unused2 = 0);

enum class WorldFileResult
{
    Loaded,
    NoStream, // the file could not be opened
    NoChunk,  // the file holds no world
};
// The world of a ".bsp" file, or null with the reason.
VpWorld *LoadWorldFile(const char *path, WorldFileResult *result);

// 1 when a name read from data stays in its folder: not empty, no path
// separator, no drive, not "." or "..".
int32_t NameStaysInFolder(const char *name);
// 1 when a relative folder below a root stays below it: no drive, no
// leading separator, no ".." component.
int32_t SubfolderStaysInside(const char *folder);
// 1 when path starts with root (compared without case, either separator).
int32_t PathIsUnder(const char *path, const char *root);
// 1 when a folder named by data lies below root: root (as PathIsUnder
// compares it), a separator unless root ends in one, then a relative folder
// that stays inside (SubfolderStaysInside) and is not empty.
int32_t FolderIsBelow(const char *folder, const char *root);
// Joins a folder and a name with snprintf; 0 when it would not fit.
int32_t JoinPath(char *out, size_t size, const char *folder, const char *name);

// One triangle of a written world: three vertex indices and a material.
struct LevelWorldTriangle
{
    uint16_t vertex[3];
    uint16_t material;
};

// What a one-sector world holds.
struct LevelWorldSpec
{
    float boxMax[3];
    float boxMin[3];
    const float *vertices; // three floats a vertex
    int32_t vertexCount;
    const LevelWorldTriangle *triangles;
    int32_t triangleCount;
    // Colours of the materials (r, g, b, a), untextured.
    const uint8_t (*materialColours)[4];
    int32_t materialCount;
    // Bodies of the sector's and the world's extension chunks (plug-in
    // data such as visibility); null for none.
    const uint8_t *sectorExtension;
    int32_t sectorExtensionSize;
    const uint8_t *worldExtension;
    int32_t worldExtensionSize;
    // Pre-lit colours of the vertices (r, g, b, a); null for none, and the
    // world is then drawn without vertex colours.
    const uint8_t (*prelit)[4];
};

// The bytes `write` puts into a fresh memory stream, handed `user`; empty
// when the stream cannot be opened or `write` returns false.
std::vector<uint8_t> MemoryStreamBytes(bool (*write)(VnStream *stream, const void *user), const void *user);

// Writes the world chunk of a one-sector world field by field. 1 / 0.
int32_t WriteLevelWorld(VnStream *stream, const LevelWorldSpec *spec);
// A world without triangles inside the box, made through the world reader.
VpWorld *CreateEmptyWorld(const float boxMax[3], const float boxMin[3]);

// The collision world as the landscape reads it: the triangles of every
// sector in the world's order, and sphere queries through the collision
// plug-in (sectors without a collision tree get one built). Without the
// plug-in attached, forSphere is empty (the landscape's triangle mesh still
// answers the contacts). Null when out of memory.
struct WorldLandscape;
WorldLandscape *WorldLandscapeCreate(VpWorld *world);
void WorldLandscapeDestroy(WorldLandscape *landscape);
LandscapeSource WorldLandscapeSourceOf(WorldLandscape *landscape);
