// The crowds on the generated town and on fixture folders: the kinds by
// marker name, upright below their markers, drawn and animated only while
// in view, and the band's music each time it comes back into view.
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/Actor.h"
#include "framework/Manager.h"
#include "framework/ModelCache.h"
#include "objects/people/Crowd.h"
#include "tests/game/objects/staged_test_support.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using stagedtest::StagedLevel;
namespace fs = std::filesystem;

// Lists the model names in the order of the family. A crowd without a cached model gives an empty
// string, so it shows up as a mismatch in the comparison.
std::vector<std::string> Models()
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < CROWD::Family().count; ++i)
    {
        const CachedModel *m = CROWD::Family().data[i]->cachedModel;
        names.push_back(m ? m->name : "");
    }
    return names;
}

// Needs a crowd whose actor has its hierarchy and interpolator; nothing on the way is checked for
// null.
float AnimTime(const CROWD *c) { return c->actor->hierarchy->interpolator->currentTime; }

class Crowds : public StagedLevel
{
  protected:
    // Copies of a town crowd marker under "<root>Fix/Crowds/" by the names.
    std::string Fixture(const std::vector<std::string> &names)
    {
        // Every file is a copy of the same ground marker, so only the file name can decide the
        // kind. Files of an earlier call stay in the folder unless the test removes them.
        const std::string dir = root + "Fix/Crowds/";
        fs::create_directories(dir);
        const std::string marker = proptest::Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName +
                                                           "/Objects/Crowds/GrndPeep1.dff");
        for (const std::string &n : names)
            fs::copy_file(marker, dir + n, fs::copy_options::overwrite_existing);
        return root + "Fix/";
    }
    // The crowd's actor is in the world and animating.
    static bool Showing(const CROWD *c)
    {
        // All three must agree: the clump is in the world, the actor is animating, and the crowd's
        // own flag says it is shown.
        return VpClumpGetWorld(c->actor->clump) != nullptr && c->actor->animating && c->shown;
    }
};

TEST_F(Crowds, TheParadeStreetsCrowdsStandBelowTheirMarkersInTheirKinds)
{
    ASSERT_EQ(CreateCROWDs(&scene, objects.c_str()), 1) << ReadLog();
    EXPECT_EQ(Models(), (std::vector<std::string>{"MGCrowd", "MGCrowd", "BalconyCrowd", "DixieBand"}));
    for (int32_t i = 0; i < CROWD::Family().count; ++i)
    {
        CROWD *c = CROWD::Family().data[i];
        // Markers and family are matched by index, so the town's marker table has to list the
        // crowds in the order they are created.
        const qvdata::StagedMarker &m = qvdata::CrowdMarkers()[size_t(i)];
        EXPECT_EQ(c->typeCode, kObjectCrowd);
        EXPECT_EQ(c->listIndex, i);
        EXPECT_FLOAT_EQ(c->mass, 82.0f);
        EXPECT_EQ(c->IsBand(), i == 3);
        const VnV3d at = Position(c);
        EXPECT_NEAR(at.x, m.x, 1e-3f);
        // The crowd stands exactly 1 below its marker's height, while x and z are taken over
        // unchanged.
        EXPECT_NEAR(at.y, qvdata::StagedMarkerHeight(m) - 1.0f, 1e-3f);
        EXPECT_NEAR(at.z, m.z, 1e-3f);
        // For an upright crowd at.z is the cosine of the heading: 1 at 0 degrees, 0 at 90. A tilt
        // would shorten it.
        EXPECT_NEAR(VnFrameGetMatrix(c->frame)->at.z, std::cos(m.heading * 3.14159265f / 180.0f), 1e-3f);
        EXPECT_TRUE(Showing(c));
        EXPECT_EQ(CamFunctions::FindPersonTarget(c->actor->clump), nullptr) << "no gun target";
    }
    EXPECT_TRUE(Logged("Loading CROWDs"));
    EXPECT_FALSE(Logged("Could not"));
    // Destroying the scene must also empty the family, which would otherwise keep pointers to
    // crowds that are gone.
    scene.Destroy();
    EXPECT_EQ(CROWD::Family().count, 0);
}

TEST_F(Crowds, ThePatternsGiveTheKindsInTheirOrderAndAFolderWithoutCrowdsNone)
{
    // The names are given out of order on purpose of the check: the result must go by pattern,
    // with the two GrndPeep first, then BalcPeep, then BandPeep. Other.dff fits no pattern and
    // gives no crowd.
    ASSERT_EQ(CreateCROWDs(&scene, Fixture({"BandPeepZ.dff", "Other.dff", "GrndPeepX.dff", "BalcPeepY.dff",
                                            "GrndPeepA.dff"})
                                       .c_str()),
              1);
    EXPECT_EQ(Models(), (std::vector<std::string>{"MGCrowd", "MGCrowd", "BalconyCrowd", "DixieBand"}));
    // This is the log's length in characters, used below to search only what the second call
    // wrote.
    const size_t lines = ReadLog().size();
    EXPECT_EQ(CreateCROWDs(&scene, (root + "Nowhere/").c_str()), 1);
    // The second call leaves the family empty although the first had filled it with four crowds,
    // so each call starts the family anew.
    EXPECT_EQ(CROWD::Family().count, 0);
    EXPECT_FALSE(ReadLog().substr(lines).find("Could not") != std::string::npos) << "no message";
}

TEST_F(Crowds, ACrowdWithoutItsModelFailsWithNoClumpAndKeepsNothing)
{
    fs::create_directories(root + "Models/Crowds");
    // The folder is made but left empty, and the manager is pointed at it before the crowds are
    // created, so every model lookup misses.
    std::snprintf(manager->modelsFolder, kManagerFolder, "%sModels", root.c_str());
    // The call still returns 1 when no crowd could be made; the family count and the log are what
    // show the failure.
    EXPECT_EQ(CreateCROWDs(&scene, objects.c_str()), 1);
    EXPECT_EQ(CROWD::Family().count, 0);
    EXPECT_TRUE(Logged("Could not Create Actor DixieBand"));
    EXPECT_TRUE(Logged("No Clump"));
    EXPECT_TRUE(All<CROWD>().empty()) << "taken out of the objects and deleted, its marker freed";
}

TEST_F(Crowds, OutOfViewACrowdLeavesTheWorldAndResumesWhereItStopped)
{
    ASSERT_EQ(CreateCROWDs(&scene, objects.c_str()), 1);
    CROWD *ground = CROWD::Family().data[0];
    // Only this crowd is updated, directly, so its animation time depends on these calls alone.
    for (int i = 0; i < 5; ++i)
        ground->Update(0.1f);
    const float stopped = AnimTime(ground);
    EXPECT_GT(stopped, 0.0f);
    LookAway();
    for (int i = 0; i < 5; ++i)
        ground->Update(0.1f);
    EXPECT_FALSE(Showing(ground));
    EXPECT_EQ(VpClumpGetWorld(ground->actor->clump), nullptr);
    EXPECT_EQ(ground->actor->animating, 0);
    // The half second spent out of view must not move the animation at all.
    EXPECT_FLOAT_EQ(AnimTime(ground), stopped);
    LookAt(144.0f, 100.0f);
    ground->Update(0.1f);
    EXPECT_TRUE(Showing(ground));
    // The first update back in view already animates, and by its own 0.1 s only; a crowd that
    // caught up on the time away would be 0.5 s further on.
    EXPECT_NEAR(AnimTime(ground), stopped + 0.1f, 1e-4f);
}

TEST_F(Crowds, TheBandStrikesUpEachTimeItComesBackIntoViewTheOthersAreSilent)
{
    const struct
    {
        std::vector<std::string> files;
        bool music;
    } cases[] = {{{"GrndPeep1.dff", "BalcPeep1.dff"}, false}, {{"BandPeep1.dff"}, true}};
    for (const auto &c : cases)
    {
        // The markers of the previous case have to go, since Fixture only adds files; otherwise
        // the band's case would hold three crowds instead of one.
        fs::remove_all(root + "Fix");
        ASSERT_EQ(CreateCROWDs(&scene, Fixture(c.files).c_str()), 1);
        ASSERT_EQ(CROWD::Family().count, int32_t(c.files.size()));
        // The second round shows that the music starts at each return, not just at the first.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            // Music left over from creation or the previous round is stopped, so any heard below
            // was started by the return into view.
            sounds->Stop(staged.band);
            LookAway();
            // This update with the view turned away is needed: a crowd notices that it has left
            // the view only when updated, and without it there would be no return.
            for (int32_t i = 0; i < CROWD::Family().count; ++i)
                CROWD::Family().data[i]->Update(0.1f);
            LookAt(144.0f, 100.0f);
            for (int32_t i = 0; i < CROWD::Family().count; ++i)
                CROWD::Family().data[i]->Update(0.1f);
            EXPECT_EQ(sounds->IsPlaying(staged.band), c.music ? 1 : 0);
            // In the band's case the band is the only crowd, so it is entry 0 and the sound must
            // be tied to its frame.
            if (c.music)
                EXPECT_EQ(staged.band->frame, CROWD::Family().data[0]->frame);
            // Leaving the view does not stop it.
            LookAway();
            CROWD::Family().data[0]->Update(0.1f);
            EXPECT_EQ(sounds->IsPlaying(staged.band), c.music ? 1 : 0);
            LookAt(144.0f, 100.0f);
        }
    }
}
} // namespace
