// Pixel tests of the OpenGL backend: clears, coverage, texturing, culling,
// blending, render targets and the 16-bit back buffer, against values worked
// out from the inputs and the platform's rules.
#include <epoxy/gl.h>

#include "gl_test_support.h"

using namespace gltest;

namespace
{

// Draws a few flat rectangles or triangles through the Direct3D 9 interface and compares the
// resulting pixels with colours worked out by hand. A typical test opens the device, sets a plain
// state, changes the states in question, clears, draws and reads the back buffer into a vector
// where pixel (x, y) sits at y * kW + x, row 0 on top. States stay set until changed, so the order
// of calls matters and loops clear again for each case. Tests that show a texture share one helper
// for the stage and sampler states. The last test reads the window's framebuffer through GL
// instead.
class GlRaster : public GlDeviceTest
{
};

TEST_F(GlRaster, ClearFillsTheViewportOrTheRectanglesInIt)
{
    GL_OPEN_OR_SKIP();
    // With no rectangles the clear covers the current viewport, which is still the whole back
    // buffer here.
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0));
    std::vector<uint32_t> px = backBufferPixels();
    // An empty readback would let the loop below pass without looking at a pixel, so the size is
    // asserted first.
    ASSERT_EQ(px.size(), (size_t)kW * kH);
    for (uint32_t p : px)
        ASSERT_EQ(0x336699u, rgb(p));

    // A rectangle half outside a smaller viewport is cut to the viewport.
    const D3DVIEWPORT9 vp = {4, 4, 8, 8, 0.0f, 1.0f};
    device->SetViewport(&vp);
    const RECT r = {0, 0, 6, 20};
    ASSERT_EQ(D3D_OK, device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0));
    px = backBufferPixels();
    for (UINT y = 0; y < kH; ++y)
        for (UINT x = 0; x < kW; ++x)
        {
            // The viewport spans 4 to 12 on both axes and the rectangle 0 to 6 by 0 to 20, so they
            // meet in columns 4 and 5 and rows 4 to 11: 16 red pixels. All others must keep the
            // first clear's colour, which catches a clear that ignores either bound.
            const bool in = x >= 4 && x < 6 && y >= 4 && y < 12;
            ASSERT_EQ(in ? 0xFF0000u : 0x336699u, rgb(px[y * kW + x])) << x << "," << y;
        }
}

// Pixel centres sit on integers: a rectangle covers the pixels whose centres
// lie inside it (top-left rule), which also pins the direction of the
// half-pixel shift.
TEST_F(GlRaster, ScreenSpaceRectanglesCoverThePlatformsPixels)
{
    GL_OPEN_OR_SKIP();
    plainState();
    struct Case
    {
        float x0, y0, x1, y1;
        // Half-open ranges: right and bottom are the first column and row that stay uncovered.
        int left, top, right, bottom; // covered pixels
    } cases[] = {
        {0, 0, 8, 8, 0, 0, 8, 8},
        {-0.5f, -0.5f, 7.5f, 7.5f, 0, 0, 8, 8},
        {0.5f, 0.5f, 4.5f, 4.5f, 1, 1, 5, 5},
        {2.5f, 1.5f, 6.5f, 4.5f, 3, 2, 7, 5},
        {10, 3, 13, 20, 10, 3, 13, 20},
    };
    // From 0.5 to 4.5 the centres 1, 2, 3 and 4 lie inside, so four pixels starting at 1 are
    // covered. From 0 to 8 the centre 0 is on the left edge and counts, while 8 is on the right
    // edge and does not. GL puts centres at x + 0.5, so without the shift pixel 7 of the second
    // case would have its centre on the edge at 7.5.
    for (const Case &c : cases)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(D3D_OK, drawRect(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF));
        const std::vector<uint32_t> px = backBufferPixels();
        for (int y = 0; y < (int)kH; ++y)
            for (int x = 0; x < (int)kW; ++x)
            {
                const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(in ? 0xFFFFFFu : 0u, rgb(px[y * kW + x]))
                    << "rect " << c.x0 << "," << c.y0 << " pixel " << x << "," << y;
            }
    }
}

// Red depends on the column and green on the row, so a mirrored, transposed or shifted picture
// gives a wrong colour. For a 4x4 texture red is 40, 100, 160 or 220 and green 30, 100, 170 or
// 240; texel (1, 2) is 100, 170, 200. An index of 4 would already overflow the red byte.
D3DCOLOR texel(UINT x, UINT y)
{
    return D3DCOLOR_ARGB(0xFF, 40 + 60 * x, 30 + 70 * y, 200);
}

// Fills an n x n block of level 0 in the texture's own format. The format must use whole bytes per
// pixel and be one that D3d9PackColor accepts. A failed assertion leaves this function but not the
// test that called it.
void fillTexture(IDirect3DTexture9 *t, D3DFORMAT format, UINT n)
{
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, 0));
    const UINT bytes = D3d9GetFormatInfo(format).bitsPerPixel / 8;
    for (UINT y = 0; y < n; ++y)
        for (UINT x = 0; x < n; ++x)
        {
            uint32_t pixel = 0;
            ASSERT_TRUE(D3d9PackColor(format, texel(x, y), &pixel));
            // Rows are stepped by Pitch, not by n * bytes, because a locked level may have padding
            // after each row.
            D3d9WritePixel((uint8_t *)lr.pBits + (size_t)y * lr.Pitch + x * bytes, bytes, pixel);
        }
    t->UnlockRect(0);
}

// SELECTARG1 takes the texture for colour and alpha and ignores the second argument, so the vertex
// colour of the quad has no influence. Point sampling returns one texel unmixed, which is what
// allows exact comparisons, and MIPFILTER NONE keeps sampling on level 0. Nothing is restored
// here: callers unbind the texture themselves.
void textureState(IDirect3DDevice9 *device, IDirect3DBaseTexture9 *t)
{
    device->SetTexture(0, t);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

// A 4x4 texture stretched over 8x8 pixels (the half-pixel offset that maps
// texels to pixels exactly): pixel (x, y) shows texel (x/2, y/2), row 0 on top.
TEST_F(GlRaster, TexturedQuadSamplesTheTexelsTheRightWayUp)
{
    GL_OPEN_OR_SKIP();
    plainState();
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                 D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4};
    for (D3DFORMAT format : formats)
    {
        IDirect3DTexture9 *t = nullptr;
        ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr));
        fillTexture(t, format, 4);
        textureState(device, t);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Eight pixels carry four texels, and the half-pixel offset puts pixel x at texel position
        // (x + 0.5) / 2. Pixel 3 is at 1.75, inside texel 1. The positions fall a quarter or three
        // quarters into a texel, never on a boundary where rounding could pick the neighbour.
        ASSERT_EQ(D3D_OK, drawRect(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF));
        const std::vector<uint32_t> px = backBufferPixels();
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 8; ++x)
            {
                uint32_t packed;
                D3DCOLOR want;
                // The expected colour goes through the same packing as the texture and back, so
                // the loss of a narrow format is part of the expectation. Red 40 in five bits, for
                // example, becomes step 5 of 31, which is about 41.
                D3d9PackColor(format, texel(x / 2, y / 2), &packed);
                D3d9UnpackColor(format, packed, &want);
                ASSERT_EQ(rgb(want), rgb(px[y * kW + x]))
                    << "format " << format << " pixel " << x << "," << y;
            }
        // The stage is emptied before the release so that it does not still name this texture when
        // the next format is set up.
        device->SetTexture(0, nullptr);
        t->Release();
    }
}

// Luminance, alpha, palettised and block-compressed textures reach the shader
// as the platform defines them.
TEST_F(GlRaster, SpecialFormatsExpandAsThePlatformDefines)
{
    GL_OPEN_OR_SKIP();
    plainState();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);

    // L8: grey; A8 on a white diffuse through MODULATE gives black with the alpha.
    IDirect3DTexture9 *l8 = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &l8, nullptr));
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, l8->LockRect(0, &lr, nullptr, 0));
    // The rows hold 0x00, 0x40, 0x80 and 0xC0, one byte per texel, so both the grey level and the
    // row order are tested.
    for (UINT y = 0; y < 4; ++y)
        memset((uint8_t *)lr.pBits + y * lr.Pitch, 0x40 * (int)y, 4);
    l8->UnlockRect(0);
    textureState(device, l8);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    drawRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    std::vector<uint32_t> px = backBufferPixels();
    // Multiplying by 0x010101 copies the luminance into red, green and blue: row 2 must read
    // 0x808080. The quad is four pixels wide, so pixel (1, y) shows texel (1, y).
    for (UINT y = 0; y < 4; ++y)
        EXPECT_EQ(0x010101u * (0x40 * y), rgb(px[y * kW + 1])) << "L8 row " << y;
    device->SetTexture(0, nullptr);
    l8->Release();

    // P8 through palette 3, re-expanded when the palette changes.
    IDirect3DTexture9 *p8 = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &p8, nullptr));
    // The fields are red, green, blue and flags. Only entries 1 and 2 get a colour; the texture
    // uses no other index, so a wrong lookup shows as black.
    PALETTEENTRY pal[256] = {};
    pal[1] = {0xFF, 0x00, 0x00, 0xFF};
    pal[2] = {0x00, 0x00, 0xFF, 0xFF};
    device->SetPaletteEntries(3, pal);
    device->SetCurrentTexturePalette(3);
    ASSERT_EQ(D3D_OK, p8->LockRect(0, &lr, nullptr, 0));
    // The upper two rows store index 1 and the lower two index 2; the colours come from the
    // palette at draw time.
    for (UINT y = 0; y < 4; ++y)
        memset((uint8_t *)lr.pBits + y * lr.Pitch, y < 2 ? 1 : 2, 4);
    p8->UnlockRect(0);
    textureState(device, p8);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    drawRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    px = backBufferPixels();
    EXPECT_EQ(0xFF0000u, rgb(px[0]));
    EXPECT_EQ(0x0000FFu, rgb(px[3 * kW]));
    // Only the palette changes here. The texture stays bound and is not locked again, so the pixel
    // turns from red to green only if the new entries reach a texture that was already drawn. No
    // clear is needed because the second quad covers the same pixels.
    pal[1] = {0x00, 0xFF, 0x00, 0xFF};
    device->SetPaletteEntries(3, pal);
    drawRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    px = backBufferPixels();
    EXPECT_EQ(0x00FF00u, rgb(px[0]));
    device->SetTexture(0, nullptr);
    p8->Release();

    // DXT1: one block, colour 0 red and colour 1 blue; rows 0-1 index 0, rows 2-3 index 1.
    IDirect3DTexture9 *dxt = nullptr;
    ASSERT_EQ(D3D_OK,
              device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt, nullptr));
    ASSERT_EQ(D3D_OK, dxt->LockRect(0, &lr, nullptr, 0));
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};
    // A 4x4 DXT1 level is a single 8-byte block, so one copy fills it and the pitch plays no part.
    memcpy(lr.pBits, block, sizeof block);
    dxt->UnlockRect(0);
    textureState(device, dxt);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    drawRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    px = backBufferPixels();
    // Row 1 lies in the upper half of the block and row 3 in the lower, so a block decoded upside
    // down would swap the two colours.
    EXPECT_EQ(0xFF0000u, rgb(px[1 * kW + 2]));
    EXPECT_EQ(0x0000FFu, rgb(px[3 * kW + 2]));
    device->SetTexture(0, nullptr);
    dxt->Release();
}

// One clockwise and one anticlockwise triangle (as seen on the y-down screen)
// under each cull mode.
TEST_F(GlRaster, CullingIsJudgedInThePlatformsScreenSpace)
{
    GL_OPEN_OR_SKIP();
    plainState();
    // With y pointing down, the edges (16, 0) and (0, 16) have the cross product 16 * 16 - 0 * 0 =
    // 256, and a positive value means clockwise on the screen. GL's window y points up, which
    // reverses the apparent winding; the backend has to account for that.
    const ScreenVertex clockwise[3] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                                       {16, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                                       {0, 16, 0.5f, 1, 0xFFFF0000, 0, 0}};
    // The edges (16, 16) and (16, 0) give 16 * 0 - 16 * 16 = -256, the opposite winding. This
    // triangle lies below and right of the first and shares no pixel with it, so both can be drawn
    // into one frame.
    const ScreenVertex anticlockwise[3] = {{16, 16, 0.5f, 1, 0xFF00FF00, 0, 0},
                                           {32, 32, 0.5f, 1, 0xFF00FF00, 0, 0},
                                           {32, 16, 0.5f, 1, 0xFF00FF00, 0, 0}};
    struct Case
    {
        DWORD mode;
        // The mode names the winding that is removed, so D3DCULL_CW hides the clockwise triangle.
        bool clockwiseShown, anticlockwiseShown;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    for (const Case &c : cases)
    {
        device->SetRenderState(D3DRS_CULLMODE, c.mode);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ScreenVertex));
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, anticlockwise, sizeof(ScreenVertex));
        const std::vector<uint32_t> px = backBufferPixels();
        // Pixel (2, 2) is well inside the first triangle and (30, 18) inside the second, away from
        // the edges, so coverage rules do not affect the result.
        EXPECT_EQ(c.clockwiseShown ? 0xFF0000u : 0u, rgb(px[2 * kW + 2])) << "mode " << c.mode;
        EXPECT_EQ(c.anticlockwiseShown ? 0x00FF00u : 0u, rgb(px[18 * kW + 30]))
            << "mode " << c.mode;
    }
}

TEST_F(GlRaster, AlphaBlendMixesSourceAndDestination)
{
    GL_OPEN_OR_SKIP();
    plainState();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    drawRect(0, 0, 8, 8, 0x40FF0000);
    // BOTHINVSRCALPHA: source factor 1 - a, destination factor a.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BOTHINVSRCALPHA);
    // DESTBLEND still says INVSRCALPHA from the draw before and has to be overruled. If it were
    // applied, blue would stay at 191 here instead of dropping to 64.
    drawRect(8, 0, 16, 8, 0x40FF0000);
    const std::vector<uint32_t> px = backBufferPixels();
    // a is 64 / 255, about 0.251. The first rectangle is red 64 and blue 191, the second red 191
    // and blue 64. One step of tolerance allows for the rounding of the blend.
    const float a = 0x40 / 255.0f;
    EXPECT_NEAR(255 * a, channel(px[kW + 1], 16), 1.0);
    EXPECT_NEAR(255 * (1 - a), channel(px[kW + 1], 0), 1.0);
    EXPECT_NEAR(255 * (1 - a), channel(px[kW + 9], 16), 1.0);
    EXPECT_NEAR(255 * a, channel(px[kW + 9], 0), 1.0);
}

// The X8R8G8B8 back buffer has no alpha: its destination alpha is one, even
// after a clear with alpha 0 and draws that write another alpha.
TEST_F(GlRaster, TargetWithoutAlphaBlendsWithDestinationAlphaOne)
{
    GL_OPEN_OR_SKIP();
    plainState();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    // This draw writes alpha 0 before blending is turned on, so after it both the clear and a draw
    // have tried to leave a zero alpha behind.
    drawRect(0, 0, 8, 8, 0x00000000);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    // The result is the source times the destination alpha and nothing else. White therefore comes
    // out white if that alpha reads as one, and black if a stored zero is used.
    drawRect(0, 0, 8, 8, 0x00FFFFFF);
    EXPECT_EQ(0xFFFFFFu, rgb(backBufferPixels()[kW + 1]));
}

TEST_F(GlRaster, AlphaTestDiscardsAgainstTheReference)
{
    GL_OPEN_OR_SKIP();
    plainState();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    // The two alphas sit at the reference, 128, and one step above it, 129. GREATER has to
    // separate them, so a reference converted with even a small rounding error shows up.
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    drawRect(0, 0, 4, 4, 0x80FFFFFF); // equal: discarded
    drawRect(4, 0, 8, 4, 0x81FFFFFF);
    const std::vector<uint32_t> px = backBufferPixels();
    EXPECT_EQ(0u, rgb(px[kW + 1]));
    EXPECT_EQ(0xFFFFFFu, rgb(px[kW + 5]));
}

TEST_F(GlRaster, DepthTestKeepsTheNearerSurface)
{
    GL_OPEN_OR_SKIP();
    plainState();
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    // Depth is cleared to the far end, 1.0, so that the first surface at a pixel passes LESSEQUAL.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // The nearer rectangle is drawn first on purpose. In columns 4 to 7 the later one fails, as
    // 0.75 is greater than 0.25, and red remains; without a depth test the green would cover it.
    // Column 10 is covered by the green one alone.
    drawRect(0, 0, 8, 8, 0xFFFF0000, 0.25f);
    drawRect(4, 0, 12, 8, 0xFF00FF00, 0.75f); // behind where they overlap
    const std::vector<uint32_t> px = backBufferPixels();
    EXPECT_EQ(0xFF0000u, rgb(px[kW + 5]));
    EXPECT_EQ(0x00FF00u, rgb(px[kW + 10]));
}

TEST_F(GlRaster, StencilMarksAndMasks)
{
    GL_OPEN_OR_SKIP();
    plainState();
    // The stencil starts at 0 everywhere, so the value 1 written below marks the first rectangle
    // alone.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_STENCILENABLE, 1);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILREF, 1);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    // With colour writes off the first pass changes just the stencil. Its white must not appear,
    // and any green seen later comes from the second pass.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    drawRect(0, 0, 8, 8, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // The reference is still 1: pixels in the marked 8x8 square pass EQUAL, while (12, 12) holds 0
    // and is rejected although the second rectangle covers it.
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    drawRect(0, 0, 16, 16, 0xFF00FF00);
    const std::vector<uint32_t> px = backBufferPixels();
    EXPECT_EQ(0x00FF00u, rgb(px[kW + 1]));
    EXPECT_EQ(0u, rgb(px[12 * kW + 12]));
}

TEST_F(GlRaster, FlatShadingTakesTheFirstVertexColour)
{
    GL_OPEN_OR_SKIP();
    plainState();
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    // Three different colours tell the cases apart: GL's default convention takes the last vertex
    // and would show blue, and smooth shading would show a mixture.
    const ScreenVertex tri[3] = {{0, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
                                 {16, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                                 {0, 16, 0.5f, 1, 0xFF0000FF, 0, 0}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex));
    const std::vector<uint32_t> px = backBufferPixels();
    // One sample lies towards the red corner and one towards the blue corner; both must show the
    // first vertex's green.
    EXPECT_EQ(0x00FF00u, rgb(px[2 * kW + 10]));
    EXPECT_EQ(0x00FF00u, rgb(px[10 * kW + 2]));
}

// Render into a texture (top half red, bottom green), then show it: the
// picture comes back the same way up.
TEST_F(GlRaster, RenderToTextureThenSampleIt)
{
    GL_OPEN_OR_SKIP();
    IDirect3DTexture9 *target = nullptr;
    IDirect3DSurface9 *level = nullptr, *back = nullptr;
    // A fatal assertion inside the helper returns from the helper alone, so this wrapper is needed
    // to stop the test before it uses null pointers.
    ASSERT_NO_FATAL_FAILURE(renderIntoTexture(&target, &level, &back));
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    drawRect(0, 0, 8, 4, 0xFFFF0000);
    // Read back straight from the target as well.
    const std::vector<uint32_t> direct = readPixels(level);
    EXPECT_EQ(0xFF0000u, rgb(direct[0]));
    EXPECT_EQ(0x00FF00u, rgb(direct[7 * 8]));

    // The back buffer becomes the target again before the texture is bound, because sampling a
    // texture while rendering into it is undefined in GL.
    device->SetRenderTarget(0, back);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    textureState(device, target);
    drawRect(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
    const std::vector<uint32_t> px = backBufferPixels();
    // Eight texels cover eight pixels, so row 1 shows a red texel and row 6 a green one. Since GL
    // stores rows bottom up, a missing or doubled flip would exchange them.
    EXPECT_EQ(0xFF0000u, rgb(px[1 * kW + 3]));
    EXPECT_EQ(0x00FF00u, rgb(px[6 * kW + 3]));
    device->SetTexture(0, nullptr);
    level->Release();
    back->Release();
    target->Release();
}

TEST_F(GlRaster, SixteenBitBackBufferReadsBackAsPacked565)
{
    GL_OPEN_OR_SKIP(D3DFMT_R5G6B5, D3DFMT_D16);
    plainState();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    drawRect(0, 0, 4, 4, 0xFFFF8040);
    // Here the readback yields the packed 16-bit values themselves, so they are compared without
    // rgb(). Pure green sets the six middle bits: 63 << 5 is 0x07E0.
    const std::vector<uint32_t> px = backBufferPixels();
    EXPECT_EQ(0x07E0u, px[10 * kW + 10]);
    uint32_t want;
    // The expectation comes from D3d9PackColor, so GL has to round to 565 exactly as the CPU
    // conversion does.
    ASSERT_TRUE(D3d9PackColor(D3DFMT_R5G6B5, 0xFFFF8040, &want));
    EXPECT_EQ(want, px[kW + 1]);
}

TEST_F(GlRaster, CopiesBetweenSurfacesKeepTheirPixels)
{
    GL_OPEN_OR_SKIP();
    IDirect3DSurface9 *rt = nullptr, *mem = nullptr, *back = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0,
                                                 &rt, nullptr));
    ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                          &mem, nullptr));
    // GetRenderTarget hands out a reference, which is released at the end of the test.
    device->GetRenderTarget(0, &back);
    // ColorFill on the GPU surface, then UpdateSurface from memory into part of it.
    ASSERT_EQ(D3D_OK, device->ColorFill(rt, nullptr, 0xFF0000FF));
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, mem->LockRect(&lr, nullptr, 0));
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            ((uint32_t *)((uint8_t *)lr.pBits + y * lr.Pitch))[x] = 0xFFFFFF00;
    mem->UnlockRect();
    const RECT part = {0, 0, 4, 4};
    const POINT at = {4, 4};
    // The 4x4 yellow block lands in columns and rows 4 to 7 of the blue target, which leaves the
    // rest as a check that the copy kept to its rectangle.
    ASSERT_EQ(D3D_OK, device->UpdateSurface(mem, &part, rt, &at));
    // StretchRect doubles it into the back buffer.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const RECT dest = {0, 0, 16, 16};
    // The scale is two, so back buffer pixel (12, 12) comes from (6, 6), which is yellow, and (1,
    // 1) from (0, 0), which is blue. Pixel (20, 20) is outside the destination and must stay
    // black.
    ASSERT_EQ(D3D_OK, device->StretchRect(rt, nullptr, back, &dest, D3DTEXF_POINT));
    const std::vector<uint32_t> px = backBufferPixels();
    EXPECT_EQ(0x0000FFu, rgb(px[1 * kW + 1]));
    EXPECT_EQ(0xFFFF00u, rgb(px[12 * kW + 12]));
    EXPECT_EQ(0u, rgb(px[20 * kW + 20]));
    rt->Release();
    mem->Release();
    back->Release();
}

TEST_F(GlRaster, IndexedDrawsFromBuffersWithABaseVertex)
{
    GL_OPEN_OR_SKIP();
    plainState();
    IDirect3DVertexBuffer9 *vb = nullptr;
    IDirect3DIndexBuffer9 *ib = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(8 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, 0,
                                                 D3DPOOL_MANAGED, &vb, nullptr));
    ASSERT_EQ(D3D_OK, device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                D3DPOOL_MANAGED, &ib, nullptr));
    void *data = nullptr;
    ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &data, 0));
    auto *v = (ScreenVertex *)data;
    for (int i = 0; i < 4; ++i)
        v[i] = {-100, -100, 0.5f, 1, 0xFFFF0000, 0, 0}; // off screen: must not be used
    v[4] = {8, 8, 0.5f, 1, 0xFF00FF00, 0, 0};
    v[5] = {16, 8, 0.5f, 1, 0xFF00FF00, 0, 0};
    v[6] = {8, 16, 0.5f, 1, 0xFF00FF00, 0, 0};
    v[7] = {16, 16, 0.5f, 1, 0xFF00FF00, 0, 0};
    vb->Unlock();
    ASSERT_EQ(D3D_OK, ib->Lock(0, 0, &data, 0));
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    memcpy(data, idx, sizeof idx);
    ib->Unlock();
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    device->SetIndices(ib);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The base vertex 4 is added to each index, so index 3 reads v[7]. The minimum index 0 and the
    // vertex count 4 describe the range before that addition. Without the base, the red vertices,
    // all at one point off screen, would be used and nothing would show.
    ASSERT_EQ(D3D_OK, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2));
    const std::vector<uint32_t> px = backBufferPixels();
    EXPECT_EQ(0x00FF00u, rgb(px[12 * kW + 12]));
    EXPECT_EQ(0u, rgb(px[4 * kW + 4]));
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

// The engine's 2D layout as a declaration: position (pre-transformed), colour
// as B, G, R, A bytes, texture coordinates.
TEST_F(GlRaster, DeclarationWithTheEnginesTwoDimensionalLayout)
{
    GL_OPEN_OR_SKIP();
    plainState();
    // The offsets follow from the sizes: 16 bytes of position, 4 of colour and 8 of texture
    // coordinates make a 28-byte vertex.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &decl));
    device->SetVertexDeclaration(decl);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(D3D_OK, drawRect(0, 0, 4, 4, 0xFF123456));
    const std::vector<uint32_t> px = backBufferPixels();
    // The three channels differ, so an exchange of red and blue would read as 0x563412.
    EXPECT_EQ(0x123456u, rgb(px[kW + 1]));
    device->SetVertexDeclaration(nullptr);
    decl->Release();
}

TEST_F(GlRaster, ResetResizesTheBackBuffer)
{
    GL_OPEN_OR_SKIP();
    D3DPRESENT_PARAMETERS p = {};
    // The new size is neither square nor kW wide, so rows left at the old stride or swapped
    // dimensions would be noticed. Below, pixels are indexed with 48.
    p.BackBufferWidth = 48;
    p.BackBufferHeight = 20;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = window;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(D3D_OK, device->Reset(&p));
    // A Reset returns the device's states to their defaults, so they must be set again before
    // drawing.
    plainState();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    drawRect(40, 10, 48, 20, 0xFFFF0000);
    const std::vector<uint32_t> px = backBufferPixels();
    ASSERT_EQ(48u * 20u, px.size());
    EXPECT_EQ(0x001Fu, px[0]);
    // This is the last pixel, (47, 19), and the red rectangle reaches it only if the viewport and
    // the target both grew to the new size.
    EXPECT_EQ(0xF800u, px[19 * 48 + 47]);
    EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST(GlBackendStart, DeviceWithoutAWindowFailsCleanly)
{
    D3d9SetBackendFactory(D3d9GlBackendCreate);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // The factory is global, so it is put back at once, before the skip below can leave the test.
    D3d9SetBackendFactory(nullptr);
    if (!d3d)
        GTEST_SKIP() << "no video driver";
    // Both window handles stay null, here and in CreateDevice. The call must fail and leave the
    // device pointer null.
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 16;
    p.BackBufferHeight = 16;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = 1;
    IDirect3DDevice9 *device = nullptr;
    EXPECT_TRUE(FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device)));
    EXPECT_EQ(nullptr, device);
    d3d->Release();
}

// Present scales the back buffer to fit the window and centres it between black
// bars, upright: quadrants red, green / blue, white of a 32x32 back buffer.
TEST_F(GlRaster, PresentScalesAndLetterBoxesIntoTheWindow)
{
    struct Case
    {
        UINT windowW, windowH;
        // The scale is the smaller of the two ratios and the rest is split evenly. For 64x48 it is
        // min(2, 1.5), giving size 48 and x = (64 - 48) / 2 = 8; for 40x80 it is 1.25, giving size
        // 40 and y = 20.
        int x, y, size; // where the picture lands, from the window's top left
    } cases[] = {
        {64, 48, 8, 0, 48},  // wider: bars left and right
        {40, 80, 0, 20, 40}, // taller: bars above and below
        {32, 32, 0, 0, 32},  // the same size: copied as it is
    };
    for (const Case &c : cases)
    {
        // The device and window of the previous case are closed before the next open asks for
        // another window size.
        close();
        GL_OPEN_OR_SKIP(D3DFMT_X8R8G8B8, D3DFMT_D24S8, kW, kH, c.windowW, c.windowH);
        plainState();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        drawRect(0, 0, 16, 16, 0xFFFF0000);
        drawRect(16, 0, 32, 16, 0xFF00FF00);
        drawRect(0, 16, 16, 32, 0xFF0000FF);
        drawRect(16, 16, 32, 32, 0xFFFFFFFF);
        ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));

        // What the window shows, top row first.
        const int ww = (int)c.windowW, wh = (int)c.windowH;
        std::vector<uint8_t> rgba((size_t)ww * wh * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, ww, wh, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        auto shown = [&](int x, int y)
        {
            // GL returns the bottom row first, so the row is counted from the other end: in a
            // 48-pixel window, y = 0 reads row 47.
            const uint8_t *p = &rgba[((size_t)(wh - 1 - y) * ww + x) * 4];
            return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        };
        // A quarter and three quarters of the size are the centres of the quadrants: 12 and 36 for
        // size 48. There the filtering at the colour borders has no effect.
        const int q = c.size / 4, end = c.size - 1;
        EXPECT_EQ(0xFF0000u, shown(c.x + q, c.y + q)) << c.windowW << "x" << c.windowH;
        EXPECT_EQ(0x00FF00u, shown(c.x + 3 * q, c.y + q));
        EXPECT_EQ(0x0000FFu, shown(c.x + q, c.y + 3 * q));
        EXPECT_EQ(0xFFFFFFu, shown(c.x + 3 * q, c.y + 3 * q));
        // The picture's corners are inside it, the pixels beyond them are bars.
        EXPECT_EQ(0xFF0000u, shown(c.x, c.y));
        EXPECT_EQ(0xFFFFFFu, shown(c.x + end, c.y + end));
        // These pixels lie just outside the picture. For the first case they are columns 7 and 56,
        // so together with the corner checks they fix its edges to the pixel.
        if (c.x > 0)
        {
            EXPECT_EQ(0u, shown(c.x - 1, c.y + q));
            EXPECT_EQ(0u, shown(c.x + c.size, c.y + 3 * q));
        }
        if (c.y > 0)
        {
            EXPECT_EQ(0u, shown(c.x + q, c.y - 1));
            EXPECT_EQ(0u, shown(c.x + 3 * q, c.y + c.size));
        }
    }
}

} // namespace
