/*
 * Fills a scene from a level folder in one pass: plain models first, then each object family that
 * passes the detail and reduced tests, then the load hook. The conditions of a family sit in a
 * fixed table, its loader and unloader in two arrays filled by the setters; all three are indexed
 * by ObjectFamily, so the enum's order is also the loading order. Loaders have to be set before
 * CreateObjects runs, because an empty entry is logged and passed over.
 */
#include "framework/LevelObjects.h"

#include <cstdio>
#include <cstring>

#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baimage.h"

namespace
{
// Chooses the path a loader is handed: the level's Objects subfolder or the level folder itself.
enum class Where
{
    Objects,
    Level,
};

struct FamilyRow
{
    const char *name;
    Where folder;
    bool resetsImagePath; // the loaders change the image path
    int32_t minimumDetail;
    bool skippedWhenReduced;
};

// Indexed by ObjectFamily.
const FamilyRow kFamilies[] = {
    {"CreateProceduralObjects", Where::Objects, true, 0, false},
    {"CreateCoronaObjects", Where::Level, false, 1, false},
    {"CreateLightObjects", Where::Level, true, 2, false},
    {"CreateAnimateObjects", Where::Objects, true, 0, true},
    {"CreateSmokerObjects", Where::Level, true, 1, true},
    {"CreatePointObjects", Where::Objects, true, 1, true},
    {"CreateBalconies", Where::Objects, true, 1, true},
    {"CreateSplineObjects", Where::Objects, true, 1, true},
    {"CreateSTATICCARs", Where::Level, true, 1, true},
    {"CreateCROWDs", Where::Objects, true, 1, true},
    {"CreateUrbanCars", Where::Level, true, 2, true},
    {"CreateInterstateCars", Where::Level, true, 2, true},
    {"CreateTROLLEYs", Where::Level, true, 2, true},
    {"CreatePedestrians", Where::Objects, true, 2, true},
    {"CreatePEOPLEs", Where::Objects, true, 0, true},
    {"CreateTriggers", Where::Objects, false, 0, true},
};
// Only the number of rows is checked: rows in the wrong order would still compile and give a
// family the name and conditions of another.
static_assert(sizeof kFamilies / sizeof kFamilies[0] == size_t(ObjectFamily::Count), "one row per family");

ObjectFamilyLoader g_loaders[size_t(ObjectFamily::Count)] = {};
ObjectFamilyUnloader g_unloaders[size_t(ObjectFamily::Count)] = {};

// Count is refused too, being one past the last row.
bool Valid(ObjectFamily family) { return int32_t(family) >= 0 && family < ObjectFamily::Count; }
} // namespace

void SetObjectFamilyLoader(ObjectFamily family, ObjectFamilyLoader loader)
{
    if (Valid(family))
        g_loaders[size_t(family)] = loader;
}

void SetObjectFamilyUnloader(ObjectFamily family, ObjectFamilyUnloader unloader)
{
    if (Valid(family))
        g_unloaders[size_t(family)] = unloader;
}

// The entries stay set after the calls, so the next scene's objects can be let go the same way.
void UnloadObjectFamilies()
{
    for (ObjectFamilyUnloader unload : g_unloaders)
        if (unload)
            unload();
}

const char *ObjectFamilyLoaderName(ObjectFamily family)
{
    return Valid(family) ? kFamilies[size_t(family)].name : "?";
}

int32_t ObjectFamilyLoads(ObjectFamily family, int32_t detail, int32_t reduced)
{
    if (!Valid(family))
        return 0;
    const FamilyRow &row = kFamilies[size_t(family)];
    // At detail 1 the smokers (minimum 1) load and the pedestrians (minimum 2) do not; with the
    // reduced flag set the smokers drop out as well, while coronas still load.
    return detail >= row.minimumDetail && !(reduced && row.skippedWhenReduced);
}

void SetObjectLoadHook(void (*hook)(SCENE *scene, const char *levelFolder)) { Hooks().objectLoader = hook; }

int32_t CreateObjects(SCENE *scene, const char *levelFolder)
{
    if (!scene || !levelFolder)
        return 0;
    char textures[kScenePathSize];
    char objects[kScenePathSize];
    std::snprintf(textures, sizeof textures, "%s\\", g_manager ? g_manager->texturesFolder : "");
    // A folder that is too long still returns 1, but no model, family or hook is reached.
    if (!JoinPath(objects, sizeof objects, levelFolder, "Objects\\"))
    {
        Log("CreateObjects: level folder too long");
        return 1;
    }
    VnImageSetPath(textures);
    CreateBaseObjects(scene, objects);
    const int32_t detail = SceneDetailLevel();
    for (int32_t f = 0; f < int32_t(ObjectFamily::Count); ++f)
    {
        const ObjectFamily family = ObjectFamily(f);
        const FamilyRow &row = kFamilies[f];
        if (!ObjectFamilyLoads(family, detail, scene->reducedObjects))
            continue;
        if (!g_loaders[f])
        {
            Log("CreateObjects: %s not built yet, skipped", row.name);
            continue;
        }
        // A loader that ran before may have left the image path elsewhere, so flagged rows start
        // again from the textures folder; coronas and triggers run with whatever path is current.
        if (row.resetsImagePath)
            VnImageSetPath(textures);
        g_loaders[f](scene, row.folder == Where::Objects ? objects : levelFolder);
    }
    if (Hooks().objectLoader)
        Hooks().objectLoader(scene, levelFolder);
    return 1;
}

int32_t CreateBaseObjects(SCENE *scene, const char *folder)
{
    Log("Loading Base Objects");
    char pattern[kScenePathSize];
    std::snprintf(pattern, sizeof pattern, "%s\\*.dff", folder);
    // The folder already ends in a separator; the search takes the doubled one.
    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile(pattern, &found);
    // A level without plain models is no failure: the families after them still load.
    if (search == WIN_INVALID_HANDLE_VALUE)
    {
        Log("CreateBaseObjects:Could not find any Models at %s", pattern);
        return 1;
    }
    do
    {
        char path[kScenePathSize];
        // snprintf returns the length it needed, so a result of at least the buffer's size means a
        // cut path, which could name a different file.
        if (!NameStaysInFolder(found.cFileName) ||
            std::snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName) >= int(sizeof path))
            continue;
        OBJECT *object = new OBJECT(scene);
        if (object->Create(path))
            object->typeCode = kObjectPlain;
        else
            delete object; // the destructor takes it out of the arrays, once
    } while (FindNextFile(search, &found));
    FindClose(search);
    return 1;
}
