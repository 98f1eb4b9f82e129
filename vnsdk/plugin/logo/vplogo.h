// The logo plug-in: draws the engine's logo over a camera's view at the end
// of each camera update, for the cameras whose state is on (every camera
// starts with it off).
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnCamera;
struct VnRaster;

constexpr VnUInt32 vpIDLOGOPLUGIN = 0x10A;
constexpr VnInt32 vpLOGOWIDTH = 128;
constexpr VnInt32 vpLOGOHEIGHT = 64;
// The lower-left corner of the view, 16 pixels in and 24 up.
constexpr VnInt32 vpLOGOPOSITIONLOWERLEFT = 8;

// The engine extension.
struct VpLogoGlobals
{
    VnRaster *raster;
    VnInt32 position;
    VnInt32 x, y, width, height;  // on the camera raster, in pixels
};

VnBool VpLogoPluginAttach();
// The previous state; 0 when the plug-in is not attached.
VnInt32 VpLogoSetState(VnCamera *camera, VnInt32 state);
VnInt32 VpLogoGetState(const VnCamera *camera);
// The engine extension while the engine runs, else null.
const VpLogoGlobals *_vpLogoGetGlobals();
// The logo's pixels: 128 x 64, 32-bit r, g, b, a, 512-byte rows.
const VnUInt8 *_vpLogoGetPixels();
