// Helpers shared by the files of the Direct3D 9 layer; not part of its interface.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/d3d9/d3d9log.h"

namespace d3d9
{

template <typename T> uint64_t toArg(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return D3d9ArgPtr((const void *)value);
    else if constexpr (std::is_floating_point_v<T>)
        return D3d9ArgFloat((float)value);
    else if constexpr (std::is_same_v<T, std::nullptr_t>)
        return 0;
    else
        return (uint64_t)value;
}

template <typename... A> D3d9LoggedCall logCall(const char *name, const void *object, A... args)
{
    const uint64_t values[] = {toArg(args)..., 0};
    return D3d9LogBegin(name, object, (uint32_t)sizeof...(A), values);
}

// Runs the work unless an injected failure replaces it; records the result.
template <typename F> HRESULT finish(const D3d9LoggedCall &call, F &&work)
{
    if (FAILED(call.injected))
        return D3d9LogEnd(call, call.injected);
    return D3d9LogEnd(call, work());
}

void logLine(const char *text);
void setLog(void (*log)(const char *));

// Surface helpers.
IDirect3DSurface9 *newSurface(IDirect3DDevice9 *device, UINT width, UINT height, D3DFORMAT format,
                              DWORD usage, D3DPOOL pool);
void resizeSurface(IDirect3DSurface9 *surface, UINT width, UINT height, D3DFORMAT format);
bool rectInside(const RECT &r, UINT width, UINT height);
RECT wholeRect(const IDirect3DSurface9 *surface);
bool isRenderTarget(const IDirect3DSurface9 *surface);
bool isDefaultPoolObject(const IUnknown *object);
// Puts an object the device made into its books (and the backend's).
HRESULT registerObject(IDirect3DDevice9 *device, IUnknown *object);

} // namespace d3d9
