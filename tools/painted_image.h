// A 32-bit image painted by a function of the pixel, for the tools that
// make their pictures and textures in code.
#pragma once

#include "vnsdk/src/baimage.h"

// colour(x, y) gives each pixel's VnRGBA; null when the image cannot be made.
template <typename Colour> VnImage *QvPaintedImage(int w, int h, Colour colour)
{
    VnImage *image = VnImageCreate(w, h, 32);
    if (!image || !VnImageAllocatePixels(image))
    {
        if (image)
            VnImageDestroy(image);
        return nullptr;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<VnRGBA *>(image->pixels + y * image->stride)[x] = colour(x, y);
    return image;
}
