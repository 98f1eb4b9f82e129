// The delivery routes' files: the construction quarter (Level3) with its gas
// stop; per route folder of the town or the quarter a trailer point
// straight behind the truck's start (the truck backs onto it) and five drop
// placements along a street, clear of the gas stops and the scale; the
// routes' trailers, their sky boxes and the witness's sound.
#include <string>
#include <utility>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace qvdata
{
namespace
{
// The truck's start on the ring road (Objects/Cars/Start0.dff): (72, 69)
// facing +x, heading 90.
constexpr float kStartX = 72.0f, kStartZ = 69.0f, kStartHeading = 90.0f;

// Cargo crates of the produce trailer: 22, read back as atomics 18 to 39
// behind 18 of the trailer's own (its 9 parts and 9 rails).
constexpr int32_t kProduceCrates = 22, kProduceRails = 9;

const std::vector<std::string> &CrateNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int32_t i = 0; i < kProduceCrates; ++i)
            n.push_back("PCrate" + std::to_string(i));
        for (int32_t i = 0; i < kProduceRails; ++i)
            n.push_back("TRail" + std::to_string(i));
        return n;
    }();
    return names;
}

bool WriteProduceTrailer(Tree &tree, const std::string &folder)
{
    const std::vector<std::string> &names = CrateNames();
    std::vector<ModelBox> crates, rails;
    // Two rows of eleven crates on the floor (1.8 above the road).
    for (int32_t i = 0; i < kProduceCrates; ++i)
    {
        const float x = i % 2 ? -0.6f : 0.6f, z = 5.5f - 1.1f * float(i / 2);
        crates.push_back({names[size_t(i)].c_str(), {x, 2.15f, z}, {0.45f, 0.35f, 0.45f}, uint16_t(4 + i % 2)});
    }
    for (int32_t i = 0; i < kProduceRails; ++i)
        rails.push_back({names[size_t(kProduceCrates + i)].c_str(),
                         {0.0f, 3.9f, 6.0f - 1.5f * float(i)},
                         {1.3f, 0.05f, 0.05f},
                         3});
    // Added first, the crates are read last.
    std::vector<ModelBox> before = crates;
    return WriteTrailerVariant(tree, folder, before, rails);
}

bool WritePlacement(Tree &tree, const std::string &relative, float x, float z, float heading)
{
    return WritePlacementClump(tree, relative, PlacementMatrix(x, GroundHeight(x, z), z, heading));
}

// The construction quarter: the town's streets over 3 x 3 blocks, its gas
// stop beside the first street east of the start (where the main town has
// its own), off the way of the building-supplies route.
bool WriteConstructionQuarter(Tree &tree)
{
    return WriteTown(tree, ConstructionQuarter()) &&
           WritePlacement(tree, LevelPath(ConstructionQuarter(), "Objects/Gas/Gas0.dff"), 152.0f, 72.0f, 90.0f);
}
} // namespace

const std::vector<RoutePlan> &RoutePlans()
{
    // Out of the start left up x = 72 and on along it, in the right-hand
    // lane: the drops 40 apart, each with room to coast to a stop before the
    // next. A rig with its trailer clips the kerbs of the town's tight
    // crossings, so a route takes no turn with the trailer up; the gas stops
    // and the scale (z = 72 east of the start, x = 216) lie off the way.
    static const RoutePlan kTown = {"",
                                    {{74.0f, 100.0f, 0.0f},
                                     {74.0f, 140.0f, 0.0f},
                                     {74.0f, 180.0f, 0.0f},
                                     {74.0f, 220.0f, 0.0f},
                                     {74.0f, 260.0f, 0.0f}},
                                    &MainTown()};
    // The construction quarter's street x = 72 ends at z = 224: the sites
    // 30 apart up to its last crossing.
    static const RoutePlan kQuarter = {"",
                                       {{74.0f, 100.0f, 0.0f},
                                        {74.0f, 130.0f, 0.0f},
                                        {74.0f, 160.0f, 0.0f},
                                        {74.0f, 190.0f, 0.0f},
                                        {74.0f, 220.0f, 0.0f}},
                                       &ConstructionQuarter()};
    static const std::vector<RoutePlan> plans = [] {
        std::vector<RoutePlan> p;
        const std::pair<const char *, const RoutePlan *> folders[] = {
            {"Beer", &kTown},    {"Beer2", &kTown},   {"Produce", &kTown},      {"Produce2", &kTown},
            {"Seafood", &kTown}, {"HotDog2", &kTown}, {"Construction", &kQuarter}, {"Construction2", &kQuarter}};
        for (const auto &[folder, plan] : folders)
        {
            p.push_back(*plan);
            p.back().folder = folder;
        }
        return p;
    }();
    return plans;
}

void RouteTrailerPoint(float out[2])
{
    out[0] = kStartX - kTrailerPointBehind;
    out[1] = kStartZ;
}

bool WriteRoutes(Tree &tree)
{
    if (!WriteConstructionQuarter(tree))
        return false;
    float trailer[2];
    RouteTrailerPoint(trailer);
    for (const RoutePlan &plan : RoutePlans())
    {
        const std::string folder = LevelPath(*plan.town, std::string("Objects/") + plan.folder + "/");
        if (!WritePlacement(tree, folder + "TrailerPoint0.dff", trailer[0], trailer[1], kStartHeading))
            return false;
        for (int32_t i = 0; i < kRouteDrops; ++i)
            if (!WritePlacement(tree, folder + "Drop" + std::to_string(i) + ".dff", plan.drops[i][0],
                                plan.drops[i][1], plan.drops[i][2]))
                return false;
    }
    if (!WriteProduceTrailer(tree, "Data/Models/Trailers/Produce3") ||
        !WriteTrailerVariant(tree, "Data/Models/Trailers/Box", {}, {}) ||
        !WriteTrailerVariant(tree, "Data/Models/Trailers/Canvas", {}, {}))
        return false;
    for (const char *sky : {"skybox3", "skybox5", "skybox7"})
        if (!WriteSkyBox(tree, sky))
            return false;
    // Story missions: Deep Cover, and the beer route while the witness
    // story runs, play it from the menu sounds.
    Rng rng = Rng(tree.seed).Fork("routes");
    return WriteBlipWav(tree, "Data/Sounds/Menu/Misc/VizadWitness.wav", 330.0, 1.5, 0.1, rng);
}
} // namespace qvdata
