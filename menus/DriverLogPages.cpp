// The driver's log pages: the status page and the job sheet drawn from the
// current profile, and the loading pages that present a whole frame each.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "framework/LoadScreen.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Sprite.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "menus/DriverLog.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/2d/vt2d.h"

namespace
{
constexpr int32_t kFont = 4, kBlack = 1, kRed = 2, kGrey = 7;
constexpr float kBarWidth = 400.0f;

const char *const kNewspaperNames[3] = {"Vieux Carre'", "Stromboli Brothers", "AAA Freight"};
// Indexed by newspaper, then job. The first and last rows have five jobs; the nulls fill them up
// to nine, and DrawStatusPage prints nothing for those.
const char *const kJobNames[3][9] = {
    {"Beer", "Produce", "Seafood", "Hot Dogs", "Supplies", nullptr, nullptr, nullptr, nullptr},
    {"Numbers", "Zode's Vette", "Deep Cover", "Pimpin", "Vendetta", "Make a Hit", "Made Man", "Rampage",
     "Cop Killa"},
    {"Gas", "Seafood", "Produce", "Tractor", "Mardi Gras", nullptr, nullptr, nullptr, nullptr},
};
const char *const kRouteCargo[5] = {"Beer. No free samples!", "Melons & Cabbages", "Alligator & Crawfish",
                                    "Hot Dogs", "Building Supplies"};
const char *const kHaulCargo[5] = {"Unleaded Gas", "Shrimp & Oysters", "Oranges & Cherries", "Tractor", "Float"};
const char *const kHaulPlace[5] = {"Exit 62 Tx Hwy", "Cruise Center", "Produce Market", "Court House",
                                   "New Orleans"};

bool RoutesSheet(const PlayerProfile &p) { return p.newspaper == kNewspaperRoutes; }
// This and SheetOffers must choose by the same flag, or the sheet would print the times of one
// route set with the row count of the other.
const float *RouteTimes(const PlayerProfile &p) { return p.secondRouteSet ? p.routeTimesSecond : p.routeTimes; }
const int32_t *SheetOffers(const PlayerProfile &p)
{
    if (!RoutesSheet(p))
        return p.haulOffers;
    return p.secondRouteSet ? p.routeOffersSecond : p.routeOffers;
}
} // namespace

// Unpaid busts are tested first and win: 4 unpaid with 9 busts gives a red "Probation", while 3
// unpaid with 6 busts gives a black "Jeopardy". The colour is written on every path, so the
// pointer must not be null.
const char *LicenceStatus(const PlayerProfile &profile, int32_t *colour)
{
    *colour = kBlack;
    if (profile.unpaidBusts >= 4)
    {
        *colour = kRed;
        return "Probation";
    }
    return profile.busts >= 6 ? "Jeopardy" : "Active";
}

// The negated comparison also catches a NaN, for which every ordering test is false. The upper
// limit keeps the cast to int32_t in range: 5.0e8 seconds are about 8.3 million minutes.
void FormatLogTime(float seconds, char *out, size_t size)
{
    // Times come from the profile file: anything not a sane count of seconds
    // prints as no time at all.
    if (!(seconds >= 0.0f) || seconds > 5.0e8f)
        seconds = 0.0f;
    // For 125 seconds this gives about 2.083: 2 whole minutes, and the fraction times 60 gives 5
    // seconds. Below ten seconds the format adds a zero, so it prints "2:05".
    const float scaled = seconds * (1.0f / 60.0f);
    const int32_t minutes = static_cast<int32_t>(scaled);
    const int32_t secs = static_cast<int32_t>((scaled - static_cast<float>(minutes)) * 60.0f);
    std::snprintf(out, size, secs < 10 ? "%i:0%i" : "%i:%i", static_cast<int>(minutes), static_cast<int>(secs));
}

// The table stops at the current job while the next one is not yet offered: job 2 with offers[3]
// at 0 gives 3 rows, otherwise 5. Testing i == 4 first keeps offers[5] from being read. A job
// outside 0 to 4 matches no row and gives 5.
int32_t JobSheetRows(const PlayerProfile &profile)
{
    const int32_t *offers = SheetOffers(profile);
    for (int32_t i = 0; i < 5; ++i)
        if (i == profile.job && (i == 4 || offers[i + 1] == 0))
            return i + 1;
    return 5;
}

// Each step is a twentieth of the full width, so 10 steps give 200 pixels.
int32_t LogBarWidth(int32_t steps)
{
    return static_cast<int32_t>(static_cast<float>(steps) * 0.05f * kBarWidth);
}

// Moves in a straight line from (342, 48) at step 0 to (229, 476) at step 20. Halfway, at step 10,
// the result is cut down to (285, 262).
void PlanePosition(int32_t steps, int32_t *x, int32_t *y)
{
    const float t = static_cast<float>(steps) * 0.05f;
    *x = static_cast<int32_t>(342.0f + t * (229.0f - 342.0f));
    *y = static_cast<int32_t>(48.0f + t * (476.0f - 48.0f));
}

// Both outcomes share pictures 0 to 2 up to step 11. A pass then shows 3 from step 12, 4 from step
// 16 and 5 at step 20; a failure shows 4 from step 12 and ends on -1 at step 20.
int32_t InspectionImage(int32_t p, int32_t passed)
{
    if (p < 4)
        return 0;
    if (p < 8)
        return 1;
    if (p < 12)
        return 2;
    if (passed)
        return p < 16 ? 3 : p < 20 ? 4 : 5;
    return p < 20 ? 4 : -1;
}

int32_t DRIVERLOG::DrawStatusPage(float)
{
    DrawSpriteAt(logImage, originX, originY);
    const PlayerProfile *p = CurrentProfile();
    if (!p)
        return 1;
    const int32_t x = originX, y = originY;
    DisplayText(x + 277, y + 215, p->name, kFont, kBlack, kTextCentre, -1, 0.0f);
    // The newspaper indexes both name tables, so a value outside their three rows leaves both
    // fields blank.
    if (p->newspaper >= 0 && p->newspaper <= 2)
    {
        DisplayText(x + 119, y + 275, kNewspaperNames[p->newspaper], kFont, kBlack, kTextCentre, -1, 0.0f);
        if (p->job >= 0 && p->job < 9 && kJobNames[p->newspaper][p->job])
            DisplayText(x + 277, y + 275, kJobNames[p->newspaper][p->job], kFont, kBlack, kTextCentre, -1, 0.0f);
    }
    DisplayNumber(x + 119, y + 325, p->hits, kFont, kBlack, kTextCentre, -1);
    char text[32];
    // Both counts are widened to 64 bits before adding, so two large values cannot overflow the
    // sum.
    std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(p->busts) + static_cast<int64_t>(p->unpaidBusts));
    DisplayText(x + 277, y + 325, text, kFont, kBlack, kTextCentre, -1, 0.0f);
    DisplayNumber(x + 435, y + 275, p->jobsDone, kFont, kBlack, kTextCentre, -1);
    DisplayNumber(x + 435, y + 325, p->finesPaid, kFont, kBlack, kTextCentre, -1);
    DisplayNumber(x + 586, y + 275, p->jobsFailed, kFont, kBlack, kTextCentre, -1);
    std::snprintf(text, sizeof text, "$%i.00", static_cast<int>(p->money));
    DisplayText(x + 586, y + 325, text, kFont, kBlack, kTextCentre, -1, 0.0f);
    int32_t colour = kBlack;
    const char *status = LicenceStatus(*p, &colour);
    DisplayText(x + 550, y + 215, status, kFont, colour, kTextCentre, -1, 0.0f);
    return 1;
}

int32_t DRIVERLOG::DrawJobSheet(float)
{
    const PlayerProfile *p = CurrentProfile();
    if (!p)
        return 1;
    // The story has a ready-made picture for each job, so only the driver's name is printed on it;
    // the other newspapers get a table filled row by row.
    if (p->newspaper == kNewspaperStory)
    {
        if (p->job >= 0 && p->job < kLogStorySheets)
            DrawSpriteAt(story[p->job], originX, originY);
        DisplayText(originX + 550, originY + 125, p->name, kFont, kBlack, kTextCentre, -1, 0.0f);
        return 1;
    }
    const bool routesSheet = RoutesSheet(*p);
    DrawSpriteAt(routesSheet ? routes : hauls, originX, originY);
    const int32_t rows = JobSheetRows(*p);
    char time[32];
    // There are at most five rows, which matches the length of the cargo and place tables indexed
    // below.
    for (int32_t i = 0; i < rows; ++i)
    {
        // The current job stands out in black, the other rows are grey.
        const int32_t colour = i == p->job ? kBlack : kGrey;
        if (routesSheet)
        {
            const int32_t y = 229 + 33 * i;
            FormatLogTime(RouteTimes(*p)[i], time, sizeof time);
            DisplayText(96, y, "5 Drops", kFont, colour, 0, -1, 0.0f);
            DisplayText(180, y, kRouteCargo[i], kFont, colour, 0, -1, 0.0f);
            DisplayText(410, y, time, kFont, colour, 0, -1, 0.0f);
            DisplayText(532, y, "$300", kFont, colour, 0, -1, 0.0f);
        }
        else
        {
            const int32_t y = 210 + 37 * i;
            FormatLogTime(p->haulTimes[i], time, sizeof time);
            DisplayText(100, y, time, kFont, colour, 0, -1, 0.0f);
            DisplayText(174, y, "$500", kFont, colour, 0, -1, 0.0f);
            DisplayText(236, y, kHaulCargo[i], kFont, colour, 0, -1, 0.0f);
            DisplayText(429, y, kHaulPlace[i], kFont, colour, 0, -1, 0.0f);
            // The last haul, the float, ends in a parade and not at a drop.
            DisplayText(565, y, i == 4 ? "Parade" : "Drop", kFont, colour, 0, -1, 0.0f);
        }
    }
    return 1;
}

// Comparing with the room that is left avoids adding first, which could overflow for a huge n: at
// 18 steps, adding 5 stops at 20. Zero or a negative n leaves the count alone, so the page is
// merely drawn again.
void DRIVERLOG::AddSteps(int32_t n)
{
    if (n > 0)
        steps = n >= kLogSteps - steps ? kLogSteps : steps + n;
}

void DRIVERLOG::DrawBar()
{
    int32_t width = 800, height = 600;
    if (manager)
        manager->GetScreenSize(&width, &height);
    // Half the screen width less 200 centres the 400-pixel bar.
    DrawLoadingBar(bar, barFrame, steps, static_cast<float>(width / 2 - 200), 125.0f);
}

namespace
{
// One presented frame: the game camera cleared and pushed, its update around
// `draw`, the raster shown. The 2D state is set up for the game camera (the
// second camera's view would scale the pictures), so the pages draw there.
template <typename Draw> void PresentPage(SCENE *scene, MANAGER *manager, Draw draw)
{
    VnCamera *camera = scene->camera;
    if (!camera)
        return;
    VnRGBA black = {0, 0, 0, 255};
    VnCameraClear(camera, &black, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
    // The pop and the end of the update run only if their push or begin succeeded. If either
    // fails, the drawing is skipped but the cleared raster is still shown.
    if (VnRasterPushContext(camera->frameBuffer))
    {
        if (VnCameraBeginUpdate(camera))
        {
            draw();
            VnCameraEndUpdate(camera);
        }
        VnRasterPopContext();
    }
    HWND window = manager ? manager->window : nullptr;
    if (!VnCameraShowRaster(camera, &window, 0))
        Log("Could not show raster");
}
} // namespace

int32_t DRIVERLOG::ShowLoading(float dt, int32_t n, Loading which)
{
    // Without a scene there is no camera to draw with, so the steps do not move on either. Show
    // sets the scene and must have run before.
    if (!scene)
        return 1;
    AddSteps(n);
    // Capturing by reference is fine here because PresentPage calls the lambda before it returns
    // and does not keep it.
    PresentPage(scene, manager, [&] {
        if (which == Loading::Status)
            DrawStatusPage(dt);
        else if (which == Loading::Job)
            DrawJobSheet(dt);
        else if (otherIndex >= 0 && otherIndex < kLogOthers)
            DrawSpriteAt(others[otherIndex], originX, originY);
        // The loading picture, bar and text come after the page so that they lie on top of it.
        // With no valid other page they are drawn over the cleared screen.
        DrawSpriteAt(loading, originX + 49, originY + 474);
        DrawBar();
        int32_t width = 800, height = 600;
        if (manager)
            manager->GetScreenSize(&width, &height);
        if (which != Loading::Other)
            DisplayText(width / 2, height - 100, "Loading Driver Status", 1, kRed, kTextCentre, -1, 0.0f);
        if (manager)
            manager->DrawCursor();
    });
    return 1;
}

int32_t DRIVERLOG::ShowStatusPage(float dt, int32_t n) { return ShowLoading(dt, n, Loading::Status); }
int32_t DRIVERLOG::ShowJobPage(float dt, int32_t n) { return ShowLoading(dt, n, Loading::Job); }
int32_t DRIVERLOG::ShowPageProgress(float dt, int32_t n) { return ShowLoading(dt, n, Loading::Other); }

int32_t DRIVERLOG::ShowAirMap(float, int32_t n)
{
    if (!scene)
        return 1;
    // These pictures are loaded on first use and not by Show. If one is missing the result is 0,
    // with no frame presented and no steps added.
    if (!LoadPageImage(airmap, "Airmap") || !LoadPageImage(plane, "Plane"))
        return 0;
    AddSteps(n);
    int32_t x = 0, y = 0;
    PlanePosition(steps, &x, &y);
    PresentPage(scene, manager, [&] {
        DrawSpriteAt(airmap, originX, originY);
        DrawSpriteAt(plane, originX + x, originY + y);
    });
    return 1;
}

int32_t DRIVERLOG::ShowInspection(float, int32_t n, int32_t passed)
{
    if (!scene)
        return 1;
    char imageName[16];
    // All six pictures and "Denied" must load before anything is drawn, whatever the outcome, so
    // one missing picture stops the page with 0.
    for (int32_t i = 0; i < kLogInspections; ++i)
    {
        std::snprintf(imageName, sizeof imageName, "Inspect%i", static_cast<int>(i));
        if (!LoadPageImage(inspect[i], imageName))
            return 0;
    }
    if (!LoadPageImage(denied, "Denied"))
        return 0;
    AddSteps(n);
    // Chosen after the steps are added, so the call that reaches step 20 already shows the final
    // picture.
    const int32_t image = InspectionImage(steps, passed);
    PresentPage(scene, manager, [&] {
        // The -1 for a refusal selects the denied picture and is never used as an index.
        DrawSpriteAt(image < 0 ? denied : inspect[image], originX, originY);
        DrawSpriteAt(loading, originX + 49, originY + 474);
        if (const PlayerProfile *p = CurrentProfile())
            DisplayText(originX + 520, originY + 110, p->name, kFont, kBlack, kTextCentre, -1, 0.0f);
    });
    return 1;
}
