// The missions' shared cut-scene steps: the phase flags, the actors'
// retire/play/finished steps, the places in front of a vehicle and the
// fade phases' common turns.
#include "missions/MissionScenes.h"

#include <cmath>

#include "framework/Actor.h"
#include "framework/CamFunctions.h"
#include "framework/Object.h"
#include "missions/MissionFrame.h"
#include "modes/GameMode.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Vehicle.h"
#include "vnsdk/src/baframe.h"

namespace scenes
{
// Keeps a cut-scene's progress in the camera functions' flags and moves its actors and fades along
// with it. Phase 1 is CutsceneActive, phases 2 to 4 are CutsceneStage[0] to [2]. A scene brings
// actors in with PlayOnceShown, waits on Ended or Finished, then BeginClose starts the last fade
// and CloseScene hands control back to the mode. No state is held here; it lives in the objects
// passed in.
bool Phase(const CamFunctions *c, int32_t n) { return n == 1 ? c->CutsceneActive != 0 : c->CutsceneStage[n - 2] != 0; }

void SetPhase(CamFunctions *c, int32_t n)
{
    c->CutsceneActive = n == 1 ? 1 : 0;
    for (int32_t i = 0; i < 3; ++i)
        c->CutsceneStage[i] = n == i + 2 ? 1 : 0;
}

void ClearPhase(CamFunctions *c, int32_t n) { (n == 1 ? c->CutsceneActive : c->CutsceneStage[n - 2]) = 0; }

void ClearFades(CamFunctions *c)
{
    c->FadingIn = c->FadingOut = c->FadeBlack = 0;
    c->FadeHold[0] = c->FadeHold[1] = 0;
}

void Retire(ACTOR *a)
{
    if (!a)
        return;
    a->Hide();
    a->RemoveFromWorld();
    a->SetAnimating(0);
}

void Bring(ACTOR *a)
{
    if (!a)
        return;
    a->AddToWorld();
    a->Show();
    a->SetAnimating(1);
}

void PlayOnceShown(ACTOR *a, int32_t slot, bool looping)
{
    if (!a || slot < 0)
        return;
    // The loop mode is set only when PlayAnim accepts the slot, but the actor is shown either way.
    if (a->PlayAnim(slot))
        looping ? a->SetLoop(1) : a->PlayOnce();
    Bring(a);
}

bool Ended(const ACTOR *a, int32_t slot)
{
    if (!a || slot < 0)
        return true;
    return a->currentIndex == slot && a->currentAnim && a->playOnce && a->holdLast;
}

// Not the inverse of Ended: while another slot is current, both are false.
bool Playing(const ACTOR *a, int32_t slot) { return a && slot >= 0 && a->currentIndex == slot && !Ended(a, slot); }

bool Finished(const ACTOR *a, bool inWorld)
{
    if (!a || a->currentIndex != 0 || (inWorld && !a->inWorld))
        return false;
    return (a->holdLast && a->playOnce) || a->holdFirst;
}

void PlaceAt(ACTOR *a, const VnMatrix &m)
{
    if (!a)
        return;
    const float placed[16] = {m.right.x, m.right.y, m.right.z, 0.0f, m.up.x, m.up.y, m.up.z, 0.0f,
                              m.at.x,    m.at.y,    m.at.z,    0.0f, m.pos.x, m.pos.y, m.pos.z, 1.0f};
    a->SetMatrix(placed);
}

const VnMatrix *WorldOf(const OBJECT *o) { return o && o->frame ? VnFrameGetWorldMatrix(o->frame) : nullptr; }

float Mph(const VEHICLE *v) { return v && v->Drivetrain ? std::fabs(v->Drivetrain->MPH) : 0.0f; }

bool Held(const VEHICLE *v) { return Mph(v) >= kSceneHoldMph; }

namespace
{
VnV3d Along(const VnMatrix &v, float right, float ahead, float up)
{
    return {v.pos.x + right * v.right.x + ahead * v.at.x + up * v.up.x,
            v.pos.y + right * v.right.y + ahead * v.at.y + up * v.up.y,
            v.pos.z + right * v.right.z + ahead * v.at.z + up * v.up.z};
}
} // namespace

VnMatrix Beside(const VnMatrix &v, float ahead, float right, float up, float turn)
{
    // Only the copy is levelled. The position below still runs along v's own tilted axes, so on a
    // slope the point follows the slope while the result stands upright. Here ahead comes before
    // right, the reverse of FacingVehicle.
    VnMatrix m = v;
    LevelToHeading(&m, turn);
    m.pos = Along(v, right, ahead, up);
    VnMatrixUpdate(&m);
    return m;
}

VnMatrix FacingVehicle(const VnMatrix &v, float right, float ahead, float up)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    const VnV3d worldUp = {0.0f, 1.0f, 0.0f};
    // The rotation replaces the identity, so a heading of 30 degrees gives exactly 210.
    VnMatrixRotate(&m, &worldUp, HeadingAngle(&v) + 180.0f, vnCOMBINEREPLACE);
    m.pos = Along(v, right, ahead, up);
    VnMatrixUpdate(&m);
    return m;
}

bool AfterFadeIn(CamFunctions *c)
{
    const bool opening = Phase(c, 1);
    if (!opening)
    {
        // One call clears one phase at most: with 2 and 3 both set, 3 stays for the next fade-in.
        if (Phase(c, 2))
            ClearPhase(c, 2);
        else if (Phase(c, 3))
            ClearPhase(c, 3);
    }
    c->FadingIn = 0;
    return opening;
}

void BeginClose(CamFunctions *c)
{
    SetPhase(c, 4);
    c->FadeOut(kSceneFade);
}

void CloseScene(CamFunctions *c, GAMEMODE *mode)
{
    // FadeBlack and the holds are left alone, unlike in ClearFades; mode must not be null.
    c->FadingOut = c->FadingIn = 0;
    ClearPhase(c, 4);
    mode->focusClump = nullptr;
    mode->eventActive = 0;
    mode->controlsLocked = 0;
    mode->RestoreDriveCamera();
}
} // namespace scenes
