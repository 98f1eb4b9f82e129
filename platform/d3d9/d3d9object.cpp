// The Direct3D object: adapters, format checks and device creation.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9internal.h"

using d3d9::finish;
using d3d9::logCall;

namespace
{
// Answers adapter and format queries and builds devices on top of one D3d9Backend that each
// IDirect3D9 owns. The public methods log the call, check the pointers and the adapter index, then
// pass the question on to the backend. CreateDevice runs the longest path: checkBehavior tests the
// flags against the caps, settleParameters completes a copy of the present parameters, the backend
// may still refuse, and then the device and its surfaces are built and reported. The factory below
// is shared by the whole process and is read when Direct3DCreate9 runs, so it has to be set before
// that call.
D3d9BackendFactory g_factory = nullptr;
}

// A null factory brings back the recording backend. Objects that already exist keep the backend
// they were created with.
void D3d9SetBackendFactory(D3d9BackendFactory factory)
{
    g_factory = factory;
}
D3d9BackendFactory D3d9GetBackendFactory()
{
    return g_factory;
}

// Returns null on failure, since there is no HRESULT to carry the reason; the log record holds it
// instead.
IDirect3D9 *Direct3DCreate9(UINT sdkVersion)
{
    // The backend comes first because D3d9RecordBackendCreate switches logging on. With the call
    // logged first, a test's first Direct3DCreate9 would miss its own record.
    D3d9Backend *backend = g_factory ? g_factory() : D3d9RecordBackendCreate();
    const D3d9LoggedCall c = logCall("Direct3DCreate9", nullptr, sdkVersion);
    // An injected failure arrives after the backend was made, so the backend is deleted again
    // here; deleting null does nothing. The record shows the injected code if there is one,
    // otherwise E_FAIL for a missing backend.
    if (!backend || FAILED(c.injected))
    {
        delete backend;
        D3d9LogEnd(c, FAILED(c.injected) ? c.injected : E_FAIL);
        return nullptr;
    }
    D3d9LogEnd(c, D3D_OK);
    // Ownership of the backend passes to the new object, whose destructor deletes it.
    return new IDirect3D9(backend);
}

IDirect3D9::~IDirect3D9()
{
    delete backend;
}

UINT IDirect3D9::GetAdapterCount()
{
    const D3d9LoggedCall c = logCall("GetAdapterCount", this);
    // A count has no room for an error code, so an injected failure shows up as 0 adapters. The
    // log stores the count in the result field.
    const UINT n = FAILED(c.injected) ? 0 : backend->adapterCount();
    D3d9LogEnd(c, (HRESULT)n);
    return n;
}

HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 *id)
{
    return finish(logCall("GetAdapterIdentifier", this, adapter, flags, id),
                  [&]
                  {
                      // The adapter index is checked here because a backend may use it unchecked;
                      // the recording backend indexes its adapter list directly with it.
                      if (!id || adapter >= backend->adapterCount())
                          return D3DERR_INVALIDCALL;
                      // Cleared first so that fields the backend does not fill read as zero
                      // instead of the caller's old memory.
                      memset(id, 0, sizeof *id);
                      return backend->adapterIdentifier(adapter, id);
                  });
}

UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    const D3d9LoggedCall c = logCall("GetAdapterModeCount", this, adapter, format);
    UINT n = 0;
    // An unknown adapter yields 0 modes and not an error, which also ends a caller's enumeration
    // loop at once.
    if (!FAILED(c.injected) && adapter < backend->adapterCount())
        n = backend->adapterModeCount(adapter, format);
    D3d9LogEnd(c, (HRESULT)n);
    return n;
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *out)
{
    return finish(logCall("EnumAdapterModes", this, adapter, format, mode, out),
                  [&]
                  {
                      // The mode index counts within one format, not over the adapter's whole
                      // list. If the adapter has 12 modes of this format, indices 0 to 11 pass and
                      // 12 is refused.
                      if (!out || adapter >= backend->adapterCount() ||
                          mode >= backend->adapterModeCount(adapter, format))
                          return D3DERR_INVALIDCALL;
                      return backend->adapterMode(adapter, format, mode, out);
                  });
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode)
{
    return finish(logCall("GetAdapterDisplayMode", this, adapter, mode),
                  [&]
                  {
                      if (!mode || adapter >= backend->adapterCount())
                          return D3DERR_INVALIDCALL;
                      return backend->adapterDisplayMode(adapter, mode);
                  });
}

HRESULT IDirect3D9::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed)
{
    return finish(
        logCall("CheckDeviceType", this, adapter, type, adapterFormat, backBufferFormat, windowed),
        [&]
        {
            // With no output pointer to test, the adapter index is the one argument checked here;
            // the backend judges the type and the formats.
            if (adapter >= backend->adapterCount())
                return D3DERR_INVALIDCALL;
            return backend->checkDeviceType(adapter, type, adapterFormat, backBufferFormat,
                                            windowed);
        });
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      DWORD usage, D3DRESOURCETYPE resourceType,
                                      D3DFORMAT checkFormat)
{
    return finish(logCall("CheckDeviceFormat", this, adapter, type, adapterFormat, usage,
                          resourceType, checkFormat),
                  [&]
                  {
                      if (adapter >= backend->adapterCount())
                          return D3DERR_INVALIDCALL;
                      return backend->checkDeviceFormat(adapter, type, adapterFormat, usage,
                                                        resourceType, checkFormat);
                  });
}

HRESULT IDirect3D9::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat,
                                           D3DFORMAT depthStencilFormat)
{
    return finish(logCall("CheckDepthStencilMatch", this, adapter, type, adapterFormat,
                          renderTargetFormat, depthStencilFormat),
                  [&]
                  {
                      if (adapter >= backend->adapterCount())
                          return D3DERR_INVALIDCALL;
                      return backend->checkDepthStencilMatch(
                          adapter, type, adapterFormat, renderTargetFormat, depthStencilFormat);
                  });
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps)
{
    return finish(logCall("GetDeviceCaps", this, adapter, type, caps),
                  [&]
                  {
                      if (!caps || adapter >= backend->adapterCount())
                          return D3DERR_INVALIDCALL;
                      return backend->deviceCaps(adapter, type, caps);
                  });
}

namespace
{

// Fills in what the caller left to the platform and checks the rest; the
// shared part of CreateDevice and Reset.
HRESULT settleParameters(IDirect3D9 *d3d, UINT adapter, HWND window, D3DPRESENT_PARAMETERS *p)
{
    // Changes p in place and may leave it half filled on failure, so CreateDevice hands in a copy.
    // The caller must have checked the adapter index and that p is not null.
    D3d9Backend *backend = d3d->backend;
    D3DDISPLAYMODE desktop = {};
    if (FAILED(backend->adapterDisplayMode(adapter, &desktop)))
        return D3DERR_INVALIDCALL;
    // Zero back buffers means one, and this has to be settled before the upper limit is tested.
    // Counts of 1 to 3 come out of the two steps.
    if (p->BackBufferCount == 0)
        p->BackBufferCount = 1;
    if (p->BackBufferCount > 3)
        return D3DERR_INVALIDCALL;
    // The accepted values run from DISCARD to COPY. A structure that was merely zeroed fails here,
    // because 0 is not a swap effect.
    if (p->SwapEffect < D3DSWAPEFFECT_DISCARD || p->SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    // A windowed device shares the desktop's format; the full-screen branch replaces this value.
    D3DFORMAT adapterFormat = desktop.Format;
    if (p->Windowed)
    {
        // A missing size is taken from the window's client area, each dimension on its own: width
        // 0 and height 480 over a 640x400 client area give 640x480. A window is required only when
        // a dimension is missing.
        if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0)
        {
            RECT client = {0, 0, 0, 0};
            if (!window || !GetClientRect(window, &client))
                return D3DERR_INVALIDCALL;
            // A minimized window can have an empty client area; the lower bound of 1 keeps the
            // back buffer from having zero size.
            if (p->BackBufferWidth == 0)
                p->BackBufferWidth = (UINT)std::max<LONG>(client.right - client.left, 1);
            if (p->BackBufferHeight == 0)
                p->BackBufferHeight = (UINT)std::max<LONG>(client.bottom - client.top, 1);
        }
        if (p->BackBufferFormat == D3DFMT_UNKNOWN)
            p->BackBufferFormat = desktop.Format;
        // A window runs at the desktop's refresh rate, so asking for one is an error.
        if (p->FullScreen_RefreshRateInHz != 0)
            return D3DERR_INVALIDCALL;
    }
    else
    {
        // Full screen has no window size to fall back on, so both dimensions must be given.
        if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0)
            return D3DERR_INVALIDCALL;
        // The display format of a full-screen device is that of the back buffer
        // (an alpha back buffer shows in its X format).
        adapterFormat = p->BackBufferFormat == D3DFMT_A8R8G8B8   ? D3DFMT_X8R8G8B8
                        : p->BackBufferFormat == D3DFMT_A1R5G5B5 ? D3DFMT_X1R5G5B5
                                                                 : p->BackBufferFormat;
        // The size must match a listed mode of the display format exactly. For an 800x600 A8R8G8B8
        // buffer the X8R8G8B8 modes are searched; with 75 Hz requested, an 800x600 mode at 60 Hz
        // is passed over, while a requested rate of 0 takes the first mode of that size.
        bool found = false;
        const UINT n = backend->adapterModeCount(adapter, adapterFormat);
        for (UINT i = 0; i < n && !found; ++i)
        {
            D3DDISPLAYMODE m = {};
            // One mode that cannot be read does not end the search; the next ones may still match.
            if (FAILED(backend->adapterMode(adapter, adapterFormat, i, &m)))
                continue;
            found = m.Width == p->BackBufferWidth && m.Height == p->BackBufferHeight &&
                    (p->FullScreen_RefreshRateInHz == 0 ||
                     m.RefreshRate == p->FullScreen_RefreshRateInHz);
        }
        if (!found)
            return D3DERR_INVALIDCALL;
    }
    // HAL is fixed here because CreateDevice has already turned away other device types. The
    // backend's own error code is replaced by D3DERR_INVALIDCALL.
    if (FAILED(backend->checkDeviceType(adapter, D3DDEVTYPE_HAL, adapterFormat, p->BackBufferFormat,
                                        p->Windowed)))
        return D3DERR_INVALIDCALL;
    // Three conditions must hold: the format is a depth format, the adapter can use it for a
    // depth-stencil surface, and it can be paired with the back buffer's format.
    // AutoDepthStencilFormat is ignored when the automatic buffer is off.
    if (p->EnableAutoDepthStencil)
    {
        if (!D3d9IsDepthFormat(p->AutoDepthStencilFormat))
            return D3DERR_INVALIDCALL;
        if (FAILED(backend->checkDeviceFormat(adapter, D3DDEVTYPE_HAL, adapterFormat,
                                              D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                              p->AutoDepthStencilFormat)) ||
            FAILED(backend->checkDepthStencilMatch(adapter, D3DDEVTYPE_HAL, adapterFormat,
                                                   p->BackBufferFormat, p->AutoDepthStencilFormat)))
            return D3DERR_INVALIDCALL;
    }
    // CreateDevice passes the focus window when the caller named no device window, so from here on
    // hDeviceWindow holds the window actually used.
    if (!p->hDeviceWindow)
        p->hDeviceWindow = window;
    return D3D_OK;
}

// Checks the vertex processing flags against what the hardware reports. Creation flags outside
// those tested here are let through without comment.
HRESULT checkBehavior(const D3DCAPS9 &caps, DWORD flags)
{
    const DWORD processing =
        flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                 D3DCREATE_MIXED_VERTEXPROCESSING);
    // Comparing the masked value with each single flag refuses both no choice, which leaves 0, and
    // two choices at once, which match none of the three.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // Mixed processing counts as hardware here, since it may switch to it at run time.
    const bool hw = processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (hw && !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return D3DERR_INVALIDCALL;
    // A pure device needs hardware processing, not mixed, and the matching caps bit.
    if ((flags & D3DCREATE_PUREDEVICE) && (processing != D3DCREATE_HARDWARE_VERTEXPROCESSING ||
                                           !(caps.DevCaps & D3DDEVCAPS_PUREDEVICE)))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

} // namespace

namespace d3d9
{
// settleParameters has internal linkage; this wrapper makes it reachable from the rest of the
// layer.
HRESULT settleDeviceParameters(IDirect3D9 *d3d, UINT adapter, HWND window, D3DPRESENT_PARAMETERS *p)
{
    return settleParameters(d3d, adapter, window, p);
}
} // namespace d3d9

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS *params,
                                 IDirect3DDevice9 **out)
{
    // Cleared before the logged part, so the caller sees null even when an injected failure
    // replaces the body.
    if (out)
        *out = nullptr;
    return finish(
        logCall("CreateDevice", this, adapter, type, focusWindow, behaviorFlags, params, out),
        [&]() -> HRESULT
        {
            if (!out || !params || adapter >= backend->adapterCount())
                return D3DERR_INVALIDCALL;
            // Refused before the caps are read, so another device type gives D3DERR_NOTAVAILABLE
            // whatever the flags and parameters hold.
            if (type != D3DDEVTYPE_HAL)
                return D3DERR_NOTAVAILABLE;
            D3DCAPS9 caps = {};
            if (FAILED(backend->deviceCaps(adapter, type, &caps)))
                return D3DERR_NOTAVAILABLE;
            HRESULT hr = checkBehavior(caps, behaviorFlags);
            if (FAILED(hr))
                return hr;
            HWND window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
            // All changes go to this copy. The caller's structure is written at the very end, so a
            // failed call leaves it as it was.
            D3DPRESENT_PARAMETERS p = *params;
            hr = settleParameters(this, adapter, window, &p);
            if (FAILED(hr))
                return hr;
            // Asked with the completed parameters and before anything is allocated, so a refusal
            // here needs no cleanup.
            hr = backend->canCreateDevice(adapter, type, behaviorFlags, &p);
            if (FAILED(hr))
                return hr;

            auto *device = new IDirect3DDevice9(this);
            device->adapter = adapter;
            device->behaviorFlags = behaviorFlags;
            device->params = p;
            device->window = p.hDeviceWindow;
            device->caps = caps;
            device->backBuffer =
                d3d9::newSurface(device, p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat,
                                 D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
            // The device owns this surface. At zero references it stays alive, because Release
            // destroys an object at zero only if it is not deviceOwned, and it stays out of the
            // default-pool count.
            device->backBuffer->deviceOwned = true;
            device->backBuffer->refs = 0;
            // lockSurface refuses a surface that is not lockable, so without this flag the back
            // buffer cannot be read or written through LockRect.
            device->backBuffer->lockable = (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
            if (p.EnableAutoDepthStencil)
            {
                device->autoDepthStencil = d3d9::newSurface(
                    device, p.BackBufferWidth, p.BackBufferHeight, p.AutoDepthStencilFormat,
                    D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
                device->autoDepthStencil->deviceOwned = true;
                device->autoDepthStencil->refs = 0;
                // Of the depth formats, these two are the ones an application may lock.
                device->autoDepthStencil->lockable =
                    p.AutoDepthStencilFormat == D3DFMT_D16_LOCKABLE ||
                    p.AutoDepthStencilFormat == D3DFMT_D32F_LOCKABLE;
            }
            AddRef(); // the device keeps the Direct3D object alive
            device->resetState();
            // Reported to the backend directly and not through registerObject, so the device's own
            // surfaces do not enter liveObjects, which counts what still keeps a released device
            // from finishing.
            backend->objectCreated(device->backBuffer);
            if (device->autoDepthStencil)
                backend->objectCreated(device->autoDepthStencil);
            // The device is reported after its surfaces, so the backend can find them in place.
            hr = backend->deviceCreated(device);
            if (FAILED(hr))
            {
                // Release instead of delete, so that the device takes the ordinary way down
                // through destroyObject. The caller's out pointer is still null at this point.
                device->Release();
                return hr;
            }
            *params = p;
            *out = device;
            return D3D_OK;
        });
}
