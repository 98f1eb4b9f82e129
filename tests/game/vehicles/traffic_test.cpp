// The traffic on the generated town and on small fixture levels: the track
// numbers of the file names, what the four loaders make, the cars' presence
// and physics by the player's distance, waiting behind a car of the same
// track, bumps and the gun sight's wrecks with their counts and blasts, the
// parked cars' place and parking again, and switching the city traffic off.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "framework/Hooks.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/InterstateCar.h"
#include "objects/vehicles/StaticCar.h"
#include "objects/vehicles/Trolley.h"
#include "objects/vehicles/UrbanCar.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wreck.h"
#include "tests/game/vehicles/counting_profile.h"
#include "tests/game/objects/prop_test_support.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
namespace fs = std::filesystem;
using proptest::Sample;

CountingProfile *g_profile = nullptr;

// The player stands where a test puts its frame.
class PlayerView : public CurrentModeView
{
  public:
    VnFrame *PlayerFrame() override { return player; }
    void SetWreckFlag() override { ++wreckFlags; }
    VnFrame *player = nullptr;
    int32_t wreckFlags = 0;
};

class Traffic : public proptest::PropLevel
{
  protected:
    void AttachPlugins() override
    {
        PropLevel::AttachPlugins();
        ASSERT_TRUE(VpMatFXPluginAttach());
    }
    void SetUp() override
    {
        PropLevel::SetUp();
        player = VnFrameCreate();
        view.player = player;
        SetCurrentView(&view);
        g_profile = &profile;
        Hooks().currentProfile = [] { return static_cast<FlowProfile *>(g_profile); };
        UrbanTrafficOn = 1;
    }
    void TearDown() override
    {
        scene.Destroy();
        SetCurrentView(nullptr);
        Hooks().currentProfile = nullptr;
        g_profile = nullptr;
        if (player)
            VnFrameDestroy(player);
        player = nullptr;
        PropLevel::TearDown();
    }
    void PlayerAt(float x, float y, float z)
    {
        VnMatrix *m = VnFrameGetMatrix(player);
        VnMatrixSetIdentity(m);
        m->pos = {x, y, z};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(player);
    }
    void PlayerAt(const VnV3d &p, float dx = 0.0f) { PlayerAt(p.x + dx, p.y, p.z); }
    static VnV3d Pos(const OBJECT *o) { return VnFrameGetMatrix(o->frame)->pos; }
    static float Distance(const VnV3d &a, const VnV3d &b)
    {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
    void Town(void (*register_)() = RegisterObjectLoaders)
    {
        register_();
        CreateTown();
    }
    void CreateTown() { ASSERT_NO_FATAL_FAILURE(CreateScene(level)); }
    // A fixture level: the sample's world with the given traffic files.
    std::string FixtureLevel(const std::string &name)
    {
        const std::string folder = Fixture(name + "/");
        fs::create_directories(folder + "Objects/UrbanCars");
        fs::create_directories(folder + "Objects/InterstateCars");
        fs::create_directories(folder + "Objects/Trolleys");
        fs::copy_file(Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName + "/world.bsp"),
                      folder + "world.bsp", fs::copy_options::overwrite_existing);
        fs::copy_file(Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName + "/Level.dat"),
                      folder + "Level.dat", fs::copy_options::overwrite_existing);
        return folder;
    }
    // A straight-ish closed track of n points a metre apart on the town's
    // inner ring.
    void Track(const std::string &path, int32_t n)
    {
        std::vector<std::array<float, 3>> points = qvdata::UrbanTrack(0);
        points.resize(size_t(n));
        ASSERT_TRUE(qvdata::WriteTrack(tree, path.substr(tree.root.size() + 1), "T", points)) << tree.error;
    }
    void Write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
    template <class T> T *First() { auto all = All<T>(); return all.empty() ? nullptr : all.front(); }
    void Updates(int n, float dt = 1.0f / 30.0f)
    {
        for (int i = 0; i < n; ++i)
            UpdateObjects(dt);
    }

    PlayerView view;
    CountingProfile profile;
    VnFrame *player = nullptr;
};

TEST(TrafficTrackNames, ADigitAfterTheFirstCharacterNamesTheTrackAndOtherNamesGetFreeNumbers)
{
    const struct
    {
        const char *name;
        int32_t number;
    } cases[] = {{"Urban1.spl", 1}, {"Spline0.spl", 0}, {"Tram12.spl", 1}, {"1ring.spl", -1},
                 {".spl", -1},      {"ring.spl", -1},   {"nodigit", -1},   {"a.5.spl", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(TrafficTrackNumberOf(c.name), c.number) << c.name;
}

TEST_F(Traffic, UnnumberedTrackFilesTakeNumbersNoOtherFileHas)
{
    const std::string folder = Fixture("Names/");
    fs::create_directories(folder);
    for (const char *f : {"Urban0.spl", "ring.spl", "Urban2.spl", "3way.spl"})
        Write(folder + f, "x");
    const auto files = ListTrafficTracks((folder + "*.spl").c_str(), "CreateUrbanCars");
    ASSERT_EQ(files.size(), 4u);
    std::set<int32_t> numbers;
    for (const auto &f : files)
    {
        numbers.insert(f.number);
        if (f.name == "Urban0.spl" || f.name == "Urban2.spl")
        {
            EXPECT_EQ(f.number, f.name[5] - '0');
        }
    }
    EXPECT_EQ(numbers, (std::set<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(ListTrafficTracks((folder + "*.none").c_str(), "CreateUrbanCars").empty());
}

TEST_F(Traffic, TheTownGetsTenCarsATrack38ATrackOnTheHighwayATramAndItsParkedCars)
{
    Town();
    const auto city = All<URBANCAR>();
    ASSERT_EQ(city.size(), size_t(10 * qvdata::kUrbanTrackCount));
    EXPECT_EQ(URBANCAR::Instances().count, 10 * qvdata::kUrbanTrackCount);
    std::set<int32_t> tracks;
    for (size_t i = 0; i < city.size(); ++i)
    {
        tracks.insert(city[i]->trackNumber);
        EXPECT_EQ(city[i]->typeCode, kObjectUrbanCar);
        EXPECT_EQ(city[i]->startIndex, city[i]->slot * city[i]->numPoints / 10);
        EXPECT_GE(city[i]->numPoints, 100);
        EXPECT_TRUE(city[i]->driving);
        ASSERT_TRUE(city[i]->baseClump && city[i]->damagedClump);
        // Model numbers run on across the track files.
        if (i > 0)
        {
            EXPECT_EQ(city[i]->modelNumber, (city[i - 1]->modelNumber + 1) % 24);
        }
    }
    EXPECT_EQ(tracks, (std::set<int32_t>{0, 1}));
    // The car list names every slot; its names serve no model.
    for (const URBANCAR *car : city)
        EXPECT_EQ(std::string(car->listedCar), "Urban" + std::to_string((car->trackNumber * 10 + car->slot) % 24));
    const auto highway = All<INTERSTATECAR>();
    ASSERT_EQ(highway.size(), 76u);
    for (const INTERSTATECAR *car : highway)
    {
        const int32_t end = car->numPoints - 5;
        EXPECT_EQ(car->startIndex, car->slot * end / 40);
        EXPECT_EQ(car->segmentEnd, car->startIndex + end / 40);
        EXPECT_EQ(car->lastDrivePoint, end - 20);
    }
    ASSERT_EQ(All<TROLLEY>().size(), 1u);
    EXPECT_EQ(First<TROLLEY>()->trackNumber, 0);
    const auto parked = All<STATICCAR>();
    ASSERT_EQ(parked.size(), qvdata::ParkedCarPlaces().size());
    for (const STATICCAR *p : parked)
    {
        EXPECT_EQ(p->typeCode, kObjectStaticCar);
        EXPECT_FALSE(p->shown);
    }
    // Every car stands on the ground below its track point.
    for (const URBANCAR *car : city)
        EXPECT_NEAR(car->spareMatrix.pos.y - car->rideHeight, qvdata::GroundHeight(car->spareMatrix.pos.x, car->spareMatrix.pos.z), 0.05f);
}

TEST_F(Traffic, ShortTracksShareStartsAndTooShortOnesAreRefused)
{
    const std::string folder = FixtureLevel("Short");
    ASSERT_NO_FATAL_FAILURE(Track(folder + "Objects/UrbanCars/Urban0.spl", 7));
    ASSERT_NO_FATAL_FAILURE(Track(folder + "Objects/UrbanCars/Urban1.spl", 5));
    SetObjectFamilyLoader(ObjectFamily::UrbanCar, CreateUrbanCars);
    ASSERT_NO_FATAL_FAILURE(CreateScene(folder));
    const auto cars = All<URBANCAR>();
    ASSERT_EQ(cars.size(), 10u);
    const int32_t starts[10] = {0, 0, 1, 2, 2, 3, 4, 4, 5, 6};
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(cars[i]->startIndex, starts[i]);
    EXPECT_NE(ReadLog().find("has 5 points, fewer than 6"), std::string::npos);
}

TEST_F(Traffic, TheCarListsBadNamesAndAMissingListReadNullAndAreLogged)
{
    const std::string folder = FixtureLevel("CarList");
    ASSERT_NO_FATAL_FAILURE(Track(folder + "Objects/UrbanCars/Urban1.spl", 20));
    SetObjectFamilyLoader(ObjectFamily::UrbanCar, CreateUrbanCars);
    ASSERT_NO_FATAL_FAILURE(CreateScene(folder));
    ASSERT_EQ(All<URBANCAR>().size(), 10u);
    EXPECT_NE(ReadLog().find("CreateUrbanCars: no car list"), std::string::npos);
    for (const URBANCAR *car : All<URBANCAR>())
        EXPECT_STREQ(car->listedCar, "NULL");

    const std::string dat = folder + "Objects/UrbanCars/UrbanCars.dat";
    Write(dat, "[UrbanCars1]\nCar0=Urban7\nCar1=..\nCar2=..\\Trucks\\Fed\nCar3=/etc\nCar4=C:Urban1\n"
               "Car5=UrbanCarWithANameOf32CharactersX\nCar6=Urban6\n[UrbanCars0]\nCar7=Urban0\n");
    UrbanCarList list;
    EXPECT_EQ(ReadUrbanCarList(dat.c_str(), 1, &list), 2);
    const char *const want[kUrbanListSlots] = {"Urban7", "NULL", "NULL", "NULL", "NULL",
                                               "NULL",   "Urban6", "NULL", "NULL", "NULL"};
    for (int32_t i = 0; i < kUrbanListSlots; ++i)
        EXPECT_STREQ(list.car[i], want[i]) << i;
    for (const char *bad : {"Car1 ", "Car2 ", "Car3 ", "Car4 ", "Car5 "})
        EXPECT_NE(ReadLog().find(std::string("[UrbanCars1] ") + bad), std::string::npos) << bad;
    // A name of 31 characters is kept whole.
    Write(dat, "[UrbanCars1]\nCar0=UrbanCarWithANameOf31Characters\n");
    EXPECT_EQ(ReadUrbanCarList(dat.c_str(), 1, &list), 1);
    EXPECT_STREQ(list.car[0], "UrbanCarWithANameOf31Characters");
}

TEST_F(Traffic, HighwayStretchesFollowTheEndOfTheDataFile)
{
    const std::string folder = FixtureLevel("Highway");
    ASSERT_NO_FATAL_FAILURE(Track(folder + "Objects/InterstateCars/Spline0.spl", 500));
    ASSERT_NO_FATAL_FAILURE(Track(folder + "Objects/InterstateCars/Spline1.spl", 500));
    ASSERT_NO_FATAL_FAILURE(Track(folder + "Objects/InterstateCars/Spline2.spl", 300));
    Write(folder + "Objects/InterstateCars/InterstateCars.dat", "[Spline0]\nEnd=400\n\n[Spline2]\nEnd=900\n");
    SetObjectFamilyLoader(ObjectFamily::InterstateCar, CreateInterstateCars);
    ASSERT_NO_FATAL_FAILURE(CreateScene(folder));
    int32_t seen[3] = {};
    for (const INTERSTATECAR *car : All<INTERSTATECAR>())
    {
        ++seen[car->trackNumber];
        if (car->trackNumber == 0)
        {
            EXPECT_EQ(car->startIndex, car->slot * 10);
            EXPECT_EQ(car->segmentEnd, car->startIndex + 10);
            EXPECT_EQ(car->lastDrivePoint, 380);
        }
        else if (car->trackNumber == 1)
            EXPECT_EQ(car->startIndex, 0); // no End: every car at 0
        else
            EXPECT_EQ(car->lastDrivePoint, 295 - 20); // clamped to the track
    }
    EXPECT_EQ(seen[0], 38);
    EXPECT_EQ(seen[1], 38);
    EXPECT_EQ(seen[2], 38);
    EXPECT_NE(ReadLog().find("Track 2 End 900 lies beyond its 300 points, clamped to 295"), std::string::npos);
    // Without an End a car is sent back to 0 on every update: it stands.
    INTERSTATECAR *still = nullptr, *driver = nullptr;
    for (INTERSTATECAR *car : All<INTERSTATECAR>())
    {
        if (car->trackNumber == 1 && !still)
            still = car;
        if (car->trackNumber == 0 && car->slot == 37)
            driver = car;
    }
    ASSERT_TRUE(still && driver);
    PlayerAt(Pos(still), 60.0f);
    const VnV3d before = Pos(still);
    Updates(30);
    EXPECT_LT(Distance(before, Pos(still)), 0.01f);
    // The last car of the End-400 track drives from 370 and jumps back at 380.
    PlayerAt(Pos(driver), 60.0f);
    Updates(14); // 20 points a second
    EXPECT_GT(driver->pointIndex, 378);
    Updates(4);
    EXPECT_EQ(driver->pointIndex, 370);
}

// Ends from the data file that lie before the start (the most negative one
// ran the stretch arithmetic out of range) park the car at its start as an
// end of 0 does; ends past the track are held to it.
TEST(HighwayStretch, EveryEndOfTheDataFileGivesAStretchOnTheTrack)
{
    const struct
    {
        int32_t end, points, slot;
        InterstateStretch expected;
    } cases[] = {
        {400, 500, 37, {370, 380, 380}},
        {0, 500, 37, {0, -20, -10}},
        {-100, 500, 37, {0, -20, -10}},
        {INT32_MIN, 500, 37, {0, -20, -10}},
        {INT32_MAX, 500, 37, {457, 475, 469}},
        {INT32_MAX, 3, 20, {0, -20, -10}},
    };
    for (const auto &c : cases)
    {
        const InterstateStretch s = InterstateStretchOf(c.end, c.points, c.slot, 4);
        EXPECT_EQ(s.start, c.expected.start) << c.end << " " << c.points;
        EXPECT_EQ(s.lastDrivePoint, c.expected.lastDrivePoint) << c.end << " " << c.points;
        EXPECT_EQ(s.segmentEnd, c.expected.segmentEnd) << c.end << " " << c.points;
    }
}

TEST_F(Traffic, TramsNumberTheirFilesAndAFailingFileEndsTheLoading)
{
    const std::string folder = FixtureLevel("Trams");
    ASSERT_NO_FATAL_FAILURE(Track(folder + "Objects/Trolleys/A.spl", 120));
    ASSERT_NO_FATAL_FAILURE(Track(folder + "Objects/Trolleys/B.spl", 3));
    ASSERT_NO_FATAL_FAILURE(Track(folder + "Objects/Trolleys/C.spl", 120));
    SetObjectFamilyLoader(ObjectFamily::Trolley, CreateTROLLEYs);
    ASSERT_NO_FATAL_FAILURE(CreateScene(folder));
    const auto trams = All<TROLLEY>();
    // The listing's order decides which files come before the failing one.
    ASSERT_GE(trams.size(), 1u);
    ASSERT_LE(trams.size(), 2u);
    for (size_t i = 0; i < trams.size(); ++i)
        EXPECT_EQ(trams[i]->trackNumber, int32_t(i));
}

TEST_F(Traffic, CarsEnterNearThePlayerTurnPhysicalCloserAndGoBackToTheirTrack)
{
    Town();
    URBANCAR *car = nullptr;
    for (URBANCAR *c : All<URBANCAR>())
        if (c->trackNumber == 0 && c->slot == 0)
            car = c;
    ASSERT_TRUE(car);
    // Far away every car leaves the world; a car whose start is far too goes home.
    PlayerAt(2000.0f, 0.0f, 2000.0f);
    Updates(1);
    EXPECT_FALSE(car->shown);
    EXPECT_EQ(car->pointIndex, car->startIndex);
    // Under 150 it enters and drives 10 points a second.
    PlayerAt(Pos(car), 149.0f);
    Updates(1);
    EXPECT_TRUE(car->shown);
    const float at = car->trackPos;
    Updates(30);
    EXPECT_NEAR(car->trackPos - at, 10.0f, 0.05f);
    EXPECT_FALSE(car->bodyInSpace);
    // Exactly 30 away it stays on its track; under 30 it is a free body sent
    // off at 10 along its heading.
    const VnMatrix m = *VnFrameGetMatrix(car->frame);
    PlayerAt(m.pos.x + 30.0f * m.right.x, m.pos.y, m.pos.z + 30.0f * m.right.z);
    car->driving = 0;
    Updates(1);
    EXPECT_FALSE(car->bodyInSpace);
    PlayerAt(m.pos.x + 29.0f * m.right.x, m.pos.y, m.pos.z + 29.0f * m.right.z);
    Updates(1);
    ASSERT_TRUE(car->bodyInSpace);
    MeVector3 v;
    MdtBodyGetLinearVelocity(car->body, v);
    const VnMatrix *f = VnFrameGetMatrix(car->frame);
    EXPECT_NEAR(v[0], 10.0f * f->at.x, 0.05f);
    EXPECT_NEAR(v[2], 10.0f * f->at.z, 0.05f);
    // Out of the physics range it is back on its track at the first update.
    car->driving = 1;
    PlayerAt(m.pos.x + 60.0f * m.right.x, m.pos.y, m.pos.z + 60.0f * m.right.z);
    Updates(1);
    EXPECT_FALSE(car->bodyInSpace);
    // Out of the world while the player is near its start: ten points on.
    car->trackPos = float(car->startIndex + 50);
    car->pointIndex = car->startIndex + 50;
    car->driving = 0;
    PlayerAt(car->spareMatrix.pos.x, car->spareMatrix.pos.y + 140.0f, car->spareMatrix.pos.z);
    Updates(1);
    ASSERT_TRUE(car->shown);
    VnMatrix *own = VnFrameGetMatrix(car->frame);
    own->pos.y -= 30.0f; // the car 170 from the player, its start 140
    VnMatrixUpdate(own);
    Updates(1);
    EXPECT_FALSE(car->shown);
    EXPECT_NEAR(car->trackPos, float(car->startIndex + 60), 0.01f);
    // Hidden with its start far too: recycled to its start.
    PlayerAt(2000.0f, 0.0f, 2000.0f);
    car->shown = 1;
    Updates(1);
    EXPECT_EQ(car->pointIndex, car->startIndex);
}

TEST_F(Traffic, ACarWaitsBehindACarOfItsOwnTrackOnlyAndGoesOnWhenTheGapOpens)
{
    Town();
    URBANCAR *a = nullptr, *b = nullptr, *other = nullptr;
    for (URBANCAR *c : All<URBANCAR>())
    {
        if (c->trackNumber == 0 && c->slot == 0)
            a = c;
        if (c->trackNumber == 0 && c->slot == 1)
            b = c;
        if (c->trackNumber == 1 && c->slot == 0)
            other = c;
    }
    ASSERT_TRUE(a && b && other);
    PlayerAt(Pos(a), 100.0f);
    Updates(1);
    // b stands 8.5 points ahead of a on a's own track.
    b->driving = 0;
    b->trackPos = a->trackPos + 8.5f;
    b->pointIndex = int32_t(b->trackPos);
    VnMatrix placed;
    b->FrameOnTrack(b->trackPos, &placed);
    *VnFrameGetMatrix(b->frame) = placed;
    VnMatrixUpdate(VnFrameGetMatrix(b->frame));
    b->shown = 1;
    const float at = a->trackPos;
    Updates(10);
    EXPECT_FLOAT_EQ(a->trackPos, at);
    EXPECT_GT(a->waitTime, 0.3f);
    // Out of the world the car ahead holds nobody.
    b->shown = 0;
    Updates(1);
    EXPECT_GT(a->trackPos, at);
    // Nor does a car of another track in its place (b far out of range).
    VnFrameGetMatrix(b->frame)->pos.y += 1000.0f;
    VnMatrixUpdate(VnFrameGetMatrix(b->frame));
    other->driving = 0;
    other->shown = 1;
    *VnFrameGetMatrix(other->frame) = placed;
    VnMatrixUpdate(VnFrameGetMatrix(other->frame));
    Updates(15);
    EXPECT_GT(a->trackPos, at + 4.0f);
}

TEST_F(Traffic, TwentyBumpsDentACityCarOnceAndTheFirstFreesAHighwayCar)
{
    Town();
    URBANCAR *car = First<URBANCAR>();
    ASSERT_TRUE(car);
    for (int i = 0; i < 19; ++i)
        car->OnHit(5.0f, nullptr);
    EXPECT_FALSE(car->damaged);
    EXPECT_EQ(car->clump, car->baseClump);
    car->OnHit(5.0f, nullptr);
    EXPECT_TRUE(car->damaged);
    EXPECT_EQ(car->clump, car->damagedClump);
    EXPECT_EQ(car->frame, VpClumpGetFrame(car->damagedClump));
    car->OnHit(5.0f, nullptr);
    EXPECT_EQ(profile.hits, 1);
    EXPECT_EQ(profile.rewardHits, 0);

    INTERSTATECAR *highway = First<INTERSTATECAR>();
    highway->OnHit(0.5f, nullptr);
    highway->OnHit(15.0f, nullptr);
    EXPECT_TRUE(highway->damaged);
    EXPECT_EQ(profile.hits, 2);
}

TEST_F(Traffic, TheGunWrecksACityCarWithTheSecondHitAndItsBlastWaitsForTheDistance)
{
    Town();
    URBANCAR *car = First<URBANCAR>();
    PlayerAt(Pos(car), 50.0f);
    Updates(1);
    car->driving = 0;
    // The camera 40 from the car: the blast waits a second.
    VnFrame *camera = VnCameraGetFrame(scene.camera);
    VnMatrix *cm = VnFrameGetMatrix(camera);
    cm->pos = {Pos(car).x, Pos(car).y + 40.0f, Pos(car).z};
    VnMatrixUpdate(cm);
    VnFrameUpdateObjects(camera);
    car->target.Hit = 1;
    Updates(1);
    EXPECT_FALSE(car->isWreck);
    EXPECT_FALSE(car->wrecked);
    EXPECT_EQ(car->target.Hit, 0);
    car->target.Hit = 1;
    Updates(1);
    EXPECT_TRUE(car->isWreck);
    EXPECT_TRUE(car->wrecked);
    EXPECT_TRUE(car->damaged); // the wreck's OnHit(100)
    EXPECT_EQ(profile.rewardHits, 1);
    EXPECT_EQ(profile.hits, 2); // the wreck and the dent
    EXPECT_EQ(LastExplodingFrame, car->frame);
    EXPECT_NEAR(car->blastTimer, 1.0f, 0.01f);
    scene.cameraShakeTime = 0.0f;
    Updates(29);
    EXPECT_EQ(scene.cameraShakeTime, 0.0f);
    Updates(2);
    EXPECT_EQ(scene.cameraShakeTime, 2.0f);
    EXPECT_FLOAT_EQ(BlastDelay(9.0f), 0.0f);
    // Deleting the car forgets its blast frame.
    delete car;
    EXPECT_EQ(LastExplodingFrame, nullptr);
}

TEST_F(Traffic, EveryTenthWreckRaisesTheModesFlag)
{
    profile.rewardHits = 8;
    CountWreck(1, 1);
    EXPECT_EQ(view.wreckFlags, 0);
    CountWreck(1, 1);
    EXPECT_EQ(view.wreckFlags, 1);
    CountWreck(0, 1); // a dent counts no reward
    EXPECT_EQ(view.wreckFlags, 1);
    EXPECT_EQ(profile.hits, 3);
    g_profile = nullptr; // without a profile nothing is counted
    CountWreck(1, 1);
    EXPECT_EQ(view.wreckFlags, 1);
}

TEST_F(Traffic, ATramTakesTwoShotsKeepsItsModelAndRunsOnOutOfRange)
{
    Town();
    TROLLEY *tram = First<TROLLEY>();
    ASSERT_TRUE(tram);
    PlayerAt(2000.0f, 0.0f, 2000.0f);
    const float at = tram->trackPos;
    Updates(60);
    EXPECT_FALSE(tram->shown);
    EXPECT_NEAR(tram->trackPos - at, 8.0f, 0.05f);
    PlayerAt(Pos(tram), 50.0f);
    Updates(1);
    EXPECT_TRUE(tram->shown);
    VpClump *model = tram->clump;
    tram->target.Hit = 1;
    Updates(1);
    tram->target.Hit = 1;
    Updates(1);
    EXPECT_TRUE(tram->isWreck);
    EXPECT_EQ(tram->clump, model);
    EXPECT_EQ(profile.rewardHits, 0);
    const float now = tram->trackPos;
    Updates(30);
    EXPECT_NEAR(tram->trackPos - now, 4.0f, 0.05f);
}

// Beside the player the tram is a body the track drives: its wheels stay on
// the street and its box stands on the street, not half in it, so that the
// solver is never handed a box deep in the ground.
TEST_F(Traffic, ATramDrivenNearThePlayerStandsOnTheStreetWithItsBody)
{
    Town();
    TROLLEY *tram = First<TROLLEY>();
    ASSERT_TRUE(tram);
    PlayerAt(Pos(tram), 6.0f);
    for (int i = 0; i < 90; ++i)
    {
        PlayerAt(Pos(tram), 6.0f);
        Updates(1);
        for (int k = 0; k < 3; ++k)
            scene.Step(0.01f);
        ASSERT_TRUE(tram->bodyInSpace) << i;
        const VnV3d at = Pos(tram);
        const float ground = qvdata::GroundHeight(at.x, at.z);
        // The model's lowest point (its wheels) on the street.
        EXPECT_NEAR(at.y + tram->boxMin[1], ground, 0.1f) << i;
        MeVector3 body;
        MdtBodyGetPosition(tram->body, body);
        EXPECT_NEAR(body[1] - 0.5f * tram->dims[1], ground, 0.1f) << i;
    }
    EXPECT_FALSE(Logged("KARMA::")) << ReadLog();
}

TEST_F(Traffic, AParkedCarTakesThreeShotsKeepsWherePushedAndParksAgain)
{
    Town();
    STATICCAR *car = First<STATICCAR>();
    ASSERT_TRUE(car);
    EXPECT_NEAR(car->mass, 25.0f * scene.physics.massScale, 0.01f);
    const VnV3d home = car->spareMatrix.pos;
    const float eye[3] = {home.x, home.y + 2.0f, home.z - 10.0f}, look[3] = {home.x, home.y, home.z};
    Look(eye, look);
    PlayerAt(home, 5.0f);
    Updates(1);
    ASSERT_TRUE(car->shown);
    EXPECT_TRUE(car->bodyInSpace);
    // Pushed 2 along x, the frames follow the body.
    MdtBodySetPosition(car->body, home.x + 2.0f, home.y, home.z);
    Updates(1);
    EXPECT_NEAR(Pos(car).x, home.x + 2.0f, 0.01f);
    for (int i = 0; i < 2; ++i)
    {
        car->target.Hit = 1;
        Updates(1);
    }
    EXPECT_FALSE(car->isWreck);
    car->target.Hit = 1;
    Updates(1);
    EXPECT_TRUE(car->isWreck);
    EXPECT_EQ(car->clump, car->damagedClump);
    car->PostUpdate();
    EXPECT_EQ(car->clump, car->baseClump);
    EXPECT_FALSE(car->shown);
    EXPECT_NEAR(Pos(car).x, home.x, 0.001f);
    EXPECT_TRUE(car->isWreck);
    EXPECT_TRUE(car->wrecked);
    EXPECT_EQ(car->collisionDamage, 100);
}

TEST_F(Traffic, AFailedPointMakesNoCarAndUsesNoModelNumber)
{
    const std::string folder = FixtureLevel("Parked");
    // A point file the reader refuses is skipped with its log line.
    Write(folder + "Objects/UrbanCars/Park00.dff", "not a clump");
    fs::copy_file(Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName + "/Objects/UrbanCars/Park01.dff"),
                  folder + "Objects/UrbanCars/Park01.dff");
    SetObjectFamilyLoader(ObjectFamily::StaticCar, CreateSTATICCARs);
    const int32_t live = LiveObjectCount();
    ASSERT_NO_FATAL_FAILURE(CreateScene(folder));
    const auto cars = All<STATICCAR>();
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_STREQ(cars[0]->name, "Urban0");
    EXPECT_EQ(LiveObjectCount(), live + 1);
    EXPECT_TRUE(Logged("Failed to create point"));
}

TEST_F(Traffic, WithTheTrafficSwitchedOffUnpinnedCarsStandOutOfTheWorld)
{
    Town();
    const auto cars = All<URBANCAR>();
    URBANCAR *pinned = cars[0], *plain = cars[1];
    pinned->pinned = 1;
    PlayerAt(Pos(plain), 20.0f);
    Updates(1);
    ASSERT_TRUE(plain->shown);
    URBANCAR::ReleaseAllBodies(0);
    EXPECT_FALSE(plain->shown);
    EXPECT_FALSE(plain->bodyInSpace);
    const float plainAt = plain->trackPos, pinnedAt = pinned->trackPos;
    Updates(30);
    EXPECT_FALSE(plain->shown);
    EXPECT_FLOAT_EQ(plain->trackPos, plainAt);
    EXPECT_TRUE(pinned->shown);
    EXPECT_GT(pinned->trackPos, pinnedAt);
    URBANCAR::ReleaseAllBodies(1);
    Updates(1);
    EXPECT_TRUE(plain->shown);
}

} // namespace
