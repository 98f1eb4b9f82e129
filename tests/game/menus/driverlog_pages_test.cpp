// Every page of the driver's log book drawn in the real program on a
// generated tree, for profiles built here: the loading pages as the frames
// they present, the log's own pages as its Render draws them. Pixels are
// looked at where the bar, the texts, the plane and the inspection pictures
// lie; with QV_LOG_SHOTS=<folder> each page is also written there as
// log-<name>.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "menus/DriverLog.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"
#include "tests/tools/frontend_run.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/png/vtpng.h"

namespace
{
using frontendrun::ProgramRun;

struct Frame
{
    std::string name;
    int32_t width = 0, height = 0;
    std::vector<VnRGBA> pixels;
    const VnRGBA &At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Whether some pixel of the box passes the test.
    bool Any(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const std::function<bool(const VnRGBA &)> &test) const
    {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                if (test(At(x, y)))
                    return true;
        return false;
    }
};

bool Red(const VnRGBA &p) { return p.red > 180 && p.green < 70 && p.blue < 70; }
bool Black(const VnRGBA &p) { return p.red < 50 && p.green < 50 && p.blue < 50; }
bool Grey(const VnRGBA &p) { return std::abs(p.red - 128) < 20 && std::abs(p.green - 128) < 20 && p.blue < 150 && p.blue > 100; }
bool White(const VnRGBA &p) { return p.red > 230 && p.green > 230 && p.blue > 230; }
bool Green(const VnRGBA &p) { return p.red < 70 && p.green > 130 && p.blue < 70; }

// The game camera's raster as the page presented it.
Frame Grab(const std::string &name)
{
    Frame f;
    f.name = name;
    SCENE *scene = ExistingMenuScene();
    VnRaster *raster = scene && scene->camera ? scene->camera->frameBuffer : nullptr;
    if (!raster)
        return f;
    VnImage *image = VnImageCreate(VnRasterGetWidth(raster), VnRasterGetHeight(raster), 32);
    if (image && VnImageAllocatePixels(image) && VnImageSetFromRaster(image, raster))
    {
        f.width = image->width;
        f.height = image->height;
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.width; ++x)
                f.pixels.push_back(reinterpret_cast<const VnRGBA *>(image->pixels + y * image->stride)[x]);
        if (const char *folder = std::getenv("QV_LOG_SHOTS"))
            VtPNGImageWrite(image, (std::string(folder) + "/log-" + name + ".png").c_str());
    }
    if (image)
        VnImageDestroy(image);
    return f;
}

// The log's own page as its Render draws it, shown as one frame.
void RenderLog()
{
    SCENE *scene = ExistingMenuScene();
    auto *log = static_cast<DRIVERLOG *>(g_driverLog);
    VnCamera *camera = scene->camera;
    log->PreRender(0.0f);
    if (VnRasterPushContext(camera->frameBuffer))
    {
        log->Render(0.0f);
        VnRasterPopContext();
    }
}

TEST(QvDriverLogPages, EveryPageDrawnForProfilesBuiltInCode)
{
    ProgramRun run("qv_log_pages");
    ASSERT_TRUE(run.tree.ok) << run.tree.tree.error;
    std::vector<Frame> frames;
    PlayerProfile profile;
    run.Wait(8);
    run.Key(28);
    run.Wait(4);
    run.Key(28);
    run.WaitFor("STARTMENU");
    run.Wait(4);
    run.Do([&] {
        std::snprintf(profile.name, sizeof profile.name, "%s", "ANN");
        profile.unpaidBusts = 4;
        profile.busts = 10;
        profile.money = 600;
        profile.newspaper = 0;
        profile.job = 0;
        profile.routeOffers[0] = profile.routeOffers[1] = 1;
        for (int32_t i = 0; i < kProfileTimes; ++i)
            profile.routeTimes[i] = profile.haulTimes[i] = 1200.0f;
        profile.otherPages[0] = 1;
        SetCurrentProfile(&profile);
        SCENE *scene = ExistingMenuScene();
        DriverLogShow(g_driverLog, 1, scene, 1, 0, 0, 1, -1);
        DriverLogShowStatusPage(g_driverLog, 0.0f, 0);
        frames.push_back(Grab("status"));
        DriverLogShowJobPage(g_driverLog, 0.0f, 7);
        frames.push_back(Grab("routes"));
        profile.newspaper = -1;
        profile.job = -1;
        DriverLogShowJobPage(g_driverLog, 0.0f, 13);
        frames.push_back(Grab("hauls"));
        profile.newspaper = 1;
        profile.job = 0;
        DriverLogShowJobPage(g_driverLog, 0.0f, 0);
        frames.push_back(Grab("story"));
        DriverLogShow(g_driverLog, 1, scene, 1, 0, 0, 0, 0);
        DriverLogShowPageProgress(g_driverLog, 0.0f, 20);
        frames.push_back(Grab("other"));
        DriverLogShow(g_driverLog, 1, scene, 3, 0, 0, 0, -1);
        DriverLogShowAirMap(g_driverLog, 0.0f, 10);
        frames.push_back(Grab("airmap"));
        DriverLogShow(g_driverLog, 1, scene, 1, 0, 0, 0, -1);
        DriverLogShowInspection(g_driverLog, 0.0f, 20, 1);
        frames.push_back(Grab("inspection"));
        DriverLogShow(g_driverLog, 1, scene, 1, 0, 0, 0, -1);
        DriverLogShowInspection(g_driverLog, 0.0f, 20, 0);
        frames.push_back(Grab("denied"));
        DriverLogShow(g_driverLog, 1, scene, 1, 0, 1, 0, -1);
        RenderLog();
        frames.push_back(Grab("map"));
        profile.newspaper = 1;
        profile.job = 3;
        profile.unpaidBusts = 0;
        DriverLogShowStatusPage(g_driverLog, 0.0f, 0);
        frames.push_back(Grab("status-story"));
        DriverLogShow(g_driverLog, 0, scene, 0, 0, 0, 0, -1);
        DriverLogRelease(g_driverLog);
        SetCurrentProfile(nullptr);
    });
    run.Keys({1, 1}); // EXIT
    const int code = run.Start();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(frames.size(), 10u);
    for (const Frame &f : frames)
        ASSERT_EQ(f.width, 800) << f.name;
    const Frame &status = frames[0], &routes = frames[1], &hauls = frames[2], &airmap = frames[5],
                &passed = frames[6], &denied = frames[7], &map = frames[8];
    // "Probation" in red beside the licence caption; no bar at 0 steps.
    EXPECT_TRUE(status.Any(500, 210, 600, 240, Red));
    EXPECT_FALSE(status.Any(200, 456, 600, 474, Red));
    // 7 steps: 140 pixels of bar from x 200 on rows 455-475; row 0 black, row 1 grey.
    EXPECT_TRUE(Red(routes.At(210, 465)));
    EXPECT_TRUE(Red(routes.At(335, 465)));
    EXPECT_FALSE(Red(routes.At(345, 465)));
    EXPECT_TRUE(routes.Any(410, 229, 470, 250, Black));
    EXPECT_TRUE(routes.Any(96, 262, 300, 283, Grey));
    // 20 steps: the whole bar; every hauls row grey.
    EXPECT_TRUE(Red(hauls.At(595, 465)));
    EXPECT_TRUE(hauls.Any(100, 358, 300, 380, Grey));
    EXPECT_FALSE(hauls.Any(100, 210, 400, 230, Black));
    // The plane at (285, 262) after 10 steps.
    EXPECT_TRUE(White(airmap.At(285 + 24, 262 + 20)));
    // Passed: the fifth check ticked; denied: it is not.
    EXPECT_TRUE(Green(passed.At(476, 416)));
    EXPECT_FALSE(Green(denied.At(476, 416)));
    EXPECT_TRUE(denied.Any(250, 420, 550, 470, Red));
    // "Stromboli Brothers" centred at x 119 stays inside 0-238; "Jeopardy" is black.
    const Frame &story = frames[9];
    EXPECT_TRUE(story.Any(20, 270, 119, 290, Black));
    EXPECT_FALSE(story.Any(0, 270, 2, 290, Black));
    EXPECT_FALSE(story.Any(232, 270, 239, 290, Black)); // before the job text
    EXPECT_TRUE(story.Any(500, 210, 600, 240, Black));
    EXPECT_FALSE(story.Any(500, 210, 600, 240, Red));
    // The map page: the town map's highway at (66, 84) + its frame.
    EXPECT_TRUE(map.Any(66, 84, 546, 484, [](const VnRGBA &p) { return p.red > 200 && p.green > 150 && p.blue < 90; }));
}
} // namespace
