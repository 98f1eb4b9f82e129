// The people: the driver's figure in the colours of each kind, one model and
// its animations per figure (Models/People, Hookers, Normal1..4, Bum2..5;
// the hookers also their soliciting Money<n>.anm),
// and the town's standing people and walking tracks (Objects/Pedestrians).
#include <cmath>
#include <cstdio>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/world/baclump.h"

namespace qvdata
{
namespace
{
// Dark blue trousers, a light blue shirt, skin.
const std::vector<VnRGBA> &CopColours()
{
    static const std::vector<VnRGBA> colours = {{20, 25, 70, 255}, {110, 150, 210, 255}, {225, 180, 150, 255}};
    return colours;
}

// The lengths of the moves.
constexpr float kIdleSeconds = 2.0f, kDeathSeconds = 1.0f, kOtherSeconds = 1.5f, kWalkSeconds = 1.0f,
                kRunSeconds = 0.6f;

bool WriteFigureModel(Tree &tree, const std::string &relative, const std::vector<VnRGBA> &colours)
{
    VpClump *clump = ClumpWithFrame();
    if (!clump || !AddFigure(clump, VpClumpGetFrame(clump), colours))
    {
        if (clump)
            VpClumpDestroy(clump);
        return tree.Fail("the person " + relative + " could not be made");
    }
    const Bytes dff = ClumpBytes(clump);
    VpClumpDestroy(clump);
    if (dff.empty() || !WriteBytes(tree, relative, dff.data(), dff.size()))
        return tree.Fail("the person " + relative + " could not be written");
    return true;
}

// A kind's palette: legs, torso, head.
std::vector<VnRGBA> Palette(uint8_t legs, uint8_t torsoR, uint8_t torsoG, uint8_t torsoB)
{
    return {{legs, legs, uint8_t(legs + 20), 255}, {torsoR, torsoG, torsoB, 255}, {225, 180, 150, 255}};
}

// The bums of the People folder: standing, dying and their extra move.
bool WriteBum(Tree &tree, const std::string &stem, const std::vector<VnRGBA> &colours)
{
    return WritePerson(tree, kPeopleFolder, stem + "_Idle", colours, FigureMove::Idle, kIdleSeconds) &&
           WritePerson(tree, kPeopleFolder, stem + "_Death", colours, FigureMove::Fall, kDeathSeconds) &&
           WritePerson(tree, kPeopleFolder, stem + "_Other", colours, FigureMove::Wave, kOtherSeconds);
}

// A generic folder: Idle, Death, Walk and Run, each a model and its move.
bool WriteGenericPerson(Tree &tree, const std::string &folder, const std::vector<VnRGBA> &colours)
{
    return WritePerson(tree, folder, "Idle", colours, FigureMove::Idle, kIdleSeconds) &&
           WritePerson(tree, folder, "Death", colours, FigureMove::Fall, kDeathSeconds) &&
           WritePerson(tree, folder, "Walk", colours, FigureMove::Walk, kWalkSeconds) &&
           WritePerson(tree, folder, "Run", colours, FigureMove::Walk, kRunSeconds);
}

// Hooker<n>.dff and its numbered moves Idle<n>, Death<n>, Walk<n>, Run<n>.
bool WriteHooker(Tree &tree, int32_t n, const std::vector<VnRGBA> &colours)
{
    const std::string folder = "Data/Models/Hookers/", digit = std::to_string(n);
    return WriteFigureModel(tree, folder + "Hooker" + digit + ".dff", colours) &&
           WriteFigureAnimation(tree, folder + "Idle" + digit + ".anm", FigureMove::Idle, kIdleSeconds) &&
           WriteFigureAnimation(tree, folder + "Death" + digit + ".anm", FigureMove::Fall, kDeathSeconds) &&
           WriteFigureAnimation(tree, folder + "Money" + digit + ".anm", FigureMove::Wave, kOtherSeconds) &&
           WriteFigureAnimation(tree, folder + "Walk" + digit + ".anm", FigureMove::Walk, kWalkSeconds) &&
           WriteFigureAnimation(tree, folder + "Run" + digit + ".anm", FigureMove::Walk, kRunSeconds);
}

bool WritePersonModels(Tree &tree)
{
    if (!WriteBum(tree, "Bum01", Palette(70, 120, 90, 50)) || !WriteBum(tree, "SaxBum", Palette(40, 150, 40, 40)))
        return false;
    // Reds, pinks and purples for the hookers.
    const uint8_t hookers[6][3] = {{220, 30, 60}, {230, 90, 170}, {150, 40, 170}, {250, 120, 40},
                                   {200, 20, 120}, {240, 200, 60}};
    for (int32_t n = 0; n < 6; ++n)
        if (!WriteHooker(tree, n, Palette(30, hookers[n][0], hookers[n][1], hookers[n][2])))
            return false;
    const uint8_t normals[4][3] = {{60, 120, 200}, {220, 220, 220}, {60, 170, 90}, {200, 160, 60}};
    for (int32_t n = 0; n < 4; ++n)
        if (!WriteGenericPerson(tree, "Data/Models/Normal" + std::to_string(n + 1),
                                Palette(50, normals[n][0], normals[n][1], normals[n][2])))
            return false;
    const uint8_t bums[4][3] = {{110, 90, 60}, {90, 100, 70}, {130, 110, 90}, {80, 70, 60}};
    for (int32_t n = 0; n < 4; ++n)
        if (!WriteGenericPerson(tree, "Data/Models/Bum" + std::to_string(n + 2),
                                Palette(60, bums[n][0], bums[n][1], bums[n][2])))
            return false;
    return true;
}

// The height of the sidewalk under a point.
float SidewalkHeight(float x, float z) { return GroundHeight(x, z) + kKerbHeight; }

// A closed walk along a sidewalk: six points out along one line and six
// back along the other, `gap` beside it (12 control points).
std::vector<std::array<float, 3>> SidewalkLoop(float x0, float z0, float x1, float z1, float gapX, float gapZ)
{
    std::vector<std::array<float, 3>> points;
    constexpr int32_t kSide = 6;
    for (int32_t i = 0; i < kSide; ++i)
    {
        const float t = float(i) / float(kSide - 1);
        const float x = x0 + (x1 - x0) * t, z = z0 + (z1 - z0) * t;
        points.push_back({x, SidewalkHeight(x, z) + kPedestrianTrackLift, z});
    }
    for (int32_t i = kSide - 1; i >= 0; --i)
    {
        const float t = float(i) / float(kSide - 1);
        const float x = x0 + (x1 - x0) * t + gapX, z = z0 + (z1 - z0) * t + gapZ;
        points.push_back({x, SidewalkHeight(x, z) + kPedestrianTrackLift, z});
    }
    return points;
}
} // namespace

const std::vector<PersonMarker> &PersonMarkers()
{
    // Along the sidewalks of the truck's first straight (street z = 72,
    // sidewalks z 61..64 and 80..83) and of the second (street x = 216,
    // sidewalks x 205..208 and 224..227), and of street z = 144. The first
    // stands at the south kerb of the first straight, where the truck can
    // run into it.
    static const std::vector<PersonMarker> markers = {
        {112.0f, 63.4f, 0.0f},   {88.0f, 62.5f, 0.0f},    {126.0f, 62.0f, 30.0f}, {92.0f, 81.5f, 180.0f},
        {116.0f, 82.0f, 180.0f}, {160.0f, 81.5f, 200.0f}, {184.0f, 62.5f, 10.0f}, {206.5f, 96.0f, 90.0f},
        {206.5f, 120.0f, 90.0f}, {225.5f, 100.0f, 270.0f}, {225.5f, 140.0f, 270.0f}, {96.0f, 134.5f, 0.0f},
        {120.0f, 153.5f, 180.0f}, {168.0f, 134.5f, 0.0f}, {190.0f, 153.5f, 180.0f}, {60.0f, 81.5f, 180.0f},
        {225.5f, 180.0f, 270.0f}, {206.5f, 170.0f, 90.0f},
    };
    return markers;
}

std::vector<std::vector<std::array<float, 3>>> PedestrianTracks(uint64_t seed)
{
    std::vector<std::vector<std::array<float, 3>>> tracks;
    // Walk0: the north sidewalk of the first straight, away from the walls.
    tracks.push_back(SidewalkLoop(84.0f, 81.0f, 132.0f, 81.0f, 0.0f, 1.5f));
    // Walk1: the south sidewalk of the first straight beside a building
    // (its wall 2 m off): a run away from the truck meets it.
    float x0 = 156.0f, x1 = 204.0f;
    for (const std::array<float, 4> &lot : TownBuildings(MainTown(), seed))
        if (std::fabs(lot[3] - kWallSidewalkZ + kWallGap) < 0.01f && lot[0] > 80.0f && lot[2] < 210.0f)
        {
            x0 = lot[0] + 1.0f;
            x1 = lot[2] - 1.0f;
            break;
        }
    tracks.push_back(SidewalkLoop(x0, kWallSidewalkZ, x1, kWallSidewalkZ, 0.0f, 1.5f));
    // Walk2: the west sidewalk of the second straight.
    tracks.push_back(SidewalkLoop(205.5f, 84.0f, 205.5f, 132.0f, 1.5f, 0.0f));
    return tracks;
}

bool WritePerson(Tree &tree, const std::string &folder, const std::string &name, const std::vector<VnRGBA> &colours,
                 FigureMove move, float seconds)
{
    return WriteFigureModel(tree, folder + "/" + name + ".dff", colours) &&
           WriteFigureAnimation(tree, folder + "/" + name + ".anm", move, seconds);
}

bool WriteCopIdle(Tree &tree) { return WritePerson(tree, kPeopleFolder, "Cop_Idle", CopColours(), FigureMove::Idle, 2.0f); }
bool WriteCopRun(Tree &tree) { return WritePerson(tree, kPeopleFolder, "Cop_Run", CopColours(), FigureMove::Walk, 0.6f); }
bool WriteCopDeath(Tree &tree)
{
    return WritePerson(tree, kPeopleFolder, "Cop_Death", CopColours(), FigureMove::Fall, 1.2f);
}

bool WritePedestrianFiles(Tree &tree)
{
    const std::string folder = LevelPath("Objects/Pedestrians/");
    const std::vector<PersonMarker> &markers = PersonMarkers();
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const PersonMarker &m = markers[i];
        char name[32];
        std::snprintf(name, sizeof name, "Person%02u.dff", unsigned(i));
        if (!WritePlacementClump(tree, folder + name,
                                 PlacementMatrix(m.x, SidewalkHeight(m.x, m.z) + 1.0f, m.z, m.heading)))
            return false;
    }
    const auto tracks = PedestrianTracks(tree.seed);
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const std::string name = "Walk" + std::to_string(i);
        if (!WriteTrack(tree, folder + name + ".spl", name.c_str(), tracks[i]))
            return false;
    }
    return true;
}

bool WritePeople(Tree &tree)
{
    return WriteCopIdle(tree) && WriteCopRun(tree) && WriteCopDeath(tree) && WritePersonModels(tree) &&
           WritePedestrianFiles(tree) && WriteStagedPeople(tree);
}
} // namespace qvdata
