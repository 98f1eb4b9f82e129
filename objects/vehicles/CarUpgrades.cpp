// The car's bolt-on parts: other tyre sets, wings, blowers, a nitro kit, a
// muffler and an air kit, found in the car's clump by name; the chosen one
// of each kind is drawn and the others hidden. An upgrade record changes
// some of the data file's values.
#include <cstdio>
#include <initializer_list>

#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
constexpr uint8_t kAtomicDrawn = 5; // rendered and collided
// Tyre-set atomics by slot (LB, RB, LF, RF) and the wheel each follows.
const char *const kTireSlots[4] = {"LB", "RB", "LF", "RF"};
// Slot order is not wheel order: slot 0 (LB) follows wheel 2, slot 2 (LF) wheel 0. SetupTires
// fills set 0 in this same order, so slot k means the same corner in every set.
const int32_t kTireWheel[4] = {2, 3, 0, 1};

void Clear(UpgradeEntry *table, int32_t entries)
{
    for (int32_t i = 0; i < entries; ++i)
        table[i] = UpgradeEntry();
}

// Replaces the atomic's flags outright, so 0 stops both drawing and colliding. Empty slots are
// passed over, which lets half-filled entries through.
void Flag(UpgradeEntry &e, uint8_t flags)
{
    for (VpAtomic *a : e.parts)
        if (a)
            VpAtomicSetFlags(a, flags);
}

// Entry 1 of a two-entry kind takes both atomics, or neither.
void SetupPair(UpgradeEntry *table, VpClump *clump, const char *first, const char *second)
{
    // Entry 0 stays empty and stands for "no kit". When second is null, the first atomic alone
    // makes a complete kit, as with the muffler.
    Clear(table, 2);
    VpAtomic *a = FindAtomicByName(clump, first);
    VpAtomic *b = second ? FindAtomicByName(clump, second) : nullptr;
    if (a && (b || !second))
    {
        table[1].parts[0] = a;
        table[1].parts[1] = b;
        return;
    }
    // Half a kit is never drawn.
    for (VpAtomic *part : {a, b})
        if (part)
            VpAtomicSetFlags(part, 0);
}

// A choice past the kind's table is no choice.
bool InRange(const char *kind, int32_t choice, int32_t entries)
{
    if (choice >= 0 && choice < entries)
        return true;
    Log("ERROR::CAR:%s choice %i is not one of 0 to %i; ignored", kind, choice, entries - 1);
    return false;
}
} // namespace

// Set 0 is the car's own wheel atomics, sets 1 to 5 the bolt-on ones. A set is usable when all
// four atomics are found and each has a frame, because FollowWheel moves the frames.
void CAR::SetupTires()
{
    Clear(TireSets, 6);
    const int32_t order[4] = {2, 3, 0, 1};
    for (int32_t k = 0; k < 4; ++k)
        TireSets[0].parts[k] = Wheels[order[k]] ? Wheels[order[k]]->Atomic : nullptr;
    for (int32_t set = 1; set < 6; ++set)
    {
        VpAtomic *found[4] = {};
        bool all = true;
        for (int32_t k = 0; k < 4; ++k)
        {
            char name[32];
            std::snprintf(name, sizeof name, "u_tire%i_%s", set, kTireSlots[k]);
            found[k] = FindAtomicByName(clump, name);
            all = all && found[k] && VpAtomicGetFrame(found[k]);
        }
        if (!all)
        {
            // An incomplete set is never drawn.
            for (VpAtomic *part : found)
                if (part)
                    VpAtomicSetFlags(part, 0);
            continue;
        }
        for (int32_t k = 0; k < 4; ++k)
        {
            VnFrame *f = VpAtomicGetFrame(found[k]);
            // Already detached by an earlier set-up of this model.
            if (!TireHome[set][k])
            {
                // Parent and rest matrix are saved before the detach. While TireHome is set, a
                // second run skips this step; otherwise it would take the matrix FollowWheel last
                // wrote for the rest pose. Once detached, the frame no longer inherits the car's
                // matrix, so the wheel's matrix can be copied straight into it.
                TireHome[set][k] = VnFrameGetParent(f);
                TireRest[set][k] = *VnFrameGetMatrix(f);
                if (TireHome[set][k])
                    VnFrameRemoveChild(f);
            }
            TireSets[set].parts[k] = found[k];
        }
    }
}

void CAR::SetupWings()
{
    // Entry 0 stays empty, so choice 0 hides every wing. A wing the model lacks leaves a null
    // part, which ShowChosen skips.
    Clear(Wings, 6);
    for (int32_t i = 1; i < 6; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "u_wing%i", i);
        Wings[i].parts[0] = FindAtomicByName(clump, name);
    }
}

void CAR::SetupBlowers()
{
    Clear(Blowers, 6);
    for (int32_t i = 1; i < 6; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "u_blower%i", i);
        Blowers[i].parts[0] = FindAtomicByName(clump, name);
    }
}

void CAR::SetupMuffler() { SetupPair(Muffler, clump, "u_muff", nullptr); }
void CAR::SetupNitroKit() { SetupPair(NitroKit, clump, "u_nitro", "u_dice"); }

void CAR::SetupUpgrades(int32_t tires, int32_t blower, int32_t wing, int32_t muffler, int32_t air, int32_t nitro)
{
    // The tables must be filled before any choice is applied, since the setters draw from them.
    // SetNitro comes after SetAirKit because it reads AirChoice.
    SetupTires();
    SetupBlowers();
    SetupWings();
    SetupMuffler();
    SetupAirKit();
    SetupNitroKit();
    SetTires(tires);
    SetBlower(blower);
    SetWing(wing);
    SetMuffler(muffler);
    SetAirKit(air);
    SetNitro(nitro);
}
void CAR::SetupAirKit() { SetupPair(AirKit, clump, "u_air", "u_dials"); }

// Changes the atomics' flags alone; the entries' shown marks and the stored choice stay as they
// were.
void CAR::HideKind(UpgradeEntry *table, int32_t entries)
{
    for (int32_t i = 0; i < entries; ++i)
        Flag(table[i], 0);
}

// With choice 3 of 6, entry 3 is drawn and the other filled entries are hidden. Entries without a
// first part are left untouched.
void CAR::ShowChosen(UpgradeEntry *table, int32_t entries, int32_t choice)
{
    for (int32_t i = 0; i < entries; ++i)
    {
        UpgradeEntry &e = table[i];
        if (!e.parts[0])
            continue;
        Flag(e, i == choice ? kAtomicDrawn : 0);
        e.shown = i == choice ? 1 : 0;
    }
}

void CAR::SetPairKind(UpgradeEntry *table, int32_t choice)
{
    // A choice of 1 for a kit the model lacks falls back to entry 0, although SetKind has already
    // stored the 1.
    const bool show = choice != 0 && table[1].parts[0];
    table[0].shown = show ? 0 : 1;
    table[1].shown = show ? 1 : 0;
    Flag(table[1], show ? kAtomicDrawn : 0);
}

// Returns 1 when the choice was stored and applied. An out-of-range choice changes nothing; on a
// hidden car the whole kind is hidden and the earlier choice is kept.
int32_t CAR::SetKind(const char *kind, UpgradeEntry *table, int32_t entries, int32_t choice, int32_t *stored)
{
    if (!InRange(kind, choice, entries))
        return 0;
    if (!shown)
    {
        HideKind(table, entries);
        return 0;
    }
    *stored = choice;
    if (entries == 2)
        SetPairKind(table, choice);
    else
        ShowChosen(table, entries, choice);
    return 1;
}

void CAR::SetTires(int32_t choice)
{
    // FollowWheel moves the chosen set alone, so a newly chosen set has to be brought to the
    // wheels here or it would appear where it was last left.
    if (SetKind("Tire", TireSets, 6, choice, &TireChoice))
        for (int32_t k = 0; k < 4; ++k)
            FollowWheel(kTireWheel[k]);
}

void CAR::SetWing(int32_t choice) { SetKind("Wing", Wings, 6, choice, &WingChoice); }
void CAR::SetBlower(int32_t choice) { SetKind("Blower", Blowers, 6, choice, &BlowerChoice); }
void CAR::SetMuffler(int32_t choice) { SetKind("Muffler", Muffler, 2, choice, &MufflerChoice); }
void CAR::SetAirKit(int32_t choice) { SetKind("Air kit", AirKit, 2, choice, &AirChoice); }

void CAR::SetNitro(int32_t choice)
{
    // The engine's full volume depends on the air kit, not on the choice passed in, and is set
    // even if that choice is then refused.
    EngineFullVolume = AirChoice != 0 ? 1 : 0;
    if (g_soundSystem)
        g_soundSystem->SetFullVolume(Sounds[kCarEngine], int32_t(EngineFullVolume));
    SetKind("Nitro", NitroKit, 2, choice, &NitroChoice);
}

void CAR::FollowWheel(int32_t i)
{
    // Set 0 needs no following: its atomics belong to the wheels themselves.
    if (TireChoice <= 0 || TireChoice >= 6 || i < 0 || i >= 4 || !Wheels[i] || !Wheels[i]->Frame)
        return;
    for (int32_t k = 0; k < 4; ++k)
    {
        if (kTireWheel[k] != i || !TireSets[TireChoice].parts[k])
            continue;
        VnFrame *f = VpAtomicGetFrame(TireSets[TireChoice].parts[k]);
        if (!f || f == Wheels[i]->Frame)
            continue;
        *VnFrameGetMatrix(f) = *VnFrameGetMatrix(Wheels[i]->Frame);
        // The matrix was written directly, so it and the objects on the frame must be told of the
        // change.
        VnMatrixUpdate(VnFrameGetMatrix(f));
        VnFrameUpdateObjects(f);
    }
}

// Stores the choices without drawing anything. A null record clears them all, and an out-of-range
// value is logged and becomes 0. The record's pointer is kept for ApplyUpgradeValues, so the
// record must outlive that call.
void CAR::TakeChoices(const CarUpgradeRecord *r)
{
    UpgradeRecord = r;
    HasUpgrades = r ? 1 : 0;
    auto take = [](const char *kind, int32_t v, int32_t entries) { return InRange(kind, v, entries) ? v : 0; };
    TireChoice = r ? take("Tire", r->tire, 6) : 0;
    BlowerChoice = r ? take("Blower", r->blower, 6) : 0;
    WingChoice = r ? take("Wing", r->wing, 6) : 0;
    MufflerChoice = r ? take("Muffler", r->muffler, 2) : 0;
    AirChoice = r ? take("Air kit", r->air, 2) : 0;
    NitroChoice = r ? take("Nitro", r->nitro, 2) : 0;
}

void CAR::ApplyUpgradeValues()
{
    const CarUpgradeRecord *r = UpgradeRecord;
    if (!HasUpgrades || !r)
        return;
    SteerSpeed = r->steerSpeed;
    FrontSuspension.spring = RearSuspension.spring = r->spring;
    BrakeStrength = r->brakeStrength;
    Log("BRAKES %.2f", double(BrakeStrength));
    if (DRIVETRAIN *d = Drivetrain)
    {
        // These add to the present values, so a second call without a new SetEngine adds them
        // again. Blower 3 with muffler and air kit gives 12 + 2 + 5 = 19 more push; wing 2 gives 8
        // mph more top speed.
        d->PistonPush += 4.0f * float(BlowerChoice) + (MufflerChoice ? 2.0f : 0.0f) + (AirChoice ? 5.0f : 0.0f);
        d->TopSpeed += 4.0f * float(WingChoice);
    }
    // Each tyre step adds a tenth: set 0 gives 1.0, set 3 gives 1.3.
    const float quality = 1.0f + 0.1f * float(TireChoice);
    for (int32_t i = 0; i < WheelCount && i < kMaxWheels; ++i)
        if (WHEEL *w = Wheels[i])
        {
            w->TireQuality = quality;
            Log("Quality %.2f", double(quality));
        }
}
