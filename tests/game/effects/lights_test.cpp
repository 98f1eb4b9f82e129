// The dynamic lights: switched in and out of the world by their owner's
// flag, following its frame; a police car's beacons taken away with it;
// lights of an owner that goes; the tear-down.
#include "objects/vehicles/VehicleEffects.h"
#include "tests/game/effects/lights_support.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using lighttest::Effects;
using particletest::Place;

// Sets up a running scene with one owner frame at (5, 1, 5) for the lights to hang on. The tests
// hand AddLight the address of an int of their own; that int is the light's switch, and
// ParticleUpdateAll moves the light in or out of the world to match it.
class Lights : public Effects
{
  protected:
    void SetUp() override
    {
        Effects::SetUp();
        if (HasFatalFailure())
            return;
        Start();
        owner = VnFrameCreate();
        Place(owner, {5, 1, 5});
        // A copy of the global pointer. ParticleDestroyAll sets TheDynamicLights to null but not
        // this copy, so it must not be used after that call.
        lights = TheDynamicLights;
    }
    void TearDown() override
    {
        ParticleDestroyAll(); // the lights go before the frames they hang on
        if (owner)
            VnFrameDestroy(owner);
        // This runs ParticleDestroyAll again, and two of the tests have already called it
        // themselves, so that function has to stand repeated calls.
        Effects::TearDown();
    }
    VpLight *LightAt(int32_t i) { return lights->lights.data[i]->Light; }

    VnFrame *owner = nullptr;
    DynamicLights *lights = nullptr;
    const VnRGBAReal red = {1, 0, 0, 1};
};

TEST_F(Lights, ALightEntersAndLeavesTheWorldWithItsSwitch)
{
    int32_t beacon = 0;
    ASSERT_EQ(lights->AddLight(owner, &red, &beacon, 7), 1);
    VpLight *light = LightAt(0);
    EXPECT_EQ(VpLightGetType(light), vpLIGHTPOINT);
    EXPECT_EQ(VpLightGetFlags(light), 3);
    EXPECT_FLOAT_EQ(VpLightGetRadius(light), 15.0f);
    EXPECT_EQ(VpLightGetFrame(light), owner);
    EXPECT_EQ(lights->lights.data[0]->Switched, 1);
    // The switch is still 0, so the new light is made and framed but belongs to no world.
    EXPECT_EQ(VpLightGetWorld(light), nullptr);
    // The value 1 comes twice running, so that an update with an unchanged switch is seen to leave
    // the light where it is.
    const std::pair<int32_t, VpWorld *> steps[] = {
        {0, nullptr}, {1, scene.world}, {1, scene.world}, {0, nullptr}};
    for (const auto &[value, world] : steps)
    {
        beacon = value;
        ParticleUpdateAll(&scene, 0.02f);
        EXPECT_EQ(VpLightGetWorld(light), world) << value;
    }
    // Switched on when it is added: in the world at once.
    int32_t on = 1;
    ASSERT_EQ(lights->AddLight(owner, &red, &on, 0), 1);
    EXPECT_EQ(VpLightGetWorld(LightAt(1)), scene.world);
    EXPECT_EQ(lights->AddLight(nullptr, &red, &on, 0), 0);
}

TEST_F(Lights, APoliceCarTakesAllItsBeaconLightsAndNoOthers)
{
    LampRecord police, other;
    // A record without lights changes nothing.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(lights->AddLight(owner, &red, &other.redBeacon, 0), 1);
    RemoveObjectLights(&police);
    EXPECT_EQ(lights->lights.count, 2);
    // More lights than a byte counts.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(lights->AddLight(owner, &red, i % 2 ? &police.redBeacon : &police.blueBeacon, 0),
                  1);
    // With both switches on, the update puts the 300 police lights into the world, so the removal
    // below has to deal with lights in use.
    police.redBeacon = police.blueBeacon = 1;
    ParticleUpdateAll(&scene, 0.02f);
    ASSERT_EQ(lights->lights.count, 302);
    FillEffectHooks(Hooks());
    EffectRemoveObjectLights(&police);
    ASSERT_EQ(lights->lights.count, 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(lights->lights.data[i]->Switch, &other.redBeacon);
}

TEST_F(Lights, AnOwnerThatGoesTakesTheLightsOnItsFrames)
{
    VnFrame *lamp = VnFrameCreate();
    // The light hangs on a child of the owner, so forgetting the owner has to reach the frames
    // below it as well.
    VnFrameAddChild(owner, lamp);
    VnFrame *stranger = VnFrameCreate();
    int32_t on = 1;
    ASSERT_EQ(lights->AddLight(lamp, &red, &on, 0), 1);
    ASSERT_EQ(lights->AddLight(stranger, &red, &on, 0), 1);
    EffectsForgetOwner(owner);
    ASSERT_EQ(lights->lights.count, 1);
    EXPECT_EQ(VpLightGetFrame(LightAt(0)), stranger);
    ParticleDestroyAll();
    VnFrameDestroy(stranger);
}

TEST_F(Lights, TheTearDownTakesEveryLightOutOfTheWorldInOrder)
{
    int32_t on = 1, off = 0;
    // One light in the world and one outside it, so the tear-down meets both cases.
    ASSERT_EQ(lights->AddLight(owner, &red, &on, 0), 1);
    ASSERT_EQ(lights->AddLight(owner, &red, &off, 0), 1);
    VpWorld *world = scene.world;
    ParticleDestroyAll();
    EXPECT_EQ(TheDynamicLights, nullptr);
    // No light is left in the world's lists.
    EXPECT_TRUE(vnLinkListEmpty(&world->lightList)) << "a light stayed in the world";
    const std::string log = ReadLog();
    // A search that fails gives npos, the largest size_t. A missing message therefore breaks one
    // of the comparisons below, except for the last message, which is checked on its own.
    const size_t removing = log.find("Removing light from world"),
                 removed = log.find("Light removed successfully"),
                 nulling = log.find("NULLing frame"),
                 second = log.find("NULLing frame", nulling + 1),
                 done = log.find("Dynamic light destroy complete");
    ASSERT_NE(removing, std::string::npos);
    EXPECT_LT(removing, removed);
    EXPECT_LT(removed, nulling);
    EXPECT_LT(nulling, second);
    EXPECT_LT(second, done);
    EXPECT_NE(done, std::string::npos);
}
} // namespace
