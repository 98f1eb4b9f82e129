// The coronas: the traffic-light cycle, the fade by distance and angle, the
// level's and the vehicles' corona words, the world and model tests that
// hide a corona, and the forgetting of an owner's coronas.
#include <cmath>
#include <string>
#include <vector>

#include "effects/Coronas.h"
#include "effects/ParticleSource.h"
#include "tests/game/effects/lights_support.h"
#include "tests/vnsdk/collision_world.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using lighttest::Place;

// A box of half-size h about the frame's origin as triangles.
std::vector<colltest::Tri> BoxTris(float h)
{
    // Three axes, two sides and two triangles a side make 12 triangles.
    std::vector<colltest::Tri> t;
    const float s[2] = {-h, h};
    for (int axis = 0; axis < 3; ++axis)
        for (float side : s)
        {
            // Puts a point on the face: the face's axis takes side and the next two axes, in
            // cyclic order, take a and b. For axis 2 that is z = side, x = a, y = b. It indexes
            // from x, so x, y and z must lie next to each other.
            auto p = [&](float a, float b) {
                VnV3d v;
                (&v.x)[axis] = side;
                (&v.x)[(axis + 1) % 3] = a;
                (&v.x)[(axis + 2) % 3] = b;
                return v;
            };
            // Wound outwards on either side.
            if (side > 0)
            {
                // For axis 2 the corners run (-h,-h), (h,-h), (h,h), anticlockwise seen from +z,
                // so the normal points to +z. The other side swaps the last two corners of each
                // triangle.
                t.push_back({{p(-h, -h), p(h, -h), p(h, h)}});
                t.push_back({{p(-h, -h), p(h, h), p(-h, h)}});
            }
            else
            {
                t.push_back({{p(-h, -h), p(h, h), p(h, -h)}});
                t.push_back({{p(-h, -h), p(-h, h), p(h, h)}});
            }
        }
    return t;
}

// The fixture starts the effects with the corona textures in place and the camera looking along
// +z. Tests build clumps with Clump or World, drive UpdateCoronas by hand and read the results
// from the corona lists.
class Coronae : public lighttest::Effects
{
  protected:
    void SetUp() override
    {
        lighttest::Effects::SetUp();
        // A fatal assertion in the base set-up only leaves that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure())
            return;
        // Written before Start, so the textures are already there when the effects come up.
        WriteTextures({"corona", "coronam"});
        Start();
        if (HasFatalFailure())
            return;
        ASSERT_NE(TheCoronas, nullptr);
        coronas = TheCoronas;
        Look({0, 0, 1});
    }
    // The clumps go before the base tears the effects and the scene down, since each must first
    // leave the world and the corona lists.
    void TearDown() override
    {
        for (VpClump *c : clumps)
        {
            // A clump still in the world is taken out first, or the world would go on listing a
            // destroyed one.
            if (VpClumpGetWorld(c))
                VpWorldRemoveClump(VpClumpGetWorld(c), c);
            // World names the clump as owner unless given another, so this drops coronas that
            // point at its atomics. TheCoronas is null if the set-up stopped early.
            TheCoronas ? TheCoronas->ForgetOwner(c) : void();
            VpClumpDestroy(c);
        }
        lighttest::Effects::TearDown();
    }
    // A clump whose atomics are boxes at the places, their geometries'
    // user data the given strings (an empty list: none).
    VpClump *Clump(const std::vector<std::pair<VnV3d, std::vector<std::string>>> &atomics, bool inWorld = false)
    {
        VpClump *clump = VpClumpCreate();
        VnFrame *root = VnFrameCreate();
        VpClumpSetFrame(clump, root);
        // Added in reverse: the clump lists the last added first.
        for (size_t k = atomics.size(); k-- > 0;)
        {
            VnFrame *f = VnFrameCreate();
            VnFrameAddChild(root, f);
            Place(f, atomics[k].first);
            VpGeometry *g = colltest::GeometryOf(BoxTris(0.2f));
            const std::vector<std::string> &strings = atomics[k].second;
            // The strings are attached to the geometry, not to the frame or the atomic; with an
            // empty list the geometry gets no array at all.
            if (!strings.empty())
            {
                const VnInt32 i = VpUserDataAddArray(vpUSERDATAGEOMETRY, g, "user", vpUSERDATASTRING,
                                                     VnInt32(strings.size()));
                VpUserDataArray *a = VpUserDataGetArray(vpUSERDATAGEOMETRY, g, i);
                for (size_t s = 0; s < strings.size(); ++s)
                    VpUserDataArraySetString(a, VnInt32(s), strings[s].c_str());
            }
            VpAtomic *atomic = VpAtomicCreate();
            VpAtomicSetFrame(atomic, f);
            VpAtomicSetGeometry(atomic, g, 0);
            // The atomic goes on using the geometry, so this gives up only the hold taken here.
            VpGeometryDestroy(g);
            VpAtomicSetFlags(atomic, vpATOMICCOLLISIONTEST | vpATOMICRENDER);
            VpClumpAddAtomic(clump, atomic);
        }
        // The frames were placed after being linked, so their matrices are brought up to date
        // before the clump enters the world.
        VnFrameUpdateObjects(root);
        if (inWorld)
            VpWorldAddClump(scene.world, clump);
        clumps.push_back(clump);
        return clump;
    }
    // Returns the atomic at index k of the list given to Clump, or null past the end. The indices
    // agree because Clump adds its atomics in reverse.
    VpAtomic *AtomicAt(VpClump *clump, int k)
    {
        std::vector<VpAtomic *> all;
        VpClumpForAllAtomics(
            clump,
            [](VpAtomic *a, void *d) -> VpAtomic * {
                static_cast<std::vector<VpAtomic *> *>(d)->push_back(a);
                return a;
            },
            &all);
        return k < int(all.size()) ? all[size_t(k)] : nullptr;
    }
    // A world corona on a fresh one-atomic clump at p.
    Corona *World(VnV3d p, const char *name, const char *group, const void *owner = nullptr, bool inWorld = false)
    {
        VpClump *c = Clump({{p, {}}}, inWorld);
        // The count before the call tells where the new corona went: if the object list grew, it
        // is the entry at the old count; otherwise it is looked for in the groups by its atomic.
        const int32_t count = coronas->ObjectCoronas.count;
        EXPECT_EQ(coronas->CreateWorldCoronas(AtomicAt(c, 0), &shown, name, group, owner ? owner : c), 1);
        if (coronas->ObjectCoronas.count > count)
            return coronas->ObjectCoronas.data[count];
        for (PtrArray<Corona *> &g : coronas->Groups)
            for (int32_t i = 0; i < g.count; ++i)
                if (g.data[i]->Atomic == AtomicAt(c, 0))
                    return g.data[i];
        return nullptr;
    }
    // Gives the index of the group holding the corona, or -1 for one that is in no group.
    int GroupOf(const Corona *c)
    {
        for (int g = 0; g < 8; ++g)
            for (int32_t i = 0; i < coronas->Groups[g].count; ++i)
                if (coronas->Groups[g].data[i] == c)
                    return g;
        return -1;
    }

    Coronas *coronas = nullptr;
    // TearDown destroys every clump listed here, so a test that destroys one itself must also
    // erase it from the list.
    std::vector<VpClump *> clumps;
    // World passes this variable's address and the coronas keep it, so setting it to 0 hides them
    // at the next update.
    int32_t shown = 1;
};

TEST_F(Coronae, TheTrafficLightsRunTheirFortySecondCycle)
{
    struct Case
    {
        float T;
        std::vector<int> on;
    };
    // T is the time left and counts down from 40: 22 is 18 s into the cycle, 19 is 21 s in. Group
    // 0 holds the a reds, 1 the b reds and 4 the a greens, so the reds change over between those
    // two cases.
    const Case cases[] = {{30, {0, 5}}, {22, {0, 3}}, {19, {1, 4}}, {2, {1, 2}}};
    for (const Case &c : cases)
    {
        int32_t on[8] = {};
        Coronas::CycleGroups(c.T, 40.0f, on);
        std::vector<int> got;
        // CycleGroups takes eight flags, but just the first six are compared here.
        for (int g = 0; g < 6; ++g)
            if (on[g])
                got.push_back(g);
        EXPECT_EQ(got, c.on) << "T = " << c.T;
    }
    // Driven by the update: 21 s in the b reds and the a greens show, and
    // the cycle starts again at 40 s when it runs out.
    World({0, 5, 20}, "corona green", "greena");
    for (int i = 0; i < 21; ++i)
        coronas->UpdateCoronas(1.0f);
    // 40 - 21 = 19 seconds left.
    EXPECT_FLOAT_EQ(coronas->CycleTime, 19.0f);
    EXPECT_TRUE(coronas->GroupOn[1] && coronas->GroupOn[4] && !coronas->GroupOn[0] && !coronas->GroupOn[5]);
    for (int i = 0; i < 19; ++i)
        coronas->UpdateCoronas(1.0f);
    // The 19 further steps bring the time to 0, where it starts again at 40 and group 0 is back
    // on.
    EXPECT_FLOAT_EQ(coronas->CycleTime, 40.0f);
    EXPECT_TRUE(coronas->GroupOn[0] && coronas->GroupOn[5]);
}

TEST_F(Coronae, AnObjectCoronaFadesWithDistanceAndAHeadLightWithTheAngle)
{
    // Facing 1 shines for a negative second argument and 255 for a positive one, each dark at or
    // near the side; with 0 the angle does not matter.
    EXPECT_NEAR(Coronas::FacingIntensity(1, -1.0f), 0.6666667f, 1e-6f);
    EXPECT_FLOAT_EQ(Coronas::FacingIntensity(1, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Coronas::FacingIntensity(255, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(Coronas::FacingIntensity(255, 0.25f), 0.0f);
    EXPECT_FLOAT_EQ(Coronas::FacingIntensity(0, -1.0f), 1.0f);

    // One lies inside the 50 unit range and one just beyond it. At 30 the fade is 1 - 30 / 50 =
    // 0.4; at 51 nothing is left.
    Corona *near = World({0, 5, 30}, "corona blue", nullptr);
    Corona *far = World({0, 5, 51}, "corona blue", nullptr);
    ASSERT_TRUE(near && far);
    // A step of zero works out visibility without moving the light cycle on.
    coronas->UpdateCoronas(0.0f);
    EXPECT_NEAR(near->Fade, 0.4f, 1e-5f);
    EXPECT_EQ(near->Visible, 1);
    EXPECT_EQ(far->Visible, 0);
    // Switched off by its owner's shown flag.
    shown = 0;
    coronas->UpdateCoronas(0.0f);
    EXPECT_EQ(near->Visible, 0);
}

TEST_F(Coronae, WithoutAnObjectCoronaNothingIsDrawnGroupedOnesIncluded)
{
    Corona *lamp = World({0, 5, 10}, "corona lamp", "cluster");
    ASSERT_NE(lamp, nullptr);
    coronas->UpdateCoronas(0.1f);
    // The update marks the grouped lamp visible, yet Render draws nothing while ObjectCoronas is
    // empty.
    EXPECT_EQ(lamp->Visible, 1);
    coronas->Render();
    EXPECT_EQ(coronas->drawnLast, 0);
    World({0, 5, 12}, "corona blue", nullptr);
    coronas->UpdateCoronas(0.1f);
    coronas->Render();
    // The blue corona has no group word and so fills the object list; now both it and the lamp are
    // drawn.
    EXPECT_EQ(coronas->drawnLast, 2);
}

TEST_F(Coronae, TheLevelsCoronaWordsChooseColourGroupAndSize)
{
    Corona *lamp = World({0, 5, 10}, "corona lamp", "cluster");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(GroupOf(lamp), 6);
    EXPECT_EQ(std::vector<int>(lamp->Colour, lamp->Colour + 4), (std::vector<int>{127, 127, 0, 127}));
    EXPECT_FLOAT_EQ(lamp->Size, 2.0f);
    EXPECT_FLOAT_EQ(lamp->Brightness, 0.5f);
    EXPECT_FLOAT_EQ(lamp->Jitter, 0.5f);
    EXPECT_EQ(coronas->GroupOn[6], 1);
    // A lamp corona also makes a fixed particle source. Its alive pointer is the corona's own
    // Visible, so the source follows whether the corona is seen.
    ASSERT_EQ(FixedSources.count, 1);
    EXPECT_EQ(FixedSources.data[0]->type, 36);
    EXPECT_EQ(FixedSources.data[0]->alive, &lamp->Visible);
    lighttest::ExpectNear(FixedSources.data[0]->position, {0, 5, 10}, 1e-5f, "lamp source");

    Corona *red = World({0, 5, 10}, "corona red", "reda");
    EXPECT_EQ(GroupOf(red), 0);
    // A grouped corona is switched by its group's lamp flag, which the cycle drives, while the
    // ungrouped yellow below is always on and depends only on its owner's shown flag.
    EXPECT_EQ(red->Switch, &coronas->LampFlags[0]);
    Corona *redb = World({0, 5, 10}, "corona red", "redb");
    EXPECT_EQ(GroupOf(redb), 1);
    Corona *invisible = World({0, 5, 10}, "corona green", "invis");
    EXPECT_EQ(GroupOf(invisible), 7);
    Corona *yellow = World({0, 5, 10}, "corona yellow", nullptr);
    EXPECT_EQ(GroupOf(yellow), -1);
    EXPECT_EQ(yellow->Switch, &ParticleAlwaysOn);
    EXPECT_EQ(yellow->Switch2, &shown);
    Corona *green = World({0, 5, 10}, "corona green", nullptr);
    EXPECT_EQ(GroupOf(green), -1);
    // Every grouped one and the ungrouped green count.
    EXPECT_EQ(coronas->GroupCount, 5);
    EXPECT_TRUE(Logged("Creating yellow"));

    // A group-7 corona skips the world test: seen through the floor.
    Corona *under = World({0, -2, 20}, "corona blue", "invis");
    // The same place and colour as the one before, with only the group word changed, so the floor
    // alone accounts for the different result.
    Corona *underToo = World({0, -2, 20}, "corona blue", "lights");
    coronas->UpdateCoronas(0.0f);
    EXPECT_EQ(under->Visible, 1);
    EXPECT_EQ(underToo->Visible, 0);
}

// The word comes back as stored, capitals included, and an entry the array does not hold gives
// null.
TEST_F(Coronae, TheGroupWordIsTheStringAfterTheEntryInItsFramesArray)
{
    VpClump *c = Clump({{{0, 5, 10}, {}}});
    VnFrame *f = VpAtomicGetFrame(AtomicAt(c, 0));
    const VnInt32 i = VpUserDataAddArray(vpUSERDATAFRAME, f, "name", vpUSERDATASTRING, 2);
    VpUserDataArray *a = VnFrameGetUserDataArray(f, i);
    VpUserDataArraySetString(a, 0, "corona red");
    VpUserDataArraySetString(a, 1, "RedB");
    EXPECT_STREQ(CoronaGroupWord(AtomicAt(c, 0), "corona red"), "RedB");
    EXPECT_EQ(CoronaGroupWord(AtomicAt(c, 0), "corona green"), nullptr);
}

TEST_F(Coronae, AVehiclesLampAtomicsMakeItsCoronasLightsAndExhaust)
{
    // The coronas, the light and the exhaust keep pointers into this record and to rpm and
    // shownFlag, so these must outlive every update that reads them.
    LampRecord lamps;
    float rpm = 700.0f;
    int32_t shownFlag = 1;
    lamps.engineRPM = &rpm;
    lamps.shown = &shownFlag;
    // Three strings per lamp part, the name first; the two-string atomic further down is logged as
    // having no string data.
    auto strings = [](const char *n) { return std::vector<std::string>{n, "0", "0"}; };
    VpClump *car = Clump({{{0, 5, 10}, strings("headcorona")}, // first: never examined
                          {{0, 5, 10}, strings("headcorona")},
                          {{0, 5, 10}, strings("fogcorona")},
                          {{0, 5, 10}, strings("brakecorona")},
                          {{0, 5, 10}, strings("redcorona")},
                          {{0, 5, 10}, strings("Exhaust")},
                          {{0, 5, 10}, strings("turbolf")},
                          {{0, 5, 10}, strings("greencorona")},
                          {{0, 5, 10}, {}}, // ends the scan
                          {{0, 5, 10}, strings("reversecorona")}});
    scene.night = 0;
    EXPECT_EQ(coronas->CoronaCreate(car, &lamps), 1);
    // By day: brake and red only; the red beacon's light, the exhaust.
    ASSERT_EQ(coronas->ObjectCoronas.count, 2);
    EXPECT_EQ(coronas->ObjectCoronas.data[0]->Facing, 255);
    EXPECT_EQ(coronas->ObjectCoronas.data[0]->Switch, &lamps.brake);
    EXPECT_EQ(coronas->ObjectCoronas.data[1]->Switch, &lamps.redBeacon);
    EXPECT_EQ(coronas->ObjectCoronas.data[1]->Switch2, &shownFlag);
    // The key is the frame of the lamp's own atomic, which is what RemoveCoronas is given when a
    // part breaks off.
    EXPECT_EQ(coronas->ObjectCoronas.data[1]->Key, VpAtomicGetFrame(AtomicAt(car, 4)));
    ASSERT_EQ(TheDynamicLights->lights.count, 1);
    EXPECT_EQ(TheDynamicLights->lights.data[0]->Switch, &lamps.redBeacon);
    // The clump has both an Exhaust and a turbolf atomic, yet a single source is expected.
    ASSERT_EQ(AttachedSources.count, 1);
    const ParticleSource *exhaust = AttachedSources.data[0];
    EXPECT_EQ(exhaust->type, 39);
    EXPECT_EQ(exhaust->amount, &rpm);
    EXPECT_EQ(exhaust->kindA, 40);
    EXPECT_EQ(exhaust->kindB, 47);
    EXPECT_EQ(exhaust->switchA, &lamps.idle);
    EXPECT_EQ(exhaust->switchB, &lamps.boostActive);
    EXPECT_FLOAT_EQ(exhaust->value, kSourceNoValue);
    EXPECT_TRUE(Logged("CoronaCreate"));
    EXPECT_TRUE(Logged("Adding Atomic redcorona (red) to corona list"));
    // A green corona is a level word, not a vehicle lamp: it is logged and makes nothing.
    EXPECT_TRUE(Logged("Invalid corona atomic : greencorona"));
    EXPECT_TRUE(Logged("No User Data Array"));

    // At night the head and fog lights too; a lamp part broken off takes its
    // corona; the vehicle's forgetting takes the rest with its light and
    // exhaust.
    VpClump *night = Clump({{{0, 5, 10}, strings("x")}, {{0, 5, 10}, strings("headcorona")},
                            {{0, 5, 10}, strings("fogcorona")}, {{0, 5, 10}, {"only", "two"}}});
    // In the night clump the "x" atomic fills the first place, which the scan skips, so the head
    // light at index 1 is examined.
    scene.night = 1;
    coronas->CoronaCreate(night, &lamps);
    // The car's two plus the night clump's head and fog lights.
    EXPECT_EQ(coronas->ObjectCoronas.count, 4);
    EXPECT_EQ(coronas->ObjectCoronas.data[2]->Facing, 1);
    EXPECT_TRUE(Logged("No String Data"));
    EXPECT_EQ(coronas->RemoveCoronas(VpAtomicGetFrame(AtomicAt(night, 1)), 0), 1);
    // A second call with the same frame finds nothing more, so removing a part twice does no harm.
    EXPECT_EQ(coronas->RemoveCoronas(VpAtomicGetFrame(AtomicAt(night, 1)), 0), 0);
    EXPECT_EQ(coronas->ObjectCoronas.count, 3);
    // (The vehicles forget by their object; its model frame stands in.)
    EffectsForgetOwner(VpClumpGetFrame(car));
    // Brake and red went with the car, leaving the night clump's fog light.
    EXPECT_EQ(coronas->ObjectCoronas.count, 1);
    EXPECT_EQ(TheDynamicLights->lights.count, 0);
    EXPECT_EQ(AttachedSources.count, 0);
}

TEST_F(Coronae, TheWorldOrAModelBetweenHidesACoronaItsOwnAtomicDoesNot)
{
    LampRecord lamps;
    auto strings = [](const char *n) { return std::vector<std::string>{n, "0", "0"}; };
    // A beacon 10 ahead, its own atomic in the world around it.
    VpClump *car = Clump({{{0, 5, 10}, strings("body")}, {{0, 5, 10}, strings("bluecorona")}}, true);
    // Beacon coronas are switched by the record, so the flag must be on before visibility can be
    // tested.
    lamps.blueBeacon = 1;
    coronas->CoronaCreate(car, &lamps);
    ASSERT_EQ(coronas->ObjectCoronas.count, 1);
    Corona *beacon = coronas->ObjectCoronas.data[0];
    coronas->UpdateCoronas(0.0f);
    // Both boxes of the beacon's clump surround it, their near faces at z = 9.8, and still it
    // shows.
    EXPECT_EQ(beacon->Visible, 1);
    // A model halfway.
    Clump({{{0, 5, 5}, {}}}, true);
    coronas->UpdateCoronas(0.0f);
    EXPECT_EQ(beacon->Visible, 0);
    // The floor between: the camera above, the beacon below it.
    Place(VpClumpGetFrame(car), {0, -10, 0});
    // The move puts the beacon at {0, -5, 10}. The line to it from height 5 passes z = 5 at height
    // 0, well below the box left halfway, so it is the floor that hides it.
    coronas->UpdateCoronas(0.0f);
    EXPECT_EQ(beacon->Visible, 0);
}

TEST_F(Coronae, ALevelCoronaKeepsItsPlaceAndGoesWithItsOwner)
{
    // An owner is known only by its address, so a plain local will do.
    int owner = 0;
    Corona *blue = World({0, 5, 10}, "corona blue", nullptr, &owner);
    Corona *lamp = World({0, 5, 12}, "corona lamp", "cluster", &owner);
    ASSERT_TRUE(blue && lamp);
    EXPECT_EQ(blue->Fixed, 1);
    // Its model gone, the corona reads nothing through its atomic.
    VpClump *model = clumps.front();
    // The front clump is the blue corona's, as World made it first. It was never put in the world,
    // so it can be destroyed directly.
    VpClumpDestroy(model);
    // Erased so that TearDown does not destroy it a second time.
    clumps.erase(clumps.begin());
    coronas->UpdateCoronas(0.0f);
    lighttest::ExpectNear(blue->Position, {0, 5, 10}, 1e-5f, "fixed");
    EffectsForgetOwner(&owner);
    // One call clears the owner's coronas from the object list and from the groups, and takes the
    // lamp's particle source with them.
    EXPECT_EQ(coronas->ObjectCoronas.count, 0);
    EXPECT_EQ(coronas->Groups[6].count, 0);
    EXPECT_EQ(coronas->GroupCount, 0);
    EXPECT_EQ(FixedSources.count, 0);
}
} // namespace
