// Lights: frame-attached objects that light atomics and world sectors.
// Types of 128 and above are local (a position and a radius), the others
// global. The light module keeps the light free list.
#pragma once

#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/batkreg.h"

struct VnStream;

constexpr VnUInt32 vpIDLIGHTMODULE = 0x505;
constexpr VnUInt8 vpLIGHT = 3;
constexpr VnUInt32 vpCHUNKLIGHT = 0x12;
constexpr VnUInt32 vpLIGHTSTRUCTSIZE = 24;

enum VpLightType : VnUInt8
{
    vpNALIGHTTYPE = 0,
    vpLIGHTDIRECTIONAL = 1,
    vpLIGHTAMBIENT = 2,
    vpLIGHTPOINT = 0x80,
    vpLIGHTSPOT = 0x81,
    vpLIGHTSPOTSOFT = 0x82,
};

// Flags byte.
constexpr VnUInt8 vpLIGHTLIGHTATOMICS = 0x01;
constexpr VnUInt8 vpLIGHTLIGHTWORLD = 0x02;
// Private flags.
constexpr VnUInt8 vpLIGHTPRIVATENOCHROMA = 0x01;

struct VpLight
{
    VnObjectHasFrame object;
    VnReal radius;
    VnRGBAReal color;
    VnReal minusCosAngle;
    VnLinkList WorldSectorsInLight;
    VnLLLink inWorld;
    VnUInt16 lightFrame;
};

// The module's block in the engine instance.
struct VpLightGlobals
{
    VnFreeList *lightFreeList;
};

extern VnPluginRegistry lightTKList;

// ---- Module (0x505) ------------------------------------------------------------------
VnBool _vpLightModuleRegister();
VnInt32 _vpLightModuleGetOpenCount();

// ---- Lights ----------------------------------------------------------------------------
VpLight *VpLightCreate(VnUInt8 type);
VnBool VpLightDestroy(VpLight *light);
VpLight *VpLightSetRadius(VpLight *light, VnReal radius);
VpLight *VpLightSetColor(VpLight *light, const VnRGBAReal *color);
// Radians; 0 or pi where the stored cosine lies outside -1..1.
VnReal VpLightGetConeAngle(const VpLight *light);
inline VnReal VpLightGetRadius(const VpLight *light) { return light->radius; }
inline const VnRGBAReal *VpLightGetColor(const VpLight *light) { return &light->color; }
inline VnUInt8 VpLightGetType(const VpLight *light) { return light->object.object.subType; }
inline VnUInt8 VpLightGetFlags(const VpLight *light) { return light->object.object.flags; }
inline VpLight *VpLightSetFlags(VpLight *light, VnUInt8 flags)
{
    light->object.object.flags = flags;
    return light;
}
inline VnFrame *VpLightGetFrame(const VpLight *light) { return static_cast<VnFrame *>(light->object.object.parent); }
inline VpLight *VpLightSetFrame(VpLight *light, VnFrame *frame)
{
    _vnObjectHasFrameSetFrame(light, frame);
    return light;
}

// The reader starts after the light chunk's header.
VpLight *VpLightStreamRead(VnStream *stream);
const VpLight *VpLightStreamWrite(const VpLight *light, VnStream *stream);
// Bytes of the light chunk after its header.
VnUInt32 VpLightStreamGetSize(const VpLight *light);

VnInt32 VpLightRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                              VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VpLightRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                    VnPluginDataChunkWriteCallBack writeCB,
                                    VnPluginDataChunkGetSizeCallBack getSizeCB);
VnInt32 VpLightGetPluginOffset(VnUInt32 pluginID);
