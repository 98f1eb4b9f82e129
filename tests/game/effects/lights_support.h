// A level scene with the sun, flare, light and skid-mark objects made as the
// game makes them (the effect filler, then the particle set-up): the floor
// of world.bsp at y = 0 over -50..50 with a roof at y = 8 over x, z in
// 10..30, the five textures of these effects, and the camera frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "effects/DynamicLights.h"
#include "effects/EffectVectors.h"
#include "effects/EffectHooks.h"
#include "effects/SkidMarks.h"
#include "effects/Sun.h"
#include "effects/SunRings.h"
#include "framework/Hooks.h"
#include "objects/vehicles/VehicleEffects.h"
#include "tests/game/effects/particle_support.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/png/vtpng.h"

namespace lighttest
{
using particletest::Place;

class Effects : public leveltest::Level
{
  protected:
    void SetUp() override
    {
        leveltest::Level::SetUp();
        if (HasFatalFailure())
            return;
        leveltest::WriteFile(LevelPath("world.bsp"), particletest::FloorAndRoof());
        WriteTextures({"sun", "sunring", "suncircle", "sunflood", "skidmark"});
    }
    void TearDown() override
    {
        DestroySun();
        ParticleDestroyAll();
        ResetVehicleEffects();
        for (ParticleCompanion &c : ParticleCompanions)
            c = {};
        scene.Destroy();
        leveltest::Level::TearDown();
    }
    void WriteTextures(std::initializer_list<const char *> names)
    {
        ASSERT_TRUE(VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite));
        std::filesystem::create_directories(root + "Textures/particles");
        VnImage *white = VnImageCreate(8, 8, 32);
        ASSERT_TRUE(white && VnImageAllocatePixels(white));
        std::memset(white->pixels, 255, size_t(white->stride) * 8);
        for (const char *name : names)
            ASSERT_NE(
                VtPNGImageWrite(white, (root + "Textures/particles/" + name + ".png").c_str()),
                nullptr);
        VnImageDestroy(white);
    }
    // The scene (with a backdrop world when asked) and its effects.
    void Start(int32_t backdrop = 0, float farClip = 300.0f)
    {
        ASSERT_EQ(scene.Create(LevelFolder().c_str(), backdrop, 0, 0, 0, 0, nullptr, 1), 1);
        scene.SetFarClip(farClip);
        camera = VnCameraGetFrame(scene.camera);
        Place(camera, {0, 5, 0});
        FillEffectHooks(Hooks());
        ASSERT_EQ(ParticleSetup(&scene), 1);
        ASSERT_NE(TheSkidMarks, nullptr);
        ASSERT_NE(TheDynamicLights, nullptr);
        ASSERT_NE(TheSunRings, nullptr);
    }
    void Ignite()
    {
        ASSERT_EQ(CreateSun(), 1);
        ASSERT_EQ(IgniteSun(&scene), 1);
    }
    // Turns the camera frame to look along `at` (unit) from where it is.
    void Look(VnV3d at)
    {
        VnMatrix *m = VnFrameGetMatrix(camera);
        const VnV3d up0 = std::fabs(at.y) > 0.99f ? VnV3d{0, 0, 1} : VnV3d{0, 1, 0};
        VnV3d right = effectvec::Cross(up0, at);
        effectvec::Normalise(right, &right);
        const VnV3d up = effectvec::Cross(at, right);
        m->right = right;
        m->up = up;
        m->at = at;
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(camera);
    }
    const VnMatrix *CameraMatrix() { return VnFrameGetWorldMatrix(camera); }

    SCENE scene;
    VnFrame *camera = nullptr;
};

inline void ExpectNear(const VnV3d &a, const VnV3d &b, float tolerance, const char *what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}
} // namespace lighttest
