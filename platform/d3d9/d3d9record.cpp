// The recording backend (see d3d9record.h).
#include "platform/d3d9/d3d9record.h"

#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9internal.h"

// Answers the layer's adapter, mode, caps and format questions from a D3d9RecordConfig instead of
// real hardware. One process-wide configuration sits behind current(); D3d9RecordBackendCreate
// copies it into a new RecordBackend, which from then on reads its own copy. The support checks
// start from a built-in answer and let the adapter's rules override it, the last matching rule
// winning. The methods that take an adapter index use it unchecked, so callers must first compare
// it with adapterCount(), as the IDirect3D9 methods do.
D3DCAPS9 D3d9RecordDefaultCaps()
{
    // A capable device: everything the engine may ask about, beyond the base.
    D3DCAPS9 c = D3d9BaseCaps();
    // The or-assignments add to what D3d9BaseCaps already reports; plain assignments further down
    // replace its values.
    c.Caps2 |= D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANAUTOGENMIPMAP;
    c.Caps3 |= D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
    c.RasterCaps |= D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_MIPMAPLODBIAS |
                    D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_SCISSORTEST |
                    D3DPRASTERCAPS_DEPTHBIAS;
    c.TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    // Copied after the anisotropic bits were added above, so cube textures report them too.
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.MaxAnisotropy = 16;
    c.StencilCaps |= D3DSTENCILCAPS_TWOSIDED;
    c.FVFCaps |= D3DFVFCAPS_PSIZE;
    c.TextureOpCaps = 0x03FFFFFF;
    c.MaxUserClipPlanes = 6;
    c.MaxVertexBlendMatrices = 4;
    c.MaxPointSize = 64.0f;
    c.VertexShaderVersion = D3DVS_VERSION(2, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(1, 1);
    c.PixelShader1xMaxValue = 8.0f;
    c.DeclTypes = 0x3FF;
    c.VS20Caps = {0, 24, 12, 4};
    return c;
}

namespace
{

D3d9RecordAdapter defaultAdapter()
{
    D3d9RecordAdapter a;
    // The order of the loops is the enumeration order: by format, then size, then rate. With six
    // sizes each format gets 12 modes, and the fifth size sits at indices 8 (60 Hz) and 9 (75 Hz)
    // within its format.
    for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        for (const auto &s : D3D9_MODE_SIZES)
            for (UINT hz : {60u, 75u})
                a.modes.push_back({s[0], s[1], hz, f});
    a.caps = D3d9RecordDefaultCaps();
    return a;
}

D3d9RecordConfig &current()
{
    // Built on first use, so it is ready even if code running before main asks for it.
    static D3d9RecordConfig config = D3d9RecordDefaultConfig();
    return config;
}

bool isDisplayFormat(D3DFORMAT f)
{
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
           f == D3DFMT_A2R10G10B10;
}

// The three format tests nest: display formats are valid back buffers, and back buffer formats are
// valid render targets. A format added to an inner test therefore widens the outer ones as well.
bool isBackBufferFormat(D3DFORMAT f)
{
    return isDisplayFormat(f) || f == D3DFMT_A8R8G8B8 || f == D3DFMT_A1R5G5B5;
}

bool isRenderTargetFormat(D3DFORMAT f)
{
    return isBackBufferFormat(f) || f == D3DFMT_A4R4G4B4 || f == D3DFMT_X4R4G4B4;
}

// What a plain device of this kind supports before any test rule.
bool defaultSupport(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT f)
{
    // The order of the tests matters, since the first one that applies decides. Formats that
    // describe index or vertex data are turned away before usage is looked at.
    const D3d9FormatInfo info = D3d9GetFormatInfo(f);
    if (!info.known || f == D3DFMT_INDEX16 || f == D3DFMT_INDEX32 || f == D3DFMT_VERTEXDATA)
        return false;
    if (type != D3DRTYPE_SURFACE && type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE)
        return false;
    // A depth format is supported just for depth-stencil use and not on cube maps; asking for it
    // as a plain texture fails.
    if (info.depth)
        return (usage & D3DUSAGE_DEPTHSTENCIL) != 0 && type != D3DRTYPE_CUBETEXTURE;
    // Depth formats have been dealt with above, so what arrives here is a colour format asked for
    // as a depth buffer.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return false;
    // Comes before the mipmap test, so a check with both usages is decided by the render target
    // list alone.
    if (usage & D3DUSAGE_RENDERTARGET)
        return isRenderTargetFormat(f);
    // Block-compressed and palettized formats cannot have their mipmaps generated.
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        return !info.blockBytes && f != D3DFMT_P8;
    return true;
}

class RecordBackend : public D3d9Backend
{
  public:
    explicit RecordBackend(const D3d9RecordConfig &c) : config(c) {}
    const char *name() const override { return "recording"; }

    UINT adapterCount() override { return (UINT)config.adapters.size(); }

    HRESULT adapterIdentifier(UINT adapter, D3DADAPTER_IDENTIFIER9 *out) override
    {
        // Fills just these fields; the rest keep the zeros GetAdapterIdentifier wrote. The output
        // is bounded by each array's size, so a long test description is cut off. Device names
        // count from 1: adapter 0 becomes DISPLAY1.
        const D3d9RecordAdapter &a = config.adapters[adapter];
        snprintf(out->Driver, sizeof out->Driver, "%s", "recording");
        snprintf(out->Description, sizeof out->Description, "%s", a.description.c_str());
        snprintf(out->DeviceName, sizeof out->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
        out->WHQLLevel = 1;
        return D3D_OK;
    }

    HRESULT adapterDisplayMode(UINT adapter, D3DDISPLAYMODE *out) override
    {
        *out = config.adapters[adapter].desktop;
        return D3D_OK;
    }

    UINT adapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        UINT n = 0;
        for (const D3DDISPLAYMODE &m : config.adapters[adapter].modes)
            if (m.Format == format)
                ++n;
        return n;
    }

    HRESULT adapterMode(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE *out) override
    {
        for (const D3DDISPLAYMODE &m : config.adapters[adapter].modes)
        {
            if (m.Format != format)
                continue;
            // The index counts down over modes of the wanted format only. With one R5G6B5 mode
            // followed by two X8R8G8B8 modes, index 1 for X8R8G8B8 skips the first, drops to 0 at
            // the second and returns the third.
            if (index-- == 0)
            {
                *out = m;
                return D3D_OK;
            }
        }
        // Reached when the format has no more than index modes.
        return D3DERR_INVALIDCALL;
    }

    HRESULT deviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *out) override
    {
        const D3d9RecordAdapter &a = config.adapters[adapter];
        if (type != D3DDEVTYPE_HAL || !a.halAvailable)
            return D3DERR_NOTAVAILABLE;
        *out = a.caps;
        // Written after the copy, so the type and ordinals fit the adapter asked about, whatever
        // the test put into its caps.
        out->DeviceType = type;
        out->AdapterOrdinal = adapter;
        out->MasterAdapterOrdinal = adapter;
        return D3D_OK;
    }

    HRESULT checkDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override
    {
        // With the hardware device switched off, the answer is no before any rule is read.
        if (type != D3DDEVTYPE_HAL || !config.adapters[adapter].halAvailable)
            return D3DERR_NOTAVAILABLE;
        bool ok = isDisplayFormat(adapterFormat) && isBackBufferFormat(backBufferFormat);
        if (ok && !windowed) // full screen: the back buffer is the display format or its alpha form
            ok = backBufferFormat == adapterFormat ||
                 (adapterFormat == D3DFMT_X8R8G8B8 && backBufferFormat == D3DFMT_A8R8G8B8) ||
                 (adapterFormat == D3DFMT_X1R5G5B5 && backBufferFormat == D3DFMT_A1R5G5B5);
        // A rule carries no windowed flag, so it holds for windowed and full-screen checks alike
        // and can allow a pair refused above or forbid one allowed.
        for (const D3d9DeviceTypeRule &r : config.adapters[adapter].deviceTypes)
            if (r.adapterFormat == adapterFormat && r.backBufferFormat == backBufferFormat)
                ok = r.supported;
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT checkDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override
    {
        if (type != D3DDEVTYPE_HAL || !config.adapters[adapter].halAvailable)
            return D3DERR_NOTAVAILABLE;
        // Returns ahead of the rules, so no format rule can make an unsuitable adapter format
        // acceptable.
        if (!isDisplayFormat(adapterFormat))
            return D3DERR_INVALIDCALL;
        bool ok = defaultSupport(usage, resourceType, format);
        // A rule for render target usage matches a check for render target plus mipmap generation,
        // but not one for mipmap generation alone, because its own bits must all be present in the
        // check.
        for (const D3d9FormatRule &r : config.adapters[adapter].formats)
            if (r.resourceType == resourceType && r.format == format &&
                (r.usage & usage) == r.usage)
                ok = r.supported;
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT checkDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT,
                                   D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthStencilFormat) override
    {
        if (type != D3DDEVTYPE_HAL || !config.adapters[adapter].halAvailable)
            return D3DERR_NOTAVAILABLE;
        // By default every depth format matches any render target. The adapter format has no part
        // in the answer, which is why its parameter has no name.
        bool ok = D3d9IsDepthFormat(depthStencilFormat);
        for (const D3d9DepthMatchRule &r : config.adapters[adapter].depthMatches)
            if (r.depthFormat == depthStencilFormat && (r.renderTargetFormat == D3DFMT_UNKNOWN ||
                                                        r.renderTargetFormat == renderTargetFormat))
                ok = r.matches;
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT canCreateDevice(UINT, D3DDEVTYPE, DWORD, const D3DPRESENT_PARAMETERS *) override
    {
        // CreateDevice asks this after its own checks, so bad parameters are reported ahead of the
        // configured result.
        return config.createDeviceResult;
    }

    UINT availableTextureMem(IDirect3DDevice9 *) override { return config.availableTextureMem; }
    HRESULT validateDevice(IDirect3DDevice9 *, DWORD *passes) override
    {
        // The pass count is written just for D3D_OK; with another result the caller's value stays
        // as it was.
        if (config.validateResult == D3D_OK)
            *passes = config.validatePasses;
        return config.validateResult;
    }

  private:
    // A copy by value, so reconfiguring later does not change the answers of a running Direct3D
    // object.
    D3d9RecordConfig config;
};

} // namespace

D3d9RecordConfig D3d9RecordDefaultConfig()
{
    // Builds a fresh configuration on each call, so a caller may change the result freely without
    // touching the current one.
    D3d9RecordConfig c;
    c.adapters.push_back(defaultAdapter());
    return c;
}

void D3d9RecordConfigure(const D3d9RecordConfig &config)
{
    // Replaces the whole configuration, rules included; nothing is merged with the earlier one.
    current() = config;
}
const D3d9RecordConfig &D3d9RecordCurrentConfig()
{
    // A reference to the live configuration: its contents change with the next configure or reset.
    return current();
}
void D3d9RecordResetConfig()
{
    current() = D3d9RecordDefaultConfig();
}

D3d9Backend *D3d9RecordBackendCreate()
{
    // Logging goes on with each new backend and is not turned off again here when the backend goes
    // away. The caller owns the returned object.
    D3d9LogEnable(1);
    return new RecordBackend(current());
}
