// The standing people on the generated town and on fixture folders: the
// kinds the loaders deal, the upright placement, a knock-down and a shot
// (voice, blood, counts), lying until a change of view, the extra move, and
// what the scene's end leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "objects/people/People.h"
#include "platform/win/winapi.h"
#include "tests/game/objects/people_test_support.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using peopletest::BloodSources;
using peopletest::PeopleLevel;
using proptest::Sample;
namespace fs = std::filesystem;

// Reads the family list in its own order, so a comparison with it checks the order of loading as
// well as the kinds; with nobody loaded it is empty.
std::vector<int32_t> Kinds()
{
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < PEOPLE::Family().count; ++i)
        kinds.push_back(PEOPLE::Family().data[i]->kind);
    return kinds;
}

// Adds marker files and hand-made people to the level fixture. People made here are handed to the
// scene through their constructor and are not deleted by the tests, except where a deletion is
// itself under test.
class People : public PeopleLevel
{
  protected:
    // `count` copies of the first town marker in "<root><inside>", named
    // P00.dff.., and the file names in `broken` holding no model.
    std::string Pack(const std::string &inside, int32_t count, const std::vector<int32_t> &broken = {})
    {
        // The file name is appended straight to this, so `inside` has to end with a slash.
        const std::string dir = root + inside;
        fs::create_directories(dir);
        // Every good file is the same marker, so the people of one pack stand on one spot; the
        // tests that use packs look at kinds and counts, not at places.
        const std::string marker = Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName +
                                                 "/Objects/Pedestrians/Person01.dff");
        for (int32_t i = 0; i < count; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof name, "P%02i.dff", int(i));
            if (std::find(broken.begin(), broken.end(), i) != broken.end())
            {
                FILE *f = std::fopen((dir + name).c_str(), "wb");
                std::fputs("not a model", f);
                std::fclose(f);
            }
            else
                fs::copy_file(marker, dir + name, fs::copy_options::overwrite_existing);
        }
        // Gives back the root, not the folder just filled: the loaders append their own
        // subfolders, so the caller adds only the level part, such as "Pack/".
        return root;
    }
    PEOPLE *First() const { return PEOPLE::Family().count ? PEOPLE::Family().data[0] : nullptr; }
    // A person of the kind at a marker turned and placed as given.
    PEOPLE *MakeAt(int32_t kind, const VnMatrix &place)
    {
        // The root ends with a separator that the tree's root goes without. The clump written
        // through the tree must be the same file that Create opens below as root + "Marker.dff".
        tree.root = root.substr(0, root.size() - 1);
        EXPECT_TRUE(qvdata::WritePlacementClump(tree, "Marker.dff", place));
        auto *person = new PEOPLE(&scene);
        char folder[kManagerFolder + 32];
        PersonActorFolder(kind, folder, sizeof folder);
        // EXPECT and not ASSERT, because a gtest ASSERT may only stand in a function returning
        // void. After a failure the person is still returned and the test goes on.
        EXPECT_EQ(person->Create(folder, (root + "Marker.dff").c_str(), kind), 1) << ReadLog();
        return person;
    }
    // The marker's height of 11 puts the person at 10, one below it. The spot (100, 50) lies
    // within the view from above (144, 100) that the fixture sets up, so the person starts in
    // view.
    PEOPLE *MakeStanding(int32_t kind = 4)
    {
        return MakeAt(kind, qvdata::PlacementMatrix(100.0f, 11.0f, 50.0f, 0.0f));
    }
    // Frames of dt until `until` holds or `seconds` have passed; the time taken.
    template <class F> float Run(OBJECT *o, float dt, float seconds, F until)
    {
        // `until` is asked before each frame: if it holds at the start, no update runs and the
        // result is 0. With an `until` that stays false the full time is played, for example 45 s
        // at 0.5 s as 90 frames.
        float t = 0.0f;
        while (t < seconds && !until())
        {
            o->Update(dt);
            t += dt;
        }
        return t;
    }
};

TEST_F(People, TheTownsEighteenMarkersGiveTheKindsInTurnUprightOnTheSidewalks)
{
    ASSERT_EQ(CreatePEOPLEs(&scene, objects.c_str()), 1) << ReadLog();
    std::vector<int32_t> expected;
    // One marker more than there are kinds, to show the wrap: markers 0 to 16 give kinds 0 to 16
    // and marker 17 gives kind 0 again.
    for (int32_t i = 0; i < 18; ++i)
        expected.push_back(i % 17);
    EXPECT_EQ(Kinds(), expected);
    for (int32_t i = 0; i < PEOPLE::Family().count; ++i)
    {
        PEOPLE *p = PEOPLE::Family().data[i];
        EXPECT_EQ(p->typeCode, kObjectPeople);
        EXPECT_EQ(p->listIndex, i);
        EXPECT_FLOAT_EQ(p->mass, 82.0f);
        EXPECT_EQ(p->shown, 1);
        EXPECT_EQ(p->currentActor, p->idleActor);
        // Only kinds 0 and 2 have the extra move's actor, so code using otherActor must expect
        // null for the rest.
        EXPECT_EQ(p->otherActor != nullptr, p->kind == 0 || p->kind == 2) << p->kind;
        EXPECT_NE(p->deathActor, nullptr) << p->kind;
        // Indexed by kind, not by place in the list: the eighteenth person has kind 0 and so reads
        // the first entry.
        static const int32_t male[17] = {1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0};
        EXPECT_EQ(p->male, male[p->kind]) << p->kind;
        // Standing on the sidewalk: its marker was 1.0 above it.
        const qvdata::PersonMarker &m = qvdata::PersonMarkers()[size_t(i)];
        const VnV3d at = Position(p);
        EXPECT_NEAR(at.x, m.x, 1e-3f);
        EXPECT_NEAR(at.z, m.z, 1e-3f);
        EXPECT_NEAR(at.y, qvdata::GroundHeight(m.x, m.z) + qvdata::kKerbHeight, 1e-3f);
        EXPECT_NE(CamFunctions::FindPersonTarget(p->idleActor->clump), nullptr);
    }
    EXPECT_TRUE(Logged("Loading PEOPLEs"));
    EXPECT_FALSE(Logged("Could not"));
}

TEST_F(People, AFailedFileLeavesItsKindToTheNextAndIsDeleted)
{
    // Four files with the second one broken. A kind is used up only by a person that loads, so the
    // three good ones get 0, 1, 2 and not 0, 2, 3, and the loader still returns 1.
    Pack("Fail/Pedestrians/", 4, {1});
    const int32_t before = LiveObjectCount();
    ASSERT_EQ(CreatePEOPLEs(&scene, (root + "Fail/").c_str()), 1);
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{0, 1, 2}));
    // Three more live objects, not four: the person made for the broken file is gone again.
    EXPECT_EQ(LiveObjectCount(), before + 3);
}

TEST_F(People, ThePacksDealTheirOwnKindsAndKeepTheList)
{
    // Counts are chosen to show each sequence's shape: the first alternates between 8 and 4, the
    // second steps over 1, and the third starts at 11 and is back there with its seventh person,
    // after a round of six.
    const struct
    {
        int32_t (*load)(SCENE *, const char *);
        const char *inside;
        int32_t count;
        std::vector<int32_t> kinds;
    } packs[] = {
        {CreateHotDogPEOPLEs, "Objects/HotDog/People/", 3, {8, 4, 8}},
        {CreateMGPackPEOPLEs, "Objects/MGPack/", 4, {0, 2, 3, 4}},
        {CreateKillerHookerPEOPLEs, "Objects/Killer/", 7, {11, 13, 16, 3, 5, 6, 11}},
        {CreateDCPackPEOPLEs, "Objects/DCPack/", 2, {0, 1}},
    };
    std::vector<int32_t> all;
    for (const auto &pack : packs)
    {
        const std::string level = Pack(std::string("Pack/") + pack.inside, pack.count);
        ASSERT_EQ(pack.load(&scene, (level + "Pack/").c_str()), 1) << pack.inside << ReadLog();
        all.insert(all.end(), pack.kinds.begin(), pack.kinds.end());
        // The packs append: the list keeps the ones before.
        EXPECT_EQ(Kinds(), all) << pack.inside;
    }
    EXPECT_TRUE(Logged("Loading HD PEOPLEs"));
    // The payback's cops: always kind 1.
    EXPECT_EQ(CreateKillerPEOPLEs(&scene, (root + "Pack/").c_str()), 1);
    // The four packs gave 3 + 4 + 7 + 2 = 16 people, so whatever this loader appended starts at
    // index 16.
    for (size_t i = all.size(); i < size_t(PEOPLE::Family().count); ++i)
        EXPECT_EQ(PEOPLE::Family().data[i]->kind, 1);
    // The sequences past one round.
    EXPECT_EQ(NextMGPackKind(16), 0);
    EXPECT_EQ(NextMGPackKind(0), 2);
    EXPECT_EQ(NextPeopleKind(16), 0);
    // The round passes from 16 to 3, not to the 11 it started with; 3, 5 and 6 come before 11
    // returns.
    EXPECT_EQ(NextKillerHookerKind(16), 3);
    EXPECT_EQ(NextHotDogKind(4), 8);
}

TEST_F(People, AFolderWithoutMarkersLogsAndGivesZero)
{
    // Only this folder exists and it is empty, while the hot dog pack's folder is missing
    // altogether; both cases must give 0.
    fs::create_directories(root + "Empty/Pedestrians");
    EXPECT_EQ(CreatePEOPLEs(&scene, (root + "Empty/").c_str()), 0);
    EXPECT_TRUE(Logged("CreatePEOPLEs:Could not find any Models at"));
    EXPECT_EQ(CreateHotDogPEOPLEs(&scene, (root + "Empty/").c_str()), 0);
    EXPECT_EQ(PEOPLE::Family().count, 0);
}

TEST_F(People, AMarkerTurnedAndTiltedGivesAnUprightPersonAtItsHeadingOneBelow)
{
    VnMatrix place = qvdata::PlacementMatrix(100.0f, 11.0f, 50.0f, 30.0f);
    // Tilted 20 degrees forward about its right axis.
    const float t = 20.0f * 3.14159265f / 180.0f;
    // Copies of both axes are needed, since place.up is overwritten before place.at is worked out
    // from the old up. Turning the pair by one angle keeps them at right angles and of unit
    // length.
    const VnV3d up = place.up, at = place.at;
    place.up = {up.x * std::cos(t) - at.x * std::sin(t), up.y * std::cos(t) - at.y * std::sin(t),
                up.z * std::cos(t) - at.z * std::sin(t)};
    place.at = {at.x * std::cos(t) + up.x * std::sin(t), at.y * std::cos(t) + up.y * std::sin(t),
                at.z * std::cos(t) + up.z * std::sin(t)};
    PEOPLE *p = MakeAt(5, place);
    const VnMatrix *m = VnFrameGetMatrix(p->frame);
    EXPECT_NEAR(GetHeadingDegrees(m), 30.0f, 0.1f);
    EXPECT_NEAR(m->up.y, 1.0f, 1e-5f);
    // The tilted marker's at.y is sin 20°, about 0.34; the person's must be 0, with the heading of
    // 30 kept.
    EXPECT_NEAR(m->at.y, 0.0f, 1e-5f);
    EXPECT_NEAR(m->pos.x, 100.0f, 1e-4f);
    // The drop from 11 to 10 is along the world's vertical. Along the tilted up axis it would also
    // shift x and z by about a third of a unit in total, which the checks beside this one would
    // catch.
    EXPECT_NEAR(m->pos.y, 10.0f, 1e-4f);
    EXPECT_NEAR(m->pos.z, 50.0f, 1e-4f);
    // Compared byte for byte, so the spawn matrix has to be a copy of the whole placed matrix, not
    // one worked out again.
    EXPECT_EQ(std::memcmp(&p->spawnMatrix, m, sizeof *m), 0);
}

TEST_F(People, AnUnknownKindFailsWithNoClumpAndFreesItsMarker)
{
    tree.root = root.substr(0, root.size() - 1);
    ASSERT_TRUE(qvdata::WritePlacementClump(tree, "Marker.dff", qvdata::PlacementMatrix(0, 1, 0, 0)));
    // The values just outside the valid range of 0 to 16 at both ends, and one far beyond it.
    for (int32_t kind : {-1, 17, 99})
    {
        auto *p = new PEOPLE(&scene);
        EXPECT_EQ(p->Create((root + "People\\").c_str(), (root + "Marker.dff").c_str(), kind), 0);
        // A failed Create does not delete the person; that stays with the caller.
        delete p;
    }
    auto *p = new PEOPLE(&scene);
    // Here the kind is valid and the marker is at fault: first no path, then a path with no file.
    EXPECT_EQ(p->Create("x", nullptr, 3), 0);
    EXPECT_EQ(p->Create("x", (root + "None.dff").c_str(), 3), 0);
    delete p;
    EXPECT_TRUE(Logged("No Clump"));
    // The destructors took them out of the family list.
    EXPECT_EQ(PEOPLE::Family().count, 0);
    // (The leak checker sees the markers freed.)
}

TEST_F(People, AKnockDownInViewVoicesAndBleedsOnTheNextFrameAndLiesUntilAChangeOfView)
{
    PEOPLE *p = MakeStanding(4);
    const VnV3d at = Position(p);
    Truck(at.x, at.y, at.z);
    // The frame of contact counts the hit and starts the fall, but voice and blood wait for the
    // next frame.
    p->Update(0.1f);
    EXPECT_EQ(p->damaged, 1);
    EXPECT_EQ(p->currentActor, p->deathActor);
    EXPECT_EQ(profile.rewardHits, 1);
    EXPECT_EQ(profile.hits, 1);
    EXPECT_TRUE(view.voices.empty());
    EXPECT_TRUE(BloodSources().empty());
    // With the truck gone the next frame has no contact of its own, so its voice and blood can
    // only stem from the hit already taken.
    TruckAway();
    p->Update(0.1f);
    ASSERT_EQ(view.voices.size(), 1u);
    EXPECT_EQ(view.voices[0].male, 1);
    ASSERT_EQ(BloodSources().size(), 1u);
    EXPECT_FLOAT_EQ(BloodSources()[0].life, 30.0f);
    // The source is given the addresses of the person's own fields, not their values, so it can
    // follow later changes to them.
    EXPECT_EQ(BloodSources()[0].shown, &p->shown);
    EXPECT_EQ(BloodSources()[0].deathDone, &p->deathDone);
    EXPECT_EQ(BloodSources()[0].owner, p);
    EXPECT_EQ(BloodSources()[0].frame, p->frame);
    // The 1.0 s fall at 1.5 times: down within the second.
    Run(p, 0.1f, 1.0f, [&] { return p->wrecked != 0; });
    EXPECT_EQ(p->wrecked, 1);
    // `damaged` covers the fall and `wrecked` the lying; the end of the fall swaps one for the
    // other and starts the 30 s wait.
    EXPECT_EQ(p->damaged, 0);
    EXPECT_FLOAT_EQ(p->respawnTimer, 30.0f);
    // Lying 30 s and more while in view.
    Run(p, 0.5f, 45.0f, [] { return false; });
    EXPECT_EQ(p->wrecked, 1);
    EXPECT_EQ(p->currentActor, p->deathActor);
    // Out of view: up again, unseen.
    LookAway();
    p->Update(0.1f);
    EXPECT_EQ(p->wrecked, 0);
    EXPECT_EQ(p->shown, 0);
    EXPECT_EQ(p->currentActor, p->idleActor);
    // Cleared on getting up so that the next knock-down is counted, as the 2 at the end of this
    // test shows.
    EXPECT_EQ(p->hitReported, 0);
    EXPECT_EQ(VpClumpGetWorld(p->idleActor->clump), nullptr);
    LookAt(144.0f, 100.0f);
    p->Update(0.1f);
    EXPECT_EQ(p->shown, 1);
    EXPECT_NE(VpClumpGetWorld(p->idleActor->clump), nullptr);
    // And can be knocked down again, its fall as long as the first.
    Truck(at.x, at.y, at.z);
    p->Update(0.1f);
    EXPECT_EQ(p->damaged, 1);
    TruckAway();
    p->Update(0.1f);
    // Still falling after one more frame: the dying animation was started afresh. Left at its end
    // from the first fall, it would finish at once.
    EXPECT_EQ(p->wrecked, 0);
    EXPECT_EQ(profile.rewardHits, 2);
}

TEST_F(People, TheDeadWhoLeftTheViewDuringTheWaitGetUpUnseenOnceItIsOver)
{
    PEOPLE *p = MakeStanding(8);
    const VnV3d at = Position(p);
    Truck(at.x, at.y, at.z);
    p->Update(0.1f);
    TruckAway();
    Run(p, 0.1f, 2.0f, [&] { return p->wrecked != 0; });
    ASSERT_EQ(p->wrecked, 1);
    LookAway();
    // While the 30 s run nothing else happens, not even the view's test.
    Run(p, 0.5f, 29.0f, [] { return false; });
    EXPECT_EQ(p->wrecked, 1);
    EXPECT_EQ(p->shown, 1);
    // Then the change of view is seen: up again, unseen.
    Run(p, 0.5f, 2.0f, [] { return false; });
    EXPECT_EQ(p->wrecked, 0);
    EXPECT_EQ(p->shown, 0);
    EXPECT_EQ(p->currentActor, p->idleActor);
    EXPECT_EQ(VpClumpGetWorld(p->idleActor->clump), nullptr);
    LookAt(144.0f, 100.0f);
    p->Update(0.1f);
    EXPECT_EQ(p->shown, 1);
    EXPECT_NE(VpClumpGetWorld(p->idleActor->clump), nullptr);
}

TEST_F(People, AShotVoicesAtOnceWithoutBloodAndAShotWhileDyingIsNotCountedTwice)
{
    PEOPLE *p = MakeStanding(9);
    p->target.Hit = 1;
    p->Update(0.1f);
    ASSERT_EQ(view.voices.size(), 1u);
    EXPECT_EQ(view.voices[0].male, 0);
    EXPECT_EQ(p->damaged, 1);
    EXPECT_EQ(profile.rewardHits, 1);
    // Played through to the end of the fall, so that blood coming late would be noticed too.
    Run(p, 0.1f, 2.0f, [&] { return p->wrecked != 0; });
    EXPECT_TRUE(BloodSources().empty());

    PEOPLE *q = MakeStanding(4);
    const VnV3d at = Position(q);
    Truck(at.x, at.y, at.z);
    q->Update(0.1f);
    EXPECT_EQ(profile.rewardHits, 2);
    // The shot lands while q is falling from the truck. Both counters stay at 2, one for p and one
    // for q, and the second voice is that of q's knock-down, so the shot adds none.
    q->target.Hit = 1;
    q->Update(0.1f);
    EXPECT_EQ(profile.rewardHits, 2);
    EXPECT_EQ(profile.hits, 2);
    EXPECT_EQ(view.voices.size(), 2u);
}

TEST_F(People, EveryHitCountsOnBothCountersAndEveryTenthRaisesTheWreckFlag)
{
    PEOPLE *p = MakeStanding(4);
    // Twenty rounds reach two raises of the flag: by whole division i / 10 is 0 up to the ninth
    // hit, 1 from the tenth and 2 at the twentieth.
    for (int32_t i = 1; i <= 20; ++i)
    {
        p->target.Hit = 1;
        p->Update(0.1f);
        EXPECT_EQ(profile.rewardHits, i);
        EXPECT_EQ(profile.hits, i);
        EXPECT_EQ(view.wreckFlags, i / 10) << i;
        // Dead, the 30 s, then a change of view brings it back.
        Run(p, 0.5f, 35.0f, [] { return false; });
        LookAway();
        p->Update(0.1f);
        LookAt(144.0f, 100.0f);
        p->Update(0.1f);
        ASSERT_EQ(p->wrecked, 0) << i;
    }
}

TEST_F(People, WithoutAProfileNothingIsCountedAndNothingBreaks)
{
    // The hook itself is null here, not a hook that returns null.
    Hooks().currentProfile = nullptr;
    PEOPLE *p = MakeStanding(4);
    p->target.Hit = 1;
    p->Update(0.1f);
    EXPECT_EQ(p->damaged, 1);
    EXPECT_EQ(profile.rewardHits, 0);
    EXPECT_EQ(view.wreckFlags, 0);
    // Without a view either.
    SetCurrentView(nullptr);
    Run(p, 0.1f, 2.0f, [] { return false; });
    EXPECT_EQ(p->wrecked, 1);
}

TEST_F(People, TheExtraMoveComesWhenTheRandomNumberIsAbove75AndIsKept)
{
    PEOPLE *p = MakeStanding(0);
    ASSERT_NE(p->otherActor, nullptr);
    // Far off, so that nothing knocks the person down during the wait.
    Truck(-5000.0f, 0.0f, -5000.0f);
    // The chances the same seed gives: the first draw above 75.
    WinSrand(7);
    int32_t chance = 1;
    while (WinRand() % 100 <= 75)
        ++chance;
    WinSrand(7);
    const float t = Run(p, 0.5f, 10.0f * float(chance) + 5.0f, [&] { return p->currentActor == p->otherActor; });
    EXPECT_EQ(p->currentActor, p->otherActor);
    EXPECT_NEAR(t, 10.0f * float(chance), 0.6f);
    // Played to its end and held there.
    Run(p, 0.5f, 30.0f, [] { return false; });
    EXPECT_EQ(p->currentActor, p->otherActor);
    EXPECT_EQ(p->otherActor->holdLast, 1);
    // Until knocked down.
    const VnV3d at = Position(p);
    Truck(at.x, at.y, at.z);
    p->Update(0.1f);
    EXPECT_EQ(p->currentActor, p->deathActor);
}

TEST_F(People, ShowingAnActorWithoutAClumpIsRefusedAndOneWithoutAnimationIsAtItsEnd)
{
    PEOPLE *p = MakeStanding(4);
    // On the stack, so it is gone when the test body ends, before TearDown destroys the scene.
    ACTOR bare(&scene);
    // The refusal must leave the actor, clump and frame as they were, since a person without a
    // frame could not be placed or updated.
    p->ShowActor(&bare);
    EXPECT_EQ(p->currentActor, p->idleActor);
    EXPECT_EQ(p->clump, p->idleActor->clump);
    EXPECT_NE(p->frame, nullptr);
    EXPECT_TRUE(Logged("an actor without a clump is not shown"));
    EXPECT_TRUE(PERSON::AtEnd(nullptr));
    EXPECT_TRUE(PERSON::AtEnd(&bare));
    EXPECT_FALSE(PERSON::AtEnd(p->deathActor));
    // A person whose dying actor could not be made still ends its death.
    delete p->deathActor;
    // Nulled after the delete, so that the updates below meet no actor instead of a dangling
    // pointer.
    p->deathActor = nullptr;
    p->target.Hit = 1;
    // No dying actor counts as one at its end, so two short frames are enough to go from the hit
    // to lying.
    p->Update(0.1f);
    p->Update(0.1f);
    EXPECT_EQ(p->wrecked, 1);
    EXPECT_EQ(p->deathDone, 1);
}

TEST_F(People, TheScenesEndLeavesNoFamilyEntryAndNoTarget)
{
    ASSERT_EQ(CreatePEOPLEs(&scene, objects.c_str()), 1);
    ASSERT_GT(g_personTargets.count, 0);
    // Taken from the middle of the 18, so the gap has to be closed and every remaining listIndex
    // must again match its place.
    delete PEOPLE::Family().data[3];
    EXPECT_EQ(PEOPLE::Family().count, 17);
    for (int32_t i = 0; i < PEOPLE::Family().count; ++i)
        EXPECT_EQ(PEOPLE::Family().data[i]->listIndex, i);
    DestroyAllObjects();
    EXPECT_EQ(PEOPLE::Family().count, 0);
    // The targets are kept in a list of their own, which has to empty along with the family; an
    // entry left there would outlive its person.
    EXPECT_EQ(g_personTargets.count, 0);
    // A pack loaded afterwards starts a clean list.
    const std::string level = Pack("Later/Objects/MGPack/", 1);
    EXPECT_EQ(CreateMGPackPEOPLEs(&scene, (level + "Later/").c_str()), 1);
    EXPECT_EQ(PEOPLE::Family().count, 1);
}
} // namespace
