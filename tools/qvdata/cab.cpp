// The trucks' cut-scene driver and cab interiors: for each truck the jobs
// pick, the driver who gets out and in (the skinned driver with the cab's
// window panes, two 2 s walks) and the cab seen from the cab views (dash,
// steering wheel, two needles, windscreen and the four dash cameras, with
// the wheel's three steering animations).
#include <array>
#include <cstdio>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"

namespace qvdata
{
namespace
{
// The interior in its frame's space: the truck's frame one unit up, z
// forward, the driver's seat on the +x side.
enum Paint : uint16_t
{
    kTrim,
    kDash,
    kBlack,
    kNeedle,
    kPane,
    kPaints
};
const std::vector<VnRGBA> &InteriorPaints()
{
    static const std::vector<VnRGBA> paints = {
        {110, 110, 118, 255}, {45, 45, 52, 255}, {20, 20, 20, 255}, {230, 40, 30, 255}, {150, 200, 230, 90}};
    return paints;
}

// The dash cameras are bare places, a speck of a box each, at the back of
// the cab: the scene's near plane lies 1.1 ahead of the eye, so the dash
// and the wheel stand farther than that.
constexpr float kSpeck[3] = {0.001f, 0.001f, 0.001f};

const std::vector<ModelBox> &InteriorBoxes()
{
    static const std::vector<ModelBox> boxes = {
        {"DCamNear", {0.5f, 0.15f, 1.75f}, {kSpeck[0], kSpeck[1], kSpeck[2]}, kTrim},
        {"DCamFar", {0.0f, 0.45f, 1.4f}, {kSpeck[0], kSpeck[1], kSpeck[2]}, kTrim},
        {"DCamFax", {-0.5f, 0.15f, 1.75f}, {kSpeck[0], kSpeck[1], kSpeck[2]}, kTrim},
        {"DCamCB", {0.0f, -0.1f, 1.8f}, {kSpeck[0], kSpeck[1], kSpeck[2]}, kTrim},
        {"Dash", {0.0f, -0.55f, 3.3f}, {1.0f, 0.2f, 0.15f}, kDash},
        {"Wheel", {0.5f, -0.3f, 3.05f}, {0.22f, 0.22f, 0.03f}, kBlack},
        {"Needle_00", {0.65f, -0.25f, 3.14f}, {0.01f, 0.06f, 0.005f}, kNeedle},
        {"Needle_01", {0.35f, -0.25f, 3.14f}, {0.01f, 0.06f, 0.005f}, kNeedle},
        {"WinF", {0.0f, -0.05f, 3.48f}, {1.0f, 0.5f, 0.02f}, kPane},
        {"Floor", {0.0f, -1.4f, 2.4f}, {1.1f, 0.05f, 1.1f}, kTrim},
        {"Roof", {0.0f, 0.7f, 2.4f}, {1.1f, 0.05f, 1.1f}, kTrim},
        {"Seat", {0.5f, -0.85f, 2.2f}, {0.3f, 0.3f, 0.3f}, kDash},
        {"PostL", {1.05f, -0.05f, 3.48f}, {0.05f, 0.5f, 0.05f}, kTrim},
        {"PostR", {-1.05f, -0.05f, 3.48f}, {0.05f, 0.5f, 0.05f}, kTrim},
    };
    return boxes;
}

// The wheel turned by `degrees` about its axis; every other node at rest.
bool WriteSteering(Tree &tree, const std::string &relative, float degrees)
{
    std::vector<NodeTurn> nodes;
    for (const ModelBox &b : InteriorBoxes())
        nodes.push_back({{b.at[0], b.at[1], b.at[2]}, std::string(b.name) == "Wheel" ? degrees : 0.0f});
    return WriteTurnAnimation(tree, relative, nodes, 2, 0.5f);
}

bool WriteInterior(Tree &tree, const std::string &folder)
{
    return WriteBoxModel(tree, folder + "Interior.dff", InteriorBoxes(), InteriorPaints(), true, nullptr) &&
           WriteSteering(tree, folder + "interior_left.anm", 90.0f) &&
           WriteSteering(tree, folder + "interior_right.anm", -90.0f) &&
           WriteSteering(tree, folder + "interior.anm", 0.0f);
}

// The cab's window panes round the driver as the truck's would stand about
// him (the actor is placed 1.3 below the truck's origin).
struct Pane
{
    const char *name;
    float at[3], half[3];
};
const Pane kPanes[] = {
    {"WinL", {1.11f, 2.3f, 2.7f}, {0.02f, 0.4f, 0.5f}},
    {"WinR", {-1.11f, 2.3f, 2.7f}, {0.02f, 0.4f, 0.5f}},
    {"WinF", {0.0f, 2.25f, 3.52f}, {1.0f, 0.5f, 0.02f}},
    {"WinB", {0.0f, 2.35f, 1.29f}, {0.8f, 0.35f, 0.02f}},
};

} // namespace

bool WriteDriver(Tree &tree, const std::string &folder)
{
    VpClump *clump = DriverActorClump();
    if (!clump)
        return tree.Fail("the cab driver could not be made");
    bool ok = true;
    for (const Pane &p : kPanes)
        ok = ok && AddBoxAtomic(clump, p.name, p.at, p.half, InteriorPaints()[kPane]);
    const Bytes dff = ok ? ClumpBytes(clump) : Bytes();
    VpClumpDestroy(clump);
    if (dff.empty() || !WriteBytes(tree, folder + "Finish.dff", dff.data(), dff.size()))
        return tree.Fail("the cab driver could not be written");
    for (const char *name : {"Exit.anm", "Enter.anm"})
    {
        VtAnimAnimation *anim = DriverWalkAnimation(2.0f);
        const Bytes anm = anim ? AnimationBytes(anim) : Bytes();
        if (anim)
            VtAnimAnimationDestroy(anim);
        if (anm.empty() || !WriteBytes(tree, folder + name, anm.data(), anm.size()))
            return tree.Fail(std::string("the cab driver's ") + name + " could not be written");
    }
    return true;
}

const std::vector<std::string> &CabTrucks()
{
    static const std::vector<std::string> trucks = {"Tex", "Cabover", "Zandor", "Truck", "Swan", "Duck", "Voodoo", "Green"};
    return trucks;
}

bool WriteCabs(Tree &tree)
{
    for (const std::string &truck : CabTrucks())
    {
        const std::string folder = "Data/Models/Trucks/" + truck + "/";
        // The default tractor's folder has its own; the others get one of
        // the same layout.
        if (folder != std::string(kTractorFolder) + "/" && !WriteTractorVariant(tree, "Data/Models/Trucks/" + truck, {}))
            return false;
        if (!WriteDriver(tree, folder) || !WriteInterior(tree, folder + "Interior/"))
            return false;
    }
    return true;
}
} // namespace qvdata
