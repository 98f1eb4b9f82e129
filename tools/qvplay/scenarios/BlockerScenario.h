// The scenario "blocker": the stand-in first mode of the vehicle scenarios
// with the town's two mobile road blockers of Objects/CopBlockers (start
// points CopPointB0 and CopPointB1, both sliding toward CopTarget, the
// police car's model) and the tractor driving east along its lane at 18 mph
// in 1/30 s frames of 0.01 s ticks. Each blocker slides when it is in view
// with the truck within 30 of its start; the end of each slide is printed
// against 80% of the way to the target. The truck shoves the blocker left in
// its lane aside ("wasHit 1"), drives on 40 past the target, and Remove
// takes both out. It fails on a missed expectation, a NaN and a physics-kit
// message.
#pragma once

#include <cstdint>

#include "tools/qvplay/scenarios/ScenarioSupport.h"

class MANAGER;
class MOBILEBLOCKER;

class BlockerScenario : public VehicleScenario
{
  public:
    BlockerScenario(MANAGER *manager, int argc, char **argv);
    ~BlockerScenario() override;

    int32_t OnActivate() override;
    // Lets the blockers go, then the tractor and the scene.
    int32_t OnDeactivate() override;
    int32_t Update(float dt) override;

  private:
    void ChaseCamera();
    void Watch();
    void Finish();
    MOBILEBLOCKER *blockers[2] = {};
    int32_t slideSeen[2] = {}, doneSeen[2] = {}, hitSeen[2] = {};
    float time = 0, accumulator = 0, laneZ = 0, targetX = 0;
};

InteractionMode *CreateBlockerScenario(MANAGER *manager, int argc, char **argv);
