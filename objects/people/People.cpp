/*
 * Makes and runs people who stand still at marker models. Each loader names a folder, a first kind
 * and a function giving the next kind; LoadPeople carries these in a PeopleLoad to MakePerson,
 * which runs for each marker file. Update then passes through the PERSON steps for shot, death and
 * view before it tests the touch of the player's vehicle and times the extra move. Every person
 * joins the shared family list on construction and leaves it on destruction, while CreatePEOPLEs
 * empties that list as a whole.
 */
#include "objects/people/People.h"

#include <cstdio>

#include "framework/Actor.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "framework/Manager.h"
#include "objects/CurrentModeView.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/world/baclump.h"

namespace
{
TypeInfo g_peopleType("PEOPLE", nullptr, OBJECT::GetStaticType());
// The class record of the pedestrians of old; nothing is made of it.
TypeInfo g_pedestrianType("PEDESTRIAN", nullptr, OBJECT::GetStaticType());

constexpr float kOtherPeriod = 10.0f;
constexpr int32_t kOtherChanceAbove = 75;
constexpr float kPeopleBloodSeconds = 30.0f;

PtrArray<PEOPLE *> g_family(6);
} // namespace

PtrArray<PEOPLE *> &PEOPLE::Family() { return g_family; }

PEOPLE::PEOPLE(SCENE *owner) : PERSON(owner) { listIndex = JoinFamily(g_family, this); }

PEOPLE::~PEOPLE()
{
    DeleteActors();
    Log("Destroyed PEOPLE Object %i", arrayIndex);
    // Out of the family: the list never names a freed person.
    LeaveFamily(g_family, this);
}

TypeInfo *PEOPLE::GetStaticType() { return &g_peopleType; }
TypeInfo *PEOPLE::GetType() const { return &g_peopleType; }

void PEOPLE::DeleteActors()
{
    ACTOR **const actors[] = {&idleActor, &otherActor, &deathActor};
    ReleaseActors(actors, 3);
}

int32_t PEOPLE::Destroy()
{
    DeleteActors();
    return 1;
}

int32_t PEOPLE::Create(const char *actorFolder, const char *markerPath, int32_t personKind)
{
    if (!markerPath)
        return 0;
    kind = personKind;
    // Also stores actorFolder in `name`, which the BuildActor calls below use as their folder, so
    // it has to come first.
    VpClump *marker = OpenMarker(actorFolder, markerPath, "PEOPLE");
    if (!marker)
        return 0;
    PersonModels models = {};
    if (PersonKindModels(kind, &models))
    {
        male = models.male;
        idleActor = BuildActor(name, models.idle, models.idleAnim, kPersonIdleSlot, true, "idle");
        deathActor = BuildActor(name, models.death, models.deathAnim, kPersonDeathSlot, false, "death");
        // Built to play once instead of looping; kinds without an extra move pass a null model and
        // get a null actor.
        otherActor = BuildActor(name, models.other, models.otherAnim, kPersonOtherSlot, false, "other");
    }
    if (!TakeStandingLook())
    {
        // From OpenMarker on, the marker is this function's to free: here on failure, through
        // StandAtMarker on success.
        VpClumpDestroy(marker);
        return 0;
    }
    EnterTarget(idleActor->clump, otherActor ? otherActor->clump : nullptr,
                deathActor ? deathActor->clump : nullptr);
    // Upright at the marker's heading, 1.0 below it.
    return StandAtMarker(marker, "PEOPLE");
}

void PEOPLE::SeeView()
{
    const bool inView = IsInView() != 0;
    if (shown && !inView)
    {
        shown = 0;
        // ComeBack can put the standing actor into the world, so ShowCurrent(false) has to follow
        // it, or an unseen person would stay there.
        if (wrecked && respawnTimer == 0.0f)
            ComeBack();
        ShowCurrent(false);
    }
    else if (!shown && inView)
    {
        if (wrecked && respawnTimer == 0.0f)
            ComeBack();
        shown = 1;
        ShowCurrent(true);
    }
}

int32_t PEOPLE::Update(float dt)
{
    // During the rest nothing else runs, the view test included, so `shown` keeps its value until
    // the timer has reached 0.
    if (WaitToComeBack(dt) || !frame)
        return 1;
    TakeShot(male);
    matrix = *VnFrameGetMatrix(frame);
    Die(dt, male, kPeopleBloodSeconds, nullptr, true);
    SeeView();
    if (damaged || wrecked || !shown)
        return 1;
    CurrentModeView *view = CurrentView();
    OBJECT *vehicle = view ? view->PlayerVehicle() : nullptr;
    if (!vehicle)
        return 1;
    if (TouchesPlayer(vehicle))
    {
        Fall(1);
        return 1;
    }
    // Now and then the extra move, kept once it has played.
    if (otherActor && currentActor == idleActor)
    {
        otherTimer += dt;
        // A long frame gets one roll for each full period: from 0, a dt of 25 s gives up to two
        // rolls and leaves 5 s on the timer.
        while (otherTimer >= kOtherPeriod)
        {
            otherTimer -= kOtherPeriod;
            // The remainder is 0 to 99 and must be above 75, so 24 of the 100 values, 76 to 99,
            // start the move.
            if (WinRand() % 100 > kOtherChanceAbove)
            {
                // From here on the standing actor is no longer the current one, so the timer rests
                // until ComeBack shows it again.
                ShowActor(otherActor);
                break;
            }
        }
    }
    if (currentActor && currentActor->animating)
        currentActor->Update(dt);
    return 1;
}

// ---- The loaders ----------------------------------------------------------------------

int32_t NextPeopleKind(int32_t kind) { return kind >= kPersonKinds - 1 ? 0 : kind + 1; }
int32_t NextMGPackKind(int32_t kind)
{
    const int32_t next = NextPeopleKind(kind);
    // Steps over kind 1, the cop: 0 is followed by 2, and 16 by 0.
    return next == 1 ? 2 : next;
}
int32_t NextHotDogKind(int32_t kind) { return kind == 8 ? 4 : 8; }
int32_t NextKillerHookerKind(int32_t kind)
{
    // The kinds whose models lie in the "Hookers" folder. The order must stay ascending, because
    // the loop takes the first one above `kind`: 11 gives 13, 16 finds none and wraps to 3.
    static const int32_t hookers[] = {3, 5, 6, 11, 13, 16};
    for (int32_t h : hookers)
        if (h > kind)
            return h;
    return hookers[0];
}

namespace
{
struct PeopleLoad
{
    SCENE *scene;
    int32_t kind;
    // Asked only after a person was made, so a marker that fails does not use up a kind.
    int32_t (*next)(int32_t);
};

void MakePerson(const char *path, void *user)
{
    auto *load = static_cast<PeopleLoad *>(user);
    PEOPLE *person = new PEOPLE(load->scene);
    char actorFolder[kManagerFolder + 32];
    PersonActorFolder(load->kind, actorFolder, sizeof actorFolder);
    if (person->Create(actorFolder, path, load->kind))
    {
        person->typeCode = kObjectPeople;
        load->kind = load->next(load->kind);
    }
    else
        delete person; // out of the family and the arrays; the kind stays
}

int32_t LoadPeople(SCENE *scene, const char *folder, const char *inside, const char *logLine, int32_t firstKind,
                   int32_t (*next)(int32_t))
{
    if (!scene || !folder)
        return 0;
    Log("%s", logLine);
    char where[kObjectNameSize];
    // The parts are joined as they are, so `folder` has to end in a backslash already.
    if (std::snprintf(where, sizeof where, "%s%s", folder, inside) >= int(sizeof where))
        return 0;
    PeopleLoad load = {scene, firstKind, next};
    return ForEachPersonFile(where, "*.dff", "CreatePEOPLEs", MakePerson, &load);
}

constexpr const char *kPackLine = "Loading HD PEOPLEs";
// Keeps the sequence on its first kind, for a pack in which everyone is alike.
int32_t Always(int32_t kind) { return kind; }
} // namespace

int32_t CreatePEOPLEs(SCENE *scene, const char *objectsFolder)
{
    // The list is emptied of what the last level left; the people
    // themselves are the scene's to delete.
    PEOPLE::Family().RemoveAll();
    // Unlike this loader the packs keep the list, so they have to be loaded after it for their
    // people to stay in the family.
    return LoadPeople(scene, objectsFolder, "Pedestrians\\", "Loading PEOPLEs", 0, NextPeopleKind);
}

int32_t CreateHotDogPEOPLEs(SCENE *scene, const char *levelFolder)
{
    return LoadPeople(scene, levelFolder, "Objects\\HotDog\\People\\", kPackLine, 8, NextHotDogKind);
}

int32_t CreateMGPackPEOPLEs(SCENE *scene, const char *levelFolder)
{
    return LoadPeople(scene, levelFolder, "Objects\\MGPack\\", kPackLine, 0, NextMGPackKind);
}

int32_t CreateDCPackPEOPLEs(SCENE *scene, const char *levelFolder)
{
    return LoadPeople(scene, levelFolder, "Objects\\DCPack\\", kPackLine, 0, NextPeopleKind);
}

int32_t CreateKillerHookerPEOPLEs(SCENE *scene, const char *levelFolder)
{
    return LoadPeople(scene, levelFolder, "Objects\\Killer\\", kPackLine, 11, NextKillerHookerKind);
}

int32_t CreateKillerPEOPLEs(SCENE *scene, const char *levelFolder)
{
    return LoadPeople(scene, levelFolder, "Objects\\Killer\\", kPackLine, 1, Always);
}
