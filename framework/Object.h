// The base of every thing placed in a level: props, triggers, people,
// traffic and the driveable vehicles. An object ties one model (a clump and
// its frame) to the scene that owns it, may carry a physics box body, and
// stands in program-wide arrays that the scene walks each physics tick and
// each frame. The arrays do not own the objects; DestroyAllObjects does.
//
// The live count: the constructor raises it and the destructor lowers it,
// once per object, whoever deletes it. A loader of an object family that
// deletes an object which failed to load may call DecrementObjectCount right
// after the delete; that call only takes note of the drop the destructor made
// and never lowers the count a second time, so loaders may call it or not.
//
// The passes (StepObjects, UpdateObjects, PreRenderObjects) may meet calls
// that delete their own object or any other: every object still in the
// array is called once, and none is called after its deletion.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/CamFunctions.h"
#include "framework/base/PtrArray.h"
#include "framework/base/Type.h"
#include "platform/physics/physkit.h"
#include "vnsdk/src/plcore/bamatrix.h"

class SCENE;
struct CachedModel;
struct VpClump;
struct VpAtomic;
struct VnFrame;

constexpr int32_t kObjectNameSize = 1024;
// The level record's model field.
constexpr int32_t kObjectRecordFileSize = 2048;
// A replay frame: u32 frame number and the 64-byte matrix.
constexpr int32_t kReplayFrameSize = 68;

// Class codes of the object families.
enum ObjectTypeCode : int32_t
{
    kObjectPlain = 1,
    kObjectAnimate = 2,
    kObjectCar = 3,
    kObjectPoint = 7,
    kObjectProcedural = 10,
    kObjectZandorCop = 15,
    kObjectTrigger = 19,
    kObjectEventTrigger = 20,
    kObjectGasTrigger = 21,
    kObjectRailTrigger = 22,
    kObjectLinkTrigger = 23,
    kObjectRearTrigger = 24,
    kObjectDriveTrigger = 25,
    kObjectUrbanCar = 27,
    kObjectStaticCar = 28,
    kObjectVehicle = 30,
    kObjectSemi = 32,
    kObjectTrailer = 33,
    kObjectAutoHauler = 34,
    kObjectHauledCar = 35,
    kObjectForklift = 38,
    kObjectMotorcycle = 39,
    kObjectElevator = 41,
    kObjectBlocker = 42,
    kObjectDelivery = 43,
    kObjectHooker = 44,
    kObjectWhore = 45,
    kObjectBalcony = 47,
    kObjectPeople = 48,
    kObjectCrowd = 49,
    kObjectMobileBlocker = 50,
    kObjectTrolley = 51,
    kObjectInterstateCar = 52,
    kObjectClueTrigger = 53,
    kObjectKillTrigger = 54,
};

// The placement record of a level object as LoadRecord reads it.
struct ObjectRecord
{
    int32_t serial;
    int32_t typeCode;
    char name[kObjectNameSize];
    char folder[kObjectNameSize];
    VnMatrix matrix;
};

// Reads one record from the stream: i32 serial, i32 type code, the 2048-byte
// model field (a name and a folder of at most 1023 characters each, each
// terminated inside its half) and the matrix rows. 1, or 0 on a short read or
// an unterminated field.
int32_t ReadObjectRecord(FILE *file, ObjectRecord *out);
// Writes the record in the same layout (the unused bytes of each half zero). 1 / 0.
int32_t WriteObjectRecord(FILE *file, const ObjectRecord *record);
// The 64-byte matrix of the records and replay frames, little-endian: the
// right, up, at and position rows of three f32, each followed by one word
// (the matrix's flag and pad words). Unpacking sets the rows alone.
void PackObjectMatrix(uint8_t *at, const VnMatrix &m);
// A record's pose onto a matrix: its four rows, the matrix's own flag words kept.
void TakeRecordRows(VnMatrix *m, const VnMatrix &record);
void UnpackObjectMatrix(const uint8_t *at, VnMatrix *m);
// A frame put at a matrix: the matrix copied in, brought up to date, and the
// frame's objects moved with it.
void PlaceFrameAt(VnFrame *frame, const VnMatrix &m);

class OBJECT : public Type
{
  public:
    char name[kObjectNameSize] = {};
    char folder[kObjectNameSize] = {};
    SCENE *scene = nullptr;
    VpClump *clump = nullptr;
    VnFrame *frame = nullptr;
    VnMatrix lastMatrix;
    float boxMax[3];
    float boxMin[3];
    float dims[3] = {};
    float velocity[3] = {};
    int32_t arrayIndex = -1;
    int32_t stepSlot = 0, updateSlot = 0, preRenderSlot = 0;
    VnMatrix spareMatrix;
    int32_t typeCode = 0;
    int32_t familyCode = 0;
    CachedModel *cachedModel = nullptr;
    int32_t hitFlag = 0;
    float frameTime = 1.0f;
    int32_t bodyInSpace = 0;
    MdtBodyID body = nullptr;
    McdModelID model = nullptr;
    McdGeometryID geometry = nullptr;
    McdGeometryID aggregate = nullptr;
    float mass = 0.0f;
    int32_t visible = 0, shown = 0;
    int32_t active = 0;
    int32_t collisionDamage = 0;
    int32_t damaged = 0;
    int32_t wrecked = 0;
    int32_t serial = 0;
    int32_t playerDriven = 0;
    int32_t penaltyApplied = 0;
    // What the object hands to the gun sight's vehicle-target list.
    GunTarget target;
    // Words of the world objects (triggers, people, props).
    int32_t dead = 0, hitReported = 0, deathDone = 0;
    int32_t hitCount = 0, touching = 0;
    int32_t frozen = 0;
    int32_t health = 100;
    int32_t created = 1;
    uint32_t atomicFlags = 0;
    VnMatrix startMatrix;

    explicit OBJECT(SCENE *owner);
    ~OBJECT() override;
    OBJECT(const OBJECT &) = delete;
    OBJECT &operator=(const OBJECT &) = delete;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    virtual int32_t CreatePhysical(const char *file, int32_t a, int32_t b);
    virtual int32_t CreatePositional(const char *file, int32_t a);
    virtual int32_t CreateFromClump(VpClump *fromClump, int32_t isVisible, int32_t isShown);
    virtual int32_t Init(int32_t isVisible, int32_t isShown);
    virtual int32_t Create(const char *file);
    virtual int32_t Reset();
    virtual int32_t LoadRecord(const ObjectRecord *record, int32_t alreadyLoaded);
    virtual int32_t Destroy();
    virtual int32_t Step(float dt);
    virtual int32_t Update(float dt);
    virtual int32_t ReplayPlay(FILE *file, uint32_t frameNumber, int32_t interpolate, float t);
    virtual int32_t Animate(float dt);
    virtual int32_t PreRender(float dt);
    // Something hit the object: the amount of the hit and what hit it (null
    // when nothing in particular did).
    virtual void OnHit(float amount, OBJECT *other);
    virtual int32_t HasMoved(float tolerance);
    virtual int32_t ReplayRecord(FILE *file, uint32_t frameNumber);
    virtual void PostUpdate();

    void AddToStepList(int32_t on);
    void AddToUpdateList(int32_t on);
    void AddToPreRenderList(int32_t on);
    // A box body of the model's extent (per-axis scale or null). 1, also
    // when nothing was made (no model, or a model without extent). A body
    // made before is freed first. Inserted in the space, the body is enabled;
    // otherwise it stays disabled until its owner enables it.
    int32_t CreateBoxBody(int32_t insertInSpace, const float *scale);
    void CreateAtomicEffects(const char *effectName);
    void CreateClumpEffects(VpClump *ofClump, const char *effectName);
    int32_t IsInView() const;
    int32_t IsNear(const float point[3], float radius) const;

  private:
    // Loads the model, adds it to the scene's world and shows it. 1 / 0.
    int32_t LoadModel(const char *file);
    void DestroyBody();
};

int32_t PointsWithin(const float a[3], const float b[3], float radius);
// Heading of the matrix about the vertical in degrees, 0 to below 360; 0
// when the at-vector is vertical.
float GetHeadingDegrees(const VnMatrix *matrix);
void DecrementObjectCount();
// The model path a level record names, kept inside the level: a plain name
// in a folder at or below the level folder (the level folder when the
// record gives none), joined with snprintf. 0 when the name would leave the
// level or the path does not fit.
int32_t ObjectRecordModelPath(const char *levelFolder, const ObjectRecord *record, char *path, size_t size);
// The clump's atomic number n, counted from 0 in the clump's atomic order;
// null when it has fewer.
VpAtomic *GetAtomicByIndex(VpClump *clump, int32_t n);
VpAtomic *HideAtomicCallback(VpAtomic *atomic, void *data);
VpAtomic *ShowAtomicCallback(VpAtomic *atomic, void *data);

// The material class of a box body: traffic cars and the hauled car by
// code, any other object by mass (below 25 light, below 100 medium, else
// heavy).
enum class BodyMaterialClass
{
    TrafficCar,
    HauledCar,
    Light,
    Medium,
    Heavy,
};
BodyMaterialClass BodyMaterialClassOf(int32_t typeCode, float mass);

// The program-wide arrays and the live count.
PtrArray<OBJECT *> &AllObjects();
PtrArray<OBJECT *> &StepObjectsArray();
PtrArray<OBJECT *> &UpdateObjectsArray();
PtrArray<OBJECT *> &PreRenderObjectsArray();
int32_t LiveObjectCount();

int32_t StepObjects(float dt);
int32_t UpdateObjects(float dt);
int32_t PreRenderObjects(float dt);
int32_t DestroyAllObjects();
