// The driver's camera functions: begin update (view and projection, render
// targets, the scene), end update, camera clear and raster show, together
// with the window-resize reset and recovery from a lost device.
#include "platform/win/window.h"
#include "vnsdk/driver/common/cpuext.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bamatrix.h"

// Runs a camera's frame on the device, from begin update through clears to the raster being shown.
// Begin update builds the view and projection matrices, picks render target and depth surface from
// the kind of frame raster, sets the viewport and opens the scene; the clear picks targets by the
// same route. The scene stays open across camera updates until a raster is shown, which ends it
// and presents. Target choice also follows window sizes, so it may reset the device or replace the
// camera's rasters, and raster pointers read before it can be stale afterwards.
VnBool _vnD3D9CopyAtEnd = 0;
D3DMATRIX _vnD3D9ViewMatrix = {};
D3DMATRIX _vnD3D9ProjectionMatrix = {};
const D3DMATRIX *_vnD3D9ViewProjectionCache = nullptr;

namespace
{
// Set at the start of begin update, before the targets are chosen, and null again after end
// update.
VnCamera *currentCamera = nullptr;

struct Size
{
    VnInt32 width;
    VnInt32 height;
};

// A null window or a failed query gives 0 by 0, which the callers treat as nothing to draw on.
Size ClientOf(HWND window)
{
    RECT rect = {0, 0, 0, 0};
    if (!window || !GetClientRect(window, &rect))
        return {0, 0};
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Looks at the top-level raster, so a sub-raster yields its parent's surface. A null raster, or
// one whose object is not a plain surface, gives null, which binds no depth buffer.
IDirect3DSurface9 *ZSurfaceOf(VnRaster *z)
{
    if (!z)
        return nullptr;
    VnRaster *top = _vnD3D9RasterGetTopLevel(z);
    IUnknown *texture = VnD3D9RasterGetExt(top)->texture;
    return texture && texture->kind == D3d9Kind::Surface ? static_cast<IDirect3DSurface9 *>(texture) : nullptr;
}

// Sets the depth-stencil surface for a camera-texture target: a Z raster's
// surface, or level 0 of a depth texture.
void SetDepthFromZRaster(VnRaster *z)
{
    if (!z)
    {
        // Unbinds the depth surface left from an earlier target; Direct3D 9 does not allow a depth
        // surface smaller than the render target.
        VnD3D9SetDepthStencilSurface(nullptr);
        return;
    }
    VnRaster *top = _vnD3D9RasterGetTopLevel(z);
    if (top->type == vnRASTERTYPEZBUFFER)
    {
        VnD3D9SetDepthStencilSurface(ZSurfaceOf(top));
        return;
    }
    IDirect3DSurface9 *surface = _vnD3D9RasterGetLevelSurface(top, 0);
    VnD3D9SetDepthStencilSurface(surface);
    if (surface)
        surface->Release();
}

// Resets the device to the window's new client size; on failure a windowed
// device goes back to the mode's size and the window with it.
VnBool ResizeDevice(Size client)
{
    D3DPRESENT_PARAMETERS *params = _vnD3D9GetPresentParameters();
    const VnD3D9DisplayMode *mode = _vnD3D9GetCurrentMode();
    const VnBool cooperative = SUCCEEDED(_vnD3D9Device->TestCooperativeLevel());
    // The parameters take the new size just for a windowed device that is operational; otherwise
    // the reset below runs with the parameters it already had.
    if (cooperative && params->Windowed)
    {
        params->BackBufferWidth = static_cast<UINT>(client.width);
        params->BackBufferHeight = static_cast<UINT>(client.height);
    }
    if (_vnD3D9DeviceReset())
    {
        _vnD3D9SetCurrentModeSize(static_cast<VnUInt32>(client.width), static_cast<VnUInt32>(client.height));
        return 1;
    }
    // A successful Reset result here means the device itself was reset and a later step failed.
    // What was already recreated must go again, because Reset fails while default-pool resources
    // exist.
    if (SUCCEEDED(_vnD3D9DeviceLastResetResult()))
        _vnD3D9DeviceReleaseVideoMemory(); // a restore step failed
    if (!params->Windowed)
        return 0;
    // Back to the mode's size: Reset, size the window back, then restore.
    params->BackBufferWidth = mode->width;
    params->BackBufferHeight = mode->height;
    // Reset and restore are split here so that the window already has its final size when the
    // resources are recreated.
    if (!_vnD3D9DeviceResetOnly())
        return 0;
    HWND window = _vnD3D9DeviceWindow;
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    // The wanted rectangle is a client area at first, and AdjustWindowRectEx grows it by the
    // frame. With an 800 by 600 mode and a window at (100, 50) it starts as 100, 50, 900, 650;
    // borders of 8 and a caption of 23 make it 92, 19, 908, 658, so the window becomes 816 by 639.
    // Just the size is used, since SWP_NOMOVE keeps the position.
    RECT wanted = {rect.left, rect.top, rect.left + static_cast<LONG>(mode->width),
                   rect.top + static_cast<LONG>(mode->height)};
    LONG style = GetWindowLong(window, GWL_STYLE);
    // A maximised window would not keep the smaller size as a normal one does, so the style bit
    // goes before the frame is measured.
    if (style & static_cast<LONG>(WS_MAXIMIZE))
    {
        style &= ~static_cast<LONG>(WS_MAXIMIZE);
        SetWindowLong(window, GWL_STYLE, style);
    }
    AdjustWindowRectEx(&wanted, static_cast<DWORD>(style), GetMenu(window) != nullptr,
                       static_cast<DWORD>(GetWindowLong(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, wanted.right - wanted.left, wanted.bottom - wanted.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    _vnD3D9DeviceRestore();
    return 1;
}

// Chooses render target 0 and the depth-stencil surface for a camera.
// `targetSet` tells a clear whether a camera texture's surface became the target.
VnBool ChooseTargets(VnCamera *camera, VnBool beginUpdate, VnBool *targetSet)
{
    *targetSet = 0;
    VnRaster *frame = camera->frameBuffer;
    if (!frame || !_vnD3D9Device)
        return 0;
    VnRaster *parent = _vnD3D9RasterGetTopLevel(frame);
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(parent);
    // A frame with its own swap chain follows its own window and never touches the device window's
    // size or the display mode.
    if (ext->swapChain)
    {
        const Size client = ClientOf(ext->window);
        if (client.width == 0 || client.height == 0)
            return 0;
        if (client.width == parent->lockedWidth0 && client.height == parent->lockedHeight0)
        {
            VnRaster *z = camera->zBuffer;
            // The chain already fits the window, but a top-level Z raster may not. The camera's
            // pointer is nulled before the destroy so that it never refers to a dead raster, and a
            // new one of the client size takes its place.
            if (z && z->parent == z && (z->width != client.width || z->height != client.height))
            {
                camera->zBuffer = nullptr;
                VnRasterDestroy(z);
                camera->zBuffer = VnRasterCreate(client.width, client.height, 0, vnRASTERTYPEZBUFFER);
            }
        }
        else if (frame == parent)
        {
            // The window changed size, so chain, frame raster and Z raster are all rebuilt. This
            // destroys the old frame, which is why parent and ext are read again below and the old
            // frame pointer must not be used after it. The window handle is passed by value and
            // survives. On failure the camera may be left without a frame buffer, which the check
            // at the top turns into a 0 on the next call.
            if (!_vnD3D9CameraCreateSwapChain(camera, ext->window))
                return 0;
            parent = camera->frameBuffer;
            ext = VnD3D9RasterGetExt(parent);
        }
        VnD3D9SetRenderTarget(0, _vnD3D9RasterGetCameraSurface(parent));
        VnD3D9SetDepthStencilSurface(ZSurfaceOf(camera->zBuffer));
        *targetSet = 1;
        return 1;
    }
    const Size client = ClientOf(_vnD3D9DeviceWindow);
    // A minimised or empty window has no size a back buffer could take, so the update is refused
    // before any reset is tried.
    if (client.width == 0 || client.height == 0 || IsIconic(_vnD3D9DeviceWindow))
        return 0;
    const VnD3D9DisplayMode *mode = _vnD3D9GetCurrentMode();
    if (static_cast<VnUInt32>(client.width) != mode->width || static_cast<VnUInt32>(client.height) != mode->height)
        if (!ResizeDevice(client))
            return 0;
    if (parent->type == vnRASTERTYPECAMERATEXTURE)
    {
        IDirect3DSurface9 *surface = _vnD3D9RasterGetLevelSurface(parent, 0);
        D3DSURFACE_DESC desc = {};
        // A texture created as a render target is drawn into directly. Other textures cannot be
        // bound, so their picture is made in the back buffer and copied over.
        if (surface && SUCCEEDED(surface->GetDesc(&desc)) && (desc.Usage & D3DUSAGE_RENDERTARGET))
        {
            VnD3D9SetRenderTarget(0, surface);
            SetDepthFromZRaster(camera->zBuffer);
            *targetSet = 1;
        }
        else if (beginUpdate)
        {
            // Tells end update to copy the back buffer into the texture. A clear does not come
            // here: it leaves the bound targets alone and reports targetSet as 0, then does its
            // own copy.
            _vnD3D9CopyAtEnd = 1;
            VnD3D9SetRenderTarget(0, _vnD3D9BackBufferSurface);
            VnD3D9SetDepthStencilSurface(_vnD3D9DepthStencilSurface);
        }
        // Gives back the reference taken with the level surface, whichever path was followed.
        if (surface)
            surface->Release();
        return 1;
    }
    VnD3D9SetRenderTarget(0, _vnD3D9BackBufferSurface);
    VnD3D9SetDepthStencilSurface(_vnD3D9DepthStencilSurface);
    *targetSet = 1;
    return 1;
}

// With the offset, a 320 by 240 sub-raster at (160, 120) gives a viewport at X 160, Y 120 of that
// size; without it the viewport starts at (0, 0). Depth covers the full 0 to 1 range.
D3DVIEWPORT9 ViewportOf(const VnRaster *frame, VnBool withOffset)
{
    return {withOffset ? static_cast<DWORD>(frame->offsetX) : 0u, withOffset ? static_cast<DWORD>(frame->offsetY) : 0u,
            static_cast<DWORD>(frame->width), static_cast<DWORD>(frame->height), 0.0f, 1.0f};
}

// The same rectangle serves as source and destination, so nothing is scaled: a 64 by 128
// sub-raster at (64, 0) copies 64, 0, 128, 128 to the same place in the top-level texture. Without
// a level surface nothing is copied.
void CopyBackBufferInto(VnRaster *frame, D3DTEXTUREFILTERTYPE filter)
{
    VnRaster *parent = _vnD3D9RasterGetTopLevel(frame);
    IDirect3DSurface9 *surface = _vnD3D9RasterGetLevelSurface(parent, 0);
    if (!surface)
        return;
    const RECT rect = {frame->offsetX, frame->offsetY, frame->offsetX + frame->width, frame->offsetY + frame->height};
    _vnD3D9Device->StretchRect(_vnD3D9BackBufferSurface, &rect, surface, &rect, filter);
    surface->Release();
}

D3DTEXTUREFILTERTYPE EndCopyFilter()
{
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    const DWORD filterCaps = caps ? caps->StretchRectFilterCaps : 0;
    return (filterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ? D3DTEXF_POINT : D3DTEXF_NONE;
}

// Inverts the camera frame's world matrix and negates the x column, as the engine's x axis runs
// opposite to the view space used here. An unrotated camera at (5, 0, -10) has the inverse
// position (-5, 0, 10), so the last row is 5, 0, 10, 1 and the world point (6, 0, 0) lands at (-1,
// 0, 10). A camera without a frame counts as standing at the origin.
void BuildView(VnCamera *camera)
{
    VnMatrix inverse;
    VnFrame *frame = VnCameraGetFrame(camera);
    if (frame)
        VnMatrixInvert(&inverse, VnFrameGetWorldMatrix(frame));
    else
        VnMatrixSetIdentity(&inverse);
    const VnV3d *rows[4] = {&inverse.right, &inverse.up, &inverse.at, &inverse.pos};
    for (int i = 0; i < 4; ++i)
    {
        _vnD3D9ViewMatrix.m[i][0] = -rows[i]->x;
        _vnD3D9ViewMatrix.m[i][1] = rows[i]->y;
        _vnD3D9ViewMatrix.m[i][2] = rows[i]->z;
        _vnD3D9ViewMatrix.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    VnD3D9SetTransform(D3DTS_VIEW, &_vnD3D9ViewMatrix);
}

// Maps the near plane to depth 0 and the far plane to 1. With near 1 and far 101 in perspective,
// _33 is 1.01 and _43 is -1.01: z 1 gives 0, and z 101 gives 101 divided by w 101, which is 1. In
// parallel projection _33 is 0.01 and w stays 1, with the same end points.
void BuildProjection(const VnCamera *camera)
{
    D3DMATRIX p = {};
    const VnReal vx = camera->recipViewWindow.x, vy = camera->recipViewWindow.y;
    const VnReal ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    const VnReal n = camera->nearPlane, f = camera->farPlane;
    // Equal near and far planes would divide by zero, so the range becomes 1.
    const VnReal range = f - n != 0.0f ? f - n : 1.0f;
    p._11 = vx;
    p._22 = vy;
    p._31 = ox * vx;
    p._32 = oy * vy;
    // Cancels the view offset at z 1, so the shear pivots there. With vx 1 and ox 0.5, a point at
    // z 1 moves by 0.5 - 0.5 = 0, and one at z 3 by 1.5 - 0.5 = 1 before the division by w.
    p._41 = -(ox * vx);
    p._42 = -(oy * vy);
    if (camera->projectionType == vnPARALLEL)
    {
        p._33 = 1.0f / range;
        p._34 = 0.0f;
        p._44 = 1.0f;
    }
    else
    {
        p._33 = f / range;
        p._34 = 1.0f;
        p._44 = 0.0f;
    }
    // Needs _33 from the branch above, so it has to come after it.
    p._43 = -(p._33 * n);
    _vnD3D9ProjectionMatrix = p;
    VnD3D9SetTransform(D3DTS_PROJECTION, &_vnD3D9ProjectionMatrix);
}
} // namespace

VnCamera *_vnD3D9CameraGetCurrent() { return currentCamera; }

// Opens the scene once and then answers 1 until the scene is ended, so several cameras can draw in
// one scene. A device that is lost and cannot be reset yet fails the test below and gives 0, and
// the next call tries again.
VnBool _vnD3D9BeginScene()
{
    if (_vnD3D9InScene)
        return 1;
    if (!_vnD3D9Device)
        return 0;
    HRESULT hr = _vnD3D9Device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICENOTRESET)
    {
        const D3DPRESENT_PARAMETERS *params = _vnD3D9GetPresentParameters();
        _vnD3D9DeviceReset();
        // A windowed back buffer has to suit the desktop format, so a rejected reset is tried once
        // more with the format the desktop has now.
        if (_vnD3D9DeviceLastResetResult() == D3DERR_INVALIDCALL && params->Windowed)
        {
            // The desktop may have changed format while the device was lost.
            D3DDISPLAYMODE desktop = {};
            if (SUCCEEDED(_vnD3D9Object->GetAdapterDisplayMode(_vnD3D9Adapter, &desktop)))
            {
                _vnD3D9SetCurrentModeFormat(desktop.Format);
                _vnD3D9SetBackBufferFormat(desktop.Format);
            }
            _vnD3D9DeviceReset();
        }
        // The outcome of the last reset replaces the cooperative level, so a successful recovery
        // goes straight on to open the scene.
        hr = _vnD3D9DeviceLastResetResult();
    }
    if (FAILED(hr) || FAILED(_vnD3D9Device->BeginScene()))
        return 0;
    _vnD3D9InScene = 1;
    return 1;
}

VnInt32 _vnD3D9CameraBeginUpdate(void *, void *object, VnInt32)
{
    VnCamera *camera = static_cast<VnCamera *>(object);
    _vnProcessorReapplySinglePrecision();
    currentCamera = camera;
    BuildView(camera);
    BuildProjection(camera);
    // The matrices have just changed, so anything cached from the previous pair no longer holds.
    _vnD3D9ViewProjectionCache = nullptr;
    VnBool targetSet = 0;
    if (!ChooseTargets(camera, 1, &targetSet))
        return 0;
    const D3DVIEWPORT9 viewport = ViewportOf(camera->frameBuffer, 1);
    // Has to follow the target choice, because setting render target 0 in Direct3D 9 resets the
    // viewport to the whole surface.
    _vnD3D9Device->SetViewport(&viewport);
    return _vnD3D9BeginScene();
}

VnInt32 _vnD3D9CameraEndUpdate(void *, void *object, VnInt32)
{
    VnCamera *camera = static_cast<VnCamera *>(object);
    VnRaster *frame = camera ? camera->frameBuffer : nullptr;
    // The copy runs for a camera texture that could not be bound as a target, and the request is
    // dropped once it is done. The scene is left open here; showing a raster ends it.
    if (frame && _vnD3D9Device && _vnD3D9CopyAtEnd)
    {
        VnRaster *parent = _vnD3D9RasterGetTopLevel(frame);
        if (parent->type == vnRASTERTYPECAMERATEXTURE && !VnD3D9RasterGetExt(parent)->swapChain)
        {
            CopyBackBufferInto(frame, EndCopyFilter());
            _vnD3D9CopyAtEnd = 0;
        }
    }
    currentCamera = nullptr;
    return 1;
}

// Flag bit 1 clears colour, 2 depth and 4 stencil. Clear gets no rectangles and so fills the
// viewport, which confines the clear to the camera's own part of the target. If the colour bit is
// set without a colour, the target is filled with 0.
VnInt32 _vnD3D9CameraClear(void *object, void *colourIn, VnInt32 flags)
{
    VnCamera *camera = static_cast<VnCamera *>(object);
    const VnRGBA *rgba = static_cast<const VnRGBA *>(colourIn);
    const D3DCOLOR colour = (flags & 1) && rgba ? D3DCOLOR_ARGB(rgba->alpha, rgba->red, rgba->green, rgba->blue) : 0;
    VnBool targetSet = 0;
    if (!camera || !ChooseTargets(camera, 0, &targetSet))
        return 0;
    // Read after the targets are chosen, because that step may have replaced the frame buffer.
    VnRaster *frame = camera->frameBuffer;
    VnRaster *parent = _vnD3D9RasterGetTopLevel(frame);
    const VnD3D9RasterExt *ext = VnD3D9RasterGetExt(parent);
    DWORD clearFlags = 0;
    if (flags & 1)
        clearFlags |= D3DCLEAR_TARGET;
    if (ext->swapChain)
    {
        if (flags & 2)
            clearFlags |= D3DCLEAR_ZBUFFER;
        if (flags & 4)
            clearFlags |= D3DCLEAR_STENCIL;
        const D3DVIEWPORT9 viewport = ViewportOf(frame, 0);
        _vnD3D9Device->SetViewport(&viewport);
        _vnD3D9Device->Clear(0, nullptr, clearFlags, colour, 1.0f, 0);
        return 1;
    }
    const D3DVIEWPORT9 viewport = ViewportOf(frame, 1);
    _vnD3D9Device->SetViewport(&viewport);
    if (parent->type == vnRASTERTYPECAMERATEXTURE)
    {
        // Clear fails as a whole when depth or stencil is asked for with no depth surface bound,
        // so the colour would be lost too; without a Z raster those bits are left out.
        if (camera->zBuffer)
        {
            if (flags & 2)
                clearFlags |= D3DCLEAR_ZBUFFER;
            if (flags & 4)
                clearFlags |= D3DCLEAR_STENCIL;
        }
        _vnD3D9Device->Clear(0, nullptr, clearFlags, colour, 1.0f, 0);
        // The texture was not bound, so its pixels have to come from the back buffer.
        if (!targetSet)
            CopyBackBufferInto(frame, EndCopyFilter());
        return 1;
    }
    if (flags & 2)
        clearFlags |= D3DCLEAR_ZBUFFER;
    // A depth clear takes the stencil with it where the device has one: flags 3 clears colour,
    // depth and stencil together.
    if ((flags & 6) && _vnD3D9HasStencil)
        clearFlags |= D3DCLEAR_STENCIL;
    _vnD3D9Device->Clear(0, nullptr, clearFlags, colour, 1.0f, 0);
    return 1;
}

VnInt32 _vnD3D9RasterShowRaster(void *object, void *, VnInt32 flags)
{
    if (!_vnD3D9Device)
        return 0;
    VnRaster *raster = static_cast<VnRaster *>(object);
    // Present and Reset both belong outside a scene, so it is closed before either can happen. The
    // next begin update opens a new one.
    if (_vnD3D9InScene)
    {
        _vnD3D9Device->EndScene();
        _vnD3D9InScene = 0;
    }
    D3DPRESENT_PARAMETERS *params = _vnD3D9GetPresentParameters();
    const VnBool wantVsync = (flags & 1) != 0;
    // The interval is a presentation parameter and takes effect through a reset, so the device is
    // reset just when the wish differs from the current setting. Intervals other than immediate
    // and one are left as they are.
    if (wantVsync && params->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE)
    {
        params->PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        _vnD3D9DeviceReset();
    }
    else if (!wantVsync && params->PresentationInterval == D3DPRESENT_INTERVAL_ONE)
    {
        params->PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        _vnD3D9DeviceReset();
    }
    IDirect3DSwapChain9 *swapChain = nullptr;
    if (raster)
        swapChain = VnD3D9RasterGetExt(_vnD3D9RasterGetTopLevel(raster))->swapChain;
    // A raster on a camera's own swap chain is shown in that chain's window; a null raster or one
    // without a chain presents the device's back buffer.
    const HRESULT hr = swapChain ? swapChain->Present(nullptr, nullptr, nullptr, nullptr, 0)
                                 : _vnD3D9Device->Present(nullptr, nullptr, nullptr, nullptr);
    // Recovers at once if the device can already be reset; otherwise begin scene does so later.
    // The result still reports this frame's Present, so it is 0 even when the reset works.
    if (hr == D3DERR_DEVICELOST && _vnD3D9Device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET)
        _vnD3D9DeviceReset();
    _vnD3D9DynamicVertexBufferNextFrame();
    return SUCCEEDED(hr);
}

// Gives a camera a second window to draw in. The refusals at the top leave the camera untouched;
// after them its old rasters are destroyed first, so a later failure returns 0 with no frame or Z
// raster. On success the camera has a new pair of the window's client size.
VnBool _vnD3D9CameraCreateSwapChain(VnCamera *camera, HWND window)
{
    const D3DPRESENT_PARAMETERS *params = _vnD3D9GetPresentParameters();
    if (!_vnD3D9Device || !params->Windowed || !window || window == _vnD3D9DeviceWindow)
        return 0;
    if (VnRaster *frame = camera->frameBuffer)
    {
        camera->frameBuffer = nullptr;
        VnRasterDestroy(frame);
    }
    if (VnRaster *z = camera->zBuffer)
    {
        camera->zBuffer = nullptr;
        VnRasterDestroy(z);
    }
    D3DPRESENT_PARAMETERS chainParams = *params;
    // Zero width and height make Direct3D take the client area of the chain's window; the real
    // size is read back from the surface description below.
    chainParams.BackBufferWidth = 0;
    chainParams.BackBufferHeight = 0;
    chainParams.hDeviceWindow = window;
    // Depth comes from the separate Z raster created at the end.
    chainParams.EnableAutoDepthStencil = 0;
    IDirect3DSwapChain9 *swapChain = nullptr;
    if (FAILED(_vnD3D9Device->CreateAdditionalSwapChain(&chainParams, &swapChain)) || !swapChain)
        return 0;
    IDirect3DSurface9 *back = nullptr;
    D3DSURFACE_DESC desc = {};
    if (FAILED(swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back ||
        FAILED(back->GetDesc(&desc)))
    {
        if (back)
            back->Release();
        swapChain->Release();
        return 0;
    }
    // The raster is a record without pixels of its own, since the chain's back buffer serves as
    // its surface.
    VnRaster *raster = VnRasterCreate(static_cast<VnInt32>(desc.Width), static_cast<VnInt32>(desc.Height), 0,
                                      vnRASTERTYPECAMERA | vnRASTERDONTALLOCATE);
    if (!raster)
    {
        back->Release();
        swapChain->Release();
        return 0;
    }
    const VnD3D9ReverseRow row = _vnD3D9RasterReverseRow(desc.Format);
    raster->width = static_cast<VnInt32>(desc.Width);
    raster->height = static_cast<VnInt32>(desc.Height);
    // Target choice compares these two with the client area to notice a resized window.
    raster->lockedWidth0 = raster->width;
    raster->lockedHeight0 = raster->height;
    raster->depth = row.bits;
    // The raster keeps the high byte of the engine format: 0x0500 is stored as 0x05.
    raster->format = static_cast<VnUInt8>(row.engineFormat >> 8);
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    ext->texture = back;
    ext->alpha = row.alpha;
    ext->d3dFormat = desc.Format;
    ext->swapChain = swapChain;
    ext->window = window;
    camera->frameBuffer = raster;
    camera->zBuffer = VnRasterCreate(raster->width, raster->height, 0, vnRASTERTYPEZBUFFER);
    // Drops the local reference; ext->texture still points at the back buffer, which belongs to
    // the swap chain held in ext->swapChain.
    back->Release();
    return 1;
}
