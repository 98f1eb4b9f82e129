// The lightmap plug-in: sectors and atomics that name a lightmap texture in
// their files are drawn by its pipelines, the lightmap (texture-coordinate
// set 1) multiplying the base texture (set 0) with as many texture stages as
// the device offers, or in a second pass that multiplies the frame.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnResEntry;
struct VnTexture;
struct VpAtomic;
struct VpMaterial;
struct VpWorld;
struct VpWorldSector;
struct VxPipeline;

constexpr VnUInt32 vpIDLIGHTMAPPLUGIN = 0x114;
constexpr VnUInt32 vpLIGHTMAPCHUNKVERSION = 0x36003;
constexpr VnUInt32 vpLIGHTMAPCHUNKBUILD = 0xFFFF;
constexpr VnUInt32 vpLIGHTMAPNAMELENGTH = 32;
constexpr VnUInt32 vpLIGHTMAPDEFAULTSIZE = 128;
// Larger sizes from a file are replaced by the default before a raster is made.
constexpr VnUInt32 vpLIGHTMAPMAXSIZE = 2048;
constexpr VnInt32 vpLIGHTMAPRASTERFLAGS = 0x9604;

// The atomic and world-sector extension.
struct VpLightMapObject
{
    VnUInt32 flags; // the extension is written only when non-zero
    VnUInt32 second;
    VnUInt32 size; // lightmap size in pixels, 0: the default
    VnTexture *texture; // one reference held
    void *unused;
};

struct VpLightMapWorld
{
    VnUInt32 flags; // bit 0: the world carries lightmap data
    VnUInt32 value;
};

struct VpLightMapMaterial
{
    VnUInt32 flags;
    VnReal a;
    VnUInt32 b;
    VnReal c;
    VnReal d;
};

// 1 when every registration was accepted, else 0.
VnBool VpLightMapPluginAttach();

VnTexture *VpLightMapAtomicGetMap(const VpAtomic *atomic);
VnTexture *VpLightMapWorldSectorGetMap(const VpWorldSector *sector);
VxPipeline *VpLightMapGetAtomicPipeline();
VxPipeline *VpLightMapGetWorldSectorPipeline();

VpLightMapObject *_vpLightMapAtomicData(const VpAtomic *atomic);
VpLightMapObject *_vpLightMapWorldSectorData(const VpWorldSector *sector);
VpLightMapWorld *_vpLightMapWorldData(const VpWorld *world);
VpLightMapMaterial *_vpLightMapMaterialData(const VpMaterial *material);

// Finds the named lightmap in the current dictionary or on disk, else makes
// a checkerboard of the extension's size and adds it to the dictionary; the
// extension then holds one reference. An empty name gives no texture.
VnTexture *_vpLightMapFindOrMake(VpLightMapObject *extension, const char *name);

// The lightmap pipelines' render callback (kind 1: atomic, else sector).
void _vpLightMapRenderCallBack(VnResEntry *entry, void *object, VnUInt8 type, VnUInt32 flags);
