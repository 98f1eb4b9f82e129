// A level's Level.dat as the scene reads it when the level loads and its
// camera is made: the fog switch, distance and density, the far clip and the
// clear and fog colours. Whatever the text, the fog numbers are finite and
// the far clip the camera gets from the clip at every detail level is a
// finite distance of at least 100.
#include <cmath>
#include <string>

#include "framework/Scene.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("Level.dat");
    qvfuzz::WriteFile(path, data, size);
    const LevelFog fog = ReadLevelFog(path.c_str());
    if (!std::isfinite(fog.distance) || !std::isfinite(fog.density))
        qvfuzz::Fail("a fog number is not finite");
    const LevelView view = ReadLevelView(path.c_str());
    SCENE scene;
    for (int32_t detail : {0, 1, 2})
    {
        SetSceneDetailLevel(detail);
        scene.SetFarClip(float(view.clip));
        if (!std::isfinite(scene.farClip) || scene.farClip < 100.0f)
            qvfuzz::Fail("the far clip is no distance of at least 100");
    }
    SetSceneDetailLevel(2);
    return true;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    static const char *const texts[][2] = {
        {"generated",
         "[General]\nClip=450\nClipRed=90\nClipGreen=110\nClipBlue=140\n\n"
         "[Fog]\nOn=1\nFogDistance=120.0\nFogDensity=0.04\nFogRed=90\nFogGreen=110\nFogBlue=140\n"
         "FogAlpha=255\n\n[Sun]\nLensFlareOn=2\n\n[CheckPoints]\nCheck1=45\n"},
        {"out-of-range", "[General]\nClip=-2147483648\nClipRed=-5\nClipGreen=99999\n"
                         "[Fog]\nOn=-1\nFogDistance=nan\nFogDensity=1e39\nFogAlpha=300\n"},
        {"huge-clip", "[General]\nClip=2147483647\n[Fog]\nFogDistance=-inf\n"},
        {"empty", ""},
    };
    qvfuzz::TextSeeds(out, texts);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"level_settings", false, nullptr, nullptr, Run, MakeSeeds};
