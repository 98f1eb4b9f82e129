// The level's hydrants, flames, chimney smoke and torches, and the plain
// smoke puff.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/LevelEmitters.h"
#include "tests/game/effects/particle_support.h"

namespace
{
using particletest::Particles;
using particletest::Place;

class Fire : public Particles
{
  protected:
    void SetUp() override
    {
        Particles::SetUp();
        owner = new OBJECT(&scene);
        // The emitters take this field as their alive word, so it must not be 0 if they are to
        // run.
        owner->shown = 1;
    }
    void TearDown() override
    {
        // The sources hold the addresses of hitFlag and shown inside the owner, so they are
        // dropped before it is deleted. The atomics go before the frames they sit on, and the base
        // comes last because the owner was made on its scene.
        EffectsForgetOwner(owner);
        delete owner;
        for (VpAtomic *a : atomics)
            VpAtomicDestroy(a);
        for (VnFrame *f : frames)
            VnFrameDestroy(f);
        Particles::TearDown();
    }
    // A tagged atomic on a frame of its own at `at`.
    VpAtomic *Tagged(VnV3d at)
    {
        VnFrame *f = VnFrameCreate();
        Place(f, at);
        VpAtomic *a = VpAtomicCreate();
        VpAtomicSetFrame(a, f);
        // Both lists serve TearDown. They also keep the order of the calls, so frames[i] belongs
        // to the i-th tagged atomic, which the torch tests rely on.
        frames.push_back(f);
        atomics.push_back(a);
        return a;
    }
    OBJECT *owner = nullptr;
    std::vector<VpAtomic *> atomics;
    std::vector<VnFrame *> frames;
};

TEST_F(Fire, AKnockedHydrantSpraysTenDropsAPeriodThatNeverSinkBelowItsFoot)
{
    AddLevelEmitter(38, Tagged({4, 0.5f, 6}), owner, 0);
    ASSERT_EQ(FixedSources.count, 1);
    const ParticleSource *s = FixedSources.data[0];
    EXPECT_EQ(s->type, 38);
    EXPECT_EQ(s->switchA, &owner->hitFlag);
    EXPECT_EQ(s->alive, &owner->shown);
    EXPECT_EQ(s->owner, owner);
    EXPECT_NEAR(s->position.y, 0.0f, 1e-4f) << "at the ground under the hydrant";
    EXPECT_FLOAT_EQ(s->rangeX, 4.0f);
    EXPECT_FLOAT_EQ(s->rangeZ, 6.0f);
    // The matrix keeps the atomic's own height while the position was lowered to the ground. The
    // drops below are held at or above this 0.5.
    EXPECT_FLOAT_EQ(s->matrix.pos.y, 0.5f);
    Particle *spray = Kind(38);
    OnePeriod();
    EXPECT_EQ(spray->live.count, 0) << "standing hydrants do not spray";
    // The source reads the flag through switchA, so setting it on the owner is enough and the
    // emitter needs no second call.
    owner->hitFlag = 1;
    OnePeriod();
    EXPECT_EQ(spray->live.count, 10);
    for (int i = 0; i < 40; ++i)
    {
        ParticleUpdateAll(&scene, 0.05f);
        for (int k = 0; k < spray->live.count; ++k)
        {
            const ParticleRecord *p = spray->live.data[k];
            EXPECT_GE(p->position.y, 0.5f);
            // Full alpha stands for 2 s of life, so a drop with 1 s left has about 127.
            EXPECT_NEAR(p->alpha, 255.0f * p->life / 2.0f, 1.0f);
        }
    }
    EXPECT_GT(spray->live.count, 60);
    EXPECT_LT(spray->live.count, 210);
    // Streaks between where each drop was and is, in the hydrant's colour.
    ASSERT_TRUE(VnCameraBeginUpdate(scene.camera));
    spray->Render();
    VnCameraEndUpdate(scene.camera);
    // The mask drops the alpha, which differs with each drop's age, and leaves 220, 220, 230.
    EXPECT_EQ(spray->vertices[0].color & 0xFFFFFFu, 0xDCDCE6u);
    // The hydrant's object goes: so does its source.
    EffectsForgetOwner(owner);
    EXPECT_EQ(FixedSources.count, 0);
}

TEST_F(Fire, EveryFlameEmissionAlsoSmokes)
{
    AddLevelEmitter(42, Tagged({0, 1, 3}), owner, 0);
    ASSERT_EQ(FixedSources.count, 1);
    EXPECT_EQ(FixedSources.data[0]->type, 42);
    OnePeriod();
    EXPECT_EQ(Kind(42)->live.count, 2);
    EXPECT_EQ(Kind(43)->live.count, 1);
    const ParticleRecord *flame = Kind(42)->live.data[0];
    EXPECT_GT(flame->velocity.y, 5.0f) << "pushed along the source's up axis";
    EXPECT_EQ(flame->green, flame->alpha);
    // Yellow turning red as the flame fades.
    Kind(42)->live.data[0]->life = 0.25f;
    Kind(42)->Update(0.0f);
    // Half of a 0.5 s life is left, so green is half of 255. The zero step works out the colour
    // again without ageing the flame.
    EXPECT_EQ(Kind(42)->live.data[0]->green, 127);
    // A chimney's puff goes from grey 128 towards 192.
    AddLevelEmitter(43, Tagged({0, 1, 3}), owner, 0);
    // Adding the source emits nothing by itself, so index 0 is still the smoke that came with the
    // flame. At 1 s of 2 s the grey has gone half of the 64 from 128 to 192, to 160.
    ParticleRecord *puff = Kind(43)->live.data[0];
    puff->life = 1.0f;
    Kind(43)->Update(0.0f);
    EXPECT_EQ(puff->grey, 192 - 32);
    EXPECT_EQ(puff->alpha, 127);
}

TEST_F(Fire, TorchesFoundFirstSecondAndThirdBlowTwiceThriceAndOnce)
{
    for (int phase : {1, 2, 0})
        AddLevelEmitter(44, Tagged({0, 2, 3}), owner, phase);
    ASSERT_EQ(AttachedSources.count, 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(AttachedSources.data[i]->type, 44);
        EXPECT_EQ(AttachedSources.data[i]->frame, frames[size_t(i)]);
    }
    // The phase becomes the source's value, and the strength is 1 + value: phases 1, 2 and 0 blow
    // twice, three times and once.
    EXPECT_FLOAT_EQ(AttachedSources.data[0]->value, 1.0f);
    EXPECT_FLOAT_EQ(AttachedSources.data[1]->value, 2.0f);
    EXPECT_FLOAT_EQ(AttachedSources.data[2]->value, 0.0f);
    // The same draws at each value: (velocity + at axis) scales by 1 + value.
    VnFrame *torch = frames[0];
    const VnV3d at = VnFrameGetWorldMatrix(torch)->at;
    VnV3d v[3];
    for (int value = 0; value < 3; ++value)
    {
        Kind(44)->Clear();
        WinSrand(5);
        ASSERT_EQ(ParticleKindAt(44)->Emit15(torch, float(value)), 1);
        const VnV3d &w = Kind(44)->live.data[0]->velocity;
        // The emitted velocity is the scaled draw less the at axis. Adding the axis back leaves
        // the part that scales, and the repeated seed makes the draws equal, so the three can be
        // compared.
        v[value] = {w.x + at.x, w.y + at.y, w.z + at.z};
    }
    for (int value = 1; value < 3; ++value)
    {
        EXPECT_NEAR(v[value].y, v[0].y * float(1 + value), 1e-5f);
        EXPECT_NEAR(v[value].z, v[0].z * float(1 + value), 1e-5f);
    }
}

TEST_F(Fire, ATorchPuffRidesItsFrameAndShrinks)
{
    Tagged({0, 2, 3});
    VnFrame *torch = frames[0];
    ASSERT_EQ(Kind(44)->Emit15(torch, 0.0f), 1);
    ParticleRecord *p = Kind(44)->live.data[0];
    EXPECT_FLOAT_EQ(p->size, 0.5f);
    EXPECT_EQ(p->red, 255);
    Kind(44)->Update(0.1f);
    const float x = p->position.x, z = p->position.z;
    EXPECT_LT(p->size, 0.5f);
    Place(torch, {3, 2, 3});
    // With no time passing, the puff's whole change of place comes from its frame.
    Kind(44)->Update(0.0f);
    EXPECT_NEAR(p->position.x, x + 3.0f, 1e-5f);
    EXPECT_NEAR(p->position.z, z, 1e-5f);
    // Its frame goes: the puff stays where it is.
    EffectsForgetOwner(torch);
    // The frame itself still exists here; the puff was detached from it by the call above, so it
    // keeps its x even in a step with time.
    Kind(44)->Update(0.1f);
    EXPECT_NEAR(p->position.x, x + 3.0f, 1e-5f);
}

TEST_F(Fire, APlainPuffGoesFromWhiteToGrey)
{
    const VnV3d at = {0, 1, 3};
    ASSERT_EQ(ParticleEmit13(&at, 26), 1);
    ParticleRecord *p = Kind(26)->live.data[0];
    EXPECT_EQ(p->grey, 255);
    EXPECT_GE(p->life, 1.25f);
    EXPECT_LE(p->life, 1.4975f + 1e-5f);
    const float vy = p->velocity.y;
    Kind(26)->Update(0.0f);
    // The fall of 0.05 comes with each update, not with time, since this step is zero.
    EXPECT_NEAR(p->velocity.y, vy - 0.05f, 1e-6f);
    int last = 256;
    // The count is tested before p is read, because the update that empties the list also ends the
    // record p points to.
    while (Kind(26)->live.count > 0)
    {
        EXPECT_LE(p->grey, last);
        EXPECT_GE(p->grey, 192);
        last = p->grey;
        Kind(26)->Update(0.1f);
    }
    EXPECT_LE(last, 200);
    EXPECT_EQ(Kind(26)->Emit14(VnFrameGetWorldMatrix(frame)), 0);
}
} // namespace
