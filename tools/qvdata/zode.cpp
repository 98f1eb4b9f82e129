// The stolen-car mission's files. In the city quarter (Level1): the Piazza
// where Rocky waits (Event0) on the north street's eastbound lane (z = 141)
// off the long hauls' ways; the carrier's return spot (Stopper0) on the
// first street's westbound lane (z = 75) west of the crossing at x = 144,
// with 40 m free behind the rig for the Vette to turn, the toll gate's
// drive trigger (DTrigger1) 60 m ahead of the truck, the second truck's
// start (Cars/Start2) on the west street and Zode's (DTrigger2) up it; the
// final mission's Zode (DTrigger0) on the street x = 144 north of the gas
// stop, where the forklift of final.cpp reaches it; the police of the
// escape on the quarter's track. In the train yard (Level5): the loop the
// chase drives, the carrier on it up the second avenue from the arrival,
// the two police cars 40 m behind it on the same lane, the way back to the
// city (Stopper0) on the loop's north leg. Also Rocky's three
// figures, the Vette driver, the voices, the warehouse clip and the arrow
// splines of the city.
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
// The train yard's loop, the track the chase drives: up the second
// avenue's northbound lane (x = 147) from the quarter's south edge, out of
// the quarter and round it anticlockwise over the open ground, on bends of
// 45 m, back onto the avenue: about 1200 m with a point every metre. The
// truck's autopilot aims 20 points ahead: 20 m keeps it within a metre of
// the lane on the straights (its steering's dead band is 3 degrees) and
// close to it in the bends, where the police weave about the track and the
// dropped cars fall off the carrier. The police's window of 10 points
// behind them is 10 m of road.
constexpr float kYardLane = 147.0f, kYardNorth = 305.0f, kYardReturnX = -15.0f;
std::vector<std::array<float, 3>> YardLoop()
{
    const float west = -90.0f, south = -90.0f, north = kYardNorth, radius = 45.0f, step = 1.0f, pi = 3.14159265f;
    // The legs' starts and directions, each followed by a left bend.
    const float legs[4][4] = {{kYardLane, south + radius, 0.0f, 1.0f},
                              {kYardLane - radius, north, -1.0f, 0.0f},
                              {west, north - radius, 0.0f, -1.0f},
                              {west + radius, south, 1.0f, 0.0f}};
    const float lengths[4] = {north - south - 2.0f * radius, kYardLane - west - 2.0f * radius,
                              north - south - 2.0f * radius, kYardLane - west - 2.0f * radius};
    std::vector<std::array<float, 3>> loop;
    auto add = [&loop](float x, float z) { loop.push_back({x, GroundHeight(x, z) + 0.5f, z}); };
    for (int leg = 0; leg < 4; ++leg)
    {
        const float *l = legs[leg];
        for (float s = 0.0f; s < lengths[leg]; s += step)
            add(l[0] + l[2] * s, l[1] + l[3] * s);
        // The bend's centre lies to the left of the leg's end.
        const float ex = l[0] + l[2] * lengths[leg], ez = l[1] + l[3] * lengths[leg];
        const float cx = ex - l[3] * radius, cz = ez + l[2] * radius;
        const float a0 = std::atan2(ez - cz, ex - cx);
        const int n = int(0.5f * pi * radius / step);
        for (int k = 0; k < n; ++k)
        {
            const float a = a0 + 0.5f * pi * float(k) / float(n);
            add(cx + radius * std::cos(a), cz + radius * std::sin(a));
        }
    }
    return loop;
}

// The warehouse clip: a dark doorway that opens.
constexpr int32_t kWarehouseW = 150, kWarehouseH = 110, kWarehouseFrames = 24;
void WarehouseFrame(int32_t index, uint8_t *rgb, int32_t width, int32_t height, void *)
{
    const int32_t door = width / 2 - (index * width) / (2 * kWarehouseFrames);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t *d = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
            const bool open = x > door && x < width - door;
            d[0] = open ? 200 : 60;
            d[1] = open ? 170 : 50;
            d[2] = open ? 90 : 45;
        }
}
} // namespace

bool WriteZode(Tree &tree)
{
    const std::vector<LevelSpot> city = {
        // A metre up: the return visit looks for the street straight down
        // from it, 4.5 m on, where the ground already lies higher.
        {"Level1", "Objects/Rails/Stopper0.dff", 120.0f, 75.0f, 90.0f, 1.0f},
        {"Level1", "Objects/DTriggers/DTrigger0.dff", 141.0f, 125.0f, 0.0f},
        {"Level1", "Objects/DTriggers/DTrigger1.dff", 55.0f, 75.0f, 270.0f},
        {"Level1", "Objects/DTriggers/DTrigger2.dff", 3.0f, 180.0f, 0.0f},
        {"Level1", "Objects/Cars/Start2.dff", 3.0f, 100.0f, 0.0f},
        {"Level1", "Objects/CopStart/Cop0.dff", 147.0f, 100.0f, 0.0f},
        {"Level1", "Objects/CopStart/Cop1.dff", 147.0f, 115.0f, 0.0f},
        // The carrier on the yard loop's first straight, up the second
        // avenue past the gas stop; the police 40 m behind it on the same lane.
        {"Level5", "Objects/Cars/Trailer0.dff", kYardLane, 150.0f, 0.0f},
        // The way back to the city on the loop's north leg, westbound, where
        // the chase is won: its bay runs 15 m either side along the lane.
        {"Level5", "Objects/Rails/Stopper0.dff", kYardReturnX, kYardNorth, 90.0f},
        {"Level5", "Objects/CopStart/Cop0.dff", kYardLane, 110.0f, 0.0f},
        {"Level5", "Objects/CopStart/Cop1.dff", kYardLane, 98.0f, 0.0f},
    };
    for (const LevelSpot &s : city)
        if (!PlaceLevelSpot(tree, s))
            return false;
    if (!WriteTriggerBox(tree, LevelPathOf("Level1", "Objects/Events/Event0.dff"), 110.0f, GroundHeight(110.0f, 141.0f),
                         141.0f, 90.0f))
        return false;
    // The yard's own track in place of the quarter's ring (the hauls place
    // their rigs by the starts, which stay as the ring puts them).
    if (!WriteTrack(tree, LevelPathOf("Level5", "Objects/Cars/Spline0.spl"), "Cars0", YardLoop()))
        return false;
    // One barrier in each of the blocker folders the mission loads.
    const std::string barrier = LevelPath("Objects/Blockers/barrier0.dff");
    if (!CopyTreeFile(tree, barrier, LevelPathOf("Level1", "Objects/Blockers0/barrier0.dff")) ||
        !CopyTreeFile(tree, barrier, LevelPathOf("Level5", "Objects/Blockers1/barrier0.dff")))
        return false;
    // The arrows of the city: from the start to the Piazza and on to the
    // exit; from the arrival back to the carrier's return spot.
    if (!WriteArrowSpline(tree, "V1Arrowspline",
                          {{{72.0f, 69.0f}, {75.0f, 75.0f}, {75.0f, 141.0f}, {110.0f, 141.0f}},
                           {{110.0f, 147.0f}, {69.0f, 147.0f}, {69.0f, 69.0f}, {204.0f, 69.0f}}}) ||
        !WriteArrowSpline(tree, "VR1Arrowspline", {{{185.0f, 75.0f}, {100.0f, 75.0f}}}))
        return false;
    // Rocky getting in, standing and waiting; the Vette's driver.
    const std::vector<VnRGBA> rocky = {VnRGBA{70, 60, 50, 255}, VnRGBA{30, 30, 90, 255}, VnRGBA{190, 150, 120, 255}};
    const struct
    {
        const char *folder, *anim;
        FigureMove move;
        float seconds;
    } figures[] = {{"Data/Models/RockyAuto", "Auto.anm", FigureMove::Walk, 3.0f},
                   {"Data/Models/RockyIdle", "Idle.anm", FigureMove::Idle, 2.0f},
                   {"Data/Models/RockyWait", "Wait.anm", FigureMove::Idle, 2.0f}};
    for (const auto &f : figures)
        if (!WritePerson(tree, f.folder, "actor", rocky, f.move, f.seconds) ||
            !WriteFigureAnimation(tree, std::string(f.folder) + "/" + f.anim, f.move, f.seconds))
            return false;
    if (!WriteDriver(tree, std::string(kCarFolders[0]) + "/"))
        return false;
    Rng rng = Rng(tree.seed).Fork("zode");
    if (!WriteBlipWav(tree, "Data/Sounds/Menu/RockyAuto.wav", 180.0, 1.5, 0.05, rng) ||
        !WriteBlipWav(tree, "Data/Sounds/Menu/Misc/RockyCanoli.wav", 240.0, 1.0, 0.05, rng))
        return false;
    return WriteStatusClip(tree, "Guido_warehouse.bik", kWarehouseW, kWarehouseH, kWarehouseFrames, 160.0f,
                           WarehouseFrame);
}
} // namespace qvdata
