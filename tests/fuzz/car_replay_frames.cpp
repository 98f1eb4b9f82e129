// A car's replay frames (the input is a replay stream of 8-byte headers and
// 564-byte frames back to back, a short tail allowed): each frame read;
// one accepted has a gear and surfaces a car has, and what it writes reads
// back into a frame that writes the same bytes.
#include <cstring>

#include "objects/vehicles/CarReplay.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
constexpr size_t kHeader = 8, kStep = kHeader + kCarReplayFrameSize;

bool Run(const uint8_t *data, size_t size)
{
    bool any = false;
    for (size_t at = 0; at + kStep <= size; at += kStep)
    {
        const uint8_t *body = data + at + kHeader;
        CarReplayFrame frame;
        if (!UnpackCarReplayFrame(body, &frame))
            continue;
        any = true;
        if (frame.gear < 0 || frame.gear > 13)
            qvfuzz::Fail("a frame with a gear no car has was accepted");
        for (int32_t s : frame.surface)
            if (s < 0 || s >= kCarSurfaceCount)
                qvfuzz::Fail("a frame with a surface no car has was accepted");
        uint8_t again[kCarReplayFrameSize];
        PackCarReplayFrame(frame, again);
        // The matrices' fourth words and the reserved bytes are not kept, so
        // the frame written is compared with itself read and written again.
        CarReplayFrame reread;
        if (!UnpackCarReplayFrame(again, &reread))
            qvfuzz::Fail("a frame written could not be read back");
        uint8_t twice[kCarReplayFrameSize];
        PackCarReplayFrame(reread, twice);
        if (std::memcmp(again, twice, sizeof again) != 0)
            qvfuzz::Fail("a frame written again differs from the one read");
    }
    return any;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    CarReplayFrame f;
    f.frameNumber = 12;
    VnMatrixSetIdentity(&f.car);
    f.car.pos = {72.0f, 1.5f, 69.0f};
    for (int i = 0; i < 4; ++i)
    {
        VnMatrixSetIdentity(&f.wheels[i]);
        f.wheels[i].pos = {72.0f + (i & 1 ? -0.8f : 0.8f), 0.34f, 69.0f + (i < 2 ? 1.3f : -1.3f)};
        f.onGround[i] = 1;
        f.material[i] = uint32_t(i);
    }
    f.lateralSkid[2] = 1;
    f.engineRPM = 3200.0f;
    f.mph = 41.5f;
    f.velocity[2] = 18.5f;
    f.lamps[10] = f.lamps[13] = f.lamps[14] = 1;
    f.gear = 4;
    qvfuzz::Bytes bytes;
    for (int n = 0; n < 2; ++n)
    {
        qvfuzz::ByteWriter header;
        header.u32(31).u32(3);
        bytes.insert(bytes.end(), header.bytes.begin(), header.bytes.end());
        uint8_t body[kCarReplayFrameSize];
        f.frameNumber = uint32_t(12 + n);
        PackCarReplayFrame(f, body);
        bytes.insert(bytes.end(), body, body + sizeof body);
    }
    out.push_back({"two-frames", bytes});
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"car_replay_frames", false, nullptr, nullptr, Run, MakeSeeds};
