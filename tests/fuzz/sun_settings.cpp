// The sun's keys of a level's Level.dat: the three ambient lights, the
// flare's direction and the sun offset. Whatever the text, the sun's
// direction and frame stay finite and unit where they must, the sun follows
// a target, and everything it made goes with it.
#include <cmath>
#include <string>

#include "effects/EffectVectors.h"
#include "effects/Sun.h"
#include "framework/Scene.h"
#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baworld.h"

namespace
{
// Writes the input as a level file, lights the sun from it, checks its vectors, moves it once
// towards a target and destroys it. The sun lives in the global TheSun, so each run has to create
// and destroy its own. The world plug-in is attached beforehand.
void BeforeOpen()
{
    if (!VpWorldPluginAttach())
        qvfuzz::Fail("the world plug-in did not attach");
}

bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("Level.dat");
    qvfuzz::WriteFile(path, data, size);
    SCENE scene;
    std::snprintf(scene.levelDat, sizeof scene.levelDat, "%s", path.c_str());
    std::snprintf(scene.levelFolder, sizeof scene.levelFolder, "%s/", qvfuzz::WorkDir().c_str());
    // IgniteSun is called only once CreateSun has succeeded. TheSun is dereferenced right after,
    // so Fail must not return.
    if (!CreateSun() || !IgniteSun(&scene))
        qvfuzz::Fail("the sun did not ignite");
    const Sun &sun = *TheSun;
    // Finite is needed beside the length test: a NaN length compares false with 1e-3 and would
    // pass. Lengths from about 0.999 to 1.001 are accepted.
    if (!effectvec::Finite(sun.SunDir) || std::fabs(effectvec::Length(sun.SunDir) - 1.0f) > 1e-3f)
        qvfuzz::Fail("the sun's direction is not a unit vector");
    const VnMatrix *m = SunFrameMatrix();
    if (!m || !effectvec::Finite(m->right) || !effectvec::Finite(m->up) ||
        !effectvec::Finite(m->at) || !effectvec::Finite(m->pos))
        qvfuzz::Fail("the sun frame is not finite");
    VnMatrix target;
    VnMatrixSetIdentity(&target);
    // A place away from the origin, with no rotation, for a single step of 0.02.
    target.pos = {3, 1, 2};
    UpdateSun(&target, 0.02f);
    if (!effectvec::Finite(VnFrameGetMatrix(TheSun->frame)->pos))
        qvfuzz::Fail("the sun's place is not finite");
    // The reference sun refers to the object released here, so the checks have to come before.
    DestroySun();
    return true;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    // The zero vectors have no length to divide by. In "straight-up", 1e-30 squared is 1e-60,
    // which a float rounds to zero, and 1e39 is beyond the largest float, about 3.4e38.
    static const char *const texts[][2] = {
        {"generated",
         "[Ambient]\nAmbientOn=1\nRed=0.45\nGreen=0.45\nBlue=0.50\nAlpha=1.0\n\n"
         "[AmbientBD]\nAmbientOn=1\nRed=0.8\n\n[AmbientDff]\nAmbientOn=1\n\n[AmbientDFF]\nRed=0."
         "6\n\n"
         "[Sun]\nLensFlareOn=2\nCoronaAt.x=-0.83\nCoronaAt.y=-0.30\nCoronaAt.z=-0.63\n"},
        {"zeros",
         "[Sun]\nLensFlareOn=2\nCoronaAt.x=0\nCoronaAt.y=0\nCoronaAt.z=0\nX Offset=0\nY Offset=0\n"
         "Z Offset=0\n"},
        {"straight-up", "[Sun]\nLensFlareOn=1\nX Offset=0\nY Offset=1e-30\nZ Offset=0\n"},
        {"not-numbers",
         "[Sun]\nLensFlareOn=2\nCoronaAt.x=nan\nCoronaAt.y=inf\nCoronaAt.z=1e39\nX Offset=-inf\n"
         "[Ambient]\nRed=nan\n"},
        {"empty", ""},
    };
    qvfuzz::TextSeeds(out, texts);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"sun_settings", true, BeforeOpen, nullptr, Run, MakeSeeds};
