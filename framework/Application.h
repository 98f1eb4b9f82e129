// Pieces of the application shell (window, frame loop, shut-down) that the
// program's entry point runs.
#pragma once

#include <cstdint>

constexpr float kMinFrameTime = 0.001f;
constexpr float kMaxFrameTime = 0.1f;

// The frame time for a counter difference at a counter frequency, in
// seconds, clamped to 0.001..0.1. The whole 64-bit difference counts, so a
// long stall gives the longest step, never a tiny one; no time, a step
// backwards or a zero frequency give the shortest.
float FrameTimeFromTicks(int64_t difference, uint64_t frequency);
