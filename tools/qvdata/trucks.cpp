// The modes' other tractor units, each the generated tractor with what
// makes it itself: the concrete mixer's drum, which the truck turns, and
// the Duke's driver figure seated in the cab with the animation it plays.
#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"

namespace qvdata
{
namespace
{
// The model frame's origin lies at kTractorOrigin of the layout measured
// from the road under the front axle (z forward, x to the left).
VnV3d InModel(float x, float y, float z) { return {x, y - kTractorOriginY, z - kTractorOriginZ}; }

// The drum over the rear axles, behind the cab, turning about its own z.
ModelBox MixerDrum()
{
    const VnV3d c = InModel(0.0f, 2.55f, -3.2f);
    return {"Tank", {c.x, c.y, c.z}, {0.95f, 0.9f, 1.8f}, 3};
}

// The driver stands on the cab's floor behind the windscreen, on the left.
bool SeatDriver(VpClump *clump)
{
    VnFrame *seat = VnFrameCreate();
    if (!seat)
        return false;
    seat->modelling.pos = InModel(0.45f, 1.3f, 0.9f);
    VnFrameAddChild(VpClumpGetFrame(clump), seat);
    return NameFrame(seat, "Driver") && AddDriverFigure(clump, seat);
}
} // namespace

bool WriteTrucks(Tree &tree)
{
    VnTexture *env = PictureTexture(PaintEnvironment(), kEnvTextureName);
    if (!env)
        return tree.Fail("the environment map could not be made");
    const bool ok = WriteTruck(tree, kMixerFolder, {}, {MixerDrum()}, env, nullptr, kMixerTopSpeed) &&
                    WriteTruck(tree, kDukeFolder, {}, {}, env, SeatDriver, 0.0f) &&
                    WriteDriverAnimation(tree, std::string(kDukeFolder) + "/car.anm", 0);
    VnTextureDestroy(env);
    return ok;
}
} // namespace qvdata
