// One car's replay frame: the 564 bytes that follow the object's 8-byte
// header in a replay file, little-endian, packed and read field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vnsdk/src/plcore/bamatrix.h"

constexpr int32_t kCarReplayFrameSize = 564;
constexpr int32_t kCarReplayFrameOffset = 68; // the object base's part before it is reserved
constexpr int32_t kCarReplayLampWords = 17;
// Surface indices a wheel may report (0 for every car wheel).
constexpr int32_t kCarSurfaceCount = 9;

struct CarReplayFrame
{
    uint32_t frameNumber = 0;
    VnMatrix car = {};
    // Front left, front right, rear left, rear right.
    VnMatrix wheels[4] = {};
    int32_t surface[4] = {};
    uint32_t material[4] = {};
    uint32_t onGround[4] = {};
    uint32_t lateralSkid[4] = {};
    uint32_t longitudinalSkid[4] = {};
    float engineRPM = 0.0f;
    float mph = 0.0f;
    float velocity[3] = {};
    // The lamp record's words; the first three (its pointers) are written 0.
    uint32_t lamps[kCarReplayLampWords] = {};
    int32_t gear = 0;
};

void PackCarReplayFrame(const CarReplayFrame &frame, uint8_t out[kCarReplayFrameSize]);
// False when the bytes name a gear outside 0..13 or a surface outside 0..8
// (`out` then holds what was read, not to be applied).
bool UnpackCarReplayFrame(const uint8_t in[kCarReplayFrameSize], CarReplayFrame *out);

struct ObjectRecord;

// The model file "<folder>\\Car.dff" of a car record, whose name is the car's
// folder: it must lie below the models folder (no absolute path elsewhere,
// no "..", no drive, no doubled separator after the root). 0 when the
// folder would leave it, when there is no models folder, or when the path
// does not fit.
int32_t CarRecordModelPath(const char *modelsFolder, const ObjectRecord *record, char *path, size_t size);
