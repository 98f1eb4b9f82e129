// The triggers' files: the drop marker and its bob-and-turn loop, the gas
// stop's model, the placements of the drops and gas stops, the weigh
// station's scale and the generic trigger boxes across the town's streets.
// Nothing lies directly in the level's Objects folder, whose files load as
// plain models.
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

// Keys in time order, node after node; each names its node's previous key.
// The nodes turn a full circle about y and bob once in the loop.
VtAnimAnimation *MarkerAnimation()
{
    VtAnimAnimation *anim =
        VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID, kMarkerKeys * kMarkerNodes, 0, kMarkerLoop);
    if (!anim)
        return nullptr;
    auto *frames = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
    for (int32_t k = 0; k < kMarkerKeys; ++k)
        for (int32_t b = 0; b < kMarkerNodes; ++b)
        {
            VpHAnimStdKeyFrame &f = frames[k * kMarkerNodes + b];
            const float phase = float(k) / float(kMarkerKeys - 1);
            f.prevFrame = k > 0 ? &frames[(k - 1) * kMarkerNodes + b] : nullptr;
            f.time = kMarkerLoop * phase;
            const float turn = 6.2831853f * phase;
            f.q = {0.0f, std::sin(0.5f * turn), 0.0f, std::cos(0.5f * turn)};
            f.t = {kMarkerRest[b][0], kMarkerRest[b][1] + kMarkerBob * std::sin(6.2831853f * phase),
                   kMarkerRest[b][2]};
        }
    return anim;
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
        {"Objects/Triggers/Trigger1.dff", 36.0f, 144.0f, 90.0f},
        {"Objects/Triggers/Trigger4.dff", 96.0f, 72.0f, 90.0f},
        {"Objects/Hotdog/Drop0.dff", 120.0f, 69.0f, 90.0f},
        {"Objects/Hotdog/Drop1.dff", 219.0f, 120.0f, 0.0f},
        {"Objects/Hotdog/Drop2.dff", 180.0f, 219.0f, 270.0f},
        {"Objects/Hotdog/Drop3.dff", 69.0f, 180.0f, 180.0f},
        {"Objects/Hotdog/Drop4.dff", 69.0f, 100.0f, 180.0f},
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
    VtAnimAnimation *anim = MarkerAnimation();
    const Bytes bytes = anim ? AnimationBytes(anim) : Bytes();
    if (anim)
        VtAnimAnimationDestroy(anim);
    if (bytes.empty())
        return tree.Fail("the drop marker's loop could not be written");
    return WriteBytes(tree, modelsFolder + "/Triggers/DTrigger.anm", bytes.data(), bytes.size());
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

bool WriteTriggers(Tree &tree)
{
    if (!WriteDropMarker(tree, "Data/Models") || !WriteGasStop(tree, "Data/Models/Triggers/GasStop.dff", false))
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
