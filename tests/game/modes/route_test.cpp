// The delivery route: the kind table row by row with its folders, the
// lens flare's direction, the produce trailer's drops, the clocks, the fee
// and the settlement with the profile's writes, the drop reports it takes
// and the ones it ignores, the beer doors, the retries and the pause
// restart, the ticket, the cargo gauge and the set-ups that cannot run.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "framework/Scene.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "modes/Route.h"
#include "objects/triggers/Delivery.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "tests/game/modes/game_mode_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/world/baclump.h"

namespace
{
// Drives a delivery route by hand and checks what it leaves in the mode, the profile and the log.
// The kind comes from g_jobNumber, which must be set before OnActivate; some tests activate the
// mode on the fixture's level, others call its steps on a bare mode. Control then follows the job:
// a trigger report starts the unloading, the unloading pays and stamps, the tests end the stamp
// themselves through StampEnded, and Space answers the prompt that follows. g_flare receives the
// lens flare's direction, since a lambda without captures can reach a global but not a test's
// locals.
float g_flare[3] = {0.0f, 0.0f, 0.0f};

// Exposes the protected steps.
class TestRoute : public ROUTE
{
  public:
    TestRoute() : ROUTE(g_manager, 0, 10) {}
    using ROUTE::Settle;
    using ROUTE::StampEnded;
    using ROUTE::TakeCargoOff;
    using ROUTE::AfterSceneUpdate;
};

// Holds one mode per test. A test may skip Activated and build a bare TestRoute, which is enough
// for the clocks, prompts and settlement because these need no truck or trailer.
class RouteTest : public gamemodetest::JobLevel
{
  protected:
    RouteTest() : JobLevel(kRouteSeafood, 4, "RT") {}
    // Clearing the pointer makes a second call harmless, as it does for a test that has already
    // deleted its mode and cleared the pointer itself.
    void ReleaseMode() override
    {
        delete mode;
        mode = nullptr;
    }
    // The kind is stored first because activation looks it up. The check is an EXPECT, since an
    // ASSERT cannot be used in a function that returns a value; the mode is therefore returned
    // even when activation failed.
    TestRoute *Activated(int32_t kind)
    {
        g_jobNumber = kind;
        mode = new TestRoute();
        EXPECT_EQ(mode->OnActivate(), 1) << ReadLog();
        return mode;
    }
    // Sends the press (state 1) and then the release (state 2), so a prompt is answered whichever
    // of the two it acts on.
    void Space()
    {
        mode->OnKey(kSpaceKey, 1);
        mode->OnKey(kSpaceKey, 2);
    }
    TestRoute *mode = nullptr;
};

TEST(RouteTable, EachKindsRowAndItsFolders)
{
    // The expected values are written out again instead of being read from kRouteKinds, so a
    // changed table row fails here. The row's position is the kind's number.
    const struct
    {
        const char *level, *objects, *truck, *trailer, *sky;
        int32_t weather;
        float offset, delay, direction, strength, fetch, route;
    } rows[kRouteKindCount] = {
        {"Level4", "Beer", "Tex", "Beer", "skybox3", 0, -1.3f, 0.0f, 0.0f, 0.5f, 240.0f, 1200.0f},
        {"Level4", "Produce", "Cabover", "Produce3", "skybox6", 1, -1.3f, 0.0f, 1.0f, 0.25f, 120.0f, 600.0f},
        {"Level4", "Seafood", "Zandor", "Box", "skybox5", 0, -1.5f, 0.0f, 0.0f, 0.5f, 120.0f, 600.0f},
        {"Level4", "Hotdog", "Truck", "Canvas", "skybox6", 1, -1.3f, 420.0f, 0.0f, 0.5f, 120.0f, 600.0f},
        {"Level3", "Construction", "Swan", "Flat2", "skybox7", 1, -1.7f, 0.0f, 1.0f, 0.5f, 120.0f, 600.0f},
    };
    for (int32_t k = 0; k < kRouteKindCount; ++k)
    {
        SCOPED_TRACE(k);
        const RouteKindRow &r = kRouteKinds[k];
        EXPECT_STREQ(r.level, rows[k].level);
        EXPECT_STREQ(r.objects, rows[k].objects);
        EXPECT_STREQ(r.truck, rows[k].truck);
        EXPECT_STREQ(r.trailer, rows[k].trailer);
        EXPECT_STREQ(r.skybox, rows[k].sky);
        EXPECT_EQ(r.weather, rows[k].weather);
        EXPECT_FLOAT_EQ(r.driverOffset, rows[k].offset);
        EXPECT_FLOAT_EQ(r.rainDelay, rows[k].delay);
        EXPECT_FLOAT_EQ(r.rainDirection, rows[k].direction);
        EXPECT_FLOAT_EQ(r.weatherStrength, rows[k].strength);
        EXPECT_FLOAT_EQ(r.fetchSeconds, rows[k].fetch);
        EXPECT_FLOAT_EQ(r.routeSeconds, rows[k].route);
        RoutePaths p;
        ASSERT_TRUE(FormRoutePaths(k, 0, 0, "L", "M", &p));
        EXPECT_EQ(std::string(p.level), std::string("L\\") + rows[k].level + "\\");
        EXPECT_EQ(std::string(p.objects), std::string(p.level) + "Objects\\" + rows[k].objects + "\\");
        EXPECT_EQ(std::string(p.truck), std::string("M\\Trucks\\") + rows[k].truck);
        EXPECT_EQ(std::string(p.trailer), std::string("M\\Trailers\\") + rows[k].trailer);
    }
    EXPECT_STREQ(RouteBriefing(3)[0], "Follow arrow to deliver Hot Dogs");
    // Index 9 lies past the five kinds and still yields a text, that of the building supplies, so
    // a caller gets no null line.
    EXPECT_STREQ(RouteBriefing(9)[0], "Follow arrow to deliver Building Supplies");
}

TEST(RouteTable, TheWitnessFolderNeedsTheSecondSetAndNewspaperOneAndSeafoodHasNone)
{
    // Beer is tried with both switches and with each one alone: only 1 and 1 together select
    // Beer2. Seafood has both on and keeps its plain folder.
    const struct
    {
        int32_t kind, second, newspaper;
        const char *objects;
    } cases[] = {
        {0, 1, 1, "L\\Level4\\Objects\\Beer2\\"},    {0, 1, 0, "L\\Level4\\Objects\\Beer\\"},
        {0, 0, 1, "L\\Level4\\Objects\\Beer\\"},     {2, 1, 1, "L\\Level4\\Objects\\Seafood\\"},
        {3, 1, 1, "L\\Level4\\Objects\\HotDog2\\"},  {4, 1, 1, "L\\Level3\\Objects\\Construction2\\"},
    };
    for (const auto &c : cases)
    {
        RoutePaths p;
        ASSERT_TRUE(FormRoutePaths(c.kind, c.second, c.newspaper, "L", "M", &p));
        EXPECT_STREQ(p.objects, c.objects);
    }
    RoutePaths p;
    // Kinds run from 0 to 4, so the values just outside on both sides are refused.
    EXPECT_FALSE(FormRoutePaths(-1, 0, 0, "L", "M", &p));
    EXPECT_FALSE(FormRoutePaths(5, 0, 0, "L", "M", &p));
    // 400 characters do not fit the path buffer; the function reports failure instead of handing
    // back a shortened path.
    const std::string longFolder(400, 'x');
    EXPECT_FALSE(FormRoutePaths(0, 0, 0, longFolder.c_str(), "M", &p));
}

TEST(RouteTable, CoronaDirectionNegatesTheUnitVectorAndAZeroOneTakesTheDefaults)
{
    float d[3];
    // The length is 2, so the unit vector is (1, 0, 0) and its negation starts with -1.
    CoronaDirection("2.0", "0", "0", d);
    EXPECT_FLOAT_EQ(d[0], -1.0f);
    EXPECT_FLOAT_EQ(d[1], 0.0f);
    // Three spellings of zero give a vector of length 0, which cannot be normalised. The result
    // then has the proportions 1 to 0.30, divided by n, about 1.044: roughly 0.958 and 0.287.
    CoronaDirection("0", "0.0", "-0", d);
    const float n = std::sqrt(1.0f + 0.09f);
    EXPECT_FLOAT_EQ(d[0], 1.0f / n);
    EXPECT_FLOAT_EQ(d[1], 0.30f / n);
    // Text without a number, a null pointer and an empty string must still give finite numbers; a
    // division by a zero length would show up here as NaN or infinity.
    CoronaDirection("abc", nullptr, "", d);
    EXPECT_TRUE(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]));
}

TEST(RouteTable, ProduceDropsMoneyAndTheProfilesWholeDollars)
{
    // Each first index is the sum of the counts before it: 4 + 4 + 4 = 12 starts the fourth drop,
    // 12 + 5 = 17 the fifth, and the last one ends at crate 21.
    const int32_t first[5] = {0, 4, 8, 12, 17}, count[5] = {4, 4, 4, 5, 5};
    for (int32_t s = 0; s < 5; ++s)
    {
        int32_t f = -1, c = -1;
        Produce3Items(s, &f, &c);
        EXPECT_EQ(f, first[s]);
        EXPECT_EQ(c, count[s]);
    }
    int32_t f = -1, c = -1;
    // There are five drops, so stop 5 and stop 100 get a count of 0, which makes a loop over the
    // crates do nothing.
    Produce3Items(5, &f, &c);
    EXPECT_EQ(c, 0);
    Produce3Items(100, &f, &c);
    EXPECT_EQ(c, 0);
    // The fee's fraction is cut at the settlement only.
    EXPECT_FLOAT_EQ(SettleMoney(2200.0f, 300.0f), 1300.0f);
    // The settlement adds the whole part of the fee and takes off 1200: 2200.75 + 300 - 1200 =
    // 1300.75. The money's own fraction survives this step.
    EXPECT_FLOAT_EQ(SettleMoney(2200.75f, 300.9f), 1300.75f);
    // The balance may go below zero: 100 + 300 - 1200 = -800.
    EXPECT_FLOAT_EQ(SettleMoney(100.0f, 300.0f), -800.0f);
    EXPECT_EQ(ProfileMoney(1300.9f), 1300);
    // The cut goes toward zero, so -5.5 becomes -5 and not -6. Values beyond the integer range
    // stop at its ends and NaN becomes 0, because converting such a float directly is undefined in
    // C++.
    EXPECT_EQ(ProfileMoney(-5.5f), -5);
    EXPECT_EQ(ProfileMoney(1.0e12f), INT_MAX);
    EXPECT_EQ(ProfileMoney(-1.0e12f), INT_MIN);
    EXPECT_EQ(ProfileMoney(NAN), 0);
}

TEST_F(RouteTest, ClocksOfEachStageAndKind)
{
    // No activation is needed: ShowObjective takes the kind from g_jobNumber at the call, so one
    // mode can go through all kinds.
    mode = new TestRoute();
    for (int32_t kind = 0; kind < kRouteKindCount; ++kind)
    {
        g_jobNumber = kind;
        mode->ShowObjective(kFetchTrailerStage);
        EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), kind == 0 ? 240.0 : 120.0);
        EXPECT_EQ(mode->objectiveActive, 1u);
        // Stage 0 opens the deliveries and replaces the fetch time with the time for the whole
        // route.
        mode->ShowObjective(0);
        EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), kind == 0 ? 1200.0 : 600.0);
        // Later drops keep the running clock.
        mode->stageClock.Set(77.0);
        mode->ShowObjective(2);
        EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 77.0);
        EXPECT_EQ(mode->objectiveStage, 2);
    }
}

TEST_F(RouteTest, ActivationBuildsTheSeafoodRouteWithItsFiveDropsAndTheTrailerAtItsPoint)
{
    // Must be installed before the activation, which is when the flare starts. sizeof covers the
    // whole array because g_flare is an array and not a pointer.
    VehicleEffectTable().startLensFlare = [](const float d[3]) { std::memcpy(g_flare, d, sizeof g_flare); };
    Activated(kRouteSeafood);
    EXPECT_TRUE(Logged("Starting Game\n"));
    EXPECT_STREQ(mode->name, "ROUTE");
    EXPECT_FLOAT_EQ(mode->fee, 300.0f);
    EXPECT_FLOAT_EQ(mode->money, 1000.0f);
    EXPECT_FLOAT_EQ(mode->driverOffset, -1.5f);
    EXPECT_EQ(mode->inputBlocked, 1u);
    EXPECT_EQ(mode->objectiveStage, -1);
    EXPECT_EQ(DELIVERY::Store().Count(), 5);
    EXPECT_NE(std::string(ObjectsFolder).find("Objects\\Seafood\\"), std::string::npos);
    ASSERT_NE(mode->trailers[0], nullptr);
    EXPECT_TRUE(Logged("Trailer Start "));
    // The flare started toward the sun of Level.dat: a unit vector.
    EXPECT_NEAR(std::sqrt(g_flare[0] * g_flare[0] + g_flare[1] * g_flare[1] + g_flare[2] * g_flare[2]), 1.0f, 1e-5f);
    ResetVehicleEffects();
    EXPECT_FLOAT_EQ(mode->playerVehicle->Drivetrain->Fuel, 600.0f);
    EXPECT_EQ(mode->OnDeactivate(), 1);
    EXPECT_TRUE(Logged("ROUTE Destroyed"));
}

TEST_F(RouteTest, AnUnofferedRouteOrNoProfileFailsTheActivation)
{
    // Kind 7 has no row. The scene is still null afterwards, so the refusal comes before anything
    // of the level is built.
    g_jobNumber = 7;
    mode = new TestRoute();
    EXPECT_EQ(mode->OnActivate(), 0);
    EXPECT_TRUE(Logged("OnActivate: no route 7"));
    EXPECT_EQ(mode->scene, nullptr);
    g_jobNumber = 0;
    // The same mode is activated again, now with a valid kind, so the missing profile is the one
    // thing left to refuse it.
    SetCurrentProfile(nullptr);
    EXPECT_EQ(mode->OnActivate(), 0);
    EXPECT_TRUE(Logged("OnActivate: no player profile"));
    EXPECT_EQ(CurrentView(), nullptr);
}

TEST_F(RouteTest, FeesAtEachDropThenTheSettlementSavedOnceWithTheUnlockAndTheTime)
{
    Activated(kRouteSeafood);
    mode->ShowObjective(0);
    // No drop restarts the clock from here on, so 321 is still its value at the settlement and
    // becomes the stored route time.
    mode->stageClock.Set(321.0);
    // Starting from 1000, four drops add 300 each up to 2200. The fifth adds its fee and settles
    // in the same call: 2200 + 300 - 1200 = 1300.
    const float expected[5] = {1300.0f, 1600.0f, 1900.0f, 2200.0f, 1300.0f};
    for (int32_t s = 0; s < 5; ++s)
    {
        // Sets the flag that an accepted drop report would set. A seafood drop has no doors to
        // wait for, so one call of UnloadAtDrop finishes it.
        mode->unloading = 1;
        mode->UnloadAtDrop(0.01f);
        EXPECT_EQ(mode->unloading, 0u);
        EXPECT_FLOAT_EQ(mode->money, expected[s]) << s;
        EXPECT_EQ(mode->currentStamp, ResultStamp::DeliComplete);
        EXPECT_EQ(mode->controlsLocked, 1u);
    }
    EXPECT_EQ(mode->routeDone, 1u);
    EXPECT_EQ(mode->objectiveStage, 5);
    EXPECT_EQ(mode->arrowTarget, nullptr);
    EXPECT_EQ(profile->money, 1300);
    EXPECT_EQ(profile->jobsDone, 1);
    // The offer unlocked lies two places after the finished kind, while the time is stored under
    // the kind itself.
    EXPECT_EQ(profile->routeOffers[kRouteSeafood + 2], 1);
    EXPECT_FLOAT_EQ(profile->routeTimes[kRouteSeafood], 321.0f);
    // "Great Job!" and Space: the next job.
    mode->StampEnded(ResultStamp::DeliComplete, false);
    EXPECT_STREQ(mode->messageLines[0], "Great Job!");
    EXPECT_STREQ(mode->messageLines[2], "Press Action key to start next Job");
    Space();
    EXPECT_EQ(mode->jobFinished, 1u);
    // Update turns the finished flag into the flow result and moves g_jobNumber on by one.
    EXPECT_EQ(mode->Update(0.01f), kFlowNextJob);
    EXPECT_EQ(g_jobNumber, kRouteSeafood + 1);
    EXPECT_EQ(profile->job, 0); // from none
    // Unchanged since the last drop: neither the stamp's end nor the key settles a second time.
    EXPECT_EQ(profile->money, 1300);
}

TEST_F(RouteTest, TheSuppliesRouteUnlocksNothingStoresItsTimeAndOffersOnlyTheMenu)
{
    mode = new TestRoute();
    g_jobNumber = kRouteSupplies;
    // With the second set on, the time goes to routeTimesSecond; without it, it would go to
    // routeTimes as in the seafood test.
    profile->secondRouteSet = 1;
    mode->stageClock.Set(50.0);
    mode->money = 2000.0f;
    mode->Settle();
    // The first two offers are on from the start.
    for (int32_t i = 2; i < kProfileOffers; ++i)
        EXPECT_EQ(profile->routeOffersSecond[i] + profile->routeOffers[i], 0) << i;
    EXPECT_FLOAT_EQ(profile->routeTimesSecond[4], 50.0f);
    // 2000 + 200 - 1200 = 1000.
    EXPECT_EQ(profile->money, 1000); // the fee before activation is 200
    EXPECT_EQ(profile->jobsDone, 1);
    // Settle was called alone, so the flag that makes the stamp's end show the closing message is
    // set by hand.
    mode->routeDone = 1;
    mode->StampEnded(ResultStamp::DeliComplete, false);
    EXPECT_STREQ(mode->messageLines[2], "Press Action key to return to Menu");
    Space();
    EXPECT_EQ(mode->leaveNow, 1u);
    EXPECT_EQ(mode->jobFinished, 0u);
}

// The route's own actions: the pedal reverse of the analog throttle, the
// side cameras kept as the drive camera, and the debug events keeping the
// drive camera they had.
TEST_F(RouteTest, TheRoutesPedalsCamerasAndDebugEvents)
{
    // The global points at a local, so it has to be cleared before the test returns.
    CamFunctions cams;
    g_camFunctions = &cams;
    Activated(kRouteHotDogs);
    SEMI *semi = static_cast<SEMI *>(mode->playerVehicle);
    // Activation leaves the input blocked; both flags are cleared so that the actions reach the
    // truck.
    mode->inputBlocked = mode->controlsLocked = 0;
    auto act = [&](int32_t action, int32_t state, float x) {
        const KeyAction a = {action, x, 1.0f};
        return mode->HandleAction(&a, state, x, 1.0f);
    };
    EXPECT_EQ(act(14, 1, 0.0f), 1);
    // The pedal value counts down from 100 and is halved: (100 - 40) / 2 = 30, and later (100 -
    // 60) / 2 = 20. Holding action 14 puts that throttle in reverse gear.
    EXPECT_EQ(act(11, 1, 40.0f), 1);
    EXPECT_FLOAT_EQ(semi->AnalogThrottle, 30.0f);
    EXPECT_EQ(semi->Drivetrain->Gear, kGearReverse);
    act(14, 2, 0.0f);
    EXPECT_EQ(mode->pedalReverse, 0u);
    act(11, 1, 60.0f);
    EXPECT_FLOAT_EQ(semi->AnalogThrottle, 20.0f);

    const struct
    {
        int32_t action, camera;
    } cameras[] = {{25, 13}, {26, 3}, {28, 5}};
    for (const auto &c : cameras)
    {
        act(c.action, 1, 0.0f);
        EXPECT_EQ(mode->scene->cameraMode, c.camera) << c.action;
        EXPECT_EQ(g_camFunctions->LastDriveCam, c.camera) << c.action;
    }
    act(47, 1, 0.0f); // on release only
    EXPECT_EQ(mode->eventActive, 0u);
    act(47, 2, 0.0f);
    EXPECT_EQ(mode->eventActive, 1u);
    EXPECT_EQ(mode->eventId, 1);
    EXPECT_EQ(mode->controlsLocked, 1u);
    // Still the camera chosen by action 28, the last one in the table above.
    EXPECT_EQ(g_camFunctions->LastDriveCam, 5);
    // Deleted while cams is still alive and published. The null pointer then keeps ReleaseMode
    // from deleting it again.
    delete mode;
    mode = nullptr;
    g_camFunctions = nullptr;
}

TEST_F(RouteTest, OnlyADropsReportWithTheTrailerHitchedStartsTheUnloading)
{
    Activated(kRouteHotDogs); // starts hitched
    ASSERT_NE(mode->trailers[0], nullptr);
    ASSERT_EQ(mode->trailers[0]->Hitched, 1u);
    // Two reports of the wrong kind, one that is not an entry, one with an id that is no drop, and
    // a valid one under an open failure prompt. OnTrigger returns 1 for these as well as for an
    // accepted report, so the unloading flag is what tells them apart.
    const struct
    {
        int32_t entered, kind, id;
        uint32_t failed;
    } ignored[] = {{1, 0, 6, 0}, {1, 0, 2, 0}, {0, 1, 0, 0}, {1, 1, 100, 0}, {1, 1, 0, 1}};
    for (const auto &c : ignored)
    {
        mode->failedPrompt = c.failed;
        EXPECT_EQ(mode->OnTrigger(0.01f, c.entered, c.kind, c.id), 1);
        EXPECT_EQ(mode->unloading, 0u) << c.kind << " " << c.id;
    }
    mode->failedPrompt = 0;
    // The drop is switched on first so that the report can be seen to switch it off; a drop left
    // on could report again during its unloading.
    DELIVERY *drop = DELIVERY::Store().Fetch(0);
    drop->SetActive(1);
    EXPECT_EQ(mode->OnTrigger(0.01f, 1, 1, 0), 1);
    EXPECT_EQ(mode->unloading, 1u);
    EXPECT_EQ(mode->controlsLocked, 1u);
    EXPECT_EQ(drop->active, 0u);
}

TEST_F(RouteTest, TheBeerDoorsMustPlayThroughAndProduceHidesItsCrates)
{
    Activated(kRouteBeer);
    TRAILER *t = mode->trailers[0];
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->Actor, nullptr);
    // The doors playing once: the cargo is off when they have played
    // through (the actor holds the last frame), then they close again.
    ACTOR *door = t->Actor;
    VtAnimAnimation *anim = door->currentAnim;
    static char someAnimation;
    // TakeCargoOff needs the pointer to be set, not a playable animation. No Update may run until
    // the real one is put back below.
    door->currentAnim = reinterpret_cast<VtAnimAnimation *>(&someAnimation);
    door->playOnce = 1;
    door->holdLast = 0;
    EXPECT_FALSE(mode->TakeCargoOff(t, 0));
    door->holdLast = 1;
    EXPECT_TRUE(mode->TakeCargoOff(t, 0));
    door->currentAnim = anim;
    // Without a door actor there is nothing to wait for.
    t->Actor = nullptr;
    EXPECT_TRUE(mode->TakeCargoOff(t, 1));
    // Put back before the deactivation, so that the teardown finds the trailer as the activation
    // left it.
    t->Actor = door;
    mode->OnDeactivate();
    delete mode;

    Activated(kRouteProduce);
    t = mode->trailers[0];
    for (int32_t i = 0; i < kTrailerCargoSlots; ++i)
        EXPECT_NE(t->CargoAtomics[i], nullptr) << i;
    // Running sums of the crates per drop, 4, 4, 4, 5 and 5: crates hidden at an earlier drop stay
    // hidden.
    const int32_t total[5] = {4, 8, 12, 17, 22};
    for (int32_t s = 0; s < 5; ++s)
    {
        EXPECT_TRUE(mode->TakeCargoOff(t, s));
        int32_t off = 0;
        for (uint32_t shown : t->CargoVisible)
            off += shown ? 0 : 1;
        EXPECT_EQ(off, total[s]) << s;
    }
}

// At a beer drop the generated doors swing open for their 1 s: the fee and
// the stamp come when they have played through, the controls stay locked
// until the stamp ends, and the doors are shut again for the next drop.
TEST_F(RouteTest, ABeerDropWaitsForTheDoorsWithTheControlsLockedUntilItsStampEnds)
{
    Activated(kRouteBeer);
    TRAILER *t = mode->trailers[0];
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->Actor, nullptr);
    ASSERT_NE(t->Actor->currentAnim, nullptr);
    // A report counts only with the trailer hitched, so the test hitches it through the mode's own
    // loader before driving to the drop.
    GetModeLoaders().trailerHitch(t, static_cast<SEMI *>(mode->playerVehicle));
    ASSERT_EQ(t->Hitched, 1u);
    mode->ShowObjective(0);
    const float before = mode->money;
    DELIVERY::Store().Fetch(0)->SetActive(1);
    EXPECT_EQ(mode->OnTrigger(0.01f, 1, 1, 0), 1);
    ASSERT_EQ(mode->unloading, 1u);
    VpAtomic *door = FindAtomicByName(t->clump, "TDoorL");
    ASSERT_NE(door, nullptr);
    const float dt = 0.05f;
    float waited = 0.0f, widest = 0.0f;
    // The 3 s limit ends the loop if the doors never finish.
    while (mode->unloading && waited < 3.0f)
    {
        // The actor moves first, then the mode looks: AfterSceneUpdate must see the animation
        // state of this frame to notice that it has played through.
        t->Actor->Update(dt);
        // right.z is 0 for a shut door and reaches 1 or -1 at a quarter turn. The absolute value
        // accepts either direction, and 0.9 is passed at about 64 degrees.
        widest = std::fmax(widest, std::fabs(VnFrameGetMatrix(VpAtomicGetFrame(door))->right.z));
        mode->AfterSceneUpdate(dt);
        waited += dt;
        if (mode->unloading)
        {
            EXPECT_EQ(mode->controlsLocked, 1u) << waited;
            EXPECT_EQ(mode->currentStamp, ResultStamp::None) << waited;
            EXPECT_FLOAT_EQ(mode->money, before) << waited;
        }
    }
    // The doors take 1 s, or 20 steps of 0.05 s; the bounds leave room for a step less and a few
    // more.
    EXPECT_GE(waited, 0.95f);
    EXPECT_LE(waited, 1.3f);
    EXPECT_GT(widest, 0.9f); // swung open about its hinge
    EXPECT_EQ(mode->currentStamp, ResultStamp::DeliComplete);
    EXPECT_FLOAT_EQ(mode->money, before + 300.0f);
    EXPECT_EQ(mode->objectiveStage, 1);
    EXPECT_EQ(mode->controlsLocked, 1u);
    mode->StampEnded(ResultStamp::DeliComplete, false);
    EXPECT_EQ(mode->controlsLocked, 0u);
    // The shut pose reaches the door's frame with the actor's next update, so right.x is read
    // after it.
    t->Actor->Update(dt);
    EXPECT_NEAR(VnFrameGetMatrix(VpAtomicGetFrame(door))->right.x, 1.0f, 1e-3f);
}

TEST_F(RouteTest, ThreeRetriesThenTheMenuAndAPauseRestartCostsNoTry)
{
    mode = new TestRoute();
    g_jobNumber = kRouteSeafood;
    // Tries 0, 1 and 2 each offer a retry, and Space adds one to the count. The fourth failure
    // finds the count at 3 and offers the menu.
    for (int32_t attempt = 0; attempt < 3; ++attempt)
    {
        EXPECT_EQ(mode->attemptCount, attempt);
        mode->StampEnded(ResultStamp::OutOfTime, false);
        EXPECT_STREQ(mode->messageLines[0], "You have failed");
        EXPECT_STREQ(mode->messageLines[2], "Press Action Key to retry");
        EXPECT_EQ(mode->failedPrompt, 1u);
        Space();
        EXPECT_EQ(mode->failedPrompt, 0u);
        EXPECT_EQ(mode->objectiveStage, kFetchTrailerStage);
    }
    mode->StampEnded(ResultStamp::BrokeDown, false);
    EXPECT_STREQ(mode->messageLines[0], "Your truck needs repairs!");
    EXPECT_STREQ(mode->messageLines[2], "Press Action Key to return to Menu");
    Space();
    EXPECT_EQ(mode->leaveNow, 1u);
    EXPECT_EQ(mode->attemptCount, 3);
    // Restarts from the pause menu; the count must neither rise nor go back to 0. The pending
    // leave outlasts it, as Update shows next.
    mode->OnCommand(0, 7);
    EXPECT_EQ(mode->attemptCount, 3);
    EXPECT_EQ(mode->Update(0.01f), kFlowLeaveToMenu);
}

TEST_F(RouteTest, TheTicketPaysAboveTwoHundredAndSendsToTheMenuAtIt)
{
    mode = new TestRoute();
    // The two sides of the limit: exactly 200 is not enough, while 200.5 pays and leaves 0.5.
    for (const float money : {200.0f, 200.5f})
    {
        // The counters carry over from one pass to the next, so each pass compares with its own
        // copy.
        const PlayerProfile before = *profile;
        mode->money = money;
        mode->leaveNow = 0;
        mode->bustedPending = mode->busted = 1;
        mode->promptKeyFirst = mode->promptKeyLast = kSpaceKey;
        Space();
        const bool paid = money > 200.0f;
        EXPECT_EQ(mode->bustedPending, 0u);
        EXPECT_EQ(mode->currentStamp, ResultStamp::TicketPaid);
        EXPECT_EQ(profile->busts, before.busts + 1);
        EXPECT_FLOAT_EQ(mode->money, paid ? money - 200.0f : money);
        EXPECT_EQ(mode->leaveNow, paid ? 0u : 1u);
        EXPECT_EQ(profile->unpaidBusts, before.unpaidBusts + (paid ? 0 : 1));
        EXPECT_EQ(profile->finesPaid, before.finesPaid + (paid ? 200 : 0));
    }
}

TEST_F(RouteTest, AFullCargoGaugeUnhitchesAndItsPanelCountsTheLostCargo)
{
    Activated(kRouteHotDogs);
    TRAILER *t = mode->trailers[0];
    ASSERT_EQ(t->Hitched, 1u);
    // 100 is a full gauge. The loss is noticed while the status is drawn, so no other step is
    // needed.
    t->CargoDamage = 100.0f;
    mode->DrawStatus(0.01f);
    EXPECT_EQ(t->Hitched, 0u);
    EXPECT_EQ(mode->currentStamp, ResultStamp::CargoLost);
    EXPECT_EQ(mode->controlsLocked, 1u);
    mode->StampEnded(ResultStamp::CargoLost, false);
    EXPECT_STREQ(mode->messageLines[0], "Lost Your Cargo!");
    EXPECT_EQ(profile->jobsFailed, 1);
    EXPECT_EQ(mode->retryPrompt, 1u);
    // The retry puts the trailer back on the truck with a whole cargo.
    Space();
    EXPECT_EQ(mode->attemptCount, 1);
    EXPECT_EQ(t->Hitched, 1u);
    EXPECT_FLOAT_EQ(t->CargoDamage, 0.0f);
    // This route starts hitched, so its retry goes straight to the first delivery with the full
    // 600 s and skips the fetching of the trailer.
    EXPECT_EQ(mode->objectiveStage, 0);
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 600.0);
}

TEST_F(RouteTest, AFullTruckGaugeBreaksDownOnceUntilTheRetryRepairsIt)
{
    Activated(kRouteHotDogs);
    SEMI *semi = static_cast<SEMI *>(mode->playerVehicle);
    semi->TotalDamage = 360.0f;
    mode->DrawStatus(0.01f);
    EXPECT_EQ(mode->currentStamp, ResultStamp::BrokeDown);
    // The stamp is cleared while the damage stays at its limit. Without a memory of the breakdown,
    // the next draw would raise the stamp again and it could never end.
    mode->currentStamp = ResultStamp::None;
    for (int32_t i = 0; i < 5; ++i)
        mode->DrawStatus(0.01f);
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);
    mode->StampEnded(ResultStamp::BrokeDown, false);
    Space();
    EXPECT_FLOAT_EQ(semi->TotalDamage, 0.0f);
    mode->DrawStatus(0.01f);
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);
}
} // namespace
