// The object families and vehicle operations a game mode calls before
// their own code lands: one entry each, set only in FillModeLoaders(). An
// empty entry logs "<name>: not built, skipped" once and takes its
// fallback (nothing loaded, nothing near the hitch, no police car).
#pragma once

#include <cstdint>

class SCENE;
class SEMI;
class TRAILER;
class VEHICLE;
struct VnFrame;

constexpr int32_t kPoliceSlots = 16;

struct ModeLoaders
{
    void (*createGasTriggers)(SCENE *scene, const char *levelFolder);
    // The drops of the folder the mode picks, and the weigh-station scale
    // (0 when the level has none).
    int32_t (*createDeliveryTriggers)(SCENE *scene, const char *folder);
    int32_t (*createRearTrigger)(SCENE *scene, const char *levelFolder);
    // The markers, the stoppers, the links and the lift (the rail flags: the
    // shared stopper at placements, and the wheel test's kind).
    int32_t (*createDriveTriggers)(SCENE *scene, const char *levelFolder);
    int32_t (*createEventTriggers)(SCENE *scene, const char *levelFolder);
    int32_t (*createKillTriggers)(SCENE *scene, const char *levelFolder);
    int32_t (*createClueTriggers)(SCENE *scene, int32_t clueNumber);
    int32_t (*createRailTriggers)(SCENE *scene, const char *levelFolder, int32_t placement, uint32_t wheelTest);
    int32_t (*createLinkTriggers)(SCENE *scene, const char *levelFolder);
    int32_t (*createElevators)(SCENE *scene, const char *levelFolder);
    void (*createZandorCops)(SCENE *scene, const char *levelFolder, int32_t flag);
    void (*createBlockers)(SCENE *scene, const char *folder);
    // The hot-dog stands of "<level folder>Objects\HotDog\Stand\".
    void (*createHotDogStands)(SCENE *scene, const char *levelFolder);
    // The people packs of "<level folder>Objects\...": the hot-dog
    // customers, the parade's spectators, a robbery's passers-by, and the
    // side missions' hunted hookers and cops.
    int32_t (*createHotDogPeople)(SCENE *scene, const char *levelFolder);
    int32_t (*createMGPackPeople)(SCENE *scene, const char *levelFolder);
    int32_t (*createDCPackPeople)(SCENE *scene, const char *levelFolder);
    int32_t (*createKillerHookerPeople)(SCENE *scene, const char *levelFolder);
    int32_t (*createKillerPeople)(SCENE *scene, const char *levelFolder);
    // The pimping job's roadside hookers of "<level folder>Objects\Hookers\".
    int32_t (*createWhores)(SCENE *scene, const char *levelFolder);
    // The police slots: whether slot i holds a car, its caught flag, the
    // game-mode flag, and clearing its caught flag and pursuit state.
    int32_t (*policeCaught)(int32_t slot);
    void (*setPoliceGameMode)(int32_t slot, int32_t on);
    void (*clearPoliceCaught)(int32_t slot);
    // The trailer's hitch operations.
    int32_t (*trailerNearHitch)(TRAILER *trailer, const float hitchPosition[3]);
    void (*trailerHitch)(TRAILER *trailer, SEMI *truck);
    void (*trailerUnhitch)(TRAILER *trailer);
    void (*trailerHide)(TRAILER *trailer);
    void (*trailerShow)(TRAILER *trailer);
    const char *(*trailerName)(TRAILER *trailer);
    VnFrame *(*trailerFrame)(TRAILER *trailer);
    float (*trailerCargoDamage)(TRAILER *trailer);
    void (*trailerToggleBoxes)(TRAILER *trailer);
};

ModeLoaders &GetModeLoaders();
// Fills the entries whose families exist; called by FillGameHooks.
void FillModeLoaders();
// Empties the table and forgets the logged entries (tests).
void ResetModeLoaders();
// Logs "<name>: not built, skipped" the first time for that name.
void ModeLoaderMissing(const char *name);
