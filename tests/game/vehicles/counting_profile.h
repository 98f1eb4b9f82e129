// A player profile that counts what the vehicles add to it: the wrecks and
// hits, and the reward counter the parked police watch.
#pragma once

#include "framework/Hooks.h"

class CountingProfile : public FlowProfile
{
  public:
    int32_t CareerKind() const override { return 0; }
    int32_t StoryVideoSeen(int32_t) const override { return 0; }
    void SetCareerKind(int32_t) override {}
    void SetNewspaperChoice(int32_t) override {}
    void SetJailed(int32_t) override {}
    int32_t Save() override { return 1; }
    int32_t NewspaperChoice() const override { return newspaper; }
    void AddHits(int32_t n) override { hits += n; }
    void AddRewardHits(int32_t n) override { rewardHits += n; }
    int32_t RewardHits() const override { return rewardHits; }
    int32_t newspaper = 0, hits = 0, rewardHits = 0;
};
