// The car in a replay: one frame record per car and frame written and read
// field by field (a record with a gear or surface no car has is refused),
// and the car rebuilt from an object record, a ghost car see-through with
// its driver hidden.
#include "objects/vehicles/CarReplay.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/AlphaAtomics.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/LittleEndian.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
void PutF32(uint8_t *at, float f) { PutU32(at, FloatBits(f)); }
float GetF32(const uint8_t *at) { return BitsFloat(GetU32(at)); }

// Offsets within the 564-byte body.
constexpr int kFrameAt = 68, kCarAt = 72, kWheelsAt = 136, kSurfaceAt = 392, kMaterialAt = 408,
              kGroundAt = 424, kLateralAt = 440, kLongitudinalAt = 456, kRpmAt = 472, kMphAt = 476,
              kVelocityAt = 480, kLampsAt = 492, kGearAt = 560;

// The lamp record's flag words after its three pointers, in order.
int32_t *LampFlag(LampRecord &l, int32_t word)
{
    // The order here is the file's order: word 3 is idle and word 16 isPlayerCar. Moving an entry
    // changes the meaning of every frame already recorded. Callers start at word 3, since a
    // smaller one would index before the array.
    int32_t *flags[kCarReplayLampWords - 3] = {&l.idle,       &l.boostActive, &l.exhaust[0], &l.exhaust[1],
                                                &l.damaged,    &l.spare,       &l.reverse,    &l.brake,
                                                &l.headlights, &l.fogLight,    &l.redBeacon,  &l.blueBeacon,
                                                &l.spare2,     &l.isPlayerCar};
    return flags[word - 3];
}

VpMaterial *HalveAlpha(VpMaterial *material, void *)
{
    VnRGBA c = *VpMaterialGetColor(material);
    // Integer halving, so an opaque 255 becomes 127.
    c.alpha = VnUInt8(c.alpha / 2);
    VpMaterialSetColor(material, &c);
    return material;
}
VpAtomic *MakeSeeThrough(VpAtomic *atomic, void *)
{
    if (VpGeometry *g = VpAtomicGetGeometry(atomic))
        VpGeometryForAllMaterials(g, HalveAlpha, nullptr);
    RegisterAlphaAtomic(atomic);
    return atomic;
}

void LogRow(const char *label, const float p[3])
{
    Log("%s%f %f %f", label, double(p[0]), double(p[1]), double(p[2]));
}

// These three arrays run in parallel with Wheels: entry i gives the atomic's name, its key in the
// car's data file, and the atomic index used when that key is absent.
const char *const kRecordWheels[4] = {"TireLF", "TireRF", "TireLB", "TireRB"};
const char *const kRecordWheelKeys[4] = {"WheelLF", "WheelRF", "WheelLB", "WheelRB"};
const int32_t kRecordWheelFallback[4] = {5, 2, 4, 3};
} // namespace

void PackCarReplayFrame(const CarReplayFrame &f, uint8_t out[kCarReplayFrameSize])
{
    // Bytes 0 to 67 and the three lamp pointer words (492 to 503) are not written below, so
    // clearing first makes them zero instead of stack leftovers.
    std::memset(out, 0, kCarReplayFrameSize);
    PutU32(out + kFrameAt, f.frameNumber);
    PackObjectMatrix(out + kCarAt, f.car);
    for (int i = 0; i < 4; ++i)
    {
        // Each matrix takes 64 bytes: wheel 3 starts at 136 + 192 = 328 and ends at 392, just
        // where the surfaces begin.
        PackObjectMatrix(out + kWheelsAt + 64 * i, f.wheels[i]);
        PutU32(out + kSurfaceAt + 4 * i, uint32_t(f.surface[i]));
        PutU32(out + kMaterialAt + 4 * i, f.material[i]);
        PutU32(out + kGroundAt + 4 * i, f.onGround[i]);
        PutU32(out + kLateralAt + 4 * i, f.lateralSkid[i]);
        PutU32(out + kLongitudinalAt + 4 * i, f.longitudinalSkid[i]);
    }
    PutF32(out + kRpmAt, f.engineRPM);
    PutF32(out + kMphAt, f.mph);
    for (int k = 0; k < 3; ++k)
        PutF32(out + kVelocityAt + 4 * k, f.velocity[k]);
    for (int k = 3; k < kCarReplayLampWords; ++k)
        PutU32(out + kLampsAt + 4 * k, f.lamps[k]);
    PutU32(out + kGearAt, uint32_t(f.gear));
}

bool UnpackCarReplayFrame(const uint8_t in[kCarReplayFrameSize], CarReplayFrame *f)
{
    *f = CarReplayFrame();
    f->frameNumber = GetU32(in + kFrameAt);
    // Starting from identity means that whatever the unpacking leaves untouched has an identity
    // matrix's value, not zero.
    VnMatrixSetIdentity(&f->car);
    UnpackObjectMatrix(in + kCarAt, &f->car);
    bool ok = true;
    for (int i = 0; i < 4; ++i)
    {
        VnMatrixSetIdentity(&f->wheels[i]);
        UnpackObjectMatrix(in + kWheelsAt + 64 * i, &f->wheels[i]);
        f->surface[i] = int32_t(GetU32(in + kSurfaceAt + 4 * i));
        f->material[i] = GetU32(in + kMaterialAt + 4 * i);
        f->onGround[i] = GetU32(in + kGroundAt + 4 * i);
        f->lateralSkid[i] = GetU32(in + kLateralAt + 4 * i);
        f->longitudinalSkid[i] = GetU32(in + kLongitudinalAt + 4 * i);
        // A bad surface is remembered but does not stop the reading, so the caller can still log
        // the frame number and gear. Surface 8 passes, 9 fails, and stored bits of all ones read
        // as -1 and fail too.
        ok = ok && f->surface[i] >= 0 && f->surface[i] < kCarSurfaceCount;
    }
    f->engineRPM = GetF32(in + kRpmAt);
    f->mph = GetF32(in + kMphAt);
    for (int k = 0; k < 3; ++k)
        f->velocity[k] = GetF32(in + kVelocityAt + 4 * k);
    for (int k = 3; k < kCarReplayLampWords; ++k)
        f->lamps[k] = GetU32(in + kLampsAt + 4 * k);
    f->gear = int32_t(GetU32(in + kGearAt));
    return ok && f->gear >= 0 && f->gear < kGearCount;
}

// ---- Recording and playing ----------------------------------------------------------------

int32_t CAR::ReplayRecord(FILE *file, uint32_t frameNumber)
{
    // One call appends 8 + 564 = 572 bytes, or returns 0 without writing when the car has no
    // model.
    if (!clump || !frame || !file)
        return 0;
    uint8_t header[8];
    PutU32(header, uint32_t(serial));
    PutU32(header + 4, uint32_t(typeCode));
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header)
        return 0;
    CarReplayFrame f;
    f.frameNumber = frameNumber;
    f.car = *VnFrameGetMatrix(frame);
    for (int i = 0; i < 4; ++i)
    {
        const WHEEL *w = Wheels[i];
        if (!w)
        {
            // A missing wheel is written with an identity matrix and zeros, and surface 0 passes
            // the range check on reading.
            VnMatrixSetIdentity(&f.wheels[i]);
            continue;
        }
        if (w->Frame)
            f.wheels[i] = *VnFrameGetMatrix(w->Frame);
        f.surface[i] = w->Surface;
        f.material[i] = uint32_t(w->GroundMaterial);
        f.onGround[i] = w->Grounded;
        f.lateralSkid[i] = w->Skid;
        f.longitudinalSkid[i] = w->Spin;
    }
    // Without a drivetrain the zeros from the frame's defaults are written; gear 0 is within the
    // range accepted on playing.
    if (Drivetrain)
    {
        f.engineRPM = Drivetrain->EngineRPM;
        f.mph = Drivetrain->MPH;
        f.gear = Drivetrain->Gear;
    }
    for (int k = 0; k < 3; ++k)
        f.velocity[k] = velocity[k];
    // The first three words are pointers, meaningless in a file, so the loop starts behind them.
    for (int k = 3; k < kCarReplayLampWords; ++k)
        f.lamps[k] = uint32_t(*LampFlag(Lamps, k));
    uint8_t bytes[kCarReplayFrameSize];
    PackCarReplayFrame(f, bytes);
    return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes ? 1 : 0;
}

int32_t CAR::ReplayPlay(FILE *file, uint32_t, int32_t interpolate, float t)
{
    // Only the 564-byte body is read here. The 8-byte header that ReplayRecord puts before it must
    // already have been consumed, or every field is read eight bytes off.
    if (!clump || !frame || !file)
        return 0;
    // Copied before the pose is applied, so it keeps the place the car is about to leave.
    for (int k = 0; k < 3; ++k)
        PreviousPosition[k] = BodyPosition[k];
    uint8_t bytes[kCarReplayFrameSize];
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    // A short read returns fewer than 564 bytes, which tells the caller that the file ended early;
    // the pose stays as it was.
    if (got < sizeof bytes)
    {
        Log("ERROR::REPLAY::Play: Could not read Object Frame %i", serial);
        return int32_t(got);
    }
    CarReplayFrame f;
    if (!UnpackCarReplayFrame(bytes, &f))
    {
        Log("ERROR::REPLAY::Play: Object %i frame %u names gear %i or a surface no car has; frame skipped", serial,
            f.frameNumber, f.gear);
        // The full size is returned although nothing was applied: the bytes were consumed, so the
        // file position stays in step and the next object can be read.
        return int32_t(got);
    }
    if (!PlayersCar())
    {
        CurrentModeView *view = CurrentView();
        const VEHICLE *player = dynamic_cast<const VEHICLE *>(view ? view->PlayerVehicle() : nullptr);
        // Other cars are drawn only near the player's vehicle; when there is none to measure from,
        // they are shown.
        if (!player || IsNear(player->BodyPosition, 250.0f))
        {
            if (!shown)
                Show();
        }
        else if (shown)
            Hide();
    }
    // The pose: the orientation at once, the position the fraction t of the way.
    auto place = [&](VnFrame *into, const VnMatrix &to) {
        // The start is the frame's present position, not the last recorded one, so repeated calls
        // cover a part of what remains. From x = 10 to 14 with t = 0.5, the first call gives 12
        // and a second toward the same target gives 13.
        VnMatrix *m = VnFrameGetMatrix(into);
        const VnV3d from = m->pos;
        m->right = to.right;
        m->up = to.up;
        m->at = to.at;
        if (interpolate)
            m->pos = {from.x + (to.pos.x - from.x) * t, from.y + (to.pos.y - from.y) * t,
                      from.z + (to.pos.z - from.z) * t};
        else
            m->pos = to.pos;
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(into);
    };
    place(frame, f.car);
    for (int i = 0; i < 4; ++i)
    {
        WHEEL *w = Wheels[i];
        if (!w || !w->Frame)
            continue;
        // Saved before the wheel is placed, so that it holds the wheel's previous pose.
        w->LastWorldMatrix = *VnFrameGetWorldMatrix(w->Frame);
        place(w->Frame, f.wheels[i]);
        FollowWheel(i);
    }
    // An in-between call moves only the frames. The body, wheel contacts, drivetrain, velocity and
    // lamps keep the values of the last call made without interpolation.
    if (interpolate)
        return kCarReplayFrameSize;
    BodyFromMatrix(VnFrameGetMatrix(frame));
    for (int i = 0; i < 4; ++i)
    {
        WHEEL *w = Wheels[i];
        if (!w)
            continue;
        w->Surface = f.surface[i];
        w->GroundMaterial = int32_t(f.material[i]);
        // The old contact has to be saved before the next line overwrites it, or a landing or
        // take-off could not be told from the two fields.
        w->WasGrounded = w->Grounded;
        w->Grounded = f.onGround[i];
        w->Skid = f.lateralSkid[i];
        w->Spin = f.longitudinalSkid[i];
    }
    if (Drivetrain)
    {
        Drivetrain->EngineRPM = f.engineRPM;
        Drivetrain->MPH = f.mph;
        Drivetrain->Gear = f.gear;
    }
    for (int k = 0; k < 3; ++k)
        velocity[k] = f.velocity[k];
    // The live record's three pointers are left alone; isPlayerCar, as word 16, does take the
    // recorded value.
    for (int k = 3; k < kCarReplayLampWords; ++k)
        *LampFlag(Lamps, k) = int32_t(f.lamps[k]);
    return kCarReplayFrameSize;
}

// ---- Rebuilt from a record --------------------------------------------------------------------

int32_t CarRecordModelPath(const char *modelsFolder, const ObjectRecord *record, char *path, size_t size)
{
    // The order of these tests matters: the name must be known to end within its array before
    // FolderIsBelow and the formatting below read it as a string.
    if (!record || !path || size == 0 || !modelsFolder || !modelsFolder[0] ||
        !std::memchr(record->name, 0, sizeof record->name) || !FolderIsBelow(record->name, modelsFolder))
        return 0;
    const int n = std::snprintf(path, size, "%s\\Car.dff", record->name);
    // snprintf returns the length the full text needs without its terminator, so a result equal to
    // size means it was cut. A 20-character folder gives 28 and needs a buffer of at least 29.
    return n >= 0 && size_t(n) < size ? 1 : 0;
}

int32_t CAR::LoadRecord(const ObjectRecord *record, int32_t alreadyLoaded)
{
    // A car that already has its model is only reset; the record is not read again.
    if (alreadyLoaded)
    {
        ResetAt(-1, 1, nullptr);
        return 1;
    }
    return LoadFromRecord(record, 0, 0);
}

int32_t CAR::LoadRecordWheel(int32_t i)
{
    WHEEL *w = ReplaceWheel(&Wheels[i], this, i);
    if (!w)
        return Error("LoadFromRecord: Could not allocate wheel %i", i);
    Log("Allocated Wheel %i", i);
    // Read before the search by name, but used only when that search fails. DataPath must be set
    // by then, which LoadFromRecord does before loading the model.
    const int32_t index = int32_t(GetPrivateProfileInt("Wheel", kRecordWheelKeys[i], kRecordWheelFallback[i], DataPath));
    Log("Looking for wheel atomic %s %i", kRecordWheels[i], index);
    VpAtomic *atomic = FindAtomicByName(clump, kRecordWheels[i]);
    if (!atomic)
    {
        Log("Could not find WheelAtomic via name");
        const int32_t count = int32_t(VpClumpGetNumAtomics(clump));
        // The index comes from a data file, so it is checked against this model's atomic count
        // before use.
        if (index < 0 || index >= count)
        {
            Log("ERROR::CAR:LoadFromRecord: wheel index %i is outside the model's %i atomics", index, count);
            return 0;
        }
        atomic = GetAtomicByIndex(clump, index);
    }
    Log("Validating wheel");
    if (!atomic || !w->Create(atomic, i, 0))
        return 0;
    Log("Found Wheel %i Atomic", i);
    // The effect is given the addresses of the wheel's fields, not their values.
    EffectSkidMarksAddWheel(w->Frame, frame, reinterpret_cast<int32_t *>(&w->Skid), &w->Surface,
                            &w->GroundMaterial);
    // Taken while the wheel still hangs on the car, because removing it drops the parent's share:
    // with the car at x = 100 and the wheel 1 beside it, the world matrix says 101 but the wheel's
    // own only 1.
    w->LastWorldMatrix = *VnFrameGetWorldMatrix(w->Frame);
    VnFrameRemoveChild(w->Frame);
    // Detached, the frame's own matrix is its place in the world.
    *VnFrameGetMatrix(w->Frame) = w->LastWorldMatrix;
    VnMatrixUpdate(VnFrameGetMatrix(w->Frame));
    VnFrameUpdateObjects(w->Frame);
    w->Detached = 1;
    Log("Loaded Wheel %s", kRecordWheels[i]);
    w->Surface = 0;
    return 1;
}

int32_t CAR::LoadFromRecord(const ObjectRecord *record, int32_t skipModel, int32_t ghost)
{
    if (!record)
        return 0;
    // The record's name is the car's folder; a record is outside data and
    // may name none but a folder below the models folder.
    char modelPath[2048];
    // Checked before any member changes, so a refused record leaves the car as it was. A missing
    // manager passes a null folder, which is refused too.
    if (!CarRecordModelPath(g_manager ? g_manager->modelsFolder : nullptr, record, modelPath, sizeof modelPath))
    {
        // The precision stops the printing at the end of the array, since a refused name may have
        // no terminator.
        Log("ERROR::CAR:LoadFromRecord: Object %i refused: its car folder %.*s is not below the models folder",
            record->serial, int(sizeof record->name), record->name);
        return 0;
    }
    created = active = 1;
    ClearControls();
    Touching = ContactThisStep = CrashLatch = LandscapeHitLatch = 0;
    serial = record->serial;
    typeCode = record->typeCode;
    std::snprintf(name, sizeof name, "%s", record->name);
    Log("Loading Object %i type %i %s", serial, typeCode, name);
    char saved[2048] = {};
    if (g_manager)
    {
        // The path is copied into a local buffer before it is replaced, so it can be put back once
        // the textures are loaded.
        const char *now = VnImageGetPath();
        std::snprintf(saved, sizeof saved, "%s", now ? now : "");
        char images[kManagerFolder + 4];
        std::snprintf(images, sizeof images, "%s\\", g_manager->texturesFolder);
        VnImageSetPath(images);
    }
    if (!skipModel)
    {
        std::snprintf(DataPath, sizeof DataPath, "%s\\Car.dat", name);
        clump = LoadClumpFile(modelPath);
        // Restored before the result is looked at, so a failed load does not leave the textures
        // folder set.
        if (g_manager)
            VnImageSetPath(saved);
        frame = clump ? VpClumpGetFrame(clump) : nullptr;
        if (!frame)
        {
            // A model without a frame is destroyed and the pointer cleared, so the car does not
            // keep a dead clump.
            if (clump)
                VpClumpDestroy(clump);
            clump = nullptr;
            return 0;
        }
        if (scene && scene->world)
            VpWorldAddClump(scene->world, clump);
        Log("Loaded Clump %s", modelPath);
        VpClumpForAllAtomics(clump, PrepVehicleAtomicCallback, nullptr);
        Log("Added Car to World");
        if (ghost)
            VpClumpForAllAtomics(clump, MakeSeeThrough, nullptr);
        TrackSpline = nullptr;
        float lower[3], upper[3];
        EmptyBox(lower, upper);
        AtomicBounds bounds = {lower, upper, 0};
        VpClumpForAllAtomics(clump, AtomicBoundsCallback, &bounds);
        for (int k = 0; k < 3; ++k)
            boxMin[k] = lower[k], boxMax[k] = upper[k];
    }
    else if (g_manager)
        VnImageSetPath(saved);
    if (!frame)
        return 0;
    DriverAtomic = ghost ? FindAtomicByName(clump, "Driver") : nullptr;

    // The car is placed before its wheels are loaded: LoadRecordWheel freezes each wheel at its
    // world position, so a wheel detached earlier would stay behind when the car moves.
    VnMatrix *m = VnFrameGetMatrix(frame);
    TakeRecordRows(m, record->matrix);
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    BodyFromMatrix(m);
    StartMatrix = *m;

    if (!skipModel)
    {
        // An existing drivetrain is kept. The nothrow form returns null on failure, which the next
        // test relies on.
        if (!Drivetrain)
            Drivetrain = new (std::nothrow) DRIVETRAIN(this, 1);
        if (!Drivetrain)
            return Error("LoadFromRecord: Could not allocate the drivetrain");
        for (int32_t i = 0; i < 4; ++i)
            if (!LoadRecordWheel(i))
                return 0;
        LogRow("Car pos ", BodyPosition);
        // The lamps point straight at the drivetrain's value, so the drivetrain must exist by now
        // and outlive this pointer; the RPM set in ReplayPlay shows through it.
        Lamps.engineRPM = &Drivetrain->EngineRPM;
        Lamps.frame = frame;
        EffectCoronaCreate(clump, &Lamps);
        Lamps.isPlayerCar = CarIndex == 0 && typeCode == kObjectCar ? 1 : 0;
        const int32_t detail = EffectShadowDetail();
        Log("**********  Player car=%i,Detail=%i", Lamps.isPlayerCar, detail);
        if (detail > 0)
        {
            // Detail 2 gives the player's car a dynamic shadow; detail 1, or another car at any
            // detail above 0, gets the box shadow from the bounds gathered above.
            if (detail == 2 && Lamps.isPlayerCar)
                EffectAddDynamicShadow(clump, &shown, 1.0f);
            else
            {
                const float box[2][3] = {{boxMax[0], boxMax[1], boxMax[2]}, {boxMin[0], boxMin[1], boxMin[2]}};
                EffectAddBoxShadow(clump, box, &shown, 1.0f);
            }
        }
    }
    // DriverAtomic was looked up only for a ghost, so other cars keep their driver drawn.
    if (DriverAtomic)
        VpAtomicSetFlags(DriverAtomic, 0);
    // Shown, so that the setters draw the stock wheels.
    visible = shown = 1;
    SetupUpgrades(0, 0, 0, 0, 0, 0);
    SpeedBonus = TopSpeedOverride = 0;
    GhostCar = ghost ? 1 : 0;
    return 1;
}
