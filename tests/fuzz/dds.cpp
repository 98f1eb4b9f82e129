// DDS files, found by name along the image path as the game's texture reads
// find them; the texture made is used and destroyed.
#include "tests/fuzz/texture_seeds.h"

namespace
{
bool Run(const uint8_t *data, size_t size)
{
    qvfuzz::WriteFile(qvfuzz::WorkPath("input.dds"), data, size);
    VnTexture *texture = VnD3D9DDSTextureRead("input", nullptr);
    if (!texture)
        return false;
    qvfuzz::UseTexture(texture);
    VnTextureDestroy(texture);
    return true;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    for (const qvfuzz::DdsShape &shape : qvfuzz::DdsShapes())
        out.push_back({shape.name, qvfuzz::DdsFile(shape)});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"dds", true, nullptr, nullptr, Run, MakeSeeds};
