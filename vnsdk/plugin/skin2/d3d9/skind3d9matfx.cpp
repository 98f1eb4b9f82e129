// The skin pipeline with material effects: its node is built by the
// material-effects skin code, which registers the definition here before the
// engine opens; without one no such pipeline is made and skinned atomics
// with effects take the plain pipeline.
#include "vnsdk/plugin/skin2/d3d9/skind3d9pipesshared.h"

namespace
{
VxNodeDefinition *matfxDefinition = nullptr;
} // namespace

void _vpSkinD3D9SetMatFXNodeDefinition(VxNodeDefinition *definition) { matfxDefinition = definition; }
VxNodeDefinition *_vpSkinD3D9GetMatFXNodeDefinition() { return matfxDefinition; }

VxPipeline *_vpSkinD3D9CreateMatFXPipeline() { return _vpSkinD3D9CreatePipeline(matfxDefinition, 2); }
