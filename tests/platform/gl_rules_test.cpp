// Pixel tests of the conversion rules the OpenGL backend keeps between the
// platform's conventions and GL's: viewport and depth range in draws,
// perspective interpolation of screen-space vertices, vertex data types,
// fans and points, sampler addressing and filtering, and the two blend
// factors that set both halves of the equation.
#include <algorithm>
#include <cmath>
#include <functional>

#include "gl_test_support.h"

using namespace gltest;

namespace
{

// Draws small scenes whose correct pixels follow from a formula, and evaluates that formula beside
// the readback. Most tests walk a table of cases: each sets its state, clears, draws and compares,
// with expected values stored in the case or computed by a lambda. Transformed draws use this
// vertex with identity matrices, while screen-space draws use the screen vertex type, so the
// vertex format must match the helper called. The fixture's helpers set states and leave them set,
// which makes their order important: later calls override what an earlier helper chose.
struct XyzVertex
{
    float x, y, z;
    D3DCOLOR color;
};
// The flags have to agree with the vertex layout above: three floats of position, then the colour.
constexpr DWORD kFvfXyz = D3DFVF_XYZ | D3DFVF_DIFFUSE;

D3DMATRIX identity()
{
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Gives the byte expected for a colour component, with values outside 0 to 1 cut as the colour
// output cuts them. 8192 / 32767 is about 0.25 and gives 64; a negative value gives 0.
int clampByte(float v)
{
    return (int)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

// Adds the state, draw and texture helpers to the device fixture. None of them restores what it
// changes, so a test that mixes transformed and screen-space draws has to select the format again.
// Textures returned by makeTexture belong to the caller, who unbinds and releases them.
class GlRules : public GlDeviceTest
{
  protected:
    // Identity transforms: positions are clip coordinates with w = 1.
    void clipSpaceState()
    {
        plainState();
        const D3DMATRIX id = identity();
        device->SetTransform(D3DTS_WORLD, &id);
        device->SetTransform(D3DTS_VIEW, &id);
        device->SetTransform(D3DTS_PROJECTION, &id);
        // Screen-space helpers need kFvfScreen to be set again after this.
        device->SetFVF(kFvfXyz);
    }

    HRESULT drawClipRect(float x0, float y0, float x1, float y1, float z, D3DCOLOR color)
    {
        // The corners go in strip order, so the four vertices make two triangles. Clip y points
        // up: callers pass the larger y first to have (x0, y0) at the top left.
        const XyzVertex v[4] = {
            {x0, y0, z, color}, {x1, y0, z, color}, {x0, y1, z, color}, {x1, y1, z, color}};
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(XyzVertex));
    }

    // A screen-space rectangle with its own texture range.
    HRESULT drawTexRect(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                        float v1)
    {
        // With rhw 1 at all corners the interpolation is linear, and v0 belongs to the upper edge.
        // Position and texture range are separate, so a caller can choose any number of texels per
        // pixel.
        const ScreenVertex v[4] = {{x0, y0, 0.5f, 1, 0xFFFFFFFF, u0, v0},
                                   {x1, y0, 0.5f, 1, 0xFFFFFFFF, u1, v0},
                                   {x0, y1, 0.5f, 1, 0xFFFFFFFF, u0, v1},
                                   {x1, y1, 0.5f, 1, 0xFFFFFFFF, u1, v1}};
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
    }

    // Stage 0 shows the texture; point sampling, clamped, no mipmaps.
    void showTexture(IDirect3DBaseTexture9 *t)
    {
        device->SetTexture(0, t);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        sampler(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
        // Clamping stops linear filters at the border from mixing in the opposite side. Tests of
        // other address modes override it after this call.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }

    // The magnification filter comes first in the argument list, unlike the common order of min
    // before mag.
    void sampler(DWORD mag, DWORD min, DWORD mip)
    {
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, mag);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, min);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
    }

    // An A8R8G8B8 texture whose levels are filled by `texel(level, x, y)`.
    IDirect3DTexture9 *makeTexture(UINT w, UINT h, UINT levels,
                                   const std::function<D3DCOLOR(UINT, UINT, UINT)> &texel)
    {
        IDirect3DTexture9 *t = nullptr;
        // An ASSERT cannot be used in a function that returns a value. A failure is therefore
        // recorded and null is returned, and the caller has to assert on the pointer.
        EXPECT_EQ(D3D_OK, device->CreateTexture(w, h, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                &t, nullptr));
        if (!t)
            return nullptr;
        // A count of 0 would ask Direct3D for the full chain but fill no level, so callers pass
        // the real number.
        for (UINT level = 0; level < levels; ++level)
        {
            D3DLOCKED_RECT lr;
            EXPECT_EQ(D3D_OK, t->LockRect(level, &lr, nullptr, 0));
            // Sizes halve per level and stop at 1: a 16x16 texture has levels of 16, 8 and 4, and
            // a height of 1 does not shrink to 0.
            const UINT lw = std::max(1u, w >> level), lh = std::max(1u, h >> level);
            for (UINT y = 0; y < lh; ++y)
                for (UINT x = 0; x < lw; ++x)
                    ((uint32_t *)((uint8_t *)lr.pBits + (size_t)y * lr.Pitch))[x] =
                        texel(level, x, y);
            t->UnlockRect(level);
        }
        return t;
    }

    // Clear is cut to the viewport, so this comes before a clear that has to reach the whole
    // target.
    void clearViewport()
    {
        const D3DVIEWPORT9 full = {0, 0, kW, kH, 0.0f, 1.0f};
        device->SetViewport(&full);
    }
};

// ---- Viewport ----------------------------------------------------------------------------

// Transformed geometry fills the viewport; screen-space vertices keep their
// absolute pixel positions and are cut to it.
TEST_F(GlRules, ViewportPlacesTransformedDrawsAndClipsScreenSpaceOnes)
{
    GL_OPEN_OR_SKIP();
    struct Case
    {
        const char *what;
        D3DVIEWPORT9 vp;
        bool screenSpace;
        // The meaning depends on screenSpace. For clip coordinates the first corner is the upper
        // left one, hence y0 = 1 and y1 = -1 for a full quad.
        float x0, y0, x1, y1;         // pixels, or clip coordinates (y up)
        int left, top, right, bottom; // covered pixels
    } cases[] = {
        {"clip quad fills the viewport", {8, 4, 16, 12, 0, 1}, false, -1, 1, 1, -1, 8, 4, 24, 16},
        {"clip quad's top-left quarter", {8, 4, 16, 12, 0, 1}, false, -1, 1, 0, 0, 8, 4, 16, 10},
        {"viewport y counts from the top",
         {0, 20, 32, 12, 0, 1},
         false,
         -1,
         1,
         1,
         -1,
         0,
         20,
         32,
         32},
        {"screen rect cut to the viewport", {8, 4, 16, 12, 0, 1}, true, 0, 0, 32, 32, 8, 4, 24, 16},
        {"screen rect not moved by the offset",
         {8, 4, 16, 12, 0, 1},
         true,
         10,
         6,
         14,
         9,
         10,
         6,
         14,
         9},
    };
    // In the second case the clip point (0, 0) maps to x = 8 + 16 / 2 = 16 and y = 4 + 12 / 2 =
    // 10, which gives the covered range 8 to 16 by 4 to 10. In the third, a viewport at y 20
    // passed to GL unconverted would count from the bottom and light rows 0 to 11 instead of 20 to
    // 31.
    for (const Case &c : cases)
    {
        clipSpaceState();
        // The previous case left a smaller viewport. Without this, the clear would miss its
        // surroundings and old pixels would be compared.
        clearViewport();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetViewport(&c.vp);
        if (c.screenSpace)
        {
            // Replaces the format that clipSpaceState has just set. The transforms stay in place
            // but do not apply to pre-transformed vertices.
            device->SetFVF(kFvfScreen);
            ASSERT_EQ(D3D_OK, drawRect(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF));
        }
        else
        {
            ASSERT_EQ(D3D_OK, drawClipRect(c.x0, c.y0, c.x1, c.y1, 0.5f, 0xFFFFFFFF));
        }
        const std::vector<uint32_t> px = backBufferPixels();
        for (int y = 0; y < (int)kH; ++y)
            for (int x = 0; x < (int)kW; ++x)
            {
                const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(in ? 0xFFFFFFu : 0u, rgb(px[y * kW + x]))
                    << c.what << ": pixel " << x << "," << y;
            }
    }
}

// The depth a transformed draw writes is minZ + z * (maxZ - minZ); a
// screen-space vertex writes its z as given. Judged with LESS against a
// cleared depth just above or below the value.
TEST_F(GlRules, DepthRangeOfTheViewportInDraws)
{
    GL_OPEN_OR_SKIP();
    struct Case
    {
        float minZ, maxZ;
        bool screenSpace;
        // The tested depth and the value it is compared with. The pairs put the cleared depth 0.05
        // above and below the expected one, far more than the rounding of a depth buffer.
        float z, cleared;
        bool shown;
    } cases[] = {
        {0.0f, 1.0f, false, 0.5f, 0.55f, true},  {0.0f, 1.0f, false, 0.5f, 0.45f, false},
        {0.5f, 1.0f, false, 0.5f, 0.80f, true},  {0.5f, 1.0f, false, 0.5f, 0.70f, false},
        {0.0f, 0.25f, false, 0.8f, 0.25f, true}, {0.0f, 0.25f, false, 0.8f, 0.15f, false},
        {0.4f, 0.4f, false, 0.9f, 0.45f, true},  {0.4f, 0.4f, false, 0.1f, 0.35f, false},
        {0.2f, 1.0f, true, 0.3f, 0.35f, true},   {0.2f, 1.0f, true, 0.3f, 0.25f, false},
    };
    // With a range of 0.5 to 1 and z 0.5 the draw has depth 0.5 + 0.5 * 0.5 = 0.75, in front of
    // 0.8 but behind 0.7. With 0.4 to 0.4 it is 0.4 whatever z is. The screen-space vertex at 0.3
    // must stay there: mapped through 0.2 to 1 it would become 0.44 and fail against 0.35.
    for (const Case &c : cases)
    {
        clipSpaceState();
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        clearViewport();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, c.cleared, 0);
        // The clear comes first, with the full range; the range under test is set afterwards and
        // applies to the draw alone.
        const D3DVIEWPORT9 vp = {0, 0, kW, kH, c.minZ, c.maxZ};
        device->SetViewport(&vp);
        if (c.screenSpace)
        {
            device->SetFVF(kFvfScreen);
            ASSERT_EQ(D3D_OK, drawRect(0, 0, 8, 8, 0xFFFFFFFF, c.z));
        }
        else
        {
            ASSERT_EQ(D3D_OK, drawClipRect(-1, 1, 1, -1, c.z, 0xFFFFFFFF));
        }
        EXPECT_EQ(c.shown ? 0xFFFFFFu : 0u, rgb(backBufferPixels()[2 * kW + 2]))
            << "range " << c.minZ << ".." << c.maxZ << (c.screenSpace ? " screen" : " clip")
            << " z " << c.z << " against " << c.cleared;
    }
}

// ---- Screen-space vertices with rhw != 1 ----------------------------------------------------

// Colour and texture coordinate run 0 -> 1 from the left edge (rhw a) to the
// right edge (rhw b); at screen fraction s the platform shows
// s*b / ((1-s)*a + s*b). Red carries the colour, green a 256-texel ramp.
TEST_F(GlRules, ScreenSpaceVerticesInterpolateInPerspective)
{
    GL_OPEN_OR_SKIP();
    plainState();
    // Texel x holds green x, so the green read back tells directly which position in the texture
    // was sampled.
    IDirect3DTexture9 *ramp =
        makeTexture(256, 1, 1, [](UINT, UINT x, UINT) { return D3DCOLOR_ARGB(0xFF, 0, x, 0); });
    ASSERT_NE(nullptr, ramp);
    showTexture(ramp);
    sampler(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    // These override the SELECTARG1 of showTexture, so they must follow it. The ramp has only
    // green and the vertices only red, so the sum carries both results in one pixel without mixing
    // them.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);

    // Equal values, 1 and 1 or 0.5 and 0.5, must look linear, since only the ratio counts. At the
    // middle, 1 and 0.25 give 0.125 / 0.625 = 0.2, while linear interpolation would give 0.5.
    const float rhws[][2] = {{1, 1}, {1, 0.25f}, {0.25f, 1}, {0.5f, 0.5f}, {2, 0.5f}};
    for (const auto &r : rhws)
    {
        const float a = r[0], b = r[1];
        const ScreenVertex v[4] = {{0, 0, 0.5f, a, 0xFF000000, 0, 0},
                                   {(float)kW, 0, 0.5f, b, 0xFFFF0000, 1, 0},
                                   {0, 4, 0.5f, a, 0xFF000000, 0, 1},
                                   {(float)kW, 4, 0.5f, b, 0xFFFF0000, 1, 1}};
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)));
        const std::vector<uint32_t> px = backBufferPixels();
        for (UINT x = 0; x < kW; ++x)
        {
            // Pixel centres lie on integers, so pixel 16 of 32 is at exactly 0.5 and no half pixel
            // is added.
            const float s = (float)x / kW;
            const float u = s * b / ((1 - s) * a + s * b);
            const uint32_t p = px[2 * kW + x];
            EXPECT_NEAR(255.0f * u, channel(p, 16), 2.0) << "rhw " << a << "/" << b << " x " << x;
            // Linear filtering places texel i at i + 0.5, so the ramp reads 256 * u - 0.5: for u =
            // 0.2 that is 50.7. The clamp matches the addressing at both ends, where x = 0 would
            // otherwise expect -0.5.
            EXPECT_NEAR(std::clamp(256.0f * u - 0.5f, 0.0f, 255.0f), channel(p, 8), 2.0)
                << "rhw " << a << "/" << b << " x " << x;
        }
    }
    device->SetTexture(0, nullptr);
    ramp->Release();
}

// ---- Vertex data types ----------------------------------------------------------------------

struct DeclVertex
{
    float x, y, z, rhw;
    // Eight bytes hold the widest types in the table, four 16-bit values. Narrower types use the
    // first bytes and leave the others zero. The offset is 16, straight after the position.
    uint8_t data[8];
};

// Stores the low byte first and takes signed and unsigned values alike, because only the lower 16
// bits are kept: -8192 becomes 0x00, 0xE0. Writing bytes also avoids any demand on alignment.
void put16(uint8_t *at, int v)
{
    at[0] = (uint8_t)(v & 0xFF);
    at[1] = (uint8_t)((v >> 8) & 0xFF);
}

void put32(uint8_t *at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (uint8_t)(v >> (8 * i));
}

// x takes the lowest ten bits and w the top two. The masks keep a negative field from spilling
// into its neighbours: -256 becomes 0x300, its ten-bit two's complement.
uint32_t pack1010102(int x, int y, int z, int w)
{
    return ((uint32_t)x & 0x3FF) | ((uint32_t)y & 0x3FF) << 10 | ((uint32_t)z & 0x3FF) << 20 |
           ((uint32_t)w & 0x3) << 30;
}

// Column and row show up separately in red and green, so each texel of the 4x4 grid has its own
// colour. Both indices must stay within 0 to 3.
D3DCOLOR gridTexel(UINT x, UINT y)
{
    return D3DCOLOR_ARGB(0xFF, 40 + 60 * x, 30 + 70 * y, 200);
}

// Each type carries a value into the colour (rgb, then alpha replicated) or
// into texture coordinate 0 (which then picks a texel of a 4x4 grid); the
// platform's expansions: unnormalised bytes and 10-bit fields, signed
// values over 32767 / 511, unsigned over 65535, missing components 0 and w 1,
// D3DCOLOR's bytes as B, G, R, A.
TEST_F(GlRules, DeclarationTypesReachTheFragmentAsThePlatformExpandsThem)
{
    GL_OPEN_OR_SKIP();
    struct Case
    {
        const char *what;
        BYTE type, usage;
        std::function<void(uint8_t *)> fill;
        // For a texture coordinate only the first two entries are used.
        int want[4]; // colour: r, g, b, a bytes; texture coordinate: texel column, row
    } cases[] = {
        {"D3DCOLOR",
         D3DDECLTYPE_D3DCOLOR,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d) { put32(d, 0x44332211u); },
         {0x33, 0x22, 0x11, 0x44}},
        {"UBYTE4N",
         D3DDECLTYPE_UBYTE4N,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d) { put32(d, 0x44332211u); },
         {0x11, 0x22, 0x33, 0x44}},
        {"UBYTE4 not normalised",
         D3DDECLTYPE_UBYTE4,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d) { put32(d, 0x01000100u); },
         {0, 255, 0, 255}},
        {"UBYTE4 not normalised, swapped",
         D3DDECLTYPE_UBYTE4,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d) { put32(d, 0x00010001u); },
         {255, 0, 255, 0}},
        {"SHORT2N",
         D3DDECLTYPE_SHORT2N,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d)
         {
             // The first value is about 0.25 and gives 64; the negative one is cut to 0 as a
             // colour. Blue and alpha are missing from the type, so 0 and 255 are expected.
             put16(d, 8192);
             put16(d + 2, -8192);
         },
         {clampByte(8192 / 32767.0f), 0, 0, 255}},
        {"SHORT4N",
         D3DDECLTYPE_SHORT4N,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d)
         {
             // Covers both ends of the signed range. 24575 is about 0.75 and gives 191, and 4096
             // about 0.125 and gives 32, this time as the stored alpha.
             put16(d, 32767);
             put16(d + 2, -32768);
             put16(d + 4, 24575);
             put16(d + 6, 4096);
         },
         {255, 0, clampByte(24575 / 32767.0f), clampByte(4096 / 32767.0f)}},
        {"USHORT2N",
         D3DDECLTYPE_USHORT2N,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d)
         {
             // 65535 would be -1 if read as signed and come out as 0. 13107 is a fifth of the
             // range and gives 51.
             put16(d, 65535);
             put16(d + 2, 13107);
         },
         {255, clampByte(13107 / 65535.0f), 0, 255}},
        {"USHORT4N",
         D3DDECLTYPE_USHORT4N,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d)
         {
             put16(d, 0);
             put16(d + 2, 49151);
             put16(d + 4, 65535);
             put16(d + 6, 40000);
         },
         {0, clampByte(49151 / 65535.0f), 255, clampByte(40000 / 65535.0f)}},
        {"DEC3N",
         D3DDECLTYPE_DEC3N,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d) { put32(d, pack1010102(300, -256, 511, 0)); },
         {clampByte(300 / 511.0f), 0, 255, 255}},
        {"UDEC3",
         D3DDECLTYPE_UDEC3,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d) { put32(d, pack1010102(1, 0, 1, 0)); },
         {255, 0, 255, 255}},
        {"UDEC3, other fields",
         D3DDECLTYPE_UDEC3,
         D3DDECLUSAGE_COLOR,
         [](uint8_t *d) { put32(d, pack1010102(0, 1, 0, 2)); },
         {0, 255, 0, 255}},
        {"SHORT2N coordinates",
         D3DDECLTYPE_SHORT2N,
         D3DDECLUSAGE_TEXCOORD,
         [](uint8_t *d)
         {
             // On a grid of four, 0.3 falls at 1.2 and 0.7 at 2.8, so the texel is column 1, row
             // 2, clear of the boundaries.
             put16(d, 9830);      // 0.3
             put16(d + 2, 22937); // 0.7
         },
         {1, 2}},
        {"USHORT2N coordinates",
         D3DDECLTYPE_USHORT2N,
         D3DDECLUSAGE_TEXCOORD,
         [](uint8_t *d)
         {
             // 0.9 falls at 3.6, column 3, and 0.3 at 1.2, row 1. Read as signed, 58981 would be
             // negative and clamp to column 0.
             put16(d, 58981);     // 0.9
             put16(d + 2, 19661); // 0.3
         },
         {3, 1}},
    };
    IDirect3DTexture9 *grid =
        makeTexture(4, 4, 1, [](UINT, UINT x, UINT y) { return gridTexel(x, y); });
    ASSERT_NE(nullptr, grid);
    for (const Case &c : cases)
    {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, c.type, D3DDECLMETHOD_DEFAULT, c.usage, 0},
            D3DDECL_END()};
        IDirect3DVertexDeclaration9 *decl = nullptr;
        ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &decl)) << c.what;
        // The state is set afresh because a colour case leaves ALPHAREPLICATE in COLORARG2. The
        // declaration comes after it, so that it is the vertex format in force for the draws.
        plainState();
        device->SetVertexDeclaration(decl);
        DeclVertex v[4] = {
            {0, 0, 0.5f, 1, {}}, {4, 0, 0.5f, 1, {}}, {0, 4, 0.5f, 1, {}}, {4, 4, 0.5f, 1, {}}};
        // All four corners get the same bytes, so the value is constant over the square and
        // interpolation cannot disturb it.
        for (DeclVertex &each : v)
            c.fill(each.data);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        if (c.usage == D3DDECLUSAGE_COLOR)
        {
            ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]));
            // The alpha, replicated into the colour, beside it.
            for (DeclVertex &each : v)
                each.x += 4;
            device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE);
            ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]));
            const std::vector<uint32_t> px = backBufferPixels();
            const uint32_t p = px[kW + 1], alpha = px[kW + 5];
            EXPECT_NEAR(c.want[0], channel(p, 16), 1) << c.what;
            EXPECT_NEAR(c.want[1], channel(p, 8), 1) << c.what;
            EXPECT_NEAR(c.want[2], channel(p, 0), 1) << c.what;
            // The replicated alpha is the same in all three channels, so reading the lowest is
            // enough.
            EXPECT_NEAR(c.want[3], channel(alpha, 0), 1) << c.what << " (alpha)";
        }
        else
        {
            showTexture(grid);
            ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]));
            EXPECT_EQ(rgb(gridTexel((UINT)c.want[0], (UINT)c.want[1])),
                      rgb(backBufferPixels()[kW + 1]))
                << c.what;
            device->SetTexture(0, nullptr);
        }
        device->SetVertexDeclaration(nullptr);
        decl->Release();
    }
    grid->Release();
}

// ---- Primitive types ------------------------------------------------------------------------

// A fan around its first vertex (drawn as a strip the square would lose its
// lower-left half) and single-pixel points at integer positions.
TEST_F(GlRules, TriangleFansAndPointLists)
{
    GL_OPEN_OR_SKIP();
    plainState();
    auto at = [](float x, float y, D3DCOLOR c) { return ScreenVertex{x, y, 0.5f, 1, c, 0, 0}; };
    // The points include the first and the last pixel of the target, where a half-pixel error
    // would push them off the screen.
    const std::vector<ScreenVertex> points = {at(3, 5, 0xFFFF0000), at(10, 2, 0xFF00FF00),
                                              at(31, 31, 0xFF0000FF), at(0, 0, 0xFFFFFFFF)};
    struct Case
    {
        const char *what;
        D3DPRIMITIVETYPE type;
        std::vector<ScreenVertex> vertices;
        // Primitives, not vertices: a fan of n vertices has n - 2 triangles, so the closed one
        // needs six vertices for four triangles, with its first rim vertex repeated at the end.
        UINT count;
        std::function<uint32_t(int, int)> want;
    } cases[] = {
        {"fan",
         D3DPT_TRIANGLEFAN,
         {at(4, 4, 0xFFFFFFFF), at(12, 4, 0xFFFFFFFF), at(12, 12, 0xFFFFFFFF),
          at(4, 12, 0xFFFFFFFF)},
         2,
         [](int x, int y) { return x >= 4 && x < 12 && y >= 4 && y < 12 ? 0xFFFFFFu : 0u; }},
        {"fan of four around a centre",
         D3DPT_TRIANGLEFAN,
         {at(16, 16, 0xFF00FF00), at(8, 8, 0xFF00FF00), at(24, 8, 0xFF00FF00),
          at(24, 24, 0xFF00FF00), at(8, 24, 0xFF00FF00), at(8, 8, 0xFF00FF00)},
         4,
         [](int x, int y) { return x >= 8 && x < 24 && y >= 8 && y < 24 ? 0x00FF00u : 0u; }},
        {"points", D3DPT_POINTLIST, points, 4,
         [&points](int x, int y)
         {
             for (const ScreenVertex &p : points)
                 if ((int)p.x == x && (int)p.y == y)
                     return rgb(p.color);
             return 0u;
         }},
    };
    for (const Case &c : cases)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(c.type, c.count, c.vertices.data(),
                                                  sizeof(ScreenVertex)));
        const std::vector<uint32_t> px = backBufferPixels();
        // The whole target is compared, so a point larger than one pixel or a stray triangle fails
        // as well as a missing one.
        for (int y = 0; y < (int)kH; ++y)
            for (int x = 0; x < (int)kW; ++x)
                ASSERT_EQ(c.want(x, y), rgb(px[y * kW + x]))
                    << c.what << ": pixel " << x << "," << y;
    }
}

// ---- Samplers ------------------------------------------------------------------------------

// A 4x4 grid over 24x24 pixels with u, v running -1..2: pixel (x, y) asks for
// texel (x/2 - 4, y/2 - 4), which each address mode folds back (or replaces
// by the border colour).
TEST_F(GlRules, AddressModesFoldCoordinatesOutsideTheTexture)
{
    GL_OPEN_OR_SKIP();
    plainState();
    IDirect3DTexture9 *grid =
        makeTexture(4, 4, 1, [](UINT, UINT x, UINT y) { return gridTexel(x, y); });
    ASSERT_NE(nullptr, grid);
    // Its blue differs from the 200 of the grid texels, so the border cannot be mistaken for a
    // texel.
    const D3DCOLOR border = 0xFF123456;
    struct Case
    {
        DWORD mode;
        // Called with indices from -4 to 7, one texture width to either side, which is why a
        // single reflection is enough for MIRROR.
        std::function<int(int)> fold; // texel index, -1 for the border
    } cases[] = {
        {D3DTADDRESS_WRAP, [](int i) { return (i + 8) % 4; }},
        {D3DTADDRESS_MIRROR, [](int i) { return i < 0   ? -1 - i
                                                : i > 3 ? 7 - i
                                                        : i; }},
        {D3DTADDRESS_CLAMP, [](int i) { return std::clamp(i, 0, 3); }},
        {D3DTADDRESS_BORDER, [](int i) { return i < 0 || i > 3 ? -1 : i; }},
    };
    // Pixel 5 asks for texel 5 / 2 - 4 = -2. WRAP gives (-2 + 8) % 4 = 2, MIRROR gives -1 + 2 = 1,
    // CLAMP gives 0 and BORDER the border colour.
    for (const Case &c : cases)
    {
        showTexture(grid);
        // Set after showTexture, which has just chosen CLAMP for both directions.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.mode);
        device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, border);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Three texture widths, 12 texels, spread over 24 pixels make two pixels per texel. The
        // half-pixel offset keeps the samples off the texel edges.
        ASSERT_EQ(D3D_OK, drawTexRect(-0.5f, -0.5f, 23.5f, 23.5f, -1, -1, 2, 2));
        const std::vector<uint32_t> px = backBufferPixels();
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
            {
                const int i = c.fold(x / 2 - 4), j = c.fold(y / 2 - 4);
                // One coordinate outside is enough for the border colour, even if the other is
                // inside.
                const D3DCOLOR want = i < 0 || j < 0 ? border : gridTexel((UINT)i, (UINT)j);
                ASSERT_EQ(rgb(want), rgb(px[y * kW + x]))
                    << "mode " << c.mode << " pixel " << x << "," << y;
            }
    }
    device->SetTexture(0, nullptr);
    grid->Release();
}

// A one-row ramp, magnified (two texels over 16 pixels) or minified (eight
// over two, off the texel centres); the magnification filter alone decides
// the first, the minification filter the second. Expected values come from
// point and bilinear sampling of the row with clamped addressing.
TEST_F(GlRules, MagAndMinFiltersAtTexelBoundaries)
{
    GL_OPEN_OR_SKIP();
    plainState();
    struct Case
    {
        DWORD mag, min;
        UINT texels, pixels;
        // The minified cases are moved by 1/32 of the texture, a quarter texel. Without that, the
        // samples would fall exactly on texel edges, at 2 and 6, where point sampling could go
        // either way.
        float u0, u1;
        bool linear; // the filter that should apply
    } cases[] = {
        {D3DTEXF_POINT, D3DTEXF_LINEAR, 2, 16, 0, 1, false},
        {D3DTEXF_LINEAR, D3DTEXF_POINT, 2, 16, 0, 1, true},
        {D3DTEXF_LINEAR, D3DTEXF_POINT, 8, 2, 1 / 32.0f, 1 + 1 / 32.0f, false},
        {D3DTEXF_POINT, D3DTEXF_LINEAR, 8, 2, 1 / 32.0f, 1 + 1 / 32.0f, true},
    };
    for (const Case &c : cases)
    {
        const UINT n = c.texels;
        // The index is clamped like the addressing, so the linear formula may ask for -1 or n.
        // Eight texels step through 0, 36, 72 and so on to 255.
        auto value = [n](int i) { return (int)(255 * std::clamp(i, 0, (int)n - 1) / (n - 1)); };
        IDirect3DTexture9 *row = makeTexture(
            n, 1, 1, [&](UINT, UINT x, UINT) { return D3DCOLOR_ARGB(0xFF, value((int)x), 0, 0); });
        ASSERT_NE(nullptr, row);
        showTexture(row);
        // The two filters differ in each case, so using the wrong one changes the result beyond
        // the tolerance.
        sampler(c.mag, c.min, D3DTEXF_NONE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(D3D_OK, drawTexRect(-0.5f, -0.5f, c.pixels - 0.5f, 3.5f, c.u0, 0, c.u1, 1));
        const std::vector<uint32_t> px = backBufferPixels();
        for (UINT x = 0; x < c.pixels; ++x)
        {
            // The sample position in texels. Minified pixel 0 is at (1/32 + 0.25) * 8 = 2.25:
            // point sampling takes texel 2, value 72, while the linear filter mixes texels 1 and 2
            // to 0.25 * 36 + 0.75 * 72 = 63.
            const float s = (c.u0 + (x + 0.5f) / c.pixels * (c.u1 - c.u0)) * n;
            float want;
            if (c.linear)
            {
                // Texel centres lie at half positions, hence the 0.5. Magnified pixel 0 is at
                // 0.0625, which gives i0 = -1; both neighbours then clamp to texel 0.
                const float t = s - 0.5f, i0 = std::floor(t), f = t - i0;
                want = (1 - f) * value((int)i0) + f * value((int)i0 + 1);
            }
            else
            {
                want = (float)value((int)std::floor(s));
            }
            EXPECT_NEAR(want, channel(px[kW + x], 16), 2.0)
                << "mag " << c.mag << " min " << c.min << " " << n << " texels, pixel " << x;
        }
        device->SetTexture(0, nullptr);
        row->Release();
    }
}

// Three levels of one colour each, drawn at level of detail 1 and 1.25: MIP
// NONE stays on the base level, POINT takes the nearest level, LINEAR blends
// the two around it.
TEST_F(GlRules, MipFilterChoosesTheLevels)
{
    GL_OPEN_OR_SKIP();
    plainState();
    // The middle level is the darkest, so a blend of levels 1 and 2 cannot be taken for one of
    // levels 0 and 1 by its order alone.
    const int level[3] = {250, 40, 200};
    IDirect3DTexture9 *t = makeTexture(
        16, 16, 3, [&](UINT l, UINT, UINT) { return D3DCOLOR_ARGB(0xFF, level[l], 0, 0); });
    ASSERT_NE(nullptr, t);
    struct Case
    {
        DWORD mip;
        float lod;
        float want, tolerance;
    } cases[] = {
        {D3DTEXF_NONE, 1.0f, 250, 3},
        {D3DTEXF_POINT, 1.0f, 40, 3},
        {D3DTEXF_LINEAR, 1.0f, 40, 3},
        {D3DTEXF_NONE, 1.25f, 250, 3},
        {D3DTEXF_POINT, 1.25f, 40, 3},
        // The rasteriser's level of detail is an approximation: a blend well
        // away from both levels is what matters.
        {D3DTEXF_LINEAR, 1.25f, 0.75f * 40 + 0.25f * 200, 12},
    };
    for (const Case &c : cases)
    {
        showTexture(t);
        sampler(D3DTEXF_LINEAR, D3DTEXF_LINEAR, c.mip);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Sixteen texels over 16 / 2^lod pixels give 2^lod texels per pixel: 8 pixels for a level
        // of detail of 1, about 6.7 for 1.25. At 1.25 the nearest level is 1, value 40, and the
        // linear blend expects 30 + 50 = 80.
        const float size = 16.0f / std::exp2(c.lod);
        ASSERT_EQ(D3D_OK, drawTexRect(0, 0, size, size, 0, 0, 1, 1));
        EXPECT_NEAR(c.want, channel(backBufferPixels()[2 * kW + 2], 16), c.tolerance)
            << "mip " << c.mip << " lod " << c.lod;
    }
    device->SetTexture(0, nullptr);
    t->Release();
}

// ---- Blending ------------------------------------------------------------------------------

// BOTHSRCALPHA sets (As, 1 - As), BOTHINVSRCALPHA (1 - As, As), for colour and
// alpha alike, whatever DESTBLEND says. Into a target with alpha.
TEST_F(GlRules, BothSourceAlphaFactorsSetSourceAndDestination)
{
    GL_OPEN_OR_SKIP();
    IDirect3DTexture9 *target = nullptr;
    IDirect3DSurface9 *level = nullptr, *back = nullptr;
    ASSERT_NO_FATAL_FAILURE(renderIntoTexture(&target, &level, &back));
    // The source has only red and the destination only blue, so red measures the source factor and
    // blue the destination factor.
    const D3DCOLOR source = 0x40FF0000, dest = 0x800000FF;
    const float as = 0x40 / 255.0f, ad = 0x80 / 255.0f;
    struct Case
    {
        // ZERO and ONE stand in DESTBLEND to be ignored. Applied as written, they would give a
        // blue of 0 or 255.
        DWORD src, dst;
        float s, d; // the factors, applied to every channel
    } cases[] = {
        {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, as, 1 - as},
        {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ONE, as, 1 - as},
        {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, 1 - as, as},
        {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ONE, 1 - as, as},
    };
    for (const Case &c : cases)
    {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        // Each draw changes the target, so the destination colour and its alpha are put back
        // before the next case.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, dest, 1.0f, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        ASSERT_EQ(D3D_OK, drawRect(0, 0, 8, 8, source));
        const uint32_t p = readPixels(level)[3 * 8 + 3];
        EXPECT_NEAR(255 * c.s, channel(p, 16), 1.0) << "src " << c.src << " dst " << c.dst;
        EXPECT_NEAR(255 * c.d, channel(p, 0), 1.0) << "src " << c.src << " dst " << c.dst;
        // Alpha has to use the same factors. For BOTHSRCALPHA that is 0.251 * 0.251 + 0.749 *
        // 0.502 = 0.439, or 112; for the inverse it is 0.314, or 80.
        EXPECT_NEAR(255 * (c.s * as + c.d * ad), channel(p, 24), 1.0)
            << "alpha, src " << c.src << " dst " << c.dst;
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    // The back buffer is made the target again before the references to the texture and its
    // surface are released.
    device->SetRenderTarget(0, back);
    level->Release();
    back->Release();
    target->Release();
}

} // namespace
