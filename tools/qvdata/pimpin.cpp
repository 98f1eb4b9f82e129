// The pimping job's files in the main town. The two motorcycles stand side
// by side in the eastbound lane of the parade street (z = 72) west of the
// first hooker, with Vezud on her stand on the south sidewalk beside them;
// the course then follows the hookers the town already has (Hooker0 on the
// parade street's south kerb, Hooker1 and Hooker2 up the west kerb of the
// street x = 216, Hooker3 and Hooker4 on both kerbs of the street z = 144),
// east along z = 144 to the eastern street x = 288, south to the madam's
// door (the event box Event0 at z = 120), back north through Rocky's box
// (Event1 at z = 170) to the cab truck parked at z = 236, facing south.
// Also the madam's and Rocky's figures, the second motorcycle, the
// floating pointer, the voices and the scene cameras' records (config.cpp).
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
// The second motorcycle is the first one's model under its own folder.
bool CopyBike(Tree &tree)
{
    const std::string from = std::string(kBikeFolder) + "/", to = "Data/Models/Trucks/Bike2/";
    if (!MakeFolder(tree, to))
        return false;
    for (const char *file : {"Car.dat", "Car.dff", "LOD.dff", "car_crash.anm", "car_left.anm", "car_right.anm",
                             "car_run.anm", "car_start.anm"})
    {
        std::error_code ec;
        std::filesystem::copy_file(tree.Path(from + file), tree.Path(to + file),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            return tree.Fail("no " + from + file + " for the second motorcycle");
        if (!CountFile(tree, to + file))
            return false;
    }
    return true;
}

bool WriteFigures(Tree &tree)
{
    const std::vector<VnRGBA> madam = {VnRGBA{90, 20, 60, 255}, VnRGBA{200, 40, 120, 255}, VnRGBA{220, 180, 150, 255}};
    const std::vector<VnRGBA> rocky = {VnRGBA{70, 60, 50, 255}, VnRGBA{30, 30, 90, 255}, VnRGBA{190, 150, 120, 255}};
    const struct
    {
        const char *folder, *model, *anim;
        const std::vector<VnRGBA> *colours;
        FigureMove move;
        float seconds;
    } figures[] = {
        {"Data/Models/Queenie", "actor", "Idle.anm", &madam, FigureMove::Idle, 2.0f},
        // Her speech: the figure's own animation is the one the scene plays.
        {"Data/Models/QueeniePimpin", "Seg0", nullptr, &madam, FigureMove::Wave, 3.0f},
        {"Data/Models/RockyFiles", "actor", "Actor.anm", &rocky, FigureMove::Wave, 2.5f},
        {"Data/Models/RockyGetOutta", "actor", "Actor.anm", &rocky, FigureMove::Wave, 2.0f},
        {"Data/Models/RockySeeYa", "actor", "Actor.anm", &rocky, FigureMove::Wave, 2.0f},
    };
    for (const auto &f : figures)
        if (!WritePerson(tree, f.folder, f.model, *f.colours, f.move, f.seconds) ||
            (f.anim && !WriteFigureAnimation(tree, std::string(f.folder) + "/" + f.anim, f.move, f.seconds)))
            return false;
    return true;
}
} // namespace

const std::vector<PimpinSpot> &PimpinCourse()
{
    static const std::vector<PimpinSpot> course = {
        {"Start0.dff", 112.0f, 66.5f, 90.0f},  // the Hog
        {"Start1.dff", 112.0f, 69.5f, 90.0f},  // the Rocket
        {"Start2.dff", 288.0f, 236.0f, 180.0f}, // the cab truck
    };
    return course;
}

bool WritePimpin(Tree &tree)
{
    const std::string objects = "Objects/Pimpin/";
    for (const PimpinSpot &s : PimpinCourse())
        if (!WritePlacementClump(tree, LevelPath(objects + s.file),
                                 PlacementMatrix(s.x, GroundHeight(s.x, s.z), s.z, s.heading)))
            return false;
    // Vezud's stand on the sidewalk beside the bikes, facing them; she
    // stands 1.0 below it.
    if (!WritePlacementClump(tree, LevelPath(objects + "Vezud.dff"),
                             PlacementMatrix(114.0f, GroundHeight(114.0f, 62.5f) + 1.0f, 62.5f, 0.0f)))
        return false;
    // The pointer over the hooker to visit: a red post pointing down.
    const std::vector<ModelBox> pointer = {{"Shaft", {0, 0.5f, 0}, {0.08f, 0.4f, 0.08f}, 0},
                                           {"Tip", {0, 0, 0}, {0.2f, 0.1f, 0.2f}, 0}};
    if (!WriteBoxModel(tree, "Data/Models/Pointer.dff", pointer, {VnRGBA{230, 30, 30, 255}}, false, nullptr))
        return false;
    if (!CopyBike(tree) || !WriteFigures(tree))
        return false;
    Rng rng = Rng(tree.seed).Fork("pimpin");
    const struct
    {
        const char *file;
        double hz, seconds;
    } voices[] = {{"vdqueen.wav", 340.0, 2.5},
                  {"Misc/RockyZodeSent.wav", 200.0, 2.0},
                  {"Misc/RockyGetOutta.wav", 210.0, 1.5},
                  {"Misc/RockyNextWeek.wav", 190.0, 1.5}};
    for (const auto &v : voices)
        if (!WriteBlipWav(tree, std::string("Data/Sounds/Menu/") + v.file, v.hz, v.seconds, 0.05, rng))
            return false;
    return true;
}
} // namespace qvdata
