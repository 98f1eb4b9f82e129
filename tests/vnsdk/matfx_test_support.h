// The call log of the recording device replayed into the device state
// each draw call saw: what the material-effect draw tests compare.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9log.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"

namespace matfxtest
{
inline uint64_t Ptr(const void *p) { return reinterpret_cast<uint64_t>(p); }

inline size_t CountCallsWith(const char *name, uint64_t arg0)
{
    size_t n = 0;
    for (size_t i = 0; i < D3d9LogCount(); ++i)
        if (std::strcmp(D3d9LogAt(i)->name, name) == 0 && D3d9LogAt(i)->args[0] == arg0)
            ++n;
    return n;
}

// What a draw saw: stage states, render states, textures and the pixel shader.
struct Seen
{
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> stage;
    std::map<uint64_t, uint64_t> render;
    std::map<uint64_t, uint64_t> texture;
    uint64_t pixelShader = 0;
    uint64_t vertexShader = 0;
    uint64_t fvf = 0;
    uint64_t Stage(uint64_t s, uint64_t t) const
    {
        const auto it = stage.find({s, t});
        return it == stage.end() ? ~0ull : it->second;
    }
    uint64_t Render(uint64_t r) const
    {
        const auto it = render.find(r);
        return it == render.end() ? ~0ull : it->second;
    }
    uint64_t Texture(uint64_t s) const
    {
        const auto it = texture.find(s);
        return it == texture.end() ? 0 : it->second;
    }
};

// The device's states when the log was cleared.
inline Seen &Initial()
{
    static Seen initial;
    return initial;
}

inline void ClearLog()
{
    D3d9LogClear();
    Seen &initial = Initial();
    initial = Seen();
    const D3d9DeviceState &s = _vnD3D9Device->state;
    for (uint64_t stage = 0; stage < 8; ++stage)
        for (uint64_t type = 0; type < D3D9_STAGE_STATES; ++type)
            initial.stage[{stage, type}] = s.stageStates[stage][type];
    for (uint64_t r = 0; r < D3D9_RENDER_STATES; ++r)
        initial.render[r] = s.renderStates[r];
    for (uint64_t t = 0; t < 8; ++t)
        initial.texture[t] = Ptr(s.textures[t]);
    initial.pixelShader = Ptr(s.pixelShader);
    initial.vertexShader = Ptr(s.vertexShader);
    initial.fvf = s.fvf;
}

// The states as each draw since the log was cleared saw them, and the
// states after the last call.
inline std::vector<Seen> Replay(Seen *after = nullptr)
{
    std::vector<Seen> draws;
    Seen now = Initial();
    for (size_t i = 0; i < D3d9LogCount(); ++i)
    {
        const D3d9CallRecord *r = D3d9LogAt(i);
        const std::string name = r->name;
        if (name == "SetTextureStageState")
            now.stage[{r->args[0], r->args[1]}] = r->args[2];
        else if (name == "SetRenderState")
            now.render[r->args[0]] = r->args[1];
        else if (name == "SetTexture")
            now.texture[r->args[0]] = r->args[1];
        else if (name == "SetPixelShader")
            now.pixelShader = r->args[0];
        else if (name == "SetVertexShader")
            now.vertexShader = r->args[0];
        else if (name == "SetFVF")
            now.fvf = r->args[0];
        else if (name == "DrawPrimitive" || name == "DrawIndexedPrimitive")
            draws.push_back(now);
    }
    if (after)
        *after = now;
    return draws;
}

// A 2x2 texture of one colour in a raster of `format`.
inline VnTexture *SolidTexture(VnInt32 format, VnRGBA c = {100, 150, 200, 255})
{
    VnImage *image = VnImageCreate(2, 2, 32);
    VnImageAllocatePixels(image);
    for (int i = 0; i < 4; ++i)
        reinterpret_cast<VnRGBA *>(VnImageGetPixels(image))[i] = c;
    VnRaster *raster = VnRasterCreate(2, 2, 0, vnRASTERTYPETEXTURE | format);
    VnRasterSetFromImage(raster, image);
    VnImageDestroy(image);
    return VnTextureCreate(raster);
}
} // namespace matfxtest
