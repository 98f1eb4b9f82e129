// The device of the Direct3D 9 layer: state, resources, drawing and reset.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9internal.h"
#include "platform/d3d9/d3d9shader.h"

using d3d9::finish;
using d3d9::logCall;

namespace d3d9
{
// Implements the Direct3D 9 device: calls are logged, check their arguments, then change the
// shared `state` or hand real work to `backend`. Set calls store values and take references
// through bind, and the draw calls later read that state to check their ranges before
// backend->draw. Create calls fill an object, pass it to registerObject and give it to the caller
// only on success. Reset unbinds everything, resizes the device's own surfaces, restores the
// defaults and informs the backend, in that order. The device deletes itself in objectDestroyed,
// once the application has released it and no live object is left.
HRESULT settleDeviceParameters(IDirect3D9 *d3d, UINT adapter, HWND window,
                               D3DPRESENT_PARAMETERS *p);
}

namespace
{

DWORD floatBits(float f)
{
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

// Value initialisation zeroes the sixteen elements first, so setting the diagonal is enough.
// resetState writes this matrix to the whole transform array.
D3DMATRIX identity()
{
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Puts an object, or null, into a state slot, where the slot owns one reference. The new object
// gains its reference before the old one loses its own, and binding the same object again leaves
// the count as it was.
template <typename T> void bind(T *&slot, T *object)
{
    if (slot == object)
        return;
    if (object)
        object->AddRef();
    // The slot is overwritten before the old object is released, because that release may be the
    // last one and run destruction code. Anything that looks at the device state during it then
    // finds the new binding, not a dying object.
    T *old = slot;
    slot = object;
    if (old)
        old->Release();
}

// Hands a bound object (or null) to the caller with a reference of its own.
template <typename T> HRESULT getBound(T *bound, T **out)
{
    // An empty slot counts as success here: the caller gets D3D_OK and a null pointer.
    // GetRenderTarget and GetDepthStencilSurface do not use this helper, because they answer
    // D3DERR_NOTFOUND in that case.
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = bound;
    if (bound)
        bound->AddRef();
    return D3D_OK;
}

// Shader constant registers, four floats each, in a bank of N.
template <size_t N>
HRESULT setConstants(float (&bank)[N][4], UINT start, const float *data, UINT count)
{
    // The sum is taken in 64 bits, since start 0xFFFFFFFF plus count 2 would wrap to 1 in 32 bits
    // and pass. For a bank of 256 registers, start 250 with count 6 ends exactly at 256 and is
    // accepted; count 7 is refused before anything is written.
    if (!data || (uint64_t)start + count > N)
        return D3DERR_INVALIDCALL;
    memcpy(bank[start], data, (size_t)count * 4 * sizeof(float));
    return D3D_OK;
}

// Mirror of setConstants with the same range rule. `count` is in registers, not floats, so the
// caller's array must hold count * 4 floats: 2 registers copy 32 bytes.
template <size_t N>
HRESULT getConstants(const float (&bank)[N][4], UINT start, float *data, UINT count)
{
    if (!data || (uint64_t)start + count > N)
        return D3DERR_INVALIDCALL;
    memcpy(data, bank[start], (size_t)count * 4 * sizeof(float));
    return D3D_OK;
}

// Fills the array that is indexed directly by the D3DRS_ number. States not named below stay 0
// from the first fill, which is FALSE for switches such as alpha blending and fog. `depth` says
// whether the device has an automatic depth surface, so resetState must run after that surface has
// been created or removed.
void defaultRenderStates(DWORD *rs, bool depth)
{
    std::fill(rs, rs + D3D9_RENDER_STATES, 0u);
    rs[D3DRS_ZENABLE] = depth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // From here on, float-valued states go through floatBits while enum, mask and flag states are
    // stored as plain integers. A state added to this list must follow the same split, or a reader
    // will misinterpret it.
    rs[D3DRS_FOGSTART] = floatBits(0.0f);
    rs[D3DRS_FOGEND] = floatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = floatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = floatBits(1.0f);
    rs[D3DRS_POINTSCALE_A] = floatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_POINTSIZE_MAX] = floatBits(64.0f);
    // One bit per channel: red, green, blue and alpha may be written. The three further render
    // targets get the same mask below in states of their own.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[172] = 3;               // POSITIONDEGREE: cubic
    rs[173] = 1;               // NORMALDEGREE: linear
    rs[178] = floatBits(1.0f); // MINTESSELLATIONLEVEL
    rs[179] = floatBits(1.0f); // MAXTESSELLATIONLEVEL
    rs[183] = floatBits(1.0f); // ADAPTIVETESS_W
    rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_COLORWRITEENABLE1] = 0xF;
    rs[D3DRS_COLORWRITEENABLE2] = 0xF;
    rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
}

// Stage 0 multiplies the texture colour with the incoming colour and takes its alpha from the
// texture. The later stages start with DISABLE, which ends the cascade at stage 1 until the
// application sets an operation there.
void defaultStageStates(DWORD (*ts)[D3D9_STAGE_STATES])
{
    for (UINT s = 0; s < D3D9_MAX_STAGES; ++s)
    {
        DWORD *t = ts[s];
        std::fill(t, t + D3D9_STAGE_STATES, 0u);
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set of its own number: stage 2 starts with set
        // 2. This is the one argument default that differs from stage to stage.
        t[D3DTSS_TEXCOORDINDEX] = s;
        t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
}

// Gives the samplers wrapped addressing, point filtering and no mipmapping. The D3DSAMP_ numbers
// start at 1, so entry 0 of a row stays 0, and SetSamplerState refuses that number.
void defaultSamplerStates(DWORD (*ss)[D3D9_SAMPLER_STATES])
{
    for (UINT s = 0; s < D3D9_MAX_SAMPLERS; ++s)
    {
        DWORD *t = ss[s];
        std::fill(t, t + D3D9_SAMPLER_STATES, 0u);
        t[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        t[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        t[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        t[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        t[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        t[D3DSAMP_MAXANISOTROPY] = 1;
    }
}

// The light that LightEnable installs at an index for which SetLight was not called: white,
// directional and shining along +z. The nonzero Type also marks the entry as set for GetLight and
// GetLightEnable.
D3DLIGHT9 defaultLight()
{
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    l.Direction = {0.0f, 0.0f, 1.0f};
    return l;
}

// Tells whether a resource with this usage may live in the pool. Targets and depth surfaces need
// the default pool, and dynamic resources may be anywhere but the managed pool. The target test
// comes first, so a dynamic render target in system memory is refused although a dynamic texture
// there is fine.
bool poolAllowsUsage(D3DPOOL pool, DWORD usage)
{
    if (pool > D3DPOOL_SCRATCH)
        return false;
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return pool == D3DPOOL_DEFAULT;
    if (usage & D3DUSAGE_DYNAMIC)
        return pool != D3DPOOL_MANAGED;
    return true;
}

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32. Zero
// is tested separately, because it would pass the bit test too.
bool isPow2(UINT v)
{
    return v && !(v & (v - 1));
}

// Counts the levels down to 1x1, halving both sides and holding the shorter one at 1. For 256x64
// the longer side needs eight halvings, so the chain has 9 levels; 5x3 goes to 2x1 and 1x1, which
// makes 3.
UINT fullChain(UINT width, UINT height)
{
    UINT n = 1;
    while (width > 1 || height > 1)
    {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++n;
    }
    return n;
}

// Finds the adapter format that support queries need. A full-screen device derives it from its
// back buffer with the alpha bits turned into unused ones, since a display mode has no alpha:
// A8R8G8B8 gives X8R8G8B8. A windowed device shares the desktop and asks the adapter.
D3DFORMAT displayFormatOf(IDirect3DDevice9 *d)
{
    if (!d->params.Windowed)
    {
        const D3DFORMAT f = d->params.BackBufferFormat;
        return f == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : f == D3DFMT_A1R5G5B5 ? D3DFMT_X1R5G5B5 : f;
    }
    // Zeroed first, so that a query which leaves the mode unfilled yields format 0,
    // D3DFMT_UNKNOWN, rather than leftover stack contents.
    D3DDISPLAYMODE m = {};
    d->backend->adapterDisplayMode(d->adapter, &m);
    return m.Format;
}

// Asks the backend whether the format works for this usage and resource type. Formats the layer
// itself does not know are refused before the backend is asked, and whatever failure code the
// backend gives reaches the application as D3DERR_INVALIDCALL.
HRESULT checkFormat(IDirect3DDevice9 *d, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    if (!D3d9GetFormatInfo(format).known)
        return D3DERR_INVALIDCALL;
    // Only the usages that decide support are passed on.
    const DWORD deciding = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL |
                                    D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DYNAMIC);
    if (FAILED(d->backend->checkDeviceFormat(d->adapter, D3DDEVTYPE_HAL, displayFormatOf(d),
                                             deciding, type, format)))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Builds the levels of a texture (faces x levels surfaces counting on it).
void buildLevels(IDirect3DBaseTexture9 *t, UINT width, UINT height)
{
    // The texture keeps the size of its top level, which UpdateTexture compares between two
    // textures. Pool, usage, format, level count and face count must be set on the texture before
    // this function runs, as the loops below read them.
    t->width = width;
    t->height = height;
    // A default-pool texture can be locked only if it is dynamic; the other pools permit it.
    // Levels with a depth format are excluded further down, whatever the pool.
    const bool lockable = t->pool != D3DPOOL_DEFAULT || (t->usage & D3DUSAGE_DYNAMIC);
    for (UINT f = 0; f < t->faces; ++f)
    {
        UINT w = width, h = height;
        // Surfaces are stored face by face, and within a face from the largest level down. In a
        // cube texture with 3 levels, face 1 level 0 is therefore at position 3. Code that works
        // out a position in `surfaces` depends on this order.
        for (UINT l = 0; l < t->levelCount; ++l)
        {
            // A level inherits just the usage bits that matter to a surface. Automatic mipmap
            // generation, for one, belongs to the texture as a whole and is masked out.
            IDirect3DSurface9 *s = d3d9::newSurface(
                t->device, w, h, t->format,
                t->usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC),
                t->pool);
            s->container = t;
            s->level = l;
            s->face = f;
            s->lockable = lockable && !D3d9IsDepthFormat(t->format);
            t->surfaces.push_back(s);
            // Each side halves with rounding down but stops at 1, matching fullChain. Level 7 of a
            // 256x64 texture is 2x1, where a plain shift of the height would have given 0.
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
    }
}

// Checks a 2D or cube texture request before an object exists, so a refusal has nothing to undo.
// `levels` goes in and out: 0 is replaced by the full chain, or by 1 for automatic mipmaps, and
// the callers store the resolved number as levelCount.
HRESULT textureArguments(IDirect3DDevice9 *d, UINT width, UINT height, UINT *levels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool, D3DRESOURCETYPE type)
{
    if (width == 0 || height == 0 || !poolAllowsUsage(pool, usage))
        return D3DERR_INVALIDCALL;
    if (width > d->caps.MaxTextureWidth || height > d->caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    const UINT full = fullChain(width, height);
    // Asking for more levels than the size has is an error, not clamped: 256x64 accepts up to 9.
    if (*levels > full)
        return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
    {
        // Automatic mipmaps need a pool other than system memory, and a requested count of 0 or 1.
        if (pool == D3DPOOL_SYSTEMMEM || *levels > 1)
            return D3DERR_INVALIDCALL;
        *levels = 1; // the platform exposes one level and makes the others itself
    }
    else if (*levels == 0)
    {
        *levels = full;
    }
    const DWORD texCaps = d->caps.TextureCaps;
    // This test relies on the level count already being resolved. On a device with the conditional
    // cap, a 100x50 2D texture passes with one level, but a request for 0 levels has become 7 by
    // now and is refused. Cube textures do not get the exception.
    if ((texCaps & D3DPTEXTURECAPS_POW2) && (!isPow2(width) || !isPow2(height)))
    {
        const bool conditional = (texCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && *levels == 1 &&
                                 type == D3DRTYPE_TEXTURE;
        if (!conditional)
            return D3DERR_INVALIDCALL;
    }
    if ((texCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height)
        return D3DERR_INVALIDCALL;
    // Scratch textures are not used by the device, so the backend is not asked about them and a
    // format known to the layer is enough. The size, level and shape limits above still apply to
    // them.
    if (pool == D3DPOOL_SCRATCH)
        return D3d9GetFormatInfo(format).known ? D3D_OK : D3DERR_INVALIDCALL;
    return checkFormat(d, usage, type, format);
}

// Every format but INDEX32 counts as two bytes. That is sound because CreateIndexBuffer lets just
// the two index formats through.
UINT indexSize(const IDirect3DIndexBuffer9 *b)
{
    return b->format == D3DFMT_INDEX32 ? 4 : 2;
}

// The highest of `n` little-endian indices of type T from `at`, in one
// plain loop the compiler can widen (a draw's whole index range is scanned).
template <class T> uint64_t highestIndex(const uint8_t *at, UINT n)
{
    // Starting at 0 means that an empty range gives 0. The accumulator has the narrow type T, so
    // the loop works on elements of one width, and it is widened on return.
    T highest = 0;
    for (UINT i = 0; i < n; ++i)
    {
        T v;
        // Read through memcpy because the source is a byte array: this needs neither alignment nor
        // a pointer cast, and it becomes a plain load.
        std::memcpy(&v, at + (size_t)i * sizeof(T), sizeof(T));
        highest = v > highest ? v : highest;
    }
    return highest;
}

} // namespace

// ---- Life -------------------------------------------------------------------------
IDirect3DDevice9::IDirect3DDevice9(IDirect3D9 *owner) : IUnknown(D3d9Kind::Device, nullptr)
{
    // The base class gets no device, since the object under construction is the device, and the
    // field is then pointed at the object itself. The backend is borrowed from the owner. No
    // reference to the owner is taken here, yet objectDestroyed releases one, so whoever creates
    // the device has to supply it.
    device = this;
    d3d = owner;
    backend = owner->backend;
}

// The device owns these two surfaces outright and deletes them regardless of their reference
// counts. objectDestroyed has told the backend about them before it deletes the device, so no
// backend call is made here.
IDirect3DDevice9::~IDirect3DDevice9()
{
    delete backBuffer;
    delete autoDepthStencil;
}

// Gives up every reference held by the state slots and restores the stream defaults. Both Reset
// and resetState call it; a second call in a row finds empty slots and releases nothing.
void IDirect3DDevice9::unbindAll()
{
    // Releasing a slot can destroy its object, and the notice of that may arrive in
    // objectDestroyed. While this flag is set, that function returns at once, so the device cannot
    // delete itself in the middle of these loops.
    unbinding = true;
    D3d9DeviceState &s = state;
    for (auto &t : s.textures)
        bind(t, (IDirect3DBaseTexture9 *)nullptr);
    for (auto &st : s.streams)
    {
        bind(st.buffer, (IDirect3DVertexBuffer9 *)nullptr);
        st.offset = st.stride = 0;
        st.frequency = 1;
    }
    bind(s.indices, (IDirect3DIndexBuffer9 *)nullptr);
    bind(s.declaration, (IDirect3DVertexDeclaration9 *)nullptr);
    bind(s.vertexShader, (IDirect3DVertexShader9 *)nullptr);
    bind(s.pixelShader, (IDirect3DPixelShader9 *)nullptr);
    for (auto &rt : s.renderTargets)
        bind(rt, (IDirect3DSurface9 *)nullptr);
    bind(s.depthStencil, (IDirect3DSurface9 *)nullptr);
    unbinding = false;
}

// Puts the state back to its defaults and binds the device's own surfaces again. It must run after
// the back buffer and the depth surface have their final form, because the viewport takes its size
// from the one and the initial depth test depends on whether the other exists.
void IDirect3DDevice9::resetState()
{
    unbindAll();
    D3d9DeviceState &s = state;
    defaultRenderStates(s.renderStates, autoDepthStencil != nullptr);
    defaultStageStates(s.stageStates);
    defaultSamplerStates(s.samplerStates);
    // With the declaration unbound as well, nothing describes the vertices now. Draws are
    // therefore refused until SetFVF or SetVertexDeclaration has been called.
    s.fvf = 0;
    memset(s.vsConstants, 0, sizeof s.vsConstants);
    memset(s.psConstants, 0, sizeof s.psConstants);
    for (D3DMATRIX &m : s.transforms)
        m = identity();
    s.material = {};
    s.currentPalette = 0xFFFF;
    // Forgets the lights altogether rather than switching them off, so GetLight fails until an
    // index is set or enabled again.
    lights.clear();
    // Binding takes a reference on the surface like any other binding. Targets 1 and up stay empty
    // from unbindAll.
    bind(s.renderTargets[0], backBuffer);
    bind(s.depthStencil, autoDepthStencil);
    s.viewport = {
        0, 0, backBuffer ? backBuffer->width : 0, backBuffer ? backBuffer->height : 0, 0.0f, 1.0f};
    inScene = false;
}

// Runs the final teardown when three things hold: the application has let go of the device, no
// object made by it is alive, and unbindAll is not at work. A device released while a texture
// still exists thus stays until that texture goes.
void IDirect3DDevice9::objectDestroyed(IUnknown *)
{
    if (!released || liveObjects > 0 || unbinding)
        return;
    // The order matters: the backend hears about the two surfaces while they and the device still
    // exist, then about the device, and only after that is the memory freed.
    if (backBuffer)
        backend->objectDestroyed(backBuffer);
    if (autoDepthStencil)
        backend->objectDestroyed(autoDepthStencil);
    backend->deviceDestroyed(this);
    // The owner is copied to a local because the member is gone after `delete this`. Its release
    // comes last, since it may destroy the owner and with it the backend used above. The caller
    // must not touch the device after this returns.
    IDirect3D9 *owner = d3d;
    delete this;
    owner->Release();
}

// Sets the lost state from outside: 0 is working, 1 is lost, 2 is ready to be reset. Other values
// are clamped, so 5 acts as 2 and -1 as 0; a null device is ignored.
void D3d9SetDeviceLost(IDirect3DDevice9 *device, int lostState)
{
    if (device)
        device->lostState = std::clamp(lostState, 0, 2);
}

// Translates the lost state into the two codes an application polls for. While it is 1, Reset is
// refused as well; at 2 the application is expected to call Reset, which returns the state to 0
// when it succeeds.
HRESULT IDirect3DDevice9::TestCooperativeLevel()
{
    return finish(logCall("TestCooperativeLevel", this),
                  [&]
                  {
                      if (lostState == 1)
                          return D3DERR_DEVICELOST;
                      if (lostState == 2)
                          return D3DERR_DEVICENOTRESET;
                      return D3D_OK;
                  });
}

// Returns a number instead of a result code, so it writes its log entry by hand rather than
// through finish. An injected failure shows up as 0 bytes, and the log receives the byte count in
// the place of the result.
UINT IDirect3DDevice9::GetAvailableTextureMem()
{
    const D3d9LoggedCall c = logCall("GetAvailableTextureMem", this);
    const UINT n = FAILED(c.injected) ? 0 : backend->availableTextureMem(this);
    D3d9LogEnd(c, (HRESULT)n);
    return n;
}

// Managed resources keep their CPU copies in the layer and there is nothing to evict at this
// level, so the call is just logged and succeeds.
HRESULT IDirect3DDevice9::EvictManagedResources()
{
    return finish(logCall("EvictManagedResources", this), [] { return D3D_OK; });
}

// The caller gets a reference of its own to the owner and has to release it; the reference the
// device holds is separate.
HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9 **out)
{
    return finish(logCall("GetDirect3D", this, out),
                  [&]
                  {
                      if (!out)
                          return D3DERR_INVALIDCALL;
                      *out = d3d;
                      d3d->AddRef();
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9 *out)
{
    return finish(logCall("GetDeviceCaps", this, out),
                  [&]
                  {
                      if (!out)
                          return D3DERR_INVALIDCALL;
                      *out = caps;
                      return D3D_OK;
                  });
}

// A windowed device reports the desktop mode from the adapter. A full-screen one builds the mode
// from its present parameters, with the display format in place of the back buffer's: a 640x480
// A8R8G8B8 device reports X8R8G8B8. Chain 0, the device's own, is the only one accepted.
HRESULT IDirect3DDevice9::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE *mode)
{
    return finish(logCall("GetDisplayMode", this, swapChain, mode),
                  [&]
                  {
                      if (!mode || swapChain != 0)
                          return D3DERR_INVALIDCALL;
                      if (params.Windowed)
                          return backend->adapterDisplayMode(adapter, mode);
                      *mode = {params.BackBufferWidth, params.BackBufferHeight,
                               params.FullScreen_RefreshRateInHz, displayFormatOf(this)};
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *out)
{
    return finish(logCall("GetCreationParameters", this, out),
                  [&]
                  {
                      if (!out)
                          return D3DERR_INVALIDCALL;
                      *out = {adapter, D3DDEVTYPE_HAL, window, behaviorFlags};
                      return D3D_OK;
                  });
}

// Creates a further swap chain with a back buffer but no depth surface. The parameters are settled
// on a copy, and the final size and format are written back to the caller only once the chain is
// registered, so a failed call leaves the caller's structure as it was.
HRESULT IDirect3DDevice9::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS *p,
                                                    IDirect3DSwapChain9 **out)
{
    // Cleared outside the lambda, so that the caller finds null after a failed call no matter how
    // finish treats the body. The other Create methods do the same.
    if (out)
        *out = nullptr;
    return finish(logCall("CreateAdditionalSwapChain", this, p, out),
                  [&]() -> HRESULT
                  {
                      if (!p || !out)
                          return D3DERR_INVALIDCALL;
                      D3DPRESENT_PARAMETERS q = *p;
                      q.EnableAutoDepthStencil = 0;
                      HRESULT hr = d3d9::settleDeviceParameters(d3d, adapter, q.hDeviceWindow, &q);
                      if (FAILED(hr))
                          return hr;
                      auto *chain = new IDirect3DSwapChain9(this);
                      chain->params = q;
                      chain->backBuffer = d3d9::newSurface(this, q.BackBufferWidth,
                                                           q.BackBufferHeight, q.BackBufferFormat,
                                                           D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
                      // The back buffer names the chain as its container, since only the chain is
                      // registered and the surface comes and goes with it.
                      chain->backBuffer->container = chain;
                      chain->backBuffer->lockable = false;
                      hr = d3d9::registerObject(this, chain);
                      if (FAILED(hr))
                          return hr;
                      p->BackBufferWidth = q.BackBufferWidth;
                      p->BackBufferHeight = q.BackBufferHeight;
                      p->BackBufferFormat = q.BackBufferFormat;
                      *out = chain;
                      return D3D_OK;
                  });
}

// Rebuilds the device for new present parameters. Checks that can refuse come first and leave
// bindings and surfaces untouched. After that, everything is unbound, the surfaces are changed in
// place, the defaults are restored and the backend is told. The caller's structure receives the
// settled values only on success.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS *p)
{
    return finish(logCall("Reset", this, p),
                  [&]() -> HRESULT
                  {
                      if (!p)
                          return D3DERR_INVALIDCALL;
                      if (lostState == 1)
                          return D3DERR_DEVICELOST;
                      // Default-pool objects must all be gone, as on the platform; a refused
                      // reset leaves the device waiting for another one.
                      if (liveDefaultPool > 0)
                      {
                          lostState = 2;
                          return D3DERR_INVALIDCALL;
                      }
                      // Settled on a copy, so that a refused reset leaves both `params` and the
                      // caller's structure unchanged. If the caller names no window, the device's
                      // present one is used.
                      D3DPRESENT_PARAMETERS q = *p;
                      HWND w = q.hDeviceWindow ? q.hDeviceWindow : window;
                      HRESULT hr = d3d9::settleDeviceParameters(d3d, adapter, w, &q);
                      if (FAILED(hr))
                      {
                          lostState = 2;
                          return hr;
                      }
                      // Must come before the surfaces change: the state slots still point at the
                      // back buffer and the depth surface, and the latter may be deleted below.
                      // resetState unbinds again later, but by then that would be too late for the
                      // deleted surface.
                      unbindAll();
                      params = q;
                      window = q.hDeviceWindow;
                      d3d9::resizeSurface(backBuffer, q.BackBufferWidth, q.BackBufferHeight,
                                          q.BackBufferFormat);
                      backBuffer->lockable = (q.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
                      // There are three outcomes for the depth surface: it is created if the
                      // device had none, resized if it had one, or removed if the new parameters
                      // do not ask for it.
                      if (q.EnableAutoDepthStencil)
                      {
                          if (!autoDepthStencil)
                          {
                              autoDepthStencil = d3d9::newSurface(
                                  this, q.BackBufferWidth, q.BackBufferHeight,
                                  q.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
                              // Marks the surface as belonging to the device and starts its count
                              // at zero, so that the count covers bindings and outside holders but
                              // not the device itself.
                              autoDepthStencil->deviceOwned = true;
                              autoDepthStencil->refs = 0;
                              // The surface does not go through registerObject, so the backend is
                              // told about it directly here.
                              backend->objectCreated(autoDepthStencil);
                          }
                          else
                          {
                              d3d9::resizeSurface(autoDepthStencil, q.BackBufferWidth,
                                                  q.BackBufferHeight, q.AutoDepthStencilFormat);
                          }
                          autoDepthStencil->lockable =
                              q.AutoDepthStencilFormat == D3DFMT_D16_LOCKABLE ||
                              q.AutoDepthStencilFormat == D3DFMT_D32F_LOCKABLE;
                      }
                      else if (autoDepthStencil)
                      {
                          // The backend is told while the surface is still intact, so it can find
                          // and free its own record. Clearing the pointer afterwards matters,
                          // because resetState tests it to choose the initial depth test and then
                          // binds it.
                          backend->objectDestroyed(autoDepthStencil);
                          delete autoDepthStencil;
                          autoDepthStencil = nullptr;
                      }
                      // Has to follow the surface changes: a reset from 640x480 to 800x600 gives a
                      // viewport of 800x600 because the back buffer already has its new size here.
                      resetState();
                      hr = backend->reset(this);
                      if (FAILED(hr))
                      {
                          // By now the parameters, surfaces and state are already the new ones and
                          // are not rolled back. The device is instead marked as waiting, so
                          // Present fails until another Reset succeeds.
                          lostState = 2;
                          return hr;
                      }
                      lostState = 0;
                      *p = q;
                      return D3D_OK;
                  });
}

// Refuses with D3DERR_DEVICELOST in both lost states; TestCooperativeLevel is what tells them
// apart. The null chain passed to the backend stands for the device's own back buffer. The dirty
// region is logged but not handed on.
HRESULT IDirect3DDevice9::Present(const RECT *source, const RECT *dest, HWND destWindow,
                                  const void *dirtyRegion)
{
    return finish(logCall("Present", this, source, dest, destWindow, dirtyRegion),
                  [&]
                  {
                      if (lostState != 0)
                          return D3DERR_DEVICELOST;
                      return backend->present(this, nullptr, source, dest, destWindow);
                  });
}

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9 **out)
{
    return finish(logCall("GetBackBuffer", this, swapChain, index, type, out),
                  [&]
                  {
                      if (!out)
                          return D3DERR_INVALIDCALL;
                      *out = nullptr;
                      // A count of 0 means one back buffer. With a count of 2, indices 0 and 1 are
                      // both valid, and both return the same surface, since the device keeps a
                      // single one.
                      if (swapChain != 0 || index >= std::max(params.BackBufferCount, 1u) ||
                          type != D3DBACKBUFFER_TYPE_MONO)
                          return D3DERR_INVALIDCALL;
                      *out = backBuffer;
                      backBuffer->AddRef();
                      return D3D_OK;
                  });
}

// The call has no result to return, so a null ramp or another chain's number is passed over
// silently and still logged as success. The ramp is stored before the hook runs, which lets the
// backend read it from the device.
void IDirect3DDevice9::SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP *ramp)
{
    const D3d9LoggedCall c = logCall("SetGammaRamp", this, swapChain, flags, ramp);
    if (!FAILED(c.injected) && ramp && swapChain == 0)
    {
        gammaRamp = *ramp;
        backend->gammaChanged(this);
    }
    D3d9LogEnd(c, D3D_OK);
}

void IDirect3DDevice9::GetGammaRamp(UINT swapChain, D3DGAMMARAMP *ramp)
{
    const D3d9LoggedCall c = logCall("GetGammaRamp", this, swapChain, ramp);
    if (ramp)
        *ramp = gammaRamp;
    D3d9LogEnd(c, D3D_OK);
}

// ---- Resources --------------------------------------------------------------------------
HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9 **out,
                                        void *sharedHandle)
{
    if (out)
        *out = nullptr;
    return finish(logCall("CreateTexture", this, width, height, levels, usage, format, pool, out,
                          sharedHandle),
                  [&]() -> HRESULT
                  {
                      if (!out || sharedHandle)
                          return D3DERR_INVALIDCALL;
                      // Replaces `levels` with the resolved count, so the value stored below is
                      // the real number of levels even if the caller passed 0.
                      HRESULT hr = textureArguments(this, width, height, &levels, usage, format,
                                                    pool, D3DRTYPE_TEXTURE);
                      if (FAILED(hr))
                          return hr;
                      auto *t = new IDirect3DTexture9(this);
                      t->usage = usage;
                      t->pool = pool;
                      t->format = format;
                      t->levelCount = levels;
                      // Comes after the fields above, which it reads, and before registration, so
                      // the texture already has its levels when it is registered.
                      buildLevels(t, width, height);
                      hr = d3d9::registerObject(this, t);
                      if (FAILED(hr))
                          return hr;
                      *out = t;
                      return D3D_OK;
                  });
}

// Builds a cube as six square faces through the same checks and level builder as a 2D texture. The
// cube cap is tested first, and the cube's own power-of-two cap is tested in addition to the
// general one in textureArguments.
HRESULT IDirect3DDevice9::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DCubeTexture9 **out,
                                            void *sharedHandle)
{
    if (out)
        *out = nullptr;
    return finish(
        logCall("CreateCubeTexture", this, edge, levels, usage, format, pool, out, sharedHandle),
        [&]() -> HRESULT
        {
            if (!out || sharedHandle || !(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
                return D3DERR_INVALIDCALL;
            if ((caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) && !isPow2(edge))
                return D3DERR_INVALIDCALL;
            HRESULT hr = textureArguments(this, edge, edge, &levels, usage, format, pool,
                                          D3DRTYPE_CUBETEXTURE);
            if (FAILED(hr))
                return hr;
            auto *t = new IDirect3DCubeTexture9(this);
            t->usage = usage;
            t->pool = pool;
            t->format = format;
            t->levelCount = levels;
            // Has to be set before buildLevels, which makes one chain of levels for each face: a
            // cube with 3 levels gets 18 surfaces.
            t->faces = 6;
            buildLevels(t, edge, edge);
            hr = d3d9::registerObject(this, t);
            if (FAILED(hr))
                return hr;
            *out = t;
            return D3D_OK;
        });
}

namespace
{
// Shared last step for vertex and index buffers, after the caller has checked the arguments and
// set the format. The CPU copy is zero-filled at its full length before registration, so `size`
// and the data agree from the start. On failure `*out` keeps the null its caller wrote.
template <typename B>
HRESULT makeBuffer(IDirect3DDevice9 *d, B *b, UINT length, DWORD usage, D3DPOOL pool, B **out)
{
    b->usage = usage;
    b->pool = pool;
    b->size = length;
    b->data.assign(length, 0);
    const HRESULT hr = d3d9::registerObject(d, b);
    if (FAILED(hr))
        return hr;
    *out = b;
    return D3D_OK;
}
} // namespace

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9 **out, void *sharedHandle)
{
    if (out)
        *out = nullptr;
    return finish(logCall("CreateVertexBuffer", this, length, usage, fvf, pool, out, sharedHandle),
                  [&]() -> HRESULT
                  {
                      if (!out || sharedHandle || length == 0 || !poolAllowsUsage(pool, usage) ||
                          (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
                          return D3DERR_INVALIDCALL;
                      // A buffer created with a vertex format must have room for at least one
                      // vertex. Position plus diffuse colour takes 16 bytes, so a length of 12 is
                      // refused while 16 passes.
                      if (fvf && length < D3d9FvfStride(fvf))
                          return D3DERR_INVALIDCALL;
                      auto *b = new IDirect3DVertexBuffer9(this);
                      b->fvf = fvf;
                      b->format = D3DFMT_VERTEXDATA;
                      return makeBuffer(this, b, length, usage, pool, out);
                  });
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DIndexBuffer9 **out,
                                            void *sharedHandle)
{
    if (out)
        *out = nullptr;
    return finish(
        logCall("CreateIndexBuffer", this, length, usage, format, pool, out, sharedHandle),
        [&]() -> HRESULT
        {
            if (!out || sharedHandle || length == 0 || !poolAllowsUsage(pool, usage) ||
                (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
                return D3DERR_INVALIDCALL;
            // This check is what allows indexSize to treat everything other than INDEX32 as
            // 16-bit.
            if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
                return D3DERR_INVALIDCALL;
            auto *b = new IDirect3DIndexBuffer9(this);
            b->format = format;
            return makeBuffer(this, b, length, usage, pool, out);
        });
}

namespace
{
// Common end of the three surface creators, which have checked format and pool beforehand. The
// null `out` and the zero sizes are caught here, so those callers do not test them. Multisample
// settings are stored on the surface and not judged.
HRESULT makeSurface(IDirect3DDevice9 *d, UINT width, UINT height, D3DFORMAT format, DWORD usage,
                    D3DPOOL pool, bool lockable, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                    IDirect3DSurface9 **out)
{
    if (!out || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9 *s = d3d9::newSurface(d, width, height, format, usage, pool);
    s->lockable = lockable;
    s->multiSample = ms;
    s->multiSampleQuality = quality;
    const HRESULT hr = d3d9::registerObject(d, s);
    if (FAILED(hr))
        return hr;
    *out = s;
    return D3D_OK;
}
} // namespace

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                             BOOL lockable, IDirect3DSurface9 **out,
                                             void *sharedHandle)
{
    if (out)
        *out = nullptr;
    return finish(
        logCall("CreateRenderTarget", this, width, height, format, multiSample, quality, lockable,
                out, sharedHandle),
        [&]() -> HRESULT
        {
            // Depth and block-compressed formats are turned away before the backend is asked, so
            // its answer matters just for plain colour formats.
            if (sharedHandle || D3d9IsDepthFormat(format) || D3d9IsDxt(format) ||
                FAILED(checkFormat(this, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format)))
                return D3DERR_INVALIDCALL;
            return makeSurface(this, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                               lockable != 0, multiSample, quality, out);
        });
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                                    BOOL discard, IDirect3DSurface9 **out,
                                                    void *sharedHandle)
{
    (void)discard;
    if (out)
        *out = nullptr;
    return finish(
        logCall("CreateDepthStencilSurface", this, width, height, format, multiSample, quality,
                discard, out, sharedHandle),
        [&]() -> HRESULT
        {
            if (sharedHandle || !D3d9IsDepthFormat(format) ||
                FAILED(checkFormat(this, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format)))
                return D3DERR_INVALIDCALL;
            // Depth surfaces are lockable by format, not by request. Reset applies the same rule
            // to the automatic depth surface, so the two places have to agree.
            const bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
            return makeSurface(this, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                               lockable, multiSample, quality, out);
        });
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                      D3DPOOL pool, IDirect3DSurface9 **out,
                                                      void *sharedHandle)
{
    if (out)
        *out = nullptr;
    return finish(logCall("CreateOffscreenPlainSurface", this, width, height, format, pool, out,
                          sharedHandle),
                  [&]() -> HRESULT
                  {
                      // The backend is not asked about the format: a plain surface carries no
                      // usage, so a colour format known to the layer is enough. Managed is the one
                      // pool refused, and the surface is lockable even in the default pool.
                      if (sharedHandle || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH ||
                          D3d9IsDepthFormat(format) || !D3d9GetFormatInfo(format).known)
                          return D3DERR_INVALIDCALL;
                      return makeSurface(this, width, height, format, 0, pool, true,
                                         D3DMULTISAMPLE_NONE, 0, out);
                  });
}

// ---- Copies --------------------------------------------------------------------------------
HRESULT IDirect3DDevice9::UpdateSurface(IDirect3DSurface9 *source, const RECT *sourceRect,
                                        IDirect3DSurface9 *dest, const POINT *destPoint)
{
    return finish(
        logCall("UpdateSurface", this, source, sourceRect, dest, destPoint),
        [&]
        {
            // Uploads run one way, from system memory to the default pool, between equal formats
            // and without conversion. A locked surface on either side is refused, since its pixels
            // may be changing.
            if (!source || !dest || source == dest || source->pool != D3DPOOL_SYSTEMMEM ||
                dest->pool != D3DPOOL_DEFAULT || source->format != dest->format ||
                D3d9IsDepthFormat(source->format) || source->locked || dest->locked)
                return D3DERR_INVALIDCALL;
            const RECT r = sourceRect ? *sourceRect : d3d9::wholeRect(source);
            const POINT at = destPoint ? *destPoint : POINT{0, 0};
            if (!d3d9::rectInside(r, source->width, source->height))
                return D3DERR_INVALIDCALL;
            // The copy does not scale, so the target takes the size of the source rectangle.
            // Source (10,10)-(30,40) placed at (5,6) covers (5,6)-(25,36), and that whole area
            // must fit the destination; it is not clipped.
            const RECT target = {at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
            if (!d3d9::rectInside(target, dest->width, dest->height))
                return D3DERR_INVALIDCALL;
            return backend->copyRect(this, source, r, dest, at);
        });
}

// Copies a whole texture level by level. The destination may have fewer levels than the source,
// because both have the same top size and level l has equal dimensions in each: from 9 source
// levels to 4, the four largest are copied. Equal kinds guarantee equal face counts.
HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *dest)
{
    return finish(
        logCall("UpdateTexture", this, source, dest),
        [&]() -> HRESULT
        {
            if (!source || !dest || source->kind != dest->kind ||
                source->pool != D3DPOOL_SYSTEMMEM || dest->pool != D3DPOOL_DEFAULT ||
                source->format != dest->format || source->width != dest->width ||
                source->height != dest->height || dest->levelCount > source->levelCount)
                return D3DERR_INVALIDCALL;
            for (UINT f = 0; f < dest->faces; ++f)
                for (UINT l = 0; l < dest->levelCount; ++l)
                {
                    IDirect3DSurface9 *s = source->surfaceAt(f, l);
                    IDirect3DSurface9 *d = dest->surfaceAt(f, l);
                    // The levels are copied one at a time, and a failure stops the loop. Levels
                    // copied before it keep their new contents.
                    const HRESULT hr = backend->copyRect(this, s, d3d9::wholeRect(s), d, {0, 0});
                    if (FAILED(hr))
                        return hr;
                }
            return D3D_OK;
        });
}

// Reads a render target back into a system-memory surface of the same format and size. It uses the
// same copyRect hook as the uploads, so a backend must handle this direction too.
HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9 *renderTarget,
                                              IDirect3DSurface9 *dest)
{
    return finish(logCall("GetRenderTargetData", this, renderTarget, dest),
                  [&]
                  {
                      if (!d3d9::isRenderTarget(renderTarget) || !dest ||
                          dest->pool != D3DPOOL_SYSTEMMEM || renderTarget->format != dest->format ||
                          renderTarget->width != dest->width ||
                          renderTarget->height != dest->height)
                          return D3DERR_INVALIDCALL;
                      return backend->copyRect(this, renderTarget, d3d9::wholeRect(renderTarget),
                                               dest, {0, 0});
                  });
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect,
                                      IDirect3DSurface9 *dest, const RECT *destRect,
                                      D3DTEXTUREFILTERTYPE filter)
{
    return finish(logCall("StretchRect", this, source, sourceRect, dest, destRect, filter),
                  [&]
                  {
                      if (!source || !dest || source->pool != D3DPOOL_DEFAULT ||
                          dest->pool != D3DPOOL_DEFAULT || filter > D3DTEXF_LINEAR)
                          return D3DERR_INVALIDCALL;
                      const bool depth =
                          D3d9IsDepthFormat(source->format) || D3d9IsDepthFormat(dest->format);
                      // Depth surfaces can be copied only whole, between equal formats and sizes.
                      // Passing a rectangle is refused even if it covers the full surface.
                      if (depth && (source->format != dest->format || sourceRect || destRect ||
                                    source->width != dest->width || source->height != dest->height))
                          return D3DERR_INVALIDCALL;
                      // Unlike the platform, a default-pool texture level that is not a render
                      // target may be the destination: the engine copies its camera textures
                      // that way when render-target textures are unavailable.
                      const RECT s = sourceRect ? *sourceRect : d3d9::wholeRect(source);
                      const RECT d = destRect ? *destRect : d3d9::wholeRect(dest);
                      if (!d3d9::rectInside(s, source->width, source->height) ||
                          !d3d9::rectInside(d, dest->width, dest->height))
                          return D3DERR_INVALIDCALL;
                      // Within one surface the two areas must not overlap. The right and bottom
                      // edges are exclusive: (0,0)-(32,32) to (32,0)-(64,32) passes because 32 <
                      // 32 is false, while a destination starting at 31 is refused.
                      if (source == dest && s.left < d.right && d.left < s.right &&
                          s.top < d.bottom && d.top < s.bottom)
                          return D3DERR_INVALIDCALL;
                      return backend->stretchRect(this, source, s, dest, d, filter);
                  });
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color)
{
    return finish(logCall("ColorFill", this, surface, rect, color),
                  [&]
                  {
                      // Any default-pool colour surface, texture levels included (the engine
                      // clears default-pool textures this way).
                      if (!surface || surface->pool != D3DPOOL_DEFAULT ||
                          D3d9IsDepthFormat(surface->format))
                          return D3DERR_INVALIDCALL;
                      // No rectangle means the whole surface. One that was given must lie fully
                      // inside; it is refused rather than clipped.
                      const RECT r = rect ? *rect : d3d9::wholeRect(surface);
                      if (!d3d9::rectInside(r, surface->width, surface->height))
                          return D3DERR_INVALIDCALL;
                      return backend->colorFill(this, surface, r, color);
                  });
}

// ---- Targets and scenes -------------------------------------------------------------------------
HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9 *surface)
{
    return finish(logCall("SetRenderTarget", this, index, surface),
                  [&]
                  {
                      // The clamp keeps target 0 usable even if the caps report 0 targets, and it
                      // keeps the index inside the state array if they report more than the array
                      // holds.
                      const DWORD count =
                          std::clamp<DWORD>(caps.NumSimultaneousRTs, 1, D3D9_MAX_RENDER_TARGETS);
                      // Target 0 can be replaced but not removed, which lets the viewport line
                      // below use the surface without a null test. The other targets accept null
                      // to unbind them.
                      if (index >= count || (index == 0 && !surface))
                          return D3DERR_INVALIDCALL;
                      if (surface && !d3d9::isRenderTarget(surface))
                          return D3DERR_INVALIDCALL;
                      bind(state.renderTargets[index], surface);
                      // A viewport the application chose earlier is overwritten here, so it has to
                      // be set after the target. Changing targets 1 and up leaves it alone.
                      if (index == 0) // the viewport follows the new target, as on the platform
                          state.viewport = {0, 0, surface->width, surface->height, 0.0f, 1.0f};
                      return D3D_OK;
                  });
}

// Bounded by the array size rather than by the caps. An index beyond what the device supports
// therefore gives D3DERR_NOTFOUND, since SetRenderTarget can have put nothing there. `*out` is
// null in that case.
HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9 **out)
{
    return finish(logCall("GetRenderTarget", this, index, out),
                  [&]
                  {
                      if (!out || index >= D3D9_MAX_RENDER_TARGETS)
                          return D3DERR_INVALIDCALL;
                      *out = state.renderTargets[index];
                      if (!*out)
                          return D3DERR_NOTFOUND;
                      (*out)->AddRef();
                      return D3D_OK;
                  });
}

// Null is valid and leaves the device without a depth surface, after which Clear refuses the depth
// and stencil flags. A surface is judged by its usage, not its format.
HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9 *surface)
{
    return finish(logCall("SetDepthStencilSurface", this, surface),
                  [&]
                  {
                      if (surface && !(surface->usage & D3DUSAGE_DEPTHSTENCIL))
                          return D3DERR_INVALIDCALL;
                      bind(state.depthStencil, surface);
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9 **out)
{
    return finish(logCall("GetDepthStencilSurface", this, out),
                  [&]
                  {
                      if (!out)
                          return D3DERR_INVALIDCALL;
                      *out = state.depthStencil;
                      if (!*out)
                          return D3DERR_NOTFOUND;
                      (*out)->AddRef();
                      return D3D_OK;
                  });
}

// The flag pairs the two calls: a second BeginScene without an EndScene between them fails, and so
// does EndScene without an open scene. A successful Reset closes a scene that was left open.
HRESULT IDirect3DDevice9::BeginScene()
{
    return finish(logCall("BeginScene", this),
                  [&]
                  {
                      if (inScene)
                          return D3DERR_INVALIDCALL;
                      inScene = true;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::EndScene()
{
    return finish(logCall("EndScene", this),
                  [&]
                  {
                      if (!inScene)
                          return D3DERR_INVALIDCALL;
                      inScene = false;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT *rects, DWORD flags, D3DCOLOR color,
                                float z, DWORD stencil)
{
    return finish(logCall("Clear", this, count, rects, flags, color, z, stencil),
                  [&]
                  {
                      if ((count > 0 && !rects) ||
                          (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
                          return D3DERR_INVALIDCALL;
                      // Written as a negated range test so that a NaN depth is refused as well,
                      // because comparisons with NaN are false.
                      if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f))
                          return D3DERR_INVALIDCALL;
                      if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
                      {
                          // Clearing depth or stencil needs a bound surface, and the stencil flag
                          // needs a format with stencil bits: a D16 surface can be cleared for
                          // depth but not for stencil. The backend can count on both.
                          if (!state.depthStencil)
                              return D3DERR_INVALIDCALL;
                          if ((flags & D3DCLEAR_STENCIL) &&
                              !D3d9GetFormatInfo(state.depthStencil->format).stencil)
                              return D3DERR_INVALIDCALL;
                      }
                      // With no flags there is nothing to clear, so the call succeeds without
                      // reaching the backend. The argument checks above have still been made.
                      if (flags == 0)
                          return D3D_OK;
                      return backend->clear(this, count, rects, flags, color, z, stencil);
                  });
}

// ---- Fixed-function state
// --------------------------------------------------------------------------
HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE which, const D3DMATRIX *matrix)
{
    return finish(logCall("SetTransform", this, which, matrix),
                  [&]
                  {
                      // The transform's enum number is used directly as the array index, so this
                      // bound is all that keeps the write inside the array. The Get method applies
                      // the same one.
                      if (!matrix || which >= D3D9_TRANSFORM_SLOTS)
                          return D3DERR_INVALIDCALL;
                      state.transforms[which] = *matrix;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE which, D3DMATRIX *matrix)
{
    return finish(logCall("GetTransform", this, which, matrix),
                  [&]
                  {
                      if (!matrix || which >= D3D9_TRANSFORM_SLOTS)
                          return D3DERR_INVALIDCALL;
                      *matrix = state.transforms[which];
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9 *viewport)
{
    return finish(
        logCall("SetViewport", this, viewport),
        [&]
        {
            if (!viewport || !state.renderTargets[0])
                return D3DERR_INVALIDCALL;
            const IDirect3DSurface9 *rt = state.renderTargets[0];
            const D3DVIEWPORT9 &v = *viewport;
            // The sums are taken in 64 bits so that huge values cannot wrap past the test. On a
            // 640 pixel wide target, X 600 with width 40 fits and width 41 does not. The negated
            // depth tests also refuse NaN; MinZ may be larger than MaxZ.
            if ((uint64_t)v.X + v.Width > rt->width || (uint64_t)v.Y + v.Height > rt->height ||
                !(v.MinZ >= 0.0f && v.MinZ <= 1.0f) || !(v.MaxZ >= 0.0f && v.MaxZ <= 1.0f))
                return D3DERR_INVALIDCALL;
            state.viewport = v;
            return D3D_OK;
        });
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9 *viewport)
{
    return finish(logCall("GetViewport", this, viewport),
                  [&]
                  {
                      if (!viewport)
                          return D3DERR_INVALIDCALL;
                      *viewport = state.viewport;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9 *material)
{
    return finish(logCall("SetMaterial", this, material),
                  [&]
                  {
                      if (!material)
                          return D3DERR_INVALIDCALL;
                      state.material = *material;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9 *material)
{
    return finish(logCall("GetMaterial", this, material),
                  [&]
                  {
                      if (!material)
                          return D3DERR_INVALIDCALL;
                      *material = state.material;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9 *light)
{
    return finish(logCall("SetLight", this, index, light),
                  [&]
                  {
                      if (!light || index >= D3D9_MAX_LIGHTS || light->Type < D3DLIGHT_POINT ||
                          light->Type > D3DLIGHT_DIRECTIONAL)
                          return D3DERR_INVALIDCALL;
                      // The list grows just far enough: setting light 5 in an empty list makes 6
                      // entries, and 0 to 4 keep Type 0, which the other light methods read as
                      // never set. Growing may move the entries, so pointers into the list must
                      // not be kept.
                      if (index >= lights.size())
                          lights.resize(index + 1);
                      // Replaces the description alone. Whether the light is enabled stays as it
                      // was, so an active light can be altered without enabling it again.
                      lights[index].light = *light;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9 *light)
{
    return finish(logCall("GetLight", this, index, light),
                  [&]
                  {
                      // Two cases mean that a light does not exist: an index past the end of the
                      // list, and a gap that was filled with an empty entry when a higher index
                      // was set.
                      if (!light || index >= lights.size() || lights[index].light.Type == 0)
                          return D3DERR_INVALIDCALL;
                      *light = lights[index].light;
                      return D3D_OK;
                  });
}

// Switches a light on or off and creates it if needed. This holds for switching off too: after
// disabling index 3 on a fresh device, GetLight(3) succeeds and returns the default light.
HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable)
{
    return finish(logCall("LightEnable", this, index, enable),
                  [&]
                  {
                      if (index >= D3D9_MAX_LIGHTS)
                          return D3DERR_INVALIDCALL;
                      if (index >= lights.size())
                          lights.resize(index + 1);
                      if (lights[index].light.Type == 0) // never set: the platform's default light
                          lights[index].light = defaultLight();
                      lights[index].enabled = enable != 0;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetLightEnable(DWORD index, BOOL *enable)
{
    return finish(logCall("GetLightEnable", this, index, enable),
                  [&]
                  {
                      if (!enable || index >= lights.size() || lights[index].light.Type == 0)
                          return D3DERR_INVALIDCALL;
                      *enable = lights[index].enabled ? 1 : 0;
                      return D3D_OK;
                  });
}

// Stores the value without judging it; just the index is checked. Float-valued states are expected
// as bit patterns, the way floatBits makes them. No backend hook is called, so a backend has to
// pick the state up from the device when it works.
HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE which, DWORD value)
{
    return finish(logCall("SetRenderState", this, which, value),
                  [&]
                  {
                      if (which >= D3D9_RENDER_STATES)
                          return D3DERR_INVALIDCALL;
                      state.renderStates[which] = value;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE which, DWORD *value)
{
    return finish(logCall("GetRenderState", this, which, value),
                  [&]
                  {
                      if (!value || which >= D3D9_RENDER_STATES)
                          return D3DERR_INVALIDCALL;
                      *value = state.renderStates[which];
                      return D3D_OK;
                  });
}

// The index is checked against the number of samplers, not of fixed-function stages, because
// shaders can sample more textures than the stages use. Null empties the slot, and the slot's
// reference keeps a bound texture alive after the application releases it.
HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture)
{
    return finish(logCall("SetTexture", this, stage, texture),
                  [&]
                  {
                      if (stage >= D3D9_MAX_SAMPLERS)
                          return D3DERR_INVALIDCALL;
                      bind(state.textures[stage], texture);
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9 **out)
{
    return finish(logCall("GetTexture", this, stage, out),
                  [&]
                  {
                      if (stage >= D3D9_MAX_SAMPLERS)
                          return D3DERR_INVALIDCALL;
                      return getBound(state.textures[stage], out);
                  });
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD value)
{
    return finish(logCall("SetTextureStageState", this, stage, type, value),
                  [&]
                  {
                      // The state numbers start at 1, so 0 is refused although the array has an
                      // entry for it. The sampler-state methods follow the same rule.
                      if (stage >= D3D9_MAX_STAGES || type == 0 || type >= D3D9_STAGE_STATES)
                          return D3DERR_INVALIDCALL;
                      state.stageStates[stage][type] = value;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD *value)
{
    return finish(logCall("GetTextureStageState", this, stage, type, value),
                  [&]
                  {
                      if (!value || stage >= D3D9_MAX_STAGES || type == 0 ||
                          type >= D3D9_STAGE_STATES)
                          return D3DERR_INVALIDCALL;
                      *value = state.stageStates[stage][type];
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    return finish(logCall("SetSamplerState", this, sampler, type, value),
                  [&]
                  {
                      if (sampler >= D3D9_MAX_SAMPLERS || type == 0 || type >= D3D9_SAMPLER_STATES)
                          return D3DERR_INVALIDCALL;
                      state.samplerStates[sampler][type] = value;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value)
{
    return finish(logCall("GetSamplerState", this, sampler, type, value),
                  [&]
                  {
                      if (!value || sampler >= D3D9_MAX_SAMPLERS || type == 0 ||
                          type >= D3D9_SAMPLER_STATES)
                          return D3DERR_INVALIDCALL;
                      *value = state.samplerStates[sampler][type];
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::ValidateDevice(DWORD *passes)
{
    return finish(logCall("ValidateDevice", this, passes),
                  [&]
                  {
                      if (!passes)
                          return D3DERR_INVALIDCALL;
                      *passes = 0;
                      // The count was set to 0 beforehand, so if the backend fails without writing
                      // it, the caller reads 0 rather than an uninitialised value.
                      return backend->validateDevice(this, passes);
                  });
}

// Reads exactly 256 entries from the caller, whatever number of colours is in use. The list of
// palettes grows as needed, with gaps left empty, and the backend is told after the copy so it can
// read the new colours from the device.
HRESULT IDirect3DDevice9::SetPaletteEntries(UINT number, const PALETTEENTRY *entries)
{
    return finish(logCall("SetPaletteEntries", this, number, entries),
                  [&]
                  {
                      if (!entries || number >= D3D9_MAX_PALETTES)
                          return D3DERR_INVALIDCALL;
                      if (number >= palettes.size())
                          palettes.resize(number + 1);
                      palettes[number].assign(entries, entries + 256);
                      backend->paletteChanged(this, number);
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetPaletteEntries(UINT number, PALETTEENTRY *entries)
{
    return finish(logCall("GetPaletteEntries", this, number, entries),
                  [&]
                  {
                      // An empty palette is a gap that was not set, and it is refused like a
                      // number past the end. Otherwise 256 entries are written, so the caller's
                      // array must have that much room.
                      if (!entries || number >= palettes.size() || palettes[number].empty())
                          return D3DERR_INVALIDCALL;
                      std::copy(palettes[number].begin(), palettes[number].end(), entries);
                      return D3D_OK;
                  });
}

// Selects a palette by number alone. The palette need not have been set yet, so the order of this
// call and SetPaletteEntries does not matter.
HRESULT IDirect3DDevice9::SetCurrentTexturePalette(UINT number)
{
    return finish(logCall("SetCurrentTexturePalette", this, number),
                  [&]
                  {
                      if (number >= D3D9_MAX_PALETTES)
                          return D3DERR_INVALIDCALL;
                      state.currentPalette = number;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetCurrentTexturePalette(UINT *number)
{
    return finish(logCall("GetCurrentTexturePalette", this, number),
                  [&]
                  {
                      if (!number)
                          return D3DERR_INVALIDCALL;
                      *number = state.currentPalette;
                      return D3D_OK;
                  });
}

// ---- Drawing ------------------------------------------------------------------------------
namespace
{

// Checks that every stream the vertex layout reads is bound and holds the
// vertices [first, first + count).
HRESULT checkStreams(IDirect3DDevice9 *d, int64_t first, UINT count)
{
    const D3d9DeviceState &s = d->state;
    // The first vertex is signed and 64 bits wide because the indexed draws add a base that may be
    // negative: base -10 with lowest index 4 gives -6, which lies before the buffer.
    if (first < 0)
        return D3DERR_INVALIDCALL;
    // For each stream, the number of bytes from the start of a vertex to the end of the last
    // element read from it. Zero means that the layout does not use the stream, so it may be
    // unbound.
    uint64_t reach[D3D9_MAX_STREAMS] = {};
    if (s.declaration)
    {
        for (const D3DVERTEXELEMENT9 &e : s.declaration->elements)
        {
            if (e.Stream == 0xFF)
                break;
            if (e.Stream >= D3D9_MAX_STREAMS)
                return D3DERR_INVALIDCALL;
            // The furthest element decides, in whatever order they are listed. Three floats at
            // offset 0 end at 12 and a colour at offset 12 ends at 16, so the reach is 16 even if
            // the stride is larger.
            reach[e.Stream] =
                std::max<uint64_t>(reach[e.Stream], e.Offset + D3d9DeclTypeSize(e.Type));
        }
    }
    else if (s.fvf)
    {
        reach[0] = D3d9FvfStride(s.fvf);
    }
    else
    {
        return D3DERR_INVALIDCALL; // nothing describes the vertices
    }
    for (UINT i = 0; i < D3D9_MAX_STREAMS; ++i)
    {
        if (!reach[i])
            continue;
        const D3d9StreamBinding &b = s.streams[i];
        // The buffer must be bound even for a count of 0; in that case just the range test is
        // skipped.
        if (!b.buffer)
            return D3DERR_INVALIDCALL;
        if (count == 0)
            continue;
        // The last vertex needs its reach, not a full stride. With offset 0, stride 32, reach 24
        // and 100 vertices from 0, the end is 99 * 32 + 24 = 3192 bytes, so a buffer of that size
        // is enough. With stride 0 the vertices share the same bytes and the end is offset plus
        // reach.
        const uint64_t end = b.offset + (uint64_t)(first + count - 1) * b.stride + reach[i];
        if (end > b.buffer->size)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Admits the six primitive types and a count from 1 to the device limit. Caps that state no limit
// get 0xFFFFF. The draw methods call this first, so D3d9VertexCountOf is given a known type there.
bool primitiveOk(const IDirect3DDevice9 *d, D3DPRIMITIVETYPE type, UINT count)
{
    const UINT limit = d->caps.MaxPrimitiveCount ? d->caps.MaxPrimitiveCount : 0xFFFFF;
    return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN && count > 0 && count <= limit;
}

} // namespace

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex,
                                        UINT primitiveCount)
{
    return finish(logCall("DrawPrimitive", this, type, startVertex, primitiveCount),
                  [&]
                  {
                      if (!primitiveOk(this, type, primitiveCount))
                          return D3DERR_INVALIDCALL;
                      // The number of vertices follows from the primitive type: 10 triangles read
                      // 30 vertices as a list but 12 as a strip. checkStreams then tests that
                      // range from startVertex on.
                      const UINT n = D3d9VertexCountOf(type, primitiveCount);
                      if (FAILED(checkStreams(this, startVertex, n)))
                          return D3DERR_INVALIDCALL;
                      D3d9DrawCall call = {};
                      call.type = type;
                      call.primitiveCount = primitiveCount;
                      call.vertexCount = n;
                      call.startVertex = startVertex;
                      return backend->draw(this, call);
                  });
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                               UINT minIndex, UINT numVertices, UINT startIndex,
                                               UINT primitiveCount)
{
    return finish(
        logCall("DrawIndexedPrimitive", this, type, baseVertexIndex, minIndex, numVertices,
                startIndex, primitiveCount),
        [&]() -> HRESULT
        {
            if (!primitiveOk(this, type, primitiveCount) || !state.indices)
                return D3DERR_INVALIDCALL;
            const IDirect3DIndexBuffer9 *ib = state.indices;
            const UINT isize = indexSize(ib);
            const UINT n = D3d9VertexCountOf(type, primitiveCount);
            // Counts in bytes and in 64 bits: starting at index 6 and reading 30 16-bit indices
            // needs 72 bytes. This must pass before the indices are scanned below, since the scan
            // reads that very range.
            if (((uint64_t)startIndex + n) * isize > ib->size)
                return D3DERR_INVALIDCALL;
            // Checks the vertex range the caller declares. This alone is not enough, because
            // minIndex and numVertices are just statements about the indices, and the indices
            // themselves may go further.
            if (FAILED(checkStreams(this, (int64_t)baseVertexIndex + minIndex, numVertices)))
                return D3DERR_INVALIDCALL;
            // Every index must land inside the bound vertices, or the draw
            // would read past the end of a buffer.
            const uint8_t *first = ib->data.data() + (size_t)startIndex * isize;
            const uint64_t highest = isize == 4 ? highestIndex<uint32_t>(first, n) : highestIndex<uint16_t>(first, n);
            // Tests the single furthest vertex in fact used: base 100 with highest index 9 must
            // find vertex 109 in each stream that is read. A draw that declares 4 vertices but
            // refers to number 9 is caught here.
            if ((int64_t)baseVertexIndex + (int64_t)highest < 0 ||
                FAILED(checkStreams(this, (int64_t)baseVertexIndex + (int64_t)highest, 1)))
                return D3DERR_INVALIDCALL;
            D3d9DrawCall call = {};
            call.type = type;
            call.primitiveCount = primitiveCount;
            // For indexed draws this is the declared size of the vertex range, not the number of
            // indices. A backend gets the latter from the type and the primitive count.
            call.vertexCount = numVertices;
            call.indexed = true;
            call.baseVertexIndex = baseVertexIndex;
            call.minIndex = minIndex;
            call.startIndex = startIndex;
            return backend->draw(this, call);
        });
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                          const void *vertices, UINT stride)
{
    return finish(logCall("DrawPrimitiveUP", this, type, primitiveCount, vertices, stride),
                  [&]
                  {
                      // The vertices come from the caller's memory, so no buffer is checked, but a
                      // layout must still be set. The length of that memory is unknown here: the
                      // caller has to provide vertexCount * stride bytes.
                      if (!primitiveOk(this, type, primitiveCount) || !vertices || stride == 0 ||
                          (!state.declaration && !state.fvf))
                          return D3DERR_INVALIDCALL;
                      D3d9DrawCall call = {};
                      call.type = type;
                      call.primitiveCount = primitiveCount;
                      call.vertexCount = D3d9VertexCountOf(type, primitiveCount);
                      // These pointers belong to the caller and are valid for the length of the
                      // call, so a backend has to use or copy the data before draw returns.
                      call.upVertices = vertices;
                      call.upStride = stride;
                      // The result is kept because the unbinding that follows takes place whether
                      // the draw worked or not.
                      const HRESULT hr = backend->draw(this, call);
                      // The platform leaves stream 0 and the indices unbound after a user-pointer
                      // draw.
                      bind(state.streams[0].buffer, (IDirect3DVertexBuffer9 *)nullptr);
                      state.streams[0].offset = state.streams[0].stride = 0;
                      bind(state.indices, (IDirect3DIndexBuffer9 *)nullptr);
                      return hr;
                  });
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex,
                                                 UINT numVertices, UINT primitiveCount,
                                                 const void *indices, D3DFORMAT indexFormat,
                                                 const void *vertices, UINT stride)
{
    return finish(logCall("DrawIndexedPrimitiveUP", this, type, minIndex, numVertices,
                          primitiveCount, indices, indexFormat, vertices, stride),
                  [&]
                  {
                      if (!primitiveOk(this, type, primitiveCount) || !vertices || !indices ||
                          stride == 0 || (!state.declaration && !state.fvf) ||
                          (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
                          return D3DERR_INVALIDCALL;
                      // Zeroing the record also sets the base vertex and the start index to 0: the
                      // caller's index array is read from its beginning, and its values count from
                      // the start of the vertex array.
                      D3d9DrawCall call = {};
                      call.type = type;
                      call.primitiveCount = primitiveCount;
                      call.vertexCount = numVertices;
                      call.indexed = true;
                      call.minIndex = minIndex;
                      call.upVertices = vertices;
                      call.upStride = stride;
                      call.upIndices = indices;
                      call.upIndexFormat = indexFormat;
                      const HRESULT hr = backend->draw(this, call);
                      // The same unbinding as in DrawPrimitiveUP. An application that mixes both
                      // kinds of draws must set stream 0 and the indices again afterwards.
                      bind(state.streams[0].buffer, (IDirect3DVertexBuffer9 *)nullptr);
                      state.streams[0].offset = state.streams[0].stride = 0;
                      bind(state.indices, (IDirect3DIndexBuffer9 *)nullptr);
                      return hr;
                  });
}

// ---- Declarations, shaders, streams -------------------------------------------------------------
HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                                  IDirect3DVertexDeclaration9 **out)
{
    if (out)
        *out = nullptr;
    return finish(logCall("CreateVertexDeclaration", this, elements, out),
                  [&]() -> HRESULT
                  {
                      if (!elements || !out)
                          return D3DERR_INVALIDCALL;
                      auto *decl = new IDirect3DVertexDeclaration9(this);
                      for (UINT i = 0;; ++i)
                      {
                          const D3DVERTEXELEMENT9 &e = elements[i];
                          // The end marker is stored along with the elements, since checkStreams
                          // stops at its stream number 0xFF. It is tested before the limits below,
                          // which it would fail. With a limit of 64, elements take positions 0 to
                          // 63 and the marker may stand at 64.
                          if (e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED)
                          {
                              decl->elements.push_back(e);
                              break;
                          }
                          // The end marker must come within the platform's limit; a bad type or
                          // usage is refused rather than handed to a backend.
                          if (i >= MAXD3DDECLLENGTH || e.Type >= D3DDECLTYPE_UNUSED ||
                              e.Usage > D3DDECLUSAGE_SAMPLE || e.Stream >= D3D9_MAX_STREAMS)
                          {
                              // The declaration is not registered yet, so no one else knows of it
                              // and it can simply be deleted.
                              delete decl;
                              return D3DERR_INVALIDCALL;
                          }
                          decl->elements.push_back(e);
                      }
                      const HRESULT hr = d3d9::registerObject(this, decl);
                      if (FAILED(hr))
                          return hr;
                      *out = decl;
                      return D3D_OK;
                  });
}

// A declaration and an FVF code exclude each other, so setting one clears the other. Null removes
// the declaration without bringing back an earlier FVF, and draws are then refused until a layout
// is set.
HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration)
{
    return finish(logCall("SetVertexDeclaration", this, declaration),
                  [&]
                  {
                      bind(state.declaration, declaration);
                      if (declaration)
                          state.fvf = 0;
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9 **out)
{
    return finish(logCall("GetVertexDeclaration", this, out),
                  [&] { return getBound(state.declaration, out); });
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf)
{
    return finish(logCall("SetFVF", this, fvf),
                  [&]
                  {
                      // A nonzero code with stride 0 is invalid. Zero itself is accepted and
                      // clears the code but leaves a bound declaration in place.
                      if (fvf && D3d9FvfStride(fvf) == 0)
                          return D3DERR_INVALIDCALL;
                      state.fvf = fvf;
                      if (fvf) // an FVF replaces the declaration
                          bind(state.declaration, (IDirect3DVertexDeclaration9 *)nullptr);
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetFVF(DWORD *fvf)
{
    return finish(logCall("GetFVF", this, fvf),
                  [&]
                  {
                      if (!fvf)
                          return D3DERR_INVALIDCALL;
                      *fvf = state.fvf;
                      return D3D_OK;
                  });
}

namespace
{

// The token stream arrives without a length, so this bound stops the reading if no end token turns
// up.
constexpr UINT kMaxShaderTokens = 1u << 16;

// Copies a token stream from its version token to its end token. Comments are
// skipped by their length so that their contents are never taken for the end.
bool copyTokens(const DWORD *function, DWORD versionHigh, std::vector<DWORD> *out)
{
    // The high half of the first token names the kind of shader and must be the one the caller
    // expects; the low half is the version, so 0xFFFE0200 is vertex shader 2.0. This keeps a pixel
    // shader from being created as a vertex shader.
    if ((function[0] >> 16) != versionHigh)
        return false;
    out->push_back(function[0]);
    for (UINT i = 1; i < kMaxShaderTokens;)
    {
        const DWORD t = function[i];
        out->push_back(t);
        ++i;
        if (t == 0x0000FFFFu)
            return true;
        if ((t & 0xFFFF) == 0xFFFE)
        {
            // A comment token has 0xFFFE in its low half and its length in tokens in the 15 bits
            // from bit 16. For 0x0003FFFE the next 3 tokens are copied unread. The length is
            // tested against the limit before the copy, so the total read stays bounded.
            const UINT length = (t >> 16) & 0x7FFF;
            if (i + length >= kMaxShaderTokens)
                return false;
            out->insert(out->end(), function + i, function + i + length);
            i += length;
        }
    }
    return false;
}

// Builds a vertex or pixel shader: it copies the tokens, tries to parse them, and registers the
// object. The two ways to fail before registration delete the shader here. S is the interface
// type, and versionHigh must match it.
template <typename S>
HRESULT makeShader(IDirect3DDevice9 *d, const DWORD *function, DWORD versionHigh, S **out)
{
    if (!function || !out)
        return D3DERR_INVALIDCALL;
    auto *shader = new S(d);
    if (!copyTokens(function, versionHigh, &shader->tokens))
    {
        delete shader;
        return D3DERR_INVALIDCALL;
    }
    D3d9ShaderProgram program;
    std::string error;
    // The parse serves as a check: the parsed program is dropped at the end of this function and
    // the shader keeps just its tokens. Code the parser does not accept is thus refused at
    // creation rather than at the first draw.
    if (!D3d9ParseShader(shader->tokens.data(), shader->tokens.size(), &program, &error))
    {
        char line[256];
        // A long message from the parser is cut to fit the line; snprintf ends it with a zero in
        // either case.
        snprintf(line, sizeof line, "shader refused: %s", error.c_str());
        d3d9::logLine(line);
        delete shader;
        return D3DERR_INVALIDCALL;
    }
    const HRESULT hr = d3d9::registerObject(d, shader);
    if (FAILED(hr))
        return hr;
    *out = shader;
    return D3D_OK;
}

} // namespace

// The number passed on is the upper half of a vertex shader's version token. CreatePixelShader
// passes 0xFFFF instead, and that and the interface type are all that sets the two apart.
HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **out)
{
    if (out)
        *out = nullptr;
    return finish(logCall("CreateVertexShader", this, function, out),
                  [&] { return makeShader(this, function, 0xFFFE, out); });
}

// Swaps the shader alone. The constant registers belong to the device, so values set earlier
// remain for the next shader, and they can be set before a shader is bound. Null unbinds.
HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9 *shader)
{
    return finish(logCall("SetVertexShader", this, shader),
                  [&]
                  {
                      bind(state.vertexShader, shader);
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9 **out)
{
    return finish(logCall("GetVertexShader", this, out),
                  [&] { return getBound(state.vertexShader, out); });
}

// Start and count are in registers of four floats. A range that does not fit the bank fails as a
// whole, without a partial write.
HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float *data, UINT count)
{
    return finish(logCall("SetVertexShaderConstantF", this, start, data, count),
                  [&] { return setConstants(state.vsConstants, start, data, count); });
}

HRESULT IDirect3DDevice9::GetVertexShaderConstantF(UINT start, float *data, UINT count)
{
    return finish(logCall("GetVertexShaderConstantF", this, start, data, count),
                  [&] { return getConstants(state.vsConstants, start, data, count); });
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset,
                                          UINT stride)
{
    return finish(logCall("SetStreamSource", this, stream, buffer, offset, stride),
                  [&]
                  {
                      if (stream >= D3D9_MAX_STREAMS)
                          return D3DERR_INVALIDCALL;
                      // An offset needs the matching device cap; without it, just 0 is accepted. A
                      // stride limit of 0 in the caps means that no limit is checked.
                      if (offset && !(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
                          return D3DERR_INVALIDCALL;
                      if (caps.MaxStreamStride && stride > caps.MaxStreamStride)
                          return D3DERR_INVALIDCALL;
                      // Buffer, offset and stride are stored without comparing them with the
                      // buffer's size. That happens in checkStreams at draw time, when the vertex
                      // layout and the range are known. Null unbinds the stream.
                      bind(state.streams[stream].buffer, buffer);
                      state.streams[stream].offset = offset;
                      state.streams[stream].stride = stride;
                      return D3D_OK;
                  });
}

// Needs all three output pointers. An empty stream is a success that returns a null buffer along
// with the stored offset and stride; otherwise the caller has to release the buffer.
HRESULT IDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **out, UINT *offset,
                                          UINT *stride)
{
    return finish(logCall("GetStreamSource", this, stream, out, offset, stride),
                  [&]
                  {
                      if (!out || !offset || !stride || stream >= D3D9_MAX_STREAMS)
                          return D3DERR_INVALIDCALL;
                      *out = state.streams[stream].buffer;
                      if (*out)
                          (*out)->AddRef();
                      *offset = state.streams[stream].offset;
                      *stride = state.streams[stream].stride;
                      return D3D_OK;
                  });
}

// Null is accepted here, but DrawIndexedPrimitive then refuses to draw. The user-pointer draws
// also empty this slot when they finish.
HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9 *buffer)
{
    return finish(logCall("SetIndices", this, buffer),
                  [&]
                  {
                      bind(state.indices, buffer);
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9 **out)
{
    return finish(logCall("GetIndices", this, out),
                  [&] { return getBound(state.indices, out); });
}

// Same path as vertex shaders, with the upper half of a pixel shader's version token, so a vertex
// shader's code is refused at its first token.
HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **out)
{
    if (out)
        *out = nullptr;
    return finish(logCall("CreatePixelShader", this, function, out),
                  [&] { return makeShader(this, function, 0xFFFF, out); });
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9 *shader)
{
    return finish(logCall("SetPixelShader", this, shader),
                  [&]
                  {
                      bind(state.pixelShader, shader);
                      return D3D_OK;
                  });
}

HRESULT IDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9 **out)
{
    return finish(logCall("GetPixelShader", this, out),
                  [&] { return getBound(state.pixelShader, out); });
}

// Pixel constants have a bank of their own, so register 0 here and register 0 of the vertex shader
// do not affect each other. resetState clears both banks.
HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float *data, UINT count)
{
    return finish(logCall("SetPixelShaderConstantF", this, start, data, count),
                  [&] { return setConstants(state.psConstants, start, data, count); });
}

HRESULT IDirect3DDevice9::GetPixelShaderConstantF(UINT start, float *data, UINT count)
{
    return finish(logCall("GetPixelShaderConstantF", this, start, data, count),
                  [&] { return getConstants(state.psConstants, start, data, count); });
}
