// The long hauls' and the parade's files: the small quarters Level1, Level5
// and Level6 (the town's streets over 3 x 3 blocks, each of its own seed),
// the exits between the levels with the rig's arrival placements, the
// destination stoppers, the haul trailers' points, the arrow splines along
// the streets, the haul trucks and trailers, the parade's points,
// spectators and blockers in the main town, and the side missions' start
// and hunted figures.
//
// Every quarter is laid out as the main town's west end: the truck starts
// at (72, 69) facing +x on the first street's lane, its trailer straight
// behind it, and the way out is straight east along that lane: a rig with
// its trailer up clips the kerbs when it turns toward the near side at the
// town's crossings, and only the parade takes the wide turns across them.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace qvdata
{
namespace
{
const TownPlan &Quarter(const char *level)
{
    // The train yard's track is the stolen-car chase's loop (zode.cpp).
    static const TownPlan level1 = {"Level1", 3, false}, level5 = {"Level5", 3, false, true},
                          level6 = {"Level6", 3, false};
    const std::string name = level;
    return name == "Level1" ? level1 : name == "Level5" ? level5 : level6;
}

// The lane the rigs drive: z = 69, +x.
constexpr float kLane = 69.0f, kOtherLane = 75.0f;
// Where the trailers wait: straight behind the truck's start.
constexpr float kTrailerX = 64.0f;
// The east exit of a quarter, across the first street.
constexpr float kExitX = 200.0f, kStreetZ = 72.0f;
// The destination stopper's bay on the lane; the rig parks with its
// trailer inside it (the bay runs 15 either side along x).
constexpr float kStopperX = 150.0f;

struct Place
{
    const char *file; // under the level folder
    float x, z, heading;
};

bool Placement(Tree &tree, const std::string &level, const Place &p)
{
    return WritePlacementClump(tree, LevelPathOf(level, p.file), PlacementMatrix(p.x, GroundHeight(p.x, p.z), p.z, p.heading));
}

// An exit: the link's box across the street (its geometry is the box the
// rig drives into) and, optionally, where the rig arrives from there.
struct Exit
{
    int32_t toLevel;
    float x, z, heading;
    bool arrival;
    float arrivalX, arrivalZ, arrivalHeading;
};

bool WriteExit(Tree &tree, const std::string &level, const Exit &e)
{
    const std::string folder = "Objects/Links/";
    const std::string n = std::to_string(e.toLevel);
    if (!WriteTriggerBox(tree, LevelPathOf(level, folder + "Level" + n + ".dff"), e.x, GroundHeight(e.x, e.z), e.z,
                         e.heading))
        return false;
    if (!e.arrival)
        return true;
    const std::string start = folder + "Start" + n + ".dff";
    return Placement(tree, level, {start.c_str(), e.arrivalX, e.arrivalZ, e.arrivalHeading});
}

// A level's stoppers "Stopper<first>" on, placements of the shared model.
bool WriteStoppers(Tree &tree, const std::string &level, int32_t first, const std::vector<Place> &stoppers)
{
    for (size_t i = 0; i < stoppers.size(); ++i)
    {
        const std::string file = "Objects/Rails/Stopper" + std::to_string(first + int32_t(i)) + ".dff";
        Place p = stoppers[i];
        p.file = file.c_str();
        if (!Placement(tree, level, p))
            return false;
    }
    return true;
}

// The quarters' own files.
bool WriteQuarters(Tree &tree)
{
    for (const char *level : {"Level1", "Level5", "Level6"})
        if (!WriteTown(tree, Quarter(level)))
            return false;
    // Level1: the exits to Level2 (the sniper mission's), Level3, Level5
    // and Level7 (never switched on, on the exit to Level5: the arrow of
    // the stolen-car mission points at it), in that array order; the gas haul's
    // tanker behind the start, its gas stop north of the first street.
    const std::vector<Exit> level1 = {
        {2, 72.0f, 200.0f, 0.0f, true, 75.0f, 190.0f, 180.0f},
        {3, 144.0f, 200.0f, 0.0f, true, 147.0f, 190.0f, 180.0f},
        {5, kExitX, kStreetZ, 90.0f, true, 185.0f, kOtherLane, 270.0f},
        {7, kExitX, kStreetZ, 90.0f, false, 0.0f, 0.0f, 0.0f},
    };
    // Level5: the rest area's exit back to Level1; the gas station's bay
    // (stopper 1) on the lane; stopper 0 is the stolen-car mission's
    // (zode.cpp).
    const std::vector<Exit> level5 = {{1, kExitX, kStreetZ, 90.0f, true, 80.0f, kLane, 90.0f}};
    // Level6: the exit to Level4; the market's bay.
    const std::vector<Exit> level6 = {{4, kExitX, kStreetZ, 90.0f, true, 80.0f, kLane, 90.0f}};
    for (const Exit &e : level1)
        if (!WriteExit(tree, "Level1", e))
            return false;
    for (const Exit &e : level5)
        if (!WriteExit(tree, "Level5", e))
            return false;
    for (const Exit &e : level6)
        if (!WriteExit(tree, "Level6", e))
            return false;
    const std::vector<std::pair<const char *, Place>> places = {
        {"Level1", {"Objects/Hauls/Trailer0.dff", kTrailerX, kLane, 90.0f}},
        {"Level1", {"Objects/Gas/Gas0.dff", 144.0f, 108.0f, 0.0f}},
        {"Level5", {"Objects/Hauls/Trailer0.dff", kTrailerX, kLane, 90.0f}},
        {"Level5", {"Objects/Gas/Gas0.dff", 144.0f, 108.0f, 0.0f}},
        {"Level6", {"Objects/Hauls/Trailer0.dff", kTrailerX, kLane, 90.0f}},
        {"Level6", {"Objects/Gas/Gas0.dff", 144.0f, 108.0f, 0.0f}},
    };
    for (const auto &[level, p] : places)
        if (!Placement(tree, level, p))
            return false;
    return WriteStoppers(tree, "Level5", 1, {{"", kStopperX, kLane, 90.0f}}) &&
           WriteStoppers(tree, "Level6", 0, {{"", kStopperX, kLane, 90.0f}});
}

// The construction quarter's exit to Level1 and its docks' bay (stopper
// 2; 0 and 1 are the casino mission's, rob.cpp); the main town's arrival from Level6,
// the produce trailer and the court house's bay (stopper 4), west along
// the first street's other lane from the exit to Level6 (stopper 1 is the
// numbers racket's drop site, numbers.cpp).
bool WriteTownHaulFiles(Tree &tree)
{
    const std::string town = kLevelName;
    return WriteExit(tree, "Level3", {1, kExitX, kStreetZ, 90.0f, true, 190.0f, kOtherLane, 270.0f}) &&
           WriteStoppers(tree, "Level3", 2, {{"", 100.0f, kOtherLane, 270.0f}}) &&
           Placement(tree, town, {"Objects/Links/Start6.dff", 262.0f, 63.0f, 270.0f}) &&
           Placement(tree, town, {"Objects/Hauls/Trailer0.dff", kTrailerX, kLane, 90.0f}) &&
           WriteStoppers(tree, town, 2,
                         {{"", 108.0f, 288.0f, 90.0f},
                          {"", 180.0f, 288.0f, 90.0f},
                          {"", 180.0f, 63.0f, 270.0f}});
}

bool WriteArrowSplines(Tree &tree)
{
    const float exitX = kExitX + 4.0f;
    return WriteArrowSpline(tree, "LH1ArrowsplineA", {{{kTrailerX, kLane}, {exitX, kLane}}}) &&
           WriteArrowSpline(tree, "LH1ArrowsplineB", {{{80.0f, kLane}, {kStopperX + 10.0f, kLane}}}) &&
           WriteArrowSpline(tree, "LH2ArrowsplineA", {{{kTrailerX, kLane}, {exitX, kLane}}}) &&
           // Level1 from the arrival west and north to the exit to Level3,
           // then the construction quarter from its arrival to the docks.
           WriteArrowSpline(tree, "LH2ArrowsplineB",
                            {{{185.0f, kOtherLane}, {147.0f, kOtherLane}, {147.0f, 204.0f}},
                             {{190.0f, kOtherLane}, {90.0f, kOtherLane}}}) &&
           // The main town east to its exit, then Level6 to the market.
           WriteArrowSpline(tree, "LH3Arrowspline",
                            {{{kTrailerX, kLane}, {280.0f, kLane}}, {{80.0f, kLane}, {kStopperX + 10.0f, kLane}}}) &&
           // Level6 east to its exit, then the main town west to the court house.
           WriteArrowSpline(tree, "LH4Arrowspline",
                            {{{kTrailerX, kLane}, {exitX, kLane}}, {{262.0f, 63.0f}, {170.0f, 63.0f}}});
}

// The parade in the main town: once round the ring of streets 1 and 3
// from the start, the way the ring's traffic goes (each corner a wide turn
// that the float's trailer takes inside the crossing), two points on each
// side, clear of the gas stops and the scale, and back down street 1 to
// the start's crossing; the spectators on the sidewalks beside them; the
// side missions' truck start and hunted figures.
struct ParadePoint
{
    float x, z, heading;
};
const std::array<ParadePoint, 8> &ParadePoints()
{
    static const std::array<ParadePoint, 8> points = {{{110.0f, kLane, 90.0f},
                                                       {172.0f, kLane, 90.0f},
                                                       {219.0f, 110.0f, 0.0f},
                                                       {219.0f, 150.0f, 0.0f},
                                                       {180.0f, 219.0f, 270.0f},
                                                       {110.0f, 219.0f, 270.0f},
                                                       {69.0f, 180.0f, 180.0f},
                                                       {69.0f, 140.0f, 180.0f}}};
    return points;
}

bool WriteParadeAndSideFiles(Tree &tree)
{
    const std::string town = kLevelName;
    const std::array<ParadePoint, 8> &points = ParadePoints();
    for (size_t i = 0; i < points.size(); ++i)
    {
        const std::string file = "Objects/MG/Drop" + std::to_string(i) + ".dff";
        if (!Placement(tree, town, {file.c_str(), points[i].x, points[i].z, points[i].heading}))
            return false;
    }
    // The fans on the outer sidewalk (its middle 6.5 to the right of the
    // lane), facing the street: beside the points a float passes once it
    // runs straight again, none just after a turn, where it may still swing
    // across the lane.
    constexpr float kToSidewalk = 6.5f;
    static const size_t kFanPoints[6] = {0, 1, 3, 5, 7, 7};
    for (size_t i = 0; i < 6; ++i)
    {
        const ParadePoint &p = points[kFanPoints[i]];
        const float h = p.heading * 3.14159265f / 180.0f;
        // The sixth stands a little before the last point.
        const float back = i == 5 ? 12.0f : 0.0f;
        const float x = p.x + kToSidewalk * std::cos(h) - back * std::sin(h);
        const float z = p.z - kToSidewalk * std::sin(h) - back * std::cos(h);
        const std::string file = "Objects/MGPack/Fan" + std::to_string(i) + ".dff";
        if (!Placement(tree, town, {file.c_str(), x, z, p.heading - 90.0f}))
            return false;
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        const std::string file = "Objects/Killer/Killer" + std::to_string(i) + ".dff";
        if (!Placement(tree, town, {file.c_str(), 156.0f + 12.0f * float(i), 84.0f, 180.0f}))
            return false;
    }
    return Placement(tree, town, {"Objects/Cars/CrossStart.dff", 144.0f, 141.0f, 270.0f});
}

// The haul trailers (the box trailer's shape; the wide load's tractor and
// the parade's float ride on theirs as the trailer's extra model).
bool WriteHaulTrailers(Tree &tree)
{
    const std::vector<ModelBox> tractor = {{"Cab", {0.0f, 3.0f, -1.0f}, {0.9f, 0.9f, 1.2f}, 0},
                                           {"Wheels", {0.0f, 2.6f, 1.5f}, {1.1f, 0.5f, 0.6f}, 1}};
    const std::vector<ModelBox> float_ = {{"Deck", {0.0f, 4.3f, 0.0f}, {1.3f, 0.3f, 5.0f}, 0},
                                          {"Crown", {0.0f, 5.6f, 1.0f}, {0.6f, 1.0f, 0.6f}, 1}};
    const VnRGBA paint[4] = {{40, 160, 40, 255}, {30, 30, 30, 255}, {130, 40, 170, 255}, {240, 200, 30, 255}};
    const std::vector<VnRGBA> green = {paint[0], paint[1]}, festive = {paint[2], paint[3]};
    return WriteTrailerVariant(tree, "Data/Models/Trailers/Tanker", {}, {}) &&
           WriteTrailerVariant(tree, "Data/Models/Trailers/Produce4", {}, {}) &&
           WriteTrailerVariant(tree, "Data/Models/Trailers/TRTrailer", {}, {}) &&
           WriteBoxModel(tree, "Data/Models/Trailers/TRTrailer/Tractor.dff", tractor, green, false, nullptr) &&
           WriteTrailerVariant(tree, "Data/Models/Trailers/MGTrailer", {}, {}) &&
           WriteBoxModel(tree, "Data/Models/Trailers/MGTrailer/Float.dff", float_, festive, false, nullptr) &&
           WriteSkyBox(tree, "skybox4");
}
} // namespace

bool WriteArrowSpline(Tree &tree, const char *name, const std::vector<SplineLeg> &legs)
{
    std::vector<std::array<float, 3>> points;
    for (const SplineLeg &leg : legs)
        for (size_t i = 0; i + 1 < leg.size(); ++i)
        {
            const auto &a = leg[i], &b = leg[i + 1];
            const float dx = b[0] - a[0], dz = b[1] - a[1];
            const float length = std::max(std::fabs(dx), std::fabs(dz));
            const int32_t n = std::max(1, int32_t(length / 4.0f));
            for (int32_t k = 0; k <= n; ++k)
            {
                const float t = float(k) / float(n);
                const float x = a[0] + t * dx, z = a[1] + t * dz;
                points.push_back({x, GroundHeight(x, z) + 0.5f, z});
            }
        }
    return WriteTrack(tree, std::string("Data/Levels/Splines/") + name + ".spl", name, points);
}

bool WriteHauls(Tree &tree)
{
    return WriteQuarters(tree) && WriteTownHaulFiles(tree) && WriteArrowSplines(tree) && WriteHaulTrailers(tree) &&
           WriteParadeAndSideFiles(tree);
}
} // namespace qvdata
