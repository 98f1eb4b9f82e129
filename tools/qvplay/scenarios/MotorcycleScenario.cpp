/*
 * Rides a motorcycle through timed phases and checks that it gathers speed, leans, lifts its front
 * and recovers from a fall. Drive sets the controls of the current phase, and Step reads the
 * outcome and moves on through Next. A failed check in the riding phases does not cut the run
 * short: the next phase follows all the same, and only the push ends it.
 */
#include "tools/qvplay/scenarios/MotorcycleScenario.h"

#include <cmath>

#include "framework/Scene.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Motorcycle.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"

namespace
{
// A plain enum, so that its values convert to the int32_t phase the base class keeps.
enum BikePhase : int32_t
{
    kWait,
    kRide,
    kLean,
    kStraight,
    kWheelie,
    kStop,
    kPush,
    kDone
};
constexpr float kDegrees = 57.21733f;
} // namespace

MotorcycleScenario::MotorcycleScenario(MANAGER *m, int argc, char **argv)
    : MiniVehicleScenario(m, "motorcycle", argc, argv)
{
}

MotorcycleScenario::~MotorcycleScenario() { OnDeactivate(); }

int32_t MotorcycleScenario::OnActivate()
{
    if (!LoadLevel("Objects/Cars/Start6.dff", "Bike1"))
        return 1;
    bike = new MOTORCYCLE(ownScene);
    if (!Build(bike, 6))
        return 1;
    Next(kWait);
    return 1;
}

// Full throttle or none. There is no braking, so a bike above the speed simply coasts down.
void MotorcycleScenario::Hold(float mph)
{
    if (bike->Drivetrain->MPH < mph)
        bike->Forward(1.0f);
    else
        bike->StopForward();
}

void MotorcycleScenario::Drive(float)
{
    switch (phase)
    {
    case kRide:
    case kStraight:
        Hold(20.0f);
        // The straight needs this to let go of the key that the lean held down.
        bike->StopSteerKey();
        break;
    case kLean:
        Hold(20.0f);
        bike->SteerKey(1.0f);
        break;
    case kWheelie:
        Hold(25.0f);
        bike->StartBoost();
        break;
    case kStop:
        // Boost and throttle are released first, or they would work against the brake.
        bike->StopBoost();
        bike->StopForward();
        bike->BrakeRamp(1.0f);
        break;
    case kPush:
        bike->ReleaseBrake();
        // Only in the phase's first frame length: repeated, it would put the bike back on its side
        // each frame and it could never get up.
        if (phaseTime <= 1.0f / 30.0f)
        {
            // The push: a blow from the right that rolls it onto its side.
            VnMatrix m;
            BodyToMatrix(&m, bike->body);
            // Both are copied because the rotation changes m. It also swings the position about
            // the world's origin, so the old position is put back afterwards.
            const VnV3d axis = m.at, pos = m.pos;
            VnMatrixRotate(&m, &axis, 80.0f, vnCOMBINEPOSTCONCAT);
            m.pos = pos;
            PlaceBody(bike->body, &m);
            // The right axis is read after the turn. On level ground its horizontal part is then
            // cos 80, about 0.17, so the slide is about 0.5 and not 3.
            MdtBodySetLinearVelocity(bike->body, 3.0f * m.right.x, 0.0f, 3.0f * m.right.z);
        }
        break;
    default:
        break;
    }
}

bool MotorcycleScenario::Step(float dt)
{
    const float mph = bike->Drivetrain->MPH;
    printTime += dt;
    const bool say = printTime >= 0.5f;
    if (say)
        printTime = 0;
    switch (phase)
    {
    case kWait:
        // The extra half second lets the engine, started at 1 s, run before the throttle opens.
        if (phaseTime >= 1.5f)
            Next(kRide);
        return true;
    case kRide:
        // 19 is enough, as the throttle cuts at 20 and the speed may hover just below.
        if (mph >= 19.0f || phaseTime > 8.0f)
        {
            ScenarioSay(name, "%.1f mph after %.2f s", double(mph), double(phaseTime));
            if (mph < 15.0f)
                Fail("the motorcycle does not ride");
            Next(kLean);
        }
        return true;
    case kLean:
    {
        const float lean = MOTORCYCLE::DrawnLean(bike->SteerAngle, mph, bike->Drivetrain->TopSpeed);
        // The size alone counts, so a lean to either side would do.
        maxLean = std::fmax(maxLean, std::fabs(lean));
        if (say)
            ScenarioSay(name, "leaning %.2f deg at %.1f mph (steer %.3f)", double(lean), double(mph),
                        double(bike->SteerAngle));
        if (phaseTime < 2.0f)
            return true;
        ScenarioSay(name, "the drawn lean reached %.2f deg", double(maxLean));
        if (maxLean < 1.0f)
            Fail("the motorcycle does not lean into the curve");
        Next(kStraight);
        return true;
    }
    case kStraight:
        if (phaseTime >= 1.5f)
        {
            // The height part of the forward axis gives the pitch: 0.1 is about 5.7 degrees. Taken
            // as a baseline, it drops the street's slope from the wheelie's rise.
            startPitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, bike->BodyAt[1]))) * kDegrees;
            Next(kWheelie);
        }
        return true;
    case kWheelie:
    {
        const float pitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, bike->BodyAt[1]))) * kDegrees;
        maxPitch = std::fmax(maxPitch, pitch);
        maxRamp = std::fmax(maxRamp, bike->WheelieRamp);
        if (say)
            ScenarioSay(name, "wheelie: pitch %.2f deg, ramp %.2f at %.1f mph", double(pitch - startPitch),
                        double(bike->WheelieRamp), double(mph));
        if (phaseTime < 2.0f)
            return true;
        ScenarioSay(name, "the front rose by %.2f deg on the boost", double(maxPitch - startPitch));
        if (maxRamp < 1.0f || maxPitch - startPitch < 0.5f)
            Fail("the boost lifts no wheelie");
        Next(kStop);
        return true;
    }
    case kStop:
        if (std::fabs(mph) < 0.3f || phaseTime > 6.0f)
        {
            // A crash already under way would be mistaken for the one the push must cause.
            if (bike->CrashTimer > 0.0f)
                Fail("the motorcycle crashed before the push");
            Next(kPush);
        }
        return true;
    case kPush:
        if (crashAt < 0.0f && bike->CrashTimer > 0.0f)
        {
            crashAt = phaseTime;
            ScenarioSay(name, "crash %.2f s after the push", double(crashAt));
        }
        // Counted in whole frames, so the 0.05 s allowed below is one and a half frames of 1/30 s.
        if (crashAt >= 0.0f && bike->CrashTimer > 0.0f)
            crashFor += dt;
        // Waits a further second after the bike is up. A crash at 0.2 s lasting 3.0 s passes after
        // 4.2 s; a second crash in that time adds to crashFor and fails the check.
        if (crashAt >= 0.0f && bike->CrashTimer == 0.0f && phaseTime - crashAt > crashFor + 1.0f)
        {
            ScenarioSay(name, "upright again %.2f s after the crash (up %.2f)", double(crashFor),
                        double(bike->BodyUp[1]));
            if (std::fabs(crashFor - 3.0f) > 0.05f)
                Fail("the crash does not last 3 s");
            Next(kDone);
            return false;
        }
        if (phaseTime > 8.0f)
        {
            // A negative crashAt means that no crash was seen at all.
            Fail(crashAt < 0.0f ? "the side push does not crash the motorcycle" : "the crash does not end");
            Next(kDone);
            return false;
        }
        return true;
    default:
        return false;
    }
}

InteractionMode *CreateMotorcycleScenario(MANAGER *manager, int argc, char **argv)
{
    return new MotorcycleScenario(manager, argc, argv);
}
