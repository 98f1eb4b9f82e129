// Formats and vertex layouts of the OpenGL backend.
#include <cstdio>
#include <cstring>

#include "platform/d3d9/gl_internal.h"

namespace d3d9gl
{

// Translates Direct3D 9 pixel formats, palettes, packed colours and vertex layouts into the terms
// the OpenGL backend works with. The format lookup builds its records from small by-value builders
// that nest, so an inner call fills in the transfer layout and an outer one changes only the
// channel routing or flags. Both vertex-layout functions produce the same list of inputs, one by
// computing offsets from FVF bits and the other by copying a declaration's own. The functions keep
// no state between calls, and unsupported input yields a default record or an empty list instead
// of an error.
void GlLog(const char *text)
{
    fprintf(stderr, "d3d9 gl: %s\n", text);
}

namespace
{

// Leaves the swizzle at its identity default, so a format whose channels already line up needs no
// further wrapping.
GlFormat color(GLenum internal, GLenum format, GLenum type, UINT bytes, bool renderable)
{
    GlFormat f;
    f.internalFormat = internal;
    f.format = format;
    f.type = type;
    f.bytesPerPixel = bytes;
    f.renderable = renderable;
    f.known = true;
    return f;
}

// Changes only how alpha is sampled; the unused X bits are still uploaded and stay in the texture
// as they were.
GlFormat opaque(GlFormat f)
{
    f.swizzle[3] = GL_ONE;
    f.opaque = true;
    return f;
}

// Each argument names the stored channel, or the constant zero or one, that the shader sees in
// that position.
GlFormat swizzled(GlFormat f, GLint r, GLint g, GLint b, GLint a)
{
    f.swizzle[0] = r;
    f.swizzle[1] = g;
    f.swizzle[2] = b;
    f.swizzle[3] = a;
    return f;
}

// Format, type and bytesPerPixel stay zero because the data is whole blocks, so per-pixel size
// arithmetic does not apply to these records.
GlFormat compressed(GLenum internal)
{
    GlFormat f;
    f.internalFormat = internal;
    f.compressed = true;
    f.known = true;
    return f;
}

GlFormat depth(GLenum internal, GLenum format, GLenum type, UINT bytes, UINT stencilBits)
{
    GlFormat f = color(internal, format, type, bytes, true);
    f.depth = true;
    f.stencilBits = stencilBits;
    return f;
}

} // namespace

GlFormat GlFormatOf(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        // The packed REV type reads each pixel as one 32-bit value with blue in the low byte and
        // alpha in the high byte, which is how 0xAARRGGBB is laid out, so the channels need no
        // reordering on the CPU.
        return color(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true);
    case D3DFMT_X8R8G8B8:
        return opaque(color(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, true));
    case D3DFMT_A8B8G8R8:
        return color(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false);
    case D3DFMT_X8B8G8R8:
        return opaque(color(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false));
    case D3DFMT_R8G8B8:
        return color(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, false);
    case D3DFMT_R5G6B5:
        return color(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, true);
    case D3DFMT_A1R5G5B5:
        return color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true);
    case D3DFMT_X1R5G5B5:
        return opaque(color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true));
    case D3DFMT_A4R4G4B4:
        return color(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false);
    case D3DFMT_X4R4G4B4:
        return opaque(color(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false));
    case D3DFMT_A2R10G10B10:
        return color(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, true);
    case D3DFMT_A2B10G10R10:
        return color(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false);
    case D3DFMT_L8:
        return swizzled(color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false), GL_RED, GL_RED, GL_RED,
                        GL_ONE);
    case D3DFMT_A8:
        // An alpha-only texture samples its colour as black, with the single stored channel routed
        // to alpha.
        return swizzled(color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false), GL_ZERO, GL_ZERO, GL_ZERO,
                        GL_RED);
    case D3DFMT_A8L8:
        // Luminance is the low byte and lands in red, alpha is the high byte and lands in green;
        // the swizzle spreads red over the three colour channels.
        return swizzled(color(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false), GL_RED, GL_RED, GL_RED,
                        GL_GREEN);
    case D3DFMT_L16:
        return swizzled(color(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false), GL_RED, GL_RED, GL_RED,
                        GL_ONE);
    case D3DFMT_G16R16:
        return swizzled(color(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false), GL_RED, GL_GREEN,
                        GL_ONE, GL_ONE);
    case D3DFMT_R32F:
        return swizzled(color(GL_R32F, GL_RED, GL_FLOAT, 4, true), GL_RED, GL_ONE, GL_ONE, GL_ONE);
    case D3DFMT_A32B32G32R32F:
        return color(GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, true);
    case D3DFMT_P8:
    {
        // The one byte per pixel is the palette index in the CPU copy, while the GL format
        // describes the four-byte pixels that exist after expansion.
        GlFormat f = color(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 1, false);
        f.palette = true;
        return f;
    }
    case D3DFMT_DXT1:
        // The RGBA variant is needed for the one-bit transparency DXT1 blocks can carry; the RGB
        // variant would sample those texels as opaque.
        return compressed(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    // The premultiplied forms hold the same blocks and sample as stored.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        return compressed(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return compressed(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        return depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0);
    case D3DFMT_D24X8:
        return depth(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, 0);
    case D3DFMT_D32:
        return depth(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, 0);
    case D3DFMT_D32F_LOCKABLE:
        return depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, 0);
    case D3DFMT_D24S8:
    case D3DFMT_D24FS8:
        return depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 8);
    case D3DFMT_D24X4S4:
        return depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 4);
    case D3DFMT_D15S1:
        return depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 2, 1);
    default:
        // Callers can recognise an unsupported format by `known` being false.
        return GlFormat{};
    }
}

// Source rows are srcPitch bytes apart, but output rows are packed tightly, so dst must hold width
// * rows * 4 bytes.
void GlExpandPalette(const uint8_t *src, UINT srcPitch, UINT width, UINT rows,
                     const std::vector<PALETTEENTRY> &palette, uint8_t *dst)
{
    for (UINT y = 0; y < rows; ++y)
    {
        // Widening before the multiplication keeps the offset from wrapping at 32 bits on 64-bit
        // builds.
        const uint8_t *in = src + (size_t)y * srcPitch;
        uint8_t *out = dst + (size_t)y * width * 4;
        for (UINT x = 0; x < width; ++x)
        {
            const UINT index = in[x];
            if (index < palette.size())
            {
                const PALETTEENTRY &e = palette[index];
                out[4 * x + 0] = e.peRed;
                out[4 * x + 1] = e.peGreen;
                out[4 * x + 2] = e.peBlue;
                // Direct3D 9 keeps a palette entry's alpha in peFlags.
                out[4 * x + 3] = e.peFlags;
            }
            else
            {
                out[4 * x + 0] = out[4 * x + 1] = out[4 * x + 2] = 0;
                out[4 * x + 3] = 0xFF;
            }
        }
    }
}

// D3DCOLOR packs alpha, red, green, blue from the high byte down, so 0x80FF0000 becomes 1, 0, 0
// and about 0.502.
void GlColorToFloat(D3DCOLOR c, float out[4])
{
    out[0] = (float)((c >> 16) & 0xFF) / 255.0f;
    out[1] = (float)((c >> 8) & 0xFF) / 255.0f;
    out[2] = (float)(c & 0xFF) / 255.0f;
    out[3] = (float)((c >> 24) & 0xFF) / 255.0f;
}

// An FVF code stores no offsets, so they follow from the fixed order of the parts. For example
// 0x142 (XYZ, diffuse, one texture set) puts the position at 0, the colour at 12 and two texture
// floats at 16.
std::vector<GlVertexInput> GlInputsOfFvf(DWORD fvf)
{
    std::vector<GlVertexInput> in;
    WORD offset = 0;
    // Advances the shared offset after each part, so the order of these calls is the vertex layout
    // and must not change; everything is read from stream 0.
    auto add = [&](BYTE type, BYTE usage, BYTE index)
    {
        in.push_back({0, offset, type, usage, index});
        offset = (WORD)(offset + D3d9DeclTypeSize(type));
    };
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    switch (position)
    {
    case D3DFVF_XYZ:
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZRHW:
        // The separate usage tells already transformed vertices from XYZW ones, which have the
        // same four-float type.
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
        break;
    case D3DFVF_XYZW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        offset = (WORD)(offset + 4 * ((position - D3DFVF_XYZ) / 2)); // blend weights: unused
        break;
    default:
        return {};
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Indexed by the two-bit size code of a set, whose values are not in numeric order: 0 means
    // two floats, 1 three, 2 four and 3 one.
    static const BYTE sizeTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                      D3DDECLTYPE_FLOAT1};
    // The count field can say up to 15, but the size codes fill bits 16 to 31 and so cover eight
    // sets; a ninth would shift by 32, which is undefined.
    for (UINT i = 0; i < sets && i < 8; ++i)
        add(sizeTypes[(fvf >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, (BYTE)i);
    return in;
}

std::vector<GlVertexInput> GlInputsOfDeclaration(const std::vector<D3DVERTEXELEMENT9> &elements)
{
    std::vector<GlVertexInput> in;
    for (const D3DVERTEXELEMENT9 &e : elements)
    {
        // The end marker carries stream 0xFF and the unused type; either one stops the copy, so
        // elements after it are ignored.
        if (e.Stream == 0xFF || e.Type == D3DDECLTYPE_UNUSED)
            break;
        in.push_back({e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex});
    }
    return in;
}

} // namespace d3d9gl
