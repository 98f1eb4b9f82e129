// The OpenGL backend's count of time spent inside its GL calls: nothing while
// timing is off, and while it is on a share of the frame that is more than
// nothing and never more than the frame itself.
#include <chrono>

#include "gl_test_support.h"

using namespace gltest;

namespace
{
class GlTiming : public GlDeviceTest
{
  protected:
    // A cleared frame with a few draws, shown.
    void frame()
    {
        plainState();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        device->BeginScene();
        for (int i = 0; i < 8; ++i)
        {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
            drawRect(float(i), float(i), float(i + 8), float(i + 8), 0xFFFF0000u + DWORD(i));
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        D3d9GlTimingEnable(0);
        D3d9GlTimingReset();
        GlDeviceTest::TearDown();
    }
};

TEST_F(GlTiming, CountsTheCallsOfAFrameOnlyWhileOn)
{
    GL_OPEN_OR_SKIP();
    D3d9GlTimingReset();
    frame();
    EXPECT_EQ(D3d9GlTimingNanoseconds(), 0u) << "timing is off by default";

    D3d9GlTimingEnable(1);
    const auto start = std::chrono::steady_clock::now();
    frame();
    const auto spent = std::chrono::steady_clock::now() - start;
    const uint64_t counted = D3d9GlTimingNanoseconds();
    EXPECT_GT(counted, 0u);
    EXPECT_LE(counted,
              uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()));

    // The reading of pixels back is a GL call too.
    D3d9GlTimingReset();
    EXPECT_FALSE(backBufferPixels().empty());
    EXPECT_GT(D3d9GlTimingNanoseconds(), 0u);

    D3d9GlTimingEnable(0);
    const uint64_t before = D3d9GlTimingNanoseconds();
    frame();
    EXPECT_EQ(D3d9GlTimingNanoseconds(), before);
}
} // namespace
