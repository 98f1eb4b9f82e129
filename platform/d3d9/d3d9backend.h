// The backend interface of the Direct3D 9 layer, and the format helpers that
// the layer and its backends share.
//
// The layer (d3d9.h) owns every object, its CPU copy and all device state; a
// backend makes it real. Each IDirect3D9 object creates one backend through
// the installed factory. The hooks' default versions work on the CPU copies
// only (that is all the recording backend needs); a GPU backend overrides the
// hooks and keeps its own records in each object's `backendData`.
//
// Order of calls: deviceCreated after the layer has built the device, its back
// buffer and automatic depth surface; objectCreated after each object is made
// (including those two surfaces), objectDestroyed before it goes; bufferUnlocked
// and surfaceUnlocked after an unlock with the dirty range; surfaceWillLock
// before a surface is locked, and only then (a render target reads its pixels
// back into the CPU copy there; copies and fills that a backend overrides
// bring the CPU copies they use up to date themselves); draw after the layer
// has checked the call against the bound state; clear, copies and fills after
// the layer has checked their arguments; reset after the layer has resized the back buffer and depth surface and put
// the state back to defaults (the two surfaces keep their addresses).
//
// The levels of a texture and the back buffer of an additional swap chain are
// not reported on their own: they come and go with their owner (a surface's
// `container` names it; `level` and `face` say which one it is).
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

class D3d9Backend
{
  public:
    virtual ~D3d9Backend() = default;
    virtual const char *name() const = 0;

    // Adapters: everything IDirect3D9 answers comes from here.
    virtual UINT adapterCount() = 0;
    virtual HRESULT adapterIdentifier(UINT adapter, D3DADAPTER_IDENTIFIER9 *out) = 0;
    virtual HRESULT adapterDisplayMode(UINT adapter, D3DDISPLAYMODE *out) = 0;
    virtual UINT adapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    virtual HRESULT adapterMode(UINT adapter, D3DFORMAT format, UINT index,
                                D3DDISPLAYMODE *out) = 0;
    virtual HRESULT deviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *out) = 0;
    virtual HRESULT checkDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) = 0;
    virtual HRESULT checkDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      DWORD usage, D3DRESOURCETYPE resourceType,
                                      D3DFORMAT format) = 0;
    virtual HRESULT checkDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat,
                                           D3DFORMAT depthStencilFormat) = 0;
    // The device's CreateDevice may be refused here (e.g. a test's configuration).
    virtual HRESULT canCreateDevice(UINT adapter, D3DDEVTYPE type, DWORD behaviorFlags,
                                    const D3DPRESENT_PARAMETERS *params);
    virtual UINT availableTextureMem(IDirect3DDevice9 *device);

    // Device life.
    virtual HRESULT deviceCreated(IDirect3DDevice9 *device);
    virtual void deviceDestroyed(IDirect3DDevice9 *device);
    virtual HRESULT reset(IDirect3DDevice9 *device);
    virtual HRESULT present(IDirect3DDevice9 *device, IDirect3DSwapChain9 *swapChain,
                            const RECT *source, const RECT *dest, HWND destWindow);

    // Objects.
    virtual HRESULT objectCreated(IUnknown *object);
    virtual void objectDestroyed(IUnknown *object);
    virtual void surfaceWillLock(IDirect3DSurface9 *surface, DWORD flags);
    virtual void surfaceUnlocked(IDirect3DSurface9 *surface, const RECT &dirty, DWORD flags);
    virtual void bufferUnlocked(D3d9Buffer *buffer, UINT begin, UINT end, DWORD flags);
    virtual void paletteChanged(IDirect3DDevice9 *device, UINT number);
    virtual void gammaChanged(IDirect3DDevice9 *device);

    // Work. The defaults act on the CPU copies.
    virtual HRESULT draw(IDirect3DDevice9 *device, const D3d9DrawCall &call);
    virtual HRESULT clear(IDirect3DDevice9 *device, DWORD count, const RECT *rects, DWORD flags,
                          D3DCOLOR color, float z, DWORD stencil);
    virtual HRESULT stretchRect(IDirect3DDevice9 *device, IDirect3DSurface9 *source,
                                const RECT &sourceRect, IDirect3DSurface9 *dest,
                                const RECT &destRect, D3DTEXTUREFILTERTYPE filter);
    virtual HRESULT copyRect(IDirect3DDevice9 *device, IDirect3DSurface9 *source,
                             const RECT &sourceRect, IDirect3DSurface9 *dest, POINT destPoint);
    virtual HRESULT colorFill(IDirect3DDevice9 *device, IDirect3DSurface9 *surface,
                              const RECT &rect, D3DCOLOR color);
    // Whether the device's current texture-stage set-up draws in one pass;
    // the default accepts every set-up.
    virtual HRESULT validateDevice(IDirect3DDevice9 *device, DWORD *passes);
};

// Installs the factory that Direct3DCreate9 uses (null: the recording backend).
typedef D3d9Backend *(*D3d9BackendFactory)();
void D3d9SetBackendFactory(D3d9BackendFactory factory);
D3d9BackendFactory D3d9GetBackendFactory();

// The recording backend's factory (d3d9record.h configures it).
D3d9Backend *D3d9RecordBackendCreate();
// The OpenGL backend's factory; defined by the OpenGL backend.
D3d9Backend *D3d9GlBackendCreate();
// Time spent inside the OpenGL backend's GL calls and its buffer swap, and
// the number of those calls, for splitting a frame into the driver's share
// and the rest. Off by default (a call then pays one branch); the counters
// run while timing is on and are only cleared by D3d9GlTimingReset. Calls
// from one thread only.
void D3d9GlTimingEnable(int on);
uint64_t D3d9GlTimingNanoseconds();
uint64_t D3d9GlTimingCalls();
void D3d9GlTimingReset();

// The caps both backends share: what the layer itself and a plain OpenGL 3.3
// device give. Each backend adds what it implements beyond them.
D3DCAPS9 D3d9BaseCaps();
// The window sizes both backends list as display modes, smallest first.
constexpr UINT D3D9_MODE_SIZES[][2] = {{320, 240}, {400, 300}, {512, 384},
                                       {640, 480}, {800, 600}, {1024, 768}};

// ---- Formats ----------------------------------------------------------------
struct D3d9FormatInfo
{
    UINT bitsPerPixel; // 0 for block-compressed and unknown formats
    UINT blockBytes;   // bytes per 4x4 block for DXT formats, else 0
    bool depth;
    bool stencil;
    bool known;
};
D3d9FormatInfo D3d9GetFormatInfo(D3DFORMAT format);
bool D3d9IsDxt(D3DFORMAT format);
bool D3d9IsDepthFormat(D3DFORMAT format);
// Bytes per row (DXT: per row of blocks) and row count of a level, tightly packed.
UINT D3d9RowPitch(D3DFORMAT format, UINT width);
UINT D3d9RowCount(D3DFORMAT format, UINT height);

// A D3DCOLOR (ARGB) as a pixel of a colour format, and back. Formats without a
// conversion answer false.
bool D3d9PackColor(D3DFORMAT format, D3DCOLOR color, uint32_t *pixel);
bool D3d9UnpackColor(D3DFORMAT format, uint32_t pixel, D3DCOLOR *color);
// Reads or writes one pixel of 8, 16, 24 or 32 bits at a byte address.
uint32_t D3d9ReadPixel(const uint8_t *at, UINT bytes);
void D3d9WritePixel(uint8_t *at, UINT bytes, uint32_t pixel);

// Stride in bytes of the vertices an FVF code describes (0 for an invalid code).
UINT D3d9FvfStride(DWORD fvf);
// Bytes of one declaration element type (0 for UNUSED or an unknown type).
UINT D3d9DeclTypeSize(BYTE type);
// Vertices a primitive count reads for a primitive type (0 for an unknown type).
UINT D3d9VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount);
