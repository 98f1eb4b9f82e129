// The sniper job on the generated levels: what each area builds, the
// change of level with its saved countdown, the retries by area, the
// elevator's legs and the hit after the camera scene's Space, the shots at
// the witness and at the agent, the evidence photographs, the Fed car's
// halts and the pointer, and the job without its elevator, people or rails.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/Actor.h"
#include "framework/BinkPlayer.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Scene.h"
#include "menus/Pause.h"
#include "menus/PlayerProfile.h"
#include "missions/MissionSniper.h"
#include "modes/ModeGlobals.h"
#include "objects/triggers/Elevator.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "tests/game/missions/mission_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
using namespace missiontest;

class TestSniper : public MISSIONSNIPER
{
  public:
    TestSniper() : MISSIONSNIPER(g_manager, 0, 10) {}
    using GAMEMODE::HitchedTrailer;
    using GAMEMODE::PlayerSemi;
    using MISSIONSNIPER::AfterSceneUpdate;
    using MISSIONSNIPER::StampEnded;
    using MISSIONSNIPER::StatusVideoEnded;
};

class SniperTest : public MissionFrameTest
{
  protected:
    void ReleaseMode() override
    {
        delete sniper;
        sniper = nullptr;
        MissionFrameTest::ReleaseMode();
    }
    TestSniper *Entered(int32_t area, int32_t previous)
    {
        g_jobNumber = 6;
        g_currentArea = area;
        g_previousArea = previous;
        delete sniper;
        sniper = new TestSniper();
        sniper->savedCountdown = 250.0f;
        EXPECT_EQ(sniper->OnActivate(), 1) << ReadLog();
        return sniper;
    }
    // In the hotel district with the log closed: stage 3.
    TestSniper *AtTheHotel()
    {
        TestSniper *m = Entered(kSniperHotel, kSniperCity);
        m->OnCommand(101, kModeContinue);
        return m;
    }
    void Release(int32_t key)
    {
        sniper->OnKey(key, kPressed);
        sniper->OnKey(key, kReleased);
    }
    // The hotel's steps of one frame: the lift, the clock, the people, the timers.
    void Step(float dt)
    {
        if (ELEVATOR *lift = ELEVATOR::Current)
            lift->Update(dt);
        if (sniper->objectiveActive)
            sniper->UpdateReminder(dt);
        sniper->HotelStep(dt);
        sniper->TimersStep(dt);
    }
    // Steps until `done` or `most` seconds; the seconds it took.
    template <typename F> float StepUntil(float most, F done, float dt = 0.1f)
    {
        float t = 0.0f;
        while (t < most && !done())
        {
            Step(dt);
            t += dt;
        }
        return t;
    }
    ACTOR *Person(SniperPerson p) const { return sniper->people[p]; }
    bool InWorld(SniperPerson p) const { return Person(p) && Person(p)->inWorld; }
    // Stage 0 on the platform, its Space: the rifle scene.
    void RifleScene()
    {
        sniper->OnTrigger(0.0f, 1, 0, kSniperPlatformRails);
        ASSERT_EQ(sniper->objectiveStage, kSniperRifle);
        Release(kSpaceKey);
    }
    // The rifle scene's 58 s out, the gangster's 2 s, Space: stage 15.
    // Vada's order is read outside the scope (whose view hides the message
    // box): the scope, selected again as the rifle scene runs out, has
    // left; Space takes the camera scene into it again.
    void CameraScene()
    {
        RifleScene();
        ASSERT_EQ(sniper->scene->cameraMode, 4);
        StepUntil(70.0f, [this] { return sniper->objectiveStage == kSniperVadaComing; });
        ASSERT_EQ(sniper->objectiveStage, kSniperVadaComing) << ReadLog();
        EXPECT_NE(sniper->scene->cameraMode, 4);
        EXPECT_EQ(sniper->frameShown[kMessageBox], 1u);
        Release(kSpaceKey);
        ASSERT_EQ(sniper->objectiveStage, kSniperPhotograph);
        EXPECT_EQ(sniper->scene->cameraMode, 4);
    }
    TestSniper *sniper = nullptr;
};

TEST_F(SniperTest, EachAreaBuildsWhatItPlaysWith)
{
    const struct
    {
        int32_t area, previous;
        bool hotel;
    } rows[] = {{kSniperCity, -1, false}, {kSniperHotel, kSniperCity, true}};
    for (const auto &r : rows)
    {
        SCOPED_TRACE(r.area);
        TestSniper *m = Entered(r.area, r.previous);
        ASSERT_NE(m->PlayerSemi(), nullptr);
        ASSERT_NE(m->trailers[0], nullptr);
        EXPECT_EQ(m->FedCar() != nullptr, r.hotel);
        EXPECT_EQ(m->people[kWitnessIdle] != nullptr, r.hotel);
        EXPECT_EQ(m->pointerClump != nullptr, r.hotel);
        EXPECT_EQ(m->guideSpline != nullptr, r.hotel);
        EXPECT_EQ(m->arrivalClip != nullptr, !r.hotel);
        EXPECT_EQ(m->jobFileClip != nullptr, r.hotel);
        EXPECT_EQ(m->arrivalPending, r.hotel ? 1u : 0u);
        EXPECT_EQ(profile->rifle, 1);
        // The trailer waits at its point in the city; after the link it
        // comes hitched 10 behind the truck.
        EXPECT_EQ(m->HitchedTrailer() != nullptr, r.hotel);
        if (r.hotel)
        {
            for (int32_t p = 0; p < kSniperPeople; ++p)
                EXPECT_NE(m->people[p], nullptr) << p;
            EXPECT_TRUE(InWorld(kFbiIdle));
            EXPECT_TRUE(InWorld(kWitnessIdle));
            EXPECT_FALSE(InWorld(kWitnessDeath));
            EXPECT_FALSE(InWorld(kVada));
            ASSERT_NE(ELEVATOR::Current, nullptr);
            EXPECT_EQ(ELEVATOR::Current->moving, 0u);
            CAR *fed = m->FedCar();
            EXPECT_EQ(fed->Drivetrain->EngineStopped, 1u);
            EXPECT_EQ(fed->TopSpeedOverride, 1u);
            EXPECT_FLOAT_EQ(fed->UpgradedTopSpeed, kSniperFedSpeed);
            // The truck upright at the arrival.
            EXPECT_NEAR(VnFrameGetWorldMatrix(m->PlayerSemi()->frame)->up.y, 1.0f, 0.05f);
        }
        m->OnDeactivate();
        delete sniper;
        sniper = nullptr;
    }
    EXPECT_TRUE(Logged("MISSIONSNIPER Destroyed"));
}

TEST_F(SniperTest, TheLinkPlaysTheClipThenRestartsInTheHotelDistrictWithTheCountdownSaved)
{
    TestSniper *m = Entered(kSniperCity, -1);
    m->ShowObjective(kSniperDelivery);
    EXPECT_NEAR(m->stageClock.GetTotal(), kSniperLinkSeconds, 1e-3);
    m->stageClock.Set(231.0);
    m->SetArea(0.0f, kSniperHotel);
    ASSERT_EQ(m->areaChanged, 1u);
    // The clip starts in the status frame; the game runs on under it.
    EXPECT_EQ(m->Update(0.02f), kModeContinue);
    EXPECT_EQ(m->arrivalClipStarted, 1u);
    EXPECT_EQ(m->statusVideo, m->arrivalClip);
    EXPECT_EQ(m->controlsLocked, 1u);
    EXPECT_EQ(g_currentArea, kSniperHotel);
    // Its end, then the restart in area 2.
    m->StatusVideoEnded();
    EXPECT_EQ(m->arrivalClipEnded, 1u);
    EXPECT_EQ(m->Update(0.02f), kModePassUp) << ReadLog();
    EXPECT_NEAR(m->savedCountdown, 231.0f, 0.1f);
    EXPECT_EQ(profile->otherPages[8], 1);
    ASSERT_NE(m->FedCar(), nullptr);
    EXPECT_NE(m->HitchedTrailer(), nullptr);
    // Closing the log gives stage 3 from the saved countdown.
    m->OnCommand(101, kModeContinue);
    EXPECT_EQ(m->objectiveStage, kSniperDelivery);
    EXPECT_NEAR(m->stageClock.GetTotal(), 231.0, 0.1);
    EXPECT_EQ(m->controlsLocked, 0u);
    EXPECT_EQ(m->arrivalPending, 0u);
}

TEST_F(SniperTest, ARetryRestartsTheCurrentAreaAndTheFourthFailureOfTheJobLeaves)
{
    TestSniper *m = AtTheHotel();
    m->attemptCount = 1;
    m->ShowObjective(kSniperFollow);
    m->stageClock.Set(0.05);
    m->UpdateReminder(0.1f);
    EXPECT_EQ(m->currentStamp, ResultStamp::OutOfTime);
    m->StampEnded(ResultStamp::OutOfTime, false);
    ASSERT_EQ(m->outOfTime, 1u);
    Release(kSpaceKey);
    EXPECT_EQ(m->attemptCount, 2);
    EXPECT_EQ(g_currentArea, kSniperHotel);
    EXPECT_EQ(m->objectiveStage, kSniperDelivery);
    EXPECT_NEAR(m->stageClock.GetTotal(), 250.0, 0.1);
    EXPECT_NE(m->HitchedTrailer(), nullptr);
    EXPECT_TRUE(InWorld(kWitnessIdle));
    // The pause panel's restart does not count.
    m->OnCommand(0, kPauseRestart);
    EXPECT_EQ(m->attemptCount, 2);
    m->attemptCount = 3;
    m->StampEnded(ResultStamp::OutOfTime, false);
    Release(kSpaceKey);
    EXPECT_EQ(m->Update(0.02f), kFlowLeaveToMenu);
}

TEST_F(SniperTest, TheCameraScenesSpaceRunsTheElevatorUpAndDownAndTheHitAtItsMarks)
{
    TestSniper *m = AtTheHotel();
    CameraScene();
    ELEVATOR *lift = ELEVATOR::Current;
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->legCount, 2);
    EXPECT_EQ(lift->moving, 1u);
    EXPECT_EQ(g_camFunctions->GunMode, 0);
    EXPECT_NEAR(m->stageClock.GetTotal(), kSniperHitSeconds, 1e-3);
    const float start = VnFrameGetWorldMatrix(lift->frame)->pos.y;
    // Leg 2 up 58 s with Vada aboard.
    const float up = StepUntil(70.0f, [lift] { return lift->legCount == 3; });
    EXPECT_NEAR(up, 58.0f, 0.15f);
    EXPECT_NEAR(VnFrameGetWorldMatrix(lift->frame)->pos.y - start, 58.0f, 0.5f);
    EXPECT_TRUE(InWorld(kVada));
    EXPECT_TRUE(InWorld(kWitnessIdle));
    // The hit at 40 s left (76 s after Space), the witness's death at 37.
    const float hit = StepUntil(30.0f, [this] { return InWorld(kHitActor); });
    EXPECT_NEAR(up + hit, 76.0f, 0.25f);
    EXPECT_FALSE(InWorld(kVada));
    const float death = StepUntil(10.0f, [this] { return InWorld(kWitnessDeath); });
    EXPECT_NEAR(up + hit + death, 79.0f, 0.25f);
    // Down to where it started, stopped after leg 3.
    StepUntil(50.0f, [lift] { return lift->legCount == 4; });
    EXPECT_EQ(lift->moving, 0u);
    EXPECT_NEAR(VnFrameGetWorldMatrix(lift->frame)->pos.y, start, 0.5f);
}

TEST_F(SniperTest, ShootingTheWitnessKillsHimASecondLaterAndTheJobSucceedsAfterTheDeathScene)
{
    TestSniper *m = AtTheHotel();
    RifleScene();
    EXPECT_EQ(ELEVATOR::Current->moving, 1u);
    EXPECT_EQ(g_camFunctions->GunMode, 1);
    EXPECT_TRUE(Logged("Start Elevator"));
    StepUntil(5.0f, [] { return false; });
    Person(kWitnessIdle)->hit = 1;
    Step(0.1f);
    EXPECT_TRUE(Logged("DOING Witness DEATH"));
    EXPECT_TRUE(InWorld(kFbiStance));
    EXPECT_FALSE(InWorld(kFbiIdle));
    const float dies = StepUntil(3.0f, [this] { return InWorld(kWitnessDeath); });
    EXPECT_NEAR(dies, 1.0f, 0.25f);
    EXPECT_FALSE(InWorld(kWitnessIdle));
    // The death animation ends, 2.5 s of its scene, the scope selected
    // again (its view up, this leaves it for the stamp and the job file's
    // clip, which the scope view hides), 4.0 s.
    const float ended = StepUntil(5.0f, [m] { return m->deathSceneTimer > 0.0f; });
    EXPECT_EQ(ELEVATOR::Current->moving, 0u);
    EXPECT_LT(ended, 2.5f);
    EXPECT_EQ(m->scene->cameraMode, 4);
    const float scene = StepUntil(5.0f, [m] { return m->successTimer > 0.0f; });
    EXPECT_NEAR(scene, kSniperDeathScene, 0.15f);
    EXPECT_NE(m->scene->cameraMode, 4);
    const float success = StepUntil(6.0f, [m] { return m->objectiveStage == kSniperSuccess; });
    EXPECT_NEAR(success, kSniperSuccessWait, 0.15f);
    EXPECT_EQ(m->currentStamp, ResultStamp::Complete);
    // The stamp's end plays the job file; its end finishes the job.
    const float money = m->money;
    m->StampEnded(ResultStamp::Complete, false);
    EXPECT_FLOAT_EQ(m->money, money + kSniperReward);
    EXPECT_EQ(m->statusVideo, m->jobFileClip);
    m->StatusVideoEnded();
    EXPECT_EQ(m->jobFinished, 1u);
    EXPECT_EQ(profile->storyOffers[7], 1);
    EXPECT_EQ(m->Update(0.02f), kFlowNextJob);
    EXPECT_EQ(g_jobNumber, 7);
    EXPECT_EQ(profile->job, 6);
}

TEST_F(SniperTest, ShootingTheAgentCostsOnlyTheAgentAndALateHitNeverKills)
{
    TestSniper *m = AtTheHotel();
    RifleScene();
    StepUntil(3.0f, [] { return false; });
    const int32_t hits = profile->rewardHits;
    Person(kFbiIdle)->hit = 1;
    Step(0.1f);
    EXPECT_EQ(profile->rewardHits, hits + 1);
    EXPECT_TRUE(InWorld(kWitnessStance));
    EXPECT_FALSE(InWorld(kWitnessIdle));
    StepUntil(3.0f, [this] { return InWorld(kFbiDeath); });
    EXPECT_TRUE(Logged("DOING FBI DEATH"));
    EXPECT_FALSE(InWorld(kFbiIdle));
    EXPECT_EQ(ELEVATOR::Current->moving, 1u);
    EXPECT_EQ(m->objectiveStage, kSniperRifle);
    // The stage's time runs out: the lift stops, the people stand still, a
    // hit now never kills and the gangster comes.
    StepUntil(70.0f, [m] { return m->gangsterTimer > 0.0f; });
    EXPECT_EQ(ELEVATOR::Current->moving, 0u);
    Person(kWitnessStance)->hit = 1;
    StepUntil(5.0f, [] { return false; });
    EXPECT_FALSE(InWorld(kWitnessDeath));
    EXPECT_EQ(m->objectiveStage, kSniperVadaComing);
    EXPECT_TRUE(Logged("Vada coming"));
}

TEST_F(SniperTest, APhotographCountsOnlyWhileTheHitOrTheDeadWitnessIsThere)
{
    TestSniper *m = AtTheHotel();
    CameraScene();
    CamFunctions *c = g_camFunctions;
    auto Photograph = [m, c] {
        m->TestEvidence();
        c->ShotFired = 1;
        m->Render(0.02f);
        return c->ShotFired;
    };
    // Before the hit: a numbered screenshot, nothing counts.
    EXPECT_EQ(Photograph(), 0);
    EXPECT_EQ(m->evidenceTaken, 0u);
    EXPECT_EQ(m->evidenceNext, 0u);
    EXPECT_EQ(profile->otherPages[0], 0);
    EXPECT_EQ(ReadLog().find("Evidence.bmp"), std::string::npos);
    // During the hit: the evidence, its page, and the picture.
    StepUntil(90.0f, [this] { return InWorld(kHitActor); });
    ASSERT_TRUE(InWorld(kHitActor));
    Photograph();
    EXPECT_EQ(m->evidenceTaken, 1u);
    EXPECT_EQ(m->evidenceNext, 1u);
    EXPECT_EQ(profile->otherPages[0], 1);
    EXPECT_TRUE(Logged("Evidence.bmp")) << ReadLog();
    // A rifle shot counts nothing and leaves its report set.
    c->GunMode = 1;
    c->ShotFired = 1;
    m->Render(0.02f);
    EXPECT_EQ(c->ShotFired, 1);
    c->GunMode = 0;
    c->ShotFired = 0;
    // The verdict: the stamp lands, the next Update ends with code 11.
    StepUntil(60.0f, [m] { return m->currentStamp == ResultStamp::DeliComplete; });
    ASSERT_EQ(m->currentStamp, ResultStamp::DeliComplete);
    m->StampEnded(ResultStamp::DeliComplete, false);
    EXPECT_EQ(m->Update(0.02f), kFlowStoryJail);
}

TEST_F(SniperTest, WithoutAPhotographTheVerdictIsJail)
{
    TestSniper *m = AtTheHotel();
    CameraScene();
    StepUntil(90.0f, [m] { return m->currentStamp == ResultStamp::DeliFailed; });
    ASSERT_EQ(m->currentStamp, ResultStamp::DeliFailed);
    m->StampEnded(ResultStamp::DeliFailed, false);
    EXPECT_TRUE(Logged("Going down"));
    EXPECT_EQ(m->Update(0.02f), kFlowJailClip);
}

TEST_F(SniperTest, TheFedCarIsHaltedUntilStageSixAndAgainNearItsTracksEndUnderThePointer)
{
    TestSniper *m = AtTheHotel();
    CAR *fed = m->FedCar();
    ASSERT_NE(fed, nullptr);
    m->FedCarStep();
    EXPECT_EQ(fed->Drivetrain->EngineStopped, 1u);
    m->OnTrigger(0.0f, 1, 0, kSniperFbiReport);
    EXPECT_EQ(m->objectiveStage, kSniperFedStarts);
    EXPECT_EQ(fed->Drivetrain->EngineStopped, 0u);
    ASSERT_GT(fed->TrackPointCount, kSniperFedHaltBefore);
    const struct
    {
        int32_t fromEnd;
        uint32_t halted;
    } rows[] = {{kSniperFedHaltBefore + 1, 0u}, {kSniperFedHaltBefore, 1u}};
    for (const auto &r : rows)
    {
        fed->Drivetrain->EngineStopped = 0;
        fed->TrackPoint = fed->TrackPointCount - r.fromEnd;
        m->FedCarStep();
        EXPECT_EQ(fed->Drivetrain->EngineStopped, r.halted) << r.fromEnd;
    }
    // Stage 7 turns the pointer on; it stands 4.0 over the car facing the truck.
    m->stageClock.Set(0.05);
    m->UpdateReminder(0.1f);
    EXPECT_EQ(m->objectiveStage, kSniperFollow);
    EXPECT_EQ(m->pointerOn, 1u);
    m->PlacePointer(0.1f);
    const VnMatrix *p = VnFrameGetWorldMatrix(VpClumpGetFrame(m->pointerClump));
    const VnV3d car = VnFrameGetWorldMatrix(fed->frame)->pos;
    const VnV3d truck = VnFrameGetWorldMatrix(m->playerVehicle->frame)->pos;
    EXPECT_NEAR(p->pos.x, car.x, 1e-3f);
    EXPECT_NEAR(p->pos.y, car.y + 4.0f, 1e-3f);
    EXPECT_NEAR(p->pos.z, car.z, 1e-3f);
    VnV3d d = {truck.x - car.x, truck.y - car.y, truck.z - car.z};
    const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = {d.x / n, d.y / n, d.z / n};
    const float r = std::sqrt(d.z * d.z + d.x * d.x);
    EXPECT_NEAR(p->at.x, d.x, 1e-3f);
    EXPECT_NEAR(p->at.z, d.z, 1e-3f);
    EXPECT_NEAR(p->right.x, d.z / r, 1e-3f);
    EXPECT_NEAR(p->right.y, 0.0f, 1e-3f);
    EXPECT_NEAR(p->right.z, -d.x / r, 1e-3f);
}

TEST_F(SniperTest, TheHotelStagesFollowTheTriggersAndTheirSpaces)
{
    TestSniper *m = AtTheHotel();
    // The trailer in the shop delivers only once unhitched.
    m->OnTrigger(0.0f, 1, 0, kSniperShopRails);
    EXPECT_NE(m->currentStamp, ResultStamp::DeliComplete);
    m->HitchedTrailer()->Unhitch();
    m->OnTrigger(0.0f, 1, 0, kSniperShopRails);
    EXPECT_EQ(m->currentStamp, ResultStamp::DeliComplete);
    m->StampEnded(ResultStamp::DeliComplete, false);
    EXPECT_EQ(m->objectiveStage, kSniperFbiStop);
    EXPECT_EQ(profile->nextJobChain, 1);
    // The FBI's stop waits for Space with its clock standing.
    Step(1.0f);
    EXPECT_NEAR(m->stageClock.GetTotal(), kSniperFbiSeconds, 1e-3);
    Release(kSpaceKey);
    EXPECT_EQ(m->objectiveActive, 1u);
    EXPECT_EQ(m->controlsLocked, 0u);
    m->OnTrigger(0.0f, 1, 0, kSniperHotelReport);
    EXPECT_EQ(m->objectiveStage, kSniperOrder);
    Release(kSpaceKey);
    EXPECT_EQ(m->objectiveStage, kSniperParking);
    Release(kSpaceKey);
    EXPECT_EQ(m->objectiveStage, kSniperPlatform);
    EXPECT_NEAR(m->stageClock.GetTotal(), kSniperPlatformSeconds, 1e-3);
    // Space in stage 8 does nothing.
    Release(kSpaceKey);
    EXPECT_EQ(m->objectiveStage, kSniperPlatform);
    m->OnTrigger(0.0f, 1, 0, kSniperPlatformRails);
    EXPECT_EQ(m->objectiveStage, kSniperRifle);
    EXPECT_EQ(m->pointerOn, 0u);
    // The rails of the city report nothing to the job.
    g_currentArea = kSniperCity;
    m->OnTrigger(0.0f, 1, 0, kSniperPlatformRails);
    EXPECT_EQ(m->objectiveStage, kSniperRifle);
    g_currentArea = kSniperHotel;
}

TEST_F(SniperTest, WithoutItsElevatorPeopleOrRailsTheJobSkipsWhatIsMissing)
{
    TestSniper *m = AtTheHotel();
    // A missing person: the shot at the witness plays no death and nothing breaks.
    delete m->people[kWitnessDeath];
    m->people[kWitnessDeath] = nullptr;
    RifleScene();
    Person(kWitnessIdle)->hit = 1;
    StepUntil(3.0f, [] { return false; });
    EXPECT_FALSE(InWorld(kWitnessIdle));
    EXPECT_EQ(m->deathSceneTimer, 0.0f);
    // Without the elevator stage 0 simply times out.
    ELEVATOR *lift = ELEVATOR::Current;
    ELEVATOR::Current = nullptr;
    m->AfterSceneUpdate(0.1f);
    m->stageClock.Set(0.05);
    m->UpdateReminder(0.1f);
    EXPECT_EQ(m->currentStamp, ResultStamp::OutOfTime);
    EXPECT_EQ(m->gangsterTimer, 0.0f);
    ELEVATOR::Current = lift;
    // Without rail triggers the stage's arrow is skipped with a line.
    std::vector<RAILTRIGGER *> rails;
    for (int32_t i = 0; i < RAILTRIGGER::Store().Count(); ++i)
        rails.push_back(RAILTRIGGER::Store().Fetch(i));
    for (RAILTRIGGER *r : rails)
        RAILTRIGGER::Store().Remove(r);
    m->arrowTarget = nullptr;
    m->ShowObjective(kSniperDelivery);
    EXPECT_EQ(m->arrowTarget, nullptr);
    EXPECT_TRUE(Logged("the level has no rail trigger"));
    for (size_t i = 0; i < rails.size(); ++i)
        RAILTRIGGER::Store().Place(int32_t(i), rails[i]);
}
} // namespace
