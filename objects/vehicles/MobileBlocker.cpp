/*
 * Runs an object that slides from a start pose toward a target when the player comes near.
 * CreatePhysical reads both poses from two marker clumps, clones the model and stores the way as
 * slideVector. Update shows the object and enables its body while it is in view, moves it along
 * the slide and copies the result to the frame. Out of view, ParkOnGround sets it down and
 * disables the body. PostUpdate returns body and frame to the start pose, and Remove takes the
 * object out of play without destroying it.
 */
#include "objects/vehicles/MobileBlocker.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/DebugShapes.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/ModelCache.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_mobileBlockerType("MOBILEBLOCKER", nullptr, OBJECT::GetStaticType());

constexpr float kBlockerMass = 25.0f;

// Matched anywhere in the string and with case, so short entries reach far: "box_left" contains
// "x_" and is hidden, while "plate" in small letters is not.
const char *const kHiddenParts[] = {"u_", "x_", "h_", "c_", "X_", "H_", "C_", "Plate", "Plow", "Turbo", "Fin", "Mud"};

// Looks only at the first string of the frame's first user data array. Clearing the flags hides
// the atomic but leaves it in the clump. The atomic is returned on every path, so one without a
// frame or data does not end the walk over the others.
VpAtomic *HideOptionalPart(VpAtomic *atomic, void *)
{
    VnFrame *f = VpAtomicGetFrame(atomic);
    if (!f)
    {
        Log("No Frame");
        return atomic;
    }
    const VpUserDataArray *array = VnFrameGetUserDataArray(f, 0);
    if (array && array->format == vpUSERDATASTRING &&
        MOBILEBLOCKER::IsHiddenPart(VpUserDataArrayGetString(array, 0)))
        VpAtomicSetFlags(atomic, 0);
    return atomic;
}

void OutOfWorld(VpClump *c)
{
    if (c)
        if (VpWorld *w = VpClumpGetWorld(c))
            VpWorldRemoveClump(w, c);
}

// The body at the matrix's rotation, then at its pure heading.
void OrientBody(MdtBodyID body, const VnMatrix *m)
{
    MeMatrix3 rows;
    MatrixToKarma(rows, m);
    MdtBodySetOrientation(body, rows);
    MeVector4 q;
    HeadingQuaternion(GetHeadingDegrees(m), q);
    MdtBodySetQuaternion(body, q[0], q[1], q[2], q[3]);
}
} // namespace

MOBILEBLOCKER::MOBILEBLOCKER(SCENE *owner) : OBJECT(owner)
{
    clump = nullptr;
    frame = nullptr;
    visible = shown = 0;
    mass = 5.0f;
    VnMatrixSetIdentity(&targetMatrix);
}

MOBILEBLOCKER::~MOBILEBLOCKER()
{
    // The body is disabled and the model taken out of the space before OBJECT::Destroy, so neither
    // is still in use by the simulation at that point. After Remove, bodyInSpace is 0 and this
    // step is skipped.
    if (clump)
    {
        if (bodyInSpace)
        {
            if (body)
                MdtBodyDisable(body);
            if (model && McdSpaceModelIsInserted(model))
                McdSpaceRemoveModel(model);
            bodyInSpace = 0;
        }
        OBJECT::Destroy();
    }
    clump = nullptr;
    visible = shown = 0;
}

TypeInfo *MOBILEBLOCKER::GetStaticType() { return &g_mobileBlockerType; }
TypeInfo *MOBILEBLOCKER::GetType() const { return &g_mobileBlockerType; }

bool MOBILEBLOCKER::IsHiddenPart(const char *first)
{
    if (!first || !first[0])
        return false;
    for (const char *part : kHiddenParts)
        if (std::strstr(first, part))
            return true;
    return false;
}

// Splits a model name with subfolders into a folder and a leaf name. With models "Models" and
// modelName "Cars\Van", the first pass appends "\Cars", the second finds the end of the string,
// closes the folder as "Models\Cars\" and writes "Van" to nameOut. The outputs count only when
// true is returned, since a refusal midway leaves the folder partly built.
bool MOBILEBLOCKER::SplitModelName(const char *models, const char *modelName, char *folderOut, size_t folderSize,
                                   char *nameOut, size_t nameSize)
{
    if (!models || !modelName || !folderSize || !nameSize)
        return false;
    folderOut[0] = nameOut[0] = 0;
    int n = std::snprintf(folderOut, folderSize, "%s", models);
    // snprintf returns the length it needed, so a value at or above the size means the text was
    // cut. That is refused here and below, as a shortened path would name something else.
    if (n < 0 || size_t(n) >= folderSize)
        return false;
    size_t used = size_t(n);
    const char *p = modelName;
    while (true)
    {
        // Leading and doubled separators are skipped, so "Cars\\\\Van" and "Cars\Van" give the
        // same result.
        while (*p == '\\' || *p == '/')
            ++p;
        const char *end = p;
        while (*end && *end != '\\' && *end != '/')
            ++end;
        char part[256];
        if (size_t(end - p) >= sizeof part)
            return false;
        std::memcpy(part, p, size_t(end - p));
        part[end - p] = 0;
        // Each component is checked by itself before it is appended, and one refusal rejects the
        // whole name.
        if (!NameStaysInFolder(part))
            return false;
        if (!*end)
        {
            // The last component is the model's name.
            n = std::snprintf(folderOut + used, folderSize - used, "\\");
            if (n < 0 || size_t(n) >= folderSize - used)
                return false;
            n = std::snprintf(nameOut, nameSize, "%s", part);
            return n >= 0 && size_t(n) < nameSize;
        }
        n = std::snprintf(folderOut + used, folderSize - used, "\\%s", part);
        if (n < 0 || size_t(n) >= folderSize - used)
            return false;
        used += size_t(n);
        p = end;
    }
}

// The two marker files serve only for the matrices of their frames; both clumps are destroyed once
// these are copied, and on each failure path before that. A failure after the clone leaves clump
// set for the destructor to deal with. Returns 1 only when model, body and collision model all
// exist.
int32_t MOBILEBLOCKER::CreatePhysical(const char *pointFile, const char *modelName, const char *targetFile)
{
    char models[kObjectNameSize], modelLeaf[256];
    cachedModel = nullptr;
    if (SplitModelName(g_manager ? g_manager->modelsFolder : "", modelName, models, sizeof models, modelLeaf,
                       sizeof modelLeaf))
        cachedModel = GetCachedModelInFolder(modelLeaf, models);
    else
        Log("Refused model name %s", modelName ? modelName : "(none)");
    std::snprintf(name, sizeof name, "%s", pointFile ? pointFile : "");
    std::snprintf(folder, sizeof folder, "%s", modelName ? modelName : "");

    VpClump *point = pointFile ? LoadClump(pointFile) : nullptr;
    if (!point)
    {
        Log("No pClump %s", name);
        return 0;
    }
    VpClump *target = targetFile ? LoadClump(targetFile) : nullptr;
    if (!target)
    {
        Log("No mClump %s", targetFile ? targetFile : "");
        VpClumpDestroy(point);
        return 0;
    }
    VnFrame *targetFrame = VpClumpGetFrame(target);
    if (!targetFrame)
    {
        Log("No Model Frame");
        VpClumpDestroy(target);
        VpClumpDestroy(point);
        return 0;
    }
    targetMatrix = *VnFrameGetMatrix(targetFrame);
    LogVector("Point Target ", targetMatrix.pos.x, targetMatrix.pos.y, targetMatrix.pos.z, 2);
    VpClumpDestroy(target);

    // Nothing is cloned from a model the cache could not load.
    if (!cachedModel || !cachedModel->clump)
    {
        Log("No Model %s", folder);
        VpClumpDestroy(point);
        return 0;
    }
    clump = VpClumpClone(cachedModel->clump);
    if (!clump)
    {
        VpClumpDestroy(point);
        return 0;
    }
    Log("Point Use Model %s", name);
    VnFrame *pointFrame = VpClumpGetFrame(point);
    if (!pointFrame)
    {
        Log("No Model Frame");
        VpClumpDestroy(point);
        return 0;
    }
    spareMatrix = *VnFrameGetMatrix(pointFrame);
    LogVector("Point Start ", spareMatrix.pos.x, spareMatrix.pos.y, spareMatrix.pos.z, 2);
    VpClumpDestroy(point);

    frame = VpClumpGetFrame(clump);
    if (!frame)
    {
        Log("No Model Frame");
        return 0;
    }
    PlaceFrameAt(frame, spareMatrix);
    visible = 1;
    // The clone is not put in the world here. Update does that when the object first comes into
    // view.
    shown = 0;
    active = 1;
    mass = kBlockerMass;

    CreateBoxBody(1, nullptr);
    if (!body || !model)
    {
        Log("Physics Create Failed");
        return 0;
    }
    Log("Created Physics");
    bodyInSpace = 0;
    MdtBodyDisable(body);
    OrientBody(body, &spareMatrix);
    // Each component is the way from start to target times kBlockerSlideShare. With start x 10 and
    // target x 30 the x part is 20 times that share.
    for (int k = 0; k < 3; ++k)
        slideVector[k] = kBlockerSlideShare * ((&targetMatrix.pos.x)[k] - StartPosition()[k]);
    lastMatrix = *VnFrameGetMatrix(frame);
    VpClumpForAllAtomics(clump, HideOptionalPart, nullptr);
    AddToUpdateList(1);
    Log("Created Point Object %i %s", arrayIndex, name);
    return 1;
}

// Needs frame and body, which Update checks before the call. The trap world is probed if the scene
// has one, otherwise the normal world.
void MOBILEBLOCKER::ParkOnGround()
{
    VnMatrix *m = VnFrameGetMatrix(frame);
    VpWorld *world = scene ? (scene->trapWorld ? scene->trapWorld : scene->world) : nullptr;
    const float end[3] = {m->pos.x, m->pos.y - 99.0f, m->pos.z};
    TriangleProbe probe = {{m->pos.x, m->pos.y + 1.0f, m->pos.z}, 10000.0f, {end[0], end[1], end[2]}, {}, -1};
    if (world)
        ProbeLine(world, end, &probe);
    // The origin is put 0.51 of dims[1] above the probed point, a little more than half: with
    // dims[1] = 2 that is 1.02.
    m->pos.y = probe.point[1] + 0.51f * dims[1];
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    MdtBodySetPosition(body, m->pos.x, m->pos.y, m->pos.z);
    OrientBody(body, m);
    ZeroBodyMotion(body);
    MdtBodyDisable(body);
    // Cleared so that Update enables the body again when the object comes back into view.
    bodyInSpace = 0;
}

int32_t MOBILEBLOCKER::Update(float dt)
{
    if (!active)
        return 1;
    // Taken before anything moves, so it holds the pose of the update before.
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);
    const int32_t inView = IsInView();
    if (!shown && inView)
    {
        shown = 1;
        if (clump && !VpClumpGetWorld(clump) && scene && scene->world)
            VpWorldAddClump(scene->world, clump);
    }
    else if (shown && !inView)
    {
        shown = 0;
        OutOfWorld(clump);
        if (bodyInSpace && body && frame)
            ParkOnGround();
    }
    if (shown && !bodyInSpace && inView && body)
    {
        MdtBodyEnable(body);
        bodyInSpace = 1;
    }
    // A slide in progress pauses while the object is out of view, since slideTimer is only counted
    // down past this point.
    if (!shown || !bodyInSpace || !clump || !body)
        return 1;
    if (!frame)
        frame = VpClumpGetFrame(clump);
    if (!frame)
        return 1;

    // slideDone keeps a finished slide from starting again while the player is still near. The
    // distance is measured from the start position, not from where the body is now.
    if (!sliding && !slideDone)
    {
        CurrentModeView *view = CurrentView();
        VnFrame *player = view ? view->PlayerFrame() : nullptr;
        if (player)
        {
            const VnV3d &p = VnFrameGetWorldMatrix(player)->pos;
            const float *s = StartPosition();
            const float d = std::sqrt((p.x - s[0]) * (p.x - s[0]) + (p.y - s[1]) * (p.y - s[1]) +
                                      (p.z - s[2]) * (p.z - s[2]));
            if (d < kBlockerTrigger)
            {
                sliding = 1;
                slideTimer = 1.0f;
            }
        }
    }
    MeVector3 position;
    MdtBodyGetPosition(body, position);
    MeMatrix3 rotation;
    MdtBodyGetOrientation(body, rotation);
    if (sliding)
    {
        const float *s = StartPosition();
        // slideTimer runs from 1 to 0, so the share of the way covered is 1 minus the timer. With
        // dt 0.25, successive updates place the body at 0, 0.25, 0.5, 0.75 and 1 times
        // slideVector.
        for (int k = 0; k < 3; ++k)
            position[k] = s[k] + (1.0f - slideTimer) * slideVector[k];
        MdtBodySetPosition(body, position[0], position[1], position[2]);
        // The exact comparison works because fmax below stops the timer at 0.0f. The test comes
        // after the move, so the update that sees 0 has already placed the body at the end of the
        // slide.
        if (slideTimer == 0.0f)
        {
            sliding = 0;
            slideDone = 1;
        }
        else
            slideTimer = std::fmax(0.0f, slideTimer - dt);
    }
    VnMatrix *m = VnFrameGetMatrix(frame);
    KarmaToMatrix(m, rotation);
    // Uses the position worked out above, so the frame matches the slide in the same update; the
    // rotation comes from the body even while sliding.
    m->pos = {position[0], position[1], position[2]};
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    MeVector3 v;
    MdtBodyGetLinearVelocity(body, v);
    // Damping grows with speed: 20 units per second give 0.0025 * 20 = 0.05, and a body at rest
    // gets none.
    MdtBodySetLinearDamping(body, 0.0025f * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    return 1;
}

void MOBILEBLOCKER::OnHit(float, OBJECT *)
{
    hitFlag = 1;
    wasHit = 1;
}

void MOBILEBLOCKER::PostUpdate()
{
    if (body)
    {
        ZeroBodyMotion(body);
        const float *s = StartPosition();
        MdtBodySetPosition(body, s[0], s[1], s[2]);
        OrientBody(body, &spareMatrix);
        // Forces and impulses gathered earlier would otherwise push the body off the start pose in
        // the next physics step.
        MdtBodyResetForces(body);
        MdtBodyResetImpulses(body);
    }
    if (frame)
    {
        *VnFrameGetMatrix(frame) = spareMatrix;
        VnMatrixUpdate(VnFrameGetMatrix(frame));
        VnFrameUpdateObjects(frame);
        // Set to the start pose too, so the return does not look like movement between two
        // updates.
        lastMatrix = *VnFrameGetMatrix(frame);
    }
}

// Clump, body and model are kept for the destructor. With active at 0, Update returns at once and
// cannot show the object again.
void MOBILEBLOCKER::Remove()
{
    OutOfWorld(clump);
    if (bodyInSpace && body)
        MdtBodyDisable(body);
    if (model && McdSpaceModelIsInserted(model))
        McdSpaceRemoveModel(model);
    active = shown = bodyInSpace = 0;
}

// Draws the object's box from dims at the frame, without a texture. Shade mode is set to 2
// afterwards, whatever it was before.
int32_t MOBILEBLOCKER::PreRender(float)
{
    if (!frame || !geometry)
        return 1;
    VnRenderStateSet(vnRSSHADEMODE, reinterpret_cast<void *>(uintptr_t(1)));
    VnRenderStateSet(vnRSTEXTURERASTER, nullptr);
    VnMatrix m = *VnFrameGetMatrix(frame);
    DrawDebugBox(&m, dims, VnRGBA{0, 196, 196, 255});
    VnRenderStateSet(vnRSSHADEMODE, reinterpret_cast<void *>(uintptr_t(2)));
    return 1;
}
