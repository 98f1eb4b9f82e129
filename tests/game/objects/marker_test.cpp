// The drive, event, kill and clue markers on fixture folders: numbering and
// the second-miss rule, start states, one-shot reports and switching on
// again, the event box's asks until the mode takes it, the kill markers'
// looks, the clue's single pointer, and the failure paths (which must leave
// no placement behind: LeakSanitizer watches them).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "framework/Actor.h"
#include "objects/triggers/ClueTrigger.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/EventTrigger.h"
#include "objects/triggers/KillTrigger.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "tests/game/objects/marker_test_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
using markertest::MarkerLevel;
using markertest::StandIn;

// Fixture for the marker tests. As with the links, files are written first and loaded afterwards,
// and the folder path needs its trailing slash because the loaders append "Objects\..." to it.
class Markers : public MarkerLevel
{
  protected:
    std::string Fix() const { return root + "Fix/"; }
};

TEST_F(Markers, DriveMarkersNumberFromEightAndTheScanEndsAtTheSecondMissInARow)
{
    CreateScene(level);
    // Number 2 is missing alone, so the scan steps over it and still finds 3. The misses at 4 and
    // 5 follow each other and end it before 6 is tried.
    for (int n : {0, 1, 3})
        Place("Fix/Objects/DTriggers/DTrigger" + std::to_string(n) + ".dff", 10.0f * float(n), 0.0f);
    Place("Fix2/Objects/DTriggers/DTrigger0.dff", 0, 0);
    Place("Fix2/Objects/DTriggers/DTrigger1.dff", 10, 0);
    // With 2 and 3 both missing the scan stops before it reaches 4, although that file exists.
    Place("Fix2/Objects/DTriggers/DTrigger4.dff", 40, 0);

    EXPECT_EQ(CreateDriveTriggers(&scene, Fix().c_str()), 1);
    EXPECT_TRUE(Logged("Loading DRIVETRIGGER Objects"));
    ASSERT_EQ(DRIVETRIGGER::Store().Count(), 3) << ReadLog();
    for (int32_t i = 0; i < 3; ++i)
    {
        DRIVETRIGGER *d = DRIVETRIGGER::Store().Fetch(i);
        // The index is the slot and not the number in the file name: DTrigger3, placed at x 30,
        // sits in slot 2.
        EXPECT_EQ(d->index, i);
        EXPECT_EQ(d->typeCode, kObjectDriveTrigger);
        // They start off: hidden and out of the world.
        EXPECT_EQ(d->active, 0);
        EXPECT_EQ(d->shown, 0);
        EXPECT_EQ(VpClumpGetWorld(d->clump), nullptr);
    }
    EXPECT_EQ(DRIVETRIGGER::Store().Fetch(2)->startMatrix.pos.x, 30.0f);
    EXPECT_TRUE(Logged("Could not load positional " + Fix() + "Objects\\DTriggers\\DTrigger4.dff")) << ReadLog();
    // 4 and 5 missing end the scan.
    EXPECT_FALSE(Logged("DTrigger6.dff"));

    CreateDriveTriggers(&scene, (root + "Fix2/").c_str());
    // Loading again starts the store afresh: 2 markers, not the 3 from before plus 2.
    EXPECT_EQ(DRIVETRIGGER::Store().Count(), 2);
    // The check names the Fix2 folder because the log still holds the line about DTrigger4 from
    // the first folder.
    EXPECT_FALSE(Logged("Fix2/Objects\\DTriggers\\DTrigger4.dff")) << ReadLog();
}

TEST_F(Markers, ADriveMarkerSwitchedOnAroundTheTruckReportsOnTheNextFrameAndGoesOff)
{
    CreateScene(level);
    Place("Fix/Objects/DTriggers/DTrigger0.dff", 0, 0);
    Place("Fix/Objects/DTriggers/DTrigger1.dff", 50, 0);
    CreateDriveTriggers(&scene, Fix().c_str());
    StandIn *truck = Truck();
    // The truck is put inside the marker while it is off, so the later report cannot come from
    // driving in: being inside when it is switched on is enough.
    truck->Place(50.0f, 1.2f, 0.0f, 0.0f);
    Frame();
    EXPECT_TRUE(Calls().empty());

    DRIVETRIGGER *d = DRIVETRIGGER::Store().Fetch(1);
    d->SetActive(1);
    EXPECT_NE(VpClumpGetWorld(d->clump), nullptr);
    Frame();
    // The second frame shows that the marker reports once: it has switched itself off and left the
    // world, with the truck still inside.
    Frame();
    // The values are entered 1, kind 0 and the id, which is 8 plus the slot: 8 + 1 = 9.
    EXPECT_EQ(Calls(), std::vector<std::string>{"OnTrigger 1 0 9"});
    EXPECT_EQ(d->active, 0);
    EXPECT_EQ(VpClumpGetWorld(d->clump), nullptr);
    // Switched on again, it reports again.
    d->SetActive(1);
    Frame();
    EXPECT_EQ(markers.Count("OnTrigger 1 0 9"), 2);
}

TEST_F(Markers, AnEventBoxAsksUntilTheModeTakesItAndAsksAgainAfterTheTruckLeft)
{
    CreateScene(level);
    Place("Fix/Objects/Events/Event0.dff", 0, 0);
    Place("Fix/Objects/Events/Event1.dff", 40, 0);
    EXPECT_EQ(CreateEventTriggers(&scene, Fix().c_str()), 1);
    ASSERT_EQ(EVENTTRIGGER::Store().Count(), 2) << ReadLog();
    EVENTTRIGGER *e0 = EVENTTRIGGER::Store().Fetch(0), *e1 = EVENTTRIGGER::Store().Fetch(1);
    EXPECT_EQ(e0->typeCode, kObjectEventTrigger);
    // Event markers start on and in the world, unlike the drive markers, which wait for SetActive.
    EXPECT_EQ(e0->active, 1);
    EXPECT_EQ(e0->shown, 1);
    EXPECT_NE(VpClumpGetWorld(e0->clump), nullptr);
    // The box reaches 1.0 below the marker's foot.
    EXPECT_LE(e0->boxMin[1], -0.99f);

    StandIn *truck = Truck();
    // The mode turns the first three asks down and takes the fourth. Six frames so give four asks,
    // and the last two are silent because the box has gone off.
    markers.eventAnswers = {0, 0, 0, 1};
    truck->Place(0.0f, 1.2f, 0.0f, 0.0f);
    for (int f = 0; f < 6; ++f)
        Frame();
    EXPECT_EQ(markers.Count("OnEventTrigger 0"), 4);
    EXPECT_EQ(e0->active, 0);

    // Left before the mode took it: asked again on the next entry.
    truck->Place(40.0f, 1.2f, 0.0f, 0.0f);
    Frame();
    Frame();
    // Two frames inside ask twice, the frame away at z 30 asks nothing and the frame back asks
    // once more, 3 in all. As none was taken, the box stays on.
    truck->Place(40.0f, 1.2f, 30.0f, 0.0f);
    Frame();
    truck->Place(40.0f, 1.2f, 0.0f, 0.0f);
    Frame();
    EXPECT_EQ(markers.Count("OnEventTrigger 1"), 3);
    EXPECT_EQ(e1->active, 1);

    // An empty folder is logged and also empties the store, so the two boxes from the first load
    // are gone from it.
    CreateEventTriggers(&scene, (root + "Empty/").c_str());
    EXPECT_TRUE(Logged("CreateEventTriggers:Could not find any Models at " + root + "Empty/Objects\\Events\\*.dff"));
    EXPECT_EQ(EVENTTRIGGER::Store().Count(), 0);
}

TEST_F(Markers, KillMarkersTakeTheirLookFromTheFileNameStartOnAndReportOnce)
{
    CreateScene(level);
    // The files are written in the order C, B, A with unrelated numbers, yet the slots come out as
    // A, B, C. The letter alone decides kind and slot, and Other.dff is passed over.
    Place("Fix/Objects/Special/CrossC1.dff", 0, 0);
    Place("Fix/Objects/Special/CrossB0.dff", 40, 0);
    Place("Fix/Objects/Special/CrossA7.dff", 80, 0);
    Place("Fix/Objects/Special/Other.dff", 120, 0);
    EXPECT_EQ(CreateKillTriggers(&scene, Fix().c_str()), 1);
    ASSERT_EQ(KILLTRIGGER::Store().Count(), 3) << ReadLog();
    const struct
    {
        int32_t kind;
        const char *model;
        // Listed in slot order. Kind 2 shows the gun icon and not a model named after its file.
        float x;
    } expected[] = {{0, "CrossA.dff", 80}, {1, "CrossB.dff", 40}, {2, "GunIcon.dff", 0}};
    StandIn *truck = Truck();
    for (int32_t i = 0; i < 3; ++i)
    {
        KILLTRIGGER *k = KILLTRIGGER::Store().Fetch(i);
        EXPECT_EQ(k->kind, expected[i].kind);
        EXPECT_STREQ(k->markerActor->fileName, expected[i].model);
        EXPECT_EQ(k->typeCode, kObjectKillTrigger);
        EXPECT_EQ(k->active, 1);
        EXPECT_EQ(k->markerActor->animating, 1);
        // The markers stand 40 apart, so the truck meets one at a time and each report can be told
        // from the others.
        truck->Place(expected[i].x, 1.2f, 0.0f, 0.0f);
        Frame();
        Frame();
        // The id is 666 plus the kind, so 666, 667 and 668. Two frames inside must still give a
        // single report.
        EXPECT_EQ(markers.Count("OnTrigger 1 0 " + std::to_string(666 + expected[i].kind)), 1);
        EXPECT_EQ(k->active, 0);
    }
    EXPECT_EQ(Calls().size(), 3u);
}

TEST_F(Markers, EachPartOfAMarkerLoopsAboutItsOwnPlace)
{
    CreateScene(level);
    Place("Fix/Objects/Special/CrossA0.dff", 0, 0);
    Place("Fix/Objects/Events/Event0.dff", 0, 0);
    CreateKillTriggers(&scene, Fix().c_str());
    CreateEventTriggers(&scene, Fix().c_str());
    const struct
    {
        VpClump *clump;
        const char *part;
        // The rest height of the part. "Post" occurs in both models with different heights, so a
        // part has to be looked up in its own clump.
        float restY;
    } cases[] = {
        {KILLTRIGGER::Store().Fetch(0)->clump, "Bar", 2.8f},
        {KILLTRIGGER::Store().Fetch(0)->clump, "Post", 2.0f},
        {EVENTTRIGGER::Store().Fetch(0)->clump, "Head", 3.5f},
        {EVENTTRIGGER::Store().Fetch(0)->clump, "Post", 1.5f},
    };
    Frame(0.1f);
    VnMatrix before[4];
    for (size_t i = 0; i < 4; ++i)
    {
        VpAtomic *a = FindAtomicByName(cases[i].clump, cases[i].part);
        ASSERT_NE(a, nullptr) << cases[i].part;
        // The matrix is copied by value. The pointer leads to the live matrix, which the following
        // frames change, and keeping it would compare the part with itself.
        before[i] = *VnFrameGetMatrix(VpAtomicGetFrame(a));
    }
    for (int f = 0; f < 14; ++f)
        Frame(0.1f);
    for (size_t i = 0; i < 4; ++i)
    {
        const auto &c = cases[i];
        const VnMatrix *m = VnFrameGetMatrix(VpAtomicGetFrame(FindAtomicByName(c.clump, c.part)));
        // The loop bobs each piece by up to 0.25 about its rest and turns
        // it: every piece, not only the one the model lists first.
        EXPECT_NEAR(m->pos.y, c.restY, 0.26f) << c.part;
        // Height and turn are added up, so a part that happens to be back at its earlier height
        // still counts as moving if it has turned.
        EXPECT_GT(std::fabs(m->pos.y - before[i].pos.y) + std::fabs(m->right.x - before[i].right.x), 0.05f)
            << c.part << " stands still";
    }
}

TEST_F(Markers, TheSecondClueReplacesCurrentAndTheFirstStaysUntilTheSceneEnds)
{
    CreateScene(level);
    // The clue loader takes a number and no folder, so the manager's levels folder is pointed at
    // the test's own files before the first load.
    std::snprintf(manager->levelsFolder, kManagerFolder, "%sLevels", root.c_str());
    Place("Levels/Clues/Clue3.dff", 0, 0);
    Place("Levels/Clues/Clue4.dff", 40, 0);
    ASSERT_EQ(CreateClueTriggers(&scene, 3), 1) << ReadLog();
    CLUETRIGGER *first = CLUETRIGGER::Current;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->typeCode, kObjectClueTrigger);
    EXPECT_EQ(first->active, 0);
    ASSERT_EQ(CreateClueTriggers(&scene, 4), 1);
    CLUETRIGGER *second = CLUETRIGGER::Current;
    EXPECT_NE(second, first);
    // Current holds just the latest clue. The earlier one loses that pointer but stays in the list
    // of all objects, so it can still be switched on and report.
    EXPECT_GE(AllObjects().Find(static_cast<OBJECT *>(first), 0), 0);

    StandIn *truck = Truck();
    truck->Place(0.0f, 1.2f, 0.0f, 0.0f);
    first->SetActive(1);
    Frame();
    Frame();
    EXPECT_EQ(Calls(), std::vector<std::string>{"OnTrigger 1 0 1003"});

    // A failed load returns 0 and leaves Current null. It does not fall back to clue 4, which was
    // loaded before.
    EXPECT_EQ(CreateClueTriggers(&scene, 5), 0);
    EXPECT_EQ(CLUETRIGGER::Current, nullptr);
    EXPECT_TRUE(Logged("Could not load positional " + root + "Levels\\Clues\\Clue5.dff")) << ReadLog();
    // Loaded once more so that Current is set when the scene goes, otherwise the last check would
    // pass without showing anything.
    ASSERT_EQ(CreateClueTriggers(&scene, 4), 1);
    vehicles.clear();
    markers.player = nullptr;
    scene.Destroy();
    EXPECT_EQ(CLUETRIGGER::Current, nullptr);
}

TEST_F(Markers, AMarkerWithoutItsModelOrLoopFailsAndLeavesNothing)
{
    CreateScene(level);
    // This has to come before the removals, which take files out of the models folder under the
    // test's own root.
    OwnModels();
    std::filesystem::remove(root + "Models/Triggers/CrossA.anm");
    std::filesystem::remove(root + "Models/Triggers/CrossB.dff");
    std::filesystem::remove(root + "Models/Triggers/DTrigger.anm");
    Place("Fix/Objects/Special/CrossA0.dff", 0, 0);
    Place("Fix/Objects/Special/CrossB0.dff", 0, 0);
    Place("Fix/Objects/Special/CrossC0.dff", 0, 0);
    Place("Fix/Objects/DTriggers/DTrigger0.dff", 0, 0);
    Place("Fix/Objects/Events/Event0.dff", 0, 0);
    // Taken after the scene exists and before any marker is made. Of the five placements four
    // fail, and each of those has to give back its object, so the count may grow by 1.
    const int32_t before = LiveObjectCount();
    CreateKillTriggers(&scene, Fix().c_str());
    CreateDriveTriggers(&scene, Fix().c_str());
    CreateEventTriggers(&scene, Fix().c_str());
    const std::string models = root + "Models\\Triggers\\";
    // The log line puts a space between folder and file name, and the expected text has to carry
    // it too.
    EXPECT_TRUE(Logged("ERROR: Could not create anim " + models + " CrossA.anm")) << ReadLog();
    EXPECT_TRUE(Logged("ERROR: Could not create actor " + models + " CrossB.dff"));
    EXPECT_TRUE(Logged("ERROR: Could not create anim " + models + " DTrigger.anm"));
    // The event marker's error names its placement file and not a file in the models folder.
    EXPECT_TRUE(Logged("ERROR: Could not create anim " + Fix() + "Objects\\Events\\Event0.dff"));
    // Only the gun icon was made.
    EXPECT_EQ(KILLTRIGGER::Store().Count(), 1);
    EXPECT_EQ(DRIVETRIGGER::Store().Count(), 0);
    EXPECT_EQ(EVENTTRIGGER::Store().Count(), 0);
    EXPECT_EQ(LiveObjectCount(), before + 1);
    EXPECT_EQ(DRIVETRIGGER::Store().Fetch(0), nullptr);
}
} // namespace
