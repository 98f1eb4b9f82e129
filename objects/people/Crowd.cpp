/*
 * Loads crowds from a level's marker files and runs each as one animated actor. CreateCROWDs walks
 * three file patterns, and MakeCrowd keeps a CROWD only when its Create succeeds. From then on
 * Update puts the clump into the world or takes it out as the view changes, and advances the
 * animation while it is shown. The constructor and destructor keep the shared family list in step.
 */
#include "objects/people/Crowd.h"

#include <cstdio>
#include <cstring>

#include "framework/Actor.h"
#include "framework/Manager.h"
#include "framework/ModelCache.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_crowdType("CROWD", nullptr, OBJECT::GetStaticType());
PtrArray<CROWD *> g_family(6);
constexpr const char *kBandModel = "DixieBand";
} // namespace

const char *CrowdModel(int32_t kind)
{
    switch (kind)
    {
    case kCrowdGround:
        return "MGCrowd";
    case kCrowdBalcony:
        return "BalconyCrowd";
    default:
        return kBandModel;
    }
}

PtrArray<CROWD *> &CROWD::Family() { return g_family; }

CROWD::CROWD(SCENE *owner) : PERSON(owner) { listIndex = JoinFamily(g_family, this); }

CROWD::~CROWD()
{
    DeleteActor();
    Log("Destroyed CROWD Object %i", arrayIndex);
    LeaveFamily(g_family, this);
}

TypeInfo *CROWD::GetStaticType() { return &g_crowdType; }
TypeInfo *CROWD::GetType() const { return &g_crowdType; }

// idleActor is a second pointer to the same actor, so only one slot is handed to ReleaseActors and
// the other pointer is cleared to keep it from dangling.
void CROWD::DeleteActor()
{
    ACTOR **const actors[] = {&actor};
    ReleaseActors(actors, 1);
    idleActor = nullptr;
}

int32_t CROWD::Destroy()
{
    DeleteActor();
    return 1;
}

// Without a cached model this is false, and Update then asks for no music.
bool CROWD::IsBand() const { return cachedModel && std::strcmp(cachedModel->name, kBandModel) == 0; }

int32_t CROWD::Create(const char *markerPath, int32_t kind)
{
    VpClump *marker = OpenMarker(markerPath, markerPath, "CROWD");
    if (!marker)
        return 0;
    char actorFolder[kManagerFolder + 16];
    std::snprintf(actorFolder, sizeof actorFolder, "%s\\Crowds\\", g_manager ? g_manager->modelsFolder : "");
    const char *model = CrowdModel(kind);
    char anim[64];
    std::snprintf(anim, sizeof anim, "%s.anm", model);
    cachedModel = GetCachedModelInFolder(model, actorFolder);
    actor = idleActor = BuildActor(actorFolder, model, anim, kPersonIdleSlot, true, "Actor");
    // The marker still belongs to this function here, so a failed look has to free it; past this
    // point it is handed to StandAtMarker.
    if (!TakeLook(actor))
    {
        VpClumpDestroy(marker);
        return 0;
    }
    TakeBounds();
    return StandAtMarker(marker, "CROWD");
}

int32_t CROWD::Update(float dt)
{
    if (!frame || !actor)
        return 1;
    const bool inView = IsInView() != 0;
    if (shown && !inView)
    {
        shown = 0;
        if (VpClumpGetWorld(actor->clump))
            PutInWorld(actor, false);
    }
    else if (!shown && inView)
    {
        shown = 1;
        // A clump that is already in the world is left alone, so the music is not started again
        // for it.
        if (!VpClumpGetWorld(actor->clump))
        {
            // The band strikes up each time it is put back; it is not
            // stopped when it goes.
            CurrentModeView *view = IsBand() ? CurrentView() : nullptr;
            Sound *music = view ? view->BandLoopSound() : nullptr;
            if (music && g_soundSystem)
                g_soundSystem->PlayAt(music, frame);
            PutInWorld(actor, true);
        }
    }
    if (shown)
        actor->Update(dt);
    return 1;
}

namespace
{
struct CrowdLoad
{
    SCENE *scene;
    int32_t kind;
};

void MakeCrowd(const char *path, void *user)
{
    auto *load = static_cast<CrowdLoad *>(user);
    CROWD *crowd = new CROWD(load->scene);
    if (crowd->Create(path, load->kind))
        crowd->typeCode = kObjectCrowd;
    else
        delete crowd; // out of the family and the arrays
}
} // namespace

int32_t CreateCROWDs(SCENE *scene, const char *objectsFolder)
{
    g_family.RemoveAll();
    Log("Loading CROWDs");
    if (!scene || !objectsFolder)
        return 1;
    char where[kObjectNameSize];
    // snprintf returns the length it wanted, so a cut path is caught here and nothing is loaded.
    // "Crowds\" adds 7 characters: a folder of kObjectNameSize - 8 still fits with its terminator,
    // one more does not.
    if (std::snprintf(where, sizeof where, "%sCrowds\\", objectsFolder) >= int(sizeof where))
        return 1;
    static const struct
    {
        const char *pattern;
        int32_t kind;
    } patterns[] = {{"GrndPeep*.dff", kCrowdGround}, {"BalcPeep*.dff", kCrowdBalcony}, {"BandPeep*.dff", kCrowdBand}};
    for (const auto &p : patterns)
    {
        CrowdLoad load = {scene, p.kind};
        ForEachPersonFile(where, p.pattern, nullptr, MakeCrowd, &load);
    }
    return 1;
}
