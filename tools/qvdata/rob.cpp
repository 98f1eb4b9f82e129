// The casino mission's files. In the city quarter (Level1): the Tex
// truck's start (Cars/Start1) on the northbound lane of the street x = 144
// south of the first street, the slot-machine trailer (Cars/Trailer0) 30 m
// ahead of it on the same lane (the rig passes it on the other lane and
// backs onto it), the way north to the exit to Level3 straight up that
// street; a few standing people. In the casino district (Level3): the
// arrival from Level1 on the first street's westbound lane (hauls.cpp) with
// 12 m free behind it for the trailer, the casino's bay (Stopper1) 40 m on,
// the safe (DTrigger1) and Vendetta's bay (Stopper0) further west on the
// same lane, the getaway van's loop (GetAway.spl) beyond the yard south-west
// of the bay, in the rifle view from Vendetta's, the
// Fed car parked up the street x = 144, an exit to Level2 on the west edge.
// Also the clue, the guide spline over both levels, the cast of the two
// offer scenes with their speech and voices, the witness, the two
// status-frame clips, the sky and one barrier of the blocker folder (the
// witness voice is the routes', the pointer the pimping job's).
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/world/baclump.h"

namespace qvdata
{
namespace
{
// A figure in the colours with one more atomic (its gun in the right hand).
bool WriteArmedFigure(Tree &tree, const std::string &relative, const std::vector<VnRGBA> &colours)
{
    VpClump *clump = ClumpWithFrame();
    const float at[3] = {0.35f, 1.2f, 0.3f}, half[3] = {0.04f, 0.06f, 0.2f};
    if (!clump || !AddFigure(clump, VpClumpGetFrame(clump), colours) ||
        !AddBoxAtomic(clump, "Gun", at, half, VnRGBA{20, 20, 20, 255}))
    {
        if (clump)
            VpClumpDestroy(clump);
        return tree.Fail("the figure " + relative + " could not be made");
    }
    const Bytes dff = ClumpBytes(clump);
    VpClumpDestroy(clump);
    return !dff.empty() && WriteBytes(tree, relative, dff.data(), dff.size());
}

// The two status-frame clips: the agent's cell and the brother's call, a
// bar of light sweeping across a field of the clip's colour.
constexpr int32_t kClipW = 150, kClipH = 110, kSweepFrames = 24;
template <uint8_t R, uint8_t G, uint8_t B> void SweepFrame(int32_t index, uint8_t *rgb, int32_t width, int32_t height, void *)
{
    const int32_t bar = (index * width) / kSweepFrames;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t *d = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
            const bool lit = x >= bar && x < bar + width / 6;
            d[0] = lit ? 240 : R;
            d[1] = lit ? 240 : G;
            d[2] = lit ? 240 : B;
        }
}

// The getaway van's loop, in the rifle view from Vendetta's bay (the scope
// looks out of the truck's left, turned to its heading + 20 degrees, at
// most 45 degrees either way): across the yard south-west of the bay, an
// L out and back on both lanes of the west edge street (x = 0) from
// z = 45 and of the south edge street (z = 0) to x = 55, turning at both
// ends. Every point lies 30 m or more from the bay (within 30 m
// of the player a traffic car turns into a coasting body, which soon
// stops) and within the scope's turn from anywhere in the bay; the start
// is some 35 to 60 m off. A point every metre or less (urban traffic moves
// ten points a second: the van drives at 10 m/s, a lap in about 21 s).
constexpr float kGetAwayStep = 1.0f;
std::vector<std::array<float, 3>> GetAwayLoop()
{
    const std::array<float, 2> corners[] = {{3.0f, 45.0f},  {3.0f, 3.0f},   {55.0f, 3.0f},
                                            {55.0f, -3.0f}, {-3.0f, -3.0f}, {-3.0f, 45.0f}};
    std::vector<std::array<float, 3>> points;
    const size_t n = sizeof corners / sizeof corners[0];
    for (size_t i = 0; i < n; ++i)
    {
        const std::array<float, 2> a = corners[i], b = corners[(i + 1) % n];
        const float dx = b[0] - a[0], dz = b[1] - a[1];
        const int32_t steps = int32_t((std::abs(dx) + std::abs(dz)) / kGetAwayStep) + 1;
        for (int32_t k = 0; k < steps; ++k)
        {
            const float x = a[0] + dx * float(k) / float(steps), z = a[1] + dz * float(k) / float(steps);
            points.push_back({x, GroundHeight(x, z) + 0.5f, z});
        }
    }
    return points;
}

// A speech of the scenes: five segments, each a figure that talks (the
// wave) with its voice as long as it.
bool WriteSpeech(Tree &tree, const std::string &name, const std::vector<VnRGBA> &a, const std::vector<VnRGBA> &b,
                 const bool segmentOfA[5], Rng &rng)
{
    static const float seconds[5] = {3.0f, 2.5f, 3.5f, 2.0f, 4.0f};
    for (int32_t i = 0; i < 5; ++i)
    {
        const std::string seg = "Seg" + std::to_string(i);
        if (!WritePerson(tree, "Data/Models/" + name, seg, segmentOfA[i] ? a : b, FigureMove::Wave, seconds[i]) ||
            !WriteBlipWav(tree, "Data/Sounds/Menu/" + name + "/" + seg + ".wav", 200.0 + 30.0 * i, seconds[i], 0.05,
                          rng))
            return false;
    }
    return true;
}

bool WriteStanding(Tree &tree, const std::string &name, const std::vector<VnRGBA> &colours, FigureMove move,
                   const char *anim, float seconds)
{
    const std::string folder = "Data/Models/" + name;
    return WritePerson(tree, folder, "actor", colours, FigureMove::Idle, 2.0f) &&
           WriteFigureAnimation(tree, folder + "/" + anim, move, seconds);
}
} // namespace

bool WriteRob(Tree &tree)
{
    const float sidewalk = 1.0f + kKerbHeight; // a person's marker over the sidewalk
    const std::vector<LevelSpot> spots = {
        // The city quarter.
        {"Level1", "Objects/Cars/Start1.dff", 141.0f, 20.0f, 0.0f, 0.0f},
        {"Level1", "Objects/Cars/Trailer0.dff", 141.0f, 50.0f, 0.0f, 0.0f},
        {"Level1", "Objects/DCPack/Person0.dff", 134.5f, 34.0f, 90.0f, sidewalk},
        {"Level1", "Objects/DCPack/Person1.dff", 134.5f, 46.0f, 90.0f, sidewalk},
        {"Level1", "Objects/DCPack/Person2.dff", 153.5f, 40.0f, 270.0f, sidewalk},
        // The casino district.
        {"Level3", "Objects/Rails/Stopper0.dff", 40.0f, 75.0f, 270.0f, 0.0f},
        {"Level3", "Objects/Rails/Stopper1.dff", 150.0f, 75.0f, 270.0f, 0.0f},
        {"Level3", "Objects/Cars/FedPoint.dff", 147.0f, 100.0f, 180.0f, 0.0f},
        {"Level3", "Objects/DCPack/Person0.dff", 150.0f, 81.5f, 180.0f, sidewalk},
        {"Level3", "Objects/DCPack/Person1.dff", 160.0f, 81.5f, 180.0f, sidewalk},
        {"Level3", "Objects/DCPack/Person2.dff", 40.0f, 62.5f, 0.0f, sidewalk},
    };
    for (const LevelSpot &s : spots)
        if (!PlaceLevelSpot(tree, s))
            return false;
    // The safe: a box across its street (the exit to Level2 and its arrival
    // are the last mission's, final.cpp).
    if (!WriteTriggerBox(tree, LevelPathOf("Level3", "Objects/DTriggers/DTrigger1.dff"), 122.0f,
                         GroundHeight(122.0f, 72.0f), 72.0f, 90.0f))
        return false;
    // The van's loop; the clue off every course; the guide over both levels.
    if (!WriteTrack(tree, LevelPathOf("Level3", "Objects/Cars/GetAway.spl"), "GetAway", GetAwayLoop()) ||
        !WritePlacementClump(tree, "Data/Levels/Clues/Clue4.dff",
                             PlacementMatrix(30.0f, GroundHeight(30.0f, 213.0f), 213.0f, 0.0f)) ||
        !WriteArrowSpline(tree, "DCArrowspline",
                          {{{141.0f, 20.0f}, {141.0f, 204.0f}}, {{190.0f, 75.0f}, {150.0f, 75.0f}, {40.0f, 75.0f}}}))
        return false;
    // The blocker folder's barrier (on the sidewalk of the street x = 144).
    if (!CopyTreeFile(tree, LevelPath("Objects/Blockers/barrier0.dff"), "Data/Models/Blockers3/barrier0.dff"))
        return false;
    // The cast.
    const std::vector<VnRGBA> guido = {{40, 40, 45, 255}, {90, 20, 20, 255}, {210, 170, 140, 255}},
                              vada = {{30, 30, 30, 255}, {200, 200, 200, 255}, {215, 175, 145, 255}},
                              kelly = {{20, 20, 60, 255}, {40, 40, 90, 255}, {225, 185, 155, 255}},
                              vizad = {{25, 25, 25, 255}, {60, 60, 60, 255}, {180, 140, 110, 255}},
                              vezud = {{60, 50, 40, 255}, {150, 110, 60, 255}, {200, 160, 130, 255}},
                              witness = {{90, 90, 100, 255}, {160, 150, 40, 255}, {220, 180, 150, 255}};
    const struct
    {
        const char *name;
        const std::vector<VnRGBA> *colours;
        FigureMove move;
        const char *anim;
        float seconds;
    } standing[] = {{"Guido", &guido, FigureMove::Idle, "Idle.anm", 2.0f},
                    {"Vada", &vada, FigureMove::Idle, "Idle.anm", 2.0f},
                    {"Kelly", &kelly, FigureMove::Idle, "Idle.anm", 2.0f},
                    {"Vizad", &vizad, FigureMove::Idle, "Idle.anm", 2.0f},
                    {"Witness Idle", &witness, FigureMove::Idle, "Idle.anm", 2.0f},
                    {"Witness Death", &witness, FigureMove::Fall, "Death.anm", 1.2f}};
    for (const auto &s : standing)
        if (!WriteStanding(tree, s.name, *s.colours, s.move, s.anim, s.seconds))
            return false;
    if (!WriteArmedFigure(tree, "Data/Models/Vezud/VezudShot.dff", vezud) ||
        !WriteFigureAnimation(tree, "Data/Models/Vezud/VezudShot.anm", FigureMove::Fall, 1.5f))
        return false;
    Rng rng = Rng(tree.seed).Fork("rob");
    const bool brothersA[5] = {true, false, true, false, false}, agentsA[5] = {true, false, true, false, true};
    if (!WriteSpeech(tree, "Stromboli1", guido, vada, brothersA, rng) ||
        !WriteSpeech(tree, "feds1", kelly, vizad, agentsA, rng) ||
        !WriteBlipWav(tree, "Data/Sounds/Menu/Misc/KellyEvidence.wav", 260.0, 3.0, 0.05, rng))
        return false;
    return WriteSkyBox(tree, "skybox2") &&
           WriteStatusClip(tree, "Vizad_Cellblock_Bitch.bik", kClipW, kClipH, kSweepFrames, 150.0f, SweepFrame<40, 40, 120>) &&
           WriteStatusClip(tree, "VadaCB.bik", kClipW, kClipH, kSweepFrames, 210.0f, SweepFrame<140, 30, 30>);
}
} // namespace qvdata
