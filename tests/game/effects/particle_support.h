// A level scene (the floor of world.bsp at y = 0 over -50..50) with the
// particle kinds made for it, a camera frame the tests place, and a kind
// that counts what reaches it.
#pragma once

#include <string>
#include <vector>

#include "effects/EffectHooks.h"
#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "objects/CurrentModeView.h"
#include "platform/win/winapi.h"
#include "tests/framework/level_support.h"

namespace particletest
{
// Stands in for a kind and counts its calls.
class CountingKind : public Particle
{
  public:
    explicit CountingKind(std::vector<int> *destroyed = nullptr, int index = 0)
        : Particle(nullptr, nullptr), destroyedOrder(destroyed), myIndex(index)
    {
    }
    ~CountingKind() override
    {
        if (destroyedOrder)
            destroyedOrder->push_back(myIndex);
    }
    int32_t Emit1(VnFrame *, int32_t, const VnV3d *, float amount) override
    {
        lastAmount = amount;
        return ++emits, 1;
    }
    int32_t Emit4(VnFrame *, const VnMatrix *) override { return ++emits, 1; }
    int32_t Emit6(const VnV3d *, const VnV3d *, float scale) override
    {
        lastScale = scale;
        return ++emits, 1;
    }
    int32_t Emit13(const VnV3d *) override { return ++emits, 1; }
    int32_t Emit14(const VnMatrix *) override { return ++emits, 1; }
    int32_t Emit15(VnFrame *, float value) override
    {
        lastValue = value;
        return ++emits, 1;
    }
    int32_t Emit18(VnFrame *) override { return ++emits, ++emit18, 1; }
    int32_t Update(float) override { return ++updates, 1; }
    int32_t Render() override { return ++renders, 1; }

    int emits = 0, emit18 = 0, updates = 0, renders = 0;
    float lastAmount = 0, lastScale = 0, lastValue = 0;
    std::vector<int> *destroyedOrder;
    int myIndex;
};

// A player vehicle on a frame of its own.
class PlayerView : public CurrentModeView
{
  public:
    OBJECT *PlayerVehicle() override { return vehicle; }
    VnFrame *PlayerFrame() override { return frame; }
    int32_t PlayerVelocity(float v[3]) override
    {
        v[0] = velocity[0];
        v[1] = velocity[1];
        v[2] = velocity[2];
        return 1;
    }
    OBJECT *vehicle = nullptr;
    VnFrame *frame = nullptr;
    float velocity[3] = {0, 0, 0};
};

inline void Place(VnFrame *frame, VnV3d pos)
{
    VnMatrix *m = VnFrameGetMatrix(frame);
    m->pos = pos;
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
}

// The floor at y = 0 over -50..50 facing up, a roof at y = 8 over x, z in
// 10..30 facing down, and a wall across z = 40 (x -10..10, y 0..10)
// facing the origin.
inline leveltest::Bytes FloorAndRoof()
{
    const float v[] = {-50, 0, -50, 50, 0, -50, 50, 0, 50, -50, 0, 50, 10, 8, 10, 30, 8, 10, 30, 8, 30, 10, 8, 30,
                       -10, 0, 40, 10, 0,  40, 10, 10, 40, -10, 10, 40};
    const LevelWorldTriangle t[] = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}, {{4, 5, 6}, 0},
                                    {{4, 6, 7}, 0}, {{8, 10, 9}, 0}, {{8, 11, 10}, 0}};
    const float boxMax[3] = {50, 20, 50}, boxMin[3] = {-50, 0, -50};
    return leveltest::MeshWorldBytes(boxMax, boxMin, v, 12, t, 6);
}

class Particles : public leveltest::Level
{
  protected:
    void SetUp() override
    {
        leveltest::Level::SetUp();
        if (HasFatalFailure())
            return;
        leveltest::WriteFile(LevelPath("world.bsp"), FloorAndRoof());
        ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, 0, 0, 0, nullptr, 1), 1);
        camera = VnCameraGetFrame(scene.camera);
        Place(camera, {0, 5, 0});
        WinSrand(1);
        ParticleEmissionTimer = 0.075f;
        ASSERT_EQ(ParticleSetup(&scene), 1);
        ASSERT_EQ(ParticleKinds.count, kParticleKindCount);
        frame = VnFrameCreate();
        Place(frame, {0, 1, 0});
    }
    void TearDown() override
    {
        ParticleDestroyAll();
        SetCurrentView(nullptr);
        if (frame)
            VnFrameDestroy(frame);
        scene.Destroy();
        leveltest::Level::TearDown();
    }
    // Puts a counting kind in place of kind `index`.
    CountingKind *Count(int index)
    {
        delete ParticleKinds.data[index];
        CountingKind *k = new CountingKind();
        ParticleKinds.data[index] = k;
        return k;
    }
    ParticleSource *Attached(int type)
    {
        ParticleSource *s = new ParticleSource();
        s->type = type;
        s->frame = frame;
        EXPECT_EQ(ParticleSourceAppend(AttachedSources, s), 1);
        return s;
    }
    ParticleSource *Fixed(int type, float x, float z)
    {
        ParticleSource *s = new ParticleSource();
        s->type = type;
        s->rangeX = x;
        s->rangeZ = z;
        s->matrix = *VnFrameGetMatrix(frame);
        EXPECT_EQ(ParticleSourceAppend(FixedSources, s), 1);
        return s;
    }
    // Steps until the countdown runs out once: the sources run one period.
    void OnePeriod(float dt = 0.05f)
    {
        for (int i = 0; i < 10; ++i)
        {
            ParticleUpdateAll(&scene, dt);
            if (ParticleEmissionTick())
                return;
        }
        ADD_FAILURE() << "the emission countdown never ran out";
    }
    Particle *Kind(int index) { return ParticleKinds.data[index]; }

    SCENE scene;
    VnFrame *camera = nullptr;
    VnFrame *frame = nullptr;
};
} // namespace particletest
