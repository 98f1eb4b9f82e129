// The balcony people on the generated town and on fixture folders: the hit
// box and the fall's placement, the fall on the truck's first touch, the
// shared fall actor cut short by a second balcony of its kind, the fall
// going on out of view, the loader's first missing pattern, and what goes
// with the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "framework/Actor.h"
#include "framework/Manager.h"
#include "objects/props/Balcony.h"
#include "tests/game/objects/staged_test_support.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using stagedtest::Bursts;
using stagedtest::StagedLevel;
namespace fs = std::filesystem;

// Uses EXPECT rather than ASSERT, so a wrong x does not hide y and z; the printed index says which
// component was off.
void ExpectNear(const float got[3], const std::array<float, 3> &want, const char *what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-4f) << what << " " << k;
}

TEST(BalconyPlace, TheHitBoxCornersOfEachSideFollowThePlacementsAxes)
{
    // lo and hi are opposite corners as the placement's axes give them, not sorted minimum and
    // maximum. On the left side at heading 0, x runs from 10 - 0.75 = 9.25 to 10 - 1.5 = 8.5, so
    // lo.x is the larger. Along the other axes the box goes from 3.75 below the placement to 2
    // above it, and from 1 to 1.5 in front.
    const struct
    {
        float heading;
        int32_t side;
        std::array<float, 3> lo, hi;
    } cases[] = {
        // Facing +z: R = +x, F = +z; P = (10, 5, 20).
        {0.0f, kBalconyLeft, {9.25f, 1.25f, 21.0f}, {8.5f, 7.0f, 21.5f}},
        {0.0f, kBalconyCentre, {9.75f, 1.25f, 21.0f}, {10.25f, 7.0f, 21.5f}},
        {0.0f, kBalconyRight, {10.75f, 1.25f, 21.0f}, {11.5f, 7.0f, 21.5f}},
        // Facing +x: R = -z, F = +x.
        {90.0f, kBalconyLeft, {11.0f, 1.25f, 20.75f}, {11.5f, 7.0f, 21.5f}},
        {90.0f, kBalconyRight, {11.0f, 1.25f, 19.25f}, {11.5f, 7.0f, 18.5f}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.heading << " " << c.side);
        // At heading 90 the right side's offset of 0.75 along R = -z gives z = 20 - 0.75 = 19.25,
        // while the left side goes the other way to 20.75. A box that ignored the heading would
        // pass the first three cases and fail here.
        const VnMatrix place = qvdata::PlacementMatrix(10.0f, 5.0f, 20.0f, c.heading);
        float lo[3], hi[3];
        BalconyHitBox(c.side, place, lo, hi);
        ExpectNear(lo, c.lo, "lo");
        ExpectNear(hi, c.hi, "hi");
    }
}

TEST(BalconyPlace, TheFallIsTurnedHalfRoundThenTippedOntoItsBackAtThePlacement)
{
    // Heading 30: 210 degrees about y, then -90 about x before it.
    const VnMatrix place = qvdata::PlacementMatrix(3.0f, 4.0f, 5.0f, 30.0f);
    VnMatrix fall;
    BalconyFallMatrix(place, &fall);
    // 210 is the placement's 30 plus the half turn, so c is about -0.866 and s is -0.5. The
    // expected up row (-s, 0, -c) is then (0.5, 0, 0.866), which equals the sine and cosine of 30.
    const float c = std::cos(210.0f * 3.14159265f / 180.0f), s = std::sin(210.0f * 3.14159265f / 180.0f);
    const struct
    {
        VnV3d got;
        std::array<float, 3> want;
    } rows[] = {{fall.right, {c, 0.0f, -s}}, {fall.up, {-s, 0.0f, -c}}, {fall.at, {0.0f, 1.0f, 0.0f}},
                {fall.pos, {3.0f, 4.0f, 5.0f}}};
    for (const auto &r : rows)
    {
        const float got[3] = {r.got.x, r.got.y, r.got.z};
        ExpectNear(got, r.want, "row");
    }
    // The fall's y (its up row) points out along the placement's at-vector.
    EXPECT_NEAR(fall.up.x, place.at.x, 1e-4f);
    // Only x and z are compared with the placement, since the rows above already hold the up row's
    // y at 0.
    EXPECT_NEAR(fall.up.z, place.at.z, 1e-4f);
}

class Balconies : public StagedLevel
{
  protected:
    // The game's tables: the fall actors go with the scene's objects.
    void SetUp() override
    {
        // The base fixture is set up first; the loaders are registered on top of it, before a test
        // creates its balconies.
        StagedLevel::SetUp();
        RegisterObjectLoaders();
    }
    std::vector<BALCONY *> Made() const { return All<BALCONY>(); }
    // Matches by substring and returns the first hit in the order of Made(), so the text must be
    // long enough to pick out one marker: "LBalcA" alone would fit both left balconies of design
    // A. Returns null when none matches.
    BALCONY *Named(const std::string &file) const
    {
        for (BALCONY *b : Made())
            if (std::string(b->name).find(file) != std::string::npos)
                return b;
        return nullptr;
    }
    // The truck's box over the ground under (x, z), in the kerb lane.
    void Under(float x, float z = qvdata::kBalconyMarkerZ + 1.5f)
    {
        // The height follows the ground at the same x and z, so the box stays 1.75 above it
        // wherever the test puts the truck.
        Rig(x, qvdata::GroundHeight(x, z) + 1.75f, z, 5.0f, 90.0f);
    }
    // Each step is a tenth of a second unless told otherwise, so Frames(13) stands for 1.3 seconds
    // of play.
    void Frames(int n, float dt = 0.1f)
    {
        for (int i = 0; i < n; ++i)
            UpdateObjects(dt);
    }
    // The town's balcony models copied to "<root>Models/Balcony/" without
    // the files named; the manager reads its models there.
    void OwnModels(const std::vector<std::string> &without)
    {
        // Call this before CreateBalconies, because the models are looked up in the manager's
        // folder while the balconies are made. The copy does not overwrite, so a second call in
        // the same root would throw on the first file already there.
        const std::string from = proptest::Sample().Path("Data/Models/Balcony");
        fs::create_directories(root + "Models/Balcony");
        for (const auto &e : fs::directory_iterator(from))
            if (std::find(without.begin(), without.end(), e.path().filename().string()) == without.end())
                fs::copy_file(e.path(), root + "Models/Balcony/" + e.path().filename().string());
        std::snprintf(manager->modelsFolder, kManagerFolder, "%sModels", root.c_str());
    }
    // Copies of the town's markers in "<root>Fix/".
    std::string Markers(const std::vector<std::string> &files)
    {
        for (const std::string &f : files)
        {
            // The names carry their subfolder, as in "Balcony/LBalcA1.dff", so the parent folder
            // has to exist before the copy.
            fs::create_directories(fs::path(root + "Fix/" + f).parent_path());
            fs::copy_file(proptest::Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName + "/Objects/" + f),
                          root + "Fix/" + f);
        }
        return root + "Fix/";
    }
    // A null clump counts as not in the world, so a balcony without a model fails a check instead
    // of crashing the test.
    static bool InWorld(VpClump *c) { return c && VpClumpGetWorld(c) != nullptr; }
    int LogCount(const std::string &line) const
    {
        const std::string log = ReadLog();
        int n = 0;
        // The search resumes one character after each hit, so it counts occurrences of the text,
        // not lines of the log.
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    }
};

TEST_F(Balconies, TheParadeStreetsBalconiesStandWithEveryFallActorMade)
{
    ASSERT_EQ(CreateBalconies(&scene, objects.c_str()), 1) << ReadLog();
    const std::vector<BALCONY *> made = Made();
    // ASSERT stops the test here if the count is off, before the loop indexes the two lists below.
    // Each list has 13 entries in creation order, so a marker added to the town needs an entry in
    // both.
    ASSERT_EQ(made.size(), qvdata::BalconyMarkers().size());
    // Right A, left A (two), centre A, right B, left B, centre B, then
    // Balcony2's six in the same order.
    const int32_t sides[] = {2, 0, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1}, sets[] = {0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
    for (size_t i = 0; i < made.size(); ++i)
    {
        BALCONY *b = made[i];
        EXPECT_EQ(b->side, sides[i]) << i;
        EXPECT_EQ(b->set, sets[i]) << i;
        EXPECT_EQ(b->typeCode, kObjectBalcony);
        EXPECT_FLOAT_EQ(b->mass, 5.0f);
        EXPECT_EQ(b->clump, b->startClump);
        EXPECT_TRUE(InWorld(b->startClump));
        EXPECT_FALSE(InWorld(b->endClump));
        // The actor belongs to the side and set, not to the balcony: entries 1 and 2 are both left
        // side, set 0, and must hold the same pointer.
        EXPECT_EQ(b->fallActor, BalconyFallActor(b->side, b->set));
    }
    for (int32_t set = 0; set < kBalconySets; ++set)
        for (int32_t side = 0; side < kBalconySides; ++side)
        {
            // ASSERT comes first because the next line reads through the pointer.
            ASSERT_NE(BalconyFallActor(side, set), nullptr);
            EXPECT_NE(BalconyFallActor(side, set)->clump, nullptr);
        }
    EXPECT_TRUE(Logged("Loading Balcony"));
    EXPECT_TRUE(Logged("Created Staged Object"));
    EXPECT_FALSE(Logged("Could not Create")) << ReadLog();
    EXPECT_FALSE(Logged("Could not add"));
    EXPECT_FALSE(Logged("CreateCameraBoxes:Could not find any Models at")) << "every pattern has its file";
}

TEST_F(Balconies, TheTrucksFirstTouchBringsOneDownAndTheWreckStays)
{
    ASSERT_EQ(CreateBalconies(&scene, objects.c_str()), 1);
    BALCONY *b = Named("LBalcA1");
    ASSERT_NE(b, nullptr);
    // The parade's lane passes it by.
    Rig(160.0f, qvdata::GroundHeight(160.0f, 69.0f) + 1.75f, 69.0f, 5.0f, 90.0f);
    // Two frames with the truck at z 69 must leave the count at zero, so the hit below can only
    // come from moving it under the balcony.
    Frames(2);
    EXPECT_EQ(b->hitCount, 0);
    Under(161.0f);
    Frames(1);
    ACTOR *fall = BalconyFallActor(kBalconyLeft, kBalconyDesignA);
    // hitCount goes to 100 on a single touch, so it is no tally of touches; the profile's hits,
    // checked below, goes up by one.
    EXPECT_EQ(b->hitCount, 100);
    EXPECT_EQ(b->wrecked, 1);
    EXPECT_EQ(b->falling, 1);
    EXPECT_EQ(BalconyFallOwner(kBalconyLeft, kBalconyDesignA), b);
    // The balcony's current clump is now the shared actor's own, not a copy. Code that frees or
    // hides b->clump during a fall is therefore handling a model that others of its kind use too.
    EXPECT_EQ(b->clump, fall->clump);
    EXPECT_FALSE(InWorld(b->startClump));
    EXPECT_TRUE(InWorld(fall->clump));
    const VnMatrix *at = VnFrameGetMatrix(VpClumpGetFrame(fall->clump));
    // One rotation entry and the height are enough to show that the fall matrix, not the standing
    // placement, was put on the shared clump's frame.
    EXPECT_NEAR(at->up.z, b->fallMatrix.up.z, 1e-4f);
    EXPECT_NEAR(at->pos.y, b->fallMatrix.pos.y, 1e-4f);
    ASSERT_EQ(Bursts().size(), 1u);
    EXPECT_EQ(Bursts()[0].clump, fall->clump);
    EXPECT_EQ(Bursts()[0].kind, 35);
    EXPECT_EQ(sounds->IsPlaying(staged.crash), 1);
    // The crash sound is tied to the balcony's own frame, not to the frame of the shared actor.
    EXPECT_EQ(staged.crash->frame, b->frame);
    EXPECT_EQ(profile.hits, 1);
    EXPECT_EQ(profile.rewardHits, 0) << "not on the reward meter";
    // Staying under it adds nothing; the fall plays 2 s at 1.5 times.
    Frames(13);
    // Thirteen steps of 0.1 s at 1.5 times make 1.95 s of the 2 s animation, so it is still
    // falling; the two steps below bring it to 2.25 s, past the end.
    EXPECT_EQ(b->falling, 1);
    EXPECT_EQ(profile.hits, 1);
    Frames(2);
    EXPECT_EQ(b->falling, 0);
    EXPECT_EQ(b->clump, b->endClump);
    EXPECT_TRUE(InWorld(b->endClump));
    EXPECT_FALSE(InWorld(fall->clump));
    EXPECT_EQ(fall->animating, 0);
    // After the fall the balcony's frame has to stand at its spawn position, where the wreck is
    // shown.
    EXPECT_NEAR(VnFrameGetMatrix(b->frame)->pos.x, b->spawnMatrix.pos.x, 1e-4f);
    // The truck is still underneath for these frames, so a wreck that could be hit again would
    // raise the hits or add a burst.
    Frames(5);
    EXPECT_EQ(profile.hits, 1);
    EXPECT_EQ(Bursts().size(), 1u);
}

TEST_F(Balconies, ASecondOfTheKindFallingCutsTheFirstShortToItsWreck)
{
    ASSERT_EQ(CreateBalconies(&scene, objects.c_str()), 1);
    BALCONY *first = Named("LBalcA1"), *second = Named("LBalcA2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Under(161.0f);
    // Three frames are 0.3 s, well short of the 1.33 s a whole fall takes, so the first balcony is
    // still in mid-fall when the second is touched.
    Frames(3);
    Under(167.0f);
    Frames(1);
    EXPECT_EQ(BalconyFallOwner(kBalconyLeft, kBalconyDesignA), second);
    EXPECT_EQ(second->falling, 1);
    // The takeover is checked in the frame of the touch, but the first balcony gets one more
    // update before it must have swapped to its wreck.
    Frames(1);
    EXPECT_EQ(first->falling, 0);
    EXPECT_EQ(first->clump, first->endClump);
    EXPECT_TRUE(InWorld(first->endClump));
    EXPECT_EQ(second->clump, BalconyFallActor(kBalconyLeft, kBalconyDesignA)->clump);
    // The first balcony, on giving up the shared clump, must not take it out of the world, because
    // the second is now showing it.
    EXPECT_TRUE(InWorld(second->clump));
    EXPECT_EQ(profile.hits, 2);
    EXPECT_EQ(profile.rewardHits, 0);
    EXPECT_EQ(Bursts().size(), 2u);
}

TEST_F(Balconies, TheFallGoesOnOutOfViewAndEndsInTheWreck)
{
    ASSERT_EQ(CreateBalconies(&scene, objects.c_str()), 1);
    BALCONY *b = Named("CBalcA1");
    ASSERT_NE(b, nullptr);
    Under(176.0f);
    Frames(1);
    ASSERT_EQ(b->falling, 1);
    ACTOR *fall = b->fallActor;
    LookAway();
    Frames(1);
    EXPECT_FALSE(InWorld(fall->clump));
    // The time is read after the clump has left the world, so any gain in the next frame was made
    // while unseen.
    const float t = fall->hierarchy->interpolator->currentTime;
    Frames(1);
    EXPECT_GT(fall->hierarchy->interpolator->currentTime, t) << "it animates on unseen";
    // Two seconds of frames are more than the 1.33 s fall needs, so it must finish without coming
    // back into view.
    Frames(20);
    EXPECT_EQ(b->falling, 0);
    EXPECT_EQ(b->clump, b->endClump);
    EXPECT_FALSE(InWorld(b->endClump)) << "the wreck waits unseen";
    LookAt(144.0f, 100.0f);
    Frames(1);
    EXPECT_TRUE(InWorld(b->endClump));
}

TEST_F(Balconies, WithoutTheFirstPatternNoBalconyOfAnyKindAndNoDesignBActors)
{
    // No right-hand marker of design A is copied, and that is the pattern looked for first. The
    // two markers that are there give no balcony either, yet the call still returns 1.
    ASSERT_EQ(CreateBalconies(&scene, Markers({"Balcony/LBalcA1.dff", "Balcony/RBalcB1.dff"}).c_str()), 1);
    EXPECT_TRUE(Made().empty());
    // Exactly one message shows that the loader stops at the first pattern without a file instead
    // of trying the others.
    EXPECT_EQ(LogCount("CreateCameraBoxes:Could not find any Models at"), 1);
    EXPECT_NE(BalconyFallActor(kBalconyLeft, kBalconyDesignA), nullptr);
    for (int32_t side = 0; side < kBalconySides; ++side)
        EXPECT_EQ(BalconyFallActor(side, kBalconyDesignB), nullptr);
}

TEST_F(Balconies, AKindWithoutItsFallGoesStraightToItsWreckAndOneWithoutAModelIsNotMade)
{
    // LBalcA.dff is the falling model of the left side and CBalcAEnd.dff the wreck of the centre.
    // A missing fall is tolerated, while a missing wreck keeps the balcony from being made.
    OwnModels({"LBalcA.dff", "CBalcAEnd.dff"});
    ASSERT_EQ(CreateBalconies(&scene, objects.c_str()), 1);
    EXPECT_TRUE(Logged("Could not Create Actor LBalcA"));
    EXPECT_TRUE(Logged("Failed to create point"));
    EXPECT_EQ(Named("CBalcA1"), nullptr) << "its wreck is missing";
    BALCONY *b = Named("LBalcA1");
    ASSERT_NE(b, nullptr);
    Under(161.0f);
    Frames(3);
    EXPECT_EQ(b->wrecked, 1);
    EXPECT_EQ(b->falling, 0);
    EXPECT_EQ(b->clump, b->endClump);
    EXPECT_TRUE(InWorld(b->endClump));
    // The hit is counted even without a fall, but there is no burst, which in the normal case is
    // placed on the fall actor's clump.
    EXPECT_EQ(profile.hits, 1);
    EXPECT_TRUE(Bursts().empty());
}

TEST_F(Balconies, TheSceneTakesTheFallActorsAndEveryBalconyClump)
{
    ASSERT_EQ(CreateBalconies(&scene, objects.c_str()), 1);
    Under(161.0f);
    Frames(2);
    BALCONY *falling = Named("LBalcA1");
    ASSERT_EQ(falling->falling, 1) << "one mid-fall on the shared actor";
    // Letting go of its models leaves the shared actor to its kind.
    ACTOR *fall = BalconyFallActor(kBalconyLeft, kBalconyDesignA);
    // Kept from before Destroy() so that the check below can tell the same clump from a new one.
    VpClump *shared = fall->clump;
    EXPECT_EQ(falling->Destroy(), 1);
    EXPECT_EQ(falling->clump, nullptr);
    EXPECT_EQ(falling->startClump, nullptr);
    EXPECT_EQ(falling->endClump, nullptr);
    EXPECT_EQ(fall->clump, shared);
    // The owner has to be cleared as well, or the kind would go on pointing at a balcony that has
    // let go of its models.
    EXPECT_EQ(BalconyFallOwner(kBalconyLeft, kBalconyDesignA), nullptr);
    Frames(2);
    ASSERT_EQ(Named("LBalcA2")->falling, 0);
    Under(167.0f);
    Frames(2);
    ASSERT_EQ(Named("LBalcA2")->falling, 1) << "the kind's actor falls again";
    // The test's rig and the player pointer go first, so that the objects are destroyed with no
    // truck set.
    rig.reset();
    staged.player = nullptr;
    DestroyAllObjects();
    for (int32_t set = 0; set < kBalconySets; ++set)
        for (int32_t side = 0; side < kBalconySides; ++side)
            EXPECT_EQ(BalconyFallActor(side, set), nullptr);
    EXPECT_TRUE(Made().empty());
    EXPECT_TRUE(Logged("Destroyed Balcony"));
    // The fall actors are already null at this point, so this call runs on an empty table.
    DestroyBalconyActors();
}
} // namespace
