// Reference counting and the resources of the Direct3D 9 layer: surfaces,
// textures, buffers, declarations, shaders and swap chains.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9internal.h"

using d3d9::finish;
using d3d9::logCall;

namespace d3d9
{

namespace
{
// Keeps the reference counts of the layer's objects and the CPU memory behind surfaces and
// buffers. Public methods log themselves and leave the work to small helpers; texture methods find
// a surface with surfaceAt and share lockSurface, unlockSurface and handLevel. Written data
// reaches the backend on unlock, not on lock. registerObject counts a new object on its device,
// and destroyObject takes it off again and tells the device, which may finish once it was released
// and nothing else lives. The log target below is shared by the process.
void (*g_log)(const char *) = nullptr;
}

void logLine(const char *text)
{
    // A custom function gets the bare text; the prefix and the line break are added for stderr
    // alone.
    if (g_log)
    {
        g_log(text);
        return;
    }
    fprintf(stderr, "d3d9: %s\n", text);
}

void setLog(void (*log)(const char *))
{
    g_log = log;
}

// The surface is not reported to the backend or counted on the device here. That is the caller's
// part, after it has set the fields that decide ownership.
IDirect3DSurface9 *newSurface(IDirect3DDevice9 *device, UINT width, UINT height, D3DFORMAT format,
                              DWORD usage, D3DPOOL pool)
{
    auto *s = new IDirect3DSurface9(device);
    s->usage = usage;
    s->pool = pool;
    resizeSurface(s, width, height, format);
    return s;
}

void resizeSurface(IDirect3DSurface9 *surface, UINT width, UINT height, D3DFORMAT format)
{
    surface->format = format;
    surface->width = width;
    surface->height = height;
    // Pitch and row count depend on the format, so the size in bytes is taken from them and not
    // from width times height. For block-compressed formats a row is a row of blocks.
    surface->pitch = D3d9RowPitch(format, width);
    surface->rows = D3d9RowCount(format, height);
    // Old contents are dropped and the memory reads as zero. A pointer from an earlier lock may
    // dangle afterwards, because the vector can move its storage.
    surface->data.assign((size_t)surface->pitch * surface->rows, 0);
}

bool rectInside(const RECT &r, UINT width, UINT height)
{
    // Right and bottom are exclusive, so {0, 0, 64, 64} fits a 64x64 surface, and an empty
    // rectangle is refused. The casts come after the signed tests, which already rule out a
    // negative right or bottom.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           (UINT)r.right <= width && (UINT)r.bottom <= height;
}

RECT wholeRect(const IDirect3DSurface9 *surface)
{
    return {0, 0, (LONG)surface->width, (LONG)surface->height};
}

bool isRenderTarget(const IDirect3DSurface9 *surface)
{
    return surface && (surface->usage & D3DUSAGE_RENDERTARGET) != 0;
}

// Tells whether the object counts in liveDefaultPool. It is asked once on registration and once on
// destruction, so pool, deviceOwned and container must not change in between, or the count drifts.
bool isDefaultPoolObject(const IUnknown *object)
{
    switch (object->kind)
    {
    case D3d9Kind::SwapChain:
        return true;
    case D3d9Kind::Surface:
    case D3d9Kind::Texture:
    case D3d9Kind::CubeTexture:
    case D3d9Kind::VertexBuffer:
    case D3d9Kind::IndexBuffer:
        // The device's own surfaces are left out, and so are those inside a container, which is
        // counted in their place.
        return !object->deviceOwned && !object->container &&
               static_cast<const IDirect3DResource9 *>(object)->pool == D3DPOOL_DEFAULT;
    default:
        return false;
    }
}

HRESULT registerObject(IDirect3DDevice9 *device, IUnknown *object)
{
    const HRESULT hr = device->backend->objectCreated(object);
    if (FAILED(hr))
    {
        // The backend hears of the destruction even though it refused the object, so it can drop
        // whatever it had set up. The object is deleted, so the caller must not use its pointer
        // after a failure; the counters were not touched yet.
        device->backend->objectDestroyed(object);
        delete object;
        return hr;
    }
    // Raised only after the backend accepted the object; destroyObject lowers both counters again.
    ++device->liveObjects;
    if (isDefaultPoolObject(object))
        ++device->liveDefaultPool;
    return D3D_OK;
}

} // namespace d3d9

void D3d9SetLogFunction(void (*log)(const char *line))
{
    d3d9::setLog(log);
}

namespace
{

void destroyObject(IUnknown *object)
{
    // The Direct3D object belongs to no device, and its destructor deletes the backend.
    if (object->kind == D3d9Kind::Direct3D)
    {
        delete object;
        return;
    }
    if (object->kind == D3d9Kind::Device)
    {
        // The device is not deleted here, because surviving resources still point to it and reach
        // it through their own destruction.
        auto *device = static_cast<IDirect3DDevice9 *>(object);
        device->released = true;
        device->unbindAll();
        device->objectDestroyed(nullptr); // finishes the device when nothing else lives
        return;
    }
    // Both values are read before the delete, as they come from the object itself.
    IDirect3DDevice9 *device = object->device;
    const bool defaultPool = d3d9::isDefaultPoolObject(object);
    // Told while the object is still intact, so the backend can look at its fields.
    device->backend->objectDestroyed(object);
    delete object;
    // The counters are lowered before objectDestroyed, which may finish the device, so the device
    // must not be touched after that call. The tests against zero keep the counters from going
    // below it.
    if (defaultPool && device->liveDefaultPool > 0)
        --device->liveDefaultPool;
    if (device->liveObjects > 0)
        --device->liveObjects;
    // The object is already gone, so this pointer can serve as an identity only and must not be
    // followed.
    device->objectDestroyed(object);
}

} // namespace

// ---- IUnknown ---------------------------------------------------------------
IUnknown::~IUnknown() = default;

ULONG IUnknown::AddRef()
{
    // A contained object has no count of its own: the call goes on to its container, and the log
    // shows the container as the object.
    if (container)
        return container->AddRef();
    const D3d9LoggedCall c = logCall("AddRef", this);
    ++refs;
    D3d9LogEnd(c, (HRESULT)refs);
    return refs;
}

ULONG IUnknown::Release()
{
    if (container)
        return container->Release();
    const D3d9LoggedCall c = logCall("Release", this);
    if (refs == 0)
    {
        // Only objects the device owns can be at zero and still be reachable.
        d3d9::logLine("Release of an object that holds no reference");
        D3d9LogEnd(c, 0);
        return 0;
    }
    --refs;
    // Kept in a local because destroyObject may delete this object. The log record is closed first
    // for the same reason, and so stands ahead of whatever the destruction logs.
    const ULONG left = refs;
    D3d9LogEnd(c, (HRESULT)left);
    // Objects owned by the device stay alive at zero and can be handed out again.
    if (left == 0 && !deviceOwned)
        destroyObject(this);
    return left;
}

// ---- Resources -----------------------------------------------------------------
namespace
{

HRESULT handDevice(IDirect3DDevice9 *device, IDirect3DDevice9 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = device;
    // AddRef logs itself, so a successful GetDevice leaves an AddRef record for the device as well
    // as its own.
    device->AddRef();
    return D3D_OK;
}

} // namespace

HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9 **out)
{
    return finish(logCall("GetDevice", this, out),
                  [&] { return handDevice(device, out); });
}

D3DRESOURCETYPE IDirect3DResource9::GetType() const
{
    switch (kind)
    {
    case D3d9Kind::Texture:
        return D3DRTYPE_TEXTURE;
    case D3d9Kind::CubeTexture:
        return D3DRTYPE_CUBETEXTURE;
    case D3d9Kind::VertexBuffer:
        return D3DRTYPE_VERTEXBUFFER;
    case D3d9Kind::IndexBuffer:
        return D3DRTYPE_INDEXBUFFER;
    // Surfaces take this branch, as would any kind added later without a case of its own.
    default:
        return D3DRTYPE_SURFACE;
    }
}

// ---- Surfaces -------------------------------------------------------------------
namespace
{

HRESULT lockSurface(IDirect3DSurface9 *s, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags)
{
    // A surface holds one lock at a time; a second one fails until the first is released.
    if (!locked || s->locked)
        return D3DERR_INVALIDCALL;
    if (!s->lockable)
        return D3DERR_INVALIDCALL;
    // No rectangle means the whole surface, which then passes through the same bounds test.
    const RECT r = rect ? *rect : d3d9::wholeRect(s);
    if (!d3d9::rectInside(r, s->width, s->height))
        return D3DERR_INVALIDCALL;
    const D3d9FormatInfo info = D3d9GetFormatInfo(s->format);
    size_t offset = 0;
    if (info.blockBytes)
    {
        // Compressed data is addressed in blocks of 4x4 texels, so a lock has to start on a block
        // corner. For a 64-texel-wide DXT1 surface with a pitch of 128 and 8 bytes per block, left
        // 8 and top 4 give 1 * 128 + 2 * 8 = 144.
        if ((r.left % 4) || (r.top % 4))
            return D3DERR_INVALIDCALL;
        offset = (size_t)(r.top / 4) * s->pitch + (size_t)(r.left / 4) * info.blockBytes;
    }
    else
    {
        // With 32 bits per pixel and a pitch of 256, left 3 and top 2 give 2 * 256 + 3 * 4 = 524.
        offset = (size_t)r.top * s->pitch + (size_t)r.left * (info.bitsPerPixel / 8);
    }
    // Comes after all the checks, so a refused lock is not seen by the backend, and before the
    // pointer is handed out, so the backend can act on the memory first.
    s->device->backend->surfaceWillLock(s, flags);
    s->locked = true;
    // Remembered for unlockSurface, which gets no arguments of its own and passes both on to the
    // backend.
    s->lockFlags = flags;
    s->lockRect = r;
    locked->Pitch = (INT)s->pitch;
    locked->pBits = s->data.data() + offset;
    return D3D_OK;
}

HRESULT unlockSurface(IDirect3DSurface9 *s)
{
    if (!s->locked)
        return D3DERR_INVALIDCALL;
    s->locked = false;
    // Copied before the field is cleared, because the flags decide whether there is anything to
    // report.
    const DWORD flags = s->lockFlags;
    s->lockFlags = 0;
    // A read-only lock promised no changes, so the backend has nothing to take over.
    if (!(flags & D3DLOCK_READONLY))
        s->device->backend->surfaceUnlocked(s, s->lockRect, flags);
    return D3D_OK;
}

void describe(const IDirect3DSurface9 *s, D3DSURFACE_DESC *desc)
{
    desc->Format = s->format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = s->usage;
    desc->Pool = s->pool;
    desc->MultiSampleType = s->multiSample;
    desc->MultiSampleQuality = s->multiSampleQuality;
    desc->Width = s->width;
    desc->Height = s->height;
}

HRESULT describeLevel(const IDirect3DSurface9 *s, D3DSURFACE_DESC *desc)
{
    // The surface is null when surfaceAt was asked for a level or face that does not exist.
    if (!s || !desc)
        return D3DERR_INVALIDCALL;
    describe(s, desc);
    return D3D_OK;
}

// A level or face of a texture, handed out with a reference that counts on
// its texture (the surfaces share their texture's count).
HRESULT handLevel(IDirect3DBaseTexture9 *texture, IDirect3DSurface9 *level,
                  IDirect3DSurface9 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = level;
    // The caller's pointer has been set to null by now, so a missing level leaves no stale value
    // behind.
    if (!level)
        return D3DERR_INVALIDCALL;
    // Raised directly and not through AddRef, so the log holds no extra record. The matching
    // Release on the level goes through its container back to the texture.
    ++texture->refs;
    return D3D_OK;
}

} // namespace

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags)
{
    return finish(logCall("LockRect", this, locked, rect, flags),
                  [&] { return lockSurface(this, locked, rect, flags); });
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    return finish(logCall("UnlockRect", this), [&] { return unlockSurface(this); });
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC *desc)
{
    return finish(logCall("GetDesc", this, desc),
                  [&]
                  {
                      if (!desc)
                          return D3DERR_INVALIDCALL;
                      describe(this, desc);
                      return D3D_OK;
                  });
}

// ---- Textures ---------------------------------------------------------------------
IDirect3DBaseTexture9::~IDirect3DBaseTexture9()
{
    // The texture owns its surfaces. They were not counted on the device separately, so they are
    // simply deleted.
    for (IDirect3DSurface9 *s : surfaces)
        delete s;
}

IDirect3DSurface9 *IDirect3DBaseTexture9::surfaceAt(UINT face, UINT lvl) const
{
    // Out-of-range input gives null, which the callers turn into D3DERR_INVALIDCALL.
    if (face >= faces || lvl >= levelCount)
        return nullptr;
    // Surfaces are stored face by face, each with all its levels: with 7 levels, face 2 at level 3
    // is entry 2 * 7 + 3 = 17.
    return surfaces[(size_t)face * levelCount + lvl];
}

void IDirect3DBaseTexture9::GenerateMipSubLevels()
{
    const D3d9LoggedCall c = logCall("GenerateMipSubLevels", this);
    D3d9LogEnd(c, D3D_OK);
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT lvl, IDirect3DSurface9 **out)
{
    return finish(logCall("GetSurfaceLevel", this, lvl, out),
                  [&] { return handLevel(this, surfaceAt(0, lvl), out); });
}

HRESULT IDirect3DTexture9::LockRect(UINT lvl, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags)
{
    return finish(logCall("LockRect", this, lvl, locked, rect, flags),
                  [&]
                  {
                      IDirect3DSurface9 *s = surfaceAt(0, lvl);
                      // Calls the helper and not the surface's own LockRect, so the log holds one
                      // record, made on the texture.
                      return s ? lockSurface(s, locked, rect, flags) : D3DERR_INVALIDCALL;
                  });
}

HRESULT IDirect3DTexture9::UnlockRect(UINT lvl)
{
    return finish(logCall("UnlockRect", this, lvl),
                  [&]
                  {
                      IDirect3DSurface9 *s = surfaceAt(0, lvl);
                      return s ? unlockSurface(s) : D3DERR_INVALIDCALL;
                  });
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT lvl, D3DSURFACE_DESC *desc)
{
    return finish(logCall("GetLevelDesc", this, lvl, desc),
                  [&] { return describeLevel(surfaceAt(0, lvl), desc); });
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT lvl,
                                                 IDirect3DSurface9 **out)
{
    return finish(logCall("GetCubeMapSurface", this, face, lvl, out),
                  [&] { return handLevel(this, surfaceAt(face, lvl), out); });
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, UINT lvl, D3DLOCKED_RECT *locked,
                                        const RECT *rect, DWORD flags)
{
    return finish(logCall("LockRect", this, face, lvl, locked, rect, flags),
                  [&]
                  {
                      IDirect3DSurface9 *s = surfaceAt(face, lvl);
                      return s ? lockSurface(s, locked, rect, flags) : D3DERR_INVALIDCALL;
                  });
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT lvl)
{
    return finish(logCall("UnlockRect", this, face, lvl),
                  [&]
                  {
                      IDirect3DSurface9 *s = surfaceAt(face, lvl);
                      return s ? unlockSurface(s) : D3DERR_INVALIDCALL;
                  });
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(UINT lvl, D3DSURFACE_DESC *desc)
{
    // Face 0 answers for all six, since the faces of a cube map have equal sizes at each level.
    return finish(logCall("GetLevelDesc", this, lvl, desc),
                  [&] { return describeLevel(surfaceAt(0, lvl), desc); });
}

// ---- Buffers -----------------------------------------------------------------------
HRESULT D3d9Buffer::Lock(UINT offset, UINT length, void **out, DWORD flags)
{
    return finish(
        logCall("Lock", this, offset, length, out, flags),
        [&]
        {
            if (!out)
                return D3DERR_INVALIDCALL;
            *out = nullptr;
            // An offset equal to the size is accepted and gives an empty lock.
            if (offset > size)
                return D3DERR_INVALIDCALL;
            // Length 0 means the rest of the buffer: offset 40 in a buffer of 100 bytes locks 60.
            if (length == 0)
                length = size - offset;
            // Added in 64 bits, because a 32-bit sum could wrap round and slip under the size.
            if ((uint64_t)offset + length > size)
                return D3DERR_INVALIDCALL; // a lock past the end would hand out foreign memory
            if (!(flags & D3DLOCK_READONLY) && length > 0)
            {
                // Equal ends mean that nothing is dirty yet. Further locks widen the range to
                // cover both, gaps included: [10, 20) and [40, 50) become [10, 50).
                if (dirtyEnd == dirtyBegin)
                {
                    dirtyBegin = offset;
                    dirtyEnd = offset + length;
                }
                else
                {
                    dirtyBegin = std::min(dirtyBegin, offset);
                    dirtyEnd = std::max(dirtyEnd, offset + length);
                }
            }
            // Unlike surfaces, buffers may be locked several times over; each Lock needs its
            // Unlock. Only the flags of the latest lock are kept.
            ++lockCount;
            lastLockFlags = flags;
            *out = data.data() + offset;
            return D3D_OK;
        });
}

HRESULT D3d9Buffer::Unlock()
{
    return finish(logCall("Unlock", this),
                  [&]
                  {
                      if (lockCount == 0)
                          return D3DERR_INVALIDCALL;
                      // The backend gets the combined range once, at the last Unlock. If every
                      // lock was read-only the range is empty and no report is made.
                      if (--lockCount == 0 && dirtyEnd > dirtyBegin)
                      {
                          device->backend->bufferUnlocked(this, dirtyBegin, dirtyEnd,
                                                          lastLockFlags);
                          // Back to the empty state, so the next lock starts a range of its own.
                          dirtyBegin = dirtyEnd = 0;
                      }
                      return D3D_OK;
                  });
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC *desc)
{
    return finish(logCall("GetDesc", this, desc),
                  [&]
                  {
                      if (!desc)
                          return D3DERR_INVALIDCALL;
                      *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, size, fvf};
                      return D3D_OK;
                  });
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC *desc)
{
    return finish(logCall("GetDesc", this, desc),
                  [&]
                  {
                      if (!desc)
                          return D3DERR_INVALIDCALL;
                      *desc = {format, D3DRTYPE_INDEXBUFFER, usage, pool, size};
                      return D3D_OK;
                  });
}

// ---- Declarations and shaders ---------------------------------------------------------
HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9 *out, UINT *count)
{
    return finish(logCall("GetDeclaration", this, out, count),
                  [&]
                  {
                      if (!count)
                          return D3DERR_INVALIDCALL;
                      const UINT n = (UINT)elements.size();
                      // A null out makes this a pure size query. With out given, a count of 0 is
                      // taken as no room stated and all n elements are copied.
                      if (out)
                      {
                          // The platform does not take a room count here; ours refuses to overrun a
                          // caller that states a smaller room.
                          if (*count != 0 && *count < n)
                              return D3DERR_INVALIDCALL;
                          std::copy(elements.begin(), elements.end(), out);
                      }
                      *count = n;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DVertexDeclaration9::GetDevice(IDirect3DDevice9 **out)
{
    return finish(logCall("GetDevice", this, out),
                  [&] { return handDevice(device, out); });
}

HRESULT D3d9Shader::GetFunction(void *out, UINT *bytes)
{
    return finish(logCall("GetFunction", this, out, bytes),
                  [&]
                  {
                      if (!bytes)
                          return D3DERR_INVALIDCALL;
                      // Counted in bytes, not tokens: 10 tokens need 40. Callers can ask with a
                      // null out first and then come back with enough room; when the room is too
                      // small, their count stays unchanged.
                      const UINT need = (UINT)(tokens.size() * sizeof(DWORD));
                      if (out)
                      {
                          if (*bytes < need)
                              return D3DERR_INVALIDCALL;
                          memcpy(out, tokens.data(), need);
                      }
                      *bytes = need;
                      return D3D_OK;
                  });
}

HRESULT D3d9Shader::GetDevice(IDirect3DDevice9 **out)
{
    return finish(logCall("GetDevice", this, out),
                  [&] { return handDevice(device, out); });
}

// ---- Swap chains --------------------------------------------------------------------------
IDirect3DSwapChain9::~IDirect3DSwapChain9()
{
    // The swap chain owns its back buffer, which hands its references on to the chain and so
    // cannot outlive it.
    delete backBuffer;
}

HRESULT IDirect3DSwapChain9::Present(const RECT *source, const RECT *dest, HWND destWindow,
                                     const void *dirtyRegion, DWORD flags)
{
    return finish(logCall("Present", this, source, dest, destWindow, dirtyRegion, flags),
                  [&]
                  {
                      // Any lost state other than 0 stops the frame before the backend sees it.
                      if (device->lostState != 0)
                          return D3DERR_DEVICELOST;
                      return device->backend->present(device, this, source, dest, destWindow);
                  });
}

HRESULT IDirect3DSwapChain9::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type,
                                           IDirect3DSurface9 **out)
{
    return finish(logCall("GetBackBuffer", this, index, type, out),
                  [&]
                  {
                      if (!out)
                          return D3DERR_INVALIDCALL;
                      *out = nullptr;
                      // A count of 0 is treated as 1. With two back buffers, indices 0 and 1 both
                      // pass and both return the same surface, since the chain keeps a single one.
                      if (index >= std::max(params.BackBufferCount, 1u) ||
                          type != D3DBACKBUFFER_TYPE_MONO)
                          return D3DERR_INVALIDCALL;
                      *out = backBuffer;
                      ++refs; // the buffer counts on its swap chain
                      return D3D_OK;
                  });
}

HRESULT IDirect3DSwapChain9::GetPresentParameters(D3DPRESENT_PARAMETERS *out)
{
    return finish(logCall("GetPresentParameters", this, out),
                  [&]
                  {
                      if (!out)
                          return D3DERR_INVALIDCALL;
                      *out = params;
                      return D3D_OK;
                  });
}
