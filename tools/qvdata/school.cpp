// The driving school's files: Level0, a flat walled yard laid out as one
// strip up +z so that the whole course is driven forward but for backing
// onto the trailer; its triggers in the course's order; the plain box
// trailer the course hitches; the instructor's voices and the CB click.
//
// The yard (x across, z along, the ground at 0):
//   start (-16, 0) up the left lane, the gas stop at (-16, 25);
//   the trailer at (0, 45) in the middle lane inside Stopper1, facing +z;
//   the certification centre Stopper0 at (0, 120), reached up the middle
//   lane from (0, 85) so that the truck stands straight there and backs
//   straight onto the trailer;
//   Stopper2, the parking box, at (0, 165) between barriers;
//   the deck markers DTrigger0 (0, 200) and DTrigger1 (0, 230), with room
//   beyond for the rig that rolls on under the locked controls;
//   the lane change Stopper3 at (-8, 320) and the frontal stop Stopper4 at
//   (-8, 370);
//   the scale at (-8, 430), its 16 m plate along the lane;
//   the dock Stopper5 at (-8, 490) between barriers;
//   the finish DTrigger2 at (-8, 530), the wall 50 m on.
#include <string>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace qvdata
{
namespace
{
const char *const kSchool = "Level0";
const VnRGBA kBarrierPaint = {230, 190, 30, 255};

std::string SchoolPath(const std::string &inside) { return LevelPathOf(kSchool, inside); }

struct Stop
{
    float x, z;
};
// Stopper0 .. Stopper5, in the course's numbering.
const Stop kStoppers[] = {{0.0f, 120.0f}, {0.0f, 45.0f}, {0.0f, 165.0f}, {-8.0f, 320.0f}, {-8.0f, 370.0f},
                          {-8.0f, 490.0f}};
const Stop kMarkers[] = {{0.0f, 200.0f}, {0.0f, 230.0f}, {-8.0f, 530.0f}};
// Barriers either side of the parking box and of the dock, clear of the
// bay's 8 m.
const Stop kBarriers[] = {{-6.0f, 155.0f}, {6.0f, 155.0f}, {-6.0f, 175.0f}, {6.0f, 175.0f},
                          {-14.0f, 480.0f}, {-2.0f, 480.0f}, {-14.0f, 500.0f}, {-2.0f, 500.0f}};

struct Voice
{
    const char *file;
    double hz, seconds;
};
// Each a phrase of its own length, so that a test can wait on it.
const Voice kVoices[] = {
    {"Opening1.wav", 220.0, 3.0},  {"Opening2.wav", 230.0, 2.5},  {"Opening3.wav", 240.0, 2.5},
    {"Opening4.wav", 250.0, 3.5},  {"Opening5.wav", 260.0, 2.0},  {"obstacle1.wav", 270.0, 3.0},
    {"obstacle2a.wav", 280.0, 2.5}, {"obstacle2b.wav", 290.0, 1.5}, {"obstacle3.wav", 300.0, 2.5},
    {"obstacle4.wav", 310.0, 2.5}, {"obstacle5.wav", 320.0, 2.5},  {"obstacle6a.wav", 330.0, 2.5},
    {"obstacle6b.wav", 340.0, 4.0}, {"Complete1.wav", 350.0, 1.5},  {"Complete2.wav", 360.0, 1.5},
    {"Complete3.wav", 370.0, 1.5}, {"Complete4.wav", 380.0, 1.5},  {"Complete5.wav", 390.0, 1.5},
    {"Complete6.wav", 400.0, 1.5}, {"Complete7.wav", 410.0, 2.0},  {"Fail1.wav", 180.0, 1.5},
    {"Fail2.wav", 170.0, 1.5},     {"Fail3.wav", 160.0, 1.5},      {"Idle1.wav", 200.0, 2.0},
    {"Restarta.wav", 190.0, 3.0},  {"Restartb.wav", 195.0, 2.0},   {"payfee.wav", 210.0, 2.5},
};

bool Place(Tree &tree, const std::string &inside, float x, float z, float heading)
{
    return WritePlacementClump(tree, SchoolPath(inside), PlacementMatrix(x, 0.0f, z, heading));
}
} // namespace

bool WriteSchool(Tree &tree)
{
    YardPlan yard;
    yard.x0 = -40.0f, yard.z0 = -20.0f, yard.x1 = 40.0f, yard.z1 = 580.0f;
    yard.laneEdges = {-20.0f, -12.0f, -4.0f, 4.0f};
    yard.wallHeight = 1.2f;
    // Round the lot: up the left lane, across the far end, down the right.
    yard.track = {{-16.0f, 0.0f, 0.0f},   {-16.0f, 0.0f, 60.0f},  {-16.0f, 0.0f, 560.0f},
                  {30.0f, 0.0f, 570.0f},  {30.0f, 0.0f, -10.0f},  {-10.0f, 0.0f, -12.0f}};
    if (!WriteYardLevel(tree, kSchool, yard))
        return false;
    if (!Place(tree, "Objects/Cars/TrailerPoint0.dff", kStoppers[1].x, kStoppers[1].z, 0.0f) ||
        !Place(tree, "Objects/Gas/Gas0.dff", -16.0f, 25.0f, 0.0f))
        return false;
    for (size_t i = 0; i < sizeof kStoppers / sizeof kStoppers[0]; ++i)
    {
        const VnMatrix place = PlacementMatrix(kStoppers[i].x, 0.0f, kStoppers[i].z, 0.0f);
        if (!WriteStopper(tree, SchoolPath("Objects/Rails/Stopper" + std::to_string(i)), 4, &place, true, false))
            return false;
    }
    for (size_t i = 0; i < sizeof kMarkers / sizeof kMarkers[0]; ++i)
        if (!Place(tree, "Objects/DTriggers/DTrigger" + std::to_string(i) + ".dff", kMarkers[i].x, kMarkers[i].z, 0.0f))
            return false;
    for (size_t i = 0; i < sizeof kBarriers / sizeof kBarriers[0]; ++i)
    {
        const VnMatrix place = PlacementMatrix(kBarriers[i].x, 0.0f, kBarriers[i].z, 90.0f);
        if (!WriteBoxModel(tree, SchoolPath("Objects/Blockers/barrier" + std::to_string(i) + ".dff"),
                           {{"barrier", {0.0f, 0.5f, 0.0f}, {1.5f, 0.5f, 0.25f}, 0}}, {kBarrierPaint}, false, &place))
            return false;
    }
    // The event box stands in the far corner, off the course.
    if (!WriteScale(tree, SchoolPath("Objects/Rails/WieghGasTrigger1.dff"), -8.0f, 0.0f, 430.0f, 90.0f) ||
        !WriteTriggerBox(tree, SchoolPath("Objects/Events/Event0.dff"), 30.0f, 0.0f, 560.0f, 0.0f) ||
        !WriteTrailerVariant(tree, "Data/Models/Trailers/Trailer", {}, {}))
        return false;
    Rng rng = Rng(tree.seed).Fork("school");
    for (const Voice &v : kVoices)
        if (!WriteSoundFile(tree, "Data/Sounds/Menu/", v.file, v.hz, v.seconds, 0.05, false, rng))
            return false;
    return WriteSoundFile(tree, "Data/Sounds/Menu/", "cb.smx", 2400.0, 0.12, 0.6, false, rng);
}
} // namespace qvdata
