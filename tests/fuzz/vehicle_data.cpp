// The vehicle data file "Car.dat": every key of the tractor's reader, then
// the drivetrain it set up run through its operations; no value it makes
// may be NaN or infinite.
#include <cmath>
#include <string>

#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/SemiDrivetrain.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/Wheel.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
// Returns false when the reader turns the file down; otherwise the drivetrain is stepped once in
// each gear and its values checked after each step.
bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("Car.dat");
    qvfuzz::WriteFile(path, data, size);
    SEMI semi(nullptr);
    semi.Drivetrain = new SEMIDRIVETRAIN(&semi, &semi, 1);
    semi.WheelCount = 4;
    for (int i = 0; i < 4; ++i)
        semi.Wheels[i] = new WHEEL(&semi);
    // The reader gets its path from the vehicle, not as an argument; snprintf keeps it within the
    // field and terminated.
    std::snprintf(semi.DataPath, sizeof semi.DataPath, "%s", path.c_str());
    if (!VehicleData::Read(&semi, VehicleKind::Tractor))
        return false;
    DRIVETRAIN &d = *semi.Drivetrain;
    d.Reset(0);
    // Reset runs once, before the loop, so speeds, fuel and torque carry over from gear to gear.
    for (int g = 0; g < kGearCount; ++g)
    {
        d.Gear = g;
        d.MPH = 3.0f * float(g);
        // The last argument alternates: 0 in even gears, 1 in odd ones.
        d.Accelerate(1.0f, 0.01f, g % 2);
        d.Coast(0.01f);
        d.ComputeEngineSpeed(100.0f, 0.01f);
        d.Update(0.01f);
        for (float v : {d.EngineRPM, d.WheelTorque, d.AxleSpeed, d.Throttle, d.RPMFeedback, d.Fuel, d.DriveTorque})
            if (!std::isfinite(v))
                qvfuzz::Fail("the drivetrain made a value that is not finite");
        // Checked after the operations, as they may shift; the next pass sets the gear again.
        if (d.Gear < 0 || d.Gear >= kGearCount)
            qvfuzz::Fail("the gear left the table");
    }
    // Written as !(x > 0) so that NaN fails as well. The "zeros" seed gives a chassis mass of 0
    // and a wheel mass of -1, which must not survive the read.
    if (!(semi.mass > 0.0f) || !(semi.WheelMass > 0.0f))
        qvfuzz::Fail("a mass that is not positive");
    return true;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    auto text = [](const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    out.push_back({"empty", {}});
    out.push_back({"tractor", text("[Wheel]\nWheel Angle Max=30.0\nSteer Speed=1.0\nMass=10.0\n"
                                   "[Chassis]\nMass=250.0\nTorque=380.0\nMax RPM=7500.0\nPeak RPM=3400.0\n"
                                   "Final Drive=2.25\nTop Speed=115.0\nAuto Gear First=4.0\nGear Change First=8.0\n"
                                   "[Sound]\nEngineSoundName=semi\n")});
    out.push_back({"zeros", text("[Chassis]\nMass=0\nMax RPM=0\nPeak RPM=0\nFinal Drive=0\nTop Speed=0\n"
                                 "Auto Gear Second=0\n[Wheel]\nMass=-1\n")});
    // Each value fits a float, whose largest is about 3.4e38, but a product such as torque times
    // final drive would overflow to infinity.
    out.push_back({"huge", text("[Chassis]\nTorque=1e38\nFinal Drive=1e38\nMax RPM=3e38\nPiston Push=9e37\n")});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"vehicle_data", false, nullptr, nullptr, Run, MakeSeeds};
