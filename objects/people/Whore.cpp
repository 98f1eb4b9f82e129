/*
 * Runs the level's roadside hookers, each paying out once. CreateWHOREs empties the family list
 * and has MakeWhore build one object per marker file; the constructor joins the list and the
 * destructor leaves it, so `listIndex` follows the object's place. A new one shows the money
 * actor; once EnableWhore has switched her on and the player's vehicle stops beside her, Update
 * swaps to the idle actor, plays a sound and reports that place to the current view.
 */
#include "objects/people/Whore.h"

#include <cmath>
#include <cstdio>

#include "framework/Actor.h"
#include "framework/Manager.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Vehicle.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
TypeInfo g_whoreType("WHORE", nullptr, OBJECT::GetStaticType());
PtrArray<WHORE *> g_family(6);
} // namespace

PtrArray<WHORE *> &WHORE::Family() { return g_family; }
int32_t WhoreCount() { return g_family.count; }

WHORE::WHORE(SCENE *owner) : PERSON(owner) { listIndex = JoinFamily(g_family, this); }

WHORE::~WHORE()
{
    DeleteActors();
    Log("Destroyed WHORE Object %i", arrayIndex);
    // Out of the family: the job's count and walk see only the living.
    LeaveFamily(g_family, this);
}

TypeInfo *WHORE::GetStaticType() { return &g_whoreType; }
TypeInfo *WHORE::GetType() const { return &g_whoreType; }

void WHORE::DeleteActors()
{
    ACTOR **const actors[] = {&idleActor, &moneyActor, &deathActor};
    ReleaseActors(actors, 3);
}

int32_t WHORE::Destroy()
{
    DeleteActors();
    return 1;
}

// `unpaid` is left alone, so switching her off and on again does not make her pay twice.
void WHORE::EnableWhore(int32_t on)
{
    shown = 1;
    active = 1;
    available = on ? 1 : 0;
}

int32_t WHORE::Create(const char *actorFolder, const char *markerPath, int32_t number)
{
    VpClump *marker = OpenMarker(actorFolder, markerPath, "WHORE");
    if (!marker)
        return 0;
    char model[32], idle[32], money[32], death[32];
    std::snprintf(model, sizeof model, "Hooker%i", int(number));
    std::snprintf(idle, sizeof idle, "Idle%i.anm", int(number));
    std::snprintf(money, sizeof money, "Money%i.anm", int(number));
    std::snprintf(death, sizeof death, "Death%i.anm", int(number));
    male = 0;
    figure = number;
    // `name` holds the actor folder here, because OpenMarker has copied its first argument into
    // it.
    idleActor = BuildActor(name, model, idle, kPersonIdleSlot, true, "idle");
    moneyActor = BuildActor(name, model, money, kPersonMoneySlot, true, "idle");
    deathActor = BuildActor(name, model, death, kPersonDeathSlot, false, "idle");
    // Only the money actor is required; a missing idle or death actor does not stop the creation.
    // The marker is freed here because StandAtMarker, which otherwise destroys it, is not reached.
    if (!TakeLook(moneyActor))
    {
        VpClumpDestroy(marker);
        return 0;
    }
    EnterTarget(moneyActor->clump, nullptr, nullptr);
    return StandAtMarker(marker, "WHORE");
}

bool WHORE::TruckStopsBeside(OBJECT *vehicle) const
{
    // Only a vehicle with a drivetrain reads a speed; any other never pays.
    auto *driven = dynamic_cast<VEHICLE *>(vehicle);
    if (!driven || !driven->Drivetrain || !vehicle->frame)
        return false;
    const VnV3d at = VnFrameGetMatrix(vehicle->frame)->pos;
    const float p[3] = {at.x, at.y, at.z};
    // The absolute value makes slow reversing count as stopped: within reach, -0.5 mph pays and -5
    // mph does not.
    return IsNear(p, kWhoreReach) && std::fabs(driven->Drivetrain->MPH) < kWhorePayMph;
}

int32_t WHORE::Update(float dt)
{
    if (!frame)
        return 1;
    matrix = *VnFrameGetMatrix(frame);
    if (wrecked || damaged || !shown)
        return 1;
    CurrentModeView *view = CurrentView();
    OBJECT *vehicle = view ? view->PlayerVehicle() : nullptr;
    if (!vehicle)
        return 1;
    if (unpaid && available && TruckStopsBeside(vehicle))
    {
        ShowActor(idleActor);
        if (idleActor)
            idleActor->SetLoop(1);
        // Nothing in this class sets it again, which keeps the report to one per object.
        unpaid = 0;
        Sound *sound = view->HormoneSound();
        if (sound && g_soundSystem)
            g_soundSystem->PlayAt(sound, frame);
        view->OnTrigger(dt, 1, 0, listIndex);
    }
    // Reached only with a player vehicle present, so without one her animation is not advanced
    // here.
    if (currentActor && currentActor->animating)
        currentActor->Update(dt);
    return 1;
}

namespace
{
struct WhoreLoad
{
    SCENE *scene;
    char actorFolder[kManagerFolder + 16];
    int32_t number;
};

void MakeWhore(const char *path, void *user)
{
    auto *load = static_cast<WhoreLoad *>(user);
    WHORE *whore = new WHORE(load->scene);
    if (whore->Create(load->actorFolder, path, load->number))
    {
        whore->typeCode = kObjectWhore;
        // Advances only after a success and wraps after the last figure: 5 becomes (5 + 1) % 6 =
        // 0.
        load->number = (load->number + 1) % kWhoreFigures;
    }
    else
        delete whore; // out of the family and the arrays; the figure stays
}
} // namespace

int32_t CreateWHOREs(SCENE *scene, const char *levelFolder)
{
    // What the last level left is forgotten; the hookers are the scene's.
    g_family.RemoveAll();
    if (!scene || !levelFolder)
        return 0;
    Log("Loading WHOREs");
    char where[kObjectNameSize];
    if (std::snprintf(where, sizeof where, "%sObjects\\Hookers\\", levelFolder) >= int(sizeof where))
        return 0;
    WhoreLoad load = {scene, {}, 0};
    std::snprintf(load.actorFolder, sizeof load.actorFolder, "%s\\Hookers\\",
                  g_manager ? g_manager->modelsFolder : "");
    // The result tells whether a marker file was found, not whether a hooker was made from it.
    return ForEachPersonFile(where, "*.dff", "CreateWHOREs", MakeWhore, &load);
}
