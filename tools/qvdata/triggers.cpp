// The triggers' files: the drop marker and its bob-and-turn loop, the gas
// stop's model, the placements of the drops and gas stops, the weigh
// station's scale and the generic trigger boxes across the town's streets.
// Nothing lies directly in the level's Objects folder, whose files load as
// plain models.
#include <algorithm>
#include <array>
#include <cmath>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/plugin/hanim/stdkey.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/bamateri.h"

namespace qvdata
{
namespace
{
const VnRGBA kMarkerPaint = {250, 140, 20, 255}, kPadPaint = {200, 200, 60, 255}, kRoofPaint = {200, 30, 30, 255},
             kSteelPaint = {120, 120, 125, 255};

// The marker's nodes: a post and a head above it, 4 high and 2 across.
constexpr int32_t kMarkerNodes = 2;
const float kMarkerRest[kMarkerNodes][3] = {{0.0f, 1.5f, 0.0f}, {0.0f, 3.5f, 0.0f}};
constexpr int32_t kMarkerKeys = 5;
constexpr float kMarkerLoop = 2.0f, kMarkerBob = 0.25f;

// A node's key at `phase` (0..1) of the loop: its rotation and position.
using KeyPose = void (*)(int32_t node, float phase, const float rest[3], VpHAnimStdKeyFrame &key);

// Keys in time order, node after node; each names its node's previous key.
VtAnimAnimation *LoopAnimation(const std::vector<std::array<float, 3>> &rest, int32_t keys, float loop, KeyPose pose)
{
    const int32_t nodes = int32_t(rest.size());
    VtAnimAnimation *anim = VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID, keys * nodes, 0, loop);
    if (!anim)
        return nullptr;
    auto *frames = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
    for (int32_t k = 0; k < keys; ++k)
        for (int32_t b = 0; b < nodes; ++b)
        {
            VpHAnimStdKeyFrame &f = frames[k * nodes + b];
            const float phase = float(k) / float(keys - 1);
            f.prevFrame = k > 0 ? &frames[(k - 1) * nodes + b] : nullptr;
            f.time = loop * phase;
            pose(b, phase, rest[size_t(b)].data(), f);
        }
    return anim;
}

// The markers' nodes turn a full circle about y and bob once in the loop.
void SpinAndBob(int32_t, float phase, const float rest[3], VpHAnimStdKeyFrame &f)
{
    const float turn = 6.2831853f * phase;
    f.q = {0.0f, std::sin(0.5f * turn), 0.0f, std::cos(0.5f * turn)};
    f.t = {rest[0], rest[1] + kMarkerBob * std::sin(turn), rest[2]};
}


// An animation's bytes into the tree.
bool WriteAnimation(Tree &tree, const std::string &relative, VtAnimAnimation *anim)
{
    const Bytes bytes = anim ? AnimationBytes(anim) : Bytes();
    if (anim)
        VtAnimAnimationDestroy(anim);
    if (bytes.empty())
        return tree.Fail("the loop of " + relative + " could not be written");
    return WriteBytes(tree, relative, bytes.data(), bytes.size());
}

// The nodes' rest positions: node i is box i as written.
std::vector<std::array<float, 3>> NodeRest(const std::vector<ModelBox> &boxes)
{
    std::vector<std::array<float, 3>> rest;
    for (const ModelBox &b : boxes)
        rest.push_back({b.at[0], b.at[1], b.at[2]});
    return rest;
}

// The stopper's arms hang this far above their lowered place at the start
// and the end of the loop, and are down at its middle.
constexpr float kArmRise = 2.5f;
constexpr int32_t kStopperKeys = 7;

// The arms are the nodes standing above the bay's lines at its far end,
// away from the post.
void LowerAndRaise(int32_t, float phase, const float rest[3], VpHAnimStdKeyFrame &f)
{
    f.q = {0.0f, 0.0f, 0.0f, 1.0f};
    const bool arm = rest[1] > 0.5f && rest[0] < kStopperBayHalf[0];
    const float lift = arm ? kArmRise * 0.5f * (1.0f + std::cos(6.2831853f * phase)) : 0.0f;
    f.t = {rest[0], rest[1] + lift, rest[2]};
}

// The save point's parts turn about y, the ring against the others.
void Turn(int32_t node, float phase, const float rest[3], VpHAnimStdKeyFrame &f)
{
    const float turn = 6.2831853f * phase * (node == 1 ? -1.0f : 1.0f);
    f.q = {0.0f, std::sin(0.5f * turn), 0.0f, std::cos(0.5f * turn)};
    f.t = {rest[0], rest[1], rest[2]};
}

bool WriteAnimatedModel(Tree &tree, const std::string &stem, const std::vector<ModelBox> &boxes,
                        const std::vector<VnRGBA> &paints, const VnMatrix *place, float loop, int32_t keys,
                        KeyPose pose)
{
    return WriteBoxModel(tree, stem + ".dff", boxes, paints, true, place) &&
           WriteAnimation(tree, stem + ".anm", LoopAnimation(NodeRest(boxes), keys, loop, pose));
}

float Ground(const TriggerPlace &p) { return GroundHeight(p.x, p.z); }
} // namespace

const std::vector<TriggerPlace> &TriggerPlaces()
{
    // The ring road's first straight runs along z = 72 (the player's lane at
    // z = 69, driving +x from x = 72): the trigger across it, the first
    // drop, the first gas stop and the scale follow one another there.
    static const std::vector<TriggerPlace> places = {
        {"Objects/Triggers/Trigger0.dff", 144.0f, 108.0f, 0.0f},
        {"Objects/Triggers/Trigger4.dff", 96.0f, 72.0f, 90.0f},
        {"Objects/HotDog/Drop0.dff", 120.0f, 69.0f, 90.0f},
        {"Objects/HotDog/Drop1.dff", 219.0f, 120.0f, 0.0f},
        {"Objects/HotDog/Drop2.dff", 180.0f, 219.0f, 270.0f},
        {"Objects/HotDog/Drop3.dff", 69.0f, 180.0f, 180.0f},
        {"Objects/HotDog/Drop4.dff", 69.0f, 100.0f, 180.0f},
        {"Objects/Gas/Gas0.dff", 152.0f, 72.0f, 90.0f},
        {"Objects/Gas/Gas1.dff", 216.0f, 180.0f, 0.0f},
        {"Objects/Rails/WieghGasTrigger1.dff", 192.0f, 72.0f, 90.0f},
    };
    return places;
}

bool WriteDropMarker(Tree &tree, const std::string &modelsFolder)
{
    const std::vector<ModelBox> nodes = {
        {"Post", {kMarkerRest[0][0], kMarkerRest[0][1], kMarkerRest[0][2]}, {0.15f, 1.5f, 0.15f}, 0},
        {"Head", {kMarkerRest[1][0], kMarkerRest[1][1], kMarkerRest[1][2]}, {1.0f, 0.5f, 0.25f}, 0},
    };
    if (!WriteBoxModel(tree, modelsFolder + "/Triggers/DTrigger.dff", nodes, {kMarkerPaint}, true, nullptr))
        return false;
    return WriteAnimation(tree, modelsFolder + "/Triggers/DTrigger.anm",
                          LoopAnimation(NodeRest(nodes), kMarkerKeys, kMarkerLoop, SpinAndBob));
}

bool WriteGasStop(Tree &tree, const std::string &relative, bool padOnly)
{
    const ModelBox canopy = {"Canopy", {0.0f, 5.0f, 0.0f}, {5.0f, 0.2f, 7.0f}, 1};
    const ModelBox pad = {"Pad", {0.0f, 0.0f, 0.0f}, {kGasPadHalf[0], kGasPadHalf[1], kGasPadHalf[2]}, 0};
    // Read, the canopy comes second; the gas stop's copy of the model lists
    // the atomics the other way round again, the canopy first.
    std::vector<ModelBox> boxes;
    if (!padOnly)
        boxes.push_back(canopy);
    boxes.push_back(pad);
    return WriteBoxModel(tree, relative, boxes, {kPadPaint, kRoofPaint}, false, nullptr);
}

bool WriteTriggerBox(Tree &tree, const std::string &relative, float x, float y, float z, float heading)
{
    const VnMatrix place = PlacementMatrix(x, y, z, heading);
    const ModelBox box = {"Trigger",
                          {0.0f, 0.5f * kTriggerHeight, 0.0f},
                          {0.5f * kTriggerSpan, 0.5f * kTriggerHeight, 0.5f * kTriggerDepth},
                          0};
    return WriteBoxModel(tree, relative, {box}, {kSteelPaint}, false, &place);
}

bool WriteScale(Tree &tree, const std::string &relative, float x, float y, float z, float heading)
{
    const VnMatrix place = PlacementMatrix(x, y, z, heading);
    // The reader lists a clump's atomics in the reverse of the order they
    // were added: the plate, added last, is atomic 0 as read.
    const std::vector<ModelBox> boxes = {
        {"Booth", {kScalePlateHalf[0] + 2.0f, 1.5f, 0.0f}, {1.0f, 1.5f, 1.0f}, 1},
        {"Plate", {0.0f, 0.0f, 0.0f}, {kScalePlateHalf[0], kScalePlateHalf[1], kScalePlateHalf[2]}, 0},
    };
    return WriteBoxModel(tree, relative, boxes, {kSteelPaint, kRoofPaint}, false, &place);
}

bool WriteMarkerModels(Tree &tree, const std::string &modelsFolder)
{
    const VnRGBA red = {220, 30, 30, 255}, blue = {40, 80, 230, 255}, dark = {40, 40, 45, 255},
                 brass = {230, 190, 40, 255}, green = {40, 200, 70, 255};
    struct Look
    {
        const char *name;
        std::vector<ModelBox> boxes;
        std::vector<VnRGBA> paints;
    };
    const std::vector<Look> looks = {
        // An upright cross.
        {"CrossA",
         {{"Post", {0, 2.0f, 0}, {0.2f, 2.0f, 0.2f}, 0}, {"Bar", {0, 2.8f, 0}, {1.2f, 0.2f, 0.2f}, 0}},
         {red}},
        // A wide T, lower and broader.
        {"CrossB",
         {{"Post", {0, 1.5f, 0}, {0.3f, 1.5f, 0.3f}, 0}, {"Bar", {0, 3.0f, 0}, {1.8f, 0.3f, 0.3f}, 0}},
         {blue}},
        // A pistol: the grip and the barrel.
        {"GunIcon",
         {{"Grip", {0, 2.0f, 0}, {0.25f, 0.6f, 0.2f}, 0}, {"Barrel", {0.6f, 2.7f, 0}, {0.9f, 0.2f, 0.2f}, 1}},
         {dark, brass}},
        // A stack of two cubes, the small one on top.
        {"CluePoint",
         {{"Base", {0, 1.0f, 0}, {0.6f, 0.6f, 0.6f}, 0}, {"Top", {0, 2.2f, 0}, {0.3f, 0.3f, 0.3f}, 0}}, {green}},
    };
    for (const Look &l : looks)
        if (!WriteAnimatedModel(tree, modelsFolder + "/Triggers/" + l.name, l.boxes, l.paints, nullptr, kMarkerLoop,
                                kMarkerKeys, SpinAndBob))
            return false;
    return true;
}

bool WriteStopper(Tree &tree, const std::string &stem, int32_t atomics, const VnMatrix *place, bool animated,
                  bool cloned)
{
    const VnRGBA striped = {230, 230, 230, 255}, red = {210, 40, 40, 255}, yellow = {240, 210, 30, 255};
    const float end = kStopperBayHalf[1];
    // As the trigger reads them: the post (C), the lines, arm B, arm A.
    std::vector<ModelBox> boxes = {
        {"Post", {kStopperBayHalf[0] + 0.5f, 1.0f, end}, {0.2f, 1.0f, 0.2f}, 0},
        {"Lines", {0, 0.01f, 0}, {kStopperBayHalf[0], 0.01f, kStopperBayHalf[1]}, 2},
        {"ArmB", {0.5f * kStopperBayHalf[0], 1.0f, end}, {0.5f * kStopperBayHalf[0], 0.1f, 0.1f}, 1},
        {"ArmA", {-0.5f * kStopperBayHalf[0], 1.0f, end}, {0.5f * kStopperBayHalf[0], 0.1f, 0.1f}, 1},
    };
    if (atomics < 1 || atomics > int32_t(boxes.size()))
        return tree.Fail("a stopper has 1 to 4 atomics");
    boxes.resize(size_t(atomics));
    // The reader lists the atomics in reverse, and a copy of the cached
    // model reverses them again.
    if (!cloned)
        std::reverse(boxes.begin(), boxes.end());
    const std::vector<VnRGBA> paints = {striped, red, yellow};
    if (!animated)
        return WriteBoxModel(tree, stem + ".dff", boxes, paints, true, place);
    return WriteAnimatedModel(tree, stem, boxes, paints, place, kStopperLoop, kStopperKeys, LowerAndRaise);
}

bool WriteSavePoint(Tree &tree, const std::string &modelsFolder)
{
    // All three see-through: they are drawn in the sorted pass.
    const VnRGBA disk = {60, 140, 255, 140}, ring = {255, 255, 255, 110}, glow = {140, 220, 255, 70};
    const std::vector<ModelBox> boxes = {
        {"Glow", {0, 2.0f, 0}, {0.9f, 0.9f, 0.9f}, 2},
        {"Ring", {0, 2.0f, 0}, {1.4f, 0.1f, 1.4f}, 1},
        {"Disk", {0, 2.0f, 0}, {1.0f, 1.0f, 0.08f}, 0},
    };
    return WriteAnimatedModel(tree, modelsFolder + "/Save", boxes, {disk, ring, glow}, nullptr, kSaveLoop, kMarkerKeys,
                              Turn);
}

bool WriteElevator(Tree &tree, const std::string &relative, const VnMatrix *place,
                   const std::vector<std::string> &people)
{
    const VnRGBA steel = {150, 150, 160, 255}, marker = {255, 0, 255, 255};
    const float corners[4][2] = {{-1.2f, -1.2f}, {1.2f, -1.2f}, {-1.2f, 1.2f}, {1.2f, 1.2f}};
    std::vector<ModelBox> boxes = {{"Lift", {0, 0.15f, 0}, {kElevatorHalf, 0.15f, kElevatorHalf}, 0}};
    for (size_t i = 0; i < people.size() && i < 4; ++i)
        boxes.push_back({people[i].c_str(), {corners[i][0], 1.2f, corners[i][1]}, {0.2f, 0.9f, 0.2f}, 1});
    return WriteBoxModel(tree, relative, boxes, {steel, marker}, false, place);
}

const std::vector<std::string> &ElevatorPeople()
{
    static const std::vector<std::string> names = {"Witness", "WitnessB", "FBIGUY", "VADA"};
    return names;
}

bool WriteMarkerFiles(Tree &tree)
{
    if (!WriteMarkerModels(tree, "Data/Models") || !WriteSavePoint(tree, "Data/Models") ||
        !WriteStopper(tree, "Data/Models/Triggers/Stopper", 4, nullptr, true, true))
        return false;
    // The save point at the haul's exit east along the first street; the
    // missions' clue in the lane of the third street; the lift in the
    // first block.
    const VnMatrix save = PlacementMatrix(276.0f, GroundHeight(276.0f, 69.0f), 69.0f, 90.0f);
    const VnMatrix clue = PlacementMatrix(190.0f, GroundHeight(190.0f, 213.0f), 213.0f, 0.0f);
    const VnMatrix lift = PlacementMatrix(36.0f, GroundHeight(36.0f, 36.0f), 36.0f, 0.0f);
    // The save point's link box is its own placement; a stopper's bay
    // across the other lane beside it, so that the two stand in one view.
    const VnMatrix stopper = PlacementMatrix(262.0f, GroundHeight(262.0f, 75.0f), 75.0f, 90.0f);
    return WritePlacementClump(tree, LevelPath("Objects/Links/Level6.dff"), save) &&
           WritePlacementClump(tree, LevelPath("Objects/Links/Save6.dff"), save) &&
           WritePlacementClump(tree, LevelPath("Objects/Rails/Stopper0.dff"), stopper) &&
           WritePlacementClump(tree, "Data/Levels/Clues/Clue3.dff", clue) &&
           WriteElevator(tree, LevelPath("Objects/Elevators/Elevator.dff"), &lift, ElevatorPeople());
}

bool WriteTriggers(Tree &tree)
{
    if (!WriteDropMarker(tree, "Data/Models") || !WriteGasStop(tree, "Data/Models/Triggers/GasStop.dff", false) ||
        !WriteMarkerFiles(tree))
        return false;
    for (const TriggerPlace &p : TriggerPlaces())
    {
        const std::string file = p.file;
        const std::string path = LevelPath(file);
        bool ok;
        if (file.rfind("Objects/Triggers/", 0) == 0)
            ok = WriteTriggerBox(tree, path, p.x, Ground(p), p.z, p.heading);
        else if (file.rfind("Objects/Rails/", 0) == 0)
            ok = WriteScale(tree, path, p.x, Ground(p), p.z, p.heading);
        else
            ok = WritePlacementClump(tree, path, PlacementMatrix(p.x, Ground(p), p.z, p.heading));
        if (!ok)
            return false;
    }
    return true;
}
} // namespace qvdata
