/*
 * Sets up, steps and tears down one level's physics world, and reads the surface table from an
 * ini-style file. ScenePhysicsInit comes first, since it clears the whole record; InitialiseKarma
 * then fills in the handles and materials, StepKarma advances the universe, and DestroyKarma
 * releases it with the landscape. ReadSurfaces needs no universe and writes to whatever table it
 * is given. The pair and wheel settings are tables of member pointers, so one loop applies each of
 * them.
 */
#include "framework/PhysicsWorld.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/Landscape.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"

namespace
{

constexpr float kGravity = -49.05f;
constexpr float kMassScale = 5.0f;
constexpr float kMassClamp = 500.0f;
constexpr float kEpsilon = 0.001f;
constexpr float kGamma = 0.25f;
constexpr unsigned kPairOptions = 0x34; // softness, primary and secondary slip

// Ties a key of the [Wheel] section to the record field it fills. The default is text because the
// profile call takes it in that form.
struct WheelKey
{
    const char *key;
    const char *defaultText;
    float SurfaceRecord::*field;
};

const WheelKey kWheelKeys[] = {
    {"MinFriction", "0.0", &SurfaceRecord::minFriction},
    {"MaxLateralSlip", "0.02", &SurfaceRecord::maxLateralSlip},
    {"MaxRollSlip", "0.02", &SurfaceRecord::maxRollSlip},
    {"MinSlip", "0.0001", &SurfaceRecord::minSlip},
    {"SlipRate", "0.0001", &SurfaceRecord::slipRate},
};

// The whole text a finite, non-negative decimal number (C locale).
bool ParseValue(const char *text, float *out)
{
    // The number must reach the end of the text: "0.5" passes, while "0.5x", a leading space or an
    // empty value fails. from_chars also accepts "inf" and "nan", which the finite test turns
    // away. On failure the output is untouched.
    const char *end = text + std::strlen(text);
    float v = 0;
    const std::from_chars_result r = std::from_chars(text, end, v);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v) || v < 0)
        return false;
    *out = v;
    return true;
}

float ReadValue(const char *path, const char *section, const char *key, const char *defaultText)
{
    float fallback = 0;
    ParseValue(defaultText, &fallback);
    char text[16]; // at most 15 characters
    // A missing file, section or key yields the default text, which parses, so only a value that
    // is present but unusable reaches the log line below. Digits past the fifteenth character are
    // cut: 0.12345678901234 is read as 0.1234567890123.
    GetPrivateProfileString(section, key, defaultText, text, sizeof(text), path);
    float v = 0;
    if (ParseValue(text, &v))
        return v;
    Log("Surfaces: [%s] %s \"%s\" is not a usable value, using %s", section, key, text,
        defaultText);
    return fallback;
}

// One function serves all five kit handlers, because the level travels with the message.
void KarmaHandler(int level, const char *message, va_list args)
{
    LogKarmaMessage(level, message, args);
}

// The materials are named by member pointer, since their ids exist only once the bridge has handed
// them out.
struct PairRow
{
    MstMaterialID ScenePhysics::*a;
    MstMaterialID ScenePhysics::*b;
    float friction, softness, slip, restitution; // restitution < 0: none
};

// Car and tractor against the ground have no row, nor has the spare ground material, so those
// pairs keep the kit's starting block. The slip figure serves both directions: car against car
// slides with 5.5 along each.
const PairRow kPairs[] = {
    {&ScenePhysics::heavyObjectMaterial, &ScenePhysics::groundMaterial, 8000, 0.0001f, 0.00001f,
     -1},
    {&ScenePhysics::mediumObjectMaterial, &ScenePhysics::groundMaterial, 1000, 0.001f, 0.001f, -1},
    {&ScenePhysics::mediumObjectMaterial, &ScenePhysics::mediumObjectMaterial, 1000, 0.001f, 0.001f,
     0.75f},
    {&ScenePhysics::mediumObjectMaterial, &ScenePhysics::lightObjectMaterial, 1000, 0.001f, 0.001f,
     0.75f},
    {&ScenePhysics::mediumObjectMaterial, &ScenePhysics::heavyObjectMaterial, 8000, 0.0001f,
     0.00001f, 0.75f},
    {&ScenePhysics::lightObjectMaterial, &ScenePhysics::groundMaterial, 1000, 0.001f, 0.001f, -1},
    {&ScenePhysics::mediumObjectMaterial, &ScenePhysics::carMaterial, 1000, 0.01f, 1.5f, 0.75f},
    {&ScenePhysics::lightObjectMaterial, &ScenePhysics::carMaterial, 1000, 0.01f, 1.5f, 0.75f},
    {&ScenePhysics::trafficCarMaterial, &ScenePhysics::groundMaterial, 2000, 0.0001f, 0.00001f, -1},
    {&ScenePhysics::trafficCarMaterial, &ScenePhysics::carMaterial, 1000, 0.01f, 1.5f, 0.75f},
    {&ScenePhysics::carMaterial, &ScenePhysics::carMaterial, 1000, 0.0001f, 5.5f, -1},
    {&ScenePhysics::trailerMaterial, &ScenePhysics::groundMaterial, 10000, 0.0001f, 0.0001f, -1},
    {&ScenePhysics::trailerMaterial, &ScenePhysics::carMaterial, 5000, 0.0001f, 0.1f, -1},
    {&ScenePhysics::mediumObjectMaterial, &ScenePhysics::trailerMaterial, 1000, 0.01f, 1.5f, 0.75f},
    {&ScenePhysics::lightObjectMaterial, &ScenePhysics::trailerMaterial, 1000, 0.01f, 1.5f, 0.75f},
    {&ScenePhysics::trafficCarMaterial, &ScenePhysics::trailerMaterial, 1000, 0.01f, 1.5f, 0.75f},
    {&ScenePhysics::hauledCarMaterial, &ScenePhysics::groundMaterial, 1000, 0.001f, 0.001f, -1},
    {&ScenePhysics::hauledCarMaterial, &ScenePhysics::trailerMaterial, 1000, 0.01f, 1.5f, -1},
    {&ScenePhysics::hauledCarMaterial, &ScenePhysics::carMaterial, 100, 0.0001f, 1.1f, -1},
    {&ScenePhysics::trafficCarMaterial, &ScenePhysics::tractorMaterial, 1000, 0.01f, 1.5f, 0.75f},
    {&ScenePhysics::carMaterial, &ScenePhysics::tractorMaterial, 1000, 0.0001f, 5.5f, -1},
    {&ScenePhysics::mediumObjectMaterial, &ScenePhysics::tractorMaterial, 1000, 0.01f, 1.5f, 0.75f},
    {&ScenePhysics::lightObjectMaterial, &ScenePhysics::tractorMaterial, 1000, 0.01f, 1.5f, 0.75f},
};

void SetPair(const ScenePhysics *physics, const PairRow &row)
{
    // A pair without a parameter block is skipped, and the remaining rows still apply.
    MdtContactParamsID p =
        MeBridgeGetContactParams(physics->bridge, physics->*row.a, physics->*row.b);
    if (!p)
        return;
    MdtContactParamsSetType(p, kMdtContactTypeFriction2D);
    // The bits are added to those already set, so nothing the kit turned on is lost: 0x04 becomes
    // 0x34.
    MdtContactParamsSetOptions(p, MdtContactParamsGetOptions(p) | kPairOptions);
    MdtContactParamsSetFriction(p, row.friction);
    MdtContactParamsSetSoftness(p, row.softness);
    MdtContactParamsSetPrimarySlip(p, row.slip);
    MdtContactParamsSetSecondarySlip(p, row.slip);
    if (row.restitution >= 0)
        MdtContactParamsSetRestitution(p, row.restitution);
}

} // namespace

void ReadSurfaces(const char *path, SurfaceRecord out[kSurfaceCount])
{
    if (!path || !WinFileExists(path))
        Log("Surfaces: %s not found, using the default surfaces", path ? path : "(none)");
    const char *file = path ? path : "";
    // One slot for each row of kWheelKeys, matched by index; a new row there needs a larger array
    // here.
    float wheel[5];
    // The wheel values are read once, before the surface loop, so a bad one is logged once and not
    // nine times.
    for (size_t k = 0; k < sizeof(kWheelKeys) / sizeof(kWheelKeys[0]); ++k)
        wheel[k] = ReadValue(file, "Wheel", kWheelKeys[k].key, kWheelKeys[k].defaultText);
    for (int i = 0; i < kSurfaceCount; ++i)
    {
        char section[16];
        std::snprintf(section, sizeof(section), "Surface%i", i);
        out[i].friction = ReadValue(file, section, "Friction", "0.5");
        for (size_t k = 0; k < sizeof(kWheelKeys) / sizeof(kWheelKeys[0]); ++k)
            out[i].*kWheelKeys[k].field = wheel[k];
    }
}

// Clears the surface table too, so surfaces must be read into the record afterwards. Nothing is
// freed: a record that still holds a universe or landscape goes through DestroyKarma first.
void ScenePhysicsInit(ScenePhysics *physics, int physicsOn)
{
    std::memset(physics, 0, sizeof(*physics));
    physics->physicsOn = physicsOn;
    physics->gravity = -32.2f;
    physics->physicsEpsilon = kEpsilon;
}

int InitialiseKarma(ScenePhysics *physics)
{
    // With physics off the handles stay null and gravity stays at -32.2, yet the level counts as
    // initialised.
    if (!physics->physicsOn)
        return 1;
    Log("Initialising Karma");
    const MeUniverseSizes sizes = {1000, 1000, 2, 1000, 1000, 100, 100, 1.0f, 1.0f};
    Log("Set Sizes");
    physics->universe = MeUniverseCreate(&sizes);
    if (!physics->universe)
    {
        LogError("ERROR::SCENE:%s", "InitialiseKarma; Could not create Universe");
        // Only the null universe has been stored at this point, so StepKarma does nothing and
        // DestroyKarma can still be called.
        return 0;
    }
    Log("Universe Created");
    physics->physicsWorld = MeUniverseGetWorld(physics->universe);
    physics->space = MeUniverseGetSpace(physics->universe);
    physics->bridge = MeUniverseGetBridge(physics->universe);
    physics->framework = MeUniverseGetFramework(physics->universe);

    physics->massScale = kMassScale;
    physics->massClamp = kMassClamp;
    physics->physicsEpsilon = kEpsilon;
    // Kept in the record as well as set on the world below, so vehicles reading it use the same
    // pull the bodies feel.
    physics->gravity = kGravity;
    MdtWorldID world = physics->physicsWorld;
    MdtWorldSetMassScale(world, kMassScale);
    MdtWorldSetMassClamp(world, kMassClamp);
    // The inertia clamp shares the mass clamp's value of 500.
    MdtWorldSetInertiaClamp(world, kMassClamp);
    MdtWorldSetEpsilon(world, kEpsilon); // after the mass scale, which resets it
    MdtWorldSetGamma(world, kGamma);
    MdtWorldSetGravity(world, 0, kGravity, 0);
    MdtWorldSetAutoDisable(world, 1);
    Log("Karma Initialised");

    McdRequest *request = McdFrameworkGetDefaultRequestPtr(physics->framework);
    // The pointer leads to the framework's own default request, so these settings are changed in
    // place.
    request->contactMaxCount = 8;
    request->option = 1;

    MstBridgeID bridge = physics->bridge;
    physics->groundMaterial = 0;
    physics->carMaterial = MeBridgeGetNewMaterial(bridge);
    physics->tractorMaterial = MeBridgeGetNewMaterial(bridge);
    physics->spareGroundMaterial = MeBridgeGetNewMaterial(bridge);
    physics->heavyObjectMaterial = MeBridgeGetNewMaterial(bridge);
    physics->mediumObjectMaterial = MeBridgeGetNewMaterial(bridge);
    physics->lightObjectMaterial = MeBridgeGetNewMaterial(bridge);
    physics->trafficCarMaterial = MeBridgeGetNewMaterial(bridge);
    physics->trailerMaterial = MeBridgeGetNewMaterial(bridge);
    physics->hauledCarMaterial = MeBridgeGetNewMaterial(bridge);
    // Must follow the material creation above: SetPair reads the ids from the record, and before
    // that they are all 0, which would make every row the ground against itself.
    for (const PairRow &row : kPairs)
        SetPair(physics, row);

    // The handlers belong to the kit and not to this universe. They go in last, so messages from
    // the creation above do not pass through them, and DestroyKarma leaves them installed.
    MeSetInfoHandler(KarmaHandler);
    MeSetLogHandler(KarmaHandler);
    MeSetWarningHandler(KarmaHandler);
    MeSetFatalErrorHandler(KarmaHandler);
    MeSetDebugHandler(KarmaHandler);
    return 1;
}

// The universe goes first because it frees the landscape's collision model and shape. Those two
// pointers are then cleared so that DestroyLandscape does not meet freed objects. Material ids,
// gravity and the surface table keep their values.
void DestroyKarma(ScenePhysics *physics)
{
    if (physics->universe)
    {
        Log("Destroy Karma Universe");
        MeUniverseDestroy(physics->universe);
    }
    if (physics->landscape)
    {
        Log("Destroy Karma Landscape");
        // The universe took the landscape's model and shape with it.
        physics->landscape->model = nullptr;
        physics->landscape->geometry = nullptr;
        DestroyLandscape(physics->landscape);
    }
    // Clearing the handles makes a second call do nothing and stops StepKarma from stepping a
    // freed universe.
    physics->landscape = nullptr;
    physics->universe = nullptr;
    physics->physicsWorld = nullptr;
    physics->space = nullptr;
    physics->bridge = nullptr;
    physics->framework = nullptr;
}

void StepKarma(ScenePhysics *physics, float dt)
{
    // Both tests are needed: physics can be switched on while the universe is null, before
    // InitialiseKarma, after it failed or after DestroyKarma.
    if (physics->physicsOn && physics->universe)
        MeUniverseStep(physics->universe, dt);
}
