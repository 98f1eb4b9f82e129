// BMP image toolkit: reads BMP files (1, 4, 8, 15/16, 24 and 32 bits, RLE8,
// the OS/2 header) into engine images and writes images as BMP files (4 and
// 8 bits with a palette, otherwise 24 bits). Reader and writer have the form
// the image-format registry takes.
#pragma once

#include "vnsdk/src/baimage.h"

// Toolkit id under which its errors are recorded.
constexpr VnInt32 vtIDBMPTOOLKIT = 0x19D;

VnImage *VtBMPImageRead(const char *imageName);
VnImage *VtBMPImageWrite(VnImage *image, const char *imageName);
