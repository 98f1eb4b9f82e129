// camera.ini in the start folder as the camera functions read it when the
// game starts: the [Camera<n>] records until the first gap and the player's
// [Custom] choices. Whatever the text, every value of every record is a
// finite number, and the look and eye points of each camera of modest values
// placed behind a followed frame are finite.
#include <unistd.h>

#include <cmath>
#include <string>

#include "framework/CamFunctions.h"
#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/world/baworld.h"

namespace
{
void BeforeOpen()
{
    if (!VpWorldPluginAttach() || !VpCollisionPluginAttach())
        qvfuzz::Fail("the world plug-ins did not attach");
}

bool Finite(const VnV3d &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Modest(const VnV3d &v)
{
    return std::fabs(v.x) < 1e6f && std::fabs(v.y) < 1e6f && std::fabs(v.z) < 1e6f;
}

bool FiniteRecord(const CameraRecord &r)
{
    return Finite(r.Offset) && Finite(r.CameraLookTarget) && std::isfinite(r.TriggerTime) &&
           std::isfinite(r.CameraMinDist) && std::isfinite(r.CameraMaxDist) &&
           std::isfinite(r.NearClip) && std::isfinite(r.FarClip) && std::isfinite(r.FoV.x) &&
           std::isfinite(r.FoV.y) && std::isfinite(r.CameraTransitionTime) &&
           std::isfinite(r.FadeTime);
}

bool Run(const uint8_t *data, size_t size)
{
    // The file is read from the current folder.
    if (chdir(qvfuzz::WorkDir().c_str()) != 0)
        qvfuzz::Fail("no work folder");
    qvfuzz::WriteFile(qvfuzz::WorkPath("camera.ini"), data, size);
    CamFunctions cams;
    cams.LoadCameras(nullptr);
    VnMatrix followed;
    VnMatrixSetIdentity(&followed);
    followed.pos = {10, 2, -5};
    cams.SetTargetFrame(&followed, 0.02f);
    for (int32_t n = 0; n < cams.GetCameraCount(); ++n)
    {
        if (!FiniteRecord(*cams.GetCamera(n)))
            qvfuzz::Fail("a camera record holds a value that is not a finite number");
        if (!cams.TriggerCamera(n) || !cams.ComputeLookPoint(n, 1.0f) ||
            !cams.ComputeEyePoint(n, 0.5f))
            qvfuzz::Fail("a camera of the file cannot be used");
        const CameraRecord &r = *cams.GetCamera(n);
        if (Modest(r.Offset) && Modest(r.CameraLookTarget) &&
            (!Finite(cams.LookPoint) || !Finite(cams.EyePoint)))
            qvfuzz::Fail("a camera is placed at no finite point");
    }
    return cams.GetCameraCount() > 0;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    std::string defaults;
    for (int n = 0; n < 16; ++n)
        defaults +=
            "[Camera" + std::to_string(n) +
            "]\nCameraLookTarget.x=.0\nCameraLookTarget.y=.75\nCameraLookTarget.z=4.0\nOffset.x=."
            "0\n"
            "Offset.y=1.0\nOffset.z=-8.0\nCamType=1\nFarClip=-1.00\nNearClip=-1.0\nFoV.x=.7\n"
            "FoV.y=1.0\nFadeTime=0.0\nOffsetWorld=0\n\n";
    defaults += "[Custom]\nPlayerCamVal=1\nPlayerCamTrailerVal=2\n";
    out.push_back({"generated", qvfuzz::Bytes(defaults.begin(), defaults.end())});
    static const char *const texts[][2] = {
        {"not-numbers",
         "[Camera0]\nFoV.y=nan\nOffset.x=inf\nOffset.y=-1e39\nFarClip=nan\nNearClip=x\n"
         "CameraMinDist=inf\nFadeTime=-inf\nCamType=999\nOffsetWorld=-5\n"
         "[Camera1]\nFoV.y=1\nCameraLookTarget.z=1e999\n[Custom]\nPlayerCamVal=-7\n"},
        {"gap", "[Camera0]\nFoV.y=1.0\n[Camera2]\nFoV.y=1.0\n"},
    };
    qvfuzz::TextSeeds(out, texts);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"camera_ini", true, BeforeOpen, nullptr, Run, MakeSeeds};
