// The vehicle data file ("Car.dat" / "car.dat" in the vehicle's folder): an
// INI file of steering, masses, suspension, brakes, drag, engine, gearbox,
// tyres and chassis shape. Every key is read on its own into 16 characters
// and taken as its longest leading number; a missing file or key gives the
// default, which differs between the four readers in a few places.
#pragma once

#include <cstdint>

class VEHICLE;

enum class VehicleKind
{
    Car,
    Tractor,
    Forklift,
    Motorcycle,
};

class VehicleData
{
  public:
    // Reads every key into the vehicle, its drivetrain and its wheels from
    // its DataPath; 1.
    static int32_t Read(VEHICLE *vehicle, VehicleKind kind);
    // One key as a number, its default a text as the readers pass it.
    static float Value(const char *path, const char *section, const char *key, const char *defaultText);
    // The longest leading decimal number of the text, 0.0 without one.
    static float Number(const char *text);
};
