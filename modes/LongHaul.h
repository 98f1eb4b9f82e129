// The long hauls: the player fetches a trailer, hauls it across levels and
// parks it at a destination stopper against one countdown. A level link
// restarts the mode in the next level with the rig hitched at the link's
// arrival point and the time left kept in the mode. The four hauls differ
// only by the rows of the tables below.
//
// The haul shares the delivery route's running bodies (the driver's log
// overlay, the pause panel's commands, the actions, the panels the stamps
// raise): it is a ROUTE to C++, and a GAMEMODE to the run-time records.
#pragma once

#include <cstdint>

#include "modes/Route.h"

struct VpSpline;

constexpr int32_t kHaulCount = 4;
enum HaulKind : int32_t
{
    kHaulGas,
    kHaulSeafood,
    kHaulProduce,
    kHaulTractor,
};
// The objective stages of a haul: fetch the trailer, then haul it.
constexpr int32_t kHaulStage = 1, kFetchStage = 2;
constexpr float kHaulFee = 500.0f;
constexpr float kHaulFuel = 700.0f;
constexpr float kHaulDriverOffset = -1.5f;

// One haul: the truck and trailer folders under the models folder, the
// sky box and its rain, the level the starter puts it in, the two
// objectives' lines and countdowns, and the scene's weather at the start
// and on arrival in a later level (a negative delay leaves it alone).
struct HaulRow
{
    const char *job;
    const char *truck;
    const char *trailer;
    const char *skybox;
    int32_t rain;
    int32_t firstLevel;
    const char *fetch[2];
    float fetchSeconds;
    const char *haul[2];
    float haulSeconds;
    float startRainDelay, startRainDirection;
    float arrivalRainDelay, arrivalRainDirection, arrivalStrength;
    // The rain drawing and the fog go off on arrival.
    int32_t arrivalDry;
};
extern const HaulRow kHauls[kHaulCount];

// A destination: the stopper (its position in the level's rail-trigger
// array), the area that must be the current one (or, with `byPrevious`,
// the previous one), the unlock flag set (entry flag + 1 of the profile's
// haul offers) and the job-time slot written.
struct HaulDestination
{
    int32_t stopper;
    int32_t area;
    bool byPrevious;
    int32_t flag;
    int32_t timeSlot;
};
extern const HaulDestination kHaulDestinations[kHaulCount];
// The destination row a stopper's report of `index` completes in these
// areas, or null.
const HaulDestination *HaulDestinationFor(int32_t index, int32_t previousArea, int32_t currentArea);
// The guide spline's file (under the levels folder's "Splines") of a haul
// in an area, or null when the haul has none there.
const char *HaulSplineFile(int32_t haul, int32_t area);

class LONGHAUL : public ROUTE
{
  public:
    float fee = kHaulFee;
    uint32_t passed = 0;
    // The countdown's total when the rig left a level through a link, the
    // next level's clock; Reset leaves it.
    float savedTimeLeft = 0.0f;

    LONGHAUL(MANAGER *manager, int32_t id, uint32_t flags);
    ~LONGHAUL() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnKey(int32_t key, int32_t state) override;
    int32_t Update(float dt) override;
    void DrawStatus(float dt) override;
    int32_t StartJob() override;
    int32_t OnEventTrigger(int32_t index) override;
    int32_t UpdateReminder(float dt) override;
    int32_t OnTrigger(float value, int32_t entered, int32_t kind, int32_t id) override;
    void EnterGasStation() override;
    void ShowObjective(int32_t stage) override;
    void Reset() override;

    // The haul in play (the job stage), or -1 outside 0..3.
    static int32_t Haul();

  protected:
    void SetupEventDone() override;
    void DriverOutSounds(SEMI *semi, VnFrame *truckFrame) override;
    void DriverBackIn() override;
    void StampEnded(ResultStamp stamp, bool missions) override;
    void UpdateJobArrow(float dt) override;
    // The loading page of this start: the job sheet at the haul's start,
    // the driver's status page in area 3, else the inspection page.
    void LoadingPage(int32_t steps) override;
    // Whether the haul started in this level (no earlier level).
    static bool FirstLevel();
    // Leaving through a link: the time and fuel kept, the loading page
    // drawn, the mode restarted in the new level.
    int32_t ChangeLevel();
    // The rig's start in an arrival level: the link's arrival matrix
    // levelled to its heading; false (logged) when the level has no link
    // back to the previous one.
    bool ArrivalMatrix(VnMatrix *out);
    // The trailer's start at the haul's start: "Trailer0.dff" of the
    // objects folder on the ground, else 10 behind the truck.
    void HaulTrailerStart(VnMatrix *out);
    // The links, stop modes and weather of the haul in this level.
    void SetUpLinksAndWeather(int32_t haul);
    // The guide spline of the haul and area: false after its log line when
    // a named file cannot be read; true without one (the arrow aims at its
    // target).
    bool LoadGuideSpline(int32_t haul);
    void ReleaseGuideSpline();
    // The arrow's target and the stopper switched on for the haul stage.
    void AimHaul(int32_t haul);

    VpSpline *guideSpline = nullptr;
};
