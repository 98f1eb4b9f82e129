// The engine started once on the recording device for a benchmark's fixture.
// A benchmark has nothing to measure without it, so a failure ends the
// program with a line on stderr.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/d3d9/d3d9record.h"
#include "vnsdk/src/badevice.h"

namespace benchengine
{
// Initialises the engine with an arena of `arenaSize` bytes, runs `attach`
// (the plug-ins and modules the benchmark needs, registered before the
// engine opens; null for none), then opens and starts it.
inline void StartRecordingEngine(VnUInt32 arenaSize, bool (*attach)() = nullptr)
{
    D3d9RecordConfigure(D3d9RecordDefaultConfig());
    _vnEngineSetDeviceBlock(nullptr);
    static HWND window = nullptr;
    if (!VnEngineInit(nullptr, 0, arenaSize) || (attach && !attach()) || !VnEngineOpen(&window) ||
        !VnEngineStart())
    {
        std::fprintf(stderr, "engine did not start\n");
        std::exit(1);
    }
}
} // namespace benchengine
