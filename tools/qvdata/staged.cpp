// The staged people of the parade street (the first street, z = 72): the
// roadside hookers' markers, the crowds (ground spectators on the north
// sidewalk, balcony spectators on a north front, the band on the south
// sidewalk past the crossing) with their models, and the balconies on the
// south fronts, out over the sidewalk so that a truck in the kerb lane
// drives under them (a truck in the parade's lane at z = 69 passes by),
// with their still, fallen and falling models.
#include <cmath>
#include <functional>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/plugin/hanim/stdkey.h"
#include "vnsdk/tool/anim/vtanim.h"

namespace qvdata
{
namespace
{
constexpr float kTwoPi = 6.2831853f;

// One key of a node: its turn about x (radians) and its position in the root.
struct NodeKey
{
    float turn;
    float t[3];
};
using NodeKeys = std::function<NodeKey(size_t node, int32_t key)>;

// `keys` keys a node, evenly over `duration`, of `nodes` nodes.
bool WriteNodeAnimation(Tree &tree, const std::string &relative, size_t nodes, int32_t keys, float duration,
                        const NodeKeys &at)
{
    const int32_t n = int32_t(nodes);
    VtAnimAnimation *anim =
        n > 0 && keys > 1 ? VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID, keys * n, 0, duration) : nullptr;
    if (!anim)
        return tree.Fail("the animation " + relative + " could not be made");
    auto *frames = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
    // Keys in time order, node after node; each names its node's previous key.
    for (int32_t k = 0; k < keys; ++k)
        for (int32_t i = 0; i < n; ++i)
        {
            const NodeKey key = at(size_t(i), k);
            VpHAnimStdKeyFrame &f = frames[k * n + i];
            f.prevFrame = k > 0 ? &frames[(k - 1) * n + i] : nullptr;
            f.time = duration * float(k) / float(keys - 1);
            f.q = {std::sin(0.5f * key.turn), 0.0f, 0.0f, std::cos(0.5f * key.turn)};
            f.t = {key.t[0], key.t[1], key.t[2]};
        }
    const Bytes anm = AnimationBytes(anim);
    VtAnimAnimationDestroy(anim);
    if (anm.empty())
        return tree.Fail("the animation " + relative + " could not be written");
    return WriteBytes(tree, relative, anm.data(), anm.size());
}

// ---- Crowds --------------------------------------------------------------------------

constexpr float kCrowdSeconds = 2.0f;
constexpr int32_t kCrowdKeys = 9;

struct CrowdPlan
{
    const char *model;
    int32_t figures;
    float bob;       // how far each figure bobs
    bool instrument; // each holds a horn that sways
};

// Figures side by side along x, a body and a head each (and a horn), in
// the palette's colours in turn; the model's feet at its origin.
std::vector<ModelBox> CrowdBoxes(const CrowdPlan &plan)
{
    std::vector<ModelBox> boxes;
    for (int32_t i = 0; i < plan.figures; ++i)
    {
        const float x = (float(i) - 0.5f * float(plan.figures - 1)) * 0.8f;
        const float z = (i % 2) * 0.5f;
        const uint16_t colour = uint16_t(1 + i % 4);
        boxes.push_back({"Body", {x, 0.75f, z}, {0.22f, 0.75f, 0.15f}, colour});
        boxes.push_back({"Head", {x, 1.68f, z}, {0.12f, 0.14f, 0.12f}, 0});
        if (plan.instrument)
            boxes.push_back({"Horn", {x + 0.1f, 1.3f, z + 0.3f}, {0.06f, 0.06f, 0.25f}, 5});
    }
    return boxes;
}

bool WriteCrowdModel(Tree &tree, const CrowdPlan &plan)
{
    const std::string stem = std::string("Data/Models/Crowds/") + plan.model;
    const std::vector<VnRGBA> paints = {{225, 180, 150, 255}, {200, 40, 60, 255}, {60, 90, 200, 255},
                                        {230, 200, 40, 255},  {60, 160, 70, 255}, {210, 170, 50, 255}};
    const std::vector<ModelBox> boxes = CrowdBoxes(plan);
    const size_t perFigure = plan.instrument ? 3 : 2;
    if (!WriteBoxModel(tree, stem + ".dff", boxes, paints, true, nullptr))
        return false;
    // Each figure bobs (and its horn sways) in its own phase, over 2 s.
    return WriteNodeAnimation(tree, stem + ".anm", boxes.size(), kCrowdKeys, kCrowdSeconds,
                              [&](size_t node, int32_t key) {
                                  const ModelBox &b = boxes[node];
                                  const float figure = float(node / perFigure);
                                  const float phase = kTwoPi * (float(key) / float(kCrowdKeys - 1) + 0.3f * figure);
                                  const bool horn = plan.instrument && node % perFigure == 2;
                                  return NodeKey{horn ? 0.3f * std::sin(phase) : 0.0f,
                                                 {b.at[0], b.at[1] + plan.bob * std::sin(phase), b.at[2]}};
                              });
}

// ---- Balconies -----------------------------------------------------------------------

constexpr float kFallSeconds = 2.0f;
constexpr int32_t kFallKeys = 5;
// The balcony reaches this far back from its marker to the wall; its floor
// lies this far below the marker, which stands this high over the street.
constexpr float kBalconyDepth = 3.5f, kBalconyFloor = 1.0f, kBalconyLanding = 0.15f;

// The parts of a balcony in its placement's space (x right, y up, z out
// into the street), beside the marker for its side.
std::vector<ModelBox> BalconyParts(int32_t side, int32_t set)
{
    const float x = (side - 1) * 1.1f;
    const float floorY = -kBalconyFloor, midZ = -0.5f * kBalconyDepth;
    const uint16_t rail = uint16_t(set == 0 ? 1 : 2);
    return {
        {"Floor", {x, floorY, midZ}, {1.0f, 0.1f, 0.5f * kBalconyDepth}, 0},
        {"Rail", {x, floorY + 0.5f, -0.1f}, {1.0f, 0.4f, 0.05f}, rail},
        {"PersonA", {x - 0.45f, floorY + 0.85f, -1.0f}, {0.22f, 0.75f, 0.15f}, 3},
        {"PersonB", {x + 0.45f, floorY + 0.85f, -1.6f}, {0.22f, 0.75f, 0.15f}, 4},
    };
}

const std::vector<VnRGBA> &BalconyPaints()
{
    static const std::vector<VnRGBA> paints = {
        {150, 120, 90, 255}, {40, 40, 40, 255}, {200, 200, 210, 255}, {200, 50, 140, 255}, {60, 140, 200, 255}};
    return paints;
}

// The fall in the placement's space: the balcony tips out about the wall
// edge of its floor and drops to the street, landing flat out from the wall.
// The turn (about x) and the move of a point at key k.
float FallTurn(int32_t k)
{
    static const float degrees[kFallKeys] = {0.0f, -25.0f, -40.0f, -20.0f, 0.0f};
    return degrees[k] * kTwoPi / 360.0f;
}
void FallPoint(const float rest[3], int32_t k, float out[3])
{
    static const float drop[kFallKeys] = {0.0f, 0.4f, 1.6f, 3.4f, 0.0f};
    static const float out_[kFallKeys] = {0.0f, 0.3f, 0.9f, 1.4f, 1.8f};
    const float pivotY = -kBalconyFloor, pivotZ = -kBalconyDepth;
    const float a = FallTurn(k), dy = rest[1] - pivotY, dz = rest[2] - pivotZ;
    // The landing: the floor on the street, wherever the fall ended.
    const float landed = k == kFallKeys - 1 ? (kBalconyLanding - 5.0f + kBalconyFloor) : -drop[k];
    out[0] = rest[0];
    out[1] = pivotY + dy * std::cos(a) - dz * std::sin(a) + landed;
    out[2] = pivotZ + dy * std::sin(a) + dz * std::cos(a) + out_[k];
}

// The placement's space as the fall actor's (x = -right, y = at, z = up).
void ToFallSpace(const float p[3], float out[3])
{
    out[0] = -p[0];
    out[1] = p[2];
    out[2] = p[1];
}

bool WriteBalconyKind(Tree &tree, int32_t side, int32_t set)
{
    static const char *const sides = "LCR";
    const std::string stem = std::string("Data/Models/Balcony/") + sides[side] + "Balc" + (set == 0 ? "A" : "B");
    const std::vector<ModelBox> parts = BalconyParts(side, set);
    // Still, and fallen: the last key of the fall.
    std::vector<ModelBox> fallen = parts, falling = parts;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        FallPoint(parts[i].at, kFallKeys - 1, fallen[i].at);
        ToFallSpace(parts[i].at, falling[i].at);
        const float *h = parts[i].half;
        falling[i].half[0] = h[0];
        falling[i].half[1] = h[2];
        falling[i].half[2] = h[1];
    }
    if (!WriteBoxModel(tree, stem + "Start.dff", parts, BalconyPaints(), false, nullptr) ||
        !WriteBoxModel(tree, stem + "End.dff", fallen, BalconyPaints(), false, nullptr) ||
        !WriteBoxModel(tree, stem + ".dff", falling, BalconyPaints(), true, nullptr))
        return false;
    return WriteNodeAnimation(tree, stem + ".anm", parts.size(), kFallKeys, kFallSeconds,
                              [&](size_t node, int32_t key) {
                                  float moved[3], t[3];
                                  FallPoint(parts[node].at, key, moved);
                                  ToFallSpace(moved, t);
                                  // A turn about the placement's x is one
                                  // about -x in the fall's space.
                                  return NodeKey{-FallTurn(key), {t[0], t[1], t[2]}};
                              });
}
} // namespace

const std::vector<StagedMarker> &HookerMarkers()
{
    // On the south sidewalk of the parade street west of the balconies, on
    // the second straight's west sidewalk, and on street z = 144.
    static const std::vector<StagedMarker> markers = {
        {"Hooker0.dff", 136.0f, 63.6f, 0.0f, 0.0f},  {"Hooker1.dff", 206.5f, 104.0f, 90.0f, 0.0f},
        {"Hooker2.dff", 206.5f, 128.0f, 90.0f, 0.0f}, {"Hooker3.dff", 150.0f, 135.0f, 0.0f, 0.0f},
        {"Hooker4.dff", 176.0f, 153.0f, 180.0f, 0.0f},
    };
    return markers;
}

const std::vector<StagedMarker> &CrowdMarkers()
{
    static const std::vector<StagedMarker> markers = {
        {"GrndPeep1.dff", 140.0f, 82.0f, 180.0f, 0.0f},
        {"GrndPeep2.dff", 196.0f, 82.0f, 180.0f, 0.0f},
        {"BalcPeep1.dff", 168.0f, 84.0f, 180.0f, kBalconyHeight},
        {"BandPeep1.dff", 234.0f, 62.5f, 0.0f, 0.0f},
    };
    return markers;
}

const std::vector<StagedMarker> &BalconyMarkers()
{
    // Out over the south sidewalk's kerb, facing the street.
    static const std::vector<StagedMarker> markers = {
        {"Balcony/RBalcA1.dff", 150.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony/LBalcA1.dff", 162.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony/LBalcA2.dff", 168.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony/CBalcA1.dff", 176.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony/RBalcB1.dff", 184.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony/LBalcB1.dff", 192.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony/CBalcB1.dff", 200.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        // The second row, east of the crossing: every kind once, so that
        // the loader reads all twelve patterns.
        {"Balcony2/RBalcA1.dff", 240.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony2/LBalcA1.dff", 248.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony2/CBalcA1.dff", 256.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony2/RBalcB1.dff", 264.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony2/LBalcB1.dff", 272.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
        {"Balcony2/CBalcB1.dff", 280.0f, kBalconyMarkerZ, 0.0f, kBalconyHeight},
    };
    return markers;
}

float StagedMarkerHeight(const StagedMarker &m)
{
    // 1.0 above where a person or crowd stands: on the sidewalk, or on a
    // front `lift` up.
    return GroundHeight(m.x, m.z) + (m.lift > 0.0f ? m.lift : kKerbHeight) + 1.0f;
}

bool WriteStagedPeople(Tree &tree)
{
    const CrowdPlan crowds[] = {{"MGCrowd", 8, 0.12f, false}, {"BalconyCrowd", 6, 0.08f, false},
                                {"DixieBand", 6, 0.05f, true}};
    for (const CrowdPlan &c : crowds)
        if (!WriteCrowdModel(tree, c))
            return false;
    for (int32_t set = 0; set < 2; ++set)
        for (int32_t side = 0; side < 3; ++side)
            if (!WriteBalconyKind(tree, side, set))
                return false;
    for (const StagedMarker &m : HookerMarkers())
        if (!WritePlacementClump(tree, LevelPath(std::string("Objects/Hookers/") + m.file),
                                 PlacementMatrix(m.x, StagedMarkerHeight(m), m.z, m.heading)))
            return false;
    for (const StagedMarker &m : CrowdMarkers())
        if (!WritePlacementClump(tree, LevelPath(std::string("Objects/Crowds/") + m.file),
                                 PlacementMatrix(m.x, StagedMarkerHeight(m), m.z, m.heading)))
            return false;
    for (const StagedMarker &m : BalconyMarkers())
        if (!WritePlacementClump(tree, LevelPath(std::string("Objects/") + m.file),
                                 PlacementMatrix(m.x, GroundHeight(m.x, m.z) + m.lift, m.z, m.heading)))
            return false;
    return true;
}
} // namespace qvdata
