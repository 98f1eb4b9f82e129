// The Direct3D 9 device driver behind the engine instance: the device system
// handler (open, modes, start, stop), the release and restore sequence around
// IDirect3DDevice9::Reset, and the cached device state through which every
// module sets declarations, shaders, streams, indices, render targets,
// transforms and lights (each setter skips the call when nothing changed).
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/bamatrix.h"

struct VnRaster;
struct VnBBox;
struct VnCamera;
struct VnSphere;

// One entry of the mode list. The first four words are a D3DDISPLAYMODE.
struct VnD3D9DisplayMode
{
    VnUInt32 width;
    VnUInt32 height;
    VnUInt32 refreshRate;
    D3DFORMAT format;
    VnUInt32 flags;  // bit 0 exclusive full screen; 0 the windowed desktop mode
};

// A vertex stream of instanced data (16 bytes of payload).
struct VpD3D9VertexStream
{
    IDirect3DVertexBuffer9 *vertexBuffer;
    VnUInt32 offset;        // bytes into a shared static buffer
    VnUInt32 stride;
    VnUInt16 elementFlags;  // element groups in this stream: 2 positions, 4 normals, 8 prelit, 0x10 << i set i
    VnUInt8 staticBuffer;   // 1: space in a shared static buffer; 0: a dynamic buffer of its own
    VnUInt8 keep;           // 1: a dynamic buffer outlives the data it belongs to
};

typedef void (*VnD3D9DeviceRestoreCallBack)();

// ---- Driver context (shared with the camera, raster and pipeline code) ------
extern IDirect3D9 *_vnD3D9Object;
extern IDirect3DDevice9 *_vnD3D9Device;
extern HWND _vnD3D9DeviceWindow;
extern VnUInt32 _vnD3D9Adapter;
extern VnBool _vnD3D9DeviceStarted;
extern VnBool _vnD3D9InScene;
extern IDirect3DSurface9 *_vnD3D9BackBufferSurface;    // device-owned, no reference held
extern IDirect3DSurface9 *_vnD3D9DepthStencilSurface;  // device-owned, no reference held
extern VnBool _vnD3D9HasStencil;
extern VnInt32 _vnD3D9ZBufferDepth;

// The "nothing known" value of the declaration, shader, index and stream
// caches: the next set always reaches the device.
template <typename T>
inline T *_vnD3D9CacheUnknown()
{
    return reinterpret_cast<T *>(~static_cast<uintptr_t>(0));
}

// Caches shared with the pipelines (compare, then set the device and the cache).
extern IDirect3DVertexDeclaration9 *_vnD3D9LastVertexDeclarationUsed;
extern IDirect3DVertexShader9 *_vnD3D9LastVertexShaderUsed;
extern IDirect3DPixelShader9 *_vnD3D9LastPixelShaderUsed;
extern IDirect3DIndexBuffer9 *_vnD3D9LastIndexBufferUsed;

// ---- The device system handler ---------------------------------------------
VnInt32 _vnD3D9DeviceSystem(VnInt32 request, void *out, void *in, VnInt32 number);
VnInt32 _vnD3D9DeviceStandards(void *table, void *unused, VnInt32 count);
const VnDevice *_vnD3D9DeviceBlock();

VnBool VnD3D9DeviceSupportsDXT();
const D3DCAPS9 *VnD3D9GetCaps();
// Takes declaration types out of the engine's copy of the caps (until the
// next start), for devices whose shaders cannot read them.
void _vnD3D9CapsClearDeclTypes(DWORD types);
// A filter every read of the device's caps passes through (null: none),
// for tools and tests that stand in for a weaker device; set it before the
// engine starts.
void _vnD3D9SetCapsFilter(void (*filter)(D3DCAPS9 *caps));
// Reads the device's caps again (through the filter, keeping the cleared
// declaration types); 0 without a device object.
VnBool _vnD3D9RefreshCaps();
void VnD3D9SetDeviceRestoreCallBack(VnD3D9DeviceRestoreCallBack callback);
VnD3D9DeviceRestoreCallBack VnD3D9GetDeviceRestoreCallBack();

// The presentation parameters kept for every Reset (callers adjust them
// before _vnD3D9DeviceReset) and the depth of the back-buffer format.
D3DPRESENT_PARAMETERS *_vnD3D9GetPresentParameters();
VnInt32 _vnD3D9GetBackBufferDepth();
// The current mode and its depth.
const VnD3D9DisplayMode *_vnD3D9GetCurrentMode();
VnInt32 _vnD3D9GetCurrentModeDepth();
// The window-resize path gives the current mode the new client size; a
// lost device that comes back on another desktop format takes that format
// for the mode (and its depth) and for the back buffer (and its depth).
void _vnD3D9SetCurrentModeSize(VnUInt32 width, VnUInt32 height);
void _vnD3D9SetCurrentModeFormat(D3DFORMAT format);
void _vnD3D9SetBackBufferFormat(D3DFORMAT format);

// Depth of a display format (32, 16, or 0 for formats the engine cannot show)
// and its default raster format.
VnInt32 _vnD3D9FormatDepth(D3DFORMAT format);
VnInt32 _vnD3D9FormatRasterFormat(D3DFORMAT format);

// Releases every default-pool resource before a reset.
void _vnD3D9DeviceReleaseVideoMemory();
// Release, Reset with the kept parameters, and after a successful Reset the
// restore steps and the restore callback (once; never after a failed Reset).
// 1 when the reset and every restore step succeeded.
VnBool _vnD3D9DeviceReset();
// The parts of that sequence: Reset alone (the caller released first), and
// the restore steps with the callback, for a successful Reset.
VnBool _vnD3D9DeviceResetOnly();
VnBool _vnD3D9DeviceRestore();
// What IDirect3DDevice9::Reset answered in the last reset sequence.
HRESULT _vnD3D9DeviceLastResetResult();

// ---- Cached device state -------------------------------------------------------
void VnD3D9SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration);
// Sets a flexible vertex format (cached) and forgets the cached declaration.
void VnD3D9SetFVF(DWORD fvf);
void VnD3D9SetVertexShader(IDirect3DVertexShader9 *shader);
void VnD3D9SetPixelShader(IDirect3DPixelShader9 *shader);
void VnD3D9SetIndices(IDirect3DIndexBuffer9 *buffer);
void VnD3D9SetStreamSource(VnUInt32 stream, IDirect3DVertexBuffer9 *buffer, VnUInt32 offset,
                           VnUInt32 stride);
void VnD3D9SetStreams(const VpD3D9VertexStream *streams, VnBool useOffsets);
VnBool VnD3D9SetRenderTarget(VnUInt32 index, IDirect3DSurface9 *surface);
VnBool VnD3D9SetRenderTargetFromRaster(VnUInt32 index, VnRaster *raster);
void VnD3D9SetDepthStencilSurface(IDirect3DSurface9 *surface);

// The engine's only draw calls: the queued render states go first.
void VnD3D9DrawIndexedPrimitive(D3DPRIMITIVETYPE type, VnInt32 baseVertexIndex, VnUInt32 minIndex,
                                VnUInt32 numVertices, VnUInt32 startIndex, VnUInt32 primitiveCount);
void VnD3D9DrawPrimitive(D3DPRIMITIVETYPE type, VnUInt32 startVertex, VnUInt32 primitiveCount);

constexpr VnUInt32 vnD3D9TRANSFORMSLOTS = 260;
VnBool VnD3D9SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix);
void VnD3D9GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *out);
VnBool VnD3D9SetTransformWorld(const VnMatrix *matrix);

VnBool VnD3D9SetLight(VnUInt32 index, const D3DLIGHT9 *light);
VnBool _vnD3D9LightIsEqual(const D3DLIGHT9 *light, const D3DLIGHT9 *kept);
VnBool VnD3D9EnableLight(VnUInt32 index, VnBool enable);

VnBool VnD3D9CreateIndexBuffer(VnUInt32 indexCount, IDirect3DIndexBuffer9 **out);
VnBool VnD3D9CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                     IDirect3DVertexDeclaration9 **out);
void VnD3D9DeleteVertexDeclaration(IDirect3DVertexDeclaration9 *declaration);
VnBool VnD3D9CreateVertexShader(const VnUInt32 *tokens, IDirect3DVertexShader9 **out);
VnBool VnD3D9CreatePixelShader(const VnUInt32 *tokens, IDirect3DPixelShader9 **out);
void VnD3D9DeleteShader(IUnknown *shader);

// Frustum tests against a camera's six planes (the camera module's layout).
struct VnD3D9FrustumPlane
{
    VnV3d normal;
    VnReal distance;
    VnUInt8 closestX, closestY, closestZ;
};
struct VnD3D9Sphere
{
    VnV3d center;
    VnReal radius;
};
VnBool _vnD3D9PlanesSphereInFrustum(const VnD3D9FrustumPlane planes[6], const VnD3D9Sphere *sphere);
VnBool _vnD3D9PlanesBoxInFrustum(const VnD3D9FrustumPlane planes[6], const VnBBox *box);
// The same against a camera's frustum (rebuilt at each synchronisation):
// 1 when the sphere or box lies wholly inside; 0 otherwise or without a camera.
VnBool VnD3D9CameraSphereInFrustum(const VnCamera *camera, const VnSphere *sphere);
VnBool VnD3D9CameraBoxInFrustum(const VnCamera *camera, const VnBBox *box);

// Cache resets (device start, release before a reset).
void _vnD3D9ResetShaderStreamCache();
VnBool _vnD3D9ResetTransformCache();
void _vnD3D9DropLights();
// Re-sends every kept light after a reset; 0 when the last LightEnable failed.
VnBool _vnD3D9RestoreLights();
// Frees the transform cache's matrices and their free list (device stop).
void _vnD3D9DestroyTransformCache();
// Releases every declaration of the cache to no references and frees the cache.
void _vnD3D9DestroyDeclarationCache();
