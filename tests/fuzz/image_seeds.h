// What the image-file targets share: small images made by code for the
// writers' seeds, and the texture reads the game makes of an image file.
#pragma once

#include <string>

#include "tests/fuzz/texture_seeds.h"
#include "vnsdk/src/baimage.h"

namespace qvfuzz
{
// A w x h image of `depth` bits with a pattern and, when indexed, a full
// palette; null when it cannot be made.
inline VnImage *PatternImage(VnInt32 width, VnInt32 height, VnInt32 depth)
{
    VnImage *image = VnImageCreate(width, height, depth);
    if (!image)
        return nullptr;
    if (!VnImageAllocatePixels(image))
    {
        VnImageDestroy(image);
        return nullptr;
    }
    for (VnInt32 y = 0; y < height; ++y)
        for (VnInt32 x = 0; x < width; ++x)
        {
            uint8_t *row = image->pixels + static_cast<size_t>(y) * image->stride;
            if (depth == 32)
                reinterpret_cast<VnRGBA *>(row)[x] = {uint8_t(40 * x), uint8_t(70 * y), uint8_t(x + y),
                                                      uint8_t(255 - 9 * x)};
            else
                row[x] = static_cast<uint8_t>((x + 3 * y) % (1 << depth));
        }
    for (VnInt32 i = 0; depth != 32 && i < (1 << depth); ++i)
        image->palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(3 * i), 255};
    return image;
}

// The file a format's writer makes of a pattern image, or empty.
inline Bytes WrittenImage(VnImageCallBackWrite write, const char *fileName, VnInt32 width, VnInt32 height,
                          VnInt32 depth)
{
    VnImage *image = PatternImage(width, height, depth);
    if (!image)
        return {};
    const std::string path = WorkPath(fileName);
    const bool written = write(image, path.c_str()) != nullptr;
    VnImageDestroy(image);
    return written ? ReadFile(path) : Bytes();
}

// The reads a texture named `name` gets from the game: plain, with itself
// as its mask, and with mip levels made automatically. Each texture is
// used and destroyed. True when the plain read made a texture.
inline bool ReadAsTextures(const char *name)
{
    VnTexture *plain = VnTextureRead(name, nullptr);
    if (plain)
    {
        UseTexture(plain);
        VnTextureDestroy(plain);
    }
    if (VnTexture *masked = VnTextureRead(name, name))
        VnTextureDestroy(masked);
    const VnBool mipmapping = VnTextureGetMipmapping();
    const VnBool autoMipmapping = VnTextureGetAutoMipmapping();
    VnTextureSetMipmapping(1);
    VnTextureSetAutoMipmapping(1);
    if (VnTexture *mipped = VnTextureRead(name, nullptr))
    {
        UseTexture(mipped);
        VnTextureDestroy(mipped);
    }
    VnTextureSetMipmapping(mipmapping);
    VnTextureSetAutoMipmapping(autoMipmapping);
    return plain != nullptr;
}

// One input as the image file "input.<extension>", read as textures.
inline bool ReadImageInput(const char *extension, const uint8_t *data, size_t size)
{
    WriteFile(WorkPath((std::string("input.") + extension).c_str()), data, size);
    return ReadAsTextures("input");
}
} // namespace qvfuzz
