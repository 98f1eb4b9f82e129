// The mission vehicles: the forklift on the car's wheel layout with its
// mast, fork and seated driver, and the motorcycle with its rider, glass
// and enough small parts for its switchable atomic; their data files (the
// car's with the chassis boxes, masses and speeds of each), animations,
// low-detail model and start placements in the town.
#include <cmath>
#include <string>
#include <vector>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace qvdata
{
namespace
{
// The text with the first "key=old" line's value replaced.
std::string WithValue(std::string text, const std::string &key, const std::string &value)
{
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return text;
    const size_t start = at + key.size() + 2, end = text.find('\n', start);
    return text.replace(start, end - start, value);
}

// The car's data file with the shape keys, masses and top speed of one of
// the mission vehicles.
std::string MiniDat(const std::string &chassis, const std::string &roof, float topSpeed, float mass, const char *engine)
{
    std::string dat = WithValue(CarDatText(), "Top Speed", std::to_string(topSpeed));
    // The chassis mass, not the wheels' that come first.
    const size_t section = dat.find("[Chassis]\n");
    dat = dat.substr(0, section) + WithValue(dat.substr(section), "Mass", std::to_string(mass));
    dat = WithValue(dat, "EngineSoundName", engine);
    const size_t at = dat.find("[Chassis]\n") + 10;
    return dat.insert(at, chassis) + "\n[Roof]\n" + roof;
}

// A seat frame under the root at `at`, the driver figure on it.
bool Seat(VpClump *clump, const VnV3d &at)
{
    VnFrame *seat = VnFrameCreate();
    if (!seat)
        return false;
    seat->modelling.pos = at;
    VnFrameAddChild(VpClumpGetFrame(clump), seat);
    return NameFrame(seat, "Driver") && AddDriverFigure(clump, seat);
}

bool WriteAnimations(Tree &tree, const std::string &folder, const std::vector<std::pair<const char *, size_t>> &anims)
{
    for (const auto &a : anims)
        if (!WriteDriverAnimation(tree, folder + "/" + a.first, a.second))
            return false;
    return true;
}

const std::vector<VnRGBA> &MiniPaints()
{
    static const std::vector<VnRGBA> paints = {
        {230, 170, 20, 255}, {30, 30, 30, 255}, {90, 130, 160, 140}, {150, 150, 155, 255}, {200, 40, 40, 255}};
    return paints;
}

bool WriteForklift(Tree &tree)
{
    const std::string f = kForkFolder;
    // The car's wheel layout: its origin kCarRideHeight above the tyres' bottoms.
    const float y = kCarTyreRadius - kCarRideHeight, r = kCarTyreRadius, hw = kCarTyreHalfWidth, x = kCarTrackX;
    const std::vector<ModelTyre> tyres = {{"TireLF", {x, y, kCarFrontAxleZ}, r, hw, 1},
                                          {"TireRF", {-x, y, kCarFrontAxleZ}, r, hw, 1},
                                          {"TireLB", {x, y, kCarRearAxleZ}, r, hw, 1},
                                          {"TireRB", {-x, y, kCarRearAxleZ}, r, hw, 1}};
    const std::vector<ModelBox> boxes = {
        {"MainBody", {0.0f, -0.05f, -0.15f}, {0.865f, 0.285f, 1.7f}, 0},
        {"Mast", {0.0f, 0.9f, 1.75f}, {0.6f, 1.2f, 0.06f}, 3},
        {"ForkHand", {0.0f, -0.45f, 2.3f}, {0.5f, 0.04f, 0.5f}, 3},
        {"Guard", {0.0f, 1.35f, -0.4f}, {0.75f, 0.04f, 0.7f}, 3},
        {"Counterweight", {0.0f, 0.1f, -1.75f}, {0.8f, 0.35f, 0.2f}, 4},
    };
    const ModelFinish seat = [](VpClump *clump) { return Seat(clump, {0.0f, -0.2f, -0.5f}); };
    const std::vector<ModelBox> lod = {{"MainBody", {0.0f, 0.2f, 0.0f}, {0.9f, 0.6f, 1.9f}, 0}};
    return WriteBoxTyreModel(tree, f + "/Car.dff", boxes, tyres, MiniPaints(), nullptr, seat) &&
           WriteText(tree, f + "/Car.dat", ForkDatText()) &&
           WriteAnimations(tree, f, {{"car_idle.anm", 0}, {"car_left.anm", 2}, {"car_right.anm", 2}}) &&
           WriteBoxModel(tree, f + "/LOD.dff", lod, MiniPaints(), false, nullptr);
}

// The motorcycle: z forward, its origin kBikeRide above the ground.
constexpr float kBikeRide = 0.7f, kBikeTyre = 0.33f, kBikeAxle = 0.7f;

bool WriteMotorcycle(Tree &tree)
{
    const std::string f = kBikeFolder;
    const float y = kBikeTyre - kBikeRide;
    const std::vector<ModelTyre> tyres = {{"TireF", {0.0f, y, kBikeAxle}, kBikeTyre, 0.08f, 1},
                                          {"TireB", {0.0f, y, -kBikeAxle}, kBikeTyre, 0.08f, 1}};
    std::vector<ModelBox> boxes = {
        {"MainBody", {0.0f, 0.0f, 0.0f}, {0.15f, 0.2f, 0.55f}, 0},
        {"Glass", {0.0f, 0.45f, 0.55f}, {0.2f, 0.12f, 0.01f}, 2},
        {"Bag", {0.25f, 0.05f, -0.45f}, {0.08f, 0.15f, 0.2f}, 4},
    };
    // The spokes and trim that make up the rest of the clump's atomics.
    static std::vector<std::string> names;
    names.clear();
    const int32_t spokes = kBikeAtomics - int32_t(boxes.size()) - int32_t(tyres.size()) - 1;
    for (int32_t i = 0; i < spokes; ++i)
        names.push_back("Spoke" + std::to_string(i));
    for (int32_t i = 0; i < spokes; ++i)
    {
        const float z = i % 2 ? kBikeAxle : -kBikeAxle, a = 6.2831853f * float(i / 2) / float((spokes + 1) / 2);
        boxes.push_back({names[size_t(i)].c_str(),
                         {0.0f, y + 0.2f * std::sin(a), z + 0.2f * std::cos(a)},
                         {0.01f, 0.01f, 0.01f},
                         3});
    }
    const ModelFinish rider = [](VpClump *clump) { return Seat(clump, {0.0f, -0.75f, -0.15f}); };
    const std::vector<ModelBox> lod = {{"MainBody", {0.0f, 0.0f, 0.0f}, {0.2f, 0.5f, 1.0f}, 0}};
    return WriteBoxTyreModel(tree, f + "/Car.dff", boxes, tyres, MiniPaints(), nullptr, rider) &&
           WriteText(tree, f + "/Car.dat", BikeDatText()) &&
           WriteAnimations(tree, f,
                           {{"car_run.anm", 0},
                            {"car_start.anm", 0},
                            {"car_left.anm", 2},
                            {"car_right.anm", 2},
                            {"car_crash.anm", 1}}) &&
           WriteBoxModel(tree, f + "/LOD.dff", lod, MiniPaints(), false, nullptr);
}
} // namespace

std::string ForkDatText()
{
    return MiniDat("X=0.0\nY=-0.05\nZ=-0.15\nDimsX=1.73\nDimsY=0.57\nDimsZ=3.4\nCoMX=0.0\nCoMY=-0.65\nCoMZ=0.05\n",
                   "X=0.0\nY=1.3\nZ=-0.4\nDimsX=1.5\nDimsY=0.1\nDimsZ=1.4\n", 20.0f, kCarMass, "chevy");
}

std::string BikeDatText()
{
    // A wide, flat lower box just clear of the road: the motorcycle stands
    // and rides on its corners when it leans 7 degrees, the rider's foot.
    return MiniDat("X=0.0\nY=-0.5\nZ=0.0\nDimsX=1.2\nDimsY=0.2\nDimsZ=1.1\nCoMX=0.0\nCoMY=-0.3\nCoMZ=0.0\n",
                   "X=0.0\nY=0.6\nZ=-0.2\nDimsX=0.4\nDimsY=0.5\nDimsZ=0.4\n", 100.0f, 300.0f, "chevy");
}

bool WriteMiniVehicles(Tree &tree)
{
    return WriteForklift(tree) && WriteMotorcycle(tree) &&
           WritePlacementClump(tree, LevelPath("Objects/Cars/Start5.dff"),
                               PlacementMatrix(kForkStartX, GroundHeight(kForkStartX, kForkStartZ), kForkStartZ, 0.0f)) &&
           WritePlacementClump(tree, LevelPath("Objects/Cars/Start6.dff"),
                               PlacementMatrix(kBikeStartX, GroundHeight(kBikeStartX, kBikeStartZ), kBikeStartZ, 90.0f));
}
} // namespace qvdata
