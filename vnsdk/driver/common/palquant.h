// Palette quantiser: collects the colours of images in a sparse 16-way tree
// over a lattice of `bits` bits per channel, makes a palette of at most 256
// entries by splitting the box of largest weighted variance, and maps images
// to palette indices.
#pragma once

#include "vnsdk/src/baimage.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnPalQuantNode;

struct VnPalQuantBox
{
    VnInt32 min[4];   // half-open lattice ranges: red, green, blue, alpha
    VnInt32 max[4];
};

struct VnPalQuantMoments
{
    VnReal weight;
    VnReal sum[4];
    VnReal scatter;
    VnUInt8 index;
};

struct VnPalQuantizer
{
    VnPalQuantBox box[256];
    VnReal boxScatter[256];
    VnPalQuantMoments boxMoments[256];
    VnPalQuantNode *root;
    VnFreeList *nodeFreeList;
};

// Bits per channel of the lattice (1..8, default 6); other values are ignored.
void VnPalQuantSetColorBits(VnUInt8 bits);
VnUInt8 VnPalQuantGetColorBits();

VnBool _vnPalQuantInit(VnPalQuantizer *quant);
void _vnPalQuantAddImage(VnPalQuantizer *quant, const VnImage *image, VnReal weight);
// Writes the palette (entries it does not define are zero) and returns the
// number of entries it defines. Once per filling of the tree.
VnInt32 _vnPalQuantResolvePalette(VnRGBA *palette, VnInt32 maxColours, VnPalQuantizer *quant);
// Indices of the image's pixels, row by row `stride` apart; depth 4 with
// pack 1 stores two per byte (even pixel in the low nibble).
void _vnPalQuantMatchImage(VnUInt8 *pixels, VnInt32 stride, VnInt32 depth, VnInt32 pack, VnPalQuantizer *quant,
                           const VnImage *image);
VnBool _vnPalQuantTerm(VnPalQuantizer *quant);
