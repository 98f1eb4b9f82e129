// The numbers racket's files in the main town. The course runs along the
// first street: from the truck's start (72, 69, facing +x) east in the lane
// z = 69 into the drop site's rails (Stopper1, the bay 8 m across and 30 m
// along the lane, its far end short of the crossing at x = 144), where the
// trailer stays; then on east over the crossing, past the town's gas stop
// and the five pick-up points of the betting shack (Objects/Shack/Drop0..4)
// to the courthouse's drive trigger (DTrigger0), short of the exit link at
// x = 276. The kill markers stand on the western street x = 0 and the event
// boxes on the eastern street x = 288, off the course. Also the Vezud
// figure, the mission's voices and the "Lost Cargo" clip of the status
// frame.
#include <string>
#include <vector>

#include "platform/video/vpwrite.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace qvdata
{
namespace
{
struct Spot
{
    std::string file; // under the town's level folder
    float x, z, heading;
};

bool Place(Tree &tree, const Spot &s)
{
    return WritePlacementClump(tree, LevelPath(s.file), PlacementMatrix(s.x, GroundHeight(s.x, s.z), s.z, s.heading));
}

// The clip shown inside the status frame: a small card that darkens.
constexpr int32_t kLostWidth = 150, kLostHeight = 110, kLostFrames = 24;
void LostCargoFrame(int32_t index, uint8_t *rgb, int32_t width, int32_t height, void *)
{
    const uint8_t shade = uint8_t(200 - 6 * index);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t *d = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
            const bool band = y > height / 3 && y < 2 * height / 3;
            d[0] = band ? shade : uint8_t(shade / 3);
            d[1] = uint8_t(shade / 4);
            d[2] = uint8_t(shade / 4);
        }
}
} // namespace

const std::vector<NumbersSpot> &NumbersCourse()
{
    static const std::vector<NumbersSpot> course = {
        {"Objects/Rails/Stopper1.dff", kNumbersRailsX, 69.0f, 90.0f},
        {"Objects/Shack/Drop0.dff", 166.0f, 69.0f, 90.0f},
        {"Objects/Shack/Drop1.dff", 180.0f, 69.0f, 90.0f},
        {"Objects/Shack/Drop2.dff", 194.0f, 69.0f, 90.0f},
        {"Objects/Shack/Drop3.dff", 208.0f, 69.0f, 90.0f},
        {"Objects/Shack/Drop4.dff", 222.0f, 69.0f, 90.0f},
        {"Objects/DTriggers/DTrigger0.dff", 262.0f, 69.0f, 90.0f},
    };
    return course;
}

bool WriteNumbers(Tree &tree)
{
    for (const NumbersSpot &s : NumbersCourse())
        if (!Place(tree, {s.file, s.x, s.z, s.heading}))
            return false;
    const std::vector<Spot> off = {
        {"Objects/Special/CrossA0.dff", 3.0f, 120.0f, 0.0f},
        {"Objects/Special/CrossB0.dff", 3.0f, 170.0f, 0.0f},
        {"Objects/Special/CrossC0.dff", 3.0f, 220.0f, 0.0f},
    };
    for (const Spot &s : off)
        if (!Place(tree, s))
            return false;
    for (int32_t i = 0; i < 2; ++i)
    {
        const float z = 120.0f + 50.0f * float(i);
        if (!WriteTriggerBox(tree, LevelPath("Objects/Events/Event" + std::to_string(i) + ".dff"), 288.0f,
                             GroundHeight(288.0f, z), z, 0.0f))
            return false;
    }
    // Vezud: the driver's figure in his colours, standing.
    const std::vector<VnRGBA> colours = {VnRGBA{40, 40, 45, 255}, VnRGBA{120, 20, 30, 255}, VnRGBA{200, 160, 130, 255}};
    if (!WritePerson(tree, "Data/Models/Vezud", "actor", colours, FigureMove::Idle, 2.0f) ||
        !WriteFigureAnimation(tree, "Data/Models/Vezud/Idle.anm", FigureMove::Idle, 2.0f))
        return false;
    Rng rng = Rng(tree.seed).Fork("numbers");
    const struct
    {
        const char *file;
        double hz;
    } voices[] = {{"MariaLost.wav", 300.0}, {"VadaNotGood.wav", 220.0}, {"MariaGoodJob.wav", 520.0},
                  {"MariaNotWell.wav", 260.0}};
    for (const auto &v : voices)
        if (!WriteBlipWav(tree, std::string("Data/Sounds/Menu/Misc/") + v.file, v.hz, 1.0, 0.05, rng))
            return false;
    return WriteStatusClip(tree, "Lost Cargo.bik", kLostWidth, kLostHeight, kLostFrames, 180.0f, LostCargoFrame);
}

bool WriteStatusClip(Tree &tree, const std::string &name, int32_t width, int32_t height, int32_t frames, float hz,
                     void (*frame)(int32_t, uint8_t *, int32_t, int32_t, void *))
{
    VpClipSpec spec = {width, height, frames, 12, 22050, hz, frame, nullptr};
    const std::string clip = "Data/Video/" + name;
    if (!MakeFolder(tree, "Data/Video") || VpWriteClip(tree.Path(clip).c_str(), &spec) != 1)
        return tree.Fail("the clip writer failed on " + clip);
    return CountFile(tree, clip);
}
} // namespace qvdata
