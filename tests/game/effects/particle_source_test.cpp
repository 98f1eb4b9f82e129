// The continuous sources, the owners' forgetting, and the exhaust and tyre
// smoke kinds.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/ExhaustParticle.h"
#include "tests/game/effects/particle_support.h"

namespace
{
using particletest::CountingKind;
using particletest::Particles;
using particletest::PlayerView;
using particletest::Place;

TEST_F(Particles, ABloodSourceRunsOutAfterFiftyPeriodsOrWhenItsOwnerSaysSo)
{
    // The counter takes the place of kind 32, so the source's emissions are counted and no real
    // blood is thrown.
    CountingKind *blood = Count(32);
    for (int aliveWord : {1, 0})
    {
        // The source keeps the address of this word, so it is static and stays valid after the
        // loop body ends.
        static int32_t alive;
        alive = 1;
        ParticleSource *s = Attached(32);
        s->life = 10.0f;
        s->alive = &alive;
        int periods = 0;
        // The limit of 100 stops the loop if a source never ends. A life of 10 s lasting about 50
        // periods makes a period 0.2 s.
        while (AttachedSources.count > 0 && periods < 100)
        {
            // The word changes after three full periods, so a 0 is met in the fourth, which
            // removes the source: the count is 4. Writing 1 leaves it to run out.
            if (periods == 3)
                alive = aliveWord;
            OnePeriod();
            ++periods;
        }
        if (aliveWord)
            EXPECT_NEAR(periods, 50, 1);
        else
            EXPECT_EQ(periods, 4);
    }
    EXPECT_GT(blood->emits, 50);
    EXPECT_FLOAT_EQ(blood->lastScale, 1.0f);
}

TEST_F(Particles, RunOverBloodFollowsThePlayersMotionAndEndsWithoutItsWord)
{
    CountingKind *blood = Count(32);
    PlayerView view;
    OBJECT *vehicle = reinterpret_cast<OBJECT *>(&view); // only compared with null
    view.vehicle = vehicle;
    view.velocity[2] = 10.0f;
    SetCurrentView(&view);
    static int32_t alive = 0;
    ParticleSource *s = Attached(48);
    s->life = 10.0f;
    s->alive = &alive;
    OnePeriod();
    // The word is 0 and the source emits all the same, unlike type 32, which ends on 0. Type 48
    // needs the pointer itself, as the null below shows. It throws kind 32, and the speed of 10
    // gives the scale 2.
    EXPECT_FLOAT_EQ(blood->lastScale, 2.0f);
    // The direction is the unit motion along z with 0.35 added upwards, brought back to unit
    // length: 0.35 / 1.059 is about 0.33.
    EXPECT_NEAR(s->direction.y, 0.35f / std::sqrt(1.0f + 0.35f * 0.35f), 1e-5f);
    // Without its alive word it has nothing to watch.
    s->alive = nullptr;
    const int before = blood->emits;
    OnePeriod();
    EXPECT_EQ(AttachedSources.count, 0);
    EXPECT_EQ(blood->emits, before);
}

TEST_F(Particles, SourcesTurnIntoTheirEmissions)
{
    static int32_t on = 1, off = 0;
    static float amount = 35.0f;
    struct Case
    {
        const char *what;
        bool fixed;
        int type;
        // The range is open at its end: a source 99 away still emits, one at exactly 100 does not.
        float rangeX;
        const int32_t *switchA, *alive, *switchB;
        float value;
        int kindB;
        int kind;     // the kind watched
        int expected; // its emissions after one period
    };
    // A hydrant needs its switch present and not 0, while the other types run without one. A null
    // alive word lets these sources run, and one that reads 0 stops them. The last row watches
    // kind 44, because switch B with kind 47 throws that instead of the source's own exhaust.
    const Case cases[] = {
        {"smoke 99 east", true, 43, 99, nullptr, nullptr, nullptr, 0, 0, 43, 1},
        {"smoke 100 east", true, 43, 100, nullptr, nullptr, nullptr, 0, 0, 43, 0},
        {"hydrant off", true, 38, 0, &off, nullptr, nullptr, 0, 0, 38, 0},
        {"hydrant without switch", true, 38, 0, nullptr, nullptr, nullptr, 0, 0, 38, 0},
        {"hydrant on", true, 38, 0, &on, nullptr, nullptr, 0, 0, 38, 1},
        {"lamp", true, 36, 0, nullptr, nullptr, nullptr, 0, 0, 36, 1},
        {"torch with a value", false, 44, 0, nullptr, nullptr, nullptr, 2.0f, 0, 44, 1},
        {"torch without a value", false, 44, 0, nullptr, nullptr, nullptr, kSourceNoValue, 0, 44, 1},
        {"owner gone", false, 44, 0, nullptr, &off, nullptr, 0, 0, 44, 0},
        {"switch B on kind 47", false, 39, 0, nullptr, nullptr, &on, 0, 47, 44, 1},
    };
    for (const Case &c : cases)
    {
        // A new counter for each case starts at 0, so the expected number is that of one period
        // alone.
        CountingKind *k = Count(c.kind);
        ParticleSource *s = c.fixed ? Fixed(c.type, c.rangeX, 0) : Attached(c.type);
        s->switchA = c.switchA;
        s->alive = c.alive;
        s->switchB = c.switchB;
        s->kindB = c.kindB;
        s->value = c.value;
        s->amount = &amount;
        OnePeriod();
        EXPECT_EQ(k->emits, c.expected) << c.what;
        // Each source is removed before the next case, or it would emit again in that case's
        // period.
        ParticleSourcesDestroyAll();
    }
    // Kind 44 got the switch's plain emission.
    EXPECT_EQ(static_cast<CountingKind *>(Kind(44))->emit18, 1);
}

TEST_F(Particles, AFixedSourceOutOfRangeSaysSo)
{
    // Both axes are tested on their own and by distance either way: (-99, 99) is in range though
    // its diagonal is about 140, and z = -100 is out.
    ParticleSource *in = Fixed(43, -99, 99), *out = Fixed(43, 0, -100);
    OnePeriod();
    EXPECT_EQ(in->inRange, 1);
    EXPECT_EQ(out->inRange, 0);
}

TEST_F(Particles, ExhaustStrengthIsTheEngineSpeedsMagnitudeOverSeventy)
{
    for (float speed : {35.0f, -35.0f})
    {
        static float amount;
        // Either sign gives |35| / 70 = 0.5, for which an exhaust puff is born at 0.15. The period
        // also updates the kinds, so the size has grown once by 1.15, to 0.1725.
        amount = speed;
        ParticleSource *s = Attached(39);
        s->amount = &amount;
        OnePeriod();
        ASSERT_EQ(Kind(39)->live.count, 1) << speed;
        // Born at 0.15, then grown through this frame's step.
        const ParticleRecord *p = Kind(39)->live.data[0];
        EXPECT_NEAR(p->size, 0.15f * 1.15f, 1e-6f);
        EXPECT_EQ(p->greyBirth, 0);
        EXPECT_EQ(p->greyDeath, 32);
        ParticleSourcesDestroyAll();
        Kind(39)->Clear();
    }
    // Without an amount the strength is 1.
    Attached(39);
    OnePeriod();
    ASSERT_EQ(Kind(39)->live.count, 1);
    EXPECT_NEAR(Kind(39)->live.data[0]->size, 0.1f * 1.15f, 1e-6f);
}

TEST_F(Particles, RainFallsOnlyUnderOpenSky)
{
    CountingKind *rain = Count(33), *drops = Count(34);
    static float amount = 0.7f;
    ParticleSource *s = Attached(33);
    s->amount = &amount;
    // Without a player vehicle the camera's place counts: open sky.
    OnePeriod();
    // One source of type 33 feeds both the streaks and the droplets, and both stop together under
    // a roof.
    EXPECT_EQ(rain->emits, 1);
    EXPECT_EQ(drops->emits, 1);
    EXPECT_FLOAT_EQ(drops->lastAmount, 0.7f);
    // The player vehicle under the roof: nothing.
    PlayerView view;
    VnFrame *player = VnFrameCreate();
    // The camera has not moved and still stands in the open, so it is the player's frame that
    // decides as soon as a view gives one.
    Place(player, {20, 3, 20});
    view.frame = player;
    SetCurrentView(&view);
    OnePeriod();
    EXPECT_EQ(rain->emits, 1);
    EXPECT_EQ(drops->emits, 1);
    // Out in the open again.
    Place(player, {0, 3, 20});
    OnePeriod();
    EXPECT_EQ(rain->emits, 2);
    EXPECT_EQ(drops->emits, 2);
    // The view is on the stack and refers to the player's frame, so it is unset before the frame
    // is destroyed.
    SetCurrentView(nullptr);
    VnFrameDestroy(player);
}

TEST_F(Particles, AnOwnerThatGoesTakesItsSourcesAndLeavesItsPuffsWhereTheyAre)
{
    // Owners are only compared by address, so plain integers can stand for them.
    int owner = 0, other = 0;
    ParticleSource *mine = Attached(39), *theirs = Attached(39), *fixed = Fixed(43, 0, 0);
    mine->owner = &owner;
    fixed->owner = &owner;
    theirs->owner = &other;
    VnFrame *pipe = VnFrameCreate();
    Place(pipe, {4, 2, 0});
    mine->frame = pipe;
    OnePeriod();
    ASSERT_EQ(Kind(39)->live.count, 2);
    // This has to come before the pipe is destroyed. It removes the sources of the owner, attached
    // and fixed, and clears the frame of the puffs that rode one of theirs; the puff of the other
    // source keeps its own.
    EffectsForgetOwner(&owner);
    EXPECT_EQ(AttachedSources.count, 1);
    EXPECT_EQ(AttachedSources.data[0], theirs);
    EXPECT_EQ(FixedSources.count, 0);
    // The pipe goes with its owner: its puff no longer reads it.
    VnFrameDestroy(pipe);
    const ParticleRecord *orphan = nullptr;
    for (int i = 0; i < Kind(39)->live.count; ++i)
        if (!Kind(39)->live.data[i]->frame)
            orphan = Kind(39)->live.data[i];
    ASSERT_NE(orphan, nullptr);
    // A copy is taken, since the update writes to the same record.
    const VnV3d was = orphan->position;
    Kind(39)->Update(0.0f);
    EXPECT_FLOAT_EQ(orphan->position.x, was.x);
    EXPECT_FLOAT_EQ(orphan->position.y, was.y);
}

TEST_F(Particles, AnObjectThatIsDeletedForgetsItsEffectsThroughTheHook)
{
    FillEffectHooks(Hooks());
    OBJECT *object = new OBJECT(&scene);
    ParticleSource *s = Attached(39);
    s->owner = object;
    // The destructor reaches the effects through the hook filled in above. From here on s points
    // to a removed source and must not be read.
    delete object;
    EXPECT_EQ(AttachedSources.count, 0);
}

TEST_F(Particles, ExhaustPuffsByStrength)
{
    struct Case
    {
        // The size is 0.2 - 0.1 × strength with the strength held at 1, so 0.5 gives 0.15 and 3
        // gives the same as 1.
        float value, size;
        int greyBirth, greyDeath;
    } cases[] = {{0.0f, 0.2f, 0, 0}, {0.5f, 0.15f, 0, 32}, {1.0f, 0.1f, 32, 127}, {3.0f, 0.1f, 32, 127}};
    for (const Case &c : cases)
    {
        Kind(39)->Clear();
        ASSERT_EQ(Kind(39)->Emit15(frame, c.value), 1);
        const ParticleRecord *p = Kind(39)->live.data[0];
        EXPECT_FLOAT_EQ(p->size, c.size) << c.value;
        EXPECT_EQ(p->greyBirth, c.greyBirth) << c.value;
        EXPECT_EQ(p->greyDeath, c.greyDeath) << c.value;
        EXPECT_EQ(p->grey, c.greyBirth);
        EXPECT_GE(p->life, 0.25f);
        EXPECT_LE(p->life, 0.55f);
    }
    // A null frame gives nothing to ride on.
    EXPECT_EQ(Kind(39)->Emit15(nullptr, 1.0f), 0);
    EXPECT_EQ(Kind(40)->Emit18(nullptr), 0);
    EXPECT_EQ(Kind(41)->Emit18(nullptr), 0);
}

TEST_F(Particles, PuffsRideATurningPipe)
{
    ASSERT_EQ(Kind(39)->Emit15(frame, 1.0f), 1);
    ParticleRecord *p = Kind(39)->live.data[0];
    // Leaves backwards out of the pipe (its at-axis is +z).
    EXPECT_LT(p->velocity.z, -1.7f);
    // The growth factor follows the step: 1.3 for 0.1 s here and 1.15 for 0.05 s below, so the
    // puff ends at 0.1 × 1.3 × 1.15 = 0.1495.
    Kind(39)->Update(0.1f);
    VnMatrix *m = VnFrameGetMatrix(frame);
    const VnV3d yAxis = {0, 1, 0}, moved = {5, 1, -3};
    VnMatrixRotate(m, &yAxis, 90.0f, vnCOMBINEREPLACE);
    // The rotation replaces the whole matrix, so the position is set after it. The frame has to be
    // told of the change too, or its world matrix would stay the old one.
    m->pos = moved;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    Kind(39)->Update(0.05f);
    // The offset is added axis by axis and is not turned with the pipe, so only the pipe's place
    // moves a puff already out.
    EXPECT_NEAR(p->position.x, moved.x + p->offset.x, 1e-5f);
    EXPECT_NEAR(p->position.y, moved.y + p->offset.y, 1e-5f);
    EXPECT_NEAR(p->position.z, moved.z + p->offset.z, 1e-5f);
    // Two updates of rise, whatever their length.
    EXPECT_NEAR(p->size, 0.1f * 1.3f * 1.15f, 1e-5f);
}

TEST_F(Particles, BlueExhaustStartsWhiteEndsBlueAndShrinks)
{
    ASSERT_EQ(ParticleEmit18(frame, 40), 1);
    ParticleRecord *p = Kind(40)->live.data[0];
    // Lives are drawn at random; setting the longest one puts the puff at the very start of its
    // fade, so the first colours are exact.
    p->life = Kind(40)->longestLife;
    Kind(40)->Update(0.0f);
    EXPECT_EQ(p->red, 255);
    EXPECT_EQ(p->green, 255);
    EXPECT_EQ(p->alpha, 200);
    EXPECT_FLOAT_EQ(p->size, 0.2f);
    Kind(40)->Update(0.44f);
    EXPECT_LE(p->red, 6);
    EXPECT_LE(p->green, 6);
    EXPECT_NEAR(p->size, 0.2f * (1.0f - 0.1f * 0.44f), 1e-6f);
    // The dark kind goes from grey 64.
    ASSERT_EQ(ParticleEmit18(frame, 41), 1);
    ParticleRecord *d = Kind(41)->live.data[0];
    d->life = Kind(41)->longestLife;
    Kind(41)->Update(0.0f);
    EXPECT_EQ(d->red, 64);
}

TEST_F(Particles, TyreSmokeKeepsPartOfTheWheelsMotionAndStartsUnderTheWheel)
{
    VnMatrix saved = *VnFrameGetMatrix(frame);
    WinSrand(7);
    ASSERT_EQ(ParticleEmit4(frame, &saved, 0), 1);
    saved.pos.x -= 0.2f; // the wheel moved 0.2 along +x since
    // The same seed gives both puffs the same draws, so they differ only by the wheel's travel:
    // 0.2 along x adds 2.0, ten times the distance.
    WinSrand(7);
    ASSERT_EQ(ParticleEmit4(frame, &saved, 0), 1);
    const ParticleRecord *still = Kind(0)->live.data[0], *moving = Kind(0)->live.data[1];
    EXPECT_NEAR(moving->velocity.x - still->velocity.x, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(moving->velocity.y, still->velocity.y);
    EXPECT_GE(still->velocity.y, 0.5f);
    EXPECT_LE(still->velocity.y, 1.0f);
    // The smoke starts 0.35 below the wheel's frame, which stands at height 1.
    EXPECT_FLOAT_EQ(moving->position.y, 1.0f - 0.35f);
    EXPECT_FLOAT_EQ(moving->size, 0.5f);
    EXPECT_EQ(moving->grey, 112);
    // It drifts and spreads, with no rise.
    const VnV3d p0 = moving->position, v = moving->velocity;
    Kind(0)->Update(0.1f);
    EXPECT_NEAR(moving->position.y, p0.y + v.y * 0.1f, 1e-5f);
    EXPECT_NEAR(moving->size, 0.5f * 1.125f, 1e-5f);
}
} // namespace
