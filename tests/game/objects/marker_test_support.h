// The fixture of the markers, stoppers, links and the lift: the triggers'
// fixture with a view that also records the event asks (answering from a
// script) and the links' area reports, and helpers that write fixture
// level folders with the generator's writers.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tests/game/objects/trigger_test_support.h"

namespace markertest
{
using triggertest::StandIn;

class MarkerView : public triggertest::RecordingView
{
  public:
    // The answers to the event asks in turn; 0 once they run out.
    std::deque<int32_t> eventAnswers;

    int32_t OnEventTrigger(int32_t index) override
    {
        Record("OnEventTrigger " + std::to_string(index));
        if (eventAnswers.empty())
            return 0;
        const int32_t answer = eventAnswers.front();
        eventAnswers.pop_front();
        return answer;
    }
    int32_t SetArea(float dt, int32_t area) override
    {
        lastDt = dt;
        Record("SetArea " + std::to_string(area));
        return 1;
    }
};

class MarkerLevel : public triggertest::TriggerLevel
{
  protected:
    void SetUp() override
    {
        TriggerLevel::SetUp();
        SetCurrentView(&markers);
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        vehicles.clear();
        TriggerLevel::TearDown();
    }
    // A stand-in of the type with the wheels (vehicle space), as the player.
    StandIn *Player(int32_t typeCode, const std::vector<std::array<float, 3>> &wheels,
                    const float half[3] = kTruckHalf)
    {
        vehicles.push_back(std::make_unique<StandIn>(&scene, typeCode == kObjectSemi, typeCode, half, wheels,
                                                     qvdata::kTractorWheelRadius));
        markers.player = vehicles.back()->vehicle;
        return vehicles.back().get();
    }
    // A truck of four wheels 1.2 below its frame, its box 2 x 3.5 x 8.
    StandIn *Truck()
    {
        return Player(kObjectSemi,
                      {{0.95f, -1.2f, 3.0f}, {-0.95f, -1.2f, 3.0f}, {0.95f, -1.2f, -3.0f}, {-0.95f, -1.2f, -3.0f}});
    }
    // A placement file of the fixture tree.
    void Place(const std::string &relative, float x, float z, float heading = 0.0f)
    {
        ASSERT_TRUE(qvdata::WritePlacementClump(tree, relative, qvdata::PlacementMatrix(x, 0.0f, z, heading)))
            << tree.error;
    }
    // The fixture's own models folder (for files a test leaves out).
    void OwnModels()
    {
        ASSERT_TRUE(qvdata::WriteMarkerModels(tree, "Models")) << tree.error;
        ASSERT_TRUE(qvdata::WriteDropMarker(tree, "Models")) << tree.error;
        std::snprintf(manager->modelsFolder, kManagerFolder, "%sModels", root.c_str());
    }
    std::vector<std::string> Calls() const { return markers.calls; }

    static constexpr float kTruckHalf[3] = {1.0f, 1.75f, 4.0f};
    MarkerView markers;
    std::vector<std::unique_ptr<StandIn>> vehicles;
};
} // namespace markertest
