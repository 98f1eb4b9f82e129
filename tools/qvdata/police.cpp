// The police: the cruiser's model and data file, where the town's police
// cars stand, and the track the tanker bomb's police drive.
#include <fstream>
#include <iterator>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace qvdata
{
namespace
{
// The cruiser: the cars' layout 1.5 wide (the arrest needs its origin within
// 2.0 of the truck's beside the truck's 2.2), its wheels tucked in, and two
// beacons on the roof whose names carry their corona words.
constexpr float kCopScaleX = kCopWidth / 1.73f, kCopTrackX = 0.5f;

std::string CopDat()
{
    std::string dat = CarDatText();
    const std::string chassis = "[Chassis]\n";
    const size_t at = dat.find(chassis);
    if (at != std::string::npos)
        dat.insert(at + chassis.size(), "DimsX=1.5\n");
    return dat;
}
} // namespace

const std::vector<CopStart> &CopStarts()
{
    // The truck's track runs +x along z = 69 (x 72 to 216), then +z along
    // x = 219; the street of its first straight is z 64 to 80 wide. The
    // middle street, z = 144 (136 to 152), runs straight through the town
    // between the highway ramps at either end, 380 from deck to deck.
    static const std::vector<CopStart> starts = {
        // Near the west end of the middle street, across it from the lane
        // the traffic comes east along (z = 141), nosed 60 degrees off the
        // way it comes toward its lane: a truck coming down the ramp has
        // the whole street ahead past the car.
        {"Cop0.dff", 40.0f, 149.5f, 120.0f},
        {"Cop1.dff", 222.5f, 120.0f, 0.0f},       // at the kerb of the second straight, along the track
        {"RoadBlock0.dff", 150.0f, 209.8f, 0.0f}, // at the kerb of street z = 216, facing across it
    };
    return starts;
}

bool WritePolice(Tree &tree)
{
    const std::vector<ModelBox> beacons = {
        {"BeaconRedCorona", {0.3f, 0.6f, -0.6f}, {0.12f, 0.06f, 0.1f}, 3},
        {"BeaconBlueCorona", {-0.3f, 0.6f, -0.6f}, {0.12f, 0.06f, 0.1f}, 3},
    };
    if (!WriteCarShape(tree, kCopFolder, {235, 235, 240, 255}, kCopScaleX, kCopTrackX, beacons, CopDat()))
        return false;
    for (const CopStart &s : CopStarts())
        if (!WritePlacementClump(tree, LevelPath(std::string("Objects/CopStart/") + s.file),
                                 PlacementMatrix(s.x, GroundHeight(s.x, s.z) + 0.3f, s.z, s.heading)))
            return false;
    // The tanker bomb's police drive the truck's own track, point for point.
    std::ifstream in(tree.Path(LevelPath("Objects/Cars/Spline0.spl")), std::ios::binary);
    const std::vector<char> spline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (spline.empty())
        return tree.Fail("the truck's track is missing for the police");
    return WriteBytes(tree, LevelPath("Objects/CopStart/Spline0.spl"), spline.data(), spline.size());
}
} // namespace qvdata
