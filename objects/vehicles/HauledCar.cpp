/*
 * Keeps a prop car and its physics body together while it is created at a mount frame, released
 * and stowed again. Create must succeed first, since it supplies the clump, frame, body and
 * spareMatrix that the other methods work on. Release sets bodyInSpace, and that flag lets Update
 * copy the body's pose to the frame. Stow sends the body back to the position in spareMatrix. The
 * static contact callback changes only the police car.
 */
#include "objects/vehicles/HauledCar.h"

#include <cstdarg>
#include <cstdio>

#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/vehicles/AutoHauler.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/TrafficTrack.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/ZandorCop.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_hauledCarType("HAULEDCAR", nullptr, OBJECT::GetStaticType());

constexpr float kHauledCarMass = 90.0f;
const float kBodyScale[3] = {1.0f, 1.25f, 1.0f};
} // namespace

HAULEDCAR::HAULEDCAR(SCENE *owner) : OBJECT(owner)
{
    clump = nullptr;
    frame = nullptr;
    visible = shown = 0;
    mass = 180.0f;
}

HAULEDCAR::~HAULEDCAR()
{
    if (clump)
        OBJECT::Destroy();
    clump = nullptr;
    visible = shown = 0;
}

TypeInfo *HAULEDCAR::GetStaticType() { return &g_hauledCarType; }
TypeInfo *HAULEDCAR::GetType() const { return &g_hauledCarType; }

int32_t HAULEDCAR::Error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LogOwnedError("HAULEDCAR", format, args);
    va_end(args);
    return 0;
}

int32_t HAULEDCAR::Step(float)
{
    if (!frame && clump && shown && bodyInSpace && !damaged && !wrecked)
        frame = VpClumpGetFrame(clump);
    return 1;
}

// Reduces the matrix to its heading in degrees and builds a new rotation about the up axis from
// it, so pitch and roll of the mount do not reach the body. Matrix and quaternion are both made
// from the same heading, so the two agree.
void HAULEDCAR::TurnBodyToHeading(const VnMatrix *m)
{
    if (!body)
        return;
    const float heading = GetHeadingDegrees(m);
    VnMatrix R;
    const VnV3d up = {0.0f, 1.0f, 0.0f};
    VnMatrixRotate(&R, &up, heading, vnCOMBINEREPLACE);
    MeMatrix3 rows;
    MatrixToKarma(rows, &R);
    MdtBodySetOrientation(body, rows);
    MeVector4 q;
    HeadingQuaternion(heading, q);
    MdtBodySetQuaternion(body, q[0], q[1], q[2], q[3]);
}

int32_t HAULEDCAR::Create(const char *fromFolder, const char *path, VnFrame *mountFrame, AUTOHAULER *carrier)
{
    Carrier = carrier;
    typeCode = kObjectHauledCar;
    MountFrame = mountFrame;
    std::snprintf(name, sizeof name, "%s", path ? path : "");
    std::snprintf(folder, sizeof folder, "%s", fromFolder ? fromFolder : "");
    if (!scene || !scene->world)
    {
        Log("ERROR::Create: Invalid Scene->GetWorld() or camera");
        return 0;
    }
    if (!mountFrame)
        return Error("Create: no mount point for %s", name);
    // Copied by value, so Stow can return the body to this position however far the carrier has
    // driven since.
    spareMatrix = *VnFrameGetWorldMatrix(mountFrame);
    LogVector("Start pos ", spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z, 2);
    LogVector("Start at ", spareMatrix.at.x, spareMatrix.at.y, spareMatrix.at.z, 2);
    LogVector("Start right ", spareMatrix.right.x, spareMatrix.right.y, spareMatrix.right.z, 2);
    LogVector("Start up ", spareMatrix.up.x, spareMatrix.up.y, spareMatrix.up.z, 2);

    SetTrafficImagePath();
    // A null path ends like a failed load, with clump null and 0 returned. Failures after this
    // point leave clump set, and the destructor then calls OBJECT::Destroy.
    clump = path ? LoadClump(path) : nullptr;
    if (!clump)
    {
        Log("ERROR::Create: Could not load models");
        return 0;
    }
    PrepareTrafficClump(clump);
    VpWorldAddClump(scene->world, clump);
    frame = VpClumpGetFrame(clump);
    if (!frame)
        return Error("Create: the model of %s has no frame", name);
    PlaceFrameAt(frame, spareMatrix);

    visible = shown = active = 1;
    mass = kHauledCarMass;
    SetClumpAtomicFlags(clump, 5);
    CreateBoxBody(0, kBodyScale);
    // Keeps Update from moving the frame until Release sets it.
    bodyInSpace = 0;
    if (body)
    {
        MeMatrix3 rows;
        MatrixToKarma(rows, &spareMatrix);
        MdtBodySetOrientation(body, rows);
        TurnBodyToHeading(&spareMatrix);
    }
    lastMatrix = *VnFrameGetMatrix(frame);
    AddToUpdateList(1);

    // Not drawn until it is released: the carrier's model shows it.
    if (VpWorld *w = VpClumpGetWorld(clump))
        VpWorldRemoveClump(w, clump);
    Log("Created Point Object %i %s", arrayIndex, g_manager ? g_manager->texturesFolder : "");
    return 1;
}

int32_t HAULEDCAR::Update(float)
{
    if (!active)
        return 1;
    // Taken before the body's pose is copied in below, so lastMatrix holds the pose of the update
    // before.
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);
    if (!shown || !bodyInSpace || !clump || !body)
        return 1;
    if (!frame)
        frame = VpClumpGetFrame(clump);
    if (!frame)
        return 1;
    VnMatrix *m = VnFrameGetMatrix(frame);
    BodyToMatrix(m, body);
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    MdtBodySetLinearDamping(body, 0.05f);
    MdtBodySetAngularDamping(body, 2.0f);
    return 1;
}

void HAULEDCAR::Release()
{
    // Body, model, mount and scene must all be there, or the car stays as it is.
    if (!body || !model || !MountFrame || !scene)
        return;
    // The space takes the model plainly: it needs no placement hint.
    if (scene->physics.space && !McdSpaceModelIsInserted(model))
        McdSpaceInsertModel(scene->physics.space, model);
    MdtBodyEnable(body);
    bodyInSpace = 1;
    // Read at the moment of release and not taken from spareMatrix, because the mount moves with
    // the carrier.
    const VnMatrix M = *VnFrameGetWorldMatrix(MountFrame);
    MdtBodySetLinearVelocity(body, 0, 0, 0);
    MdtBodySetAngularVelocity(body, 0, 0, 0);
    TurnBodyToHeading(&M);
    MdtBodySetPosition(body, M.pos.x, M.pos.y, M.pos.z);
    // The push runs against the carrier's at axis, or the mount's if there is no carrier or it has
    // no frame. With at = (0, 0, 1) and a push of 100 the force is (0, 0, -100).
    const VnMatrix *C = Carrier && Carrier->frame ? VnFrameGetMatrix(Carrier->frame) : &M;
    MdtBodyAddForce(body, -kHauledCarPush * C->at.x, -kHauledCarPush * C->at.y, -kHauledCarPush * C->at.z);
    if (clump && !VpClumpGetWorld(clump) && scene->world)
        VpWorldAddClump(scene->world, clump);
    // The frame is moved at once, so the model does not stand at its old place until the next
    // Update.
    if (frame)
    {
        VnMatrix *m = VnFrameGetMatrix(frame);
        BodyToMatrix(m, body);
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(frame);
    }
}

// Resets position and velocities only. The body keeps its rotation, which Release sets anew from
// the mount.
void HAULEDCAR::Stow(int32_t)
{
    if (body)
    {
        MdtBodySetPosition(body, spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z);
        MdtBodySetLinearVelocity(body, 0, 0, 0);
        MdtBodySetAngularVelocity(body, 0, 0, 0);
    }
    SetClumpAtomicFlags(clump, 0);
    if (bodyInSpace)
    {
        // bodyInSpace stays set: Update keeps the frame on the disabled body.
        if (body)
            MdtBodyDisable(body);
        if (model && McdSpaceModelIsInserted(model))
            McdSpaceRemoveModel(model);
    }
}

int HAULEDCAR::PoliceDamageContact(McdModelPair *pair, McdContact *, MdtContactID)
{
    OBJECT *o1, *o2;
    if (!PairObjects(pair, &o1, &o2))
        return 1;
    // If both objects are vehicles, the first one is taken.
    OBJECT *vehicle = o1->familyCode == kObjectVehicle ? o1 : o2->familyCode == kObjectVehicle ? o2 : nullptr;
    if (!vehicle)
        return 1;
    if (vehicle->typeCode == kObjectZandorCop)
    {
        auto *cop = static_cast<ZANDORCOP *>(vehicle);
        // Tested before wrecked is set below, so the first contact costs the drivetrain 500 and
        // further contacts add nothing while the cop stays wrecked.
        if (!cop->wrecked && cop->Drivetrain)
            cop->Drivetrain->AddDamage(kHauledCarPoliceDamage, nullptr);
        cop->wrecked = 1;
        cop->Waiting = 1;
        cop->Flanking = 0;
        cop->FlankDelay = 0.0f;
    }
    return 1;
}
