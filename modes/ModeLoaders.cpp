#include "modes/ModeLoaders.h"

#include <set>
#include <string>

#include "framework/base/Log.h"
#include "objects/people/People.h"
#include "objects/people/Whore.h"
#include "objects/triggers/ClueTrigger.h"
#include "objects/props/Blocker.h"
#include "objects/props/PointObject.h"
#include "objects/triggers/Delivery.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/Elevator.h"
#include "objects/triggers/EventTrigger.h"
#include "objects/triggers/GasTrigger.h"
#include "objects/triggers/KillTrigger.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/triggers/RearTrigger.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/ZandorCop.h"

namespace
{
ModeLoaders g_loaders = {};
std::set<std::string> &Logged()
{
    static std::set<std::string> names;
    return names;
}
} // namespace

ModeLoaders &GetModeLoaders() { return g_loaders; }

void FillModeLoaders()
{
    // Each object family's issue adds its line here.
    g_loaders.createGasTriggers = [](SCENE *scene, const char *levelFolder) { CreateGASTRIGGERs(scene, levelFolder); };
    g_loaders.createDeliveryTriggers = CreateDeliveryTriggers;
    g_loaders.createRearTrigger = CreateRearTrigger;
    g_loaders.createDriveTriggers = CreateDriveTriggers;
    g_loaders.createEventTriggers = CreateEventTriggers;
    g_loaders.createKillTriggers = CreateKillTriggers;
    g_loaders.createClueTriggers = CreateClueTriggers;
    g_loaders.createRailTriggers = CreateRailTriggers;
    g_loaders.createLinkTriggers = CreateLinkTriggers;
    g_loaders.createElevators = CreateELEVATORs;
    g_loaders.createBlockers = [](SCENE *scene, const char *folder) { CreateBlockers(scene, folder); };
    g_loaders.createHotDogStands = [](SCENE *scene, const char *levelFolder) { CreateHotDogStands(scene, levelFolder); };
    g_loaders.createHotDogPeople = CreateHotDogPEOPLEs;
    g_loaders.createMGPackPeople = CreateMGPackPEOPLEs;
    g_loaders.createDCPackPeople = CreateDCPackPEOPLEs;
    g_loaders.createKillerHookerPeople = CreateKillerHookerPEOPLEs;
    g_loaders.createKillerPeople = CreateKillerPEOPLEs;
    g_loaders.createWhores = CreateWHOREs;
    g_loaders.createZandorCops = [](SCENE *scene, const char *levelFolder, int32_t onTrack) {
        CreateZandorCops(scene, levelFolder, onTrack);
    };
    g_loaders.policeCaught = [](int32_t slot) -> int32_t {
        return slot >= 0 && slot < kPoliceCarSlots && PoliceCars[slot] && PoliceCars[slot]->Caught ? 1 : 0;
    };
    g_loaders.setPoliceGameMode = [](int32_t slot, int32_t on) {
        if (slot >= 0 && slot < kPoliceCarSlots && PoliceCars[slot])
            PoliceCars[slot]->Pursuing = on ? 1 : 0;
    };
    g_loaders.clearPoliceCaught = [](int32_t slot) {
        if (slot >= 0 && slot < kPoliceCarSlots && PoliceCars[slot])
            PoliceCars[slot]->Caught = PoliceCars[slot]->Chasing = PoliceCars[slot]->Closing = 0;
    };
    g_loaders.trailerNearHitch = [](TRAILER *t, const float hitch[3]) { return t->IsNearHitch(hitch); };
    g_loaders.trailerHitch = [](TRAILER *t, SEMI *truck) { t->Hitch(truck, 0); };
    g_loaders.trailerUnhitch = [](TRAILER *t) { t->Unhitch(); };
    g_loaders.trailerHide = [](TRAILER *t) { t->Hide(); };
    g_loaders.trailerShow = [](TRAILER *t) { t->Show(); };
    g_loaders.trailerName = [](TRAILER *t) -> const char * { return t->name; };
    g_loaders.trailerFrame = [](TRAILER *t) { return t->frame; };
    g_loaders.trailerCargoDamage = [](TRAILER *t) { return t->CargoDamage; };
}

void ResetModeLoaders()
{
    g_loaders = {};
    Logged().clear();
}

void ModeLoaderMissing(const char *name)
{
    if (Logged().insert(name).second)
        Log("%s: not built, skipped", name);
}
