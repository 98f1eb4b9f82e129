// The Direct3D 9 device driver: device system handler, video modes, device
// start/stop/reset, and the cached device state.
#include "vnsdk/driver/d3d9/d3d9device.h"

#include <cstdio>
#include <cstring>

#include "platform/win/window.h"
#include "vnsdk/driver/common/cpuext.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9links.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/driver/d3d9/d3d9texdic.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/src/babbox.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/pipe/p2/d3d9/im3dpipe.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/bastubs.h"

// Drives Direct3D 9 for the engine: it picks an adapter, lists its video modes, creates, resets
// and destroys the device, and filters out redundant state changes. Requests enter through
// _vnD3D9DeviceSystem in the order open, optional choice of subsystem and mode, start, stop,
// close, because Start needs the object that Open creates. The setters compare a new value with a
// copy of what was last sent and skip equal ones, so code that changes the device directly must
// also reset the matching copy. A reset releases and unbinds resources, calls Reset, then
// restores. The state is shared file-wide and has no locking.
IDirect3D9 *_vnD3D9Object = nullptr;
IDirect3DDevice9 *_vnD3D9Device = nullptr;
HWND _vnD3D9DeviceWindow = nullptr;
VnUInt32 _vnD3D9Adapter = 0;
VnBool _vnD3D9DeviceStarted = 0;
VnBool _vnD3D9InScene = 0;
IDirect3DSurface9 *_vnD3D9BackBufferSurface = nullptr;
IDirect3DSurface9 *_vnD3D9DepthStencilSurface = nullptr;
VnBool _vnD3D9HasStencil = 0;
VnInt32 _vnD3D9ZBufferDepth = 0;

// These four start as the unknown marker, not null, because null is a real binding that a caller
// may ask for. While the marker is in place, a request for a real object differs from it and goes
// through to the device.
IDirect3DVertexDeclaration9 *_vnD3D9LastVertexDeclarationUsed = _vnD3D9CacheUnknown<IDirect3DVertexDeclaration9>();
IDirect3DVertexShader9 *_vnD3D9LastVertexShaderUsed = _vnD3D9CacheUnknown<IDirect3DVertexShader9>();
IDirect3DPixelShader9 *_vnD3D9LastPixelShaderUsed = _vnD3D9CacheUnknown<IDirect3DPixelShader9>();
IDirect3DIndexBuffer9 *_vnD3D9LastIndexBufferUsed = _vnD3D9CacheUnknown<IDirect3DIndexBuffer9>();

namespace
{
constexpr UINT kSdkVersion = 31;
constexpr VnUInt32 kModeListHint = 0x1040411;
constexpr VnUInt32 kMatrixHint = 0x30411;
constexpr VnUInt32 kLightHint = 0x1030411;
constexpr VnUInt32 kDeclarationHint = 0x40411;
// Streams and render targets with an index of 4 or more are not cached; their setters pass
// straight through to the device.
constexpr VnUInt32 kCachedStreams = 4;
constexpr VnUInt32 kCachedTargets = 4;
constexpr VnUInt32 kMaxLights = D3D9_MAX_LIGHTS;
// Room for 64 elements plus the end marker, 65 in all. The marker counts as an element when
// declarations are compared and copied.
constexpr VnUInt32 kMaxDeclarationElements = MAXD3DDECLLENGTH + 1;
// CountAdapterModes and BuildModeList must both walk this same table, since the count from the
// first sizes the array that the second fills.
const D3DFORMAT kEnumeratedFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10};

// ---- Driver context ----
D3DCAPS9 caps;
// The mode the next Start will use. Its flags choose windowed or full screen, and Start overwrites
// its width and height with the client size of the window when there is one.
VnD3D9DisplayMode currentMode;
VnInt32 currentModeDepth = 0;
VnInt32 currentModeIndex = 0;
VnD3D9DisplayMode *modeList = nullptr;
VnInt32 modeCount = 0;
// Upper bound on the modes the adapter can report, taken before duplicates are merged. It belongs
// to the current adapter, so it is counted again when the adapter changes.
VnUInt32 totalModes = 0;
// Filled by BuildPresentParameters at start and passed again to each Reset, so a change made
// through _vnD3D9GetPresentParameters takes effect at the next reset.
D3DPRESENT_PARAMETERS presentParams;
VnInt32 backBufferDepth = 0;
VnD3D9DeviceRestoreCallBack restoreCallBack = nullptr;
// Applied to every read of the device's caps (developer tools and tests
// stand in for weaker devices), and the declaration types taken out since.
void (*capsFilter)(D3DCAPS9 *) = nullptr;
DWORD clearedDeclTypes = 0;
HRESULT lastResetResult = D3D_OK;

// ---- Cached device state ----
struct StreamCache
{
    // The pointer is only compared, never dereferenced or released here: the cache holds no
    // reference of its own.
    IDirect3DVertexBuffer9 *buffer;
    VnUInt32 offset;
    VnUInt32 stride;
};
StreamCache streamCache[kCachedStreams];
IDirect3DSurface9 *renderTargetCache[kCachedTargets];
IDirect3DSurface9 *depthStencilCache = nullptr;

// Supplies the memory for the matrices in transformSlots. Slots must go back to it before it is
// destroyed, which is why ReturnSlots runs first.
VnFreeList *matrixList = nullptr;
// Indexed directly by the transform state value, so callers must check the range first. A null
// slot means nothing has been recorded for that state, and reading it gives the identity.
D3DMATRIX *transformSlots[vnD3D9TRANSFORMSLOTS];
// True only when identity was the last world matrix sent by way of a null or identity-flagged
// matrix. It lets VnD3D9SetTransformWorld skip repeated identities without building or comparing a
// matrix.
bool worldIsIdentity = false;

// A copy of one light as last given to the device, kept so that equal settings can be skipped and
// so that _vnD3D9RestoreLights can send it again after a reset.
struct LightRecord
{
    D3DLIGHT9 light;
    VnUInt32 enabled;
};
LightRecord *lights = nullptr;
VnUInt32 lightCount = 0;

// One distinct vertex layout. The entry and its element copy stay until the cache is destroyed,
// even when the declaration pointer has gone back to null, so the same layout can be created again
// without a new entry.
struct DeclarationEntry
{
    IDirect3DVertexDeclaration9 *declaration;
    VnUInt32 count;
    D3DVERTEXELEMENT9 *elements;
    // References the engine holds; the device's own (while bound) are not ours
    // to release.
    VnUInt32 references;
};
DeclarationEntry *declarations = nullptr;
VnUInt32 declarationCount = 0;
VnUInt32 declarationCapacity = 0;

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};



// Initialised by position, so the order must follow the fields of VnDevice. The engine receives a
// copy of it through vnDEVICEGETENGINEBLOCK.
const VnDevice kDeviceBlock = {
    1.0f,
    _vnD3D9DeviceSystem,
    0.0f,
    1.0f,
    VnRenderStateSet,
    VnRenderStateGet,
    _vnD3D9Im2DRenderLine,
    _vnD3D9Im2DRenderTriangle,
    _vnD3D9Im2DRenderPrimitive,
    _vnD3D9Im2DRenderIndexedPrimitive,
    {nullptr, nullptr, nullptr, nullptr},
};

// ---- Modes ----------------------------------------------------------------

void CountAdapterModes()
{
    totalModes = 0;
    for (D3DFORMAT f : kEnumeratedFormats)
        totalModes += _vnD3D9Object->GetAdapterModeCount(_vnD3D9Adapter, f);
}

// Setting the pointer to null is what makes EnsureModeList build the list again at the next query.
void FreeModeList()
{
    if (modeList)
        vnFree(modeList);
    modeList = nullptr;
    modeCount = 0;
}

// Makes the desktop mode current with flags 0, which BuildPresentParameters reads as windowed.
// Index 0 matches the place BuildModeList gives the desktop mode.
void TakeDesktopMode()
{
    D3DDISPLAYMODE dm = {};
    _vnD3D9Object->GetAdapterDisplayMode(_vnD3D9Adapter, &dm);
    currentMode = {dm.Width, dm.Height, dm.RefreshRate, dm.Format, 0};
    currentModeDepth = _vnD3D9FormatDepth(dm.Format);
    currentModeIndex = 0;
}

// Fills modeList with the desktop mode first, then the full-screen modes with duplicates merged.
// If the allocation fails, the previous list pointer and count are left as they were.
bool BuildModeList()
{
    if (!_vnD3D9Object)
        return false;
    // One more than the enumerated modes, for the desktop entry. With 40 modes reported, the array
    // has 41 places.
    const size_t capacity = static_cast<size_t>(totalModes) + 1;
    void *grown = vnRealloc(modeList, capacity * sizeof(VnD3D9DisplayMode), kModeListHint);
    if (!grown)
        return false;
    modeList = static_cast<VnD3D9DisplayMode *>(grown);
    modeCount = 0;

    D3DDISPLAYMODE dm = {};
    _vnD3D9Object->GetAdapterDisplayMode(_vnD3D9Adapter, &dm);
    modeList[0] = {dm.Width, dm.Height, dm.RefreshRate, dm.Format, 0};
    // A desktop format that _vnD3D9FormatDepth does not know gives depth 0. The count then starts
    // at 0 and the first enumerated mode overwrites the desktop entry.
    const VnInt32 firstFullScreen = _vnD3D9FormatDepth(dm.Format) ? 1 : 0;
    modeCount = firstFullScreen;

    for (D3DFORMAT f : kEnumeratedFormats)
    {
        const UINT n = _vnD3D9Object->GetAdapterModeCount(_vnD3D9Adapter, f);
        // The count is asked for again here and could differ from the one that sized the array, so
        // the capacity check keeps writes inside it.
        for (UINT i = 0; i < n && static_cast<size_t>(modeCount) < capacity; ++i)
        {
            if (FAILED(_vnD3D9Object->EnumAdapterModes(_vnD3D9Adapter, f, i, &dm)))
                continue;
            bool duplicate = false;
            // The search starts after the desktop entry, so a full-screen mode of the same size
            // and format still gets an entry of its own instead of being merged into the windowed
            // one.
            for (VnInt32 k = firstFullScreen; k < modeCount; ++k)
            {
                VnD3D9DisplayMode &m = modeList[k];
                if (m.width == dm.Width && m.height == dm.Height && m.format == dm.Format)
                {
                    // Modes that differ only in refresh rate share one entry with the highest
                    // rate. 1920x1080 at 60 Hz and then at 144 Hz in the same format leaves a
                    // single entry with 144.
                    if (dm.RefreshRate > m.refreshRate)
                        m.refreshRate = dm.RefreshRate;
                    duplicate = true;
                    break;
                }
            }
            if (!duplicate)
                modeList[modeCount++] = {dm.Width, dm.Height, dm.RefreshRate, dm.Format, 1};
        }
    }
    if (static_cast<size_t>(modeCount) < capacity && modeCount > 0)
    {
        void *shrunk = vnRealloc(modeList, static_cast<size_t>(modeCount) * sizeof(VnD3D9DisplayMode), kModeListHint);
        // If shrinking fails, the larger block is still valid and stays in use.
        if (shrunk)
            modeList = static_cast<VnD3D9DisplayMode *>(shrunk);
    }
    return true;
}

bool EnsureModeList() { return modeList || BuildModeList(); }

// ---- Start ------------------------------------------------------------------

bool DepthFormatUsable(D3DFORMAT display, D3DFORMAT backBuffer, D3DFORMAT depth)
{
    return SUCCEEDED(_vnD3D9Object->CheckDeviceFormat(_vnD3D9Adapter, D3DDEVTYPE_HAL, display, D3DUSAGE_DEPTHSTENCIL,
                                                      D3DRTYPE_SURFACE, depth)) &&
           SUCCEEDED(_vnD3D9Object->CheckDepthStencilMatch(_vnD3D9Adapter, D3DDEVTYPE_HAL, display, backBuffer, depth));
}

// Tries depth formats from most to least preferred and reports whether the chosen one has stencil
// bits. The 32-bit candidates are tried only for a 32-bit back buffer; if none fits, the search
// goes on with the 16-bit formats.
D3DFORMAT ChooseDepthFormat(D3DFORMAT display, D3DFORMAT backBuffer, VnInt32 depth, VnBool *hasStencil)
{
    if (depth == 32)
    {
        // The two formats with stencil come first, and the test i < 2 below depends on that order.
        // If only D3DFMT_D32 is usable, i is 2 and hasStencil becomes 0.
        const D3DFORMAT candidates[] = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D24X8};
        for (VnUInt32 i = 0; i < 4; ++i)
        {
            if (!DepthFormatUsable(display, backBuffer, candidates[i]))
                continue;
            *hasStencil = i < 2;
            return candidates[i];
        }
    }
    if (DepthFormatUsable(display, backBuffer, D3DFMT_D15S1))
    {
        *hasStencil = 1;
        return D3DFMT_D15S1;
    }
    *hasStencil = 0;
    // The last resort is returned without a check, so an adapter that cannot use it shows up as a
    // failure of CreateDevice.
    return D3DFMT_D16;
}

// Translates currentMode into presentParams and sets the back buffer depth, the depth buffer size
// and the stencil flag to match. desktopFormat is used only when windowed, because a windowed
// device has to work with the format the desktop is showing.
void BuildPresentParameters(D3DFORMAT desktopFormat)
{
    D3DPRESENT_PARAMETERS &p = presentParams;
    p = {};
    const bool windowed = !(currentMode.flags & vnVIDEOMODEEXCLUSIVE);
    D3DFORMAT display;
    p.BackBufferCount = 1;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (windowed)
    {
        p.Windowed = 1;
        p.FullScreen_RefreshRateInHz = 0;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        RECT r = {};
        if (_vnD3D9DeviceWindow)
            GetWindowRect(_vnD3D9DeviceWindow, &r);
        // A size of 0 tells Direct3D to take it from the window's client area. When the window has
        // no extent, 1 is asked for instead, so a window 0 wide and 600 high gives a width of 1
        // and a height of 0.
        p.BackBufferWidth = (r.right - r.left) == 0 ? 1 : 0;
        p.BackBufferHeight = (r.bottom - r.top) == 0 ? 1 : 0;
        display = desktopFormat;
    }
    else
    {
        p.Windowed = 0;
        p.FullScreen_RefreshRateInHz = currentMode.refreshRate;
        p.BackBufferWidth = currentMode.width;
        p.BackBufferHeight = currentMode.height;
        p.SwapEffect = D3DSWAPEFFECT_FLIP;
        display = currentMode.format;
    }
    p.BackBufferFormat = display;
    // An X8R8G8B8 display can often take a back buffer with alpha. The display format itself stays
    // X8R8G8B8; only the back buffer format changes, and only if the adapter accepts the pair in
    // this windowed or full-screen mode.
    if (display == D3DFMT_X8R8G8B8 &&
        SUCCEEDED(_vnD3D9Object->CheckDeviceType(_vnD3D9Adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                                                 p.Windowed)))
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
    backBufferDepth = _vnD3D9FormatDepth(p.BackBufferFormat);
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = ChooseDepthFormat(display, p.BackBufferFormat, backBufferDepth, &_vnD3D9HasStencil);
    // Only the two 16-bit formats count as 16. The others that ChooseDepthFormat can return occupy
    // 32 bits per pixel, so D3DFMT_D24X8 is reported as 32.
    _vnD3D9ZBufferDepth = (p.AutoDepthStencilFormat == D3DFMT_D16 || p.AutoDepthStencilFormat == D3DFMT_D15S1) ? 16 : 32;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.MultiSampleQuality = 0;
    p.hDeviceWindow = _vnD3D9DeviceWindow;
    p.Flags = 0;
}

// Derived from the filtered caps, so a caps filter can force software vertex processing. A pure
// device is asked for only together with hardware processing, since Direct3D does not allow it
// with software processing.
DWORD BehaviourFlags()
{
    const bool hwTL = caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    if (hwTL && (caps.DevCaps & D3DDEVCAPS_PUREDEVICE))
        return D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    return hwTL ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}

// The device keeps its surfaces alive; the driver keeps only the pointers.
void FetchDeviceSurfaces()
{
    _vnD3D9BackBufferSurface = nullptr;
    _vnD3D9DepthStencilSurface = nullptr;
    if (SUCCEEDED(_vnD3D9Device->GetRenderTarget(0, &_vnD3D9BackBufferSurface)) && _vnD3D9BackBufferSurface)
        _vnD3D9BackBufferSurface->Release();
    if (SUCCEEDED(_vnD3D9Device->GetDepthStencilSurface(&_vnD3D9DepthStencilSurface)) && _vnD3D9DepthStencilSurface)
        _vnD3D9DepthStencilSurface->Release();
}

// Null marks a target as not recorded, so the next surface set on it is sent to the device. Needed
// whenever the device has chosen its own targets, as it does on creation and on Reset.
void ForgetTargets()
{
    depthStencilCache = nullptr;
    for (IDirect3DSurface9 *&t : renderTargetCache)
        t = nullptr;
}

// Calls the device directly and leaves the caches alone, so its callers reset those themselves.
// Unbinding matters because the device holds a reference to what is bound, which would keep the
// resource alive after its owner releases it.
void UnbindEverything()
{
    IDirect3DDevice9 *d = _vnD3D9Device;
    for (DWORD stage = 0; stage < 8; ++stage)
        d->SetTexture(stage, nullptr);
    d->SetIndices(nullptr);
    for (UINT s = 0; s < kCachedStreams; ++s)
        d->SetStreamSource(s, nullptr, 0, 0);
    d->SetPixelShader(nullptr);
    d->SetVertexDeclaration(nullptr);
    d->SetVertexShader(nullptr);
}

// Creates the device from currentMode and opens the modules that depend on it. Returns 0 if Open
// has not run, if a device already exists, or if creation fails; after a failed creation
// _vnD3D9Device is still null, so another attempt is possible.
VnInt32 Start()
{
    if (!_vnD3D9Object || _vnD3D9Device)
        return 0;
    D3DDISPLAYMODE desktop = {};
    _vnD3D9Object->GetAdapterDisplayMode(_vnD3D9Adapter, &desktop);
    BuildPresentParameters(desktop.Format);
    _vnD3D9Object->GetDeviceCaps(_vnD3D9Adapter, D3DDEVTYPE_HAL, &caps);
    // The caps were just read afresh, so declaration types removed for an earlier device no longer
    // apply. The filter then has to run before BehaviourFlags reads the caps.
    clearedDeclTypes = 0;
    if (capsFilter)
        capsFilter(&caps);

    IDirect3DDevice9 *device = nullptr;
    if (FAILED(_vnD3D9Object->CreateDevice(_vnD3D9Adapter, D3DDEVTYPE_HAL, _vnD3D9DeviceWindow, BehaviourFlags(),
                                           &presentParams, &device)) || !device)
    {
        _vnD3D9DeviceStarted = 0;
        return 0;
    }
    _vnD3D9Device = device;
    if (_vnD3D9DeviceWindow)
    {
        RECT client = {};
        GetClientRect(_vnD3D9DeviceWindow, &client);
        currentMode.width = static_cast<VnUInt32>(client.right - client.left);
        currentMode.height = static_cast<VnUInt32>(client.bottom - client.top);
    }
    // The new device comes with default state, so the records of earlier state are dropped before
    // the modules below open and start to set their own.
    FetchDeviceSurfaces();
    ForgetTargets();
    _vnD3D9ResetShaderStreamCache();
    _vnD3D9ResetTransformCache();
    _vnD3D9DropLights();

    _vnD3D9RasterOpen();
    _vnD3D9Im2DOpen();
    _vnD3D9RenderStateOpen();
    _vnD3D9VertexBufferOpen();
    _vnD3D9DeviceStarted = 1;
    return 1;
}

// Takes things down while the device still exists: bindings go first, then the declarations,
// rasters and buffers, and the device itself last. The mode list is freed as well and is built
// again on the next query.
VnInt32 Stop()
{
    if (!_vnD3D9Device)
        return 0;
    _vnD3D9DeviceStarted = 0;
    FreeModeList();
    _vnCPUProcessorStop();
    _vnD3D9DestroyTransformCache();
    _vnD3D9DropLights();
    UnbindEverything();
    // Must follow UnbindEverything, which takes away the device's own reference to the bound
    // declaration, and come before the device is released.
    _vnD3D9DestroyDeclarationCache();
    _vnD3D9RasterClose();
    _vnD3D9VertexBufferClose();
    _vnD3D9Im2DClose();
    _vnD3D9ResetShaderStreamCache();
    ForgetTargets();
    _vnD3D9BackBufferSurface = _vnD3D9DepthStencilSurface = nullptr;
    _vnD3D9Device->Release();
    _vnD3D9Device = nullptr;
    _vnD3D9InScene = 0;
    return 1;
}

// Creates the Direct3D object and settles on the first adapter that reports hardware caps. in
// points to a window handle and may be null, which leaves the driver without a window. A second
// call before Close returns 0 and changes nothing.
VnInt32 Open(void *in)
{
    if (_vnD3D9Object)
        return 0;
    _vnD3D9DeviceWindow = in ? *static_cast<HWND *>(in) : nullptr;
    _vnD3D9Object = Direct3DCreate9(kSdkVersion);
    if (!_vnD3D9Object)
        return 0;
    const UINT adapters = _vnD3D9Object->GetAdapterCount();
    UINT adapter = 0;
    // Leaves caps filled for the adapter it stops at. If adapter 0 fails and adapter 1 answers,
    // adapter is 1; if none answers, adapter equals the count and the object is released again.
    while (adapter < adapters && FAILED(_vnD3D9Object->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps)))
        ++adapter;
    if (adapter == adapters)
    {
        _vnD3D9Object->Release();
        _vnD3D9Object = nullptr;
        return 0;
    }
    _vnD3D9Adapter = adapter;
    CountAdapterModes();
    TakeDesktopMode();
    _vnCPUTestFeatures();
    return 1;
}

VnInt32 Close()
{
    FreeModeList();
    if (_vnD3D9Object)
        _vnD3D9Object->Release();
    _vnD3D9Object = nullptr;
    return 1;
}

VnInt32 ModeInfo(void *out, VnInt32 number)
{
    if (!out || !EnsureModeList() || number < 0 || number >= modeCount)
        return 0;
    const VnD3D9DisplayMode &m = modeList[number];
    VnVideoMode *mode = static_cast<VnVideoMode *>(out);
    mode->width = static_cast<VnInt32>(m.width);
    mode->height = static_cast<VnInt32>(m.height);
    mode->depth = _vnD3D9FormatDepth(m.format);
    mode->flags = m.flags;
    mode->refRate = static_cast<VnInt32>(m.refreshRate);
    mode->format = _vnD3D9FormatRasterFormat(m.format);
    return 1;
}

// Selects the mode for the next Start, and is refused while the device is started because the
// running device would not follow the change. An index outside the list is refused too.
VnInt32 UseMode(VnInt32 number)
{
    if (_vnD3D9DeviceStarted || !EnsureModeList() || number < 0 || number >= modeCount)
        return 0;
    currentModeIndex = number;
    currentMode = modeList[number];
    currentModeDepth = _vnD3D9FormatDepth(currentMode.format);
    return 1;
}

// Shows or hides the window only for a full-screen device. A windowed one, or one without a
// window, needs nothing done and reports success.
VnInt32 Focus(VnInt32 gained)
{
    if (!_vnD3D9Device)
        return 0;
    if (presentParams.Windowed || !_vnD3D9DeviceWindow)
        return 1;
    ShowWindow(_vnD3D9DeviceWindow, gained ? SW_RESTORE : SW_HIDE);
    return 1;
}

// Switches adapter only while there is no device, since a device belongs to the adapter it was
// created on. The caps, mode count, current mode and mode list all describe one adapter, so they
// are replaced together, and any mode chosen before goes back to the desktop mode.
VnInt32 SetAdapter(VnInt32 number)
{
    if (!_vnD3D9Object || _vnD3D9Device || number < 0 ||
        static_cast<UINT>(number) >= _vnD3D9Object->GetAdapterCount())
        return 0;
    _vnD3D9Adapter = static_cast<VnUInt32>(number);
    _vnD3D9Object->GetDeviceCaps(_vnD3D9Adapter, D3DDEVTYPE_HAL, &caps);
    if (capsFilter)
        capsFilter(&caps);
    CountAdapterModes();
    TakeDesktopMode();
    FreeModeList();
    return BuildModeList() ? 1 : 0;
}

// Writes exactly sizeof(T) bytes to out, so the type named at each call must match what the
// requester passes: the device id answer fills 16 bits, the others 32.
template <typename T>
VnInt32 Answer(void *out, T value)
{
    if (!out)
        return 0;
    *static_cast<T *>(out) = value;
    return 1;
}

// ---- Transforms -----------------------------------------------------------------

D3DMATRIX *SlotMatrix(D3DTRANSFORMSTATETYPE state)
{
    D3DMATRIX *&slot = transformSlots[state];
    if (!slot && matrixList)
        slot = static_cast<D3DMATRIX *>(vnFreeListAlloc(matrixList, kMatrixHint));
    return slot;
}

void ReturnSlots()
{
    for (D3DMATRIX *&slot : transformSlots)
    {
        if (slot && matrixList)
            vnFreeListFree(matrixList, slot);
        slot = nullptr;
    }
}

// Records the matrix and then sends it, with no comparison. The record is written even when there
// is no device, in which case the result is 0.
VnBool SendTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX &m)
{
    D3DMATRIX *slot = SlotMatrix(state);
    if (slot)
        *slot = m;
    return _vnD3D9Device && SUCCEEDED(_vnD3D9Device->SetTransform(state, &m)) ? 1 : 0;
}

bool FindDeclaration(const D3DVERTEXELEMENT9 *elements, VnUInt32 count, VnUInt32 *index)
{
    // A linear search by content. Comparing raw bytes is enough because D3DVERTEXELEMENT9 has no
    // padding, and the count is compared first so that the shorter array is not read past its end.
    for (VnUInt32 i = 0; i < declarationCount; ++i)
    {
        const DeclarationEntry &e = declarations[i];
        if (e.count == count && std::memcmp(e.elements, elements, count * sizeof(D3DVERTEXELEMENT9)) == 0)
        {
            *index = i;
            return true;
        }
    }
    return false;
}

// Makes room for one more entry, 16 at a time. Growing may move the array, so references to
// entries must not be kept across this call, while indices stay valid. On failure the old array is
// still in place.
bool GrowDeclarations()
{
    if (declarationCount < declarationCapacity)
        return true;
    const VnUInt32 capacity = declarationCapacity + 16;
    void *grown = vnRealloc(declarations, capacity * sizeof(DeclarationEntry), kDeclarationHint | vnMEMHINTREALLOC);
    if (!grown)
        return false;
    declarations = static_cast<DeclarationEntry *>(grown);
    declarationCapacity = capacity;
    return true;
}
} // namespace

// ---- Format tables -----------------------------------------------------------

VnInt32 _vnD3D9FormatDepth(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2R10G10B10: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return 16;
    default: return 0;
    }
}

VnInt32 _vnD3D9FormatRasterFormat(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8: return 0x500;
    case D3DFMT_X8R8G8B8: return 0x600;
    case D3DFMT_R5G6B5: return 0x200;
    case D3DFMT_X1R5G5B5: return 0xA00;
    case D3DFMT_A1R5G5B5: return 0x100;
    case D3DFMT_A2R10G10B10: return 0x500;
    default: return 0;
    }
}

// ---- Device system -------------------------------------------------------------

VnInt32 _vnD3D9DeviceStandards(void *table, void *, VnInt32 count)
{
    VnStandardFunction *functions = static_cast<VnStandardFunction *>(table);
    if (!functions)
        return 0;
    // Each entry first gets a function that reports failure, so a standard that no module installs
    // can still be called.
    for (VnInt32 i = 0; i < count; ++i)
        functions[i] = ReturnFalse;
    // The camera and raster standards (d3d9raster.h); the conversion and
    // native-texture standards are filled by their modules once they exist.
    if (count > vnSTANDARDRASTERGETMIPLEVELS)
        _vnD3D9RasterInstallStandards(functions);
    // An install step runs only if the table reaches past the index tested here, which keeps it
    // from writing beyond a shorter table.
    if (count > vnSTANDARDNATIVETEXTUREWRITE)
        _vnD3D9NativeTextureInstallStandards(functions);
    return 1;
}

// The single entry point for the engine's device requests. in, out and number mean different
// things for each request: number is a mode index, an adapter index, a focus flag or a table
// length. Results go through out, and 0 is returned for failure or an unknown request.
VnInt32 _vnD3D9DeviceSystem(VnInt32 request, void *out, void *in, VnInt32 number)
{
    switch (request)
    {
    case vnDEVICEOPEN: return Open(in);
    case vnDEVICECLOSE: return Close();
    case vnDEVICESTART: return Start();
    case vnDEVICESTOP: return Stop();
    case vnDEVICEGETENGINEBLOCK:
        if (!out)
            return 0;
        *static_cast<VnDevice *>(out) = kDeviceBlock;
        return 1;
    case vnDEVICEGETNUMMODES:
        // The list is built on demand, so modes can be queried after Open without a separate step,
        // and again after Stop has freed it.
        if (!EnsureModeList())
            return 0;
        return Answer<VnInt32>(out, modeCount);
    case vnDEVICEGETMODEINFO: return ModeInfo(out, number);
    case vnDEVICEUSEMODE: return UseMode(number);
    case vnDEVICEFOCUS: return Focus(number);
    case vnDEVICEGETMODE: return Answer<VnInt32>(out, currentModeIndex);
    case vnDEVICESTANDARDS: return _vnD3D9DeviceStandards(out, nullptr, number);
    case vnDEVICEGETTEXMEMSIZE:
        if (!_vnD3D9Device)
            return 0;
        return Answer<VnInt32>(out, static_cast<VnInt32>(_vnD3D9Device->GetAvailableTextureMem()));
    case vnDEVICEGETNUMSUBSYSTEMS:
        if (!_vnD3D9Object)
            return 0;
        return Answer<VnInt32>(out, static_cast<VnInt32>(_vnD3D9Object->GetAdapterCount()));
    case vnDEVICEGETSUBSYSTEMINFO:
    {
        D3DADAPTER_IDENTIFIER9 id = {};
        if (!out || !_vnD3D9Object || number < 0 ||
            FAILED(_vnD3D9Object->GetAdapterIdentifier(static_cast<UINT>(number), 0, &id)))
            return 0;
        // Guarantees a terminator before the text is formatted. At most 79 characters are copied,
        // which leaves the last of the 80 bytes for the terminator.
        id.Description[sizeof id.Description - 1] = '\0';
        std::snprintf(static_cast<VnSubSystemInfo *>(out)->name, 80, "%.79s", id.Description);
        return 1;
    }
    case vnDEVICEGETCURRENTSUBSYSTEM: return Answer<VnInt32>(out, static_cast<VnInt32>(_vnD3D9Adapter));
    case vnDEVICESETSUBSYSTEM: return SetAdapter(number);
    case vnDEVICEFINALIZESTART: _vnCPUProcessorStart(); return 1;
    case vnDEVICEGETMAXTEXTURESIZE:
        return Answer<VnInt32>(out, static_cast<VnInt32>(caps.MaxTextureWidth > caps.MaxTextureHeight
                                                             ? caps.MaxTextureWidth
                                                             : caps.MaxTextureHeight));
    case vnDEVICEGETDEVICEID: return Answer<VnUInt16>(out, 2);
    default: return 0;
    }
}

const VnDevice *_vnD3D9DeviceBlock() { return &kDeviceBlock; }

// True if at least one of the five formats can be used for textures in the current display format;
// it does not promise the other four.
VnBool VnD3D9DeviceSupportsDXT()
{
    if (!_vnD3D9Object)
        return 0;
    const D3DFORMAT dxt[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (D3DFORMAT f : dxt)
        if (SUCCEEDED(_vnD3D9Object->CheckDeviceFormat(_vnD3D9Adapter, D3DDEVTYPE_HAL, currentMode.format, 0,
                                                       D3DRTYPE_TEXTURE, f)))
            return 1;
    return 0;
}

const D3DCAPS9 *VnD3D9GetCaps() { return &caps; }
// Takes declaration types out of the caps and remembers them, so that _vnD3D9RefreshCaps does not
// bring them back. The record lasts until the next Start.
void _vnD3D9CapsClearDeclTypes(DWORD types)
{
    caps.DeclTypes &= ~types;
    clearedDeclTypes |= types;
}
void _vnD3D9SetCapsFilter(void (*filter)(D3DCAPS9 *caps)) { capsFilter = filter; }
// Reads into a local copy first, so a failed query leaves the caps in use unchanged. The filter
// and the removed declaration types are applied before the copy replaces them.
VnBool _vnD3D9RefreshCaps()
{
    if (!_vnD3D9Object)
        return 0;
    D3DCAPS9 fresh = {};
    if (FAILED(_vnD3D9Object->GetDeviceCaps(_vnD3D9Adapter, D3DDEVTYPE_HAL, &fresh)))
        return 0;
    if (capsFilter)
        capsFilter(&fresh);
    fresh.DeclTypes &= ~clearedDeclTypes;
    caps = fresh;
    return 1;
}
void VnD3D9SetDeviceRestoreCallBack(VnD3D9DeviceRestoreCallBack callback) { restoreCallBack = callback; }
VnD3D9DeviceRestoreCallBack VnD3D9GetDeviceRestoreCallBack() { return restoreCallBack; }
D3DPRESENT_PARAMETERS *_vnD3D9GetPresentParameters() { return &presentParams; }
VnInt32 _vnD3D9GetBackBufferDepth() { return backBufferDepth; }
const VnD3D9DisplayMode *_vnD3D9GetCurrentMode() { return &currentMode; }
VnInt32 _vnD3D9GetCurrentModeDepth() { return currentModeDepth; }

void _vnD3D9SetCurrentModeSize(VnUInt32 width, VnUInt32 height)
{
    currentMode.width = width;
    currentMode.height = height;
}

// Keeps the stored depth in step with the format; writing the format alone would leave
// _vnD3D9GetCurrentModeDepth with the old value.
void _vnD3D9SetCurrentModeFormat(D3DFORMAT format)
{
    currentMode.format = format;
    currentModeDepth = _vnD3D9FormatDepth(format);
}

// Changes only the stored parameters. The device itself gets the new format at the next Reset.
void _vnD3D9SetBackBufferFormat(D3DFORMAT format)
{
    presentParams.BackBufferFormat = format;
    backBufferDepth = _vnD3D9FormatDepth(format);
}

// ---- Reset ---------------------------------------------------------------------

void _vnD3D9DeviceReleaseVideoMemory()
{
    _vnD3D9ResetShaderStreamCache();
    _vnD3D9ResetTransformCache();
    if (_vnD3D9Device)
        UnbindEverything();
    _vnD3D9Im2DClose();
    _vnIm3DD3D9Close();
    _vnD3D9VertexBufferRelease();
    _vnD3D9RasterReleaseVideoMemory();
    VnFreeListPurgeAllFreeLists();
}

HRESULT _vnD3D9DeviceLastResetResult() { return lastResetResult; }

// Calls Reset and nothing else, for callers that run the release and restore steps themselves. The
// result code is kept so that a lost device can be told from other failures through
// _vnD3D9DeviceLastResetResult.
VnBool _vnD3D9DeviceResetOnly()
{
    if (!_vnD3D9Device)
        return 0;
    lastResetResult = _vnD3D9Device->Reset(&presentParams);
    return SUCCEEDED(lastResetResult) ? 1 : 0;
}

// Last step of a reset, to be run only after Reset has succeeded. Rasters and vertex buffers come
// back first; if either fails, the render states, lights and pipelines are left out and the result
// is 0.
VnBool _vnD3D9DeviceRestore()
{
    FetchDeviceSurfaces();
    ForgetTargets();
    VnBool ok = _vnD3D9RasterRestoreVideoMemory() && _vnD3D9VertexBufferRestore();
    if (ok)
    {
        _vnD3D9RenderStateReset();
        ok = _vnD3D9RestoreLights() && _vnD3D9Im2DOpen() && _vnIm3DD3D9Open();
    }
    // After every successful Reset, also when a restore step failed: the
    // callbacks chained here re-create what they own on the reset device.
    if (restoreCallBack)
        restoreCallBack();
    return ok;
}

// Runs the full sequence. If Reset fails, the video memory resources stay released and the restore
// callback is not called, so a later attempt has to go through before drawing can resume.
VnBool _vnD3D9DeviceReset()
{
    if (!_vnD3D9Device)
        return 0;
    _vnD3D9DeviceReleaseVideoMemory();
    if (!_vnD3D9DeviceResetOnly())
        return 0;
    return _vnD3D9DeviceRestore();
}

// ---- Cached state setters -------------------------------------------------------

namespace
{
// The flexible vertex format last set, valid while no declaration replaced it.
DWORD lastFVF = 0;
bool fvfCurrent = false;
} // namespace

// Skips the call when the declaration is already current. Setting one replaces any vertex format
// on the device, so fvfCurrent is cleared. After a failure the cache becomes unknown, and the next
// request tries again.
void VnD3D9SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration)
{
    if (_vnD3D9LastVertexDeclarationUsed == declaration || !_vnD3D9Device)
        return;
    fvfCurrent = false;
    _vnD3D9LastVertexDeclarationUsed = SUCCEEDED(_vnD3D9Device->SetVertexDeclaration(declaration))
                                           ? declaration
                                           : _vnD3D9CacheUnknown<IDirect3DVertexDeclaration9>();
}

// Counterpart of VnD3D9SetVertexDeclaration: each invalidates the other's record, because the
// device has a single vertex layout. Setting format A, then a declaration, then A again therefore
// sends A twice.
void VnD3D9SetFVF(DWORD fvf)
{
    if (!_vnD3D9Device || (fvfCurrent && lastFVF == fvf))
        return;
    fvfCurrent = SUCCEEDED(_vnD3D9Device->SetFVF(fvf));
    lastFVF = fvf;
    // The format replaced the declaration on the device: the next
    // declaration set must reach it whatever the cache held.
    _vnD3D9LastVertexDeclarationUsed = _vnD3D9CacheUnknown<IDirect3DVertexDeclaration9>();
}

void VnD3D9SetVertexShader(IDirect3DVertexShader9 *shader)
{
    if (_vnD3D9LastVertexShaderUsed == shader || !_vnD3D9Device)
        return;
    _vnD3D9LastVertexShaderUsed = SUCCEEDED(_vnD3D9Device->SetVertexShader(shader))
                                      ? shader
                                      : _vnD3D9CacheUnknown<IDirect3DVertexShader9>();
}

void VnD3D9SetPixelShader(IDirect3DPixelShader9 *shader)
{
    if (_vnD3D9LastPixelShaderUsed == shader || !_vnD3D9Device)
        return;
    _vnD3D9LastPixelShaderUsed = SUCCEEDED(_vnD3D9Device->SetPixelShader(shader))
                                     ? shader
                                     : _vnD3D9CacheUnknown<IDirect3DPixelShader9>();
}

void VnD3D9SetIndices(IDirect3DIndexBuffer9 *buffer)
{
    if (_vnD3D9LastIndexBufferUsed == buffer || !_vnD3D9Device)
        return;
    _vnD3D9LastIndexBufferUsed = buffer;
    _vnD3D9Device->SetIndices(buffer);
}

// Skips the call only if buffer, offset and stride are all unchanged. Drawing from the same buffer
// at a new offset, say 0 and then 256, does reach the device.
void VnD3D9SetStreamSource(VnUInt32 stream, IDirect3DVertexBuffer9 *buffer, VnUInt32 offset, VnUInt32 stride)
{
    if (!_vnD3D9Device)
        return;
    if (stream >= kCachedStreams)
    {
        _vnD3D9Device->SetStreamSource(stream, buffer, offset, stride);
        return;
    }
    StreamCache &c = streamCache[stream];
    if (c.buffer == buffer && c.offset == offset && c.stride == stride)
        return;
    c = {buffer, offset, stride};
    _vnD3D9Device->SetStreamSource(stream, buffer, offset, stride);
}

// Sets the first two streams from an array that must hold at least two entries. Without useOffsets
// the stored offsets are ignored and 0 is sent.
void VnD3D9SetStreams(const VpD3D9VertexStream *streams, VnBool useOffsets)
{
    if (!streams || !_vnD3D9Device)
        return;
    for (VnUInt32 i = 0; i < 2; ++i)
    {
        const VpD3D9VertexStream &s = streams[i];
        StreamCache &c = streamCache[i];
        if (!s.vertexBuffer)
        {
            // An empty entry unbinds its stream only if the cache names a real buffer. Null means
            // it is already unbound, and the unknown marker follows a cache reset, so neither
            // causes a call.
            if (c.buffer && c.buffer != _vnD3D9CacheUnknown<IDirect3DVertexBuffer9>())
            {
                c = {nullptr, 0, 0};
                _vnD3D9Device->SetStreamSource(i, nullptr, 0, 0);
            }
            continue;
        }
        VnD3D9SetStreamSource(i, s.vertexBuffer, useOffsets ? s.offset : 0, s.stride);
    }
}

VnBool VnD3D9SetRenderTarget(VnUInt32 index, IDirect3DSurface9 *surface)
{
    if (!_vnD3D9Device)
        return 0;
    if (index >= kCachedTargets)
        return SUCCEEDED(_vnD3D9Device->SetRenderTarget(index, surface)) ? 1 : 0;
    if (renderTargetCache[index] == surface)
        return 1;
    renderTargetCache[index] = surface;
    return SUCCEEDED(_vnD3D9Device->SetRenderTarget(index, surface)) ? 1 : 0;
}

// Looks up the top-level surface of the raster's texture, or of its current cube face, and binds
// it. A null raster, or one without a texture, passes a null surface, which detaches the target at
// that index.
VnBool VnD3D9SetRenderTargetFromRaster(VnUInt32 index, VnRaster *raster)
{
    IDirect3DSurface9 *surface = nullptr;
    IDirect3DBaseTexture9 *texture = raster ? _vnD3D9RasterGetD3DTexture(raster) : nullptr;
    if (texture && texture->kind == D3d9Kind::Texture)
        static_cast<IDirect3DTexture9 *>(texture)->GetSurfaceLevel(0, &surface);
    else if (texture && texture->kind == D3d9Kind::CubeTexture)
        static_cast<IDirect3DCubeTexture9 *>(texture)->GetCubeMapSurface(
            static_cast<D3DCUBEMAP_FACES>(_vnD3D9RasterGetCubeFace(raster)), 0, &surface);
    const VnBool result = VnD3D9SetRenderTarget(index, surface);
    // Fetching the surface added a reference, which is given back here. The device holds its own
    // while the surface is bound, and the cache holds none.
    if (surface)
        surface->Release();
    return result;
}

void VnD3D9SetDepthStencilSurface(IDirect3DSurface9 *surface)
{
    if (depthStencilCache == surface || !_vnD3D9Device)
        return;
    depthStencilCache = surface;
    _vnD3D9Device->SetDepthStencilSurface(surface);
}

// The render state cache is flushed before the draw call, so both draw functions must be used in
// place of direct device calls if pending states are to apply to the primitives.
void VnD3D9DrawIndexedPrimitive(D3DPRIMITIVETYPE type, VnInt32 baseVertexIndex, VnUInt32 minIndex,
                                VnUInt32 numVertices, VnUInt32 startIndex, VnUInt32 primitiveCount)
{
    _vnD3D9RenderStateFlushCache();
    if (_vnD3D9Device)
        _vnD3D9Device->DrawIndexedPrimitive(type, baseVertexIndex, minIndex, numVertices, startIndex, primitiveCount);
}

void VnD3D9DrawPrimitive(D3DPRIMITIVETYPE type, VnUInt32 startVertex, VnUInt32 primitiveCount)
{
    _vnD3D9RenderStateFlushCache();
    if (_vnD3D9Device)
        _vnD3D9Device->DrawPrimitive(type, startVertex, primitiveCount);
}

// ---- Transforms ---------------------------------------------------------------

VnBool VnD3D9SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix)
{
    if (state >= vnD3D9TRANSFORMSLOTS)
        return 0;
    const D3DMATRIX &m = matrix ? *matrix : kIdentity;
    const D3DMATRIX *slot = transformSlots[state];
    if (slot && std::memcmp(slot, &m, sizeof m) == 0)
        return 1;
    const VnBool result = SendTransform(state, m);
    if (state == D3DTS_WORLD)
        worldIsIdentity = matrix == nullptr;
    return result;
}

// Answers from the recorded matrices without asking the device, which also works on a pure device,
// where such queries are not available. A state out of range or never recorded reads as the
// identity.
void VnD3D9GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *out)
{
    if (!out)
        return;
    const D3DMATRIX *slot = state < vnD3D9TRANSFORMSLOTS ? transformSlots[state] : nullptr;
    *out = slot ? *slot : kIdentity;
}

// Converts the engine's matrix to Direct3D's 4x4 layout and sends it if it changed. A null matrix,
// or one flagged as identity, takes the short path, where worldIsIdentity decides.
VnBool VnD3D9SetTransformWorld(const VnMatrix *matrix)
{
    if (!matrix || (matrix->flags & vnMATRIXINTERNALIDENTITY))
    {
        if (worldIsIdentity)
            return 1;
        const VnBool result = SendTransform(D3DTS_WORLD, kIdentity);
        worldIsIdentity = true;
        return result;
    }
    // Each engine vector becomes a row with 0 as its fourth value, and the position goes in the
    // last row with 1. A position of (5, 0, 2) gives the last row 5, 0, 2, 1.
    const D3DMATRIX m = {{{matrix->right.x, matrix->right.y, matrix->right.z, 0.0f, matrix->up.x, matrix->up.y,
                           matrix->up.z, 0.0f, matrix->at.x, matrix->at.y, matrix->at.z, 0.0f, matrix->pos.x,
                           matrix->pos.y, matrix->pos.z, 1.0f}}};
    const D3DMATRIX *slot = transformSlots[D3DTS_WORLD];
    VnBool result = 1;
    if (worldIsIdentity || !slot || std::memcmp(slot, &m, sizeof m) != 0)
        result = SendTransform(D3DTS_WORLD, m);
    worldIsIdentity = false;
    return result;
}

// ---- Lights ---------------------------------------------------------------------

VnBool _vnD3D9LightIsEqual(const D3DLIGHT9 *light, const D3DLIGHT9 *kept)
{
    const auto same3 = [](const D3DVECTOR &a, const D3DVECTOR &b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    if (light->Type != kept->Type || light->Diffuse.r != kept->Diffuse.r || light->Diffuse.g != kept->Diffuse.g ||
        light->Diffuse.b != kept->Diffuse.b)
        return 0;
    switch (light->Type)
    {
    case D3DLIGHT_POINT: return same3(light->Position, kept->Position) && light->Range == kept->Range;
    case D3DLIGHT_SPOT:
        return same3(light->Position, kept->Position) && same3(light->Direction, kept->Direction) &&
               light->Range == kept->Range && light->Theta == kept->Theta && light->Phi == kept->Phi;
    case D3DLIGHT_DIRECTIONAL: return same3(light->Direction, kept->Direction);
    default: return 1;
    }
}

// Records the light and sends it unless the record already matches. The array grows to reach the
// index, so setting light 5 when there are 2 records creates 2 to 5, zeroed and disabled.
VnBool VnD3D9SetLight(VnUInt32 index, const D3DLIGHT9 *light)
{
    if (!light || index >= kMaxLights)
        return 0;
    if (index < lightCount && _vnD3D9LightIsEqual(light, &lights[index].light))
        return 1;
    if (index >= lightCount)
    {
        void *grown = vnRealloc(lights, (index + 1) * sizeof(LightRecord), kLightHint);
        if (!grown)
            return 0;
        lights = static_cast<LightRecord *>(grown);
        for (VnUInt32 i = lightCount; i <= index; ++i)
            lights[i] = {};
        lightCount = index + 1;
    }
    lights[index].light = *light;
    return _vnD3D9Device && SUCCEEDED(_vnD3D9Device->SetLight(index, light)) ? 1 : 0;
}

// Lights are switched on and off through their records. An index without a record has never been
// set, so there is nothing to switch and the call reports success.
VnBool VnD3D9EnableLight(VnUInt32 index, VnBool enable)
{
    if (index >= lightCount)
        return 1;
    const VnUInt32 on = enable ? 1 : 0;
    if (lights[index].enabled == on)
        return 1;
    lights[index].enabled = on;
    return _vnD3D9Device && SUCCEEDED(_vnD3D9Device->LightEnable(index, on)) ? 1 : 0;
}

void _vnD3D9DropLights()
{
    if (lights)
        vnFree(lights);
    lights = nullptr;
    lightCount = 0;
}

// Sends each recorded light and its enabled state again, because Reset puts the device's lights
// back to their defaults. The comparison in VnD3D9SetLight is bypassed, since the records
// themselves did not change.
VnBool _vnD3D9RestoreLights()
{
    VnBool ok = 1;
    for (VnUInt32 i = 0; i < lightCount && _vnD3D9Device; ++i)
    {
        _vnD3D9Device->SetLight(i, &lights[i].light);
        ok = SUCCEEDED(_vnD3D9Device->LightEnable(i, lights[i].enabled)) ? 1 : 0;
    }
    return ok;
}

// ---- Resources -----------------------------------------------------------------

VnBool VnD3D9CreateIndexBuffer(VnUInt32 indexCount, IDirect3DIndexBuffer9 **out)
{
    // Indices are 16 bits wide, so the byte size is twice the count. The limit of 1073741823
    // indices gives 2147483646 bytes, which still fits a signed 32-bit value.
    if (!out || !_vnD3D9Device || indexCount == 0 || indexCount > 0x7FFFFFFFu / 2)
        return 0;
    return SUCCEEDED(_vnD3D9Device->CreateIndexBuffer(indexCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                      D3DPOOL_MANAGED, out, nullptr))
               ? 1
               : 0;
}

// Returns a shared declaration for equal layouts, adding one reference for each successful call;
// each should be matched by one VnD3D9DeleteVertexDeclaration. out is set to null before the other
// checks, so a failed call does not leave an old pointer in it.
VnBool VnD3D9CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!elements || !_vnD3D9Device)
        return 0;
    VnUInt32 count = 0;
    // The bound stops the scan when the end marker is missing. With 64 elements and a marker,
    // count stops at 64 and becomes 65 with the marker; without a marker it reaches 65 and the
    // call fails.
    while (count < kMaxDeclarationElements && elements[count].Type != D3DDECLTYPE_UNUSED)
        ++count;
    if (count == kMaxDeclarationElements)
        return 0;
    ++count;

    VnUInt32 index = 0;
    if (FindDeclaration(elements, count, &index))
    {
        DeclarationEntry &e = declarations[index];
        // Either the declaration is still alive and gains a reference, or its last user deleted it
        // and it is created again from the kept elements. Both paths end with one more reference
        // in the entry.
        if (e.declaration)
            e.declaration->AddRef();
        else if (FAILED(_vnD3D9Device->CreateVertexDeclaration(e.elements, &e.declaration)))
            e.declaration = nullptr;
        if (e.declaration)
            ++e.references;
        *out = e.declaration;
        return *out != nullptr;
    }
    if (!GrowDeclarations())
        return 0;
    // The space for the entry and the copy is obtained before the device object is created, so
    // running out of memory leaves no declaration to undo.
    D3DVERTEXELEMENT9 *copy = static_cast<D3DVERTEXELEMENT9 *>(vnMalloc(count * sizeof *copy, kDeclarationHint));
    if (!copy)
        return 0;
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    if (FAILED(_vnD3D9Device->CreateVertexDeclaration(elements, &declaration)) || !declaration)
    {
        vnFree(copy);
        return 0;
    }
    std::memcpy(copy, elements, count * sizeof *copy);
    declarations[declarationCount++] = {declaration, count, copy, 1};
    *out = declaration;
    return 1;
}

// Gives back one reference. After two creates of the same layout, the first delete leaves
// references at 1 and the pointer usable; the second brings it to 0 and clears the pointer, as the
// object may be gone. A declaration not in the cache is ignored.
void VnD3D9DeleteVertexDeclaration(IDirect3DVertexDeclaration9 *declaration)
{
    if (!declaration)
        return;
    for (VnUInt32 i = 0; i < declarationCount; ++i)
    {
        DeclarationEntry &e = declarations[i];
        if (e.declaration != declaration)
            continue;
        e.declaration->Release();
        if (--e.references == 0)
            e.declaration = nullptr;
        return;
    }
}

// Releases the references that callers have not given back, so their pointers must not be used
// afterwards. Deleting one later finds no entry and does nothing.
void _vnD3D9DestroyDeclarationCache()
{
    for (VnUInt32 i = 0; i < declarationCount; ++i)
    {
        DeclarationEntry &e = declarations[i];
        for (; e.declaration && e.references > 0; --e.references)
            e.declaration->Release();
        vnFree(e.elements);
    }
    if (declarations)
        vnFree(declarations);
    declarations = nullptr;
    declarationCount = declarationCapacity = 0;
}

VnBool VnD3D9CreateVertexShader(const VnUInt32 *tokens, IDirect3DVertexShader9 **out)
{
    if (!tokens || !out || !_vnD3D9Device || FAILED(_vnD3D9Device->CreateVertexShader(tokens, out)))
        return 0;
    // Forgetting the cached shader makes the next VnD3D9SetVertexShader reach the device even if
    // the new object has the address of one that was released.
    _vnD3D9LastVertexShaderUsed = _vnD3D9CacheUnknown<IDirect3DVertexShader9>();
    return 1;
}

VnBool VnD3D9CreatePixelShader(const VnUInt32 *tokens, IDirect3DPixelShader9 **out)
{
    return tokens && out && _vnD3D9Device && SUCCEEDED(_vnD3D9Device->CreatePixelShader(tokens, out)) ? 1 : 0;
}

void VnD3D9DeleteShader(IUnknown *shader)
{
    if (shader)
        shader->Release();
}

// ---- Frustum tests ---------------------------------------------------------------

VnBool _vnD3D9PlanesSphereInFrustum(const VnD3D9FrustumPlane planes[6], const VnD3D9Sphere *sphere)
{
    for (VnUInt32 i = 0; i < 6; ++i)
    {
        const VnD3D9FrustumPlane &p = planes[i];
        const VnReal d = p.normal.x * sphere->center.x + p.normal.y * sphere->center.y +
                         p.normal.z * sphere->center.z - p.distance;
        if (d > -sphere->radius)
            return 0;
    }
    return 1;
}

// Tests one corner of the box against each plane, picked by that plane's three flags, and fails at
// the first plane whose corner lies beyond it. The flags must therefore match the direction of the
// normal.
VnBool _vnD3D9PlanesBoxInFrustum(const VnD3D9FrustumPlane planes[6], const VnBBox *box)
{
    for (VnUInt32 i = 0; i < 6; ++i)
    {
        const VnD3D9FrustumPlane &p = planes[i];
        const VnV3d corner = {p.closestX ? box->sup.x : box->inf.x, p.closestY ? box->sup.y : box->inf.y,
                              p.closestZ ? box->sup.z : box->inf.z};
        if (p.normal.x * corner.x + p.normal.y * corner.y + p.normal.z * corner.z > p.distance)
            return 0;
    }
    return 1;
}

namespace
{
// The camera keeps its planes in its own record; the tests read a copy.
void CameraPlanes(const VnCamera *camera, VnD3D9FrustumPlane planes[6])
{
    for (VnUInt32 i = 0; i < 6; ++i)
    {
        const VnFrustumPlane &p = camera->frustumPlanes[i];
        planes[i] = {p.plane.normal, p.plane.distance, p.closestX, p.closestY, p.closestZ};
    }
}
} // namespace

// Reads the planes from the camera at each call, so the answer is only as current as the camera's
// frustumPlanes. A null camera or sphere gives 0, the same answer as a failed test.
VnBool VnD3D9CameraSphereInFrustum(const VnCamera *camera, const VnSphere *sphere)
{
    if (!camera || !sphere)
        return 0;
    VnD3D9FrustumPlane planes[6];
    CameraPlanes(camera, planes);
    const VnD3D9Sphere s = {sphere->center, sphere->radius};
    return _vnD3D9PlanesSphereInFrustum(planes, &s);
}

VnBool VnD3D9CameraBoxInFrustum(const VnCamera *camera, const VnBBox *box)
{
    if (!camera || !box)
        return 0;
    VnD3D9FrustumPlane planes[6];
    CameraPlanes(camera, planes);
    return _vnD3D9PlanesBoxInFrustum(planes, box);
}

// ---- Cache resets -------------------------------------------------------------------

void _vnD3D9ResetShaderStreamCache()
{
    _vnD3D9LastVertexDeclarationUsed = _vnD3D9CacheUnknown<IDirect3DVertexDeclaration9>();
    fvfCurrent = false;
    _vnD3D9LastVertexShaderUsed = _vnD3D9CacheUnknown<IDirect3DVertexShader9>();
    _vnD3D9LastPixelShaderUsed = _vnD3D9CacheUnknown<IDirect3DPixelShader9>();
    _vnD3D9LastIndexBufferUsed = _vnD3D9CacheUnknown<IDirect3DIndexBuffer9>();
    for (StreamCache &s : streamCache)
        s = {_vnD3D9CacheUnknown<IDirect3DVertexBuffer9>(), 0, 0};
}

// Empties the recorded transforms and creates the free list on first use. Returns 0 if the list or
// the world slot could not be allocated.
VnBool _vnD3D9ResetTransformCache()
{
    worldIsIdentity = false;
    if (!matrixList)
    {
        matrixList = VnFreeListCreate(sizeof(D3DMATRIX), 15, 16, kMatrixHint);
        if (!matrixList)
            return 0;
    }
    else
    {
        // The matrices must be back in the list before the purge, which can only give up blocks
        // whose entries are free.
        ReturnSlots();
        VnFreeListPurge(matrixList);
    }
    for (D3DMATRIX *&slot : transformSlots)
        slot = nullptr;
    // The world slot starts as the identity, the default of a new or reset device. worldIsIdentity
    // stays false, so the first identity set through VnD3D9SetTransformWorld is still sent.
    D3DMATRIX *world = SlotMatrix(D3DTS_WORLD);
    if (world)
        *world = kIdentity;
    return world != nullptr;
}

// Returns the slots before destroying the list they came from. Afterwards SlotMatrix gives null
// for each state until _vnD3D9ResetTransformCache creates a new list.
void _vnD3D9DestroyTransformCache()
{
    ReturnSlots();
    if (matrixList)
        VnFreeListDestroy(matrixList);
    matrixList = nullptr;
    worldIsIdentity = false;
}
