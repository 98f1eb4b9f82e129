// Direct3D 9 rasters: the raster extension, format tables and checks, raster
// creation and destruction, palettes, and the video-memory list that is
// released before and rebuilt after every device reset.
#include "vnsdk/driver/d3d9/d3d9raster.h"

#include <cstring>
#include <initializer_list>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"

// Builds, converts and destroys the Direct3D 9 resources behind engine rasters and carries them
// across device resets. Creation clears the raster's extension, lets a chooser per raster type
// settle format and depth, and then makes the storage. Rasters that a reset affects are linked
// into videoList; the release walk drops their default-pool resources before the reset, and the
// restore walk rebuilds what it finds missing after it. The driver must be attached first, which
// registers the extension and fills the reverse format table, and then opened, which creates the
// pool for list nodes.
VnInt32 _vnD3D9RasterExtOffset = -1;

namespace
{
constexpr VnUInt32 kListHint = 0x30411;
constexpr VnUInt32 kStackHint = 0x1030411;
constexpr VnInt32 kFormatRows = 11;

// The row number is the engine format shifted right by 8, so the order must follow the format
// values: 0x200 finds row 2, R5G6B5 with 16 bits and no alpha, and 0xA00 finds row 10.
const VnD3D9FormatRow kFormatTable[kFormatRows] = {
    {D3DFMT_UNKNOWN, 0, 0},  {D3DFMT_A1R5G5B5, 16, 1}, {D3DFMT_R5G6B5, 16, 0},
    {D3DFMT_A4R4G4B4, 16, 1}, {D3DFMT_L8, 8, 0},       {D3DFMT_A8R8G8B8, 32, 1},
    {D3DFMT_X8R8G8B8, 32, 0}, {D3DFMT_D16, 16, 0},     {D3DFMT_D24X8, 32, 0},
    {D3DFMT_D32, 32, 0},      {D3DFMT_X1R5G5B5, 16, 0},
};

// Indexed directly by the D3DFORMAT value. Four-character-code formats are far larger than 128,
// and _vnD3D9RasterReverseRow answers for them without a lookup.
VnD3D9ReverseRow reverseTable[128];

// One link of the video-memory list. The node only refers to the raster and does not own it, so a
// raster must be unlinked before its memory goes.
struct VideoNode
{
    VnRaster *raster;
    VideoNode *next;
};

VideoNode *videoList = nullptr;
VnFreeList *videoNodeList = nullptr;
// Created by the first palette, not at open, so a run without palettised textures never allocates
// it.
VnFreeList *paletteList = nullptr;
// Palette numbers given back by destroyed palettes, reused last in, first out before
// paletteCounter hands out a new one.
VnUInt16 *paletteStack = nullptr;
VnInt32 paletteStackCount = 0;
VnInt32 paletteStackCapacity = 0;
VnInt32 paletteCounter = 0;
VnInt32 palettesInUse = 0;

void SetReverse(D3DFORMAT format, VnUInt8 alpha, VnUInt8 bits, VnUInt16 engineFormat)
{
    reverseTable[format] = {alpha, bits, engineFormat};
}

void FillReverseTable()
{
    // Formats not set below keep a zero row, which means no alpha, no known depth and no engine
    // format.
    std::memset(reverseTable, 0, sizeof(reverseTable));
    // An engine format of 0 marks a Direct3D format without an engine equivalent; its alpha flag
    // and bit count are still valid.
    SetReverse(D3DFMT_R8G8B8, 0, 24, 0);
    SetReverse(D3DFMT_A8R8G8B8, 1, 32, 0x500);
    SetReverse(D3DFMT_X8R8G8B8, 0, 32, 0x600);
    SetReverse(D3DFMT_R5G6B5, 0, 16, 0x200);
    SetReverse(D3DFMT_X1R5G5B5, 0, 16, 0xA00);
    SetReverse(D3DFMT_A1R5G5B5, 1, 16, 0x100);
    SetReverse(D3DFMT_A4R4G4B4, 1, 16, 0x300);
    SetReverse(D3DFMT_R3G3B2, 0, 8, 0);
    SetReverse(D3DFMT_A8, 1, 8, 0);
    SetReverse(D3DFMT_A8R3G3B2, 1, 16, 0);
    SetReverse(D3DFMT_X4R4G4B4, 0, 16, 0);
    SetReverse(D3DFMT_A2B10G10R10, 1, 32, 0);
    SetReverse(D3DFMT_A8B8G8R8, 1, 32, 0);
    SetReverse(D3DFMT_X8B8G8R8, 0, 32, 0);
    SetReverse(D3DFMT_G16R16, 0, 32, 0);
    SetReverse(D3DFMT_A2R10G10B10, 1, 32, 0);
    SetReverse(D3DFMT_A16B16G16R16, 1, 64, 0);
    SetReverse(D3DFMT_A8P8, 1, 16, 0);
    // The value here is a palette bit, not a pixel format: shifted right by 8 it falls under the
    // 0x60 mask that the creation code tests.
    SetReverse(D3DFMT_P8, 0, 8, 0x2000);
    SetReverse(D3DFMT_L8, 0, 8, 0x400);
    SetReverse(D3DFMT_A8L8, 1, 16, 0);
    SetReverse(D3DFMT_A4L4, 1, 8, 0);
    SetReverse(D3DFMT_V8U8, 0, 16, 0);
    SetReverse(D3DFMT_L6V5U5, 0, 16, 0);
    SetReverse(D3DFMT_X8L8V8U8, 0, 32, 0);
    SetReverse(D3DFMT_Q8W8V8U8, 0, 32, 0);
    SetReverse(D3DFMT_V16U16, 0, 32, 0);
    SetReverse(D3DFMT_A2W10V10U10, 1, 32, 0);
    // All 16-bit depth formats map to the one engine format 0x700, whose forward row is
    // D3DFMT_D16, so a round trip can change the exact format.
    for (D3DFORMAT f : {D3DFMT_D16_LOCKABLE, D3DFMT_D15S1, D3DFMT_D16})
        SetReverse(f, 0, 16, 0x700);
    // Likewise these all become 0x900, the row of D3DFMT_D32, with or without stencil bits.
    for (D3DFORMAT f : {D3DFMT_D32, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D32F_LOCKABLE,
                        D3DFMT_D24FS8})
        SetReverse(f, 0, 32, 0x900);
    SetReverse(D3DFMT_L16, 0, 16, 0);
    SetReverse(D3DFMT_Q16W16V16U16, 0, 64, 0);
    SetReverse(D3DFMT_R16F, 0, 16, 0);
    SetReverse(D3DFMT_G16R16F, 0, 32, 0);
    SetReverse(D3DFMT_A16B16G16R16F, 1, 64, 0);
    SetReverse(D3DFMT_R32F, 0, 32, 0);
    SetReverse(D3DFMT_G32R32F, 0, 64, 0);
    SetReverse(D3DFMT_A32B32G32R32F, 1, 128, 0);
    SetReverse(D3DFMT_CxV8U8, 0, 16, 0);
}

// Clears only the two members that the destructor and the reset code rely on for a raster that has
// not been through _vnD3D9RasterCreate; that function sets the rest.
void *ExtConstructor(void *object, VnInt32 offset, VnInt32)
{
    VnD3D9RasterExt *ext = reinterpret_cast<VnD3D9RasterExt *>(static_cast<VnUInt8 *>(object) + offset);
    ext->swapChain = nullptr;
    ext->window = nullptr;
    return object;
}

void *ExtDestructor(void *object, VnInt32 offset, VnInt32)
{
    VnD3D9RasterExt *ext = reinterpret_cast<VnD3D9RasterExt *>(static_cast<VnUInt8 *>(object) + offset);
    // _vnD3D9RasterDestroy leaves a camera raster's swap chain alone, so its reference is dropped
    // here, when the raster object itself goes.
    if (ext->swapChain)
    {
        ext->swapChain->Release();
        ext->swapChain = nullptr;
    }
    return object;
}

void RecordError(VnInt32 code) { _vnErrorRecord(vnIDCORE, code); }

D3DFORMAT AdapterFormat()
{
    const VnD3D9DisplayMode *mode = _vnD3D9GetCurrentMode();
    return mode ? mode->format : D3DFMT_UNKNOWN;
}
D3DFORMAT BackBufferFormat() { return _vnD3D9GetPresentParameters()->BackBufferFormat; }
D3DFORMAT AutoDepthFormat() { return _vnD3D9GetPresentParameters()->AutoDepthStencilFormat; }
VnInt32 BackBufferDepth() { return _vnD3D9GetBackBufferDepth(); }
DWORD TextureCaps()
{
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    // Without device caps each capability test reads as not supported.
    return caps ? caps->TextureCaps : 0;
}

VnBool CheckFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    // Without the Direct3D object no format counts as supported, so callers fall back or refuse
    // rather than crash.
    if (!_vnD3D9Object)
        return 0;
    return SUCCEEDED(
        _vnD3D9Object->CheckDeviceFormat(_vnD3D9Adapter, D3DDEVTYPE_HAL, AdapterFormat(), usage, type, format));
}

// Uses _vnD3D9Object without a test. Call it only after CheckFormat has passed, as the && chains
// in this code do.
VnBool CheckMatch(D3DFORMAT renderTarget, D3DFORMAT depth)
{
    return SUCCEEDED(_vnD3D9Object->CheckDepthStencilMatch(_vnD3D9Adapter, D3DDEVTYPE_HAL, AdapterFormat(),
                                                           renderTarget, depth));
}

VnBool CheckAutoMipmap(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    if (!_vnD3D9Object || !caps || !(caps->Caps2 & D3DCAPS2_CANAUTOGENMIPMAP))
        return 0;
    // Compared with D3D_OK and not tested with SUCCEEDED, because D3DOK_NOAUTOGEN is a success
    // code too: the texture could be created, but its mip levels would not be generated.
    return _vnD3D9Object->CheckDeviceFormat(_vnD3D9Adapter, D3DDEVTYPE_HAL, AdapterFormat(),
                                            usage | D3DUSAGE_AUTOGENMIPMAP, type, format) == D3D_OK;
}

// On failure the two outputs are left as they were, so a caller can preset them with a fallback
// size.
VnBool ClientSize(VnInt32 *width, VnInt32 *height)
{
    RECT rect = {0, 0, 0, 0};
    if (!_vnD3D9DeviceWindow || !GetClientRect(_vnD3D9DeviceWindow, &rect))
        return 0;
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return 1;
}

VnInt32 HighestPowerOfTwo(VnInt32 value)
{
    VnInt32 p = 1;
    while (p <= value / 2)
        p <<= 1;
    // Zero and negative sizes come back unchanged instead of turning into 1. For 300 the loop
    // stops at 256.
    return value > 0 ? p : value;
}

// Counts the bits up to the highest set one, not the set bits. That equals the levels in a full
// mip chain: 256 has 9 bits, for sides 256 down to 1.
VnInt32 BitCount(VnUInt32 value)
{
    VnInt32 bits = 0;
    while (value)
    {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// ---- Palettes ----------------------------------------------------------------

VnD3D9Palette *PaletteCreate()
{
    if (!paletteList)
        paletteList = VnFreeListCreate(sizeof(VnD3D9Palette), 64, 4, kListHint);
    if (!paletteList)
        return nullptr;
    VnD3D9Palette *palette = static_cast<VnD3D9Palette *>(vnFreeListAlloc(paletteList, kListHint));
    if (!palette)
        return nullptr;
    // Free-list memory is recycled, so the entries of an earlier palette are wiped before use.
    std::memset(palette->entries, 0, sizeof(palette->entries));
    // With palettes 0, 1 and 2 created and 1 destroyed, the next palette gets number 1 again and
    // the one after it gets 3. Reuse keeps the numbers small enough for the 16-bit stack.
    palette->number = paletteStackCount > 0 ? paletteStack[--paletteStackCount] : paletteCounter++;
    ++palettesInUse;
    return palette;
}

void PaletteDestroy(VnD3D9Palette *palette)
{
    // Null is accepted because the failure path of CreateTextureStorage calls this for textures
    // without a palette too.
    if (!palette)
        return;
    // The stack grows by 512 numbers at a time. The old pointer is replaced only after vnRealloc
    // succeeds, so a failed growth loses none of the stored numbers.
    if (paletteStackCount == paletteStackCapacity)
    {
        const VnInt32 capacity = paletteStackCapacity + 512;
        void *grown = vnRealloc(paletteStack, sizeof(VnUInt16) * capacity, kStackHint);
        if (grown)
        {
            paletteStack = static_cast<VnUInt16 *>(grown);
            paletteStackCapacity = capacity;
        }
    }
    // Without room on the stack the number is simply not reused.
    if (paletteStackCount < paletteStackCapacity)
        paletteStack[paletteStackCount++] = static_cast<VnUInt16>(palette->number);
    --palettesInUse;
    vnFreeListFree(paletteList, palette);
}

// ---- Depth-stencil choice ---------------------------------------------------------

VnBool DepthFormatPasses(D3DFORMAT format)
{
    // A depth format must exist on the adapter and also work together with the back buffer's
    // colour format.
    return CheckFormat(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format) && CheckMatch(BackBufferFormat(), format);
}

D3DFORMAT ChooseDepthStencilFormat()
{
    // The first choices carry stencil bits. The fallbacks, D3DFMT_D16 here and D3DFMT_D24X8 below,
    // are returned without a check, so the real test for them is the creation call.
    if (_vnD3D9ZBufferDepth == 16)
        return DepthFormatPasses(D3DFMT_D15S1) ? D3DFMT_D15S1 : D3DFMT_D16;
    for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32})
        if (DepthFormatPasses(f))
            return f;
    return D3DFMT_D24X8;
}

HRESULT CreateDepthSurface(VnRaster *raster, VnD3D9RasterExt *ext, D3DFORMAT format, VnInt32 width,
                           VnInt32 height)
{
    const D3DPRESENT_PARAMETERS *params = _vnD3D9GetPresentParameters();
    IDirect3DSurface9 *surface = nullptr;
    // Direct3D 9 requires a depth surface and its render target to use the same multisampling,
    // hence the back buffer's settings. The extension is written only on success.
    const HRESULT hr = _vnD3D9Device->CreateDepthStencilSurface(
        static_cast<UINT>(width), static_cast<UINT>(height), format, params->MultiSampleType,
        params->MultiSampleQuality, 0, &surface, nullptr);
    if (SUCCEEDED(hr))
    {
        ext->texture = surface;
        ext->d3dFormat = format;
    }
    (void)raster;
    return hr;
}

HRESULT CreateCameraTexture(VnRaster *raster, VnD3D9RasterExt *ext, D3DFORMAT format, VnBool fromRestore)
{
    DWORD usage = D3DUSAGE_RENDERTARGET;
    if (ext->autoMipmapAndCompression & vnD3D9RASTERAUTOMIPMAP)
        usage |= D3DUSAGE_AUTOGENMIPMAP;
    // Level count 0 asks Direct3D for the full mip chain. The raster keeps its creation flags
    // shifted right by 8, so the mip flag is shifted to match.
    const UINT levels = (raster->format & (vnRASTERFORMATMIPMAP >> 8)) ? 0 : 1;
    IDirect3DTexture9 *texture = nullptr;
    HRESULT hr = _vnD3D9Device->CreateTexture(static_cast<UINT>(raster->width), static_cast<UINT>(raster->height),
                                              levels, usage, format, D3DPOOL_DEFAULT, &texture, nullptr);
    if (SUCCEEDED(hr))
    {
        ext->texture = texture;
        ext->d3dFormat = format;
        return hr;
    }
    // Lack of memory is not a question of format, so the fallback below is not tried.
    if (hr == D3DERR_OUTOFVIDEOMEMORY)
        return hr;
    // A device that cannot render into this format: the texture is filled by
    // copies from the back buffer instead.
    const D3DFORMAT backFormat = BackBufferFormat();
    hr = _vnD3D9Device->CreateTexture(static_cast<UINT>(raster->width), static_cast<UINT>(raster->height), levels,
                                      usage & ~D3DUSAGE_RENDERTARGET, backFormat, D3DPOOL_DEFAULT, &texture,
                                      nullptr);
    if (FAILED(hr))
        return hr;
    ext->texture = texture;
    ext->d3dFormat = backFormat;
    const VnD3D9ReverseRow row = _vnD3D9RasterReverseRow(backFormat);
    // The low nibble takes the back buffer's engine format, while the palette and mip bits in the
    // high nibble stay: 0x85 with an X8R8G8B8 back buffer becomes 0x86.
    raster->format = static_cast<VnUInt8>((raster->format & 0xF0) | (row.engineFormat >> 8));
    raster->depth = BackBufferDepth();
    if (fromRestore)
        ext->alpha = row.alpha;
    return hr;
}

// ---- Format choice at creation ----------------------------------------------------

struct Choice
{
    // The creation flags with the pixel format settled. Storage code must use these and not the
    // caller's flags, whose format may still be the default.
    VnInt32 flags;
    VnInt32 depth;
    VnBool ok;
};

// Error 0 refuses without recording anything, which the texture chooser uses when the device
// merely lacks a format.
Choice Refuse(VnInt32 error)
{
    if (error)
        RecordError(error);
    return {0, 0, 0};
}

// Settles the format of normal and texture rasters. A default format is resolved from the device's
// abilities; an explicit one is taken as asked or refused, never replaced. FindTextureFormat is
// the counterpart that looks for a substitute.
Choice ChooseTextureFormat(VnInt32 flags, VnD3D9RasterExt *ext)
{
    const VnInt32 format = flags & vnRASTERFORMATPIXELFORMATMASK;
    const VnInt32 rest = flags & ~vnRASTERFORMATPIXELFORMATMASK;
    // Tells whether palette entries may carry alpha, which decides between 8888 and 888 for the
    // palette's colours.
    const VnBool alphaPalette = (TextureCaps() & D3DPTEXTURECAPS_ALPHAPALETTE) != 0;
    Choice choice = {0, 0, 1};
    if (format == vnRASTERFORMATDEFAULT && (flags & vnRASTERFORMATPAL8))
    {
        if (!_vnD3D9CheckTextureFormat(D3DFMT_P8))
            return Refuse(0);
        return {rest | (alphaPalette ? vnRASTERFORMAT8888 : vnRASTERFORMAT888), 8, 1};
    }
    if (format == vnRASTERFORMATDEFAULT)
    {
        // A 4-bit palette request keeps its bit: the texture becomes an
        // 8-bit palettised one, one index byte a pixel.
        if (BackBufferDepth() > 16 && _vnD3D9CheckTextureFormat(D3DFMT_A8R8G8B8))
            choice = {rest | vnRASTERFORMAT8888, (flags & vnRASTERFORMATPAL4) ? 8 : 32, 1};
        else if (_vnD3D9CheckTextureFormat(D3DFMT_A4R4G4B4))
            choice = {rest | vnRASTERFORMAT4444, 16, 1};
        else
            choice = {rest | vnRASTERFORMAT1555, 16, 1};
    }
    else if (flags & vnRASTERFORMATPAL4)
        return Refuse(vnERRORRASTERFORMAT);
    else if (flags & vnRASTERFORMATPAL8)
    {
        if (!_vnD3D9CheckTextureFormat(D3DFMT_P8))
            return Refuse(0);
        // For a palettised texture the pixel format describes the palette entries, so only 888, or
        // 8888 on a device with alpha palettes, makes sense.
        if (format != vnRASTERFORMAT888 && !(format == vnRASTERFORMAT8888 && alphaPalette))
            return Refuse(0);
        return {flags, 8, 1};
    }
    else
    {
        const VnD3D9FormatRow *row = _vnD3D9RasterFormatRow(format);
        // Depth formats are tested for depth-stencil use and against the adapter format; a plain
        // texture check would ask the wrong question.
        const VnBool passes = _vnD3D9IsDepthFormat(row->d3dFormat) ? _vnD3D9CheckDepthTextureFormat(row->d3dFormat)
                                                                    : _vnD3D9CheckTextureFormat(row->d3dFormat);
        if (!passes)
            return Refuse(0);
        choice = {flags, row->bits, 1};
    }
    // Automatic mip levels need both flags, a texture without a palette and a device that can
    // generate them. Otherwise the flag stays clear and creation goes on without it.
    if (!(choice.flags & (vnRASTERFORMATPAL8 | vnRASTERFORMATPAL4)) && (flags & vnRASTERFORMATMIPMAP) &&
        (flags & vnRASTERFORMATAUTOMIPMAP) &&
        _vnD3D9CheckAutoMipmapTextureFormat(_vnD3D9RasterFormatRow(choice.flags)->d3dFormat))
        ext->autoMipmapAndCompression |= vnD3D9RASTERAUTOMIPMAP;
    return choice;
}

Choice ChooseZFormat(VnInt32 flags)
{
    const VnInt32 format = flags & vnRASTERFORMATPIXELFORMATMASK;
    const VnInt32 type = flags & vnRASTERTYPEMASK;
    // The raster's depth format has to agree with the device's z-buffer depth. With a depth of 16,
    // the default and vnRASTERFORMAT16 give 16 bits, while vnRASTERFORMAT32 falls through and is
    // refused. Flags other than the type are dropped.
    if (format == vnRASTERFORMATDEFAULT || format == vnRASTERFORMAT16 || format == vnRASTERFORMAT32)
    {
        if (_vnD3D9ZBufferDepth == 16 && format != vnRASTERFORMAT32)
            return {type | vnRASTERFORMAT16, 16, 1};
        if (_vnD3D9ZBufferDepth == 32 && format != vnRASTERFORMAT16)
            return {type | vnRASTERFORMAT32, 32, 1};
    }
    return Refuse(vnERRORRASTERFORMAT);
}

Choice ChooseCameraFormat(VnInt32 flags)
{
    const VnInt32 format = flags & vnRASTERFORMATPIXELFORMATMASK;
    const VnInt32 backFormat = _vnD3D9RasterReverseRow(BackBufferFormat()).engineFormat;
    // A camera raster shows the back buffer itself, so it cannot have a format of its own: default
    // or an exact match is accepted.
    if (format != vnRASTERFORMATDEFAULT && format != backFormat)
        return Refuse(vnERRORRASTERFORMAT);
    return {(flags & ~vnRASTERFORMATPIXELFORMATMASK) | backFormat, BackBufferDepth(), 1};
}

Choice ChooseCameraTextureFormat(VnInt32 flags, VnD3D9RasterExt *ext)
{
    const VnInt32 format = flags & vnRASTERFORMATPIXELFORMATMASK;
    const VnInt32 rest = flags & ~vnRASTERFORMATPIXELFORMATMASK;
    Choice choice = {0, 0, 1};
    if (format == vnRASTERFORMATDEFAULT)
    {
        // X8R8G8B8 is used when the back buffer is not 16-bit and the device can render into it.
        // The 565 fallback is not checked here; CreateCameraTexture copes if it fails.
        if (BackBufferDepth() != 16 && _vnD3D9CheckRenderTargetTextureFormat(D3DFMT_X8R8G8B8))
            choice = {rest | vnRASTERFORMAT888, 32, 1};
        else
            choice = {rest | vnRASTERFORMAT565, 16, 1};
    }
    else
    {
        const VnD3D9FormatRow *row = _vnD3D9RasterFormatRow(format);
        // Unlike an unsupported plain texture format, an unsupported render target is recorded as
        // an error.
        if (!_vnD3D9CheckRenderTargetTextureFormat(row->d3dFormat))
            return Refuse(vnERRORRASTERFORMAT);
        choice = {flags, row->bits, 1};
    }
    if ((flags & vnRASTERFORMATMIPMAP) && (flags & vnRASTERFORMATAUTOMIPMAP) &&
        _vnD3D9CheckAutoMipmapRenderTargetTextureFormat(_vnD3D9RasterFormatRow(choice.flags)->d3dFormat))
        ext->autoMipmapAndCompression |= vnD3D9RASTERAUTOMIPMAP;
    return choice;
}

// ---- Creation with storage ------------------------------------------------------------

VnInt32 CreateTextureStorage(VnRaster *raster, VnD3D9RasterExt *ext, VnInt32 flags)
{
    const VnInt32 format = flags & vnRASTERFORMATPIXELFORMATMASK;
    // Mask 0x60 covers the two palette flags after the shift by 8.
    const VnBool palettised = (raster->format & 0x60) != 0;
    D3DFORMAT d3dFormat = _vnD3D9RasterFormatRow(format)->d3dFormat;
    if (palettised)
    {
        if (format != vnRASTERFORMAT888 && format != vnRASTERFORMAT8888)
        {
            RecordError(vnERRORRASTERCREATEFORMAT);
            return 0;
        }
        ext->palette = PaletteCreate();
        d3dFormat = D3DFMT_P8;
    }
    // Alpha is taken from the engine format and not from D3DFMT_P8, because in a palettised
    // texture it lives in the palette entries.
    ext->alpha = _vnD3D9RasterFormatRow(format)->alpha;
    // Changes the raster's own size, so after creation its width and height may be smaller than
    // requested.
    _vnD3D9RasterAdjustSize(&raster->width, &raster->height, flags);
    ext->cube = 0;
    ext->d3dFormat = d3dFormat;
    IDirect3DTexture9 *texture = nullptr;
    const VnBool depth = _vnD3D9IsDepthFormat(d3dFormat);
    HRESULT hr;
    // Direct3D 9 does not allow depth-stencil use in the managed pool, so a depth texture goes to
    // the default pool with a single level and has to be rebuilt after a reset.
    if (depth)
        hr = _vnD3D9Device->CreateTexture(static_cast<UINT>(raster->width), static_cast<UINT>(raster->height), 1,
                                          D3DUSAGE_DEPTHSTENCIL, d3dFormat, D3DPOOL_DEFAULT, &texture, nullptr);
    else
    {
        const UINT levels = (raster->format & (vnRASTERFORMATMIPMAP >> 8)) ? 0 : 1;
        const DWORD usage = (ext->autoMipmapAndCompression & vnD3D9RASTERAUTOMIPMAP) ? D3DUSAGE_AUTOGENMIPMAP : 0;
        hr = _vnD3D9Device->CreateTexture(static_cast<UINT>(raster->width), static_cast<UINT>(raster->height),
                                          levels, usage, d3dFormat, D3DPOOL_MANAGED, &texture, nullptr);
    }
    if (FAILED(hr) || !texture)
    {
        // Gives the palette number back, so that failed creations do not use numbers up.
        PaletteDestroy(ext->palette);
        ext->palette = nullptr;
        RecordError(vnERRORRASTERCREATEFORMAT);
        return 0;
    }
    ext->texture = texture;
    // Managed textures survive a reset by themselves. Depth textures are listed because they do
    // not, and palettised ones because their entries must be sent to the device again.
    if (depth || palettised)
        _vnD3D9RasterAddToVideoMemoryList(raster);
    return 1;
}

VnInt32 CreateZStorage(VnRaster *raster, VnD3D9RasterExt *ext)
{
    ext->alpha = 0;
    const D3DFORMAT format = ChooseDepthStencilFormat();
    VnInt32 clientWidth = 0, clientHeight = 0;
    // A z-buffer exactly as large as the window's client area shares the device's own depth
    // surface; for a 640 x 480 window only a 640 x 480 raster does.
    if (ClientSize(&clientWidth, &clientHeight) && raster->width == clientWidth && raster->height == clientHeight &&
        _vnD3D9DepthStencilSurface)
    {
        ext->texture = _vnD3D9DepthStencilSurface;
        ext->d3dFormat = AutoDepthFormat();
        // No reference is taken on the shared surface, so this flag must be honoured wherever the
        // texture is released, or the device would lose a reference it still counts on.
        ext->sharesDeviceDepth = 1;
    }
    else
    {
        // Pushing managed resources out of video memory first leaves more room for a default-pool
        // surface.
        _vnD3D9Device->EvictManagedResources();
        const HRESULT hr = CreateDepthSurface(raster, ext, format, raster->width, raster->height);
        if (FAILED(hr))
        {
            RecordError(vnERRORRASTERCREATEFORMAT);
            return 0;
        }
    }
    _vnD3D9RasterAddToVideoMemoryList(raster);
    return 1;
}

VnInt32 CreateCameraRaster(VnRaster *raster, VnD3D9RasterExt *ext)
{
    VnInt32 clientWidth = 0, clientHeight = 0;
    // A camera raster may not exceed the client area, since it draws into the back buffer. The
    // test is skipped for rasters flagged as not allocated and when the window size is unknown.
    if (!(raster->flags & vnRASTERDONTALLOCATE) && ClientSize(&clientWidth, &clientHeight) &&
        (raster->width > clientWidth || raster->height > clientHeight))
    {
        RecordError(vnERRORRASTERCREATEFORMAT);
        return 0;
    }
    raster->depth = BackBufferDepth();
    raster->stride = 0;
    raster->pixels = nullptr;
    // Replaces the flags as a whole: a camera raster never owns pixels, and later code must not
    // try to release any.
    raster->flags = vnRASTERDONTALLOCATE;
    raster->lockedWidth0 = raster->width;
    raster->lockedHeight0 = raster->height;
    ext->d3dFormat = BackBufferFormat();
    ext->alpha = _vnD3D9RasterReverseRow(ext->d3dFormat).alpha;
    // Listed although it holds no video memory, because its size and format have to follow the
    // back buffer through a reset.
    _vnD3D9RasterAddToVideoMemoryList(raster);
    return 1;
}

VnInt32 CreateCameraTextureStorage(VnRaster *raster, VnD3D9RasterExt *ext, VnInt32 flags)
{
    // A palettised format cannot be a render target.
    if (raster->format & 0x60)
    {
        RecordError(vnERRORRASTERCREATEFORMAT);
        return 0;
    }
    const VnD3D9FormatRow *row = _vnD3D9RasterFormatRow(flags);
    ext->alpha = row->alpha;
    _vnD3D9RasterAdjustSize(&raster->width, &raster->height, flags);
    _vnD3D9Device->EvictManagedResources();
    const HRESULT hr = CreateCameraTexture(raster, ext, row->d3dFormat, 0);
    if (FAILED(hr))
    {
        RecordError(vnERRORRASTERCREATEFORMAT);
        return 0;
    }
    // Render targets live in the default pool, so the texture must be released before a reset and
    // made again after it.
    _vnD3D9RasterAddToVideoMemoryList(raster);
    return 1;
}

void ReleaseTexture(VnD3D9RasterExt *ext)
{
    if (ext->texture)
        ext->texture->Release();
    // The null pointer is also what tells the restore walk that this texture must be created
    // again.
    ext->texture = nullptr;
}

VnBool RestoreCameraRaster(VnRaster *raster, VnD3D9RasterExt *ext, UINT oldWidth, UINT oldHeight)
{
    const D3DPRESENT_PARAMETERS *params = _vnD3D9GetPresentParameters();
    if (!ext->swapChain)
    {
        D3DSURFACE_DESC desc = {};
        if (_vnD3D9BackBufferSurface)
            _vnD3D9BackBufferSurface->GetDesc(&desc);
        // Keeps the raster's share of the back buffer: 320 of an old width of 640 becomes 320 *
        // 800 / 640 = 400 at a new width of 800. An unknown old width of 0 skips the step and so
        // avoids a division by zero.
        if (oldWidth && static_cast<UINT>(raster->width) != desc.Width)
            raster->width = static_cast<VnInt32>(static_cast<UINT>(raster->width) * desc.Width / oldWidth);
        if (oldHeight && static_cast<UINT>(raster->height) != desc.Height)
            raster->height = static_cast<VnInt32>(static_cast<UINT>(raster->height) * desc.Height / oldHeight);
        const VnD3D9ReverseRow row = _vnD3D9RasterReverseRow(params->BackBufferFormat);
        raster->depth = BackBufferDepth();
        // The new back buffer may have another format after a mode change, so format, depth and
        // alpha are all taken from it again.
        raster->format = static_cast<VnUInt8>(row.engineFormat >> 8);
        ext->d3dFormat = params->BackBufferFormat;
        ext->alpha = row.alpha;
        return 1;
    }
    D3DPRESENT_PARAMETERS chain = *params;
    chain.hDeviceWindow = ext->window;
    chain.EnableAutoDepthStencil = 0;
    chain.BackBufferWidth = 0;
    chain.BackBufferHeight = 0;
    RECT client = {0, 0, 0, 0};
    if (ext->window && GetClientRect(ext->window, &client))
    {
        if (client.right - client.left == 0)
            chain.BackBufferWidth = 1;
        if (client.bottom - client.top == 0)
            chain.BackBufferHeight = 1;
    }
    IDirect3DSwapChain9 *swapChain = nullptr;
    if (FAILED(_vnD3D9Device->CreateAdditionalSwapChain(&chain, &swapChain)) || !swapChain)
        return 0;
    ext->swapChain = swapChain;
    IDirect3DSurface9 *back = nullptr;
    if (SUCCEEDED(swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) && back)
    {
        back->Release();
        ext->texture = back;
    }
    ext->d3dFormat = chain.BackBufferFormat;
    return 1;
}

// The back-buffer size before the reset, for scaling camera rasters.
UINT lastBackWidth = 0;
UINT lastBackHeight = 0;
} // namespace

// ---- Tables and checks ------------------------------------------------------------

const VnD3D9FormatRow *_vnD3D9RasterFormatRow(VnInt32 formatFlags)
{
    const VnInt32 index = (formatFlags & vnRASTERFORMATPIXELFORMATMASK) >> 8;
    // Format numbers past the table fall back to row 0, the unknown format, so the returned
    // pointer is never null.
    return &kFormatTable[index < kFormatRows ? index : 0];
}

VnD3D9ReverseRow _vnD3D9RasterReverseRow(D3DFORMAT format)
{
    // Guards the table against four-character-code formats such as DXT1, whose values are far
    // beyond 128.
    if (format >= 128)
        return {0, 0, 0};
    return reverseTable[format];
}

// A plain range test on the enum values, which run from 70 to 80 here. The depth formats in
// kFormatTable, D16, D24X8 and D32, all fall inside it.
VnBool _vnD3D9IsDepthFormat(D3DFORMAT format) { return format >= D3DFMT_D16_LOCKABLE && format <= D3DFMT_D16; }

VnBool _vnD3D9CheckTextureFormat(D3DFORMAT format) { return CheckFormat(0, D3DRTYPE_TEXTURE, format); }
VnBool _vnD3D9CheckRenderTargetTextureFormat(D3DFORMAT format)
{
    // The target will be drawn with the device's automatic depth buffer, so the two formats must
    // also work together.
    return CheckFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format) && CheckMatch(format, AutoDepthFormat());
}
VnBool _vnD3D9CheckDepthTextureFormat(D3DFORMAT format)
{
    return CheckFormat(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, format) && CheckMatch(AdapterFormat(), format);
}
VnBool _vnD3D9CheckCubeTextureFormat(D3DFORMAT format) { return CheckFormat(0, D3DRTYPE_CUBETEXTURE, format); }
VnBool _vnD3D9CheckRenderTargetCubeTextureFormat(D3DFORMAT format)
{
    return CheckFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, format) && CheckMatch(format, AutoDepthFormat());
}
VnBool _vnD3D9CheckAutoMipmapTextureFormat(D3DFORMAT format) { return CheckAutoMipmap(0, D3DRTYPE_TEXTURE, format); }
VnBool _vnD3D9CheckAutoMipmapRenderTargetTextureFormat(D3DFORMAT format)
{
    return CheckAutoMipmap(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format);
}
VnBool _vnD3D9CheckAutoMipmapCubeTextureFormat(D3DFORMAT format)
{
    return CheckAutoMipmap(0, D3DRTYPE_CUBETEXTURE, format);
}

// A top-level raster is its own parent, and that ends the walk.
VnRaster *_vnD3D9RasterGetTopLevel(VnRaster *raster)
{
    // Sub-rasters always point at a top-level raster; the bound keeps a
    // corrupted chain from looping.
    for (int i = 0; i < 64 && raster->parent != raster; ++i)
        raster = raster->parent;
    return raster;
}

// ---- Attach, start, stop ------------------------------------------------------------

VnBool _vnD3D9RasterDriverAttach()
{
    // A negative offset means the registration failed; the reverse table is then left unfilled and
    // the driver cannot be used.
    _vnD3D9RasterExtOffset =
        VnRasterRegisterPlugin(sizeof(VnD3D9RasterExt), vnIDD3D9RASTEREXT, ExtConstructor, ExtDestructor, nullptr);
    if (_vnD3D9RasterExtOffset < 0)
        return 0;
    FillReverseTable();
    return 1;
}

VnBool _vnD3D9RasterOpen()
{
    videoList = nullptr;
    videoNodeList = VnFreeListCreate(sizeof(VideoNode), 127, 4, kListHint);
    lastBackWidth = 0;
    lastBackHeight = 0;
    // Records the size at start, so the first reset already has an old size to scale camera
    // rasters from.
    if (_vnD3D9BackBufferSurface)
    {
        lastBackWidth = _vnD3D9BackBufferSurface->width;
        lastBackHeight = _vnD3D9BackBufferSurface->height;
    }
    return videoNodeList != nullptr;
}

// Returns all list and palette state to its starting values, so the driver can be opened again.
// Palettes live in paletteList's memory, so none may be used after this call.
void _vnD3D9RasterClose()
{
    if (videoNodeList)
        VnFreeListDestroy(videoNodeList);
    videoNodeList = nullptr;
    videoList = nullptr;
    if (paletteList)
        VnFreeListDestroy(paletteList);
    paletteList = nullptr;
    vnFree(paletteStack);
    paletteStack = nullptr;
    paletteStackCount = paletteStackCapacity = 0;
    paletteCounter = 0;
    palettesInUse = 0;
}

VnInt32 _vnD3D9RasterPaletteCount() { return palettesInUse; }

// Puts the raster at the head of the list without looking for duplicates; removal takes off one
// entry, so a raster must be added once only. Fails when the driver is not open or memory runs
// out.
VnBool _vnD3D9RasterAddToVideoMemoryList(VnRaster *raster)
{
    if (!videoNodeList)
        return 0;
    VideoNode *node = static_cast<VideoNode *>(vnFreeListAlloc(videoNodeList, kListHint));
    if (!node)
        return 0;
    node->raster = raster;
    node->next = videoList;
    videoList = node;
    return 1;
}

void _vnD3D9RasterRemoveFromVideoMemoryList(VnRaster *raster)
{
    // Walks the links themselves rather than the nodes, so unlinking the first node needs no
    // special case. A raster that is not on the list is simply ignored.
    for (VideoNode **at = &videoList; *at; at = &(*at)->next)
    {
        if ((*at)->raster != raster)
            continue;
        VideoNode *node = *at;
        *at = node->next;
        vnFreeListFree(videoNodeList, node);
        return;
    }
}

VnBool _vnD3D9RasterIsOnVideoMemoryList(const VnRaster *raster)
{
    for (const VideoNode *node = videoList; node; node = node->next)
        if (node->raster == raster)
            return 1;
    return 0;
}

// ---- Standard functions 4, 5, 8, 28 ------------------------------------------------------

VnInt32 _vnD3D9RasterCreate(void *, void *object, VnInt32 flags)
{
    VnRaster *raster = static_cast<VnRaster *>(object);
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    // Every extension field is set before anything can fail, so a refused raster can still be
    // destroyed without touching stale pointers.
    ext->texture = nullptr;
    ext->palette = nullptr;
    ext->alpha = 0;
    ext->cube = 0;
    ext->autoMipmapAndCompression = 0;
    ext->lockSurface = nullptr;
    ext->lockedRect = {0, nullptr};
    ext->d3dFormat = D3DFMT_UNKNOWN;
    ext->lockedLevel = vnD3D9RASTERNOLEVEL;
    ext->swapChain = nullptr;
    ext->window = nullptr;
    ext->sharesDeviceDepth = 0;
    const VnInt32 type = flags & vnRASTERTYPEMASK;
    raster->type = static_cast<VnUInt8>(type);
    // Mask 0xF8 keeps the flag bits and leaves out the three type bits, which are stored
    // separately.
    raster->flags = static_cast<VnUInt8>(flags & 0xF8);

    Choice choice;
    switch (type)
    {
    case vnRASTERTYPENORMAL:
    case vnRASTERTYPETEXTURE: choice = ChooseTextureFormat(flags, ext); break;
    case vnRASTERTYPEZBUFFER: choice = ChooseZFormat(flags); break;
    case vnRASTERTYPECAMERA: choice = ChooseCameraFormat(flags); break;
    case vnRASTERTYPECAMERATEXTURE: choice = ChooseCameraTextureFormat(flags, ext); break;
    default: choice = Refuse(vnERRORRASTERFORMAT); break;
    }
    if (!choice.ok)
        return 0;
    // Stores bits 8-15 of the settled flags: pixel format in the low nibble, palette and mip bits
    // above it.
    raster->format = static_cast<VnUInt8>(choice.flags >> 8);
    raster->depth = choice.depth;

    // A raster without area succeeds with no storage and is flagged so that destruction skips the
    // release. A camera raster is still listed, because a reset must refresh its format.
    if (raster->width == 0 || raster->height == 0)
    {
        raster->flags = vnRASTERDONTALLOCATE;
        raster->stride = 0;
        if (raster->depth == 0)
            raster->depth = 16;
        if (type == vnRASTERTYPECAMERA)
            _vnD3D9RasterAddToVideoMemoryList(raster);
        return 1;
    }
    // Handled before the device test, since a camera raster creates no Direct3D resource of its
    // own.
    if (type == vnRASTERTYPECAMERA)
        return CreateCameraRaster(raster, ext);
    // The caller wants only the description; format and depth are already set by now.
    if (raster->flags & vnRASTERDONTALLOCATE)
        return 1;
    if (!_vnD3D9Device)
    {
        RecordError(vnERRORRASTERCREATEFORMAT);
        return 0;
    }
    switch (type)
    {
    case vnRASTERTYPEZBUFFER: return CreateZStorage(raster, ext);
    case vnRASTERTYPECAMERATEXTURE: return CreateCameraTextureStorage(raster, ext, choice.flags);
    default: return CreateTextureStorage(raster, ext, choice.flags);
    }
}

VnInt32 _vnD3D9RasterDestroy(void *, void *object, VnInt32)
{
    VnRaster *raster = static_cast<VnRaster *>(object);
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    // Unbinds the raster from all eight texture stages first, so the render state keeps no pointer
    // to a destroyed raster.
    for (VnUInt32 stage = 0; stage < 8; ++stage)
        if (_vnD3D9GetTextureRaster(stage) == raster)
            _vnD3D9SetTextureRaster(nullptr, stage);
    // A sub-raster borrows its parent's storage, so nothing is released here; at most its own list
    // entry is removed.
    if (raster->parent != raster)
    {
        if (raster->type == vnRASTERTYPECAMERA && _vnD3D9RasterIsOnVideoMemoryList(raster))
            _vnD3D9RasterRemoveFromVideoMemoryList(raster);
        return 1;
    }
    switch (raster->type)
    {
    case vnRASTERTYPENORMAL:
    case vnRASTERTYPETEXTURE:
        if (raster->flags & vnRASTERDONTALLOCATE)
            return 1;
        if (ext->palette)
        {
            PaletteDestroy(ext->palette);
            ext->palette = nullptr;
        }
        // Palettised, depth-format and default-pool textures are on the list.
        _vnD3D9RasterRemoveFromVideoMemoryList(raster);
        ReleaseTexture(ext);
        return 1;
    case vnRASTERTYPEZBUFFER:
        if (raster->flags & vnRASTERDONTALLOCATE)
            return 1;
        _vnD3D9RasterRemoveFromVideoMemoryList(raster);
        // A shared depth surface belongs to the device and is only forgotten; one made by
        // CreateDepthSurface is released.
        if (ext->texture && !ext->sharesDeviceDepth)
            ext->texture->Release();
        ext->texture = nullptr;
        return 1;
    case vnRASTERTYPECAMERA: _vnD3D9RasterRemoveFromVideoMemoryList(raster); return 1;
    case vnRASTERTYPECAMERATEXTURE:
        if (raster->flags & vnRASTERDONTALLOCATE)
            return 1;
        _vnD3D9RasterRemoveFromVideoMemoryList(raster);
        ReleaseTexture(ext);
        return 1;
    default: RecordError(vnERRORRASTERFORMAT); return 0;
    }
}

// The value argument is not an address: the integer itself travels in the pointer and is cast
// back.
VnInt32 _vnD3D9StoreInteger(void *out, void *value, VnInt32)
{
    *static_cast<VnInt32 *>(out) = static_cast<VnInt32>(reinterpret_cast<intptr_t>(value));
    return 1;
}

VnInt32 _vnD3D9RasterGetMipLevels(void *out, void *object, VnInt32)
{
    VnRaster *top = _vnD3D9RasterGetTopLevel(static_cast<VnRaster *>(object));
    VnInt32 *count = static_cast<VnInt32 *>(out);
    // Z-buffer and camera rasters have no mip chain. They must also stay clear of the cast below,
    // as a z-buffer's texture field holds a surface.
    if (top->type != vnRASTERTYPENORMAL && top->type != vnRASTERTYPETEXTURE &&
        top->type != vnRASTERTYPECAMERATEXTURE)
    {
        *count = 1;
        return 1;
    }
    const VnD3D9RasterExt *ext = VnD3D9RasterGetExt(top);
    // A created texture is asked directly. Without one the count is that of a full chain from the
    // longer side: 256 x 64 gives 9.
    if (ext->texture)
        *count = static_cast<VnInt32>(static_cast<IDirect3DBaseTexture9 *>(ext->texture)->GetLevelCount());
    else
        *count = BitCount(static_cast<VnUInt32>(top->width > top->height ? top->width : top->height));
    return 1;
}

// ---- Format queries ---------------------------------------------------------------------

void _vnD3D9RasterAdjustSize(VnInt32 *width, VnInt32 *height, VnInt32 flags)
{
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    // Without device caps the size is left as asked.
    if (!caps)
        return;
    if (caps->MaxTextureWidth && *width > static_cast<VnInt32>(caps->MaxTextureWidth))
        *width = static_cast<VnInt32>(caps->MaxTextureWidth);
    if (caps->MaxTextureHeight && *height > static_cast<VnInt32>(caps->MaxTextureHeight))
        *height = static_cast<VnInt32>(caps->MaxTextureHeight);
    const DWORD textureCaps = caps->TextureCaps;
    const VnInt32 type = flags & vnRASTERTYPEMASK;
    VnBool roundDown;
    // Devices with conditional support accept sizes that are not powers of two only without mip
    // levels, so a mipmapped texture is rounded even there.
    if (type == vnRASTERTYPENORMAL || !(flags & vnRASTERFORMATMIPMAP))
        roundDown = (textureCaps & D3DPTEXTURECAPS_POW2) && !(textureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
    else
        roundDown = (textureCaps & D3DPTEXTURECAPS_POW2) != 0;
    if (roundDown)
    {
        *width = HighestPowerOfTwo(*width);
        *height = HighestPowerOfTwo(*height);
    }
    if (textureCaps & D3DPTEXTURECAPS_SQUAREONLY)
    {
        const VnInt32 side = *width < *height ? *width : *height;
        *width = *height = side;
    }
}

namespace
{
VnInt32 UnpalettisedDefault(VnBool deepCheck)
{
    // With deepCheck 0 the back buffer's depth does not matter; with 1, a 16-bit back buffer rules
    // out 8888. The last fallback, 1555, is returned unchecked.
    if ((!deepCheck || BackBufferDepth() > 16) && _vnD3D9CheckTextureFormat(D3DFMT_A8R8G8B8))
        return vnRASTERFORMAT8888;
    if (_vnD3D9CheckTextureFormat(D3DFMT_A4R4G4B4))
        return vnRASTERFORMAT4444;
    return vnRASTERFORMAT1555;
}

// Finds the nearest format the device can use. Unlike ChooseTextureFormat it does not refuse: a
// palette the device cannot handle is dropped, and a missing 32-bit or luminance format is
// replaced by a supported or smaller one.
VnInt32 FindTextureFormat(VnInt32 flags)
{
    const VnInt32 type = flags & vnRASTERTYPEMASK;
    VnInt32 format = flags & vnRASTERFORMATPIXELFORMATMASK;
    VnInt32 rest = flags & ~(vnRASTERFORMATPIXELFORMATMASK | vnRASTERFORMATPAL8 | vnRASTERFORMATPAL4 | 0x7);
    const VnBool alphaPalette = (TextureCaps() & D3DPTEXTURECAPS_ALPHAPALETTE) != 0;
    const VnBool p8 = _vnD3D9CheckTextureFormat(D3DFMT_P8);
    const VnBool deep = BackBufferDepth() > 16;
    if (format == vnRASTERFORMATDEFAULT)
    {
        // Default format with an 8-bit palette: the palette is kept only if the device has
        // D3DFMT_P8.
        if ((flags & vnRASTERFORMATPAL8) && p8)
            return type | rest | vnRASTERFORMATPAL8 | (alphaPalette ? vnRASTERFORMAT8888 : vnRASTERFORMAT888);
        return type | rest | UnpalettisedDefault(0);
    }
    if (flags & (vnRASTERFORMATPAL8 | vnRASTERFORMATPAL4))
    {
        // A 4-bit palette request comes out with the 8-bit flag, since the textures hold one index
        // byte a pixel.
        if (p8 && (format != vnRASTERFORMAT8888 || alphaPalette))
            return type | rest | vnRASTERFORMATPAL8 | format;
        if (format == vnRASTERFORMAT888)
            format = deep && _vnD3D9CheckTextureFormat(D3DFMT_X8R8G8B8) ? vnRASTERFORMAT888 : vnRASTERFORMAT565;
        else if (format == vnRASTERFORMAT8888)
            format = UnpalettisedDefault(1);
        return type | rest | format;
    }
    switch (format)
    {
    case vnRASTERFORMAT8888: format = UnpalettisedDefault(0); break;
    case vnRASTERFORMAT888:
        format = _vnD3D9CheckTextureFormat(D3DFMT_X8R8G8B8) ? vnRASTERFORMAT888 : vnRASTERFORMAT565;
        break;
    case vnRASTERFORMAT4444:
        format = _vnD3D9CheckTextureFormat(D3DFMT_A4R4G4B4) ? vnRASTERFORMAT4444 : vnRASTERFORMAT1555;
        break;
    // Luminance without device support turns into a colour format, as 8-bit grey still shows
    // correctly there.
    case vnRASTERFORMATLUM8:
        if (!_vnD3D9CheckTextureFormat(D3DFMT_L8))
            format = _vnD3D9CheckTextureFormat(D3DFMT_X8R8G8B8) ? vnRASTERFORMAT888 : vnRASTERFORMAT565;
        break;
    default: break;
    }
    return type | rest | format;
}

VnBool RenderTargetPasses(VnInt32 format)
{
    const D3DFORMAT d3d = _vnD3D9RasterFormatRow(format)->d3dFormat;
    return CheckFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, d3d) && CheckMatch(d3d, AutoDepthFormat());
}

// Matches the target's colour depth to the z-buffer depth, then steps down through formats until
// one can be rendered to. The final candidate of each chain is returned without a test.
VnInt32 FindCameraTextureFormat(VnInt32 flags)
{
    const VnInt32 type = flags & vnRASTERTYPEMASK;
    VnInt32 format = flags & vnRASTERFORMATPIXELFORMATMASK;
    VnInt32 rest = flags & ~(vnRASTERFORMATPIXELFORMATMASK | 0x7);
    if (format == vnRASTERFORMATDEFAULT)
    {
        if (_vnD3D9ZBufferDepth != 16 && RenderTargetPasses(vnRASTERFORMAT888))
            return type | rest | vnRASTERFORMAT888;
        return type | rest | vnRASTERFORMAT565;
    }
    const VnInt32 bits = _vnD3D9RasterFormatRow(format)->bits;
    if (_vnD3D9ZBufferDepth == 16)
    {
        // With a 16-bit z-buffer, 32-bit requests become their 16-bit counterparts: 8888 turns
        // into 4444 and 888 into 565.
        if (bits == 32)
        {
            if (format == vnRASTERFORMAT8888)
                format = vnRASTERFORMAT4444;
            else if (format == vnRASTERFORMAT888)
                format = vnRASTERFORMAT565;
            else
                return type | vnRASTERFORMAT565;
        }
        // The order of these two tests matters: 4444 may fall to 1555, which is then tested itself
        // and may fall on to 565.
        if (format == vnRASTERFORMAT4444 && !RenderTargetPasses(format))
            format = vnRASTERFORMAT1555;
        if (format == vnRASTERFORMAT1555 && !RenderTargetPasses(format))
            format = vnRASTERFORMAT565;
        return type | rest | format;
    }
    // The reverse case: with a deeper z-buffer, 16-bit formats move up to 32 bits, keeping alpha
    // where they had it.
    if (bits == 16)
    {
        if (format == vnRASTERFORMAT4444 || format == vnRASTERFORMAT1555)
            format = vnRASTERFORMAT8888;
        else if (format == vnRASTERFORMAT565)
            format = vnRASTERFORMAT888;
        else
            return type | vnRASTERFORMAT888;
    }
    if (format == vnRASTERFORMAT8888 && !RenderTargetPasses(format))
        format = vnRASTERFORMAT888;
    return type | rest | format;
}
} // namespace

VnInt32 _vnD3D9RasterFindFormat(VnInt32 type, VnInt32 flags)
{
    // The type argument wins over any type bits already in the flags.
    flags = (flags & ~vnRASTERTYPEMASK) | (type & vnRASTERTYPEMASK);
    const VnInt32 format = flags & vnRASTERFORMATPIXELFORMATMASK;
    switch (type)
    {
    case vnRASTERTYPENORMAL:
    case vnRASTERTYPETEXTURE: return FindTextureFormat(flags);
    case vnRASTERTYPEZBUFFER:
        // Depth and camera formats are dictated by the device, so an explicit one is an error. The
        // flags then come back unchanged, and the failure shows only in the error record.
        if (format != vnRASTERFORMATDEFAULT)
        {
            RecordError(vnERRORRASTERFORMAT);
            return flags;
        }
        return type | (_vnD3D9ZBufferDepth == 16 ? vnRASTERFORMAT16 : vnRASTERFORMAT32);
    case vnRASTERTYPECAMERA:
        if (format != vnRASTERFORMATDEFAULT)
        {
            RecordError(vnERRORRASTERFORMAT);
            return flags;
        }
        return type | _vnD3D9RasterReverseRow(BackBufferFormat()).engineFormat;
    case vnRASTERTYPECAMERATEXTURE: return FindCameraTextureFormat(flags);
    default: RecordError(vnERRORRASTERFORMAT); return flags;
    }
}

// Describes the raster as _vnD3D9RasterCreate would, but creates no storage.
VnBool _vnD3D9RasterSetFormat(VnRaster *raster, VnInt32 flags)
{
    const VnInt32 type = flags & vnRASTERTYPEMASK;
    const VnInt32 found = _vnD3D9RasterFindFormat(type, flags);
    raster->type = static_cast<VnUInt8>(type);
    raster->flags = static_cast<VnUInt8>(flags & 0xF8);
    raster->format = static_cast<VnUInt8>(found >> 8);
    // Palettised pixels are 8-bit indices, whatever the depth of the palette's colours.
    if (found & (vnRASTERFORMATPAL8 | vnRASTERFORMATPAL4))
        raster->depth = 8;
    else if (type == vnRASTERTYPECAMERA)
        raster->depth = BackBufferDepth();
    else
        raster->depth = _vnD3D9RasterFormatRow(found)->bits;
    return 1;
}

VnUInt8 _vnD3D9TextureHasAlpha(const VnTexture *texture)
{
    const VnRaster *raster = texture ? _vnD3D9TextureGetRaster(texture) : nullptr;
    return raster ? VnD3D9RasterGetExt(raster)->alpha : 0;
}

void _vnD3D9RasterClearAlpha(VnRaster *raster) { VnD3D9RasterGetExt(raster)->alpha = 0; }
// The low nibble of the cube byte marks a cube raster; the high nibble holds the face and is
// masked off.
VnUInt8 _vnD3D9RasterIsCubeRaster(const VnRaster *raster) { return VnD3D9RasterGetExt(raster)->cube & 0x0F; }
VnUInt8 _vnD3D9RasterIsCompressed(const VnRaster *raster)
{
    // The byte is shared: the high nibble is the compression value, and the shift drops the
    // automatic-mipmap flag below it.
    return VnD3D9RasterGetExt(raster)->autoMipmapAndCompression >> 4;
}

void _vnD3D9RasterConvertToNonPalettized(VnRaster *raster)
{
    VnRaster *top = _vnD3D9RasterGetTopLevel(raster);
    VnImage *image = VnImageCreate(top->width, top->height, 32);
    if (!image)
        return;
    // The pixels are copied out before the raster is touched, so a failure here leaves it as it
    // was.
    if (!VnImageAllocatePixels(image) || !VnEngineStandardCall(vnSTANDARDIMAGEGETRASTER, image, top, 0))
    {
        VnImageDestroy(image);
        return;
    }
    // One pixel with alpha other than 255 is enough to need an alpha format, so the scan stops
    // there.
    VnBool hasAlpha = 0;
    for (VnInt32 y = 0; y < image->height && !hasAlpha; ++y)
    {
        const VnRGBA *row = reinterpret_cast<const VnRGBA *>(image->pixels + y * image->stride);
        for (VnInt32 x = 0; x < image->width; ++x)
            if (row[x].alpha != 0xFF)
            {
                hasAlpha = 1;
                break;
            }
    }
    const VnD3D9RasterExt *ext = VnD3D9RasterGetExt(top);
    const VnBool cube = (ext->cube & 0x0F) != 0;
    const VnBool cameraTexture = top->type == vnRASTERTYPECAMERATEXTURE;
    // Asks the question that fits the raster: render target or plain texture, cube or flat.
    auto supported = [&](D3DFORMAT format) {
        if (cameraTexture)
            return cube ? _vnD3D9CheckRenderTargetCubeTextureFormat(format)
                        : _vnD3D9CheckRenderTargetTextureFormat(format);
        return cube ? _vnD3D9CheckCubeTextureFormat(format) : _vnD3D9CheckTextureFormat(format);
    };
    const VnBool deep = BackBufferDepth() > 16;
    VnInt32 format;
    if (!hasAlpha)
        format = deep && supported(D3DFMT_X8R8G8B8) ? vnRASTERFORMAT888 : vnRASTERFORMAT565;
    else if (deep && supported(D3DFMT_A8R8G8B8))
        format = vnRASTERFORMAT8888;
    else
        format = supported(D3DFMT_A4R4G4B4) ? vnRASTERFORMAT4444 : vnRASTERFORMAT1555;
    const VnInt32 type = top->type;
    // The raster record is rebuilt in place, so pointers to it stay good. From here on the image
    // holds the only copy of the pixels.
    _vnD3D9RasterDestroy(nullptr, top, 0);
    top->flags = 0;
    if (_vnD3D9RasterCreate(nullptr, top, format | type | vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP))
        VnEngineStandardCall(vnSTANDARDRASTERSETIMAGE, top, image, 0);
    VnImageDestroy(image);
}

// ---- Reset ------------------------------------------------------------------------------

namespace
{

// Camera rasters are restored relative to the back buffer size seen before the reset.
void RememberBackBufferSize()
{
    // With no back buffer the last known size is kept, as it is still the right base for scaling.
    if (!_vnD3D9BackBufferSurface)
        return;
    lastBackWidth = _vnD3D9BackBufferSurface->width;
    lastBackHeight = _vnD3D9BackBufferSurface->height;
}

// Sub-rasters share their parent's video memory, so only parents are visited.
template <typename Visit>
void ForEachVideoParent(Visit visit)
{
    // The next link is read after the visit, so a visitor may change the raster but must not take
    // it off the list.
    for (VideoNode *node = videoList; node; node = node->next)
    {
        VnRaster *raster = node->raster;
        if (raster->parent == raster)
            visit(raster, VnD3D9RasterGetExt(raster));
    }
}

} // namespace

void _vnD3D9RasterReleaseVideoMemory()
{
    // Must come first, while the old back buffer still exists to be measured.
    RememberBackBufferSize();
    ForEachVideoParent([](VnRaster *raster, VnD3D9RasterExt *ext) {
        switch (raster->type)
        {
        case vnRASTERTYPENORMAL:
        case vnRASTERTYPETEXTURE:
            // Palettised textures are on the list too, but they sit in the managed pool and stay
            // through the reset.
            if (_vnD3D9IsDepthFormat(ext->d3dFormat))
                ReleaseTexture(ext);
            break;
        case vnRASTERTYPECAMERATEXTURE: ReleaseTexture(ext); break;
        case vnRASTERTYPEZBUFFER:
            // Reset fails while default-pool surfaces are still held, so an own surface is
            // released; a shared one is only forgotten, and sharesDeviceDepth stays set for the
            // restore.
            if (ext->texture && !ext->sharesDeviceDepth)
                ext->texture->Release();
            ext->texture = nullptr;
            break;
        case vnRASTERTYPECAMERA:
            // An additional swap chain also blocks a device reset and has to go beforehand.
            if (ext->swapChain)
            {
                ext->swapChain->Release();
                ext->swapChain = nullptr;
                ext->texture = nullptr;
                // The window stays as the marker that a swap chain is owed.
            }
            break;
        default: break;
        }
    });
}

VnBool _vnD3D9RasterRestoreVideoMemory()
{
    // One failure does not stop the walk: the remaining rasters are still restored, and the result
    // reports that something is missing.
    VnBool ok = 1;
    const UINT oldWidth = lastBackWidth;
    const UINT oldHeight = lastBackHeight;
    ForEachVideoParent([&](VnRaster *raster, VnD3D9RasterExt *ext) {
        switch (raster->type)
        {
        case vnRASTERTYPENORMAL:
        case vnRASTERTYPETEXTURE:
            // A depth texture is made again with its old size and format. Its former contents are
            // lost, as with all default-pool resources here.
            if (_vnD3D9IsDepthFormat(ext->d3dFormat) && !ext->texture)
            {
                IDirect3DTexture9 *texture = nullptr;
                if (FAILED(_vnD3D9Device->CreateTexture(static_cast<UINT>(raster->width),
                                                        static_cast<UINT>(raster->height), 1, D3DUSAGE_DEPTHSTENCIL,
                                                        ext->d3dFormat, D3DPOOL_DEFAULT, &texture, nullptr)))
                    ok = 0;
                else
                    ext->texture = texture;
            }
            else if (ext->palette)
                _vnD3D9Device->SetPaletteEntries(static_cast<UINT>(ext->palette->number), ext->palette->entries);
            break;
        case vnRASTERTYPEZBUFFER:
            // An existing surface means that nothing was released, so running the restore twice
            // does not create a second one.
            if ((raster->flags & vnRASTERDONTALLOCATE) || ext->texture)
                break;
            if (ext->sharesDeviceDepth)
            {
                // Follows the window and the device's new surface.
                VnInt32 w = raster->width, h = raster->height;
                // If the client size cannot be read, w and h keep the raster's old size.
                ClientSize(&w, &h);
                raster->width = w;
                raster->height = h;
                ext->texture = _vnD3D9DepthStencilSurface;
                ext->d3dFormat = AutoDepthFormat();
                break;
            }
            // Direct3D cannot create a surface with a zero side, so an empty raster gets one of at
            // least 1 x 1.
            if (FAILED(CreateDepthSurface(raster, ext, ChooseDepthStencilFormat(), raster->width > 0 ? raster->width : 1,
                                          raster->height > 0 ? raster->height : 1)))
                ok = 0;
            break;
        case vnRASTERTYPECAMERA:
            if (ext->window && !ext->swapChain)
            {
                if (!RestoreCameraRaster(raster, ext, oldWidth, oldHeight))
                    ok = 0;
            }
            else if (!ext->swapChain)
                RestoreCameraRaster(raster, ext, oldWidth, oldHeight);
            break;
        case vnRASTERTYPECAMERATEXTURE:
            // The stored Direct3D format is used, so a texture that fell back to the back buffer's
            // format at creation asks for that one again. The pixels must be drawn anew.
            if (!ext->texture && FAILED(CreateCameraTexture(raster, ext, ext->d3dFormat, 1)))
                ok = 0;
            break;
        default: break;
        }
    });
    // The new size becomes the old size for the next reset. Doing this before the walk is avoided
    // because the camera rasters are scaled from the previous one.
    RememberBackBufferSize();
    return ok;
}
