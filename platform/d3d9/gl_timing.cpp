// The counter of time spent inside the OpenGL backend's GL calls.
#include "platform/d3d9/gl_internal.h"

namespace d3d9gl
{
bool g_glTiming = false;
uint64_t g_glTimeNs = 0;
uint64_t g_glCalls = 0;
} // namespace d3d9gl

void D3d9GlTimingEnable(int on)
{
    d3d9gl::g_glTiming = on != 0;
}

uint64_t D3d9GlTimingNanoseconds()
{
    return d3d9gl::g_glTimeNs;
}

uint64_t D3d9GlTimingCalls()
{
    return d3d9gl::g_glCalls;
}

void D3d9GlTimingReset()
{
    d3d9gl::g_glTimeNs = 0;
    d3d9gl::g_glCalls = 0;
}
