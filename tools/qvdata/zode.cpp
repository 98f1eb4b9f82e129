// The stolen-car mission's files. In the city quarter (Level1): the Piazza
// where Rocky waits (Event0) on the north street's eastbound lane (z = 141)
// off the long hauls' ways; the carrier's return spot (Stopper0) on the
// first street's westbound lane (z = 75) west of the crossing at x = 144,
// with 40 m free behind the rig for the Vette to turn, the toll gate's
// drive trigger (DTrigger1) 60 m ahead of the truck, the second truck's
// start (Cars/Start2) on the west street and Zode's (DTrigger2) up it; the
// final mission's Zode (DTrigger0) on the street x = 144 north of the gas
// stop, where the forklift of final.cpp reaches it; the police of the
// escape on the quarter's track. In the train yard (Level5): the carrier
// 20 m ahead of the arrival on the track, the two police cars 40 m behind
// it on the same track. Also Rocky's three figures, the Vette driver, the
// voices, the warehouse clip and the arrow splines of the city.
#include <string>
#include <vector>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace qvdata
{
namespace
{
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
        {"Level1", "Objects/Rails/Stopper0.dff", 120.0f, 75.0f, 90.0f},
        {"Level1", "Objects/DTriggers/DTrigger0.dff", 141.0f, 125.0f, 0.0f},
        {"Level1", "Objects/DTriggers/DTrigger1.dff", 55.0f, 75.0f, 270.0f},
        {"Level1", "Objects/DTriggers/DTrigger2.dff", 3.0f, 180.0f, 0.0f},
        {"Level1", "Objects/Cars/Start2.dff", 3.0f, 100.0f, 0.0f},
        {"Level1", "Objects/CopStart/Cop0.dff", 147.0f, 100.0f, 0.0f},
        {"Level1", "Objects/CopStart/Cop1.dff", 147.0f, 115.0f, 0.0f},
        // The yard's track comes down x = 69 into the first straight.
        {"Level5", "Objects/Cars/Trailer0.dff", 100.0f, 69.0f, 90.0f},
        {"Level5", "Objects/CopStart/Cop0.dff", 69.0f, 90.0f, 180.0f},
        {"Level5", "Objects/CopStart/Cop1.dff", 69.0f, 105.0f, 180.0f},
    };
    for (const LevelSpot &s : city)
        if (!PlaceLevelSpot(tree, s))
            return false;
    if (!WriteTriggerBox(tree, LevelPathOf("Level1", "Objects/Events/Event0.dff"), 110.0f, GroundHeight(110.0f, 141.0f),
                         141.0f, 90.0f))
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
