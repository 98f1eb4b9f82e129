// PNG files read as the game's textures read them: through the image-format
// registry, into rasters of the device.
#include "tests/fuzz/image_seeds.h"
#include "vnsdk/tool/png/vtpng.h"

namespace
{
void AfterStart()
{
    VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite);
}

bool Run(const uint8_t *data, size_t size)
{
    return qvfuzz::ReadImageInput("png", data, size);
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    out.push_back({"indexed4", qvfuzz::WrittenImage(VtPNGImageWrite, "s4.png", 5, 3, 4)});
    out.push_back({"indexed8", qvfuzz::WrittenImage(VtPNGImageWrite, "s8.png", 3, 4, 8)});
    out.push_back({"rgba", qvfuzz::WrittenImage(VtPNGImageWrite, "s32.png", 6, 2, 32)});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"png", true, nullptr, AfterStart, Run, MakeSeeds};
