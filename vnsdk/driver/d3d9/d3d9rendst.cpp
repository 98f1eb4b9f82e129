// The render-state cache of the Direct3D 9 driver.
#include "vnsdk/driver/d3d9/d3d9rendst.h"

#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9links.h"

namespace
{
// Marks a slot whose device value is not known. It differs from ordinary values, so the first set
// after ClearCaches is passed on. States that may really hold 0xFFFFFFFF need the separate start
// value given there.
constexpr VnUInt32 kUnknown = 0xFFFFFFFFu;
constexpr VnUInt32 kRenderStates = D3D9_RENDER_STATES;
constexpr VnUInt32 kStageTypes = D3D9_STAGE_STATES;
constexpr VnUInt32 kStages = vnD3D9RSSTAGES;
constexpr VnUInt32 kSamplerTypes = D3D9_SAMPLER_STATES;

// The latest requested value, plus a flag that is 1 while the slot's index sits in its queue. The
// flag keeps an index from being queued twice, so a queue as long as its state array cannot
// overflow.
struct Wanted
{
    VnUInt32 value;
    VnUInt32 queued;
};

// Records the value the next flush is to issue; true when the state was not
// queued yet and so must be appended to its queue.
bool WantValue(Wanted &w, VnUInt32 value)
{
    // An equal request needs no work: either the device already has the value, or the pending
    // queue entry will deliver it.
    if (w.value == value)
        return false;
    w.value = value;
    // A pending entry picks up the new value, because the flush reads w.value and not a copy. With
    // 1 on the device, setting 0 and then 1 leaves one entry, which the flush drops as unchanged.
    if (w.queued)
        return false;
    w.queued = 1;
    return true;
}

// Both numbers are kept because the flush needs them separately for the device call and combined
// for the array index.
struct StageSlot
{
    VnUInt32 stage;
    VnUInt32 type;
};

// Direct3D level.
VnUInt32 rsDevice[kRenderStates];
Wanted rsWanted[kRenderStates];
// State numbers in the order they first changed since the last flush; the values stay in rsWanted.
VnUInt32 rsQueue[kRenderStates];
VnUInt32 rsQueueCount = 0;

// Flat arrays indexed by stage * kStageTypes + type; the setter and the flush must use the same
// formula.
VnUInt32 tssDevice[kStages * kStageTypes];
Wanted tssWanted[kStages * kStageTypes];
StageSlot tssQueue[kStages * kStageTypes];
VnUInt32 tssQueueCount = 0;

// Sampler states have no queue. This holds the last value set for each slot, and
// VnD3D9SetSamplerState writes through at once.
VnUInt32 samplerCache[kStages][kSamplerTypes];

// The material and the inputs it was built from.
struct MaterialInputs
{
    // False after ClearCaches, which forces the next VnD3D9SetSurfaceProperties to build and send
    // a material whatever its inputs are.
    bool valid;
    VnReal diffuse;
    VnReal ambient;
    VnUInt8 colour[4];
    VnUInt32 flags;
    // A copy of the light colour used for the build, so that a change of light alone also makes
    // the material stale.
    VnReal ambientLight[3];
};
D3DMATERIAL9 material;
MaterialInputs materialInputs;

// Field by field: the record has padding that a byte comparison would read.
bool SameMaterialInputs(const MaterialInputs &a, const MaterialInputs &b)
{
    // The valid flag is not compared here; the caller must test it first. A NaN input never
    // compares equal and so leads to a rebuild.
    return a.diffuse == b.diffuse && a.ambient == b.ambient && std::memcmp(a.colour, b.colour, 4) == 0 &&
           a.flags == b.flags && a.ambientLight[0] == b.ambientLight[0] && a.ambientLight[1] == b.ambientLight[1] &&
           a.ambientLight[2] == b.ambientLight[2];
}
// Survives ClearCaches, so the light colour does not have to be set again after a reset.
VnReal ambientLight[3] = {0.0f, 0.0f, 0.0f};

// Engine level.
struct StageEngineState
{
    VnRaster *raster;
    VnUInt32 addressU;
    VnUInt32 addressV;
    // An index into kFilterTable, unlike the two address modes, which are Direct3D values stored
    // as they are.
    VnUInt32 filter;
    VnUInt32 borderColor;
    VnUInt32 maxAnisotropy;
};

// What the engine last asked for, in engine terms. ClearCaches leaves it alone, which is what lets
// _vnD3D9RenderStateReset rebuild the device state from it.
struct EngineState
{
    StageEngineState stage[kStages];
    VnUInt32 zTest;
    VnUInt32 zWrite;
    VnUInt32 shadeMode;
    VnUInt32 cullMode;
    VnUInt32 srcBlend;
    VnUInt32 destBlend;
    VnUInt32 alphaFunction;
    // Follows from alphaFunction: true unless the function is D3DCMP_ALWAYS. It is only a wish,
    // since ApplyAlphaRules turns the test on only while blending is on.
    VnBool alphaTestWanted;
    VnBool vertexAlpha;
    // Tracks the alpha flag of the raster on stage 0 alone; other stages do not influence
    // blending.
    VnBool textureAlpha;
    VnUInt32 fogEnable;
    VnUInt32 fogType;
    VnReal fogDensity;
    VnUInt32 fogColor;
    VnUInt32 stencilEnable;
    VnUInt32 stencilFail;
    VnUInt32 stencilZFail;
    VnUInt32 stencilPass;
    VnUInt32 stencilFunction;
    VnUInt32 stencilRef;
    VnUInt32 stencilMask;
    VnUInt32 stencilWriteMask;
};
EngineState engine;

// Engine value -> Direct3D value.
const VnUInt32 kShadeTable[] = {0, D3DSHADE_FLAT, D3DSHADE_GOURAUD};
const VnUInt32 kFogTable[] = {D3DFOG_NONE, D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2};
struct FilterPair
{
    VnUInt32 minMag;
    VnUInt32 mip;
};
// Indexed by the engine filter mode. The first column serves both minification and magnification,
// the second the mip filter: mode 4 gives linear min and mag with point mip selection.
const FilterPair kFilterTable[] = {
    {D3DTEXF_NONE, D3DTEXF_NONE},    {D3DTEXF_POINT, D3DTEXF_NONE},  {D3DTEXF_LINEAR, D3DTEXF_NONE},
    {D3DTEXF_POINT, D3DTEXF_POINT},  {D3DTEXF_LINEAR, D3DTEXF_POINT}, {D3DTEXF_POINT, D3DTEXF_LINEAR},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR},
};
// The shade, fog and filter limits are the last valid indices of the tables above and must change
// with them. The other limits bound values that go to Direct3D untranslated.
constexpr VnUInt32 kMaxShade = 2;
constexpr VnUInt32 kMaxFog = 3;
constexpr VnUInt32 kMaxBlend = 11;
constexpr VnUInt32 kMaxAddress = 4;
constexpr VnUInt32 kMaxFilter = 6;
constexpr VnUInt32 kMaxCull = 3;
constexpr VnUInt32 kMaxStencilOp = 8;
constexpr VnUInt32 kMaxCompare = 8;

// Direct3D takes float render states as a 32-bit integer with the same bits, so a numeric cast
// would be wrong: 1.0f must arrive as 0x3F800000, not as 1. Copying the bytes avoids breaking the
// aliasing rules.
VnUInt32 FloatBits(VnReal f)
{
    VnUInt32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Small engine values travel inside the pointer argument itself. Going through uintptr_t makes the
// narrowing legal where pointers are 64 bits wide.
VnUInt32 ValueAsU32(void *value) { return static_cast<VnUInt32>(reinterpret_cast<uintptr_t>(value)); }

DWORD RasterCaps()
{
    // Without caps the result is 0, so each capability test built on it fails and the plainer path
    // is taken.
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    return caps ? caps->RasterCaps : 0;
}

bool HasTableFog()
{
    const DWORD both = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG;
    // Both bits are required. A device reporting table fog without WFOG gets vertex fog from
    // ApplyFogModes.
    return (RasterCaps() & both) == both;
}

// Direct3D writes no depth while ZENABLE is off, so writing without testing keeps depth on and
// lets every pixel pass. With zTest 0 and zWrite 1 this gives ZENABLE true, ZFUNC ALWAYS and
// ZWRITEENABLE 1.
void ApplyDepthRules()
{
    const bool test = engine.zTest != 0;
    const bool write = engine.zWrite != 0;
    VnD3D9SetRenderState(D3DRS_ZENABLE, (test || write) ? D3DZB_TRUE : D3DZB_FALSE);
    VnD3D9SetRenderState(D3DRS_ZFUNC, test ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
    VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, write ? 1 : 0);
}

// Blending is on when either the vertices or the stage 0 raster carry alpha, and the alpha test
// can be on only together with it. Call this after changing any of the three engine flags it
// reads.
void ApplyAlphaRules()
{
    const bool blend = engine.vertexAlpha || engine.textureAlpha;
    VnD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? 1 : 0);
    VnD3D9SetRenderState(D3DRS_ALPHATESTENABLE, (blend && engine.alphaTestWanted) ? 1 : 0);
}

// Sets one fog mode and clears the other, so table and vertex fog are not both active. The type
// indexes kFogTable unchecked; callers must keep it at or below kMaxFog.
void ApplyFogModes(VnUInt32 type)
{
    if (HasTableFog())
    {
        VnD3D9SetRenderState(D3DRS_FOGTABLEMODE, kFogTable[type]);
        VnD3D9SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    }
    else
    {
        VnD3D9SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        VnD3D9SetRenderState(D3DRS_FOGVERTEXMODE, kFogTable[type]);
    }
}

// Linear fog runs from the camera's fog distance to its far clip.
void ApplyLinearFogRange()
{
    VnReal fogDistance = 0.0f, farClip = 0.0f;
    // With no range to be had, the earlier start and end stay in force.
    if (!_vnD3D9CameraGetFogRange(&fogDistance, &farClip))
        return;
    VnD3D9SetRenderState(D3DRS_FOGSTART, FloatBits(fogDistance));
    VnD3D9SetRenderState(D3DRS_FOGEND, FloatBits(farClip));
}

VnInt32 SetFogType(VnUInt32 type)
{
    // Type 0, the table's D3DFOG_NONE, is refused here; fog is switched off through SetFogEnable
    // instead.
    if (type < 1 || type > kMaxFog)
        return 0;
    if (type != engine.fogType)
    {
        engine.fogType = type;
        ApplyFogModes(type);
    }
    // Done even when the type is unchanged, because the camera's distances may have moved since.
    // If they have not, WantValue drops the repeated values.
    if (type == 1)
        ApplyLinearFogRange();
    return 1;
}

VnInt32 SetFogEnable(VnUInt32 enable)
{
    if (enable)
    {
        // With neither kind of fog available the request still returns 1, but the kept flag and
        // the device state stay as they were.
        if (!(RasterCaps() & (D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE)))
            return 1;
        engine.fogEnable = 1;
        VnD3D9SetRenderState(D3DRS_FOGENABLE, 1);
        return 1;
    }
    engine.fogEnable = 0;
    VnD3D9SetRenderState(D3DRS_FOGENABLE, 0);
    return 1;
}

// Any type other than D3DSAMP_ADDRESSU is taken as V. Stage and value are not checked here;
// callers do that first.
void SetAddress(VnUInt32 stage, D3DSAMPLERSTATETYPE type, VnUInt32 value)
{
    VnUInt32 &kept = type == D3DSAMP_ADDRESSU ? engine.stage[stage].addressU : engine.stage[stage].addressV;
    if (kept == value)
        return;
    kept = value;
    VnD3D9SetSamplerState(stage, type, value);
}

// One engine mode expands to three sampler states. The mode indexes kFilterTable unchecked, so
// callers must first compare it with kMaxFilter.
void SetFilter(VnUInt32 stage, VnUInt32 mode)
{
    if (engine.stage[stage].filter == mode)
        return;
    engine.stage[stage].filter = mode;
    VnD3D9SetSamplerState(stage, D3DSAMP_MINFILTER, kFilterTable[mode].minMag);
    VnD3D9SetSamplerState(stage, D3DSAMP_MAGFILTER, kFilterTable[mode].minMag);
    VnD3D9SetSamplerState(stage, D3DSAMP_MIPFILTER, kFilterTable[mode].mip);
}

// For states whose engine value is also the Direct3D value. Returns 0 only for a value above the
// maximum, leaving everything as it was; an unchanged value counts as success. The reference must
// be the engine field belonging to the given state.
VnInt32 SetStateInRange(VnUInt32 &kept, VnUInt32 value, VnUInt32 maximum, D3DRENDERSTATETYPE state)
{
    if (value > maximum)
        return 0;
    if (kept == value)
        return 1;
    kept = value;
    VnD3D9SetRenderState(state, value);
    return 1;
}

// The same without a limit, for colours, masks and other states where the full 32 bits are
// accepted.
VnInt32 SetStateAny(VnUInt32 &kept, VnUInt32 value, D3DRENDERSTATETYPE state)
{
    if (kept == value)
        return 1;
    kept = value;
    VnD3D9SetRenderState(state, value);
    return 1;
}

VnInt32 SetAlphaFunction(VnUInt32 function)
{
    if (function > kMaxCompare)
        return 0;
    if (engine.alphaFunction == function)
        return 1;
    engine.alphaFunction = function;
    // ALWAYS passes every pixel, so the test would cost time for nothing. The flag must be updated
    // before ApplyAlphaRules reads it.
    engine.alphaTestWanted = function != D3DCMP_ALWAYS;
    VnD3D9SetRenderState(D3DRS_ALPHAFUNC, function);
    ApplyAlphaRules();
    return 1;
}

// Forgets what the device holds, so that later sets are issued again. Queue flags and queue counts
// must be cleared together: a flag left at 1 with an empty queue would keep its state from ever
// being queued again.
void ClearCaches()
{
    for (VnUInt32 i = 0; i < kRenderStates; ++i)
    {
        rsDevice[i] = kUnknown;
        rsWanted[i] = {kUnknown, 0};
    }
    // These states can properly be 0xFFFFFFFF, the same bits as kUnknown. Starting from kUnknown,
    // the white D3DRS_AMBIENT set by StageZeroAndMaterialDefaults would look unchanged and never
    // be queued; starting from 0, it is.
    const D3DRENDERSTATETYPE zeroed[] = {D3DRS_FOGCOLOR, D3DRS_AMBIENT, D3DRS_STENCILMASK,
                                         D3DRS_STENCILWRITEMASK};
    for (D3DRENDERSTATETYPE s : zeroed)
        rsDevice[s] = rsWanted[s].value = 0;
    rsQueueCount = 0;
    for (VnUInt32 i = 0; i < kStages * kStageTypes; ++i)
    {
        tssDevice[i] = kUnknown;
        tssWanted[i] = {kUnknown, 0};
    }
    tssQueueCount = 0;
    for (auto &sampler : samplerCache)
        for (VnUInt32 &v : sampler)
            v = kUnknown;
    std::memset(&material, 0, sizeof material);
    // Clears the valid flag too, so the next surface is not mistaken for one already on the
    // device.
    std::memset(&materialInputs, 0, sizeof materialInputs);
}

// Calls the device even for stages recorded as empty, since the record may not match the device
// when this runs from open or reset.
void UnbindStageTextures()
{
    for (VnUInt32 stage = 0; stage < kStages; ++stage)
    {
        engine.stage[stage].raster = nullptr;
        if (_vnD3D9Device)
            _vnD3D9Device->SetTexture(stage, nullptr);
    }
}

void DisableUpperStages()
{
    // Starts at 1 because stage 0 does the drawing and gets its own setup in
    // StageZeroAndMaterialDefaults.
    for (VnUInt32 stage = 1; stage < kStages; ++stage)
    {
        VnD3D9SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        VnD3D9SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

// Untextured drawing shows the vertex colour; fixed-function material
// sources and the remaining defaults.
void StageZeroAndMaterialDefaults()
{
    VnD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    VnD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    VnD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    VnD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    VnD3D9SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    VnD3D9SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    VnD3D9SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    VnD3D9SetRenderState(D3DRS_DITHERENABLE, (RasterCaps() & D3DPRASTERCAPS_DITHER) ? 1 : 0);
    VnD3D9SetRenderState(D3DRS_SPECULARENABLE, 0);
    VnD3D9SetRenderState(D3DRS_LOCALVIEWER, 0);
    // White because VnD3D9SetSurfaceProperties multiplies the ambient light into the material
    // itself; a coloured value here would apply it twice.
    VnD3D9SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    VnD3D9SetRenderState(D3DRS_NORMALIZENORMALS, 0);
}

// Replays the engine's stencil fields, so these must be filled in before the call.
void IssueStencilStates()
{
    VnD3D9SetRenderState(D3DRS_STENCILENABLE, engine.stencilEnable);
    VnD3D9SetRenderState(D3DRS_STENCILFAIL, engine.stencilFail);
    VnD3D9SetRenderState(D3DRS_STENCILZFAIL, engine.stencilZFail);
    VnD3D9SetRenderState(D3DRS_STENCILPASS, engine.stencilPass);
    VnD3D9SetRenderState(D3DRS_STENCILFUNC, engine.stencilFunction);
    VnD3D9SetRenderState(D3DRS_STENCILREF, engine.stencilRef);
    VnD3D9SetRenderState(D3DRS_STENCILMASK, engine.stencilMask);
    VnD3D9SetRenderState(D3DRS_STENCILWRITEMASK, engine.stencilWriteMask);
}

// Goes past the comparisons in SetAddress and SetFilter, which would see the engine values as
// unchanged. After ClearCaches the sampler cache is unknown, so the values reach the device.
void IssueStageSamplers(VnUInt32 stage, const StageEngineState &s)
{
    VnD3D9SetSamplerState(stage, D3DSAMP_MINFILTER, kFilterTable[s.filter].minMag);
    VnD3D9SetSamplerState(stage, D3DSAMP_MAGFILTER, kFilterTable[s.filter].minMag);
    VnD3D9SetSamplerState(stage, D3DSAMP_MIPFILTER, kFilterTable[s.filter].mip);
    VnD3D9SetSamplerState(stage, D3DSAMP_ADDRESSU, s.addressU);
    VnD3D9SetSamplerState(stage, D3DSAMP_ADDRESSV, s.addressV);
    VnD3D9SetSamplerState(stage, D3DSAMP_BORDERCOLOR, s.borderColor);
    VnD3D9SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, s.maxAnisotropy);
}

// Depending on the state, the argument is a number packed into the pointer, a raster pointer, or
// for fog density the address of a VnReal. Returns 1 when the value is accepted, changed or not,
// and 0 for an unknown state or a value out of range.
VnInt32 SetRenderStateEngine(VnInt32 state, void *value)
{
    const VnUInt32 v = ValueAsU32(value);
    switch (state)
    {
    case vnRSTEXTURERASTER: return _vnD3D9SetTextureRaster(static_cast<VnRaster *>(value), 0);
    case vnRSTEXTUREADDRESS:
        if (v > kMaxAddress)
            return 0;
        SetAddress(0, D3DSAMP_ADDRESSU, v);
        SetAddress(0, D3DSAMP_ADDRESSV, v);
        return 1;
    case vnRSTEXTUREADDRESSU:
    case vnRSTEXTUREADDRESSV:
        if (v > kMaxAddress)
            return 0;
        SetAddress(0, state == vnRSTEXTUREADDRESSU ? D3DSAMP_ADDRESSU : D3DSAMP_ADDRESSV, v);
        return 1;
    // Nothing is stored or sent; the result merely says whether the value was nonzero.
    case vnRSTEXTUREPERSPECTIVE: return v != 0;
    case vnRSZTESTENABLE:
    case vnRSZWRITEENABLE:
    {
        VnUInt32 &kept = state == vnRSZTESTENABLE ? engine.zTest : engine.zWrite;
        // Reduced to 0 or 1 so that two different nonzero values do not count as a change.
        const VnUInt32 on = v ? 1 : 0;
        if (kept != on)
        {
            kept = on;
            // Both flags feed the same three Direct3D states, so a change to either one recomputes
            // them all.
            ApplyDepthRules();
        }
        return 1;
    }
    case vnRSSHADEMODE:
        if (v > kMaxShade)
            return 0;
        if (engine.shadeMode != v)
        {
            engine.shadeMode = v;
            VnD3D9SetRenderState(D3DRS_SHADEMODE, kShadeTable[v]);
        }
        return 1;
    case vnRSTEXTUREFILTER:
        if (v > kMaxFilter)
            return 0;
        SetFilter(0, v);
        return 1;
    case vnRSSRCBLEND: return SetStateInRange(engine.srcBlend, v, kMaxBlend, D3DRS_SRCBLEND);
    case vnRSDESTBLEND: return SetStateInRange(engine.destBlend, v, kMaxBlend, D3DRS_DESTBLEND);
    case vnRSVERTEXALPHAENABLE: return _vnD3D9RenderStateVertexAlphaEnable(v != 0);
    case vnRSBORDERCOLOR:
        if (engine.stage[0].borderColor != v)
        {
            engine.stage[0].borderColor = v;
            VnD3D9SetSamplerState(0, D3DSAMP_BORDERCOLOR, v);
        }
        return 1;
    case vnRSFOGENABLE: return SetFogEnable(v);
    case vnRSFOGCOLOR: return SetStateAny(engine.fogColor, v, D3DRS_FOGCOLOR);
    case vnRSFOGTYPE: return SetFogType(v);
    case vnRSFOGDENSITY:
    {
        if (!value)
            return 0;
        const VnReal density = *static_cast<const VnReal *>(value);
        // Compares bits, so a NaN already stored is not sent again and again.
        if (FloatBits(density) != FloatBits(engine.fogDensity))
        {
            engine.fogDensity = density;
            VnD3D9SetRenderState(D3DRS_FOGDENSITY, FloatBits(density));
        }
        return 1;
    }
    case vnRSCULLMODE: return SetStateInRange(engine.cullMode, v, kMaxCull, D3DRS_CULLMODE);
    case vnRSSTENCILENABLE: return SetStateAny(engine.stencilEnable, v, D3DRS_STENCILENABLE);
    case vnRSSTENCILFAIL: return SetStateInRange(engine.stencilFail, v, kMaxStencilOp, D3DRS_STENCILFAIL);
    case vnRSSTENCILZFAIL: return SetStateInRange(engine.stencilZFail, v, kMaxStencilOp, D3DRS_STENCILZFAIL);
    case vnRSSTENCILPASS: return SetStateInRange(engine.stencilPass, v, kMaxStencilOp, D3DRS_STENCILPASS);
    case vnRSSTENCILFUNCTION:
        return SetStateInRange(engine.stencilFunction, v, kMaxCompare, D3DRS_STENCILFUNC);
    case vnRSSTENCILFUNCTIONREF: return SetStateAny(engine.stencilRef, v, D3DRS_STENCILREF);
    case vnRSSTENCILFUNCTIONMASK: return SetStateAny(engine.stencilMask, v, D3DRS_STENCILMASK);
    case vnRSSTENCILFUNCTIONWRITEMASK: return SetStateAny(engine.stencilWriteMask, v, D3DRS_STENCILWRITEMASK);
    case vnRSALPHATESTFUNCTION: return SetAlphaFunction(v);
    // The reference has no field in EngineState; rsWanted is its only home. That is why
    // VnRenderStateGet reads it from there and a reset must save it before clearing.
    case vnRSALPHATESTFUNCTIONREF:
        if (v > 255)
            return 0;
        VnD3D9SetRenderState(D3DRS_ALPHAREF, v);
        return 1;
    default: return 0;
    }
}

bool StageIndexOk(VnUInt32 stage, VnUInt32 type) { return stage < kStages && type < kStageTypes; }
} // namespace

// ---- Direct3D level --------------------------------------------------------

void VnD3D9SetRenderState(D3DRENDERSTATETYPE state, VnUInt32 value)
{
    // Also protects the array access below; states beyond the table are ignored without any
    // report.
    if (state >= kRenderStates)
        return;
    // Nothing reaches the device here. The value waits for _vnD3D9RenderStateFlushCache, so a
    // flush must come before the draw that depends on it.
    if (WantValue(rsWanted[state], value))
        rsQueue[rsQueueCount++] = state;
}

// Reports the wanted value, which may still be waiting for a flush. A state not set since
// ClearCaches reads as 0xFFFFFFFF, apart from the few that start at 0, and an out-of-range state
// reads as 0.
void VnD3D9GetRenderState(D3DRENDERSTATETYPE state, VnUInt32 *value)
{
    if (!value)
        return;
    *value = state < kRenderStates ? rsWanted[state].value : 0;
}

void VnD3D9SetTextureStageState(VnUInt32 stage, D3DTEXTURESTAGESTATETYPE type, VnUInt32 value)
{
    if (!StageIndexOk(stage, type))
        return;
    if (WantValue(tssWanted[stage * kStageTypes + type], value))
        tssQueue[tssQueueCount++] = {stage, type};
}

// Takes effect at once and needs no flush. The cache is updated even without a device, so a new
// device needs ClearCaches before its sampler states can be trusted to match.
void VnD3D9SetSamplerState(VnUInt32 sampler, D3DSAMPLERSTATETYPE type, VnUInt32 value)
{
    if (sampler >= kStages || type >= kSamplerTypes)
        return;
    if (samplerCache[sampler][type] == value)
        return;
    samplerCache[sampler][type] = value;
    if (_vnD3D9Device)
        _vnD3D9Device->SetSamplerState(sampler, type, value);
}

// Sends the queued render states, then the queued texture stage states, and skips those that ended
// up at the value last sent. Afterwards both queues are empty and no slot is flagged as queued.
void _vnD3D9RenderStateFlushCache()
{
    IDirect3DDevice9 *device = _vnD3D9Device;
    for (VnUInt32 i = 0; i < rsQueueCount; ++i)
    {
        const VnUInt32 state = rsQueue[i];
        Wanted &w = rsWanted[state];
        // Must come before the comparison: a slot skipped with its flag still set could not be
        // queued again.
        w.queued = 0;
        if (w.value == rsDevice[state])
            continue;
        rsDevice[state] = w.value;
        if (device)
            device->SetRenderState(state, w.value);
    }
    rsQueueCount = 0;
    for (VnUInt32 i = 0; i < tssQueueCount; ++i)
    {
        const StageSlot slot = tssQueue[i];
        const VnUInt32 index = slot.stage * kStageTypes + slot.type;
        Wanted &w = tssWanted[index];
        w.queued = 0;
        if (w.value == tssDevice[index])
            continue;
        tssDevice[index] = w.value;
        if (device)
            device->SetTextureStageState(slot.stage, slot.type, w.value);
    }
    tssQueueCount = 0;
}

// ---- Engine level ----------------------------------------------------------

VnInt32 VnRenderStateSet(VnInt32 state, void *value) { return SetRenderStateEngine(state, value); }

// Answers from the engine's record, not from the device. The output is a VnUInt32, except for the
// raster, where the caller must supply room for a pointer. Unknown states return 0 and leave the
// output untouched.
VnInt32 VnRenderStateGet(VnInt32 state, void *value)
{
    if (!value)
        return 0;
    VnUInt32 *out = static_cast<VnUInt32 *>(value);
    switch (state)
    {
    case vnRSTEXTURERASTER: *static_cast<VnRaster **>(value) = engine.stage[0].raster; return 1;
    case vnRSTEXTUREADDRESS:
        // A single address mode exists only when both directions agree; otherwise the caller gets
        // 0 and failure and must ask for U and V separately.
        if (engine.stage[0].addressU != engine.stage[0].addressV)
        {
            *out = 0;
            return 0;
        }
        *out = engine.stage[0].addressU;
        return 1;
    case vnRSTEXTUREADDRESSU: *out = engine.stage[0].addressU; return 1;
    case vnRSTEXTUREADDRESSV: *out = engine.stage[0].addressV; return 1;
    case vnRSZTESTENABLE: *out = engine.zTest; return 1;
    case vnRSSHADEMODE: *out = engine.shadeMode; return 1;
    case vnRSZWRITEENABLE: *out = engine.zWrite; return 1;
    case vnRSTEXTUREFILTER: *out = engine.stage[0].filter; return 1;
    case vnRSSRCBLEND: *out = engine.srcBlend; return 1;
    case vnRSDESTBLEND: *out = engine.destBlend; return 1;
    case vnRSVERTEXALPHAENABLE: *out = engine.vertexAlpha ? 1 : 0; return 1;
    case vnRSBORDERCOLOR: *out = engine.stage[0].borderColor; return 1;
    case vnRSFOGENABLE: *out = engine.fogEnable; return 1;
    case vnRSFOGCOLOR: *out = engine.fogColor; return 1;
    case vnRSFOGTYPE: *out = engine.fogType; return 1;
    // Returned as raw float bits, so the caller can pass the address of a VnReal. Setting takes an
    // address as well, which makes the two calls symmetrical.
    case vnRSFOGDENSITY: *out = FloatBits(engine.fogDensity); return 1;
    case vnRSCULLMODE: *out = engine.cullMode; return 1;
    case vnRSSTENCILENABLE: *out = engine.stencilEnable; return 1;
    case vnRSSTENCILFAIL: *out = engine.stencilFail; return 1;
    case vnRSSTENCILZFAIL: *out = engine.stencilZFail; return 1;
    case vnRSSTENCILPASS: *out = engine.stencilPass; return 1;
    case vnRSSTENCILFUNCTION: *out = engine.stencilFunction; return 1;
    case vnRSSTENCILFUNCTIONREF: *out = engine.stencilRef; return 1;
    case vnRSSTENCILFUNCTIONMASK: *out = engine.stencilMask; return 1;
    case vnRSSTENCILFUNCTIONWRITEMASK: *out = engine.stencilWriteMask; return 1;
    case vnRSALPHATESTFUNCTION: *out = engine.alphaFunction; return 1;
    case vnRSALPHATESTFUNCTIONREF: *out = rsWanted[D3DRS_ALPHAREF].value; return 1;
    default: return 0;
    }
}

// The range check's result is not passed on: a blend above kMaxBlend leaves the state alone and
// still returns 1.
VnInt32 _vnD3D9RenderStateSrcBlend(VnUInt32 blend)
{
    SetStateInRange(engine.srcBlend, blend, kMaxBlend, D3DRS_SRCBLEND);
    return 1;
}

VnInt32 _vnD3D9RenderStateDestBlend(VnUInt32 blend)
{
    SetStateInRange(engine.destBlend, blend, kMaxBlend, D3DRS_DESTBLEND);
    return 1;
}

VnInt32 _vnD3D9RenderStateVertexAlphaEnable(VnBool enable)
{
    // Brought to 0 or 1 so that the comparison with the kept flag works for any nonzero argument.
    const VnBool on = enable ? 1 : 0;
    if (engine.vertexAlpha == on)
        return 1;
    engine.vertexAlpha = on;
    ApplyAlphaRules();
    return 1;
}

VnBool _vnD3D9RenderStateIsVertexAlphaEnable() { return engine.vertexAlpha; }

VnInt32 _vnD3D9SetTextureRaster(VnRaster *raster, VnUInt32 stage)
{
    if (stage >= kStages)
        return 0;
    // Runs before the same-raster exit below, so a raster whose alpha flag has changed since it
    // was bound still updates the blending.
    if (stage == 0)
    {
        const VnBool alpha = raster ? (_vnD3D9RasterGetAlphaFlag(raster) ? 1 : 0) : 0;
        if (alpha != engine.textureAlpha)
        {
            engine.textureAlpha = alpha;
            // With vertex alpha on, blending is on either way and the texture flag cannot change
            // the outcome.
            if (!engine.vertexAlpha)
                ApplyAlphaRules();
        }
    }
    if (engine.stage[stage].raster == raster)
        return 1;
    engine.stage[stage].raster = raster;
    if (!_vnD3D9Device)
        return 1;
    if (!raster)
    {
        _vnD3D9Device->SetTexture(stage, nullptr);
        return 1;
    }
    _vnD3D9Device->SetTexture(stage, _vnD3D9RasterGetD3DTexture(raster));
    const VnInt32 palette = _vnD3D9RasterGetPaletteNumber(raster);
    // A negative number means the raster has no palette. The current palette belongs to the whole
    // device and not to a stage, so the last palettised raster bound decides it.
    if (palette >= 0)
        _vnD3D9Device->SetCurrentTexturePalette(static_cast<UINT>(palette));
    return 1;
}

VnRaster *_vnD3D9GetTextureRaster(VnUInt32 stage) { return stage < kStages ? engine.stage[stage].raster : nullptr; }

VnInt32 VnD3D9SetTexture(const VnTexture *texture, VnUInt32 stage)
{
    if (stage >= kStages)
        return 0;
    if (!texture)
    {
        // The alpha flag is handled apart from the raster, following the same rule as
        // _vnD3D9SetTextureRaster.
        if (stage == 0 && engine.textureAlpha)
        {
            engine.textureAlpha = 0;
            if (!engine.vertexAlpha)
                ApplyAlphaRules();
        }
        if (engine.stage[stage].raster)
        {
            engine.stage[stage].raster = nullptr;
            if (_vnD3D9Device)
                _vnD3D9Device->SetTexture(stage, nullptr);
        }
        return 1;
    }
    // The low byte is the filter, the next four bits the U address and the four after that the V
    // address. For example 0x1102 means filter 2, which is linear without mips, and address mode
    // 1, wrap, in both directions.
    const VnUInt32 word = _vnD3D9TextureGetFilterAddressing(texture);
    const VnUInt32 filter = word & 0xFF;
    const VnUInt32 addressU = (word >> 8) & 0xF;
    const VnUInt32 addressV = (word >> 12) & 0xF;
    // A field beyond its limit is skipped, and the stage keeps the setting it had from earlier
    // use.
    if (addressU <= kMaxAddress)
        SetAddress(stage, D3DSAMP_ADDRESSU, addressU);
    if (addressV <= kMaxAddress)
        SetAddress(stage, D3DSAMP_ADDRESSV, addressV);
    if (filter <= kMaxFilter)
        SetFilter(stage, filter);
    return _vnD3D9SetTextureRaster(_vnD3D9TextureGetRaster(texture), stage);
}

// Only stores the colour. It takes effect at the next VnD3D9SetSurfaceProperties, whose input
// comparison notices the change.
void _vnD3D9SetAmbientLightColor(VnReal red, VnReal green, VnReal blue)
{
    ambientLight[0] = red;
    ambientLight[1] = green;
    ambientLight[2] = blue;
}

VnInt32 VnD3D9SetSurfaceProperties(const VpSurfaceProperties *surface, const VnUInt8 colour[4],
                                   VnUInt32 geometryFlags)
{
    if (!surface || !colour)
        return 0;
    const VnReal d = surface->diffuse;
    const VnReal a = surface->ambient;
    // Only these two bits affect the result: 0x08 selects vertex colours as prelighting, 0x40
    // tints by the material colour. Masking out the rest keeps unrelated flags from forcing a
    // rebuild.
    const VnUInt32 flags = geometryFlags & 0x48;
    MaterialInputs in = {true, d, a, {colour[0], colour[1], colour[2], colour[3]}, flags,
                         {ambientLight[0], ambientLight[1], ambientLight[2]}};
    // Skips the render states below as well as the material. Code that changes those states
    // elsewhere must also clear the valid flag, as ClearCaches does.
    if (materialInputs.valid && SameMaterialInputs(in, materialInputs))
        return 1;
    materialInputs = in;

    const bool prelit = (flags & 0x08) != 0;
    const bool white = colour[0] == 255 && colour[1] == 255 && colour[2] == 255 && colour[3] == 255;
    D3DMATERIAL9 m = {};
    // A white tint multiplies by 1, so it can share the simpler untinted path.
    if (!(flags & 0x40) || white)
    {
        m.Diffuse = {d, d, d, 1.0f};
        VnD3D9SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
        VnD3D9SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
        // Material sources that name a vertex colour work only while COLORVERTEX is on.
        // Prelighting enters here as emissive light, added to the lit result unscaled.
        VnD3D9SetRenderState(D3DRS_COLORVERTEX, prelit ? 1 : 0);
        VnD3D9SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, prelit ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
        m.Ambient = {ambientLight[0] * a, ambientLight[1] * a, ambientLight[2] * a, 1.0f};
        m.Emissive = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    else
    {
        // Folds the byte-to-float conversion into the surface factor: with d = 0.5, a channel of
        // 128 gives 128 * 0.5 / 255, about 0.25.
        const VnReal scale = d / 255.0f;
        m.Diffuse = {colour[0] * scale, colour[1] * scale, colour[2] * scale, colour[3] / 255.0f};
        const VnReal k = a / 255.0f;
        // Light, surface factor and tint in one colour: a channel of 255 with light 0.4 and a =
        // 0.5 gives 0.2.
        const D3DCOLORVALUE tinted = {colour[0] * ambientLight[0] * k, colour[1] * ambientLight[1] * k,
                                      colour[2] * ambientLight[2] * k, 1.0f};
        VnD3D9SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
        if (!prelit)
        {
            VnD3D9SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
            VnD3D9SetRenderState(D3DRS_COLORVERTEX, 0);
            VnD3D9SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
            m.Ambient = tinted;
            m.Emissive = {0.0f, 0.0f, 0.0f, 1.0f};
        }
        else
        {
            // Prelighting must be tinted too, and the emissive source cannot do that. So the
            // vertex colour becomes the ambient source and is multiplied by the tint held in
            // D3DRS_AMBIENT: a tint channel of 128 halves it, roughly. The constant ambient term
            // moves to the emissive slot, which is free.
            VnD3D9SetRenderState(D3DRS_AMBIENT, D3DCOLOR_ARGB(colour[3], colour[0], colour[1], colour[2]));
            VnD3D9SetRenderState(D3DRS_COLORVERTEX, 1);
            VnD3D9SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
            m.Ambient = {0.0f, 0.0f, 0.0f, 1.0f};
            m.Emissive = tinted;
        }
    }
    m.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
    m.Power = 0.0f;
    material = m;
    if (!_vnD3D9Device)
        return 0;
    return SUCCEEDED(_vnD3D9Device->SetMaterial(&material)) ? 1 : 0;
}

// ---- Life cycle ----------------------------------------------------------------

void _vnD3D9RenderStateOpen()
{
    // Has to come first: the sets below are queued only because they differ from the cleared
    // values.
    ClearCaches();

    engine.fogEnable = 0;
    engine.fogType = 1;
    // Recorded but not issued; 1.0 is also Direct3D's own default density.
    engine.fogDensity = 1.0f;
    engine.fogColor = 0;
    VnD3D9SetRenderState(D3DRS_FOGENABLE, 0);
    ApplyFogModes(1);
    VnD3D9SetRenderState(D3DRS_FOGCOLOR, 0);

    engine.shadeMode = 2;
    VnD3D9SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // The three states that follow are what ApplyDepthRules gives for test and write both on.
    engine.zTest = engine.zWrite = 1;
    VnD3D9SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    VnD3D9SetRenderState(D3DRS_ZWRITEENABLE, 1);
    VnD3D9SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);

    engine.stencilEnable = 0;
    engine.stencilFail = engine.stencilZFail = engine.stencilPass = D3DSTENCILOP_KEEP;
    engine.stencilFunction = D3DCMP_ALWAYS;
    engine.stencilRef = 0;
    engine.stencilMask = engine.stencilWriteMask = 0xFFFFFFFFu;
    IssueStencilStates();

    const D3DCAPS9 *caps = VnD3D9GetCaps();
    // Without linear minification, or without caps, the stages start at filter 1, point sampling,
    // instead of 2; neither uses mips.
    const bool linear = caps && (caps->TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR);
    UnbindStageTextures();
    for (VnUInt32 stage = 0; stage < kStages; ++stage)
    {
        // In field order: no raster, wrap in U and V, the filter, an opaque black border and an
        // anisotropy of 1.
        engine.stage[stage] = {nullptr, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, linear ? 2u : 1u,
                               0xFF000000u, 1};
        IssueStageSamplers(stage, engine.stage[stage]);
    }
    DisableUpperStages();

    engine.srcBlend = D3DBLEND_SRCALPHA;
    engine.destBlend = D3DBLEND_INVSRCALPHA;
    engine.alphaFunction = D3DCMP_GREATER;
    // Matches the GREATER function above. The test itself stays off for now, as neither alpha
    // source is set.
    engine.alphaTestWanted = 1;
    engine.vertexAlpha = engine.textureAlpha = 0;
    engine.cullMode = D3DCULL_CW;
    VnD3D9SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    VnD3D9SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    VnD3D9SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    VnD3D9SetRenderState(D3DRS_ALPHAREF, 0);
    VnD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    VnD3D9SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    VnD3D9SetRenderState(D3DRS_LIGHTING, 0);
    VnD3D9SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

    StageZeroAndMaterialDefaults();
    // Sends the defaults now, so the device matches the cache before the first draw.
    _vnD3D9RenderStateFlushCache();
}

// Brings the device back to the engine's recorded state, for use when the device no longer holds
// what the cache believes. Settings survive but texture bindings do not: callers must bind their
// rasters again.
void _vnD3D9RenderStateReset()
{
    // These three values live only in rsWanted and would be lost in ClearCaches, so they are read
    // first. One that was never set comes back as kUnknown, and setting that again queues nothing.
    const VnUInt32 fogStart = rsWanted[D3DRS_FOGSTART].value;
    const VnUInt32 fogEnd = rsWanted[D3DRS_FOGEND].value;
    const VnUInt32 alphaRef = rsWanted[D3DRS_ALPHAREF].value;
    ClearCaches();

    VnD3D9SetRenderState(D3DRS_FOGDENSITY, FloatBits(engine.fogDensity));
    VnD3D9SetRenderState(D3DRS_FOGENABLE, engine.fogEnable);
    ApplyFogModes(engine.fogType <= kMaxFog ? engine.fogType : 1);
    VnD3D9SetRenderState(D3DRS_FOGSTART, fogStart);
    VnD3D9SetRenderState(D3DRS_FOGEND, fogEnd);
    VnD3D9SetRenderState(D3DRS_FOGCOLOR, engine.fogColor);
    VnD3D9SetRenderState(D3DRS_SHADEMODE, kShadeTable[engine.shadeMode]);
    ApplyDepthRules();
    IssueStencilStates();

    UnbindStageTextures();
    for (VnUInt32 stage = 0; stage < kStages; ++stage)
        IssueStageSamplers(stage, engine.stage[stage]);
    DisableUpperStages();

    VnD3D9SetRenderState(D3DRS_SRCBLEND, engine.srcBlend);
    VnD3D9SetRenderState(D3DRS_DESTBLEND, engine.destBlend);
    VnD3D9SetRenderState(D3DRS_ALPHAFUNC, engine.alphaFunction);
    VnD3D9SetRenderState(D3DRS_ALPHAREF, alphaRef);
    // Textures are unbound, so only vertex alpha decides blending.
    engine.textureAlpha = 0;
    // Recomputes both alpha enables from the restored function and vertex flag, so it must follow
    // the clearing of textureAlpha.
    ApplyAlphaRules();
    VnD3D9SetRenderState(D3DRS_LIGHTING, 0);
    VnD3D9SetRenderState(D3DRS_CULLMODE, engine.cullMode);

    StageZeroAndMaterialDefaults();
    _vnD3D9RenderStateFlushCache();
}

// Picks how stage 0 makes its colour from whether a raster is bound there, so call it after the
// texture is set and before the flush that precedes the draw.
void _vnD3D9SetStageZeroColourSource()
{
    if (!_vnD3D9GetTextureRaster(0))
    {
        // SELECTARG2 ignores the first argument, so whatever ARG1 holds from earlier textured
        // drawing does no harm.
        VnD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        VnD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        VnD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        VnD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        return;
    }
    // Multiplies texture by vertex colour, for colour and alpha alike. Both arguments are set each
    // time; the cache drops those that have not changed.
    VnD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    VnD3D9SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    VnD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    VnD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    VnD3D9SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    VnD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}
