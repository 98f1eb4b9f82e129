// Zode's Vette: the ramps that exist only for the physics (a box model with
// no body and no picture on the scene's collision space, at a transform the
// mission keeps) at the carrier's tail, and the Vette's frame that swaps the
// unloading ramp for the jump ramp and picks the jump's cameras.
#include <cstdlib>
#include <cstring>

#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "missions/MissionTest.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/vehicles/AutoHauler.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "objects/vehicles/ZandorCop.h"
#include "vnsdk/src/baframe.h"

// Builds the ramp from the carrier's matrix: levelled, pitched about the carrier's right axis,
// then moved back and down from its origin.
VnMatrix RampMatrix(const VnMatrix &carrier, const RampPlace &place)
{
    VnMatrix m = carrier;
    // The carrier's axes and position are kept before m is changed, as the offsets below are
    // measured along the carrier's own, possibly tilted, axes.
    const VnV3d right = carrier.right, up = carrier.up, at = carrier.at, pos = carrier.pos;
    LevelToHeading(&m, 0.0f);
    VnMatrixRotate(&m, &right, place.pitch, vnCOMBINEPOSTCONCAT);
    // Written after the rotation, so whatever that did to the position is replaced. With at = (0,
    // 0, 1), up = (0, 1, 0), back 10 and down 2, a carrier at the origin gives (0, -2, -10).
    m.pos = {pos.x - place.back * at.x - place.down * up.x, pos.y - place.back * at.y - place.down * up.y,
             pos.z - place.back * at.z - place.down * up.z};
    VnMatrixUpdate(&m);
    return m;
}

// Takes things down in reverse order of use: the model leaves the space, then goes itself, then
// the geometry it was made from and the transform it points to. Clearing the pointers makes a
// second call harmless.
void MISSIONTEST::ReleaseRamp()
{
    if (rampModel)
    {
        if (McdSpaceModelIsInserted(rampModel))
            McdSpaceRemoveModel(rampModel);
        McdModelDestroy(rampModel);
    }
    if (rampGeometry)
        McdGeometryDestroy(rampGeometry);
    std::free(rampTransform);
    rampModel = nullptr;
    rampGeometry = nullptr;
    rampTransform = nullptr;
}

namespace
{
// The ramp's box, model and transform on the scene's space; false after
// the error report (nothing left behind).
bool BuildRamp(MISSIONTEST &m, const RampPlace &place)
{
    // The old ramp goes first, even if the new one then fails, so there is at most one ramp at a
    // time.
    m.ReleaseRamp();
    AUTOHAULER *carrier = m.Carrier();
    const ScenePhysics *ph = m.scene ? &m.scene->physics : nullptr;
    if (!ph || !ph->framework || !ph->space || !carrier || !carrier->frame)
    {
        Log("MISSIONTEST: no carrier or collision space for the ramp");
        return false;
    }
    m.rampGeometry = McdBoxCreate(ph->framework, kRampBox[0], kRampBox[1], kRampBox[2]);
    if (!m.rampGeometry)
    {
        m.ReportError("Failed to create geometry");
        return false;
    }
    m.rampModel = McdModelCreate(m.rampGeometry);
    if (!m.rampModel)
    {
        m.ReportError("Failed to create Model");
        m.ReleaseRamp();
        return false;
    }
    McdModelSetMaterial(m.rampModel, ph->groundMaterial);
    // This is a snapshot of where the carrier stands now. The ramp does not follow if the carrier
    // moves later.
    m.rampMatrix = RampMatrix(*VnFrameGetWorldMatrix(carrier->frame), place);
    // The matrix has sixteen equal elements, so its size is a multiple of 16, as aligned_alloc
    // requires. ReleaseRamp returns it with free.
    m.rampTransform = static_cast<MeMatrix4 *>(std::aligned_alloc(16, sizeof(MeMatrix4)));
    if (!m.rampTransform)
    {
        m.ReportError("Failed to create Model");
        m.ReleaseRamp();
        return false;
    }
    std::memset(m.rampTransform, 0, sizeof(MeMatrix4));
    MeMatrix3 rows;
    MatrixToKarma(rows, &m.rampMatrix);
    // The rotation fills the upper three rows and the position goes in the fourth. The last column
    // keeps its zeros from the memset, apart from the 1 in the corner.
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            (*m.rampTransform)[r][c] = rows[r][c];
    const VnV3d &p = m.rampMatrix.pos;
    (*m.rampTransform)[3][0] = p.x;
    (*m.rampTransform)[3][1] = p.y;
    (*m.rampTransform)[3][2] = p.z;
    (*m.rampTransform)[3][3] = 1.0f;
    Log("RAMP POS %.2f %.2f %.2f", double(p.x), double(p.y), double(p.z));
    // The model keeps this pointer, so the memory must outlive it. It is set before the insertion
    // so that the space finds the ramp at its real place.
    McdModelSetTransformPtr(m.rampModel, m.rampTransform);
    McdSpaceInsertModel(ph->space, m.rampModel);
    McdSpaceUpdateModel(m.rampModel);
    return true;
}

// The pairs that never collide: `a` with the carrier's body and wheels.
void CarrierPairsOff(McdModelID a, AUTOHAULER *carrier)
{
    if (!a || !carrier)
        return;
    if (carrier->model)
        McdSpaceDisablePair(a, carrier->model);
    // The wheels have models of their own, so disabling the body's pair alone would still leave
    // them colliding.
    for (WHEEL *w : carrier->Wheels)
        if (w && w->Model)
            McdSpaceDisablePair(a, w->Model);
}
} // namespace

bool MISSIONTEST::PlaceHaulerRamp()
{
    // Cleared before the build, so after a failure too the jump ramp counts as not built.
    jumpRampBuilt = 0;
    if (!BuildRamp(*this, kUnloadingRamp))
        return false;
    // No null test is needed, since BuildRamp succeeds only with a carrier. The police cars are
    // sent after the Vette only once the ramp stands.
    AUTOHAULER *carrier = Carrier();
    carrier->RampTimer = 1.0f;
    CarrierPairsOff(rampModel, carrier);
    for (int32_t i = 0; i < 2; ++i)
        if (ZANDORCOP *cop = Cop(i))
        {
            cop->Pursuing = 1;
            cop->SetTarget(vette);
        }
    return true;
}

// BuildRamp removes the unloading ramp on the way. The new model has no disabled pairs yet, so the
// carrier's are switched off again for it.
void MISSIONTEST::PlaceJumpRamp()
{
    if (!BuildRamp(*this, kJumpRamp))
        return;
    // From now on the Vette passes through the carrier and meets the ramp.
    AUTOHAULER *carrier = Carrier();
    CarrierPairsOff(rampModel, carrier);
    if (playerVehicle && playerVehicle->model)
        CarrierPairsOff(playerVehicle->model, carrier);
    jumpRampBuilt = 1;
}

void MISSIONTEST::VettePhaseStep(float dt)
{
    if (!vette)
    {
        Log("MISSIONTEST: the Vette phase without the Vette");
        vettePhase = 0;
        return;
    }
    const bool onGround = vette->OnGround != 0;
    // Only time on the ground counts, and it adds up across hops, since a moment in the air does
    // not reset it.
    if (!jumpRampBuilt && onGround)
        vetteGroundTime += dt;
    if (vetteGroundTime > kJumpRampAfter && !jumpRampBuilt)
    {
        PlaceJumpRamp();
        // Set even if the build failed, so that it is not tried again on each frame.
        jumpRampBuilt = 1;
        if (DRIVETRIGGER *toll = DRIVETRIGGER::Store().Fetch(kTestTollGate))
        {
            toll->SetActive(1);
            AimAt(toll->frame);
        }
    }
    if (jumpRampBuilt && scene)
    {
        // The two gates make each camera change happen once and in order: the first take-off
        // closes gate 0, and only then can a landing close gate 1. Later hops leave the camera
        // alone.
        if (!onGround && eventGates[0])
        {
            eventGates[0] = 0;
            scene->SelectCameraMode(55, nullptr);
        }
        else if (onGround && !eventGates[0] && eventGates[1])
        {
            eventGates[1] = 0;
            scene->SelectCameraMode(25, nullptr);
        }
    }
    if (vette->CrashCount > 0)
    {
        // The police cars are told to wait before the Vette is stopped and the bail is asked for.
        for (int32_t i = 0; i < 2; ++i)
            if (ZANDORCOP *cop = Cop(i))
                cop->Waiting = 1;
        vette->StopForward();
        RaiseBailPrompt();
    }
}
