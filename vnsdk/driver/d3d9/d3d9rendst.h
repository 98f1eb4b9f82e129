// The render-state cache of the Direct3D 9 driver. Render and texture-stage
// states are queued when their wanted value changes and issued just before
// each draw; sampler states are cached and issued at once. On top sits the
// engine's own render-state interface (VnRenderStateSet/Get) with the coupled
// alpha-blend, alpha-test and depth states.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnRaster;
struct VnTexture;

// The engine's render states.
enum VnRenderState : VnInt32
{
    vnRSTEXTURERASTER = 1,
    vnRSTEXTUREADDRESS = 2,
    vnRSTEXTUREADDRESSU = 3,
    vnRSTEXTUREADDRESSV = 4,
    vnRSTEXTUREPERSPECTIVE = 5,
    vnRSZTESTENABLE = 6,
    vnRSSHADEMODE = 7,
    vnRSZWRITEENABLE = 8,
    vnRSTEXTUREFILTER = 9,
    vnRSSRCBLEND = 10,
    vnRSDESTBLEND = 11,
    vnRSVERTEXALPHAENABLE = 12,
    vnRSBORDERCOLOR = 13,
    vnRSFOGENABLE = 14,
    vnRSFOGCOLOR = 15,
    vnRSFOGTYPE = 16,
    vnRSFOGDENSITY = 17,
    vnRSCULLMODE = 20,
    vnRSSTENCILENABLE = 21,
    vnRSSTENCILFAIL = 22,
    vnRSSTENCILZFAIL = 23,
    vnRSSTENCILPASS = 24,
    vnRSSTENCILFUNCTION = 25,
    vnRSSTENCILFUNCTIONREF = 26,
    vnRSSTENCILFUNCTIONMASK = 27,
    vnRSSTENCILFUNCTIONWRITEMASK = 28,
    vnRSALPHATESTFUNCTION = 29,
    vnRSALPHATESTFUNCTIONREF = 30,
};

// A material's lighting coefficients.
struct VpSurfaceProperties
{
    VnReal ambient;
    VnReal specular;
    VnReal diffuse;
};

constexpr VnUInt32 vnD3D9RSSTAGES = 8;

// ---- Direct3D level --------------------------------------------------------
void VnD3D9SetRenderState(D3DRENDERSTATETYPE state, VnUInt32 value);
void VnD3D9GetRenderState(D3DRENDERSTATETYPE state, VnUInt32 *value);
void VnD3D9SetTextureStageState(VnUInt32 stage, D3DTEXTURESTAGESTATETYPE type, VnUInt32 value);
void VnD3D9SetSamplerState(VnUInt32 sampler, D3DSAMPLERSTATETYPE type, VnUInt32 value);
// Issues the queued render states, then the queued stage states.
void _vnD3D9RenderStateFlushCache();

// ---- Engine level ----------------------------------------------------------
// `value` carries an integer or a pointer (raster, f32 *density).
VnInt32 VnRenderStateSet(VnInt32 state, void *value);
// `value` points at a u32 (a pointer-sized slot for the texture raster).
VnInt32 VnRenderStateGet(VnInt32 state, void *value);

VnInt32 _vnD3D9RenderStateSrcBlend(VnUInt32 blend);
VnInt32 _vnD3D9RenderStateDestBlend(VnUInt32 blend);
VnInt32 _vnD3D9RenderStateVertexAlphaEnable(VnBool enable);
VnBool _vnD3D9RenderStateIsVertexAlphaEnable();
VnInt32 _vnD3D9SetTextureRaster(VnRaster *raster, VnUInt32 stage);
VnRaster *_vnD3D9GetTextureRaster(VnUInt32 stage);
// Stage 0 for immediate drawing: the vertex colour alone without a texture,
// texture times vertex colour with one.
void _vnD3D9SetStageZeroColourSource();
VnInt32 VnD3D9SetTexture(const VnTexture *texture, VnUInt32 stage);
VnInt32 VnD3D9SetSurfaceProperties(const VpSurfaceProperties *surface, const VnUInt8 colour[4],
                                   VnUInt32 geometryFlags);
// The world's ambient light colour that the material is built against.
void _vnD3D9SetAmbientLightColor(VnReal red, VnReal green, VnReal blue);

// Device start: everything unknown, then the defaults. After a device reset:
// the engine-level values are issued again.
void _vnD3D9RenderStateOpen();
void _vnD3D9RenderStateReset();
