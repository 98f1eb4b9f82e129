// Colours. The colour module has no data; it only counts its opens.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

constexpr VnUInt32 vnIDCOLORMODULE = 0x40D;

struct VnRGBA
{
    VnUInt8 red;
    VnUInt8 green;
    VnUInt8 blue;
    VnUInt8 alpha;
};

struct VnRGBAReal
{
    VnReal red;
    VnReal green;
    VnReal blue;
    VnReal alpha;
};

// Packed as a vertex colour: 0xAARRGGBB.
inline VnUInt32 VnRGBAToARGB(const VnRGBA &c)
{
    return (VnUInt32(c.alpha) << 24) | (VnUInt32(c.red) << 16) | (VnUInt32(c.green) << 8) | c.blue;
}

void *_vnColorModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnColorModuleClose(void *instance, VnInt32 offset, VnInt32 size);
VnInt32 _vnColorModuleGetOpenCount();
