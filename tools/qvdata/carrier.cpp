// The car carrier's folder (Models/Trailers/Auto: Trailer.dff, Trailer.dat
// and the five droppable cars Car0..Car4.dff) and the town's two mobile
// road blockers' points with their target (Objects/CopBlockers).
//
// The carrier is laid out from the road (z forward) and moved down by
// kCarrierOriginY, the tractor's plate height: its "Hitch" frame lies at the
// origin's height, so the hitch rule (the tractor's hitch, less HitchOffset
// along the at-vector, plus HitchHeight, the frame's own y of 0) puts the
// kingpin on the plate. Its lower deck clears the plate; its upper deck
// ends before the tractor's cab. Stand "Y" is the origin's height above the
// road, so that the stand reaches the road when it is unhitched.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace qvdata
{
namespace
{
constexpr float kDeckLow = 1.8f, kDeckHigh = 3.2f; // deck heights above the road
constexpr float kCarHalf[3] = {0.75f, 0.5f, 2.0f};  // a hauled car's half extents
constexpr float kBodyLength = 16.0f, kBodyMiddle = 0.8f;

struct Slot
{
    const char *letter; // A..F
    float y, z;         // the car's middle: height above the road, along the carrier
};
// Slots 0 to 4 drop in order: the lower deck's rear car first, then the
// upper deck's, rear to front; slot 5 stays, over the tractor's cab.
const Slot kSlots[6] = {
    {"A", kDeckLow + 0.53f, -4.4f}, {"B", kDeckHigh + 0.53f, -1.2f}, {"C", kDeckLow + 0.53f, 0.0f},
    {"D", kDeckHigh + 0.53f, 2.9f}, {"E", kDeckLow + 0.53f, 4.4f},   {"F", kDeckHigh + 0.53f, 7.0f},
};

// The names live as long as the boxes that point at them.
struct Names
{
    std::vector<std::string> all;
    const char *Add(const std::string &name)
    {
        all.push_back(name);
        return all.back().c_str();
    }
};

ModelBox RoadBox(const char *name, float x, float y, float z, float hx, float hy, float hz, uint16_t paint)
{
    return {name, {x, y - kCarrierOriginY, z}, {hx, hy, hz}, paint};
}

// The tyre names of a slot: the carried cars' "C<letter>Tire.." and the
// sixth's plain "Tire..".
std::string TyreName(int32_t slot, const char *corner, const char *plainCorner)
{
    if (slot == 5)
        return std::string("Tire") + plainCorner;
    return std::string("C") + kSlots[slot].letter + "Tire" + corner;
}

bool WriteCarrierModel(Tree &tree)
{
    Names names;
    names.all.reserve(64);
    std::vector<ModelBox> boxes = {
        RoadBox("TMainBody", 0.0f, kDeckLow, kBodyMiddle, 1.2f, 0.03f, 0.5f * kBodyLength, 3),
        RoadBox("TUpperDeck", 0.0f, kDeckHigh, 2.4f, 1.2f, 0.03f, 4.8f, 3),
        RoadBox("TRailL", 1.45f, 2.6f, kBodyMiddle, 0.05f, 0.6f, 0.45f * kBodyLength, 3),
        RoadBox("TRailR", -1.45f, 2.6f, kBodyMiddle, 0.05f, 0.6f, 0.45f * kBodyLength, 3),
        RoadBox("TBogie", 0.0f, 1.45f, -4.65f, 1.0f, 0.3f, 1.3f, 3),
        RoadBox("Hitch", 0.0f, kCarrierOriginY, kCarrierHitchZ, 0.1f, 0.1f, 0.1f, 3),
        RoadBox("TBrakeLightL", 1.0f, 1.6f, kBodyMiddle - 0.5f * kBodyLength - 0.02f, 0.12f, 0.08f, 0.02f, 2),
        RoadBox("TBrakeLightR", -1.0f, 1.6f, kBodyMiddle - 0.5f * kBodyLength - 0.02f, 0.12f, 0.08f, 0.02f, 2),
    };
    // The ramp hangs from its hinge at the lower deck's back edge.
    const float back = kBodyMiddle - 0.45f * kBodyLength;
    const char *const corners[4] = {"FL", "FR", "BL", "BR"}, *const plain[4] = {"LF", "RF", "LB", "RB"};
    for (int32_t i = 0; i < 6; ++i)
    {
        const Slot &s = kSlots[i];
        const std::string letter = s.letter;
        boxes.push_back(RoadBox(names.Add("C_Car" + letter), 0.0f, s.y, s.z, 0.05f, 0.05f, 0.05f, 3));
        boxes.push_back(RoadBox(names.Add("Car" + letter), 0.0f, s.y + 0.05f, s.z, kCarHalf[0], 0.3f, kCarHalf[2],
                                uint16_t(i % 2 ? 4 : 0)));
        for (int32_t k = 0; k < 4; ++k)
            boxes.push_back(RoadBox(names.Add(TyreName(i, corners[k], plain[k])), k % 2 ? -0.65f : 0.65f,
                                    s.y - 0.3f, s.z + (k < 2 ? 1.3f : -1.3f), 0.1f, 0.2f, 0.2f, 1));
    }
    const std::vector<ModelTyre> tyres = {
        {"TTireLA", {1.05f, kTrailerWheelRadius - kCarrierOriginY, -4.0f}, kTrailerWheelRadius, 0.2f, 1},
        {"TTireRA", {-1.05f, kTrailerWheelRadius - kCarrierOriginY, -4.0f}, kTrailerWheelRadius, 0.2f, 1},
        {"TTireLB", {1.05f, kTrailerWheelRadius - kCarrierOriginY, -5.3f}, kTrailerWheelRadius, 0.2f, 1},
        {"TTireRB", {-1.05f, kTrailerWheelRadius - kCarrierOriginY, -5.3f}, kTrailerWheelRadius, 0.2f, 1},
    };
    const std::vector<VnRGBA> paints = {{200, 40, 40, 255},  {30, 30, 30, 255},  {90, 130, 160, 255},
                                        {120, 120, 125, 255}, {40, 90, 200, 255}};
    // The ramp: its frame on the hinge, the plate behind it.
    const ModelFinish ramp = [&](VpClump *clump) {
        const float at[3] = {0.0f, kDeckLow - kCarrierOriginY, back};
        const float half[3] = {1.2f, 0.03f, 1.0f};
        return AddBoxAtomic(clump, "TRamp", at, half, {120, 120, 125, 255});
    };
    return WriteBoxTyreModel(tree, std::string(kCarrierFolder) + "/Trailer.dff", boxes, tyres, paints, nullptr, ramp);
}

std::string CarrierDat()
{
    char dat[256];
    std::snprintf(dat, sizeof dat, "[Hitch]\nZ=%.2f\nY=0.0\n\n[Chassis]\nDimsY=1.2\nY=%.2f\n\n[Stand]\nY=%.2f\n",
                  double(kCarrierHitchZ), double(kDeckLow - kCarrierOriginY), double(kCarrierOriginY));
    return dat;
}

// A hauled car: body, cabin and four tyres, its origin at the middle of its
// bounds (1.5 x 1.0 x 4.0).
bool WriteHauledCar(Tree &tree, int32_t n)
{
    const VnRGBA colours[5] = {{200, 30, 30, 255}, {30, 120, 200, 255}, {240, 200, 40, 255}, {40, 160, 60, 255},
                               {230, 230, 230, 255}};
    const float h = kCarHalf[1];
    const std::vector<ModelBox> boxes = {
        {"Body", {0.0f, -0.125f, 0.0f}, {kCarHalf[0], 0.225f, kCarHalf[2]}, 0},
        {"Cabin", {0.0f, 0.3f, -0.2f}, {0.7f, 0.2f, 0.9f}, 2},
        {"TireLF", {0.65f, 0.2f - h, 1.3f}, {0.1f, 0.2f, 0.2f}, 1},
        {"TireRF", {-0.65f, 0.2f - h, 1.3f}, {0.1f, 0.2f, 0.2f}, 1},
        {"TireLB", {0.65f, 0.2f - h, -1.3f}, {0.1f, 0.2f, 0.2f}, 1},
        {"TireRB", {-0.65f, 0.2f - h, -1.3f}, {0.1f, 0.2f, 0.2f}, 1},
    };
    const std::vector<VnRGBA> paints = {colours[n % 5], {30, 30, 30, 255}, {90, 130, 160, 255}};
    return WriteBoxModel(tree, std::string(kCarrierFolder) + "/Car" + std::to_string(n) + ".dff", boxes, paints,
                         false, nullptr);
}
} // namespace

const std::vector<BlockerPoint> &BlockerPoints()
{
    // Beside the truck's track on its first straight (+x along z = 69, the
    // street z 64 to 80), at either kerb; the target on the track between
    // them.
    static const std::vector<BlockerPoint> points = {
        {"CopPointB0.dff", 156.0f, 65.0f, 30.0f},
        {"CopPointB1.dff", 166.0f, 78.5f, 150.0f},
        {"CopTarget.dff", 161.0f, 69.0f, 0.0f},
    };
    return points;
}

bool WriteCarrier(Tree &tree)
{
    if (!WriteCarrierModel(tree) || !WriteText(tree, std::string(kCarrierFolder) + "/Trailer.dat", CarrierDat()))
        return false;
    for (int32_t i = 0; i < 5; ++i)
        if (!WriteHauledCar(tree, i))
            return false;
    for (const BlockerPoint &p : BlockerPoints())
        if (!WritePlacementClump(tree, LevelPath(std::string("Objects/CopBlockers/") + p.file),
                                 PlacementMatrix(p.x, GroundHeight(p.x, p.z) + kBlockerLift, p.z, p.heading)))
            return false;
    return true;
}
} // namespace qvdata
