// A scene on the OpenGL backend (headless llvmpipe) for the effect tests
// that read back what they drew: frames placed by their up and at axes, a
// prelit world of the test's own triangles in place of the empty one, and
// the screen's pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>

#include "tests/framework/scene_camera_support.h"
#include "tests/vnsdk/world_gl_test_engine.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/baworld.h"

namespace leveltest
{
class SceneOnGl : public SceneWithCameras
{
  protected:
    using Rgb = worldgltest::Rgb;

    bool OnOpenGl() const override { return true; }

    // The engine's frames: right = up x at.
    static void Place(VnFrame *frame, VnV3d up, VnV3d at, VnV3d pos)
    {
        VnMatrix *m = VnFrameGetMatrix(frame);
        m->right = {up.y * at.z - up.z * at.y, up.z * at.x - up.x * at.z, up.x * at.y - up.y * at.x};
        m->up = up;
        m->at = at;
        m->pos = pos;
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(frame);
    }

    // A world of the triangles, each vertex prelit with its colour (its
    // collision trees built when asked), in place of the scene's; the
    // scene's camera, the other cameras given and the scene's lights move
    // into it, since a world is destroyed only once nothing is left in it.
    void UsePrelitWorld(const float boxMax[3], const float boxMin[3], const float *vertices, int32_t vertexCount,
                        const LevelWorldTriangle *triangles, int32_t triangleCount, const Rgb *colours,
                        bool trees, std::initializer_list<VnCamera *> cameras = {})
    {
        std::vector<uint8_t> prelit(size_t(vertexCount) * 4);
        for (int32_t i = 0; i < vertexCount; ++i)
        {
            const Rgb c = colours[i];
            prelit[4 * size_t(i)] = uint8_t(c.r), prelit[4 * size_t(i) + 1] = uint8_t(c.g);
            prelit[4 * size_t(i) + 2] = uint8_t(c.b), prelit[4 * size_t(i) + 3] = 255;
        }
        const Bytes bytes = MeshWorldBytes(boxMax, boxMin, vertices, vertexCount, triangles, triangleCount,
                                           {255, 255, 255, 255}, {}, {},
                                           reinterpret_cast<const uint8_t(*)[4]>(prelit.data()));
        VpWorld *w = colltest::ReadWorld(bytes);
        ASSERT_NE(w, nullptr);
        if (trees)
        {
            ASSERT_TRUE(colltest::BuildSectorTrees(w, 4));
        }
        VpWorldRemoveCamera(scene.world, scene.camera);
        VpWorldAddCamera(w, scene.camera);
        for (VnCamera *c : cameras)
        {
            VpWorldRemoveCamera(scene.world, c);
            VpWorldAddCamera(w, c);
        }
        for (VnLinkList *list : {&scene.world->directionalLightList, &scene.world->lightList})
            while (vnLinkListGetFirstLLLink(list) != vnLinkListGetTerminator(list))
            {
                VpLight *light = vnLLLinkGetData<VpLight>(vnLinkListGetFirstLLLink(list), offsetof(VpLight, inWorld));
                VpWorldRemoveLight(scene.world, light);
                VpWorldAddLight(w, light);
            }
        VpWorldDestroy(scene.world);
        scene.world = w;
    }

    Rgb At(int x, int y)
    {
        VnRaster *fb = scene.camera->frameBuffer;
        const VnUInt8 *pixels = VnRasterLock(fb, 0, vnRASTERLOCKREAD);
        if (!pixels)
        {
            ADD_FAILURE() << "frame buffer not readable";
            return {-1, -1, -1};
        }
        const Rgb p = worldgltest::PixelAt(fb, pixels, x, y);
        VnRasterUnlock(fb);
        return p;
    }
    // A 16-bit frame buffer rounds colours coarser.
    int Tolerance() const { return scene.camera->frameBuffer->depth == 16 ? 9 : 2; }
    void ExpectAt(int x, int y, Rgb want, int tolerance = -1)
    {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        worldgltest::ExpectNear(At(x, y), want, tolerance < 0 ? Tolerance() : tolerance);
    }
    int Width() const { return scene.camera->frameBuffer->width; }
    int Height() const { return scene.camera->frameBuffer->height; }
};
} // namespace leveltest
