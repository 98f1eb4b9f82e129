/*
 * Forwards the scene's fog, cull, depth and fill settings to the graphics driver and keeps no copy
 * of them here.
 */
#include "framework/SceneStates.h"

#include "vnsdk/driver/d3d9/d3d9rendst.h"

namespace
{
int32_t Set(VnInt32 state, uintptr_t value) { return VnRenderStateSet(state, reinterpret_cast<void *>(value)); }
} // namespace

int32_t SceneSetFogEnable(int32_t on)
{
    // A device without fog takes the state and leaves fog off: read it back.
    VnUInt32 now = 0;
    return Set(vnRSFOGENABLE, on ? 1 : 0) && VnRenderStateGet(vnRSFOGENABLE, &now) && now == VnUInt32(on ? 1 : 0);
}
int32_t SceneSetFogType(int32_t type) { return Set(vnRSFOGTYPE, uintptr_t(type)); }
void SceneSetFogColour(uint32_t colour) { Set(vnRSFOGCOLOR, colour); }
// Goes by address rather than through Set, whose integer parameter would drop the fraction: a
// density of 0.5 would arrive as 0.
void SceneSetFogDensity(float density) { VnRenderStateSet(vnRSFOGDENSITY, &density); }
void SceneSetCullMode(int32_t mode) { Set(vnRSCULLMODE, uintptr_t(mode)); }
void SceneSetDepth(int32_t on)
{
    Set(vnRSZTESTENABLE, on ? 1 : 0);
    Set(vnRSZWRITEENABLE, on ? 1 : 0);
}
void SceneSetWireframe(int32_t on) { VnD3D9SetRenderState(D3DRS_FILLMODE, on ? D3DFILL_WIREFRAME : D3DFILL_SOLID); }
