// The railway-crossing stoppers on fixture folders: the shared stopper at a
// placement (a bay 8 x 30 along z from the placement, its arms and post
// across the far end at z = 15), the own-model forms with two, three and
// four atomics, the wheels and touch flags for trucks, cars and motorcycles,
// stop mode's latched trailer stop, and the loader's second-miss rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/Actor.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/triggers/RearTrigger.h"
#include "tests/game/objects/marker_test_support.h"
#include "vnsdk/world/baclump.h"

namespace
{
using markertest::MarkerLevel;
using markertest::StandIn;

TEST(RailPointInBox, TheCornersMayComeInEitherOrderAndTheBoundsCount)
{
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 2, 2};
    const struct
    {
        float p[3];
        int32_t in;
    } cases[] = {{{1, 1, 1}, 1}, {{0, 2, 0}, 1}, {{2.01f, 1, 1}, 0}, {{1, -0.01f, 1}, 0}, {{1, 1, 3}, 0}};
    for (const auto &c : cases)
    {
        EXPECT_EQ(PointInBox(lo, hi, c.p), c.in) << c.p[0] << " " << c.p[1] << " " << c.p[2];
        EXPECT_EQ(PointInBox(hi, lo, c.p), c.in);
    }
}

class Rails : public MarkerLevel
{
  protected:
    // The shared stopper placed at the origin, switched on.
    RAILTRIGGER *Placed(uint32_t wheelTest = 0)
    {
        Place("Fix/Objects/Rails/Stopper0.dff", 0, 0);
        CreateRailTriggers(&scene, (root + "Fix/").c_str(), 1, wheelTest);
        RAILTRIGGER *rail = RAILTRIGGER::Store().Fetch(0);
        if (rail)
            rail->SetActive(1);
        return rail;
    }
    // Eight wheels along the truck at z = 3, 1, -1, -3, both sides.
    StandIn *LongTruck(int32_t typeCode = kObjectSemi)
    {
        std::vector<std::array<float, 3>> wheels;
        for (float z : {3.0f, 1.0f, -1.0f, -3.0f})
            for (float x : {0.95f, -0.95f})
                wheels.push_back({x, -1.2f, z});
        return Player(typeCode, wheels);
    }
    // A trailer stand-in hitched to the semi, its frame 9.6 behind the
    // semi's and its four wheels 0.65 either side of it.
    void Hitch(StandIn *semi)
    {
        const float half[3] = {1.2f, 1.5f, 6.0f};
        trailer = std::make_unique<StandIn>(&scene, false, kObjectTrailer, half,
                                            std::vector<std::array<float, 3>>{{1.0f, -1.2f, 0.65f},
                                                                              {-1.0f, -1.2f, 0.65f},
                                                                              {1.0f, -1.2f, -0.65f},
                                                                              {-1.0f, -1.2f, -0.65f}},
                                            qvdata::kTractorWheelRadius);
        auto *s = static_cast<SEMI *>(semi->vehicle);
        s->Trailer = reinterpret_cast<TRAILER *>(trailer->vehicle);
        s->Hitched = 1;
        SetTrailerWheelReader(triggertest::StandInTrailerWheel);
    }
    // The rig with its front at z; the trailer follows straight behind.
    void Rig(StandIn *semi, float x, float z, float mph)
    {
        semi->Place(x, 1.2f, z, 0.0f);
        if (trailer)
            trailer->Place(x, 1.2f, z - 9.6f, 0.0f);
        semi->vehicle->Drivetrain->MPH = mph;
        Frame();
    }
    void TearDown() override
    {
        for (auto &v : vehicles)
            if (v->vehicle->IsA(SEMI::GetStaticType()))
                static_cast<SEMI *>(v->vehicle)->Trailer = nullptr;
        trailer.reset();
        MarkerLevel::TearDown();
    }
    std::unique_ptr<StandIn> trailer;
};

TEST_F(Rails, TheSharedStopperAtAPlacementHasItsBoxItsThreePartsAndStartsOff)
{
    CreateScene(level);
    Place("Fix/Objects/Rails/Stopper0.dff", 0, 0);
    EXPECT_EQ(CreateRailTriggers(&scene, (root + "Fix/").c_str(), 1, 0), 1);
    EXPECT_TRUE(Logged("Loading RAILTRIGGER Objects"));
    ASSERT_EQ(RAILTRIGGER::Store().Count(), 1) << ReadLog();
    RAILTRIGGER *rail = RAILTRIGGER::Store().Fetch(0);
    EXPECT_EQ(rail->typeCode, kObjectRailTrigger);
    EXPECT_EQ(rail->index, 0);
    EXPECT_NE(rail->actor, nullptr);
    EXPECT_EQ(rail->active, 0);
    EXPECT_EQ(VpClumpGetWorld(rail->clump), nullptr);
    // The bay and the post, 1.0 added above and below.
    EXPECT_NEAR(rail->boxMin[0], -4.0f, 0.01f);
    EXPECT_NEAR(rail->boxMax[0], 4.7f, 0.01f);
    EXPECT_NEAR(rail->boxMin[1], -1.0f, 0.01f);
    EXPECT_NEAR(rail->boxMax[1], 3.0f, 0.01f);
    EXPECT_NEAR(rail->boxMin[2], -15.0f, 0.01f);
    EXPECT_EQ(rail->partA, GetAtomicByIndex(rail->clump, 3));
    EXPECT_EQ(rail->partB, GetAtomicByIndex(rail->clump, 2));
    EXPECT_EQ(rail->partC, GetAtomicByIndex(rail->clump, 0));
    // Arm A spans x -4..0 across the far end.
    EXPECT_NEAR(std::min(rail->partABox[0], rail->partABox[3]), -4.0f, 0.01f);
    EXPECT_NEAR(std::max(rail->partABox[2], rail->partABox[5]), 15.1f, 0.01f);

    rail->SetActive(1);
    EXPECT_NE(VpClumpGetWorld(rail->clump), nullptr);
    EXPECT_EQ(rail->actor->animating, 1);
    rail->SetActive(0);
    EXPECT_EQ(VpClumpGetWorld(rail->clump), nullptr);
}

TEST_F(Rails, WheelsInsideAndPartsTouchedGiveTheTwoFlagsWhateverTheWheelTest)
{
    CreateScene(level);
    const struct
    {
        const char *what;
        int32_t typeCode;
        float x, z;
        const char *report; // empty: none
    } cases[] = {
        {"all eight in", kObjectSemi, 0, 0, "OnTrigger 1 0 0"},
        {"four in at the near end", kObjectSemi, 0, -15.0f, "OnTrigger 1 0 0"},
        {"three in along the edge", kObjectSemi, -4.5f, -13.5f, ""},
        {"three in, arm A touched", kObjectSemi, -4.5f, 14.0f, "OnTrigger 0 1 0"},
        {"all in, the arms touched", kObjectSemi, 0, 12.0f, "OnTrigger 1 1 0"},
        {"a car inside", kObjectCar, 0, 0, "OnTrigger 1 0 0"},
        {"a car touching an arm", kObjectCar, 0, 18.0f, "OnTrigger 1 0 0"},
        {"a car clear of the box", kObjectCar, 0, 20.0f, ""},
    };
    for (uint32_t wheelTest : {0u, 1u})
    {
        RAILTRIGGER *rail = Placed(wheelTest);
        ASSERT_NE(rail, nullptr) << ReadLog();
        for (const auto &c : cases)
        {
            StandIn *v = c.typeCode == kObjectCar ? Player(kObjectCar, {}) : LongTruck(c.typeCode);
            markers.calls.clear();
            v->Place(c.x, 1.2f, c.z, 0.0f);
            Frame();
            const std::vector<std::string> expected =
                *c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{};
            EXPECT_EQ(Calls(), expected) << c.what << ", wheel test " << wheelTest;
            v->Place(100.0f, 1.2f, 100.0f, 0.0f);
        }
        rail->SetActive(0);
    }
}

TEST_F(Rails, AMotorcycleReportsOnlyByTouchingAPart)
{
    CreateScene(level);
    ASSERT_NE(Placed(), nullptr);
    StandIn *bike = Player(kObjectMotorcycle, {{0, -1.2f, 1.0f}, {0, -1.2f, -1.0f}});
    bike->Place(0.0f, 1.2f, 0.0f, 0.0f);
    Frame();
    EXPECT_TRUE(Calls().empty());
    bike->Place(2.0f, 1.2f, 12.0f, 0.0f);
    Frame();
    EXPECT_EQ(Calls(), std::vector<std::string>{"OnTrigger 0 1 0"});
}

TEST_F(Rails, InStopModeTheTrailerAtRestLatchesTheStopUntilTheSwitch)
{
    CreateScene(level);
    RAILTRIGGER *rail = Placed();
    ASSERT_NE(rail, nullptr);
    rail->stopMode = 1;
    StandIn *semi = Truck();
    Hitch(semi);
    Rig(semi, 0.0f, 0.0f, 0.6f);
    EXPECT_TRUE(Calls().empty()) << "still rolling";
    Rig(semi, 0.0f, 0.0f, -0.4f);
    EXPECT_EQ(Calls(), std::vector<std::string>{"OnTrigger 1 0 0"});
    Rig(semi, 0.0f, 60.0f, 5.0f);
    EXPECT_EQ(markers.Count("OnTrigger 1 0 0"), 2) << "latched after the rig drove off";
    rail->SetActive(1);
    Rig(semi, 0.0f, 60.0f, 5.0f);
    EXPECT_EQ(Calls().size(), 2u);
    // The truck's nose in the arms while its trailer rolls on the bay.
    Rig(semi, 0.0f, 12.0f, 0.6f);
    EXPECT_EQ(Calls().back(), "OnTrigger 0 1 0");

    // Any other vehicle is not looked at in stop mode, touching or not.
    markers.calls.clear();
    StandIn *car = LongTruck(kObjectVehicle);
    car->Place(0.0f, 1.2f, 12.0f, 0.0f);
    Frame();
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Rails, OwnModelStoppersTakeTheirPartsByAtomicCount)
{
    CreateScene(level);
    const std::string fix = root + "Fix/Objects\\Rails\\";
    ASSERT_TRUE(qvdata::WriteStopper(tree, "Fix/Objects/Rails/Stopper0", 2, nullptr, false, false)) << tree.error;
    ASSERT_TRUE(qvdata::WriteStopper(tree, "Fix/Objects/Rails/Stopper1", 3, nullptr, true, false)) << tree.error;
    const VnMatrix at = qvdata::PlacementMatrix(40.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(qvdata::WriteStopper(tree, "Fix/Objects/Rails/Stopper2", 4, &at, true, false)) << tree.error;
    CreateRailTriggers(&scene, (root + "Fix/").c_str(), 0, 0);
    ASSERT_EQ(RAILTRIGGER::Store().Count(), 3) << ReadLog();

    RAILTRIGGER *two = RAILTRIGGER::Store().Fetch(0);
    EXPECT_EQ(two->actor, nullptr);
    EXPECT_TRUE(Logged("ERROR: Could not create anim " + fix + " Stopper0.anm")) << ReadLog();
    EXPECT_EQ(two->partA, GetAtomicByIndex(two->clump, 1));
    EXPECT_EQ(two->partB, GetAtomicByIndex(two->clump, 0));
    EXPECT_EQ(two->partC, nullptr);
    // The name and the folder change places in the own-model form.
    EXPECT_EQ(std::string(two->name), fix);
    EXPECT_STREQ(two->folder, "Stopper0");

    RAILTRIGGER *three = RAILTRIGGER::Store().Fetch(1);
    EXPECT_NE(three->actor, nullptr);
    EXPECT_EQ(three->partA, nullptr);
    EXPECT_EQ(three->partB, GetAtomicByIndex(three->clump, 2));
    EXPECT_EQ(three->partC, GetAtomicByIndex(three->clump, 0));

    RAILTRIGGER *four = RAILTRIGGER::Store().Fetch(2);
    EXPECT_EQ(four->partA, GetAtomicByIndex(four->clump, 3));
    EXPECT_NEAR(four->boxMin[0], 36.0f, 0.01f);

    // The three-atomic stopper: only B (arm B, x 0..4) and C (the post)
    // are touched, where A would stand nothing answers.
    three->SetActive(1);
    StandIn *bike = Player(kObjectMotorcycle, {{0, -1.2f, 1.0f}, {0, -1.2f, -1.0f}});
    bike->Place(-2.0f, 1.2f, 12.0f, 0.0f);
    Frame();
    EXPECT_TRUE(Calls().empty());
    bike->Place(2.0f, 1.2f, 12.0f, 0.0f);
    Frame();
    EXPECT_EQ(Calls(), std::vector<std::string>{"OnTrigger 0 1 1"});
}

TEST_F(Rails, TheScanStepsOverOneMissingNumberAndMissingModelsLeaveNothing)
{
    CreateScene(level);
    for (int n : {0, 2, 5})
        Place("Fix/Objects/Rails/Stopper" + std::to_string(n) + ".dff", 0, 0);
    CreateRailTriggers(&scene, (root + "Fix/").c_str(), 1, 0);
    EXPECT_EQ(RAILTRIGGER::Store().Count(), 2);
    EXPECT_TRUE(Logged("Could not load positional " + root + "Fix/Objects\\Rails\\Stopper4.dff")) << ReadLog();
    EXPECT_FALSE(Logged("Stopper5.dff"));

    // Without the shared model: every placement fails and is freed.
    std::snprintf(manager->modelsFolder, kManagerFolder, "%sNoModels", root.c_str());
    const int32_t before = LiveObjectCount();
    CreateRailTriggers(&scene, (root + "Fix/").c_str(), 1, 0);
    EXPECT_EQ(RAILTRIGGER::Store().Count(), 0);
    EXPECT_EQ(LiveObjectCount(), before);
    EXPECT_TRUE(Logged("ERROR: Could not create actor " + root + "NoModels\\Triggers\\ Stopper")) << ReadLog();
}
} // namespace
