// The tanker bomb run's files in the main town. The run keeps to the cars
// track's first straight (z = 69, +x): the truck starts at (72, 69), the
// empty tanker waits at the cars' trailer point 8 m behind it; the four
// gas stations (DTrigger1..4) follow one another in the lane from x = 82,
// short of the police blockers' reach (Objects/CopBlockers, 30 m round
// their points at x = 156 and 166); the start of the self-driving run
// (Stopper5, a stopper of its own model across the road) comes after the
// last station, far enough on for its panel to slide away before the run
// starts, 39 m short of the blockers' target, and the headquarters'
// trigger (Trigger1) stands across the track at x = 213, past the scale
// where the trigger tests park, just short of the ring's corner, with the
// building (Objects/HQ/actor.dff and its Explode.anm) on the block south
// of the street.
// Also the driver's roll out of the Truck's cab (Roll.dff, Roll.anm), the
// story's clues 5 and 6 off every course and the praise voice.
#include <string>
#include <utility>
#include <vector>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace qvdata
{
namespace
{
constexpr float kLane = 69.0f, kHeading = 90.0f;
// The stations, the run's start and the headquarters along the lane.
constexpr float kStationX[4] = {82.0f, 90.0f, 98.0f, 106.0f};
constexpr float kRunStartX = 122.0f, kHqTriggerX = 213.0f;
constexpr float kHqAt[2] = {200.0f, 46.0f};
constexpr float kRollSeconds = 2.5f, kExplodeSeconds = 2.0f;

VnMatrix OnGround(float x, float z, float heading) { return PlacementMatrix(x, GroundHeight(x, z), z, heading); }

// The run's start: a painted strip 8 m along the lane and across the road
// (atomic 0 as read) and a post at the kerb (atomic 1), with a still
// animation so that it loads as an actor.
bool WriteRunStart(Tree &tree)
{
    const VnMatrix place = OnGround(kRunStartX, kLane, kHeading);
    const std::vector<ModelBox> boxes = {
        {"Post", {7.0f, 1.0f, 0.0f}, {0.2f, 1.0f, 0.2f}, 1},
        {"Strip", {0.0f, 0.02f, 0.0f}, {7.5f, 0.02f, 4.0f}, 0},
    };
    const std::string stem = LevelPath("Objects/Rails/Stopper5");
    std::vector<NodeTurn> still;
    for (const ModelBox &b : boxes)
        still.push_back({{b.at[0], b.at[1], b.at[2]}, 0.0f});
    return WriteBoxModel(tree, stem + ".dff", boxes, {VnRGBA{230, 230, 230, 255}, VnRGBA{210, 40, 40, 255}}, true,
                         &place) &&
           WriteTurnAnimation(tree, stem + ".anm", still, 1, 1.0f);
}

// The rival gang's headquarters: walls, roof and sign; its explosion
// throws the roof and the sign over.
bool WriteHeadquarters(Tree &tree)
{
    const VnMatrix place = OnGround(kHqAt[0], kHqAt[1], 0.0f);
    const std::vector<ModelBox> boxes = {
        {"Walls", {0.0f, 4.0f, 0.0f}, {7.0f, 4.0f, 6.0f}, 0},
        {"Roof", {0.0f, 8.4f, 0.0f}, {7.5f, 0.4f, 6.5f}, 1},
        {"Sign", {0.0f, 6.0f, 6.2f}, {3.0f, 1.0f, 0.2f}, 2},
    };
    const float thrown[] = {0.0f, 35.0f, -80.0f};
    std::vector<NodeTurn> nodes;
    for (size_t i = 0; i < boxes.size(); ++i)
        nodes.push_back({{boxes[i].at[0], boxes[i].at[1], boxes[i].at[2]}, thrown[i]});
    const std::vector<VnRGBA> paints = {VnRGBA{110, 90, 80, 255}, VnRGBA{60, 60, 65, 255}, VnRGBA{220, 190, 40, 255}};
    const std::string folder = LevelPath("Objects/HQ/");
    return WriteBoxModel(tree, folder + "actor.dff", boxes, paints, true, &place) &&
           WriteTurnAnimation(tree, folder + "Explode.anm", nodes, 0, kExplodeSeconds);
}

// The driver rolling out of the cab: his body (atomic 0 as read, upright
// all along: Vezud stands up where it ends) and his arms swinging round.
bool WriteRoll(Tree &tree)
{
    const std::vector<ModelBox> boxes = {
        {"RollArms", {0.0f, 1.1f, 0.0f}, {0.6f, 0.12f, 0.12f}, 1},
        {"RollBody", {0.0f, 0.9f, 0.0f}, {0.3f, 0.9f, 0.25f}, 0},
    };
    const float turns[] = {80.0f, 0.0f};
    std::vector<NodeTurn> nodes;
    for (size_t i = 0; i < boxes.size(); ++i)
        nodes.push_back({{boxes[i].at[0], boxes[i].at[1], boxes[i].at[2]}, turns[i]});
    const std::string folder = "Data/Models/Trucks/Truck/";
    return WriteBoxModel(tree, folder + "Roll.dff", boxes, {VnRGBA{40, 40, 45, 255}, VnRGBA{120, 20, 30, 255}}, true,
                         nullptr) &&
           WriteTurnAnimation(tree, folder + "Roll.anm", nodes, 2, kRollSeconds);
}
} // namespace

bool WriteBomb(Tree &tree)
{
    for (int32_t i = 0; i < 4; ++i)
        if (!WritePlacementClump(tree, LevelPath("Objects/DTriggers/DTrigger" + std::to_string(i + 1) + ".dff"),
                                 OnGround(kStationX[i], kLane, kHeading)))
            return false;
    if (!WriteRunStart(tree) ||
        !WriteTriggerBox(tree, LevelPath("Objects/Triggers/Trigger1.dff"), kHqTriggerX,
                         GroundHeight(kHqTriggerX, kLane + 3.0f), kLane + 3.0f, kHeading) ||
        !WriteHeadquarters(tree) || !WriteRoll(tree))
        return false;
    // The clues of stages 4 and 5 on the north street, off every course.
    for (const auto &[clue, x] : {std::pair<const char *, float>{"Clue5", 230.0f}, {"Clue6", 250.0f}})
        if (!WritePlacementClump(tree, std::string("Data/Levels/Clues/") + clue + ".dff", OnGround(x, 291.0f, 90.0f)))
            return false;
    Rng rng = Rng(tree.seed).Fork("bomb");
    return WriteBlipWav(tree, "Data/Sounds/Menu/Misc/GuidoPraise.wav", 440.0, 1.2, 0.05, rng);
}
} // namespace qvdata
