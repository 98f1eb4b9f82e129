// PNG files read as the game's textures read them: through the image-format
// registry, into rasters of the device.
#include <zlib.h>

#include "tests/fuzz/image_seeds.h"
#include "vnsdk/tool/png/vtpng.h"

namespace
{
void AfterStart()
{
    VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite);
}

uint32_t BigEndian(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Mutated chunks keep a right CRC, so that they reach the chunk readers
// instead of all ending at libpng's CRC check.
qvfuzz::Bytes WithChunkCrcs(const uint8_t *data, size_t size)
{
    qvfuzz::Bytes bytes(data, data + size);
    for (size_t at = 8; at + 12 <= bytes.size();)
    {
        const uint32_t length = BigEndian(&bytes[at]);
        if (length > bytes.size() - at - 12)
            break;
        const uLong crc = crc32(crc32(0, nullptr, 0), &bytes[at + 4], length + 4);
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return bytes;
}

bool Run(const uint8_t *data, size_t size)
{
    const qvfuzz::Bytes input = WithChunkCrcs(data, size);
    return qvfuzz::ReadImageInput("png", input.data(), input.size());
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    out.push_back({"indexed4", qvfuzz::WrittenImage(VtPNGImageWrite, "s4.png", 5, 3, 4)});
    out.push_back({"indexed8", qvfuzz::WrittenImage(VtPNGImageWrite, "s8.png", 3, 4, 8)});
    out.push_back({"rgba", qvfuzz::WrittenImage(VtPNGImageWrite, "s32.png", 6, 2, 32)});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"png", true, nullptr, AfterStart, Run, MakeSeeds};
