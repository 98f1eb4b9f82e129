// Textures that make their own mip levels, and the premultiplied block
// formats, on the OpenGL backend.
#include "gl_test_support.h"

using namespace gltest;

namespace
{
class GlMipGen : public GlDeviceTest
{
  protected:
    // Texture stage 0 shows the texture, point sampled from the nearest level.
    void sampleNearestLevel(IDirect3DBaseTexture9 *t)
    {
        // Comes first, so that the stage and sampler settings below have the last word.
        plainState();
        device->SetTexture(0, t);
        // The texel is taken alone, so the vertex colour passed to drawRect does not enter the
        // result.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        // Without a mip filter only level 0 would be read, and the generated levels would never
        // show.
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    }

    // Fills level 0 with fn(x, y) as A8R8G8B8.
    template <typename Fn> void fillLevel0(IDirect3DTexture9 *t, UINT side, Fn fn)
    {
        D3DLOCKED_RECT lr;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, 0));
        for (UINT y = 0; y < side; ++y)
            for (UINT x = 0; x < side; ++x)
            {
                const uint32_t p = fn(x, y);
                // Rows are stepped by Pitch, which may be larger than side * 4.
                std::memcpy((uint8_t *)lr.pBits + (size_t)y * lr.Pitch + x * 4, &p, 4);
            }
        ASSERT_EQ(D3D_OK, t->UnlockRect(0));
    }

    // The colour of an 8 x 8 texture drawn into 2 x 2 pixels (level 2).
    uint32_t drawnSmall()
    {
        // Eight texels across two pixels make four texels per pixel, and log2(4) = 2 selects level
        // 2, which is 2 x 2 itself.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(D3D_OK, drawRect(-0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF));
        return backBufferPixels()[0];
    }
};
} // namespace

// The cases cover plain colour formats, which can generate levels, against block-compressed,
// palettised and render-target requests, which are expected to be turned down.
TEST_F(GlMipGen, CapsAndFormatChecksAnswerAutomaticMipmaps)
{
    GL_OPEN_OR_SKIP();
    D3DCAPS9 caps = {};
    ASSERT_EQ(D3D_OK, device->GetDeviceCaps(&caps));
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP);
    const struct
    {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        bool ok;
    } cases[] = {
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, true},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, true},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_CUBETEXTURE, D3DFMT_X8R8G8B8, true},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_DXT1, false},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_P8, false},
        {D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, false},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT2, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT4, true},
    };
    // Compares with D3D_OK itself and not with SUCCEEDED: D3DOK_NOAUTOGEN is a success code too,
    // but means that no levels are generated.
    for (const auto &c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format) ==
                      D3D_OK,
                  c.ok)
            << "usage " << c.usage << " format " << c.format;
}

TEST_F(GlMipGen, LowerLevelsFollowEveryUploadOfLevelZero)
{
    GL_OPEN_OR_SKIP();
    IDirect3DTexture9 *t = nullptr;
    // A level count of 0 asks for the whole chain, yet the texture reports just the one level that
    // the application may lock.
    ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                            D3DPOOL_MANAGED, &t, nullptr));
    EXPECT_EQ(t->GetLevelCount(), 1u);
    // A red and blue checker averages to purple in every generated level.
    fillLevel0(t, 8, [](UINT x, UINT y) { return ((x + y) & 1) ? 0xFFFF0000u : 0xFF0000FFu; });
    sampleNearestLevel(t);
    // Every 2 x 2 group holds two red and two blue texels, so the mean is 127.5 in both channels.
    // Level 0 would give pure red or pure blue, so purple shows that a generated level was
    // sampled.
    const uint32_t purple = drawnSmall();
    EXPECT_NEAR(channel(purple, 16), 128, 8);
    EXPECT_NEAR(channel(purple, 0), 128, 8);
    EXPECT_EQ(channel(purple, 8), 0);
    fillLevel0(t, 8, [](UINT, UINT) { return 0xFF00FF00u; });
    // The texture stays bound during the second upload. Levels left over from the first one would
    // still show purple here.
    EXPECT_EQ(rgb(drawnSmall()), 0x00FF00u);
    device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(GlMipGen, PremultipliedBlockFormatsSampleAsTheirBlocks)
{
    GL_OPEN_OR_SKIP();
    // One 4 x 4 block: explicit or interpolated alpha 255, colour c0 = red.
    const uint8_t dxt23[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    const uint8_t dxt45[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    // At full alpha, premultiplied and straight colour are the same, so both formats must give
    // plain red.
    const struct
    {
        D3DFORMAT format;
        const uint8_t *block;
    } cases[] = {{D3DFMT_DXT2, dxt23}, {D3DFMT_DXT4, dxt45}};
    for (const auto &c : cases)
    {
        IDirect3DTexture9 *t = nullptr;
        ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr))
            << c.format;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, 0));
        // A 4 x 4 texture is a single 16-byte block, so there is no second row and Pitch is not
        // needed.
        std::memcpy(lr.pBits, c.block, 16);
        t->UnlockRect(0);
        sampleNearestLevel(t);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Four texels over four pixels select level 0, the only one there is. The pixel read below
        // is (1, 1), inside the rectangle.
        ASSERT_EQ(D3D_OK, drawRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF));
        EXPECT_EQ(rgb(backBufferPixels()[kW + 1]), 0xFF0000u) << c.format;
        // Unbound before the release, so the next format starts with an empty stage.
        device->SetTexture(0, nullptr);
        t->Release();
    }
}
