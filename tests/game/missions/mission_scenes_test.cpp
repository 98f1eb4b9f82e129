// The missions' shared scene steps and offers: the place in front of a
// vehicle, the finished test of a scene actor, the turns of the fade
// phases, the speed that holds a scene, and the clue page that opens every
// offer once pages 1 to 6 are set, with the offer keys' routing.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionScenes.h"
#include "objects/triggers/ClueTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Vehicle.h"
#include "tests/game/missions/mission_support.h"

namespace
{
using namespace missiontest;
using namespace scenes;

constexpr float kRadians = 0.01745329f;

// Pitch goes in first, about the vehicle's own right axis, and the heading then turns that tilted
// frame about the world's up; in the other order the tilt would stay on the world's X whatever the
// heading. The position is written after both turns, so neither can move it.
VnMatrix Vehicle(float heading, float pitch, VnV3d pos)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    const VnV3d up = {0.0f, 1.0f, 0.0f}, right = {1.0f, 0.0f, 0.0f};
    VnMatrixRotate(&m, &right, pitch, vnCOMBINEREPLACE);
    VnMatrixRotate(&m, &up, heading, vnCOMBINEPOSTCONCAT);
    m.pos = pos;
    VnMatrixUpdate(&m);
    return m;
}

// The offsets run along the vehicle's own axes, tilt included, while the actor stays level; the
// pitched last row tells the two apart. Row two: at heading 90 the vehicle's at is +X and its
// right is -Z, so from {10, 2, -5} the actor stands at {12, 1.4, -4.5}.
TEST(MissionScenePlace, TheActorFacesTheVehicleLevelHalfLeftTwoAheadAndBelow)
{
    const struct
    {
        float heading, pitch;
        VnV3d pos;
    } rows[] = {{0.0f, 0.0f, {0, 0, 0}}, {90.0f, 0.0f, {10, 2, -5}}, {225.0f, 0.0f, {-3, 1, 4}},
                {30.0f, 12.0f, {1, 1, 1}}};
    for (const auto &r : rows)
    {
        const VnMatrix v = Vehicle(r.heading, r.pitch, r.pos);
        const VnMatrix m = FacingVehicle(v);
        const float x = v.pos.x - 0.5f * v.right.x + 2.0f * v.at.x - 0.6f * v.up.x;
        const float y = v.pos.y - 0.5f * v.right.y + 2.0f * v.at.y - 0.6f * v.up.y;
        const float z = v.pos.z - 0.5f * v.right.z + 2.0f * v.at.z - 0.6f * v.up.z;
        EXPECT_NEAR(m.pos.x, x, 1e-4) << r.heading;
        EXPECT_NEAR(m.pos.y, y, 1e-4) << r.heading;
        EXPECT_NEAR(m.pos.z, z, 1e-4) << r.heading;
        // Upright, turned to face back along the vehicle's heading.
        EXPECT_NEAR(m.up.y, 1.0f, 1e-4) << r.heading;
        // fmod brings the turned heading back under 360 for the comparison with HeadingAngle: 225
        // + 180 = 405 becomes 45.
        const float facing = std::fmod(r.heading + 180.0f, 360.0f);
        EXPECT_NEAR(m.at.x, std::sin(facing * kRadians), 1e-4) << r.heading;
        EXPECT_NEAR(m.at.z, std::cos(facing * kRadians), 1e-4) << r.heading;
        EXPECT_NEAR(HeadingAngle(&m), facing, 1e-2) << r.heading;
    }
}

TEST(MissionScenePlace, TheOffsetsAreParameters)
{
    const VnMatrix v = Vehicle(0.0f, 0.0f, {0, 0, 0});
    // At heading 0 right is +X and at is +Z, so the first offset shows directly in x and the
    // second in z. A positive first offset goes to the right, where the default goes left.
    const VnMatrix m = FacingVehicle(v, 1.0f, 4.0f, 0.0f);
    EXPECT_NEAR(m.pos.x, 1.0f, 1e-4);
    EXPECT_NEAR(m.pos.z, 4.0f, 1e-4);
}

// Finished needs index 0 and one of two holds: holdLast together with playOnce, or holdFirst. The
// world flag matters when the second argument asks for it, so row two passes with the actor out of
// the world. A null actor is not finished.
TEST(MissionSceneActor, FinishedIsAnimationZeroHeldAtAnEnd)
{
    const struct
    {
        int32_t index, holdLast, playOnce, holdFirst, inWorld;
        bool needWorld, finished;
    } rows[] = {
        {0, 1, 1, 0, 1, false, true},   // held at its last frame after one play
        {0, 0, 0, 1, 0, false, true},   // held at its first frame
        {0, 1, 0, 0, 1, false, false},  // looping: never ends
        {0, 0, 1, 0, 1, false, false},  // still playing
        {1, 1, 1, 0, 1, false, false},  // another animation
        {kActorIdle, 0, 0, 1, 1, false, false},
        {0, 1, 1, 0, 0, true, false},   // out of the world where the scene needs it in
        {0, 1, 1, 0, 1, true, true},
    };
    for (const auto &r : rows)
    {
        ACTOR a(nullptr);
        a.currentIndex = r.index;
        a.holdLast = r.holdLast;
        a.playOnce = r.playOnce;
        a.holdFirst = r.holdFirst;
        a.inWorld = r.inWorld;
        EXPECT_EQ(Finished(&a, r.needWorld), r.finished)
            << r.index << r.holdLast << r.playOnce << r.holdFirst << r.inWorld << r.needWorld;
    }
    EXPECT_FALSE(Finished(nullptr, false));
}

// AfterFadeIn returns true for phase 1 and leaves it set; phase 2 or 3 is cleared, and the closing
// phase 4 stays. FadingIn drops to 0 in all four cases.
TEST(MissionScenePhases, TheFadeInClearsTheFirstSetStageAfterTheOpening)
{
    const struct
    {
        int32_t phase;
        bool opening;
        int32_t left; // the phase set afterwards (0: none)
    } rows[] = {{1, true, 1}, {2, false, 0}, {3, false, 0}, {4, false, 4}};
    for (const auto &r : rows)
    {
        CamFunctions c;
        SetPhase(&c, r.phase);
        c.FadingIn = 1;
        EXPECT_EQ(AfterFadeIn(&c), r.opening) << r.phase;
        EXPECT_EQ(c.FadingIn, 0) << r.phase;
        for (int32_t n = 1; n <= 4; ++n)
            EXPECT_EQ(Phase(&c, n), n == r.left) << r.phase << " " << n;
    }
    // Phases 2 and 3 both set: only 2 goes.
    CamFunctions c;
    // CutsceneStage counts from phase 2: [0] is phase 2 and [1] is phase 3. Writing it directly
    // sets two phases at once.
    c.CutsceneStage[0] = c.CutsceneStage[1] = 1;
    EXPECT_FALSE(AfterFadeIn(&c));
    EXPECT_FALSE(Phase(&c, 2));
    EXPECT_TRUE(Phase(&c, 3));
}

TEST(MissionScenePhases, TheCloseSetsPhaseFourAndFadesToBlack)
{
    CamFunctions c;
    c.Setupcutscene();
    c.CutsceneStage[0] = c.CutsceneStage[1] = 1;
    BeginClose(&c);
    for (int32_t n = 1; n <= 4; ++n)
        EXPECT_EQ(Phase(&c, n), n == 4) << n;
    EXPECT_EQ(c.FadingOut, 1);
    EXPECT_FLOAT_EQ(c.FadeTimer, kSceneFade);
    // The fade runs, then gives the black picture once more.
    EXPECT_EQ(c.StepFade(1.9f), 1);
    EXPECT_EQ(c.StepFade(0.2f), 1);
    EXPECT_EQ(c.FadeBlack, 1);
}

class MissionOffers : public MissionFrameTest
{
};

TEST_F(MissionOffers, AMovingVehicleHoldsTheScene)
{
    TestNumbers *m = Activated();
    ASSERT_NE(m->playerVehicle, nullptr);
    ASSERT_NE(m->playerVehicle->Drivetrain, nullptr);
    const struct
    {
        float mph;
        bool held;
    } rows[] = {{0.0f, false}, {1.99f, false}, {2.0f, true}, {-2.5f, true}, {30.0f, true}};
    for (const auto &r : rows)
    {
        m->playerVehicle->Drivetrain->MPH = r.mph;
        EXPECT_EQ(Held(m->playerVehicle), r.held) << r.mph;
    }
    EXPECT_FALSE(Held(nullptr));
}

TEST_F(MissionOffers, TheSceneCloseFreesTheControlsAndEndsTheEvent)
{
    TestNumbers *m = Activated();
    m->eventActive = m->controlsLocked = 1;
    // The mode's own address is just a non-null marker, so that the null found afterwards must
    // come from CloseScene.
    m->focusClump = reinterpret_cast<VpClump *>(m);
    cams.FadingIn = cams.FadingOut = 1;
    SetPhase(&cams, 4);
    CloseScene(&cams, m);
    EXPECT_EQ(m->eventActive, 0u);
    EXPECT_EQ(m->controlsLocked, 0u);
    EXPECT_EQ(m->focusClump, nullptr);
    EXPECT_FALSE(Phase(&cams, 4));
    EXPECT_EQ(cams.FadingIn + cams.FadingOut, 0);
}

// TakeClue(5) completes the six pages in row one, where 1, 2, 3, 4 and 6 are already set; in the
// other rows pages are still missing. Story offers open up to slot 9, route and haul offers up to
// slot 4, so route slot 5 stays shut. Zeros in setBefore are padding.
TEST_F(MissionOffers, TheCluePageOpensEveryOfferOnceTheSixPagesAreSet)
{
    const struct
    {
        int32_t setBefore[6];
        bool opens;
    } rows[] = {{{1, 2, 3, 4, 6, 0}, true}, {{1, 2, 3, 0, 0, 0}, false}, {{0, 0, 0, 0, 0, 0}, false}};
    TestNumbers *m = Activated();
    for (const auto &r : rows)
    {
        for (int32_t *offers : {profile->otherPages, profile->storyOffers, profile->routeOffers, profile->haulOffers})
            for (int32_t i = 0; i < 9; ++i)
                offers[i] = 0;
        // The loop above stops at slot 8, but slot 9 of the story offers is checked below; left
        // over from row one it would fail the later rows.
        profile->storyOffers[9] = profile->routeOffers[9] = profile->haulOffers[9] = 0;
        for (int32_t p : r.setBefore)
            if (p)
                profile->otherPages[p] = 1;
        m->inputBlocked = 0;
        m->TakeClue(5);
        EXPECT_EQ(profile->otherPages[5], 1);
        EXPECT_EQ(m->inputBlocked, 1u);
        EXPECT_EQ(profile->storyOffers[9], r.opens ? 1 : 0);
        EXPECT_EQ(profile->routeOffers[4], r.opens ? 1 : 0);
        EXPECT_EQ(profile->haulOffers[4], r.opens ? 1 : 0);
        EXPECT_EQ(profile->routeOffers[5], 0);
    }
}

TEST_F(MissionOffers, TheOfferTakesOnlyYAndNAndKeysOutsideItGoToTheirActions)
{
    TestNumbers *m = Activated();
    // Report 667 raises the offer, whose key range holds more than its two answers: keys in the
    // range are swallowed, and just Y or N closes it.
    ASSERT_TRUE(m->MarkerReport(667));
    EXPECT_EQ(m->paybackOffer, 1u);
    EXPECT_STREQ(m->messageLines[0], "Time to put the Cops in their place!");
    // T and M are inside the range but answer nothing.
    for (int32_t key : {20, 50})
    {
        m->OnKey(key, kPressed);
        m->OnKey(key, kReleased);
        EXPECT_EQ(m->paybackOffer, 1u) << key;
    }
    // Space is outside the range: its action, not an answer.
    m->OnKey(kSpaceKey, kReleased);
    EXPECT_EQ(m->paybackOffer, 1u);
    m->OnKey(49, kReleased);
    EXPECT_EQ(m->paybackOffer, 0u);
    EXPECT_EQ(m->promptKeyFirst, -1);
    // The bonus gun.
    profile->bonusGun = profile->rifle = 0;
    EXPECT_TRUE(m->MarkerReport(668));
    EXPECT_EQ(profile->bonusGun, 1);
    EXPECT_EQ(profile->rifle, 1);
    EXPECT_FALSE(m->MarkerReport(669));
}
} // namespace
