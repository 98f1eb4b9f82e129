// The last story mission's files. At the Arena (Level2, sniper.cpp's
// district): the Duke's start on the north lane and the mixer's 60 m ahead
// of it, each a little over the road. Downtown (Level3): where the mixer
// comes in from the Arena (the link back to Level2 and its arrival on the
// first street's lane, z = 69, facing +x, off the way the quarter's rigs
// start) and the warehouse clip's drive trigger (DTrigger0) on that lane on
// the way east to the exit to Level1. At the warehouse (Level1): the mixer
// comes south down the street x = 144 from the exit to Level3; the
// Stromboli warehouse's bay (Stopper3, a whole stopper model placed by its
// root frame) lies on that lane 30 m on, the forklift (Cars/Start3) waits
// beside it on the other lane facing south, and Zode's drive trigger
// (DTrigger0, zode.cpp) crosses the street 15 m ahead of it, north of the
// quarter's gas stop, with the men's stand points on the sidewalk beside
// it. Rail triggers load until the second missing number, so the quarter's
// first three stoppers stand (out of the way) wherever no other mission
// has put its own. Also the mixer's scene driver, the men and the agents,
// and the sky.
#include <filesystem>
#include <string>
#include <vector>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace qvdata
{
namespace
{
constexpr float kFinalStartLift = 0.5f;

struct FinalSpot
{
    const char *level;
    const char *file; // under the level folder
    float x, z, heading;
    float lift;       // above the ground
};

bool PlaceSpot(Tree &tree, const FinalSpot &s)
{
    return WritePlacementClump(tree, LevelPathOf(s.level, s.file),
                               PlacementMatrix(s.x, GroundHeight(s.x, s.z) + s.lift, s.z, s.heading));
}

bool Missing(const Tree &tree, const std::string &relative) { return !std::filesystem::exists(tree.Path(relative)); }

// The men and the agents: the driver's figure in their colours, standing.
struct FinalFigure
{
    const char *folder;
    std::vector<VnRGBA> colours; // legs, torso, head
};
} // namespace

bool WriteFinal(Tree &tree)
{
    // Downtown: the link back to the Arena (never switched on) and its
    // arrival; the warehouse clip's trigger.
    if (!WriteTriggerBox(tree, LevelPathOf("Level3", "Objects/Links/Level2.dff"), 0.0f, GroundHeight(0.0f, 140.0f),
                         140.0f, 90.0f))
        return false;
    const std::vector<FinalSpot> spots = {
        {"Level3", "Objects/DTriggers/DTrigger0.dff", 140.0f, 69.0f, 90.0f, 0.0f},
        // The trucks' starts stand a little over the road: a truck is put
        // down on the ground found below its start.
        {"Level2", "Objects/Cars/Start2.dff", kDukeX, kNorthLaneZ, 90.0f, kFinalStartLift},
        {"Level2", "Objects/Cars/Start3.dff", kDukeX + 60.0f, kNorthLaneZ, 90.0f, kFinalStartLift},
        {"Level3", "Objects/Links/Start2.dff", 80.0f, 69.0f, 90.0f, kFinalStartLift},
        {"Level1", "Objects/Cars/Start3.dff", 141.0f, 140.0f, 180.0f, kFinalStartLift},
        // A man stands 1.0 below his marker: the A points by the office
        // door, the B points along the kerb where the forklift stops.
        {"Level1", "Objects/Stromboli/S7GuidoA.dff", 157.0f, 118.0f, 270.0f, 1.0f},
        {"Level1", "Objects/Stromboli/S7GuidoB.dff", 154.0f, 121.0f, 270.0f, 1.0f},
        {"Level1", "Objects/Stromboli/S7VadaA.dff", 157.0f, 122.0f, 270.0f, 1.0f},
        {"Level1", "Objects/Stromboli/S7VadaB.dff", 154.0f, 124.0f, 270.0f, 1.0f},
        {"Level1", "Objects/Stromboli/S7ZodeA.dff", 157.0f, 126.0f, 270.0f, 1.0f},
        {"Level1", "Objects/Stromboli/S7ZodeB.dff", 154.0f, 127.0f, 270.0f, 1.0f},
    };
    for (const FinalSpot &s : spots)
        if (!PlaceSpot(tree, s))
            return false;
    // The stoppers before the warehouse's, where the quarter has none yet.
    const std::vector<FinalSpot> stoppers = {{"Level1", "Objects/Rails/Stopper1.dff", 216.0f, 180.0f, 0.0f, 0.0f},
                                             {"Level1", "Objects/Rails/Stopper2.dff", 216.0f, 120.0f, 0.0f, 0.0f}};
    for (const FinalSpot &s : stoppers)
        if (Missing(tree, LevelPathOf(s.level, s.file)) && !PlaceSpot(tree, s))
            return false;
    const VnMatrix warehouse = PlacementMatrix(147.0f, GroundHeight(147.0f, 160.0f), 160.0f, 180.0f);
    if (!WriteStopper(tree, LevelPathOf("Level1", "Objects/Rails/Stopper3"), 4, &warehouse, true, false))
        return false;
    // The mixer's scene driver (the Duke's comes with the hotel district).
    if (!WriteDriver(tree, std::string(kMixerFolder) + "/"))
        return false;
    const std::vector<FinalFigure> figures = {
        {"Data/Models/Zode", {{50, 40, 30, 255}, {200, 200, 190, 255}, {180, 140, 110, 255}}},
        {"Data/Models/Feds", {{20, 20, 25, 255}, {25, 25, 60, 255}, {200, 170, 140, 255}}},
    };
    // Guido and Vada are the casino mission's figures (rob.cpp).
    for (const FinalFigure &f : figures)
    {
        if (!Missing(tree, std::string(f.folder) + "/actor.dff"))
            continue;
        if (!WritePerson(tree, f.folder, "actor", f.colours, FigureMove::Idle, 2.0f) ||
            !WriteFigureAnimation(tree, std::string(f.folder) + "/Idle.anm", FigureMove::Idle, 2.0f))
            return false;
    }
    return !Missing(tree, "Data/Models/Skybox/skybox1/SkyBox.dff") || WriteSkyBox(tree, "skybox1");
}
} // namespace qvdata
