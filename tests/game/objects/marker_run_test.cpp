// One run along the generated town's third street (the lane z = 213,
// driving +x) through the markers, a stopper, a link and the lift as a game
// mode meets them: a recording mode (the base game mode, its report
// operations logging their arguments and answering the event box 0, 0,
// then 1) with the mode-called loaders run on a level folder the test
// writes (and the generated clue and lift), and a stand-in rig with a
// trailer moved at 1/30 s. Repeated lines are counted.
#include <gtest/gtest.h>

#include <memory>

#include "modes/GameMode.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/ClueTrigger.h"
#include "objects/triggers/DriveTrigger.h"
#include "objects/triggers/Elevator.h"
#include "objects/triggers/EventTrigger.h"
#include "objects/triggers/KillTrigger.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "tests/game/objects/marker_test_support.h"
#include "vnsdk/src/baframe.h"

namespace
{
using markertest::StandIn;

class RecordingMode : public GAMEMODE
{
  public:
    RecordingMode() : GAMEMODE(g_manager, 0, kModeActive) {}
    std::vector<std::string> calls;
    int32_t eventAnswers[3] = {0, 0, 1};
    int32_t asked = 0;

    void Record(const std::string &line)
    {
        if (!calls.empty() && calls.back().rfind(line, 0) == 0)
        {
            const size_t x = calls.back().rfind(" x");
            const int n = x == std::string::npos || x < line.size() ? 1 : std::stoi(calls.back().substr(x + 2));
            calls.back() = line + " x" + std::to_string(n + 1);
            return;
        }
        calls.push_back(line);
    }
    int32_t OnTrigger(float dt, int32_t entered, int32_t kind, int32_t id) override
    {
        char line[96];
        std::snprintf(line, sizeof line, "OnTrigger %.4f %d %d %d", double(dt), entered, kind, id);
        Record(line);
        return 1;
    }
    int32_t OnEventTrigger(int32_t index) override
    {
        Record("OnEventTrigger " + std::to_string(index));
        return asked < 3 ? eventAnswers[asked++] : 1;
    }
    int32_t SetArea(float dt, int32_t area) override
    {
        char line[64];
        std::snprintf(line, sizeof line, "SetArea %.4f %d", double(dt), area);
        Record(line);
        return 1;
    }
};

constexpr float kLane = 213.0f;

class MarkerRun : public triggertest::TriggerLevel
{
  protected:
    void TearDown() override
    {
        SetCurrentView(nullptr);
        if (rig)
            static_cast<SEMI *>(rig->vehicle)->Trailer = nullptr;
        rig.reset();
        trailer.reset();
        if (mode)
            mode->scene = nullptr; // the fixture's
        delete mode;
        mode = nullptr;
        ResetModeLoaders();
        TriggerLevel::TearDown();
    }
    void Put(const std::string &relative, float x, float heading = 90.0f)
    {
        ASSERT_TRUE(qvdata::WritePlacementClump(tree, "Run/" + relative,
                                                qvdata::PlacementMatrix(x, Ground(x, kLane), kLane, heading)));
    }
    void BuildRig()
    {
        const float half[3] = {1.0f, 1.75f, 4.0f};
        rig = std::make_unique<StandIn>(&scene, true, kObjectSemi, half,
                                        std::vector<std::array<float, 3>>{{0.95f, -1.2f, 3.0f},
                                                                          {-0.95f, -1.2f, 3.0f},
                                                                          {0.95f, -1.2f, -3.0f},
                                                                          {-0.95f, -1.2f, -3.0f}},
                                        qvdata::kTractorWheelRadius);
        const float trailerHalf[3] = {1.2f, 1.5f, 6.0f};
        trailer = std::make_unique<StandIn>(&scene, false, kObjectTrailer, trailerHalf,
                                            std::vector<std::array<float, 3>>{{1.0f, -1.2f, 0.65f},
                                                                              {-1.0f, -1.2f, 0.65f},
                                                                              {1.0f, -1.2f, -0.65f},
                                                                              {-1.0f, -1.2f, -0.65f}},
                                            qvdata::kTractorWheelRadius);
        auto *semi = static_cast<SEMI *>(rig->vehicle);
        semi->Trailer = reinterpret_cast<TRAILER *>(trailer->vehicle);
        semi->Hitched = 1;
        SetTrailerWheelReader(triggertest::StandInTrailerWheel);
        mode->playerVehicle = semi;
    }
    // The rig's front axle frame at x, the trailer 9.6 behind; one frame.
    void At(float x, float mph)
    {
        rig->Place(x, Ground(x, kLane) + 1.2f, kLane, 90.0f);
        trailer->Place(x - 9.6f, Ground(x - 9.6f, kLane) + 1.2f, kLane, 90.0f);
        rig->vehicle->Drivetrain->MPH = mph;
        Frame();
    }
    void Drive(float to, float speed)
    {
        const float from = VnFrameGetMatrix(rig->root)->pos.x;
        const int frames = int(std::ceil(std::fabs(to - from) / (speed / 30.0f)));
        for (int f = 1; f <= frames; ++f)
            At(from + (to - from) * float(f) / float(frames), speed * 2.237f);
    }
    RecordingMode *mode = nullptr;
    std::unique_ptr<StandIn> rig, trailer;
};

TEST_F(MarkerRun, TheRigMeetsTheMarkersTheStopperTheLinkAndTheLiftInTurn)
{
    Put("Objects/DTriggers/DTrigger0.dff", 40);
    Put("Objects/Events/Event0.dff", 70);
    Put("Objects/Special/CrossA0.dff", 100);
    Put("Objects/Special/CrossB0.dff", 130);
    Put("Objects/Special/CrossC0.dff", 160);
    Put("Objects/Rails/Stopper0.dff", 230); // the bay x 215..245, the arms at its far end
    ASSERT_TRUE(qvdata::WriteTriggerBox(tree, "Run/Objects/Links/Level1.dff", 270, Ground(270, 216), 216, 90));
    ASSERT_TRUE(qvdata::WritePlacementClump(tree, "Run/Objects/Links/Start1.dff",
                                            qvdata::PlacementMatrix(262, Ground(262, 219), 219, 270)));
    const std::string run = root + "Run\\";

    FillModeLoaders();
    CreateScene(level);
    mode = new RecordingMode();
    mode->scene = &scene;
    SetCurrentView(mode);
    ModeLoaders &loaders = GetModeLoaders();
    EXPECT_EQ(loaders.createDriveTriggers(&scene, run.c_str()), 1);
    EXPECT_EQ(loaders.createEventTriggers(&scene, run.c_str()), 1);
    EXPECT_EQ(loaders.createKillTriggers(&scene, run.c_str()), 1);
    EXPECT_EQ(loaders.createClueTriggers(&scene, 3), 1);
    EXPECT_EQ(loaders.createRailTriggers(&scene, run.c_str(), 1, 0), 1);
    EXPECT_EQ(loaders.createLinkTriggers(&scene, run.c_str()), 1);
    EXPECT_EQ(loaders.createElevators(&scene, level.c_str()), 1);
    ASSERT_NE(DRIVETRIGGER::Store().Fetch(0), nullptr) << ReadLog();
    ASSERT_NE(CLUETRIGGER::Current, nullptr) << ReadLog();
    ASSERT_NE(RAILTRIGGER::Store().Fetch(0), nullptr) << ReadLog();
    ASSERT_NE(ELEVATOR::Current, nullptr) << ReadLog();
    DRIVETRIGGER::Store().Fetch(0)->SetActive(1);
    CLUETRIGGER::Current->SetActive(1);
    RAILTRIGGER *rail = RAILTRIGGER::Store().Fetch(0);
    rail->SetActive(1);
    BuildRig();

    At(20.0f, 0.0f);
    Drive(232.0f, 10.0f); // the markers, then into the stopper's bay
    for (int f = 0; f < 3; ++f)
        At(232.0f, 0.0f);
    mode->Record("stop mode");
    rail->stopMode = 1;
    rail->SetActive(1);
    At(232.0f, 0.6f);
    for (int f = 0; f < 3; ++f)
        At(232.0f, 0.4f);
    Drive(250.0f, 5.0f); // off the bay: the stop stays latched
    rail->SetActive(0);
    mode->Record("link on");
    LINKTRIGGER::SetActiveForLevel(1, 1);
    Drive(290.0f, 10.0f);

    ELEVATOR *lift = ELEVATOR::Current;
    const float start = VnFrameGetMatrix(lift->frame)->pos.y;
    for (int leg = 0; leg < 2; ++leg)
    {
        lift->StartElevator();
        for (int f = 0; f < 116; ++f)
        {
            lift->Update(0.5f);
            if (f == 57)
            {
                char line[64];
                std::snprintf(line, sizeof line, "lift %.2f", double(VnFrameGetMatrix(lift->frame)->pos.y - start));
                mode->Record(line);
            }
        }
        char line[64];
        std::snprintf(line, sizeof line, "lift %.2f moving %u", double(VnFrameGetMatrix(lift->frame)->pos.y - start),
                      lift->moving);
        mode->Record(line);
    }

    const std::string dt = "0.0333";
    const std::vector<std::string> expected = {
        "OnTrigger " + dt + " 1 0 8",
        "OnEventTrigger 0 x3",
        "OnTrigger " + dt + " 1 0 666",
        "OnTrigger " + dt + " 1 0 667",
        "OnTrigger " + dt + " 1 0 668",
        "OnTrigger " + dt + " 1 0 1003",
        // The rear wheels enter the bay when the frame is at 218, a third
        // of a metre a frame; the frame stops at 232 for three frames.
        "OnTrigger " + dt + " 1 0 0 x46",
        "stop mode",
        // Still rolling at 0.6 mph: nothing; then three frames at 0.4 and
        // the drive off, a sixth of a metre a frame, until the truck's nose
        // meets the arms at 244.9; then its nose and the trailer touch them.
        "OnTrigger " + dt + " 1 0 0 x56",
        "OnTrigger " + dt + " 1 1 0 x55",
        "link on",
        // The truck's box meets the link's (x 269.5..270.5) for 9 metres.
        "SetArea " + dt + " 1 x27",
        "lift 29.00",
        "lift 57.00 moving 0",
        "lift 28.00",
        "lift 0.00 moving 0",
    };
    EXPECT_EQ(mode->calls, expected) << ReadLog();
    const VnMatrix *arrival = LINKTRIGGER::GetArrivalMatrix(1);
    ASSERT_NE(arrival, nullptr);
    EXPECT_NEAR(arrival->pos.x, 262.0f, 0.001f);
    EXPECT_NEAR(arrival->pos.z, 219.0f, 0.001f);

    // The scene takes every trigger with it: no store or pointer names one.
    static_cast<SEMI *>(rig->vehicle)->Trailer = nullptr;
    rig.reset();
    trailer.reset();
    mode->playerVehicle = nullptr;
    scene.Destroy();
    EXPECT_EQ(DRIVETRIGGER::Store().Count(), 0);
    EXPECT_EQ(EVENTTRIGGER::Store().Count(), 0);
    EXPECT_EQ(KILLTRIGGER::Store().Count(), 0);
    EXPECT_EQ(RAILTRIGGER::Store().Fetch(0), nullptr);
    EXPECT_EQ(LINKTRIGGER::GetArrivalMatrix(1), nullptr);
    EXPECT_EQ(CLUETRIGGER::Current, nullptr);
    EXPECT_EQ(ELEVATOR::Current, nullptr);
}
} // namespace
