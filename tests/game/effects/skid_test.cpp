// Skid marks: strips laid behind skidding wheels on the ground, their
// colours by surface, their fading and their end, strips alike at any frame
// rate, and wheels forgotten with their owner.
#include <set>
#include <vector>

#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/Wheel.h"
#include "tests/game/effects/lights_support.h"

namespace
{
using lighttest::Effects;
using particletest::Place;

class Skid : public Effects
{
  protected:
    void SetUp() override
    {
        Effects::SetUp();
        if (HasFatalFailure())
            return;
        Start();
        marks = TheSkidMarks;
        body = VnFrameCreate();
        wheel = VnFrameCreate();
        VnFrameAddChild(body, wheel);
        Place(body, {0, 0, 0});
        Move(0, 0.5f);
        FillEffectHooks(Hooks());
        ASSERT_EQ(EffectSkidMarksAddWheel(wheel, wheel, &skidding, &surface, &material), 1);
    }
    void TearDown() override
    {
        ParticleDestroyAll();
        if (body)
            VnFrameDestroy(body);
        Effects::TearDown();
    }
    void Move(float x, float y, float z = 0) { Place(wheel, {x, y, z}); }
    // Skids along +x from `from` at `speed` for `seconds` at `rate` frames
    // a second.
    void Drive(float from, float speed, float seconds, int rate, float y = 0.5f)
    {
        const int frames = int(seconds * float(rate) + 0.5f);
        const float dt = 1.0f / float(rate);
        for (int i = 0; i <= frames; ++i)
        {
            Move(from + speed * dt * float(i), y);
            marks->Update(dt);
        }
    }
    int32_t Segments() const { return marks->segments.count; }
    const SkidSegment *Last() const { return marks->segments.data[marks->segments.count - 1]; }

    SkidMarks *marks = nullptr;
    VnFrame *body = nullptr, *wheel = nullptr;
    int32_t skidding = 1, surface = 0, material = 0;
};

TEST_F(Skid, ASkiddingWheelLaysAStripOnTheGround)
{
    marks->Update(0.02f); // armed: nothing yet
    EXPECT_EQ(Segments(), 0);
    Move(0.1f, 0.5f);
    marks->Update(0.02f); // shorter than MinStep: still nothing
    EXPECT_EQ(Segments(), 0);
    Move(0.3f, 0.5f);
    marks->Update(0.02f);
    ASSERT_EQ(Segments(), 1);
    const SkidSegment *g = Last();
    EXPECT_EQ(g->nearColour[3], 164);
    EXPECT_FLOAT_EQ(g->life, 20.0f - 0.02f); // laid, then aged in the same step
    for (const VnV3d &c : g->corners)
        EXPECT_NEAR(c.y, 0.01f, 1e-4f); // on the ground, lifted a little
    EXPECT_NEAR(g->corners[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(g->corners[2].x, 0.25f, 1e-4f);
    EXPECT_NEAR(std::fabs(g->corners[0].z - g->corners[1].z), 0.56f, 1e-4f);
    EXPECT_EQ(marks->wheels.data[0]->Continuing, 1);
    // A pause shorter than MinStep keeps the strip going.
    marks->Update(0.02f);
    EXPECT_EQ(marks->wheels.data[0]->Continuing, 1);
    EXPECT_EQ(marks->capacity, 1);
    EXPECT_EQ(RenderEffects(), 1);
}

TEST_F(Skid, GroundTooFarBelowLaysNothingAndEndsTheStrip)
{
    Drive(0, 5, 0.5f, 60);
    const int32_t laid = Segments();
    ASSERT_GT(laid, 0);
    // 0.6 above the floor: the edge points are 0.3 above it, beyond 0.25.
    Drive(2.5f, 5, 0.2f, 60, 0.6f);
    EXPECT_EQ(Segments(), laid);
    EXPECT_EQ(marks->wheels.data[0]->Continuing, 0);
    // Back down it starts a new strip, also with the ground just 0.25 below
    // (a tyre of radius 0.55 at rest).
    Drive(3.5f, 5, 0.2f, 60, 0.55f);
    EXPECT_GT(Segments(), laid);
}

TEST_F(Skid, MarksFadeOverTheirLastFiveSecondsAndGoAfterTwenty)
{
    Drive(0, 5, 0.1f, 60);
    ASSERT_GT(Segments(), 0);
    skidding = 0;
    const int32_t laid = Segments();
    marks->segments.data[laid - 1]->life = 20.0f;
    marks->Update(17.0f);
    ASSERT_EQ(Segments(), laid);
    EXPECT_EQ(Last()->nearColour[3], 98);
    EXPECT_EQ(Last()->farColour[3], 98);
    marks->Update(3.0f);
    EXPECT_EQ(Segments(), 0);
}

TEST_F(Skid, TheColourComesFromTheSurface)
{
    struct Case
    {
        int32_t surface;
        uint8_t rgb[3];
    } cases[] = {{0, {0, 0, 0}}, {7, {0, 0, 0}}, {4, {98, 57, 18}}, {2, {0, 0, 0}}};
    float x = 0;
    for (const Case &c : cases)
    {
        surface = c.surface;
        skidding = 0;
        marks->Update(0.02f);
        skidding = 1;
        Drive(x, 5, 0.2f, 60);
        x += 2.0f;
        ASSERT_GT(Segments(), 0) << c.surface;
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(Last()->farColour[k], c.rgb[k]) << c.surface;
            EXPECT_EQ(Last()->nearColour[k], c.rgb[k]) << c.surface;
        }
        EXPECT_EQ(Last()->farColour[3], 164);
    }
}

TEST_F(Skid, FarFromTheCameraNothingIsLaid)
{
    Place(camera, {0, 5, 60});
    Drive(0, 5, 0.5f, 60);
    EXPECT_EQ(Segments(), 0);
}

TEST_F(Skid, StripsComeOutAlikeAtAnyFrameRate)
{
    std::vector<int32_t> counts;
    for (int rate : {30, 60, 120, 144})
    {
        marks->Clear();
        skidding = 0;
        marks->Update(0.01f);
        skidding = 1;
        Drive(-5, 10, 1.0f, rate); // 10 m at 10 m/s
        counts.push_back(Segments());
    }
    for (size_t i = 1; i < counts.size(); ++i)
        EXPECT_NEAR(counts[i], counts[0], 1) << i;
    EXPECT_NEAR(counts[0], 40, 1);
}

TEST_F(Skid, PastTheIndexRangeTheOldestMarkMakesRoom)
{
    for (int i = 0; i < kParticleMaxLive; ++i)
    {
        SkidSegment *g = new SkidSegment();
        *g = {};
        g->life = 20.0f - 0.001f * float(i % 1000);
        marks->segments.Add(g);
    }
    const std::vector<const SkidSegment *> before(marks->segments.data,
                                                  marks->segments.data + Segments());
    const std::set<const SkidSegment *> old(before.begin(), before.end());
    Drive(0, 5, 0.2f, 60);
    ASSERT_EQ(Segments(), kParticleMaxLive);
    size_t laid = 0;
    for (int32_t i = 0; i < Segments(); ++i)
        laid += old.count(marks->segments.data[i]) ? 0 : 1;
    ASSERT_GT(laid, 0u);
    // As many of the oldest went as were laid; the rest kept their order.
    EXPECT_EQ(marks->segments.data[0], before[laid]);
    EXPECT_EQ(Last()->farColour[3], 164); // the newest is the strip just laid
    EXPECT_EQ(marks->capacity, kParticleMaxLive);
}

TEST_F(Skid, AWheelGoesWithItsOwner)
{
    EffectsForgetOwner(body);
    EXPECT_EQ(marks->wheels.count, 0);
    // The key it registered with serves too.
    ASSERT_EQ(SkidMarksAddWheel(wheel, wheel, &skidding, &surface, &material), 1);
    EffectsForgetOwner(wheel);
    EXPECT_EQ(marks->wheels.count, 0);
    EXPECT_EQ(SkidMarksAddWheel(nullptr, nullptr, &skidding, &surface, &material), 0);
}

TEST_F(Skid, AWheelTakesItsMarksWithIt)
{
    // A vehicle's wheel freed before its model (a trailer rebuilding its
    // wheels, or going) leaves no skid wheel on a frame about to be freed.
    {
        WHEEL w(nullptr);
        w.Frame = wheel;
    }
    EXPECT_EQ(marks->wheels.count, 0);
}
} // namespace
