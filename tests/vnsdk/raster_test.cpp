// Rasters through the Direct3D 9 driver on the recording backend: creation of
// every type and format, sub-rasters, locks, palettes, contexts, drawing,
// clearing and survival across a device reset.
#include <cstring>

#include "raster_test_engine.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"

using rastertest::Ext;
using rastertest::WindowedEngine;

namespace
{
// Adds nothing to WindowedEngine; the name only groups the tests. Each test starts its own engine
// on an 800 x 600 window, with the call log switched on and emptied, so no raster, palette number
// or context carries over from one test to the next.
class Rasters : public WindowedEngine
{
};

struct CreateCase
{
    VnInt32 flags;
    VnInt32 format;  // engine format number expected (0: creation fails)
    VnInt32 depth;
    D3DFORMAT d3dFormat;
};

TEST_F(Rasters, CreatesEveryTypeAndFormat)
{
    // A type with no format bits takes a default: 8888 for a texture, 888 for a camera texture. In
    // the palettised row the expected format is still 888, because the pixel format mask drops the
    // palette bit; only the depth of 8 and D3DFMT_P8 show that the pixels are indices.
    const CreateCase cases[] = {
        {vnRASTERTYPETEXTURE, vnRASTERFORMAT8888, 32, D3DFMT_A8R8G8B8},
        {vnRASTERTYPETEXTURE | vnRASTERFORMAT1555, vnRASTERFORMAT1555, 16, D3DFMT_A1R5G5B5},
        {vnRASTERTYPETEXTURE | vnRASTERFORMAT565, vnRASTERFORMAT565, 16, D3DFMT_R5G6B5},
        {vnRASTERTYPETEXTURE | vnRASTERFORMAT4444, vnRASTERFORMAT4444, 16, D3DFMT_A4R4G4B4},
        {vnRASTERTYPENORMAL | vnRASTERFORMATLUM8, vnRASTERFORMATLUM8, 8, D3DFMT_L8},
        {vnRASTERTYPETEXTURE | vnRASTERFORMAT888, vnRASTERFORMAT888, 32, D3DFMT_X8R8G8B8},
        {vnRASTERTYPETEXTURE | vnRASTERFORMAT555, vnRASTERFORMAT555, 16, D3DFMT_X1R5G5B5},
        {vnRASTERTYPETEXTURE | vnRASTERFORMAT888 | vnRASTERFORMATPAL8, vnRASTERFORMAT888, 8, D3DFMT_P8},
        {vnRASTERTYPETEXTURE | vnRASTERFORMAT16, vnRASTERFORMAT16, 16, D3DFMT_D16},
        {vnRASTERTYPECAMERATEXTURE, vnRASTERFORMAT888, 32, D3DFMT_X8R8G8B8},
        {vnRASTERTYPECAMERATEXTURE | vnRASTERFORMAT565, vnRASTERFORMAT565, 16, D3DFMT_R5G6B5},
    };
    for (const CreateCase &c : cases)
    {
        SCOPED_TRACE(c.flags);
        VnRaster *raster = VnRasterCreate(64, 32, 0, c.flags);
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(VnRasterGetFormat(raster) & vnRASTERFORMATPIXELFORMATMASK, c.format);
        EXPECT_EQ(raster->depth, c.depth);
        EXPECT_EQ(Ext(raster)->d3dFormat, c.d3dFormat);
        EXPECT_NE(Ext(raster)->texture, nullptr);
        // A raster with its own storage is its own parent, which tells it apart from a sub-raster,
        // whose parent is another raster.
        EXPECT_EQ(raster->parent, raster);
        EXPECT_TRUE(VnRasterDestroy(raster));
    }
    // The loop takes no error, so this one check covers the creation and destruction of each row.
    EXPECT_EQ(TakeError().errorCode, vnERRORCORE);  // nothing recorded
}

TEST_F(Rasters, RefusesInvalidTypesAndFormats)
{
    // The bare numbers are types the driver refuses. The other entries pair a usable type with a
    // format it cannot have: a 4-bit palette on a texture, a colour format on a Z buffer, and 4444
    // on a camera raster.
    const VnInt32 refused[] = {3, 6, 7, vnRASTERTYPETEXTURE | vnRASTERFORMAT888 | vnRASTERFORMATPAL4,
                               vnRASTERTYPEZBUFFER | vnRASTERFORMAT565,
                               vnRASTERTYPECAMERA | vnRASTERFORMAT4444};
    for (VnInt32 flags : refused)
    {
        SCOPED_TRACE(flags);
        EXPECT_EQ(VnRasterCreate(16, 16, 0, flags), nullptr);
        // Taken once into a local, so that both fields checked below belong to the same error.
        const VnError e = TakeError();
        EXPECT_EQ(e.pluginID, 0);
        EXPECT_EQ(e.errorCode, vnERRORRASTERFORMAT);
    }
}

TEST_F(Rasters, CameraAndZRastersFollowTheWindow)
{
    // The size equals the window's, so the raster shares the depth surface the device already has
    // instead of making one.
    VnRaster *z = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(Ext(z)->texture, _vnD3D9DepthStencilSurface);  // the device's own surface
    EXPECT_TRUE(VnRasterDestroy(z));
    // Destroying the raster must give up only its own hold on the shared surface; the device still
    // draws with it.
    EXPECT_EQ(_vnD3D9Device->autoDepthStencil, _vnD3D9DepthStencilSurface);

    // A size other than the window's gets a depth surface of its own.
    VnRaster *smallZ = VnRasterCreate(128, 128, 0, vnRASTERTYPEZBUFFER);
    ASSERT_NE(smallZ, nullptr);
    EXPECT_NE(Ext(smallZ)->texture, _vnD3D9DepthStencilSurface);
    EXPECT_TRUE(VnRasterDestroy(smallZ));

    // One pixel wider than the 800 of the window is already too much for a camera raster.
    EXPECT_EQ(VnRasterCreate(801, 600, 0, vnRASTERTYPECAMERA), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORRASTERCREATEFORMAT);
    // A zero size is not an error: it makes a raster without storage, marked vnRASTERDONTALLOCATE.
    // It still joins the video memory list, so destroying it has to take it off again.
    VnRaster *empty = VnRasterCreate(0, 0, 0, vnRASTERTYPECAMERA);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->flags, vnRASTERDONTALLOCATE);
    EXPECT_TRUE(_vnD3D9RasterIsOnVideoMemoryList(empty));
    EXPECT_TRUE(VnRasterDestroy(empty));
    EXPECT_FALSE(_vnD3D9RasterIsOnVideoMemoryList(empty));
}

TEST_F(Rasters, SubRastersViewTheTopLevelRaster)
{
    VnRaster *top = VnRasterCreate(64, 64, 0, vnRASTERTYPETEXTURE);
    // Zero-sized rasters have no storage of their own, which is what lets VnRasterSubRaster turn
    // them into views.
    VnRaster *outer = VnRasterCreate(0, 0, 0, vnRASTERTYPENORMAL);
    VnRaster *inner = VnRasterCreate(0, 0, 0, vnRASTERTYPENORMAL);
    ASSERT_TRUE(top && outer && inner);
    EXPECT_EQ(outer->flags, vnRASTERDONTALLOCATE);
    const VnRect a = {10, 20, 30, 30};
    const VnRect b = {2, 3, 4, 5};
    ASSERT_EQ(VnRasterSubRaster(outer, top, &a), outer);
    ASSERT_EQ(VnRasterSubRaster(inner, outer, &b), inner);
    // Offsets add up along the chain: 10 + 2 = 12 across and 20 + 3 = 23 down. The parent is the
    // top raster, not the outer view, so a nested view needs no walk through the views between.
    // The type also changes, from the normal type it was created with to that of the top raster.
    EXPECT_EQ(inner->offsetX, 12);
    EXPECT_EQ(inner->offsetY, 23);
    EXPECT_EQ(inner->parent, top);
    EXPECT_EQ(inner->type, top->type);
    EXPECT_EQ(inner->width, 4);
    // A raster with storage cannot become a view.
    EXPECT_EQ(VnRasterSubRaster(top, outer, &b), nullptr);

    // Writing through the view lands at its offset in the top-level raster.
    VnUInt8 *pixels = VnRasterLock(inner, 0, vnRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    const VnUInt32 value = 0x11223344u;
    std::memcpy(pixels, &value, 4);
    VnRasterUnlock(inner);
    const VnUInt8 *all = VnRasterLock(top, 0, vnRASTERLOCKREAD);
    ASSERT_NE(all, nullptr);
    VnUInt32 read = 0;
    // Row 23, column 12, at four bytes a pixel. The stride is filled in only while the raster is
    // locked, so this address has to be worked out before the unlock.
    std::memcpy(&read, all + 23 * top->stride + 12 * 4, 4);
    EXPECT_EQ(read, value);
    VnRasterUnlock(top);

    // The views go first, since they point at the top raster as their parent.
    VnRasterDestroy(inner);
    VnRasterDestroy(outer);
    VnRasterDestroy(top);
}

TEST_F(Rasters, LocksOneLevelAtATime)
{
    VnRaster *raster = VnRasterCreate(256, 64, 0, vnRASTERTYPETEXTURE | vnRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    // The longer side sets the count: 256, 128, 64, 32, 16, 8, 4, 2, 1 makes nine levels.
    EXPECT_EQ(VnRasterGetNumLevels(raster), 9);
    ASSERT_NE(VnRasterLock(raster, 2, vnRASTERLOCKREAD), nullptr);
    // While a level is locked the raster reports that level's size: 256 >> 2 = 64 and 64 >> 2 =
    // 16, with a stride of 64 pixels of four bytes.
    EXPECT_EQ(raster->width, 64);
    EXPECT_EQ(raster->height, 16);
    EXPECT_EQ(raster->stride, 64 * 4);
    // Refused although it asks for a different level, because the raster has a single set of size,
    // stride and pixel fields and level 2 is using them.
    EXPECT_EQ(VnRasterLock(raster, 0, vnRASTERLOCKREAD), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORRASTERLOCK);
    VnRasterUnlock(raster);
    // Unlocking puts the full size back and clears the stride and the pixel pointer, so neither
    // may be used after it.
    EXPECT_EQ(raster->width, 256);
    EXPECT_EQ(raster->stride, 0);
    EXPECT_EQ(raster->pixels, nullptr);
    ASSERT_NE(VnRasterLock(raster, 8, vnRASTERLOCKREADWRITE), nullptr);
    // 256 >> 8 is 1, but 64 >> 8 would be 0, so the height is held at 1.
    EXPECT_EQ(raster->width, 1);
    EXPECT_EQ(raster->height, 1);
    EXPECT_EQ(raster->privateFlags & 0x06, 0x06);
    VnRasterUnlock(raster);
    EXPECT_EQ(raster->privateFlags & 0x06, 0);
    // A second unlock has no lock to match and must record an error.
    VnRasterUnlock(raster);
    EXPECT_EQ(TakeError().errorCode, vnERRORRASTERUNLOCK);

    VnRaster *single = VnRasterCreate(16, 16, 0, vnRASTERTYPETEXTURE);
    D3d9LogClear();
    EXPECT_EQ(VnRasterGetNumLevels(single), 1);
    VnRasterDestroy(single);
    VnRasterDestroy(raster);
}

TEST_F(Rasters, PaletteNumbersAreReused)
{
    const VnInt32 flags = vnRASTERTYPETEXTURE | vnRASTERFORMAT888 | vnRASTERFORMATPAL8;
    VnRaster *a = VnRasterCreate(8, 8, 0, flags);
    VnRaster *b = VnRasterCreate(8, 8, 0, flags);
    VnRaster *c = VnRasterCreate(8, 8, 0, flags);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(Ext(a)->palette->number, 0);
    EXPECT_EQ(Ext(b)->palette->number, 1);
    EXPECT_EQ(Ext(c)->palette->number, 2);
    // Frees number 1 while 0 and 2 stay in use. The next palette must fill that gap rather than
    // take 3.
    VnRasterDestroy(b);
    VnRaster *d = VnRasterCreate(8, 8, 0, flags);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Ext(d)->palette->number, 1);

    // Writing the palette uploads it to the palette's slot at unlock.
    VnUInt8 *entries = VnRasterLockPalette(d, vnRASTERLOCKWRITE);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(d->privateFlags & 0x18, 0x18);
    // An entry is four bytes, so byte 4 is the red of entry 1. It is read back below as
    // palettes[1][1]: palette number 1, entry 1.
    entries[4] = 0xAB;
    // Emptied after the lock, so the one upload counted below can come only from the unlock.
    D3d9LogClear();
    VnRasterUnlockPalette(d);
    EXPECT_EQ(d3d9test::CountCalls("SetPaletteEntries", 1), 1u);
    EXPECT_EQ(d->privateFlags & 0x18, 0);
    EXPECT_EQ(_vnD3D9Device->palettes[1][1].peRed, 0xAB);
    for (VnRaster *r : {a, c, d})
        VnRasterDestroy(r);
    EXPECT_EQ(_vnD3D9RasterPaletteCount(), 0);
}

TEST_F(Rasters, DestroyUnbindsTheTexture)
{
    VnRaster *raster = VnRasterCreate(16, 16, 0, vnRASTERTYPETEXTURE);
    ASSERT_NE(raster, nullptr);
    _vnD3D9SetTextureRaster(raster, 3);
    EXPECT_NE(_vnD3D9Device->state.textures[3], nullptr);
    VnRasterDestroy(raster);
    // Both the device's stage and the driver's own record of it must be emptied; a raster left in
    // the record would be a pointer to freed memory.
    EXPECT_EQ(_vnD3D9Device->state.textures[3], nullptr);
    EXPECT_EQ(_vnD3D9GetTextureRaster(3), nullptr);
}

TEST_F(Rasters, ContextStackPushesAndPops)
{
    // The stack is not empty after the start: an entry is already there, and it can never be
    // popped.
    VnRaster *bottom = VnRasterGetCurrentContext();
    ASSERT_NE(bottom, nullptr);
    VnRaster *a = VnRasterCreate(8, 8, 0, vnRASTERTYPETEXTURE);
    VnRaster *b = VnRasterCreate(8, 8, 0, vnRASTERTYPETEXTURE);
    EXPECT_EQ(VnRasterPushContext(a), a);
    EXPECT_EQ(VnRasterPushContext(b), b);
    // The engine and the driver are asked separately for the current context, and the two must
    // agree after a push and after a pop.
    EXPECT_EQ(_vnD3D9RasterGetCurrentContext(), b);
    EXPECT_EQ(VnRasterPopContext(), b);
    EXPECT_EQ(VnRasterGetCurrentContext(), a);
    EXPECT_EQ(_vnD3D9RasterGetCurrentContext(), a);
    EXPECT_EQ(VnRasterPopContext(), a);
    EXPECT_EQ(VnRasterGetCurrentContext(), bottom);
    // Popping the bottom entry and pushing past the tenth are refused.
    EXPECT_EQ(VnRasterPopContext(), nullptr);
    // The bottom entry takes one place, so one push fewer than the stack size fills it.
    for (int i = 0; i < vnRASTERCONTEXTSTACKSIZE - 1; ++i)
        EXPECT_EQ(VnRasterPushContext(a), a);
    EXPECT_EQ(VnRasterPushContext(b), nullptr);
    EXPECT_EQ(VnRasterGetCurrentContext(), a);
    // Brings the stack back to its bottom entry before the rasters it names are destroyed.
    for (int i = 0; i < vnRASTERCONTEXTSTACKSIZE - 1; ++i)
        VnRasterPopContext();
    TakeError();
    VnRasterDestroy(a);
    VnRasterDestroy(b);
}

TEST_F(Rasters, ClearFillsTheContextInItsFormat)
{
    VnRaster *raster = VnRasterCreate(8, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT565);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(VnRasterPushContext(raster), raster);
    ASSERT_NE(VnRasterClear(0xF800), nullptr);
    // On the 8 x 4 raster only columns 6 and 7 of rows 2 and 3 remain, four pixels in all. The
    // checks below read the first and last of them, and (5, 3) just outside.
    const VnRect rect = {6, 2, 10, 10};  // runs past the edge: clipped
    ASSERT_NE(VnRasterClearRect(&rect, 0x001F), nullptr);
    VnRasterPopContext();
    const VnUInt8 *pixels = VnRasterLock(raster, 0, vnRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    auto at = [&](int x, int y) {
        VnUInt16 p;
        std::memcpy(&p, pixels + y * raster->stride + x * 2, 2);
        return p;
    };
    EXPECT_EQ(at(0, 0), 0xF800);
    EXPECT_EQ(at(5, 3), 0xF800);
    EXPECT_EQ(at(6, 2), 0x001F);
    EXPECT_EQ(at(7, 3), 0x001F);
    VnRasterUnlock(raster);

    // An 8-bit palettised context takes the nearest palette entry (entries
    // R, G, B, A; the value packed 0xAARRGGBB as its palette format packs it).
    VnRaster *indexed = VnRasterCreate(4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT888 | vnRASTERFORMATPAL8);
    ASSERT_NE(indexed, nullptr);
    PALETTEENTRY *palette = reinterpret_cast<PALETTEENTRY *>(VnRasterLockPalette(indexed, vnRASTERLOCKWRITE));
    palette[3] = {0xFF, 0x00, 0x00, 0xFF}; // red
    palette[4] = {0x00, 0x00, 0xFF, 0xFF}; // blue
    // Entries 7 and 9 differ by one step of blue, so the search has to be exact. With red and blue
    // swapped, 0xFF102031 would lie nearer to 7 than to 9.
    palette[7] = {0x10, 0x20, 0x30, 0xFF};
    palette[9] = {0x10, 0x20, 0x31, 0xFF};
    VnRasterUnlockPalette(indexed);
    const struct
    {
        VnUInt32 value;
        VnUInt8 index;
    } clears[] = {{0xFF102031u, 9}, {0xFFFF0000u, 3}, {0xFF0000FFu, 4}};
    for (const auto &c : clears)
    {
        VnRasterPushContext(indexed);
        ASSERT_NE(VnRasterClear(static_cast<VnInt32>(c.value)), nullptr);
        VnRasterPopContext();
        const VnUInt8 *index = VnRasterLock(indexed, 0, vnRASTERLOCKREAD);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index[0], c.index) << std::hex << c.value;
        VnRasterUnlock(indexed);
    }
    VnRasterDestroy(indexed);
    VnRasterDestroy(raster);
}

TEST_F(Rasters, RenderIntoATextureCopiesAtThePosition)
{
    VnRaster *dest = VnRasterCreate(64, 64, 0, vnRASTERTYPETEXTURE);
    VnRaster *source = VnRasterCreate(8, 8, 0, vnRASTERTYPETEXTURE);
    ASSERT_TRUE(dest && source);
    VnRasterPushContext(dest);
    D3d9LogClear();
    VnUInt8 *pixels = VnRasterLock(source, 0, vnRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    // Four bytes are one 32-bit pixel, the source's top left one.
    std::memset(pixels, 0x5A, 4);
    VnRasterUnlock(source);
    // Drops earlier errors, so that the check after the render speaks for the render alone.
    TakeError();
    VnRasterRender(source, 10, 20);
    EXPECT_EQ(TakeError().errorCode, vnERRORCORE);
    VnRasterPopContext();
    const VnUInt8 *landed = VnRasterLock(dest, 0, vnRASTERLOCKREAD);
    ASSERT_NE(landed, nullptr);
    // Source pixel (0, 0) lands at column 10, row 20 of the current context. The pixel to its left
    // must keep its zero, which catches a copy that starts too early.
    EXPECT_EQ(landed[20 * dest->stride + 10 * 4], 0x5A);
    EXPECT_EQ(landed[20 * dest->stride + 9 * 4], 0x00);
    VnRasterUnlock(dest);

    VnRaster *z = VnRasterCreate(16, 16, 0, vnRASTERTYPEZBUFFER);
    VnRasterPushContext(dest);
    TakeError();
    // A Z buffer cannot be drawn as an image: the call must record an error.
    VnRasterRender(z, 0, 0);
    const VnError e = TakeError();
    EXPECT_EQ(e.pluginID, vnIDCORE);
    EXPECT_EQ(e.errorCode, vnERRORRASTERCREATEFORMAT);
    VnRasterPopContext();
    for (VnRaster *r : {z, source, dest})
        VnRasterDestroy(r);
}

TEST_F(Rasters, DefaultPoolRastersSurviveAReset)
{
    // Direct3D 9 refuses a reset while default pool resources are alive, so the driver has to
    // release them before it and make them again afterwards. The Z raster is smaller than the
    // window and so has its own surface to rebuild.
    VnRaster *cameraTexture = VnRasterCreate(128, 128, 0, vnRASTERTYPECAMERATEXTURE);
    VnRaster *z = VnRasterCreate(128, 128, 0, vnRASTERTYPEZBUFFER);
    VnRaster *camera = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    VnRaster *indexed = VnRasterCreate(8, 8, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT888 | vnRASTERFORMATPAL8);
    ASSERT_TRUE(cameraTexture && z && camera && indexed);
    const UINT liveBefore = _vnD3D9Device->liveDefaultPool;
    D3DPRESENT_PARAMETERS *params = _vnD3D9GetPresentParameters();
    // The new size is written into the driver's own present parameters, which the reset then uses.
    params->BackBufferWidth = 1024;
    params->BackBufferHeight = 768;
    D3d9LogClear();
    ASSERT_TRUE(_vnD3D9DeviceReset());
    EXPECT_NE(Ext(cameraTexture)->texture, nullptr);
    EXPECT_NE(Ext(z)->texture, nullptr);
    // The camera raster was created at 800 x 600 and must follow the back buffer to its new size.
    EXPECT_EQ(camera->width, 1024);
    EXPECT_EQ(camera->height, 768);
    // The palette is uploaded again after the reset, without the test locking it.
    EXPECT_EQ(d3d9test::CountCalls("SetPaletteEntries", 0), 1u);
    // The texture still works after the reset.
    EXPECT_NE(VnRasterLock(cameraTexture, 0, vnRASTERLOCKREADWRITE), nullptr);
    VnRasterUnlock(cameraTexture);
    for (VnRaster *r : {cameraTexture, z, camera, indexed})
        VnRasterDestroy(r);
    // Only two of the four rasters held default pool resources of their own. A larger count here
    // would mean that the reset had leaked a surface.
    EXPECT_EQ(_vnD3D9Device->liveDefaultPool, liveBefore - 2);  // the camera texture and the Z surface
}
} // namespace

namespace
{
class PowerOfTwoRasters : public WindowedEngine
{
protected:
    // Runs before the engine opens and starts, so the driver sees these caps from its first look
    // at the adapter.
    void Configure(D3d9RecordConfig &c) override
    {
        for (D3d9RecordAdapter &a : c.adapters)
        {
            a.caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
            // With this bit left set, Direct3D 9 would still allow other sizes under conditions;
            // clearing it makes powers of two a strict rule.
            a.caps.TextureCaps &= ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
        }
    }
};

TEST_F(PowerOfTwoRasters, TexturesShrinkToPowersOfTwo)
{
    VnRaster *raster = VnRasterCreate(300, 200, 0, vnRASTERTYPETEXTURE);
    ASSERT_NE(raster, nullptr);
    // Sizes go down to the power of two below, not to the nearest: 200 is closer to 256 but
    // becomes 128.
    EXPECT_EQ(raster->width, 256);
    EXPECT_EQ(raster->height, 128);
    VnRasterDestroy(raster);
}
} // namespace
