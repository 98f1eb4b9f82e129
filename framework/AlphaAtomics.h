// Transparent parts of models (vehicle glass, the cab's windows) drawn after
// the opaque world, farthest first. Registered atomics get a render callback
// that defers them into a list sorted by their squared distance from the
// scene's camera; the scene draws and empties that list at the end of its
// frame.
#pragma once

#include <cstdint>

struct VpAtomic;
struct VpClump;
struct VnCamera;

// Registers the clump's transparent atomics: pre-lit colours with alpha
// below 255, else a material colour with alpha below 255 (textures do not
// count). Their callbacks are left alone.
void RegisterClumpAlphaAtomics(VpClump *clump);
// Registers one atomic and switches it to the deferred callback.
void RegisterAlphaAtomic(VpAtomic *atomic);
// The deferred (on) or the immediate (off) callback for every atomic.
void SetClumpAlphaSorting(VpClump *clump, int32_t on);
// Draws the deferred atomics farthest first and empties the list.
void RenderAlphaAtomics();
// Forgets every registration and every deferred atomic not yet drawn.
void DestroyAlphaAtomics();

// The camera the distances are taken from: the top mode's scene camera;
// null (draw at once) when there is none.
VnCamera *AlphaSortingCamera();
int32_t AlphaAtomicRegistrationCount();
