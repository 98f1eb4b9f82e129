/*
 * Fills a vehicle's steering, masses, suspension, brakes, engine, gearbox and tyre values from its
 * INI file. Read asks for one key at a time through Value, which fetches the text or its default
 * and passes it to Number, so file values and defaults go through the same parse. The drivetrain
 * and the wheels must already hang on the vehicle to receive their values; a null one is passed
 * over. Trouble with the file does not fail the read: it returns 1 and relies on defaults.
 */
#include "objects/vehicles/VehicleData.h"

#include <cmath>
#include <cstdlib>

#include "framework/base/Log.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Vehicle.h"
#include "objects/vehicles/Wheel.h"
#include "platform/win/winapi.h"

namespace
{
// The index is the gear number and the text is the tail of the key, as in "Auto Gear Reverse"; the
// rows of both default tables follow the same order.
const char *const kGearNames[kGearCount] = {"Reverse", "Neutral", "First", "Second", "Third",  "Fourth", "Fifth",
                                            "Sixth",   "High1",   "High2", "High3",  "High4",  "High5",  "High6"};
struct GearDefaults
{
    // Kept as text because the profile call takes its default as a string.
    const char *ratio, *change, *friction;
};
// Reverse to Fifth only, matching the count of 7 that Read uses for a car.
const GearDefaults kCarGears[7] = {{"-2.29", "-30.0", "0.2"}, {"0.0", "0.0", "1.0"},  {"4.29", "18.0", "0.9"},
                                   {"2.79", "29.0", "0.8"},   {"1.83", "38.0", "0.7"}, {"1.5", "48.0", "0.6"},
                                   {"1.25", "60.0", "0.5"}};
const GearDefaults kHeavyGears[kGearCount] = {
    {"-2.29", "-30.0", "0.2"}, {"0.0", "0.0", "1.0"},  {"4.0", "8.0", "0.9"},   {"3.4", "16.0", "0.6"},
    {"2.8", "24.0", "0.55"},   {"2.2", "32.0", "0.5"}, {"1.8", "38.0", "0.45"}, {"1.6", "44.0", "0.4"},
    {"1.4", "50.0", "0.4"},    {"1.2", "56.0", "0.4"}, {"1.1", "62.0", "0.4"},  {"1.0", "68.0", "0.4"},
    {"0.9", "74.0", "0.35"},   {"0.6", "80.0", "0.3"}};

// Joins prefix and suffix into the key, "SUSP_FR_" and "Top" giving "SUSP_FR_Top". The spring is
// not in this list; Read fetches it separately for each axle.
void ReadAxle(const char *path, const char *prefix, AxleSuspension *axle)
{
    char key[32];
    struct Entry
    {
        const char *suffix;
        const char *def;
        float *out;
    } entries[] = {{"Top", "0.6", &axle->top},   {"Rest", "0.2", &axle->rest}, {"Bottom", "0.2", &axle->bottom},
                   {"Damp", "0.9", &axle->damp}, {"Soft", "0.5", &axle->soft}};
    for (const Entry &e : entries)
    {
        std::snprintf(key, sizeof key, "%s%s", prefix, e.suffix);
        *e.out = VehicleData::Value(path, "Wheel", key, e.def);
    }
}
} // namespace

float VehicleData::Number(const char *text)
{
    if (!text)
        return 0.0f;
    // Decimal only (no hex, no "inf" or "nan"); no vehicle value comes near
    // the bound, which keeps every product of a few of them finite.
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    // The sign test adds 0 or 1, so digits points just past an optional sign.
    const char *digits = p + (*p == '+' || *p == '-');
    if (!((*digits >= '0' && *digits <= '9') || (*digits == '.' && digits[1] >= '0' && digits[1] <= '9')))
        return 0.0f;
    // strtof would accept hexadecimal and read "0x1F" as 31.
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        return 0.0f; // "0" is all of it that is decimal
    char *end = nullptr;
    const float v = std::strtof(p, &end);
    // Parsing stops at the first character that does not fit, so "30.0 deg" gives 30. "1e50"
    // overflows to infinity and "2e7" passes the bound; both give 0, not the key's default.
    return end != p && std::isfinite(v) && std::fabs(v) <= 1.0e7f ? v : 0.0f;
}

float VehicleData::Value(const char *path, const char *section, const char *key, const char *defaultText)
{
    char buffer[16] = {};
    // The default applies only when the key is absent. A key that is present but unreadable, such
    // as "abc", comes out as 0. Text beyond 15 characters is cut before parsing.
    GetPrivateProfileString(section, key, defaultText, buffer, sizeof buffer, path);
    return Number(buffer);
}

int32_t VehicleData::Read(VEHICLE *v, VehicleKind kind)
{
    const char *path = v->DataPath;
    const bool car = kind == VehicleKind::Car;
    // Only logged: each lookup below then returns its own default.
    if (!WinFileExists(path))
        Log("%s not found: the vehicle takes its default values", path);
    v->WheelAngleMax = Value(path, "Wheel", "Wheel Angle Max", "30.0");
    // Capped from above only, so 3.5 in the file becomes 2.0.
    v->SteerSpeed = std::fmin(2.0f, Value(path, "Wheel", "Steer Speed", "1.0"));
    v->mass = Value(path, "Chassis", "Mass", "100.0");
    // Written as a negated test so that a NaN would be refused along with zero and negatives.
    // Unreadable text arrives here as 0 and so ends up as 100.0.
    if (!(v->mass > 0.0f))
    {
        Log("ERROR::VEHICLE:%s: chassis mass %f refused, 100.0 taken", path, double(v->mass));
        v->mass = 100.0f;
    }
    v->WheelMass = Value(path, "Wheel", "Mass", "1.3");
    if (!(v->WheelMass > 0.0f))
    {
        Log("ERROR::VEHICLE:%s: wheel mass %f refused, 1.3 taken", path, double(v->WheelMass));
        v->WheelMass = 1.3f;
    }
    v->WheelSoftness = Value(path, "Wheel", "Soft", "0.00001");
    v->FrontSuspension.spring = Value(path, "Wheel", "SUSP_FR_SPRING", "2.0");
    v->RearSuspension.spring = Value(path, "Wheel", "SUSP_BK_SPRING", "2.0");
    ReadAxle(path, "SUSP_FR_", &v->FrontSuspension);
    ReadAxle(path, "SUSP_BK_", &v->RearSuspension);
    v->DragForce = Value(path, "Chassis", "Drag Force", "100.0");
    v->BrakeStrength = Value(path, "Chassis", "Brake Strength", kind == VehicleKind::Tractor ? "350.0" : "250.0");
    Log("BRAKES %.2f", double(v->BrakeStrength));
    const float push = Value(path, "Chassis", "Piston Push", "20.0");
    const float torque = Value(path, "Chassis", "Torque", "380.0");
    // The file gives revolutions per minute and the drivetrain is handed revolutions per second:
    // 7500 becomes 125, and 3400 about 56.7.
    const float maxRPM = Value(path, "Chassis", "Max RPM", "7500.0") / 60.0f;
    const float peakRPM = Value(path, "Chassis", "Peak RPM", "3400.0") / 60.0f;
    const float idleTorque = Value(path, "Chassis", "Idle Torque", "900.0");
    const float finalDrive = Value(path, "Chassis", "Final Drive", "2.25");
    const float topSpeed = Value(path, "Chassis", "Top Speed", car ? "85.0" : "115.0");
    DRIVETRAIN *d = v->Drivetrain;
    // Without a drivetrain the engine and gear values are dropped, but the wheels below are still
    // filled.
    if (d)
    {
        d->SetEngine(push, torque, maxRPM, peakRPM, idleTorque, finalDrive, topSpeed);
        // For a car the entries from index 7 up are not written and keep what the drivetrain
        // already held.
        const int32_t gears = car ? 7 : kGearCount;
        const GearDefaults *defaults = car ? kCarGears : kHeavyGears;
        char key[48];
        for (int32_t g = 0; g < gears; ++g)
        {
            std::snprintf(key, sizeof key, "Auto Gear %s", kGearNames[g]);
            d->GearRatio[g] = Value(path, "Chassis", key, defaults[g].ratio);
        }
        for (int32_t g = 0; g < gears; ++g)
        {
            std::snprintf(key, sizeof key, "Gear Change %s", kGearNames[g]);
            d->GearChange[g] = Value(path, "Chassis", key, defaults[g].change);
        }
        for (int32_t g = 0; g < gears; ++g)
        {
            std::snprintf(key, sizeof key, "Engine Friction %s", kGearNames[g]);
            d->EngineFriction[g] = Value(path, "Chassis", key, defaults[g].friction);
        }
        // The car's tuning and upgrades come with the car.
    }
    // The second bound protects the Wheels array should WheelCount exceed its size.
    for (int32_t i = 0; i < v->WheelCount && i < kMaxWheels; ++i)
    {
        WHEEL *w = v->Wheels[i];
        // The keys carry no wheel number, so all the wheels get the same three values.
        const float quality = Value(path, "Wheel", "TireQuality", "1.0");
        const float radial = Value(path, "Wheel", "RadialAngle", "0.1");
        const float cutOff = Value(path, "Wheel", "FrictionCutOff", "0.5");
        if (!w)
            continue;
        w->TireQuality = quality;
        w->RadialAngle = radial;
        w->FrictionCutOff = cutOff;
        Log("Quality %.2f", double(quality));
    }
    return 1;
}
