// The driver's log book: a full-screen book of pages (the driver's status,
// the job sheet, six maps, the story's other pages) that a running mode
// shows over itself, and the loading pages the modes draw while a level
// loads. It is never on the mode stack: the mode forwards its input, update
// and drawing to it while its shown flag is set and hears back through its
// own OnCommand (child id 101).
#pragma once

#include "menus/MenuPanel.h"

class PlayerProfile;
struct Sprite;
struct Vt2dPath;

constexpr int32_t kLogMaps = 6;
constexpr int32_t kLogOthers = 9;
constexpr int32_t kLogStorySheets = 9;
constexpr int32_t kLogInspections = 6;
constexpr int32_t kLogSteps = 20;
// Update's result once Return (or Space) was released.
constexpr int32_t kLogClosed = 4;

enum class LogPage : int32_t
{
    None,
    Log,
    Manifest,
    Map,
    Other,
};

// Button ids.
constexpr int32_t kLogManifest = 0, kLogLog = 1, kLogMap = 2, kLogOther = 3, kLogReturn = 4, kLogUp = 5,
                  kLogDown = 6, kLogFirstMap = 7;

class DRIVERLOG : public MenuPanel
{
  public:
    Sprite *logImage = nullptr, *loading = nullptr, *routes = nullptr, *hauls = nullptr, *map = nullptr,
           *other = nullptr;
    Sprite *story[kLogStorySheets] = {}, *maps[kLogMaps] = {}, *others[kLogOthers] = {};
    Sprite *inspect[kLogInspections] = {}, *denied = nullptr, *airmap = nullptr, *plane = nullptr;
    Sprite *evidence = nullptr;
    LogPage page = LogPage::None;
    int32_t mapIndex = 0;
    int32_t otherIndex = -1;
    int32_t steps = 0;
    Vt2dPath *bar = nullptr, *barFrame = nullptr;
    int32_t firstFrame = 0;
    int32_t returnRequest = 0;

    DRIVERLOG(MANAGER *manager, int32_t id, uint32_t flags);
    ~DRIVERLOG() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnMouse(int32_t code, int32_t state, float x, float y) override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t OnCommand(int32_t, int32_t) override { return 1; }
    int32_t Update(float dt) override;
    int32_t Render(float dt) override;
    int32_t PreRender(float dt) override;
    int32_t Release() override;

    // Shows (on non-zero) or hides the log. The page: map, else manifest,
    // else other page `otherIndex` (not -1), else the log page. 0 when a page
    // image could not be loaded (the log still opens with its buttons).
    int32_t Show(int32_t on, SCENE *scene, int32_t job, int32_t reserved, int32_t mapPage, int32_t manifestPage,
                 int32_t otherIndex);
    void OnButton(int32_t id);

    // The two page contents (drawn inside a camera update).
    int32_t DrawStatusPage(float dt);
    int32_t DrawJobSheet(float dt);
    // Loading pages: each adds `n` steps (at most 20 in all) and presents one
    // whole frame.
    int32_t ShowStatusPage(float dt, int32_t n);
    int32_t ShowJobPage(float dt, int32_t n);
    int32_t ShowPageProgress(float dt, int32_t n);
    int32_t ShowAirMap(float dt, int32_t n);
    int32_t ShowInspection(float dt, int32_t n, int32_t passed);

  private:
    enum class Loading
    {
        Status,
        Job,
        Other,
    };
    int32_t ShowLoading(float dt, int32_t n, Loading which);
    void AddSteps(int32_t n);
    int32_t LoadPageImage(Sprite *&sprite, const char *name);
    void MakeButtons();
    void ShowOtherArrows(int32_t on);
    void EnableMaps(int32_t on);
    void DrawBar();
};

// What the pages print and place, for the drawing and the tests.
// The licence status of the profile and its colour number.
const char *LicenceStatus(const PlayerProfile &profile, int32_t *colour);
// A time in seconds as "m:ss"; a NaN, negative or huge time prints "0:00".
void FormatLogTime(float seconds, char *out, size_t size);
// How many rows the job sheet's table shows (routes or hauls table).
int32_t JobSheetRows(const PlayerProfile &profile);
// The width in pixels of the progress bar at a step count.
int32_t LogBarWidth(int32_t steps);
// Where the air map's plane is drawn at a step count (relative to the page).
void PlanePosition(int32_t steps, int32_t *x, int32_t *y);
// The inspection picture at a step count: 0-5, or -1 for "Denied".
int32_t InspectionImage(int32_t steps, int32_t passed);
// Up (+1) or Down (-1) through the set other pages from `index`; the index
// itself when none is set.
int32_t NextOtherPage(const int32_t pages[kLogOthers], int32_t index, int32_t direction);
