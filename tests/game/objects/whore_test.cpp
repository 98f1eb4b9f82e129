// The roadside hookers on fixture folders and on the generated town: the
// figures the loader deals, paying once when the truck stops beside an
// enabled one, and the family list after the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "framework/Actor.h"
#include "framework/Manager.h"
#include "objects/people/Whore.h"
#include "tests/game/objects/staged_test_support.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/baframe.h"

namespace
{
using stagedtest::StagedLevel;
namespace fs = std::filesystem;

// Drives the hookers' loader and their update through marker folders written for the test and
// through the generated town. Markers writes the placement files and hands back the folder that
// CreateWHOREs reads, and the tests then look into the family list it fills. To test paying, a
// hooker is switched on, a rig is placed at a chosen spot and speed, and updates run. The staged
// view records the reports, and its call list, player and sound outlast a loop pass, so cases
// sharing a test have to reset them.
class Whores : public StagedLevel
{
  protected:
    // `count` markers in "<root>Fix/Objects/Hookers/", H0.dff.., those in
    // `broken` holding no model; the fixture's level folder.
    std::string Markers(int32_t count, const std::vector<int32_t> &broken = {})
    {
        const std::string dir = root + "Fix/Objects/Hookers/";
        fs::create_directories(dir);
        // Markers stand 10 apart along x from 100, so H2 is at 120. That is well beyond the paying
        // reach of about 3, and a rig beside one hooker cannot set off her neighbour.
        for (int32_t i = 0; i < count; ++i)
        {
            const std::string file = dir + "H" + std::to_string(i) + ".dff";
            if (std::find(broken.begin(), broken.end(), i) != broken.end())
            {
                // fopen makes no folders, so the directory has to exist before this point.
                FILE *f = std::fopen(file.c_str(), "wb");
                std::fputs("not a model", f);
                std::fclose(f);
            }
            else
                EXPECT_TRUE(qvdata::WritePlacementClump(tree, "Fix/Objects/Hookers/H" + std::to_string(i) + ".dff",
                                                        qvdata::PlacementMatrix(100.0f + 10.0f * i, 11.0f, 50.0f, 0.0f)));
        }
        return root + "Fix/";
    }
    // The first marker's hooker, standing at (100, 10, 50), switched on.
    WHORE *One(int32_t on = 1)
    {
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. A failed load therefore gives null, which callers must check.
        EXPECT_EQ(CreateWHOREs(&scene, Markers(1).c_str()), 1) << ReadLog();
        WHORE *w = WHORE::Family().count ? WHORE::Family().data[0] : nullptr;
        if (w)
            w->EnableWhore(on);
        return w;
    }
};

TEST_F(Whores, SevenMarkersDealTheFiguresInTurnAndAFailedOneLeavesItsFigureToTheNext)
{
    const struct
    {
        std::vector<int32_t> broken;
        // The figure wraps after 5, so H6 gets 0 again. With H2 broken, H3 takes figure 2 and H6
        // ends on 5, leaving six hookers.
        std::vector<int32_t> figures;
    } cases[] = {{{}, {0, 1, 2, 3, 4, 5, 0}}, {{2}, {0, 1, 2, 3, 4, 5}}};
    for (const auto &c : cases)
    {
        fs::remove_all(root + "Fix");
        ASSERT_EQ(CreateWHOREs(&scene, Markers(7, c.broken).c_str()), 1) << ReadLog();
        std::vector<int32_t> figures;
        for (int32_t i = 0; i < WHORE::Family().count; ++i)
        {
            WHORE *w = WHORE::Family().data[i];
            figures.push_back(w->figure);
            EXPECT_EQ(w->listIndex, i);
            EXPECT_EQ(w->typeCode, kObjectWhore);
            EXPECT_EQ(w->unpaid, 1);
            EXPECT_EQ(w->available, 0);
            EXPECT_EQ(w->currentActor, w->moneyActor) << "soliciting";
            EXPECT_NE(w->idleActor, nullptr);
            EXPECT_NE(w->deathActor, nullptr);
            // Upright 1.0 below her marker.
            EXPECT_NEAR(Position(w).y, 10.0f, 1e-4f);
        }
        EXPECT_EQ(figures, c.figures);
        // The second case expects 6 right after a load of 7, so a new load has to replace the
        // list, not add to it.
        EXPECT_EQ(WhoreCount(), int32_t(c.figures.size()));
    }
    EXPECT_TRUE(Logged("Loading WHOREs"));
    // Holds for the broken H2 as well: a marker without a model is passed over without this
    // message.
    EXPECT_FALSE(Logged("Could not"));
}

TEST_F(Whores, NoMarkerLoadsNoneAndTheSceneLeavesNoStaleList)
{
    EXPECT_EQ(CreateWHOREs(&scene, (root + "Nowhere/").c_str()), 0);
    EXPECT_TRUE(Logged("CreateWHOREs:Could not find any Models at"));
    EXPECT_EQ(WhoreCount(), 0);
    ASSERT_EQ(CreateWHOREs(&scene, Markers(3).c_str()), 1);
    EXPECT_EQ(WhoreCount(), 3);
    scene.Destroy();
    EXPECT_EQ(WhoreCount(), 0) << "the gauge counts the current level's hookers only";
}

TEST_F(Whores, AFigureWithoutAModelFailsWithNoClumpAndKeepsNothing)
{
    // The marker itself is valid, so the failure below can come only from the figure.
    EXPECT_TRUE(qvdata::WritePlacementClump(tree, "Marker.dff", qvdata::PlacementMatrix(0, 1, 0, 0)));
    auto *w = new WHORE(&scene);
    char folder[kManagerFolder + 16];
    std::snprintf(folder, sizeof folder, "%s\\Hookers\\", manager->modelsFolder);
    // Figure 9 lies outside the 0 to 5 that the loader deals.
    EXPECT_EQ(w->Create(folder, (root + "Marker.dff").c_str(), 9), 0);
    EXPECT_TRUE(Logged("No Clump"));
    delete w;
    EXPECT_EQ(WhoreCount(), 0);
}

TEST_F(Whores, SheHandsOverOnceToATruckStoppedBesideHerWhileSheIsOn)
{
    // The speed limit is 1 mph, exclusive and the same in both directions; the reach ends
    // somewhere between 2.9 and 3.05.
    const struct
    {
        const char *what;
        float distance, mph;
        int32_t on;
        bool pays;
    } cases[] = {
        {"rolling at 1 mph", 2.9f, 1.0f, 1, false},   {"backing at 1 mph", 2.9f, -1.0f, 1, false},
        {"stopping at 0.9", 2.9f, 0.9f, 1, true},      {"backing at 0.9", 2.9f, -0.9f, 1, true},
        {"stood just out of reach", 3.05f, 0.0f, 1, false}, {"never switched on", 2.9f, 0.0f, 0, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        staged.calls.clear();
        // A paying case leaves the sound playing, which would make the next, unpaid case fail its
        // IsPlaying check.
        sounds->Stop(staged.hormone);
        // Loads the marker again, so every case begins with a hooker who has not been paid.
        WHORE *w = One(c.on);
        ASSERT_NE(w, nullptr);
        Rig(100.0f + c.distance, 10.0f, 50.0f, c.mph);
        // Three updates with the truck standing still: a second payment would show up as an extra
        // call.
        for (int i = 0; i < 3; ++i)
            w->Update(0.1f);
        EXPECT_EQ(staged.calls, c.pays ? std::vector<std::string>{"OnTrigger 1 0 0"} : std::vector<std::string>{});
        EXPECT_EQ(w->unpaid, c.pays ? 0 : 1);
        EXPECT_EQ(w->currentActor, c.pays ? w->idleActor : w->moneyActor);
        EXPECT_EQ(sounds->IsPlaying(staged.hormone), c.pays ? 1 : 0);
        if (c.pays)
        {
            EXPECT_EQ(staged.hormone->frame, w->frame);
            EXPECT_FLOAT_EQ(staged.lastDt, 0.1f);
            EXPECT_EQ(w->idleActor->loop, 1);
            // Away and stopping beside her again: she has paid.
            Rig(140.0f, 10.0f, 50.0f, 20.0f);
            w->Update(0.1f);
            // Stopped 2 away along z, inside the reach and below the speed limit, so the cleared
            // unpaid flag is what holds the report back.
            Rig(100.0f, 10.0f, 52.0f, 0.0f);
            w->Update(0.1f);
            EXPECT_EQ(staged.calls.size(), 1u);
        }
        staged.player = nullptr;
    }
}

TEST_F(Whores, TheReportCarriesHerPlaceInTheListAndOnlyADrivetrainPays)
{
    ASSERT_EQ(CreateWHOREs(&scene, Markers(3).c_str()), 1);
    for (int32_t i = 0; i < WhoreCount(); ++i)
        WHORE::Family().data[i]->EnableWhore(1);
    // A plain object at her side has no speed to read.
    OBJECT *box = Truck(120.0f, 10.0f, 50.0f);
    SetCurrentView(&staged);
    staged.player = box;
    UpdateObjects(0.1f);
    EXPECT_TRUE(staged.calls.empty());
    // One away from the third hooker and about 10 from the second, so a single report arrives,
    // carrying list index 2.
    Rig(120.0f, 10.0f, 51.0f, 0.0f);
    UpdateObjects(0.1f);
    EXPECT_EQ(staged.calls, std::vector<std::string>{"OnTrigger 1 0 2"});
    // Run over or shot (the job's flags): she does nothing.
    WHORE *first = WHORE::Family().data[0];
    first->damaged = 1;
    Rig(100.0f, 10.0f, 51.0f, 0.0f);
    UpdateObjects(0.1f);
    EXPECT_EQ(staged.calls.size(), 1u);
    first->damaged = 0;
    // The rig has not moved since the damaged update. Payment now goes through, which shows that
    // the flag held it back without using it up.
    UpdateObjects(0.1f);
    EXPECT_EQ(staged.calls.back(), "OnTrigger 1 0 0");
}

TEST_F(Whores, TheTownsHookersStandOnTheirSidewalks)
{
    ASSERT_EQ(CreateWHOREs(&scene, level.c_str()), 1) << ReadLog();
    ASSERT_EQ(WhoreCount(), int32_t(qvdata::HookerMarkers().size()));
    for (int32_t i = 0; i < WhoreCount(); ++i)
    {
        // Compared by index, so the loader has to keep the hookers in the order of the marker
        // table.
        const qvdata::StagedMarker &m = qvdata::HookerMarkers()[size_t(i)];
        const VnV3d at = Position(WHORE::Family().data[i]);
        EXPECT_NEAR(at.x, m.x, 1e-3f);
        EXPECT_NEAR(at.z, m.z, 1e-3f);
        EXPECT_NEAR(at.y, qvdata::GroundHeight(m.x, m.z) + qvdata::kKerbHeight, 1e-3f);
    }
    EXPECT_FALSE(Logged("Could not"));
}
} // namespace
