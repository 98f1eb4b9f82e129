// Cameras: defaults, depth mapping, frustum, update bracket and the chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core_test_engine.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/plcore/babinary.h"

namespace
{
using coretest::TakeError;

// Fixture that gives each test a camera attached to a frame, with no frame update left pending.
// The tests change the camera or the frame and check the values derived from them, such as the
// depth mapping, the frustum planes and the bounding box. Where the frame has changed, or the
// frustum is to be tested, they first run the frame pass, since the frustum is brought up to date
// there.
class CameraTest : public coretest::StartedEngine
{
protected:
    void SetUp() override
    {
        coretest::StartedEngine::SetUp();
        camera = VnCameraCreate();
        frame = VnFrameCreate();
        ASSERT_TRUE(camera && frame);
        VnCameraSetFrame(camera, frame);
        // Runs the pass once, so updates queued by attaching the frame do not carry over into a
        // test.
        _vnFrameSyncDirty();
    }
    void TearDown() override
    {
        VnCameraDestroy(camera);
        VnFrameDestroy(frame);
        coretest::StartedEngine::TearDown();
    }
    VnCamera *camera = nullptr;
    VnFrame *frame = nullptr;
};

TEST_F(CameraTest, DefaultsAndDepthMapping)
{
    EXPECT_FLOAT_EQ(camera->nearPlane, 0.05f);
    EXPECT_FLOAT_EQ(camera->farPlane, 10.0f);
    EXPECT_FLOAT_EQ(camera->fogPlane, 5.0f);
    EXPECT_EQ(camera->viewWindow.x, 1.0f);
    EXPECT_EQ(camera->viewWindow.y, 1.0f);
    EXPECT_EQ(camera->projectionType, vnPERSPECTIVE);
    // zNear 0, zFar 1 from the device block: lo 0.0001, hi 0.9999.
    const float scale = 0.9998f / (0.1f - 20.0f);
    // The mapping is linear in 1 / z. With near 0.05 and far 10 the reciprocals are 20 and 0.1, so
    // the scale is about -0.05024 and the shift 1.00492: z = 0.05 maps to 0.0001 and z = 10 to
    // 0.9999.
    EXPECT_NEAR(camera->zScale, scale, 1e-6f);
    EXPECT_NEAR(camera->zShift, (1.0f - 20.1f * scale) * 0.5f, 1e-5f);

    // An unknown projection type returns null and records an error, and the camera keeps the type
    // it had.
    EXPECT_EQ(VnCameraSetProjection(camera, 3), nullptr);
    EXPECT_EQ(TakeError().errorCode, static_cast<VnInt32>(0x80000003u));
    EXPECT_EQ(camera->projectionType, vnPERSPECTIVE);

    // Equal clip planes give a finite mapping rather than a division by zero.
    VnCameraSetNearClipPlane(camera, 10.0f);
    EXPECT_TRUE(std::isfinite(camera->zScale) && std::isfinite(camera->zShift));
}

TEST_F(CameraTest, FrustumSphereBoundaries)
{
    _vnFrameSyncDirty();
    const VnBBox &box = camera->frustumBoundBox;
    EXPECT_NEAR(box.sup.z, 10.0f, 1e-4f);
    EXPECT_NEAR(box.inf.z, 0.05f, 1e-5f);
    // With a view window of 1 the half width equals the depth, so it is 10 at the far plane.
    EXPECT_NEAR(box.sup.x, 10.0f, 1e-4f);

    struct Case
    {
        VnSphere s;
        VnInt32 expected;
    };
    // The side planes are x = z and x = -z. The centre (-8, 0, 5) lies 3 / 1.414 = 2.12 outside
    // one of them, more than its radius of 0.5, while (5, 0, 5) lies exactly on the other and so
    // counts as boundary.
    const Case cases[] = {
        {{{0, 0, 5}, 0.5f}, vnFRUSTUMINSIDE},
        {{{0, 0, 11}, 0.5f}, vnFRUSTUMOUTSIDE},
        {{{0, 0, 11}, 1.0f}, vnFRUSTUMBOUNDARY},  // centre exactly radius beyond the far plane
        {{{0, 0, 10.5f}, 1.0f}, vnFRUSTUMBOUNDARY},
        {{{0, 0, -1}, 0.5f}, vnFRUSTUMOUTSIDE},
        {{{-8, 0, 5}, 0.5f}, vnFRUSTUMOUTSIDE},  // beyond the side plane x = -z
        {{{5, 0, 5}, 0.5f}, vnFRUSTUMBOUNDARY},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VnCameraFrustumTestSphere(camera, &c.s), c.expected)
            << c.s.center.x << "," << c.s.center.z << " r " << c.s.radius;

    // Moving the frame rebuilds the frustum at the next pass.
    const VnV3d t = {100, 0, 0};
    // The matrix is written directly, which the frame cannot notice. VnFrameUpdateObjects marks it
    // as changed, and only the sync that follows moves the frustum to x = 100.
    VnMatrixTranslate(&frame->modelling, &t, vnCOMBINEREPLACE);
    VnFrameUpdateObjects(frame);
    const VnSphere s = {{0, 0, 5}, 0.5f};
    _vnFrameSyncDirty();
    EXPECT_EQ(VnCameraFrustumTestSphere(camera, &s), vnFRUSTUMOUTSIDE);
    const VnSphere moved = {{100, 0, 5}, 0.5f};
    EXPECT_EQ(VnCameraFrustumTestSphere(camera, &moved), vnFRUSTUMINSIDE);
}

TEST_F(CameraTest, ParallelFrustum)
{
    VnCameraSetProjection(camera, vnPARALLEL);
    _vnFrameSyncDirty();
    // In parallel projection the half width is 1 at every depth. The sphere at x = 2 is 1 outside
    // with a radius of 0.5, and the one at 1.2 is only 0.2 outside, so it touches. In perspective
    // both would be well inside at z = 5.
    const VnSphere inside = {{0, 0, 5}, 0.5f}, side = {{2, 0, 5}, 0.5f}, edge = {{1.2f, 0, 5}, 0.5f};
    EXPECT_EQ(VnCameraFrustumTestSphere(camera, &inside), vnFRUSTUMINSIDE);
    EXPECT_EQ(VnCameraFrustumTestSphere(camera, &side), vnFRUSTUMOUTSIDE);
    EXPECT_EQ(VnCameraFrustumTestSphere(camera, &edge), vnFRUSTUMBOUNDARY);
}

TEST_F(CameraTest, UpdateBracketSetsTheCurrentCamera)
{
    // Makes the frame dirty, so that a dirty state of 0 after begin update shows that it ran the
    // pass.
    VnFrameUpdateObjects(frame);
    ASSERT_EQ(VnCameraBeginUpdate(camera), camera);
    EXPECT_EQ(vnInstance->curCamera, camera);
    EXPECT_EQ(VnFrameDirty(frame), 0u);  // the pass ran
    ASSERT_EQ(VnCameraEndUpdate(camera), camera);
    EXPECT_EQ(vnInstance->curCamera, nullptr);
}

// Builds a camera's struct chunk with a body of the given length, followed by an empty extension
// chunk. A full body is 32 bytes: seven floats and the projection type. A smaller length cuts
// fields off the end, and a larger one adds filler.
std::vector<VnUInt8> CameraChunk(VnUInt32 structBytes)
{
    std::vector<VnUInt8> out;
    auto put = [&out](VnUInt32 v) {
        // Lowest byte first, the order the stream uses.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<VnUInt8>(v >> (8 * i)));
    };
    auto putf = [&put](float f) {
        VnUInt32 u;
        std::memcpy(&u, &f, 4);
        put(u);
    };
    const VnUInt32 stamp = _vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD);
    put(vnCHUNKSTRUCT);
    put(structBytes);
    put(stamp);
    std::vector<VnUInt8> body;
    // The 12 header bytes move to body and out starts empty, so its size below counts the chunk's
    // contents alone. The second swap puts the joined bytes back.
    out.swap(body);
    for (float f : {2.0f, 1.5f, 0.25f, -0.5f, 0.5f, 300.0f, 150.0f})
        putf(f);
    put(vnPARALLEL);
    while (out.size() < structBytes)
        out.push_back(0xEE);
    // Trims the body when the length is below 32, so that the size in the header still matches the
    // bytes that follow.
    out.resize(structBytes);
    body.insert(body.end(), out.begin(), out.end());
    out.swap(body);
    put(vnCHUNKEXTENSION);
    put(0);
    put(stamp);
    return out;
}

// Reads straight from the vector's memory, so the bytes must stay alive until the stream is
// closed.
VnCamera *ReadCamera(const std::vector<VnUInt8> &bytes)
{
    VnMemory mem = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &mem);
    VnCamera *c = VnCameraStreamRead(s);
    VnStreamClose(s, nullptr);
    return c;
}

TEST_F(CameraTest, StreamChunkLengths)
{
    VnCamera *full = ReadCamera(CameraChunk(32));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->viewWindow.x, 2.0f);
    EXPECT_EQ(full->recipViewWindow.y, 1.0f / 1.5f);
    EXPECT_EQ(full->viewOffset.y, -0.5f);
    EXPECT_EQ(full->farPlane, 300.0f);
    EXPECT_EQ(full->fogPlane, 150.0f);
    EXPECT_EQ(full->projectionType, vnPARALLEL);

    // Written back, the chunk reads the same.
    VnMemory mem = {nullptr, 0};
    VnStream *w = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, &mem);
    ASSERT_NE(VnCameraStreamWrite(full, w), nullptr);
    VnStreamClose(w, &mem);
    // The writer puts its own 12-byte chunk header first. CameraChunk has none, because ReadCamera
    // starts at the struct chunk.
    std::vector<VnUInt8> written(mem.start + 12, mem.start + mem.length);
    // The stream allocated this block, so it is freed here once its bytes are copied.
    vnFree(mem.start);
    EXPECT_EQ(written, CameraChunk(32));
    VnCameraDestroy(full);

    // Discards any earlier error, so the one read below comes from the short chunk.
    TakeError();
    VnCamera *shortChunk = ReadCamera(CameraChunk(28));
    ASSERT_NE(shortChunk, nullptr);
    EXPECT_EQ(TakeError().errorCode, static_cast<VnInt32>(0x80000003u));
    // A body of 28 bytes ends before the projection type. The camera is still returned, with an
    // error recorded and that field at its default.
    EXPECT_EQ(shortChunk->projectionType, vnPERSPECTIVE);
    VnCameraDestroy(shortChunk);

    // Excess bytes are skipped and the extension chunk is still found.
    VnCamera *longChunk = ReadCamera(CameraChunk(40));
    ASSERT_NE(longChunk, nullptr);
    EXPECT_EQ(longChunk->projectionType, vnPARALLEL);
    VnCameraDestroy(longChunk);

    // Cut at 30 bytes, the data holds the 12-byte header and only 18 of the 32 bytes it promises.
    // Running out of data is a failure, unlike a chunk that declares itself short.
    std::vector<VnUInt8> cut = CameraChunk(32);
    cut.resize(30);
    EXPECT_EQ(ReadCamera(cut), nullptr);
}
} // namespace
