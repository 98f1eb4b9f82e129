// The physics kit the game is written against: universe, dynamics world,
// bodies, joints, materials and contact parameters, collision shapes, models
// and the collision space. Our own layer over ODE (double precision); the
// game only ever sees these records and calls.
//
// Conventions:
// - Values are f32; ODE works in double inside.
// - A body's frame is the one the game places (its "position"); the centre of
//   mass is an offset in that frame, kept by the layer. Velocities are those
//   of the centre of mass.
// - Rotations are three rows right, up, at (each a unit vector in world
//   coordinates); quaternions are (w, x, y, z).
// - 4x4 transforms are four rows right, up, at, position with the fourth
//   column 0, 0, 0, 1.
// - Every input that would make ODE abort (zero or negative mass, an inertia
//   that is not positive definite, a zero radius or edge, a NaN) is refused
//   with a message through the warning handler; the call then changes nothing.
#pragma once

#include <cstdarg>
#include <cstdint>

typedef float MeReal;
typedef MeReal MeVector3[3];
typedef MeReal MeVector4[4];
typedef MeReal MeMatrix3[3][3];
typedef MeReal MeMatrix4[4][4];
typedef int MeBool;

struct MeUniverse;
struct MdtWorld;
struct McdSpace;
struct MstBridge;
struct McdFramework;
struct MdtBody;
struct MdtConstraint;
struct McdGeometry;
struct McdModel;
struct MdtContactGroup;
struct MdtContact;

typedef MeUniverse *MeUniverseID;
typedef MdtWorld *MdtWorldID;
typedef McdSpace *McdSpaceID;
typedef MstBridge *MstBridgeID;
typedef McdFramework *McdFrameworkID;
typedef MdtBody *MdtBodyID;
typedef MdtConstraint *MdtConstraintID;
typedef MdtConstraint *MdtCarWheelID;
typedef MdtConstraint *MdtConfigurableJointID;
typedef McdGeometry *McdGeometryID;
typedef McdModel *McdModelID;
typedef MdtContactGroup *MdtContactGroupID;
typedef MdtContact *MdtContactID;
typedef int MstMaterialID;

// ---- Messages ---------------------------------------------------------------
// Each handler receives the finished message text (never a format; the
// argument list carries nothing). Without a handler a message goes to stderr.
typedef void (*MeMessageHandler)(int level, const char *message, va_list args);
void MeSetInfoHandler(MeMessageHandler handler);
void MeSetLogHandler(MeMessageHandler handler);
void MeSetWarningHandler(MeMessageHandler handler);
void MeSetFatalErrorHandler(MeMessageHandler handler);
void MeSetDebugHandler(MeMessageHandler handler);

// ---- Universe -------------------------------------------------------------
struct MeUniverseSizes
{
    int bodies;            // bodies alive at once
    int constraints;       // joints alive at once (contacts not counted)
    int userGeometryTypes; // kept; every shape type is built in
    int models;            // collision models alive at once
    int pairs;             // model pairs given contacts in one step
    int geometryInstances; // aggregate elements in use at once
    int materials;         // material ids, the default material 0 included
    MeReal lengthScale;    // typical length (kept for the tolerances)
    MeReal massScale;      // typical mass: the world's first mass scale
};

// Null (after a message) for sizes that are not positive or not finite.
MeUniverseID MeUniverseCreate(const MeUniverseSizes *sizes);
void MeUniverseDestroy(MeUniverseID universe);
MdtWorldID MeUniverseGetWorld(MeUniverseID universe);
McdSpaceID MeUniverseGetSpace(MeUniverseID universe);
MstBridgeID MeUniverseGetBridge(MeUniverseID universe);
McdFrameworkID MeUniverseGetFramework(MeUniverseID universe);
// Damping forces, collision, the pair and contact callbacks, contact joints
// and one world step of dt seconds. dt must be positive and finite.
void MeUniverseStep(MeUniverseID universe, MeReal dt);

// ---- World ------------------------------------------------------------------
// The mass scale is the typical body mass. Compliances given to the kit (the
// epsilon, contact softness and slip) are per unit of it: ODE's CFM is the
// value divided by the mass scale. Setting the mass scale resets the epsilon
// to its default, so the epsilon is set after it.
void MdtWorldSetMassScale(MdtWorldID world, MeReal scale);
MeReal MdtWorldGetMassScale(MdtWorldID world);
// Masses are clamped to [scale / clamp, scale x clamp] and the principal
// inertias to [scale x length² / clamp, scale x length² x clamp] when set.
void MdtWorldSetMassClamp(MdtWorldID world, MeReal clamp);
void MdtWorldSetInertiaClamp(MdtWorldID world, MeReal clamp);
// Constraint relaxation: ODE's world CFM = epsilon / mass scale.
void MdtWorldSetEpsilon(MdtWorldID world, MeReal epsilon);
MeReal MdtWorldGetEpsilon(MdtWorldID world);
// Constraint error reduction per step: ODE's world ERP.
void MdtWorldSetGamma(MdtWorldID world, MeReal gamma);
MeReal MdtWorldGetGamma(MdtWorldID world);
void MdtWorldSetGravity(MdtWorldID world, MeReal x, MeReal y, MeReal z);
void MdtWorldGetGravity(MdtWorldID world, MeVector3 out);
// Bodies at rest for a while are disabled; a contact or a call that moves them
// enables them again.
void MdtWorldSetAutoDisable(MdtWorldID world, MeBool on);
MeBool MdtWorldGetAutoDisable(MdtWorldID world);

// ---- Materials and contact parameters ---------------------------------------
enum
{
    kMdtContactTypeFrictionZero = 0, // no friction
    kMdtContactTypeFriction1D = 1,   // friction along the primary direction only
    kMdtContactTypeFriction2D = 2,   // friction in two directions
};
enum
{
    kMdtFrictionModelBox = 0,         // the friction limit is a force
    kMdtFrictionModelNormalForce = 1, // coefficient x normal force
};
// Option bits of a parameter block.
enum : unsigned
{
    kMdtContactOptionUseDirection = 0x01, // primary direction given per contact
    kMdtContactOptionBounce = 0x02,       // restitution in force
    kMdtContactOptionSoft = 0x04,         // softness in force
    kMdtContactOptionAdhesive = 0x08,     // adhesive force kept (see below)
    kMdtContactOptionSlip1 = 0x10,        // primary slip in force
    kMdtContactOptionSlip2 = 0x20,        // secondary slip in force
};

// Softness makes a contact a damped spring, which would swallow a bounce: a
// contact with restitution that closes faster than its threshold is solved
// without softness, so that the restitution holds.
// The adhesive force is kept with the block but not applied: ODE's contacts
// only push. The game's adhesions (100 on the wheels) are small beside the
// loads they would act on.
struct MdtContactParams
{
    int type;
    int frictionModel[2]; // primary, secondary
    unsigned options;
    MeReal restitution;       // 0..1
    MeReal velocityThreshold; // no bounce below this approach speed
    MeReal softness;          // compliance of the normal (CFM x mass scale)
    MeReal maxAdhesiveForce;
    MeReal friction[2];            // limits of the box model
    MeReal frictionCoefficient[2]; // coefficients of the normal-force model
    MeReal slip[2];                // force-dependent slip (x mass scale)
};
typedef MdtContactParams *MdtContactParamsID;

// The block every pair starts with: two-direction box friction with limit
// 1000 in both directions (coefficients 1.0 for the normal-force model),
// softness 0.0001 in force (option bits 0x04), no slip, no bounce
// (restitution 0, threshold 1.0), no adhesion.
void MdtContactParamsReset(MdtContactParamsID params);

void MdtContactParamsSetType(MdtContactParamsID p, int type);
void MdtContactParamsSetPrimaryFrictionModel(MdtContactParamsID p, int model);
void MdtContactParamsSetSecondaryFrictionModel(MdtContactParamsID p, int model);
void MdtContactParamsSetFriction(MdtContactParamsID p, MeReal limit); // both
void MdtContactParamsSetPrimaryFriction(MdtContactParamsID p, MeReal limit);
void MdtContactParamsSetSecondaryFriction(MdtContactParamsID p, MeReal limit);
void MdtContactParamsSetPrimaryFrictionCoefficient(MdtContactParamsID p, MeReal c);
void MdtContactParamsSetSecondaryFrictionCoefficient(MdtContactParamsID p, MeReal c);
// Also sets the bounce option.
void MdtContactParamsSetRestitution(MdtContactParamsID p, MeReal restitution);
void MdtContactParamsSetRestitutionThreshold(MdtContactParamsID p, MeReal speed);
void MdtContactParamsSetSoftness(MdtContactParamsID p, MeReal softness);
void MdtContactParamsSetMaxAdhesiveForce(MdtContactParamsID p, MeReal force);
void MdtContactParamsSetPrimarySlip(MdtContactParamsID p, MeReal slip);
void MdtContactParamsSetSecondarySlip(MdtContactParamsID p, MeReal slip);
void MdtContactParamsSetOptions(MdtContactParamsID p, unsigned options);
unsigned MdtContactParamsGetOptions(MdtContactParamsID p);

struct McdModelPair;
struct McdContact;
// 0 drops every contact of the pair this step.
typedef int (*MstPairCallback)(McdModelPair *pair, MdtContactGroupID group);
// 0 drops this one contact.
typedef int (*MstContactCallback)(McdModelPair *pair, McdContact *contact,
                                  MdtContactID dynamicsContact);

// The next material id; -1 (after a message) when the universe's materials
// are used up. The default material is 0.
MstMaterialID MeBridgeGetNewMaterial(MstBridgeID bridge);
// The parameter block of the unordered pair; null for an id not handed out.
MdtContactParamsID MeBridgeGetContactParams(MstBridgeID bridge, MstMaterialID m1, MstMaterialID m2);
// One callback per pair: a registration replaces the earlier one; null
// removes it. 0 for ids not handed out.
int MeBridgeSetPairCallback(MstBridgeID bridge, MstMaterialID m1, MstMaterialID m2,
                            MstPairCallback callback);
int MeBridgeSetContactCallback(MstBridgeID bridge, MstMaterialID m1, MstMaterialID m2,
                               MstContactCallback callback);

// ---- Collision results, given to the callbacks --------------------------------
// A contact between two models as collision found it. The normal points from
// model 2 towards model 1 (moving model 1 along it separates them); separation
// is negative while they overlap. dims: high byte 2 when the contact lies on a
// face of a triangle of model 2's mesh, else 1.
struct McdContact
{
    MeVector3 position;
    MeVector3 normal;
    MeReal separation;
    uint16_t dims;
    int triangle;         // the mesh's own triangle index (user triangle for lists), or -1
    int triangleMaterial; // that triangle's material index, or -1
};

// The pair of models that touch; model 1 is the one with a body when only one
// has. contacts lists what collision found this step (the callbacks may write
// into them).
struct McdModelPair
{
    McdModelID model1;
    McdModelID model2;
    McdContact *contacts;
    int contactCount;
};

// The dynamics contacts of one pair, walked and thinned by the pair callback.
MdtContactID MdtContactGroupGetFirstContact(MdtContactGroupID group);
MdtContactID MdtContactGroupGetNextContact(MdtContactGroupID group, MdtContactID contact);
void MdtContactGroupRemoveContact(MdtContactGroupID group, MdtContactID contact);
int MdtContactGroupGetCount(MdtContactGroupID group);

void MdtContactGetPosition(MdtContactID c, MeVector3 out);
void MdtContactSetPosition(MdtContactID c, const MeVector3 p);
void MdtContactGetNormal(MdtContactID c, MeVector3 out);
void MdtContactSetNormal(MdtContactID c, const MeVector3 n);
MeReal MdtContactGetPenetration(MdtContactID c);
void MdtContactSetPenetration(MdtContactID c, MeReal depth);
// The contact's own copy of its pair's block; changes act on this contact only.
MdtContactParamsID MdtContactGetParams(MdtContactID c);
// Sets the primary friction direction (and the option that uses it).
void MdtContactSetPrimaryDirection(MdtContactID c, const MeVector3 direction);
void MdtContactGetPrimaryDirection(MdtContactID c, MeVector3 out);
McdContact *MdtContactGetCollisionContact(MdtContactID c);

// ---- Bodies -----------------------------------------------------------------
// Null (after a message) when the universe's bodies are used up. A new body
// has mass 1 and spherical inertia 0.4, sits at the origin unrotated, at rest
// and disabled: it neither falls nor moves until it is enabled (or a joint or
// a contact with an enabled body wakes it).
MdtBodyID MdtBodyCreate(MdtWorldID world);
void MdtBodyDestroy(MdtBodyID body);
void MdtBodyEnable(MdtBodyID body);
void MdtBodyDisable(MdtBodyID body);
MeBool MdtBodyIsEnabled(MdtBodyID body);
void MdtBodySetUserData(MdtBodyID body, void *data);
void *MdtBodyGetUserData(MdtBodyID body);

void MdtBodySetPosition(MdtBodyID body, MeReal x, MeReal y, MeReal z);
void MdtBodyGetPosition(MdtBodyID body, MeVector3 out);
void MdtBodySetOrientation(MdtBodyID body, const MeMatrix3 rows);
void MdtBodyGetOrientation(MdtBodyID body, MeMatrix3 out);
void MdtBodySetQuaternion(MdtBodyID body, MeReal w, MeReal x, MeReal y, MeReal z);
void MdtBodyGetQuaternion(MdtBodyID body, MeVector4 out);
// 4x4 of the body's frame (rows right, up, at, position).
void MdtBodyGetTransform(MdtBodyID body, MeMatrix4 out);
void MdtBodySetLinearVelocity(MdtBodyID body, MeReal x, MeReal y, MeReal z);
void MdtBodyGetLinearVelocity(MdtBodyID body, MeVector3 out);
void MdtBodySetAngularVelocity(MdtBodyID body, MeReal x, MeReal y, MeReal z);
void MdtBodyGetAngularVelocity(MdtBodyID body, MeVector3 out);
// The centre of mass in the body's frame. The frame stays where it is; the
// body's models keep their place in the frame.
void MdtBodySetCenterOfMassRelativePosition(MdtBodyID body, const MeVector3 offset);
void MdtBodyGetCenterOfMassRelativePosition(MdtBodyID body, MeVector3 out);
void MdtBodyGetCenterOfMassPosition(MdtBodyID body, MeVector3 out); // world

void MdtBodySetMass(MdtBodyID body, MeReal mass);
MeReal MdtBodyGetMass(MdtBodyID body);
// Inertia about the centre of mass in the body's frame; refused unless
// symmetric and positive definite.
void MdtBodySetInertiaTensor(MdtBodyID body, const MeMatrix3 inertia);
void MdtBodyGetInertiaTensor(MdtBodyID body, MeMatrix3 out);
// Diagonal inertia of the one value, the other terms zero.
void MdtBodySetSphericalInertia(MdtBodyID body, MeReal value);
// The inertia of a solid box of full edge lengths dx, dy, dz.
void MdtMakeInertiaTensorBox(MeReal mass, MeReal dx, MeReal dy, MeReal dz, MeMatrix3 out);

// Damping as forces -c v and torques -c w, applied before every step.
void MdtBodySetLinearDamping(MdtBodyID body, MeReal c);
void MdtBodySetAngularDamping(MdtBodyID body, MeReal c);
MeReal MdtBodyGetLinearDamping(MdtBodyID body);
MeReal MdtBodyGetAngularDamping(MdtBodyID body);
// Spin about this world axis is integrated exactly (wheels); a zero axis
// switches it off.
void MdtBodySetFastSpinAxis(MdtBodyID body, MeReal x, MeReal y, MeReal z);

// Forces and torques (world coordinates) act in the next step only.
void MdtBodyAddForce(MdtBodyID body, MeReal fx, MeReal fy, MeReal fz);
void MdtBodyAddForceAtPosition(MdtBodyID body, MeReal fx, MeReal fy, MeReal fz, MeReal px,
                               MeReal py, MeReal pz);
void MdtBodyAddTorque(MdtBodyID body, MeReal tx, MeReal ty, MeReal tz);
// An impulse changes the velocity in the next step by impulse / mass.
void MdtBodyAddImpulse(MdtBodyID body, MeReal ix, MeReal iy, MeReal iz);
void MdtBodyAddImpulseAtPosition(MdtBodyID body, MeReal ix, MeReal iy, MeReal iz, MeReal px,
                                 MeReal py, MeReal pz);
void MdtBodyResetForces(MdtBodyID body);
void MdtBodyResetImpulses(MdtBodyID body);

// A direction from one body's frame into another's; null is the world.
void MdtConvertVector(MdtBodyID from, const MeVector3 v, MdtBodyID to, MeVector3 out);
// A point likewise (frames' origins and rotations).
void MdtConvertPositionVector(MdtBodyID from, const MeVector3 p, MdtBodyID to, MeVector3 out);

// ---- Constraints --------------------------------------------------------------
// A new joint is disabled; it acts once it has a body and is enabled.
void MdtConstraintEnable(MdtConstraintID c);
void MdtConstraintDisable(MdtConstraintID c);
MeBool MdtConstraintIsEnabled(MdtConstraintID c);
// Body 2 null: joined to the world.
void MdtConstraintSetBodies(MdtConstraintID c, MdtBodyID body1, MdtBodyID body2);
MdtBodyID MdtConstraintGetBody(MdtConstraintID c, int index);
// The force the joint applied to body index (0 or 1) in the last step.
void MdtConstraintGetForce(MdtConstraintID c, int index, MeVector3 out);
void MdtConstraintGetTorque(MdtConstraintID c, int index, MeVector3 out);
void MdtConstraintDestroy(MdtConstraintID c);

// Car wheel (hinge-2): body 1 the chassis, body 2 the wheel. The wheel steers
// about the primary axis (fixed in the chassis), along which its suspension
// also works, and rolls about the secondary (hinge) axis.
MdtCarWheelID MdtCarWheelCreate(MdtWorldID world);
MdtConstraintID MdtCarWheelQuaConstraint(MdtCarWheelID wheel);
void MdtCarWheelSetBodies(MdtCarWheelID wheel, MdtBodyID chassis, MdtBodyID wheelBody);
void MdtCarWheelSetPosition(MdtCarWheelID wheel, MeReal x, MeReal y, MeReal z);
void MdtCarWheelSetSteeringAndHingeAxes(MdtCarWheelID wheel, const MeVector3 steering,
                                        const MeVector3 hinge);
// Spring and damper along the steering axis, made into ODE's suspension for
// the 0.01 s tick; the spring rests at the reference position. The limits are
// kept for the vehicles' own clamp (ODE's hinge-2 has no linear limits).
void MdtCarWheelSetSuspension(MdtCarWheelID wheel, MeReal stiffness, MeReal damping,
                              MeReal limitSoftness, MeReal lowLimit, MeReal highLimit,
                              MeReal reference);
MeReal MdtCarWheelGetSuspensionLowLimit(MdtCarWheelID wheel);
MeReal MdtCarWheelGetSuspensionHighLimit(MdtCarWheelID wheel);
MeReal MdtCarWheelGetSuspensionReference(MdtCarWheelID wheel);
// Displacement of the wheel from the joint position along the steering axis.
MeReal MdtCarWheelGetSuspensionPosition(MdtCarWheelID wheel);
// Holds the steering angle (radians) at value; force is the largest force
// asked for (kept; the lock is a rigid stop pair).
void MdtCarWheelSetSteeringLock(MdtCarWheelID wheel, MeReal value, MeReal force);
// Drives the hinge towards the speed (rad/s) with at most the force.
void MdtCarWheelSetHingeMotor(MdtCarWheelID wheel, MeReal speed, MeReal maxForce);
MeReal MdtCarWheelGetHingeMotorSpeed(MdtCarWheelID wheel);
MeReal MdtCarWheelGetHingeMotorMaxForce(MdtCarWheelID wheel);
enum
{
    kMdtCarWheelOptionNoSteering = 1, // the steering stays at its lock value
};
void MdtCarWheelSetOptions(MdtCarWheelID wheel, int options);
int MdtCarWheelGetOptions(MdtCarWheelID wheel);
MeReal MdtCarWheelGetSteeringAngle(MdtCarWheelID wheel);
MeReal MdtCarWheelGetSteeringAngleRate(MdtCarWheelID wheel);
MeReal MdtCarWheelGetHingeAngleRate(MdtCarWheelID wheel);
void MdtCarWheelGetSteeringAxis(MdtCarWheelID wheel, MeVector3 out);
void MdtCarWheelGetHingeAxis(MdtCarWheelID wheel, MeVector3 out);

// Configurable joint: the linear locks hold the joint point of the two bodies
// together along each locked axis, the angular locks hold body 2's
// orientation at the reference. The joint's frame has the primary axis (fixed
// in body 1), the secondary axis (fixed in body 2) and their cross product;
// the linear X, Y and Z locks act along the primary axis, primary x secondary
// and the secondary axis. The axes are given in the world and kept in the
// bodies' frames, so giving them again moves no zero; the position is the
// joint point, taken on both bodies where it is given.
enum : unsigned
{
    kMdtConfigurableLockTwist = 0x001,  // about the primary axis
    kMdtConfigurableLockSwing1 = 0x002, // about primary x secondary
    kMdtConfigurableLockSwing2 = 0x004, // about the secondary axis
    kMdtConfigurableLockLinearX = 0x100,
    kMdtConfigurableLockLinearY = 0x200,
    kMdtConfigurableLockLinearZ = 0x400,
    kMdtConfigurableLockAll = 0x707,
};
enum
{
    kMdtConfigurableSoftSwing = 1, // the swing locks are springs
    kMdtConfigurableSoftTwist = 2, // the twist lock is a spring
};
// A new joint locks everything (0x707), rigidly.
MdtConfigurableJointID MdtConfigurableJointCreate(MdtWorldID world);
MdtConstraintID MdtConfigurableJointQuaConstraint(MdtConfigurableJointID joint);
void MdtConfigurableJointSetBodies(MdtConfigurableJointID j, MdtBodyID b1, MdtBodyID b2);
void MdtConfigurableJointSetLockMask(MdtConfigurableJointID j, unsigned mask);
unsigned MdtConfigurableJointGetLockMask(MdtConfigurableJointID j);
void MdtConfigurableJointSetPosition(MdtConfigurableJointID j, MeReal x, MeReal y, MeReal z);
void MdtConfigurableJointSetAxes(MdtConfigurableJointID j, const MeVector3 primary,
                                 const MeVector3 secondary);
void MdtConfigurableJointSetSoftOptions(MdtConfigurableJointID j, int options);
void MdtConfigurableJointSetSwingSoftness(MdtConfigurableJointID j, MeReal stiffness,
                                          MeReal damping);
void MdtConfigurableJointSetTwistSoftness(MdtConfigurableJointID j, MeReal stiffness,
                                          MeReal damping);
MeReal MdtConfigurableJointGetSwingSoftStiffness(MdtConfigurableJointID j);
MeReal MdtConfigurableJointGetSwingSoftDamping(MdtConfigurableJointID j);
// The world orientation of body 2 at which the angular locks hold, taken at
// this call and carried along by body 1 from then on: the locked angles are
// those of body 2 against it. Until one is given, the reference is body 2's
// orientation when the bodies are set.
void MdtConfigurableJointSetReferenceQuaternion(MdtConfigurableJointID j, const MeVector4 q);
void MdtConfigurableJointSetReferenceVector(MdtConfigurableJointID j, const MeVector3 v);

// ---- Collision: framework, shapes, models, space --------------------------
struct McdRequest
{
    int contactMaxCount; // per model pair, at most 8
    int option;          // kept for the game; not used by the layer
};
McdRequest *McdFrameworkGetDefaultRequestPtr(McdFrameworkID framework);

enum
{
    kMcdGeometryBox = 0,
    kMcdGeometrySphere = 1,
    kMcdGeometryCylinder = 2,
    kMcdGeometryAggregate = 3,
    kMcdGeometryTriangleList = 4,
    kMcdGeometryTriangleMesh = 5,
};

// Full edge lengths.
McdGeometryID McdBoxCreate(McdFrameworkID framework, MeReal dx, MeReal dy, MeReal dz);
McdGeometryID McdSphereCreate(McdFrameworkID framework, MeReal radius);
// Axis along the shape's z.
McdGeometryID McdCylinderCreate(McdFrameworkID framework, MeReal radius, MeReal height);
// An aggregate of at most maxElements shapes at relative transforms.
McdGeometryID McdAggregateCreate(McdFrameworkID framework, int maxElements);
// The element's index, or -1 when full, out of the universe's instances, or
// the shape is an aggregate or a triangle shape.
int McdAggregateAddElement(McdGeometryID aggregate, McdGeometryID element,
                           const MeMatrix4 relative);
// Removes element index (the later ones move up).
void McdAggregateRemoveElement(McdGeometryID aggregate, int index);
int McdAggregateGetElementCount(McdGeometryID aggregate);
McdGeometryID McdAggregateGetElement(McdGeometryID aggregate, int index);

// A triangle of a triangle list as its generator hands it over.
struct McdUserTriangle
{
    MeVector3 *vertices[3];
    MeVector3 *normal;
    int reserved;
    void *triangleData; // the generator's own record of the triangle
    int flags;          // kept; every triangle collides on both sides
};
// Writes at most limit triangles near the sphere into triangles, returns how
// many. Called during the step.
typedef int (*McdTriangleListGenerator)(McdModelPair *pair, McdUserTriangle *triangles,
                                        const MeVector3 centre, MeReal radius, int limit);
// A static shape within the box whose triangles come from the generator.
McdGeometryID McdTriangleListCreate(McdFrameworkID framework, const MeVector3 boxMin,
                                    const MeVector3 boxMax, int limit,
                                    McdTriangleListGenerator generator);
// A static triangle mesh: vertices are x, y, z triples; every triangle three
// vertex indices; materials (may be null) one index per triangle, reported in
// the contacts. The arrays are copied.
McdGeometryID McdTriangleMeshCreate(McdFrameworkID framework, const MeReal *vertices,
                                    int vertexCount, const int *indices, int triangleCount,
                                    const int *materials);
int McdTriangleMeshGetTriangleCount(McdGeometryID mesh);

int McdGeometryGetType(McdGeometryID geometry);
void McdGeometrySetUserData(McdGeometryID geometry, void *data);
void *McdGeometryGetUserData(McdGeometryID geometry);
// Refused (after a message) while a model or an aggregate uses the shape.
void McdGeometryDestroy(McdGeometryID geometry);

// Null (after a message) when the universe's models are used up.
McdModelID McdModelCreate(McdGeometryID geometry);
void McdModelDestroy(McdModelID model);
McdGeometryID McdModelGetGeometry(McdModelID model);
// The model moves with the body (its shape placed in the body's frame).
// Without a body (null, or its body destroyed) it stays where the body had
// it, as a static shape.
void McdModelSetBody(McdModelID model, MdtBodyID body);
MdtBodyID McdModelGetBody(McdModelID model);
void McdModelSetMaterial(McdModelID model, MstMaterialID material);
MstMaterialID McdModelGetMaterial(McdModelID model);
void McdModelSetUserData(McdModelID model, void *data);
void *McdModelGetUserData(McdModelID model);
// A model with a body writes its transform here after each step; one without
// takes its place from here when updated in the space.
void McdModelSetTransformPtr(McdModelID model, MeMatrix4 *transform);
MeMatrix4 *McdModelGetTransformPtr(McdModelID model);

void McdSpaceInsertModel(McdSpaceID space, McdModelID model);
void McdSpaceRemoveModel(McdModelID model);
MeBool McdSpaceModelIsInserted(McdModelID model);
// Takes the transform of a model without body from its pointer.
void McdSpaceUpdateModel(McdModelID model);
// A frozen model keeps its place and bounds; it still collides.
void McdSpaceFreezeModel(McdModelID model);
void McdSpaceUnfreezeModel(McdModelID model);
MeBool McdSpaceModelIsFrozen(McdModelID model);
// The two models never collide with each other.
void McdSpaceDisablePair(McdModelID m1, McdModelID m2);
void McdSpaceEnablePair(McdModelID m1, McdModelID m2);
