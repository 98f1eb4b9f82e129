// The fade and the centred result stamps as the device receives them: the
// black quad's alpha through a fade to black and at a fixed opacity, its
// corners, depth and render states, and the stamp's place, colour and
// texture.
#include <string>

#include "framework/CamFunctions.h"
#include "tests/framework/overlay_capture.h"
#include "tests/framework/scene_camera_support.h"
#include "vnsdk/src/baraster.h"

namespace
{
using overlaytest::Draw;
using overlaytest::Draws;

class CamOverlay : public leveltest::SceneWithCameras
{
  protected:
    // A failed ASSERT inside Level::SetUp only returns from that function, so the failure is
    // checked here before a scene is started on a half-built level.
    void SetUp() override
    {
        Level::SetUp();
        if (HasFatalFailure())
            return;
        StartScene("[Camera0]\nFoV.y=1\n", 1);
    }
    // The single quad the last call drew.
    const Draw &Only()
    {
        // EXPECT lets the test go on, so an empty draw stands in when nothing was captured. The
        // reference otherwise points into the capture list and must not be used after Draws() is
        // cleared.
        EXPECT_EQ(Draws().size(), 1u);
        static const Draw none = {};
        return Draws().empty() ? none : Draws().back();
    }
    // Alpha is the top byte of the colour. 999 fits no byte, so a missing draw cannot pass for a
    // real opacity.
    static uint32_t Alpha(const Draw &d) { return d.vertices.empty() ? 999u : d.vertices[0].emissiveColor >> 24; }
};

TEST_F(CamOverlay, FadeToBlackDrawsAQuarterMoreOpacityEveryHalfSecondThenHoldsBlack)
{
    overlaytest::CaptureScope capture;
    cams->FadeOut(2.0f);
    // Each half second adds a quarter of 255 with the fraction dropped, and the value then holds.
    const uint32_t want[] = {63, 127, 191, 255, 255};
    for (uint32_t a : want)
    {
        cams->StepFade(0.5f);
        // The list is emptied before each draw because Only expects exactly one quad.
        Draws().clear();
        ASSERT_EQ(cams->DrawFade(-1.0f), 1);
        const Draw &d = Only();
        ASSERT_EQ(d.vertices.size(), 4u);
        for (const VnIm2DVertex &v : d.vertices)
            EXPECT_EQ(v.emissiveColor, a << 24) << "black with alpha " << a;
    }
    EXPECT_EQ(cams->FadeBlack, 1);
}

TEST_F(CamOverlay, FixedOpacityIsTheSameInEveryFadeStateButBlack)
{
    overlaytest::CaptureScope capture;
    // A fixed 0.5 gives 127 (127.5 with the fraction dropped) in each state except black, which
    // forces 255.
    const struct
    {
        const char *state;
        void (*set)(CamFunctions *);
        uint32_t alpha;
    } cases[] = {
        {"idle", [](CamFunctions *) {}, 127},
        {"fading in", [](CamFunctions *c) { c->FadeIn(1.0f); }, 127},
        {"fading out", [](CamFunctions *c) { c->FadeOut(1.0f); }, 127},
        {"held", [](CamFunctions *c) { c->FadeHold[0] = 1; }, 127},
        {"black", [](CamFunctions *c) { c->FadeBlack = 1; }, 255},
    };
    for (const auto &c : cases)
    {
        // One CamFunctions object serves all rows, so a zero-length fade in and a cleared flag
        // bring it back to idle before the next state is set.
        cams->FadeIn(0.0f);
        cams->FadingIn = 0;
        c.set(cams);
        Draws().clear();
        cams->DrawFade(0.5f);
        EXPECT_EQ(Alpha(Only()), c.alpha) << c.state;
    }
}

TEST_F(CamOverlay, FadeCoversTheScreenCameraAtItsNearDepthAndRestoresTheBlend)
{
    overlaytest::CaptureScope capture;
    // Blend values other than the expected 5 and 6 are set first, so the checks at the end can
    // pass only if DrawFade sets them itself.
    VnRenderStateSet(vnRSSRCBLEND, reinterpret_cast<void *>(uintptr_t(2)));
    VnRenderStateSet(vnRSDESTBLEND, reinterpret_cast<void *>(uintptr_t(1)));
    cams->DrawFade(1.0f);
    const Draw &d = Only();
    ASSERT_EQ(d.vertices.size(), 4u);
    const VnRaster *r = cams->ScreenCamera->frameBuffer;
    ASSERT_NE(r, nullptr);
    const float w = float(r->width), h = float(r->height);
    // Each row holds x, y, u and v, in the order top left, bottom left, top right, bottom right.
    const float corners[4][4] = {{0, 0, 0, 0}, {0, h, 0, 1}, {w, 0, 1, 0}, {w, h, 1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        const VnIm2DVertex &v = d.vertices[size_t(i)];
        EXPECT_EQ(v.x, corners[i][0]);
        EXPECT_EQ(v.y, corners[i][1]);
        EXPECT_EQ(v.u, corners[i][2]);
        EXPECT_EQ(v.v, corners[i][3]);
        EXPECT_EQ(v.z, vnInstance->dOpenDevice.zBufferNear);
        EXPECT_FLOAT_EQ(v.rhw, 1.0f / cams->ScreenCamera->nearPlane);
    }
    EXPECT_EQ(d.texture, 0u);
    EXPECT_EQ(d.zTest, 0u);
    EXPECT_EQ(d.vertexAlpha, 1u);
    EXPECT_EQ(d.filter, 2u);
    EXPECT_EQ(overlaytest::StateOf(vnRSSRCBLEND), 5u);
    EXPECT_EQ(overlaytest::StateOf(vnRSDESTBLEND), 6u);
}

TEST_F(CamOverlay, StampIsCentredAtItsScaleOpaqueForMinusOneAndMissingStampDrawsNothing)
{
    overlaytest::CaptureScope capture;
    // The places below depend on an 800 x 600 screen, so the test stops here if the size differs.
    ASSERT_EQ(cams->ScreenCamera->frameBuffer->width, 800);
    ASSERT_EQ(cams->ScreenCamera->frameBuffer->height, 600);
    VnRaster *stamp = VnRasterCreate(256, 128, 32, vnRASTERTYPETEXTURE);
    ASSERT_NE(stamp, nullptr);
    ASSERT_EQ(cams->DrawCenteredRaster(stamp, 2.0f, -1.0f), 1);
    const Draw &d = Only();
    ASSERT_EQ(d.vertices.size(), 4u);
    // At scale 2 the stamp is 512 x 256, so its left edge is (800 - 512) / 2 = 144 and its top
    // (600 - 256) / 2 = 172. Adding the size gives the far corner, 656 and 428.
    EXPECT_EQ(d.vertices[0].x, 144.0f);
    EXPECT_EQ(d.vertices[0].y, 172.0f);
    EXPECT_EQ(d.vertices[3].x, 656.0f);
    EXPECT_EQ(d.vertices[3].y, 428.0f);
    EXPECT_EQ(d.vertices[3].u, 1.0f);
    EXPECT_EQ(d.vertices[3].v, 1.0f);
    // For a stamp -1 means fully opaque, whereas DrawFade takes it as the opacity of the running
    // fade.
    EXPECT_EQ(d.vertices[0].emissiveColor, 0xFFFFFFFFu);
    EXPECT_EQ(d.texture, uintptr_t(stamp));
    EXPECT_EQ(overlaytest::StateOf(vnRSSRCBLEND), 5u);

    Draws().clear();
    cams->DrawCenteredRaster(stamp, 1.0f, 0.5f);
    EXPECT_EQ(Alpha(Only()), 127u);

    // Without this the quad of the previous call would still be listed and the check for an empty
    // list would fail.
    Draws().clear();
    EXPECT_EQ(cams->DrawCenteredRaster(nullptr, 1.5f, -1.0f), 0);
    EXPECT_TRUE(Draws().empty());
    VnRasterDestroy(stamp);
}
} // namespace
