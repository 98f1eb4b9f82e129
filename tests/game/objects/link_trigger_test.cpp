// The level links and the mission lift on fixture folders: a link's box,
// its arrival placement with and without a Start file, the save point shown
// in its place, the first link winning for a level, SetArea on every frame
// of the overlap; the lift's legs, resets and self-running fourth leg, its
// character frames, and the first of several files.
#include <gtest/gtest.h>

#include "framework/Actor.h"
#include "framework/AlphaAtomics.h"
#include "objects/triggers/Elevator.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "tests/game/objects/marker_test_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
using markertest::MarkerLevel;
using markertest::StandIn;

// Fixture for the link tests. The files are written under the fixture's root before
// CreateLinkTriggers runs, since the loader finds them by reading the folder.
class Links : public MarkerLevel
{
  protected:
    // A link box spanning x -8..8 about (x, z), 4 high, 1 thick along z.
    void LinkBox(const std::string &relative, float x, float z)
    {
        // A fatal assertion in a helper leaves the helper and not the test, so after a failed
        // write the test goes on and its later checks fail as well.
        ASSERT_TRUE(qvdata::WriteTriggerBox(tree, relative, x, 0.0f, z, 0.0f)) << tree.error;
    }
    // The trailing slash is needed: the loader appends "Objects\Links\" straight to this path, as
    // the log check in the first test shows.
    std::string Fix() const { return root + "Fix/"; }
};

TEST_F(Links, ALinkHasItsBoxItsArrivalAndReportsItsLevelOnEveryFrameWhileOn)
{
    CreateScene(level);
    // The digit in the file name becomes the link's level and the store slot just counts up:
    // Level1 takes slot 0 and Level3 slot 1, with no gap for the absent Level2.
    LinkBox("Fix/Objects/Links/Level1.dff", 50, 0);
    Place("Fix/Objects/Links/Start1.dff", 60, 10, 90);
    LinkBox("Fix/Objects/Links/Level3.dff", -50, 0);
    EXPECT_EQ(CreateLinkTriggers(&scene, Fix().c_str()), 1);
    EXPECT_TRUE(Logged("Loading LINKTRIGGER Objects"));
    ASSERT_EQ(LINKTRIGGER::Store().Count(), 2) << ReadLog();
    LINKTRIGGER *one = LINKTRIGGER::Store().Fetch(0), *three = LINKTRIGGER::Store().Fetch(1);
    EXPECT_EQ(one->level, 1);
    EXPECT_EQ(three->level, 3);
    EXPECT_EQ(one->typeCode, kObjectLinkTrigger);
    EXPECT_EQ(one->active, 0);
    EXPECT_EQ(VpClumpGetWorld(one->clump), nullptr);
    // The box is 8 to either side of its centre at x 50, so 42 to 58.
    EXPECT_NEAR(one->boxMin[0], 42.0f, 0.01f);
    EXPECT_NEAR(one->boxMax[0], 58.0f, 0.01f);
    // Its name is the folder and its folder the name.
    EXPECT_STREQ(one->folder, "Level1");
    EXPECT_TRUE(Logged("Created LINKTRIGGER " + Fix() + "Objects\\Links\\")) << ReadLog();

    const VnMatrix *arrival = LINKTRIGGER::GetArrivalMatrix(1);
    ASSERT_NE(arrival, nullptr);
    EXPECT_NEAR(arrival->pos.x, 60.0f, 0.001f);
    EXPECT_NEAR(arrival->pos.z, 10.0f, 0.001f);
    // Without its Start file the link's own placement.
    ASSERT_NE(LINKTRIGGER::GetArrivalMatrix(3), nullptr);
    EXPECT_NEAR(LINKTRIGGER::GetArrivalMatrix(3)->pos.x, -50.0f, 0.001f);
    // A level without a link gives null and no default placement, so a caller has to check before
    // it reads the position.
    EXPECT_EQ(LINKTRIGGER::GetArrivalMatrix(5), nullptr);

    StandIn *truck = Truck();
    // The truck already stands inside the box of link 1 here. The frame passes without a call
    // because the link is still off.
    truck->Place(50.0f, 1.2f, 0.0f, 0.0f);
    Frame();
    EXPECT_TRUE(Calls().empty()) << "off";
    LINKTRIGGER::SetActiveForLevel(1, 1);
    // There is no link for level 6. The call must do nothing, and in particular must not switch on
    // the link of level 3.
    LINKTRIGGER::SetActiveForLevel(6, 1);
    EXPECT_EQ(one->active, 1);
    EXPECT_EQ(three->active, 0);
    for (int f = 0; f < 3; ++f)
        Frame();
    // A link is not a one-shot trigger: it stays on and calls SetArea again on each frame of the
    // overlap, so three frames give three calls.
    EXPECT_EQ(Calls(), std::vector<std::string>(3, "SetArea 1"));
    // The box is 1 thick along z, so at z 20 the truck is clear of it and the count stays at 3.
    truck->Place(50.0f, 1.2f, 20.0f, 0.0f);
    Frame();
    EXPECT_EQ(Calls().size(), 3u);
}

TEST_F(Links, TheFirstLinkToALevelIsTheOneSwitchedAndAsked)
{
    CreateScene(level);
    LinkBox("Fix/Objects/Links/Level2.dff", 0, 0);
    LinkBox("Fix2/Objects/Links/Level2.dff", 30, 0);
    CreateLinkTriggers(&scene, Fix().c_str());
    // The second link is made by hand, with its level passed to Create beside the name, so that
    // both links to level 2 stand in the store together, the loaded one in slot 0 and this one in
    // slot 1.
    auto *second = new LINKTRIGGER(&scene);
    ASSERT_EQ(second->Create((root + "Fix2/Objects\\Links\\").c_str(), "Level2", 2), 1);
    LINKTRIGGER *first = LINKTRIGGER::Store().Fetch(0);
    EXPECT_EQ(second->index, 1);
    // The addresses are compared, not the values: the pointer handed out leads into the first link
    // itself, so it is good for no longer than that link lives.
    EXPECT_EQ(LINKTRIGGER::GetArrivalMatrix(2), &first->arrivalMatrix);
    LINKTRIGGER::SetActiveForLevel(2, 1);
    // The search ends at the first match. The later link to the same level stays off unless it is
    // switched through its own pointer.
    EXPECT_EQ(first->active, 1);
    EXPECT_EQ(second->active, 0);
}

TEST_F(Links, ASavePointIsDrawnAndSwitchedAtItsPlacementWhileTheBoxStaysTheLinks)
{
    CreateScene(level);
    LinkBox("Fix/Objects/Links/Level6.dff", 0, 0);
    // The save point lies 20 along x and 5 along z from the link, far enough that the truck can
    // stand on one without touching the other.
    Place("Fix/Objects/Links/Save6.dff", 20, 5);
    // Taken before the load, so that the check below counts just the registrations this link adds,
    // whatever the registry held already.
    const int32_t registered = AlphaAtomicRegistrationCount();
    CreateLinkTriggers(&scene, Fix().c_str());
    ASSERT_EQ(LINKTRIGGER::Store().Count(), 1) << ReadLog();
    LINKTRIGGER *link = LINKTRIGGER::Store().Fetch(0);
    ASSERT_NE(link->saveActor, nullptr) << ReadLog();
    // The link draws the save actor's own clump and holds no second copy, so clump and saveActor
    // have to be set and dropped together.
    EXPECT_EQ(link->clump, link->saveActor->clump);
    // The frame follows the save point to x 20, while the box keeps the extents from the link's
    // file, -8 to 8. Code that takes the trigger's place from the frame would be 20 off.
    EXPECT_NEAR(VnFrameGetMatrix(link->frame)->pos.x, 20.0f, 0.001f);
    EXPECT_NEAR(link->boxMin[0], -8.0f, 0.01f);
    EXPECT_NEAR(link->boxMax[0], 8.0f, 0.01f);
    EXPECT_EQ(AlphaAtomicRegistrationCount(), registered + 3);
    EXPECT_EQ(VpClumpGetWorld(link->clump), nullptr);

    // Switching on does two things for a link with a save point: the clump enters the world and
    // the actor starts to animate.
    LINKTRIGGER::SetActiveForLevel(6, 1);
    EXPECT_NE(VpClumpGetWorld(link->clump), nullptr);
    EXPECT_EQ(link->saveActor->animating, 1);
    StandIn *truck = Truck();
    truck->Place(20.0f, 1.2f, 5.0f, 0.0f);
    Frame();
    EXPECT_TRUE(Calls().empty()) << "the save model is not the box";
    truck->Place(0.0f, 1.2f, 0.0f, 0.0f);
    Frame();
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetArea 6"});
    // Switched through the link itself this time, not by level. The clump must leave the world
    // again.
    link->SetActive(0);
    EXPECT_EQ(VpClumpGetWorld(link->clump), nullptr);
}

TEST_F(Links, WithoutTheSaveModelTheLinkStandsWithoutAModelAndLeavesNothing)
{
    CreateScene(level);
    // The models folder is pointed at one that does not exist before the load, so the Save4
    // placement is found but its model is not.
    std::snprintf(manager->modelsFolder, kManagerFolder, "%sNoModels", root.c_str());
    LinkBox("Fix/Objects/Links/Level4.dff", 0, 0);
    Place("Fix/Objects/Links/Save4.dff", 20, 5);
    CreateLinkTriggers(&scene, Fix().c_str());
    ASSERT_EQ(LINKTRIGGER::Store().Count(), 1) << ReadLog();
    LINKTRIGGER *link = LINKTRIGGER::Store().Fetch(0);
    EXPECT_EQ(link->saveActor, nullptr);
    EXPECT_EQ(link->clump, nullptr);
    // Switching on has to cope with a null clump and a null actor. The box works without them, and
    // the level is reported as usual.
    link->SetActive(1);
    StandIn *truck = Truck();
    truck->Place(0.0f, 1.2f, 0.0f, 0.0f);
    Frame();
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetArea 4"});
    // A number without a file is logged and passed over: Level0 is absent here, and the link for
    // Level4 is still made.
    EXPECT_TRUE(Logged("ERROR: Could not create clump " + Fix() + "Objects\\Links\\Level0.dff"));
}

class Lifts : public MarkerLevel
{
  protected:
    // Writes one lift at height 2 and loads it. The result is null when the load fails, so callers
    // check it first. The write uses EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    ELEVATOR *Lift(const std::vector<std::string> &people = qvdata::ElevatorPeople())
    {
        const VnMatrix at = qvdata::PlacementMatrix(5.0f, 2.0f, 7.0f, 0.0f);
        EXPECT_TRUE(qvdata::WriteElevator(tree, "Fix/Objects/Elevators/Lift.dff", &at, people)) << tree.error;
        CreateELEVATORs(&scene, (root + "Fix/").c_str());
        return ELEVATOR::Current;
    }
    float Height(const ELEVATOR *e) const { return VnFrameGetMatrix(e->frame)->pos.y; }
};

TEST_F(Lifts, ALegEndsInTheFrameItsTimeRunsOutAndTheLiftMovesBackThatFrame)
{
    CreateScene(level);
    ELEVATOR *e = Lift();
    ASSERT_NE(e, nullptr) << ReadLog();
    EXPECT_EQ(e->typeCode, kObjectElevator);
    EXPECT_TRUE(Logged("Elevator Created"));
    EXPECT_TRUE(Logged("Ele Start  X5.00 Y2.00 Z7.00")) << ReadLog();
    // The leg is cut to 0.3 s so that one step of 0.5 s runs past its end.
    e->legTimer = 0.3f;
    e->StartElevator();
    e->Update(0.5f);
    // The lift turns first and moves afterwards, by the whole step at 1 unit a second: 2.0 - 0.5 =
    // 1.5. The timer is refilled to the full 58 and the time overrun is not carried over.
    EXPECT_NEAR(Height(e), 1.5f, 1e-5f);
    EXPECT_EQ(e->direction, -1.0f);
    EXPECT_EQ(e->legCount, 1);
    EXPECT_EQ(e->moving, 0u);
    EXPECT_EQ(e->legTimer, 58.0f);
}

TEST_F(Lifts, AResetKeepsTheLegsTimeLeft)
{
    CreateScene(level);
    ELEVATOR *e = Lift();
    ASSERT_NE(e, nullptr);
    e->StartElevator();
    for (int f = 0; f < 10; ++f)
        e->Update(0.5f);
    // Ten steps of 0.5 s raise the lift by 5, from 2 to 7, and leave 58 - 5 = 53 s on the timer.
    EXPECT_NEAR(Height(e), 7.0f, 1e-4f);
    e->ResetElevator();
    EXPECT_NEAR(Height(e), 2.0f, 1e-5f);
    EXPECT_EQ(e->legTimer, 53.0f);
    EXPECT_EQ(e->moving, 0u);
    e->StartElevator();
    // 105 steps use 52.5 of the 53 s, so the leg still runs with 0.5 s left. The next step brings
    // the timer to exactly 0, and that already ends it.
    for (int f = 0; f < 105; ++f)
        e->Update(0.5f);
    EXPECT_EQ(e->legCount, 0);
    e->Update(0.5f);
    EXPECT_EQ(e->legCount, 1);
}

TEST_F(Lifts, ThreeStartsRunFourLegsAndTheLiftEndsWhereItBeganWithItsPeople)
{
    CreateScene(level);
    ELEVATOR *e = Lift();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->witnessFrame, nullptr);
    ASSERT_NE(e->witnessBFrame, nullptr);
    ASSERT_NE(e->fbiGuyFrame, nullptr);
    ASSERT_NE(e->vadaFrame, nullptr);
    // The people's marks are not drawn.
    EXPECT_EQ(VpAtomicGetFlags(FindAtomicByName(e->clump, "VADA")), 0);
    // The world matrix is read because this frame rides on the lift, and its rise has to show up
    // there.
    const float vadaStart = VnFrameGetWorldMatrix(e->vadaFrame)->pos.y;
    std::vector<float> tops;
    for (int start = 0; start < 3; ++start)
    {
        e->StartElevator();
        int frames = 0;
        float top = Height(e);
        // The cap keeps a lift that fails to stop from hanging the test. The longest run expected
        // is 232 frames.
        while (e->moving && frames < 1000)
        {
            Frame(0.5f);
            top = std::max(top, Height(e));
            if (start == 0 && frames == 9)
            {
                EXPECT_NEAR(VnFrameGetWorldMatrix(e->vadaFrame)->pos.y - vadaStart, 5.0f, 1e-3f);
            }
            ++frames;
        }
        tops.push_back(top);
        // A leg of 58 s takes 116 steps of 0.5 s. The third start runs straight on into the fourth
        // leg, so it lasts 2 * 116 = 232.
        EXPECT_EQ(frames, start == 2 ? 232 : 116) << start;
    }
    EXPECT_NEAR(Height(e), 2.0f, 0.01f);
    EXPECT_EQ(e->direction, 1.0f);
    EXPECT_EQ(e->legCount, 4);
    // Of the 116 steps 115 go up, 57.5 in all, and the last already goes down. The leg so ends at
    // 59, and the leg back drops to 1.5 and ends at 2 in the same way.
    EXPECT_NEAR(tops[0], 2.0f + 57.5f, 0.01f);
    EXPECT_NEAR(VnFrameGetWorldMatrix(e->vadaFrame)->pos.y, vadaStart, 0.01f);
}

TEST_F(Lifts, OnlyTheFirstFileThatLoadsIsMadeAndAMissingPersonStaysNull)
{
    CreateScene(level);
    // A file that cannot be read as a model does not end the search: the loader goes on to B and
    // stops there, so C does not even reach the log.
    ASSERT_TRUE(qvdata::WriteText(tree, "Fix/Objects/Elevators/A.dff", "not a model"));
    ASSERT_TRUE(qvdata::WriteElevator(tree, "Fix/Objects/Elevators/B.dff", nullptr, {"Witness", "WitnessB", "FBIGUY"}));
    ASSERT_TRUE(qvdata::WriteElevator(tree, "Fix/Objects/Elevators/C.dff", nullptr, qvdata::ElevatorPeople()));
    EXPECT_EQ(CreateELEVATORs(&scene, (root + "Fix/").c_str()), 1);
    ASSERT_NE(ELEVATOR::Current, nullptr);
    EXPECT_NE(std::string(ELEVATOR::Current->name).find("B.dff"), std::string::npos);
    EXPECT_FALSE(Logged("C.dff")) << ReadLog();
    EXPECT_EQ(ELEVATOR::Current->vadaFrame, nullptr);
    EXPECT_NE(ELEVATOR::Current->fbiGuyFrame, nullptr);

    // A load that finds no files still clears Current, so the pointer does not go on naming the
    // lift made before.
    CreateELEVATORs(&scene, (root + "None/").c_str());
    EXPECT_EQ(ELEVATOR::Current, nullptr);
    EXPECT_TRUE(Logged("CreateELEVATORs:Could not find any Models at " + root + "None/Objects\\Elevators\\*.dff"));
    vehicles.clear();
    // Current is filled again first, so that the null after Destroy is the work of the scene's end
    // and not left over from the empty folder.
    CreateELEVATORs(&scene, (root + "Fix/").c_str());
    scene.Destroy();
    EXPECT_EQ(ELEVATOR::Current, nullptr);
}
} // namespace
