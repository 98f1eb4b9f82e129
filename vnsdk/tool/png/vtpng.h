// PNG image toolkit over libpng: reads PNG files into engine images (grey and
// palette images as 8-bit or 4-bit indexed, the rest as 32-bit RGBA) and
// writes indexed and 32-bit images. libpng allocates through the engine's
// memory functions and reads and writes through engine streams.
#pragma once

#include "vnsdk/src/baimage.h"

// Toolkit id under which its errors are recorded.
constexpr VnInt32 vtIDPNGTOOLKIT = 0x10D;

VnImage *VtPNGImageRead(const char *imageName);
VnImage *VtPNGImageWrite(VnImage *image, const char *imageName);
