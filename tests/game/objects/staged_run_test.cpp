// A recorded run along the parade street of the generated town with the
// staged people: the stand-in truck rolls past hooker 0 (switched on) at
// 5 mph, creeps back to stop beside her at 0.5 mph, the camera loses the
// crowds and finds them twice, and the truck runs under the two left-A
// balconies at 20 mph within a second. What each frame brought is noted
// and the notes equal the expected list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/people/Crowd.h"
#include "objects/people/Whore.h"
#include "objects/props/Balcony.h"
#include "tests/game/objects/staged_test_support.h"
#include "tools/qvdata/qvdata.h"

namespace
{
using stagedtest::Bursts;
using stagedtest::StagedLevel;

constexpr float kStep = 0.1f, kMphToUnits = 0.44704f, kKerbLane = 66.0f;

class StagedRun : public StagedLevel
{
  protected:
    void SetUp() override
    {
        StagedLevel::SetUp();
        RegisterObjectLoaders();
    }
    BALCONY *Named(const std::string &file) const
    {
        for (BALCONY *b : All<BALCONY>())
            if (std::string(b->name).find(file) != std::string::npos)
                return b;
        return nullptr;
    }
    // The truck in the kerb lane heading east, its frame 1.0 over the street.
    void TruckAt(float x, float mph) { Rig(x, qvdata::GroundHeight(x, kKerbLane) + 1.0f, kKerbLane, mph, 90.0f); }
    // One frame: everything updated, then what changed noted.
    void Frame()
    {
        UpdateObjects(kStep);
        for (size_t i = seenCalls; i < staged.calls.size(); ++i)
            notes.push_back(staged.calls[i]);
        seenCalls = staged.calls.size();
        if (sounds->IsPlaying(staged.hormone) && staged.hormone->frame == WHORE::Family().data[0]->frame)
        {
            notes.push_back("hormone at hooker 0");
            sounds->Stop(staged.hormone);
        }
        if (sounds->IsPlaying(staged.band))
        {
            notes.push_back(staged.band->frame == band->frame ? "band plays at the band" : "band plays elsewhere");
            sounds->Stop(staged.band);
        }
        for (const char *name : {"LBalcA1", "LBalcA2"})
        {
            BALCONY *b = Named(name);
            const int32_t state = b->falling ? 1 : b->wrecked ? 2 : 0;
            int32_t &was = name[6] == '1' ? firstState : secondState;
            if (state != was)
                notes.push_back(std::string(name) + (state == 1 ? " falls" : " wrecked"));
            was = state;
        }
        for (size_t i = seenBursts; i < Bursts().size(); ++i)
            notes.push_back("debris " + std::to_string(Bursts()[i].kind));
        seenBursts = Bursts().size();
    }
    // From x to `to` at the speed (backwards when negative), a frame at a time.
    void Drive(float from, float to, float mph)
    {
        const float step = std::fabs(mph) * kMphToUnits * kStep * (to > from ? 1.0f : -1.0f);
        for (float x = from; step > 0 ? x < to : x > to; x += step)
        {
            TruckAt(x, mph);
            Frame();
        }
    }

    std::vector<std::string> notes;
    size_t seenCalls = 0, seenBursts = 0;
    int32_t firstState = 0, secondState = 0;
    CROWD *band = nullptr;
};

TEST_F(StagedRun, HookerCrowdsAndBalconiesAlongTheParadeStreet)
{
    ASSERT_EQ(CreateWHOREs(&scene, level.c_str()), 1);
    ASSERT_EQ(CreateCROWDs(&scene, objects.c_str()), 1);
    ASSERT_EQ(CreateBalconies(&scene, objects.c_str()), 1);
    ASSERT_GT(WhoreCount(), 0);
    WHORE::Family().data[0]->EnableWhore(1);
    for (int32_t i = 0; i < CROWD::Family().count; ++i)
        if (CROWD::Family().data[i]->IsBand())
            band = CROWD::Family().data[i];
    ASSERT_NE(band, nullptr);
    ASSERT_NE(Named("LBalcA1"), nullptr);
    ASSERT_NE(Named("LBalcA2"), nullptr);

    // Past her at 5 mph, then back at half a mile an hour to stop beside her.
    Drive(126.0f, 142.0f, 5.0f);
    Drive(142.0f, 136.0f, -0.5f);
    notes.push_back("--");
    // The crowds lost and found, twice.
    for (int round = 0; round < 2; ++round)
    {
        LookAway();
        Frame();
        LookAt(144.0f, 100.0f);
        Frame();
    }
    notes.push_back("--");
    // Under LBalcA1 and LBalcA2 at 20 mph, then standing until the falls end.
    const float before = float(profile.hits);
    Drive(156.0f, 165.0f, 20.0f);
    for (int i = 0; i < 20; ++i)
        Frame();

    const std::vector<std::string> expected = {
        "OnTrigger 1 0 0", "hormone at hooker 0", "--",
        "band plays at the band", "band plays at the band", "--",
        "LBalcA1 falls", "debris 35", "LBalcA2 falls", "debris 35", "LBalcA1 wrecked", "LBalcA2 wrecked",
    };
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(float(profile.hits) - before, 2.0f);
    EXPECT_EQ(profile.rewardHits, 0);
    EXPECT_EQ(WHORE::Family().data[0]->unpaid, 0);
}
} // namespace
