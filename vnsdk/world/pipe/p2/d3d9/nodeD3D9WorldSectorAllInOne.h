// The default callbacks of the all-in-one world-sector node.
#pragma once

#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"

// Lights of the current world that light sectors, then the local lights
// tied to the sector; lighting off for worlds without the lit flag.
void _vpD3D9WorldSectorDefaultLightingCallBack(void *sector);
// Puts the sector's vertices into one static stream (fresh builds only).
VnBool _vpD3D9WorldSectorDefaultInstanceCallBack(void *sector, VpD3D9InstanceHeader *header,
                                                 VnBool reinstance);
