// The material-effects plug-in: an optional effect record on a material
// (bump map, environment map, both, a dual texture, a texture-coordinate
// transform, or a transform with a dual texture), its extension chunks on
// materials, atomics and world sectors, and the bumped texture the bump map
// draws with. Atomics and sectors whose chunk says so draw through the
// material-effects pipelines (matfx/d3d9/effectPipesD3D9).
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnFrame;
struct VnMatrix;
struct VnTexture;
struct VpAtomic;
struct VpMaterial;
struct VpWorldSector;

constexpr VnUInt32 vpIDMATFXPLUGIN = 0x120;
// Memory hints of the record list and of each record.
constexpr VnUInt32 vpMATFXLISTHINT = 0x40120;
constexpr VnUInt32 vpMATFXRECORDHINT = 0x30120;
// Longest interleaved name of a bumped texture.
constexpr VnInt32 vpMATFXBUMPEDNAMELENGTH = 30;

enum VpMatFXEffectType : VnInt32
{
    vpMATFXNONE = 0,
    vpMATFXBUMP = 1,
    vpMATFXENV = 2,
    vpMATFXBUMPENV = 3,
    vpMATFXDUALTEXTURE = 4,
    vpMATFXUVTRANSFORM = 5,
    vpMATFXUVTRANSFORMDUAL = 6,
};

// Single effects a slot holds (slot type); 0 is an empty slot.
enum VpMatFXSlotType : VnInt32
{
    vpMATFXSLOTNONE = 0,
    vpMATFXSLOTBUMP = 1,
    vpMATFXSLOTENV = 2,
    vpMATFXSLOTDUAL = 4,
    vpMATFXSLOTUVTRANSFORM = 5,
};

struct VpMatFXBump
{
    VnFrame *frame;           // its light (or its position) lights the bump; null: the camera
    VnTexture *bumpedTexture; // base colour with the height in alpha
    VnTexture *bumpTexture;   // the height map it was made from
    VnReal coefficient;       // minus the value of the stream
    VnReal invBumpWidth;      // 1 / width of the bumped raster
};

struct VpMatFXEnv
{
    VnFrame *frame; // null: camera space
    VnTexture *texture;
    VnReal coefficient;
    VnUInt32 fbAlpha;
};

struct VpMatFXDual
{
    VnTexture *texture;
    VnInt32 srcBlend;
    VnInt32 dstBlend;
};

struct VpMatFXUVTransform
{
    VnMatrix *baseTransform; // null, or flagged identity: none
    VnMatrix *dualTransform;
};

struct VpMatFXSlot
{
    union
    {
        VpMatFXBump bump;
        VpMatFXEnv env;
        VpMatFXDual dual;
        VpMatFXUVTransform uv;
    };
    VnInt32 slotType;
};

struct VpMatFXRecord
{
    VpMatFXSlot slot[2];
    VnInt32 effectType;
};

// ---- Public --------------------------------------------------------------------------
// Registers the engine, material, atomic and sector extensions and their
// streams; 0 at the first registration that fails.
VnBool VpMatFXPluginAttach();
VnUInt32 VpMatFXAtomicQueryEffects(const VpAtomic *atomic);
// The material, or null when it has no record and none can be had.
VpMaterial *VpMatFXMaterialSetEffects(VpMaterial *material, VpMatFXEffectType type);
VpMatFXEffectType VpMatFXMaterialGetEffects(const VpMaterial *material);

// ---- Used by the pipelines ----------------------------------------------------------
// The material's record, or null.
VpMatFXRecord *_vpMatFXMaterialGetRecord(const VpMaterial *material);
// Slot 0 when its type matches, else slot 1 when it does, else null (also
// without a record).
VpMatFXSlot *_vpMatFXMaterialFindSlot(const VpMaterial *material, VnInt32 slotType);
// Stores the bump texture and builds (or finds) the bumped texture; null
// when it cannot be made (the bump texture stays).
VpMaterial *_vpMatFXBumpAttachTexture(VpMaterial *material, VnTexture *bumpTexture);
VpMaterial *_vpMatFXDualSetBlendModes(VpMaterial *material, VnInt32 srcBlend, VnInt32 dstBlend);
// The base texture's colour with the bump's max(R, G, B) in alpha, named by
// interleaving the two names; null (nothing left behind) on failure.
VnTexture *_vpMatFXMakeBumpedTexture(VnTexture *base, VnTexture *bump);
// The two names interleaved, at most vpMATFXBUMPEDNAMELENGTH characters,
// into `out` (room for that and the terminator).
void _vpMatFXInterleaveNames(char *out, const char *first, const char *second);
// 1 for effect types 1 and 3.
VnBool _vpMatFXMaterialUsesBumpMap(const VpMaterial *material);

// Offsets of the atomic and sector flags (-1 before attach).
VnInt32 _vpMatFXAtomicOffset();
VnInt32 _vpMatFXSectorOffset();
