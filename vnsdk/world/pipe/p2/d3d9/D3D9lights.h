// Engine lights as Direct3D 9 lights for fixed-function drawing: every light
// that has lit something keeps one Direct3D light index until it is
// destroyed. Before an object is drawn its lighting callback sets the lights
// touching it, sums the ambient lights into the driver's ambient colour and
// then enables exactly that set (up to the device's limit), disabling those
// of the previous object that are not in it.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VpLight;

// The light extension (id of the light module).
struct VpD3D9LightData
{
    VnInt32 index;  // Direct3D light index, -1 while it has none
    VnReal constantAttenuation;
    VnReal linearAttenuation;
    VnReal quadraticAttenuation;
};

VnBool _vpD3D9LightPluginAttach();
// Open with the default atomic pipeline: indices from 0, the device's light
// limit, the ambient colour reset. Close frees the index and enable lists.
VnBool _vpD3D9LightsOpen();
void _vpD3D9LightsClose();

// The current world's directional and ambient lights whose flags share a bit
// with `mask`; 1 when any was used (D3DRS_AMBIENT white), else 0.
VnBool _vpD3D9LightsSetGlobalLights(VnUInt8 mask);
VnBool _vpD3D9LightSetDirectional(VpLight *light);
// Point, spot and soft spot lights; 0 (not set) for radius 0 or another type.
VnBool _vpD3D9LightSetLocal(VpLight *light);
// `any` 0: lighting off. Otherwise the lights set since the last call are
// enabled (the first of them up to the limit), the previous object's others
// disabled, and lighting on.
void _vpD3D9LightsEnable(VnBool any);

// The light's extension, or null before the extension is registered.
VpD3D9LightData *_vpD3D9LightGetData(VpLight *light);
// Its Direct3D index, -1 while it has none.
VnInt32 _vpD3D9LightGetIndex(const VpLight *light);
// The ambient colour accumulated since the last reset (r, g, b).
void _vpD3D9LightsGetAmbient(VnReal rgb[3]);
