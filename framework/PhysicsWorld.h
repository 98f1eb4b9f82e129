// A level's physics world: the universe and its handles, the materials the
// level's objects and vehicles carry with the contact parameters of each
// pair, the surface table read from "Surfaces.dat", and the kit's messages
// routed into the logs. The scene holds one and hands its values to the
// vehicles and objects.
#pragma once

#include "platform/physics/physkit.h"

struct Landscape;

// One surface kind: the friction the wheels see and the wheel-slip settings.
struct SurfaceRecord
{
    float friction;
    float minFriction;
    float maxLateralSlip;
    float maxRollSlip;
    float minSlip;
    float slipRate;
};

constexpr int kSurfaceCount = 9;

// Reads the nine records from the file at path: [Surface0]..[Surface8]
// "Friction" (default 0.5) for its record only, and [Wheel] "MinFriction"
// (0.0), "MaxLateralSlip" (0.02), "MaxRollSlip" (0.02), "MinSlip" (0.0001),
// "SlipRate" (0.0001) for all nine. A missing file gives the defaults with a
// log line; a value that is not a finite, non-negative number takes its
// default with a log line.
void ReadSurfaces(const char *path, SurfaceRecord out[kSurfaceCount]);

struct ScenePhysics
{
    int physicsOn;
    MeUniverseID universe;
    MdtWorldID physicsWorld;
    McdSpaceID space;
    MstBridgeID bridge;
    McdFrameworkID framework;
    // Material ids; the ground is the kit's default material 0.
    MstMaterialID groundMaterial;
    MstMaterialID carMaterial;
    MstMaterialID tractorMaterial;
    MstMaterialID spareGroundMaterial;
    MstMaterialID heavyObjectMaterial;
    MstMaterialID mediumObjectMaterial;
    MstMaterialID lightObjectMaterial;
    MstMaterialID trafficCarMaterial;
    MstMaterialID trailerMaterial;
    MstMaterialID hauledCarMaterial;
    float gravity; // vertical; vehicles read it
    float massScale;
    float massClamp;
    float physicsEpsilon;
    SurfaceRecord surfaces[kSurfaceCount];
    Landscape *landscape;
};

// Empty handles, gravity -32.2 and epsilon 0.001 until InitialiseKarma.
void ScenePhysicsInit(ScenePhysics *physics, int physicsOn);

// Creates the universe, sets the world, makes the materials in their order
// (car, tractor, spare ground, heavy, medium and light object, traffic car,
// trailer, hauled car), sets the listed pairs and installs the game's
// message function as every kit handler. 1, also at once when physics is
// off; 0 after "ERROR::SCENE:InitialiseKarma; Could not create Universe".
//
// Pairs not listed keep the kit's starting block: two-direction box friction
// with limit 1000 in both directions, softness 0.0001 (option bits 0x04), no
// slip, no restitution, no adhesion.
int InitialiseKarma(ScenePhysics *physics);

// Frees the landscape and the universe ("Destroy Karma Universe", "Destroy
// Karma Landscape"); the handles are cleared. Safe on an empty record.
void DestroyKarma(ScenePhysics *physics);

// Advances the universe by dt when physics is on.
void StepKarma(ScenePhysics *physics, float dt);
