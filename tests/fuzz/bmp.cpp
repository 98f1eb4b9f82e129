// BMP files read as the game's textures read them: through the image-format
// registry, into rasters of the device.
#include "tests/fuzz/image_seeds.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace
{
void AfterStart()
{
    VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite);
}

bool Run(const uint8_t *data, size_t size)
{
    return qvfuzz::ReadImageInput("bmp", data, size);
}

// File header and 40-byte info header; palette, masks and pixels follow.
qvfuzz::ByteWriter Header(int32_t width, int32_t height, unsigned bits, uint32_t compression, uint32_t colours,
                          uint32_t extra)
{
    qvfuzz::ByteWriter w;
    w.u8('B').u8('M').u32(0).u16(0).u16(0).u32(14 + 40 + extra);
    w.u32(40).u32(static_cast<uint32_t>(width)).u32(static_cast<uint32_t>(height)).u16(1).u16(bits);
    w.u32(compression).u32(0).u32(2835).u32(2835).u32(colours).u32(0);
    return w;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    out.push_back({"indexed4", qvfuzz::WrittenImage(VtBMPImageWrite, "s4.bmp", 5, 3, 4)});
    out.push_back({"indexed8", qvfuzz::WrittenImage(VtBMPImageWrite, "s8.bmp", 3, 4, 8)});
    out.push_back({"rgb24", qvfuzz::WrittenImage(VtBMPImageWrite, "s24.bmp", 3, 2, 32)});

    // 16 bits, rows padded to 4 bytes.
    qvfuzz::ByteWriter direct = Header(3, 2, 16, 0, 0, 0);
    direct.u16(0x7C00).u16(0x03E0).u16(0x001F).u16(0).u16(0xFFFF).u16(0x1234).u16(0).u16(0);
    out.push_back({"rgb16", direct.bytes});

    // 16 bits with 5-6-5 bit fields.
    qvfuzz::ByteWriter fields = Header(3, 2, 16, 3, 0, 12);
    fields.u32(0xF800).u32(0x07E0).u32(0x001F);
    fields.u16(0xF800).u16(0x07E0).u16(0x001F).u16(0).u16(0xFFFF).u16(0x1234).u16(0).u16(0);
    out.push_back({"bitfields565", fields.bytes});

    // Two-colour palette, 9 pixels a row.
    qvfuzz::ByteWriter mono = Header(9, 2, 1, 0, 2, 8);
    mono.u32(0x000000).u32(0xFFFFFF).u8(0xA5).u8(0x80).u16(0).u8(0x5A).u8(0x00).u16(0);
    out.push_back({"mono", mono.bytes});

    // RLE8: two runs, end of line; a literal of three and a run; end of
    // bitmap.
    qvfuzz::ByteWriter rle = Header(4, 2, 8, 1, 3, 12);
    rle.u32(0x0000FF).u32(0x00FF00).u32(0xFF0000);
    rle.u8(2).u8(1).u8(2).u8(2).u8(0).u8(0);
    rle.u8(0).u8(3).u8(2).u8(0).u8(1).u8(0).u8(1).u8(2).u8(0).u8(1);
    out.push_back({"rle8", rle.bytes});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"bmp", true, nullptr, AfterStart, Run, MakeSeeds};
