// The delivery route job: the player drives the kind's tractor to a waiting
// trailer, hitches it, follows the guidance arrow to five drops in turn,
// unloads and collects a fee at each, and after the last is paid off and
// offered the next route. The five kinds differ only by the rows of the
// kind table below.
//
// Bodies: Route.cpp (construction, the level set-up, StartJob, the
// objective stages and their clocks), RoutePlay.cpp (the running job: the
// frame step, drops and unloading, the settlement, the status panel, the
// stamps' panels, the keys and actions).
#pragma once

#include <cstdint>

#include "modes/GameMode.h"

class PlayerProfile;

constexpr int32_t kRouteKindCount = 5;
enum RouteKind : int32_t
{
    kRouteBeer,
    kRouteProduce,
    kRouteSeafood,
    kRouteHotDogs,
    kRouteSupplies,
};

// One route kind: its folders (the level under the levels folder, the
// objects folders under the level, the truck and trailer under the models
// folder), the sky, the rain, the driver's offset along the truck's up
// vector, the two clocks and the briefing's three lines.
struct RouteKindRow
{
    const char *job;
    const char *level;
    const char *objects;
    const char *witnessObjects; // null: the normal folder whatever the profile says
    const char *truck;
    const char *trailer;
    const char *skybox;
    int32_t weather;
    float driverOffset;
    float rainDelay, rainDirection, weatherStrength;
    float fetchSeconds; // stage 100: fetch the trailer
    float routeSeconds; // stage 0 on: all the drops
    const char *briefing[3];
};
extern const RouteKindRow kRouteKinds[kRouteKindCount];
// The briefing lines of a kind; any kind above 3 takes the last row.
const char *const *RouteBriefing(int32_t kind);

constexpr int32_t kRoutePathSize = 260;
struct RoutePaths
{
    char level[kRoutePathSize];
    char objects[kRoutePathSize];
    char truck[kRoutePathSize];
    char trailer[kRoutePathSize];
};
// The folders of a kind: the witness objects folder while the profile's
// second route set is on and its newspaper is 1. False for a kind outside
// 0..4 or a path that does not fit.
bool FormRoutePaths(int32_t kind, int32_t secondSet, int32_t newspaper, const char *levelsFolder,
                    const char *modelsFolder, RoutePaths *out);
// The lens flare's direction from the Level.dat texts of "CoronaAt.x/y/z":
// the vector normalised and negated; a vector of length 0 (or one that does
// not read as numbers) takes the defaults -1.0, -0.30, -0.0.
void CoronaDirection(const char *x, const char *y, const char *z, float out[3]);
// The cargo items the produce trailer ("Produce3") hides at a drop stage:
// 4, 4, 4, 5, 5 items from item 0 on; none outside 0..4.
void Produce3Items(int32_t stage, int32_t *first, int32_t *count);
// The money after the last drop: 1200 taken back, the fee cut to a whole
// number added.
float SettleMoney(float money, float fee);
// Money as the profile keeps it: cut to an integer, clamped to the i32 range.
int32_t ProfileMoney(float money);

class ROUTE : public GAMEMODE
{
  public:
    uint32_t unloading = 0;
    float fee = 200.0f;
    uint32_t routeDone = 0;
    Sound *witnessSound = nullptr;
    // Held by the Reverse action: the analog throttle drives backwards.
    uint32_t pedalReverse = 0;
    // Whose differences the actions take: the route's (the hitch key only
    // hitches), the parade's (it toggles the filling at a gas stop) or the
    // long haul's (also the camera's vehicle keys and the base's hide key).
    enum ActionRules : int32_t
    {
        kRouteActions,
        kParadeActions,
        kHaulActions,
    };
    int32_t actionRules = kRouteActions;

    ROUTE(MANAGER *manager, int32_t id, uint32_t flags);
    ~ROUTE() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnKey(int32_t key, int32_t state) override;
    int32_t OnMouse(int32_t button, int32_t state, float x, float y) override;
    int32_t OnJoystick(int32_t button, int32_t state, float x, float y) override;
    int32_t OnCommand(int32_t childId, int32_t code) override;
    int32_t Update(float dt) override;
    int32_t Render(float dt) override;
    int32_t HandleAction(const KeyAction *action, int32_t state, float x, float y) override;
    void DrawStatus(float dt) override;
    int32_t StartJob() override;
    int32_t OnEventTrigger(int32_t index) override;
    int32_t UpdateReminder(float dt) override;
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    void EnterGasStation() override;
    void LeaveGasStation() override;
    void ShowObjective(int32_t stage) override;
    void Reset() override;
    // Takes the cargo of the drop of the current stage off; when it is off,
    // the delivery stamp, the fee and the next drop (or the settlement).
    virtual void UnloadAtDrop(float dt);

    // The kind in play (the job stage), or -1 outside 0..4.
    static int32_t Kind();

  protected:
    void AfterSceneUpdate(float dt) override;
    void SetupEventDone() override;
    float SetupDriverOffset() const override { return driverOffset; }
    void DriverOutSounds(SEMI *semi, VnFrame *truckFrame) override;
    void DriverBackIn() override;
    void StampEnded(ResultStamp stamp, bool missions) override;
    // The first objective of a start: the briefing, stage 100 with the arrow
    // at the trailer, or for hot dogs the first drop at stage 0.
    virtual void StartFirstObjective();
    // Whether the truck carries its trailer from the start (the hot dogs),
    // the fuel of every start, and the clock a stage starts (-1: it keeps
    // the running one).
    virtual bool CarriesTrailer() const;
    virtual float JobFuel() const;
    virtual float StageSeconds(int32_t stage) const;
    // Drop i (clamped to the drops loaded) switched on and aimed at; null
    // when the level has none.
    void AimAtDrop(int32_t index);
    // Whether the cargo of this drop is off (hiding it by the trailer kind).
    bool TakeCargoOff(TRAILER *trailer, int32_t stage);
    // After the last drop: the money, the profile's counts, unlock flag and
    // time, saved once.
    void Settle();
    // The panel a stamp's end raises: three lines, held until Space.
    void ShowPanel(const char *first, const char *second, const char *third) { ShowSpacePanel(first, second, third); }
    // The trailer's start: the trailer point on the ground, else the truck's
    // start moved 10 back along its at vector.
    void TrailerStart(VnMatrix *out);
    // Released at deactivation besides the base's.
    void ReleaseRoute();
    // The lens flare from "CoronaAt.x/y/z" of the level's Level.dat [Sun]
    // with the defaults given.
    void StartLevelLensFlare(const char *level, const char *const defaults[3]);
    // The job's loading page advanced by `steps` (the route's job sheet).
    virtual void LoadingPage(int32_t steps);
    // The camera on the truck, the HUD and the rest of a job's set-up, from the arrow to the pause
    // panel, a loading step between pieces; the rain sound under a rain
    // sky. False (all released) when the status box cannot be made.
    bool BuildJobHud(const char *skybox);
    // The panels of the failure stamps every job shares (the ticket, the
    // lost cargo, the breakdown, the clock, with `noGas` the empty tank);
    // false for any other stamp.
    bool FailureStampEnded(ResultStamp stamp, bool noGas);
    // The deactivation's releases after the profile is saved.
    void ReleaseJob();
    // The job done: the next job's stage and the profile's, the money
    // saved, the next job sheet drawn; the next-job code.
    int32_t FinishJob(float dt);
    // Space once the job is done.
    virtual void DoneAnswered();
};
