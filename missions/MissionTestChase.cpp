// Zode's Vette: the train yard's chase. Two police cars come out one after
// the other; once both have been on the truck for a while they attack, and
// unanswered pressure ends in a bust. The truck then drives itself and the
// action key drops the carried cars in volleys; a dropped car wrecks the
// police car it touches, and both wrecked win the chase. A bust asks for the
// bail, which doubles with each payment.
#include <cstdio>

#include "framework/GameFlow.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "missions/MissionTest.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/AutoHauler.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/ZandorCop.h"
#include "vnsdk/src/baframe.h"

namespace
{
// The zero direction and offset start the weave from the middle. The countdown matters to
// PoliceStep, which takes a delay of exactly 0.0f to mean that the car is not armed yet.
void Arm(ChaseCop &c)
{
    c.weaveOffset = 0.0f;
    c.weaveDirection = 1.0f;
    c.flanking = 0;
    c.flankDelay = kChaseArmDelay;
}

// Ready says nothing about the countdown, so PoliceStep tests flankDelay separately before it arms
// a car.
bool Ready(const ChaseCop &c) { return !c.wrecked && c.chasing && !c.flanking; }
} // namespace

// Works only on the state and on the copies of the two cars, and reports what the mission has to
// do as event bits. ChaseStep copies the cars in, writes them back and then acts on the bits, so
// nothing in the scene changes here.
uint32_t PoliceStep(ChaseState &s, ChaseCop cops[2], float dt, bool inputBlocked, bool autopilot, float mph)
{
    uint32_t events = 0;
    ChaseCop &a = cops[0], &b = cops[1];
    if (!a.pursuing)
        events |= kChaseArrowAtStopper;
    // The release: the first car at once, the second 1.5 s later.
    if (!a.chasing || !b.chasing)
    {
        // This timer runs until both cars are chasing at once. From then on engagedTime grows
        // instead, and it is not set back here if one of them falls behind.
        s.releaseTimer += dt;
        if (s.releaseTimer > kChaseRelease)
            b.pursuing = 1;
        else if (s.releaseTimer > 0.0f)
            a.pursuing = 1;
    }
    else
        s.engagedTime += dt;
    // The attacks, after 10 s of both engaged.
    if (s.engagedTime > kChaseAttackAfter && !s.caught)
    {
        // The first car has priority. The second is armed only when the first is neither ready nor
        // flanking, which means wrecked or not chasing, so the two are not sent in together.
        if (Ready(a))
        {
            // The first car's countdown runs: nothing more for it.
            if (a.flankDelay == 0.0f)
            {
                // Pressure is counted from the warning onwards, so time gathered before it does
                // not bring the bust closer.
                s.bustClock = 0.0f;
                if (!b.flanking)
                    Arm(a);
                events |= kChaseWarn;
            }
        }
        else if (Ready(b) && b.flankDelay == 0.0f && !a.flanking)
            Arm(b);
        // The clock stands still while input is blocked, since the player cannot answer with the
        // action key then.
        if (!inputBlocked)
            s.bustClock += dt;
    }
    if (a.chasing || b.chasing)
        events |= kChaseDrive;
    // The outcome: the bust once the clock is up with no volley running, or
    // the win with both wrecked.
    if ((s.bustClock > kChaseBustAt && !s.dropRunning) || (a.wrecked && b.wrecked))
    {
        // A knocked-out car counts as wrecked only when an outcome is being decided. If the clock
        // runs out with one car wrecked and the other knocked out, the second becomes wrecked here
        // and the result is a win, not a bust.
        for (ChaseCop *c : {&a, &b})
            if (c->knockedOut)
                c->wrecked = 1;
        const bool bothWrecked = a.wrecked && b.wrecked;
        if (!bothWrecked && !s.wonRunning)
        {
            // The caught flag lets the bust event out once. It also closes the attack block above,
            // so no car is armed afterwards.
            if (!s.caught)
            {
                s.caught = 1;
                a.waiting = b.waiting = 1;
                // One car that is not wrecked makes the arrest, the first by preference, and the
                // other gives up the pursuit. With the first wrecked, the second is the one on it.
                ChaseCop &onIt = !a.wrecked ? a : b;
                ChaseCop &other = !a.wrecked ? b : a;
                onIt.flanking = 0;
                onIt.flankDelay = 0.0f;
                other.pursuing = 0;
                events |= kChaseBust;
            }
        }
        else if (bothWrecked && !s.wonRunning)
        {
            // The win starts on one step and counts down on the following ones. Once wonRunning is
            // set, the bust branch above can no longer be taken.
            s.wonRunning = 1;
            s.wonCountdown = kChaseWonAfter;
        }
        else if (s.wonRunning)
        {
            s.wonCountdown -= dt;
            // The win is reported only under autopilot. ChaseWon switches AutoDrive off, so the
            // event does not repeat while it stays off.
            if (s.wonCountdown <= 0.0f && autopilot)
            {
                // A last volley goes with the win. VolleyStep runs later in the same ChaseStep, so
                // it starts from zero at once.
                s.dropRunning = 1;
                s.dropTimer = 0.0f;
                events |= kChaseWon;
            }
        }
        // The bail waits until the truck has slowed down. If it is already slow, bust and bail
        // come out of the same step, and ChaseStep handles the bust first.
        if (s.caught && mph < kChaseBailBelowMph)
            events |= kChaseBail;
    }
    return events;
}

// Returns how many cars to drop in this step. More than one mark can be passed in a long step, so
// the result is a count and not a flag.
int32_t VolleyStep(ChaseState &s, float dt)
{
    if (!s.dropRunning)
        return 0;
    int32_t drops = 0;
    // The marks are tested against the timer's old value plus dt, so the timer must be advanced
    // after this loop. Advancing it first would shift each mark by one step.
    for (float mark : kVolleyMarks)
        drops += TimerRisesPast(s.dropTimer, dt, mark);
    s.dropTimer += dt;
    // The end of the volley also lifts the hold on the bust, which PoliceStep does not allow while
    // dropRunning is set.
    if (s.dropTimer > kVolleyLength)
        s.dropRunning = 0;
    return drops;
}

void DropKey(ChaseState &s)
{
    // Credit is given only when a volley starts from rest. A press during a volley restarts it but
    // buys no more time. The clock may go below zero, which delays the bust further.
    if (!s.dropRunning)
        s.bustClock -= kChaseDropCredit;
    s.dropRunning = 1;
    s.dropTimer = 0.0f;
}

BailLines BailPrompt(float money, float bail)
{
    BailLines lines = {};
    // The comparison is strict: with 500 in hand and a bail of 500 the player cannot pay.
    // AnswerBail uses the same test, so the key does what the text promises.
    lines.canPay = money > bail;
    // The cast drops the cents, so a bail of 250.75 is shown as $250.
    const int bailDollars = int(bail);
    if (lines.canPay)
    {
        lines.second[0] = '\0';
        std::snprintf(lines.third, sizeof lines.third, "Press Action key to Pay $%i Bail", bailDollars);
    }
    else
    {
        std::snprintf(lines.second, sizeof lines.second, "You can't afford the $%i Bail!", bailDollars);
        std::snprintf(lines.third, sizeof lines.third, "Press Action Key to return to Menu");
    }
    return lines;
}

// ---- The mission's side ------------------------------------------------------------

bool MISSIONTEST::AutopilotRuns() const
{
    const SEMI *truck = Truck();
    return truck && truck->AutoDrive;
}

// Fails if either car is missing, in which case the array may be half filled and must not be used.
// The initialiser goes by position, so its order has to match the fields of ChaseCop.
bool MISSIONTEST::ChaseCopsCopied(ChaseCop cops[2]) const
{
    for (int32_t i = 0; i < 2; ++i)
    {
        const ZANDORCOP *c = Cop(i);
        if (!c)
            return false;
        // The object's wrecked flag, which a dropped car's contact sets and
        // which stops the car's pursuit (the car's own crash count has its own).
        cops[i] = {c->Pursuing, c->Chasing, uint32_t(c->wrecked != 0), c->KnockedOut, c->Waiting, c->Flanking,
                   c->FlankDelay, c->WeaveOffset, c->WeaveDirection};
    }
    return true;
}

// Chasing and KnockedOut are not written back, because PoliceStep only reads them.
void MISSIONTEST::ChaseCopsBack(const ChaseCop cops[2])
{
    for (int32_t i = 0; i < 2; ++i)
        if (ZANDORCOP *c = Cop(i))
        {
            c->Pursuing = cops[i].pursuing;
            c->wrecked = int32_t(cops[i].wrecked);
            c->Waiting = cops[i].waiting;
            c->Flanking = cops[i].flanking;
            c->FlankDelay = cops[i].flankDelay;
            c->WeaveOffset = cops[i].weaveOffset;
            c->WeaveDirection = cops[i].weaveDirection;
        }
}

namespace
{
// The camera on the truck and, with one hitched, its trailer.
void CameraOnRig(MISSIONTEST &m, SEMI *truck)
{
    // The focus is dropped before the early return, so it is cleared even without a scene or a
    // truck.
    m.focusClump = nullptr;
    if (!m.scene || !truck)
        return;
    m.scene->SelectCameraMode(11, truck->name);
    if (truck->Hitched && truck->Trailer)
        m.scene->SelectCameraMode(57, truck->Trailer->name);
}
} // namespace

void MISSIONTEST::Bust()
{
    SEMI *truck = Truck();
    busted = 1;
    if (truck)
    {
        truck->StopForward();
        truck->AutoDrive = 0;
    }
    controlsLocked = 1;
    choicePending = 0;
    CameraOnRig(*this, truck);
}

void MISSIONTEST::ChaseWon()
{
    SEMI *truck = Truck();
    if (truck)
        truck->AutoDrive = 0;
    SetMessageLines("You're getting the hang of this business!", "Park the Autohauler at the Toll Gate",
                    "Then make your escape in Zode's Vette");
    ShowMessage(4.0f);
    CameraOnRig(*this, truck);
    escaped = 1;
}

void MISSIONTEST::ChaseStep(float dt)
{
    SEMI *truck = Truck();
    ChaseCop cops[2];
    // The chase runs only with a trailer hitched and at this one stage. The volley below stands
    // outside the condition, so its timer goes on when the chase no longer does.
    if (truck && truck->Hitched && objectiveStage == kTestCarrierBack)
    {
        if (!ChaseCopsCopied(cops))
        {
            // The gate limits the report to one line instead of one each frame.
            if (eventGates[2])
                Log("MISSIONTEST: the chase has no police cars");
            eventGates[2] = 0;
        }
        else
        {
            const float mph = truck->Drivetrain ? truck->Drivetrain->MPH : 0.0f;
            // The driving event is handled before the bust and the win, because both of those
            // switch AutoDrive off again.
            const uint32_t events = PoliceStep(chase, cops, dt, inputBlocked != 0, truck->AutoDrive != 0, mph);
            ChaseCopsBack(cops);
            if (events & kChaseArrowAtStopper)
                if (RAILTRIGGER *stopper = RAILTRIGGER::Store().Fetch(kTestReturnStopper))
                    AimAt(stopper->frame);
            if (events & kChaseWarn)
            {
                if (AUTOHAULER *carrier = Carrier())
                    focusClump = carrier->clump;
                if (scene)
                    scene->SelectCameraMode(6, nullptr);
                SetMessageLines("Don't let the cops catch you with stolen cars!", "Press Action Key to use cars as weapons",
                                "Blow the Pigs up and get away in the Vette");
                ShowMessage(5.0f);
            }
            if (events & kChaseDrive)
            {
                if (!truck->AutoDrive)
                    truck->StartAutoDrive(dt);
                const DRIVETRAIN *d = truck->Drivetrain;
                if (d && d->Gear == 7 && d->EngineRPM > d->PeakRPM)
                    truck->GearUp();
            }
            if (events & kChaseBust)
                Bust();
            if (events & kChaseWon)
                ChaseWon();
            if (events & kChaseBail)
                RaiseBailPrompt();
        }
    }
    // The volley drops from the truck's carrier.
    const int32_t drops = VolleyStep(chase, dt);
    // Drops are lost, not saved up, if the player is in another vehicle, as the timer has already
    // moved on. The type test must come before the cast, since the trailer need not be a carrier.
    if (playerVehicle && playerVehicle == truck)
        for (int32_t i = 0; i < drops; ++i)
            if (truck->Hitched && truck->Trailer && truck->Trailer->IsA(AUTOHAULER::GetStaticType()))
                static_cast<AUTOHAULER *>(truck->Trailer)->DropCar(dt);
}

void MISSIONTEST::StartCarDrop()
{
    SEMI *truck = Truck();
    // If both pointers are null they compare equal, so the separate test of truck is needed before
    // it is used.
    if (playerVehicle != truck || !truck || controlsLocked || !truck->Hitched || !truck->AutoDrive)
        return;
    DropKey(chase);
}

// Reached from the chase and from VettePhaseStep. Without a profile the bail counts as zero, so
// having more than nothing is enough to pay.
void MISSIONTEST::RaiseBailPrompt()
{
    const PlayerProfile *profile = CurrentProfile();
    const BailLines lines = BailPrompt(money, profile ? profile->bail : 0.0f);
    SetMessageLines("You've been Busted!", lines.second, lines.third);
    ShowMessage(-1.0f);
    promptAnswered = 0;
    SetPrompt(kSpaceKey, kSpaceKey);
    choicePending = 0;
    bustedPending = 1;
    controlsLocked = 1;
    bustMessageUp = 1;
}

void MISSIONTEST::AnswerBail()
{
    PlayerProfile *profile = CurrentProfile();
    const float bail = profile ? profile->bail : 0.0f;
    // Paying here only records the bust and shows the stamp. The money is taken in BailPaid.
    if (money > bail)
    {
        promptAnswered = 0;
        SetPrompt(-1, -1);
        ShowStamp(ResultStamp::BailPaid);
        controlsLocked = 1;
        choicePending = 0;
        bustedPending = 0;
        if (profile)
            profile->busts += 1;
        return;
    }
    leaveNow = 1;
    if (profile)
        profile->unpaidBusts += 1;
}

void MISSIONTEST::BailPaid()
{
    PlayerProfile *profile = CurrentProfile();
    ShowSpacePanel("", "", "Press Action Key to restart");
    if (profile)
    {
        // The current bail is taken before it is doubled. With 1200 in hand and a bail of 500, 700
        // is left and the next bail is 1000.
        money -= profile->bail;
        profile->bail *= 2.0f;
    }
    // The next Space restarts the visit.
    outOfTime = 1;
}
