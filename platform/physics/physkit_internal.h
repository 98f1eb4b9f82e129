// Records behind the physics kit's handles; shared by the layer's sources only.
#pragma once

#include <ode/ode.h>

#include "platform/physics/physkit.h"

namespace physkit
{

constexpr int kMaxContactsPerPair = 8;
// The tick the game steps at: spring and damper values become ODE's ERP and
// CFM for it.
constexpr double kTick = 0.01;
constexpr double kDefaultEpsilon = 0.0001;
constexpr double kDefaultGamma = 0.2;

struct PairEntry
{
    MdtContactParams params;
    MstPairCallback pairCallback;
    MstContactCallback contactCallback;
};

} // namespace physkit

struct MdtWorld
{
    MeUniverse *universe;
};
struct McdSpace
{
    MeUniverse *universe;
};
struct MstBridge
{
    MeUniverse *universe;
};
struct McdFramework
{
    MeUniverse *universe;
    McdRequest request;
};

struct MdtBody
{
    MeUniverse *universe;
    MdtBody *prev, *next;
    dBodyID id;
    double com[3]; // centre of mass in the body's frame
    double mass;
    double inertia[9]; // about the centre of mass, body frame, row-major
    double linearDamping, angularDamping;
    double impulse[3], angularImpulse[3]; // about the centre of mass, world
    void *userData;
    McdModel *models; // chained through McdModel::bodyNext
};

enum ConstraintKind
{
    kConstraintCarWheel,
    kConstraintConfigurable,
};

struct MdtConstraint
{
    MeUniverse *universe;
    MdtConstraint *prev, *next;
    int kind;
    MdtBody *bodies[2];
    bool enabled;
    dJointID joint; // hinge-2, or the ball of a configurable joint
    dJointID motor; // the angular motor of a configurable joint
    // One distance row per linear axis of a configurable joint, used when
    // only some of the linear axes are locked.
    dJointID lines[3];
    dJointFeedback feedback[5];
    double position[3];
    double axis1[3], axis2[3]; // steering and hinge; primary and secondary
    // car wheel
    double stiffness, damping, limitSoftness, lowLimit, highLimit, reference;
    double lockValue, lockForce;
    bool locked;
    double motorSpeed, motorForce;
    int options;
    // configurable joint
    unsigned lockMask;
    int softOptions;
    double swingStiffness, swingDamping, twistStiffness, twistDamping;
    double referenceQuaternion[4], referenceVector[3];
    bool referenceGiven;
    // Kept in the bodies' frames once attached: the primary axis and the
    // joint point on body 1, the secondary axis and the point on body 2 (in
    // the world when body 2 is null), and the reference as body 2's
    // orientation in body 1's frame.
    double primaryLocal[3], secondaryLocal[3];
    double anchorLocal[2][3];
    double referenceLocal[4];
};

struct McdGeometry
{
    MeUniverse *universe;
    McdGeometry *prev, *next;
    int type;
    void *userData;
    int users;      // models and aggregates that use the shape
    double size[3]; // box edges; sphere radius in [0]; cylinder radius, height
    // aggregate
    int maxElements, elementCount;
    McdGeometry **elements;
    MeMatrix4 *relative;
    // triangle list
    double boxMin[3], boxMax[3];
    int limit;
    McdTriangleListGenerator generator;
    // triangle mesh
    dTriMeshDataID meshData;
    float *vertices;  // x, y, z per vertex
    int *indices;     // three per kept triangle
    int *sourceIndex; // the caller's triangle number of each kept triangle
    int *materials;   // per kept triangle
    float *normals;   // per kept triangle
    int vertexCount, triangleCount;
    McdModel *models; // models made on the shape, chained through geometryNext
};

struct McdModel
{
    MeUniverse *universe;
    McdModel *prev, *next;
    McdGeometry *geometry;
    McdModel *geometryNext;
    MdtBody *body;
    McdModel *bodyNext;
    MstMaterialID material;
    void *userData;
    MeMatrix4 *transform;
    dGeomID top; // the one geom in the space: a leaf, or a sub-space of leaves
    dGeomID *leaves;
    int leafCount;
    bool inserted, frozen;
    McdModel **disabled;
    int disabledCount, disabledCapacity;
    double place[16]; // placement of a model without body (4x4 rows)
};

struct MdtContact
{
    dContactGeom geom;
    MdtContactParams params;
    double direction[3];
    McdContact *collision;
    bool removed;
};

struct MdtContactGroup
{
    MdtContact contacts[physkit::kMaxContactsPerPair];
    int count;
};

struct MeUniverse
{
    MdtWorld world;
    McdSpace space;
    MstBridge bridge;
    McdFramework framework;
    MeUniverseSizes sizes;
    dWorldID odeWorld;
    dSpaceID odeSpace;
    dJointGroupID contactJoints;
    double massScale, massClamp, inertiaClamp, epsilon, gamma;
    double gravity[3];
    int autoDisable;
    int materialCount;
    physkit::PairEntry *pairs; // unordered pairs, triangular
    MdtBody *bodies;
    int bodyCount;
    MdtConstraint *constraints;
    int constraintCount;
    McdModel *models;
    int modelCount;
    McdGeometry *geometries;
    int instanceCount;
    bool destroying; // the universe frees everything: no use counts kept
    int pairsThisStep;
    bool pairLimitReported;
    // scratch of the triangle-list collision
    McdUserTriangle *userTriangles;
    float *listVertices;
    int *listIndices;
    int listCapacity;
};

namespace physkit
{

// Messages through the installed handlers (bounded formatting).
void Warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Info(const char *format, ...) __attribute__((format(printf, 1, 2)));
void InstallOdeHandlers();

bool Finite(double v);
bool Finite3(const MeReal *v);

physkit::PairEntry *Pair(MeUniverse *u, MstMaterialID m1, MstMaterialID m2);

// Rotation rows (right, up, at) <-> ODE's matrix (columns are the axes).
void RowsToOde(const MeMatrix3 rows, dMatrix3 out);
void OdeToRows(const dReal *r, MeMatrix3 out);

// Body frame origin in world.
void BodyFramePosition(const MdtBody *b, double out[3]);
// Re-places the body's models' geoms after a change of the centre of mass.
void BodyAttachModels(MdtBody *b);
void BodyApplyMass(MdtBody *b);
void BodyStepForces(MdtBody *b, double dt);
void BodyDetachConstraints(MdtBody *b);
void BodyUnlink(MdtBody *b);

void ModelAttach(McdModel *m);
void ModelBuildGeoms(McdModel *m);
void ModelFree(McdModel *m);
bool ModelPairDisabled(const McdModel *a, const McdModel *b);
void GeometryFree(McdGeometry *g);
void ConstraintStepForces(MdtConstraint *c);
void ConstraintFree(MdtConstraint *c);

// The near callback of the step.
void NearCallback(void *data, dGeomID o1, dGeomID o2);

} // namespace physkit
