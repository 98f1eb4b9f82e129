// One manager frame on the OpenGL backend split into the time inside the GL
// driver and the engine's, framework's and game's own CPU time: the frame
// ended by glFinish (so that the driver's queued work falls inside it), the
// backend's GL call timing on or off, and the rendering thread's own CPU
// time beside the wall time.
#pragma once

#include <epoxy/gl.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "framework/Manager.h"
#include "platform/d3d9/d3d9backend.h"

namespace framesplit
{
inline uint64_t ThreadNanoseconds()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

inline uint64_t Nanoseconds(std::chrono::steady_clock::duration d)
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// The sums of one side's frames.
struct Side
{
    std::vector<double> frameMs;
    double totalNs = 0, glNs = 0, threadNs = 0, calls = 0;

    double MedianMs() const
    {
        std::vector<double> t = frameMs;
        std::sort(t.begin(), t.end());
        return t.empty() ? 0 : t[t.size() / 2];
    }
    double Frames() const { return double(frameMs.size()); }
    double TotalMs() const { return frameMs.empty() ? 0 : totalNs / Frames() * 1e-6; }
    double GlMs() const { return frameMs.empty() ? 0 : glNs / Frames() * 1e-6; }
    double CpuMs() const { return TotalMs() - GlMs(); }
};

// One frame of `step` seconds, ended by glFinish, with the backend's GL
// timing on when `timed`, added to `side`; false when the frame failed.
inline bool TimedFrame(MANAGER *manager, float step, bool timed, Side *side)
{
    D3d9GlTimingEnable(timed);
    D3d9GlTimingReset();
    const uint64_t threadStart = ThreadNanoseconds();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = manager->Execute(step) != 0;
    const auto finishStart = std::chrono::steady_clock::now();
    glFinish();
    const auto end = std::chrono::steady_clock::now();
    const uint64_t thread = ThreadNanoseconds() - threadStart;
    D3d9GlTimingEnable(0);
    const double total = double(Nanoseconds(end - start));
    side->frameMs.push_back(total * 1e-6);
    side->totalNs += total;
    side->threadNs += double(thread);
    side->glNs += double(D3d9GlTimingNanoseconds() + Nanoseconds(end - finishStart));
    side->calls += double(D3d9GlTimingCalls());
    return ok;
}
} // namespace framesplit
