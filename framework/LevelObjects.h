// Filling a new scene with the objects of a level folder: the loader of each
// object family in a fixed order, families skipped by detail level and by
// the scene's reduced-objects flag, then the game's own load hook. Plain
// models without behaviour are loaded here; every other family fills its
// entry of the loaders' table when it is built.
#pragma once

#include <cstdint>

class SCENE;

typedef int32_t (*ObjectFamilyLoader)(SCENE *scene, const char *folder);
// What a family keeps beside its objects (the light family's lights), let go
// when the scene's objects are destroyed.
typedef int32_t (*ObjectFamilyUnloader)();

// The families after the plain models, in loading order.
enum class ObjectFamily : int32_t
{
    Procedural,
    Corona,
    Light,
    Animate,
    Smoker,
    Point,
    Balcony,
    Spline,
    StaticCar,
    Crowd,
    UrbanCar,
    InterstateCar,
    Trolley,
    Pedestrian,
    People,
    Trigger,
    Count,
};

// Fills (or empties, with null) a family's entry.
void SetObjectFamilyLoader(ObjectFamily family, ObjectFamilyLoader loader);
// Fills (or empties) the entry that lets go of what the family's loader
// made beside its objects; it sits in the same table as the loader, so that
// whoever can load the family can also let go of it.
void SetObjectFamilyUnloader(ObjectFamily family, ObjectFamilyUnloader unloader);
// Every family's unloader that is set, in loading order.
void UnloadObjectFamilies();
// The loader's name as the log gives it ("CreateProceduralObjects", ...).
const char *ObjectFamilyLoaderName(ObjectFamily family);
// Whether the family loads at the detail level with the reduced flag.
int32_t ObjectFamilyLoads(ObjectFamily family, int32_t detail, int32_t reduced);

// 0 when the scene is null, else 1.
int32_t CreateObjects(SCENE *scene, const char *levelFolder);
// One OBJECT of type 1 for every "*.dff" of the folder. 1.
int32_t CreateBaseObjects(SCENE *scene, const char *folder);
// The hook called last as (scene, level folder); null allowed.
void SetObjectLoadHook(void (*hook)(SCENE *scene, const char *levelFolder));
