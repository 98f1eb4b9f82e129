// The GL driver's share of the backend's time: while timing is on
// (D3d9GlTimingEnable in d3d9backend.h), every GL call of the backend adds
// the nanoseconds spent inside it to one counter and one to a call count;
// while it is off a call costs one extra branch.
//
// The calls are redirected here by name, for the backend's files only (this
// header comes last in gl_internal.h). A GL function the backend starts to
// call must be added to the list below, or its time stays uncounted.
#pragma once

#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>

namespace d3d9gl
{
// Tested by GlTimed before each redirected call and set through D3d9GlTimingEnable. It starts
// false, so nothing is measured until timing is asked for. The flag and the two counters are plain
// variables without atomics or a lock, so the counting relies on GL calls and timing functions
// running on one thread.
extern bool g_glTiming;
// A running sum since the last D3d9GlTimingReset. Switching timing off leaves the sum in place, so
// it can still be read afterwards, and switching it on again continues from there.
extern uint64_t g_glTimeNs;
// Grows together with g_glTimeNs, once per timed call, so dividing the time by this count gives
// the mean cost of a call. Check for zero first: the count is zero after a reset.
extern uint64_t g_glCalls;

// Measures its own lifetime: the clock is read when the object is built and again in the
// destructor. Doing the sum in the destructor lets GlTimed return the call's result directly,
// because the returned value is made before local objects are destroyed.
struct GlTimeScope
{
    // steady_clock never runs backwards, so the difference taken in the destructor cannot be
    // negative and its conversion to an unsigned number cannot wrap. A wall clock can be set back
    // and would break that.
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~GlTimeScope()
    {
        // The clock is read before the counters are touched, so the bookkeeping below stays out of
        // the measured span.
        const auto spent = std::chrono::steady_clock::now() - start;
        // The clock's tick length depends on the platform, so the span is converted to nanoseconds
        // explicitly. Two calls of 1500 ns and 500 ns leave 2000 here and 2 in g_glCalls.
        g_glTimeNs += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count());
        ++g_glCalls;
    }
};

// Runs a call into the driver, timed when timing is on.
template <typename Call> inline decltype(auto) GlTimed(Call &&call)
{
    // The untimed path builds no scope and reads no clock, which keeps the cost down to this test.
    if (!g_glTiming) [[likely]]
        return call();
    // The scope needs a name. An unnamed temporary would be destroyed at the end of this
    // statement, before the call below runs, and would measure next to nothing.
    const GlTimeScope scope;
    // With decltype(auto) this works for calls that return a value and for void ones, since
    // returning a void expression is allowed in a void function.
    return call();
}
} // namespace d3d9gl

// The pasted name reaches libepoxy's own entry, such as epoxy_glClear, so the redirected macro
// does not lead back to itself. The lambda may capture by reference because GlTimed runs it before
// the full expression ends. Arguments are evaluated inside the lambda, so the time to compute them
// counts too. A redirected call used as an argument is counted by itself and again within the
// outer call's time.
#define D3D9GL_TIMED(name, ...) ::d3d9gl::GlTimed([&] { return epoxy_##name(__VA_ARGS__); })

#undef glActiveTexture
// libepoxy defines each GL name as a macro, so the #undef has to come before the new definition.
// Being function-like, the new macro only replaces the name where an opening parenthesis follows
// it.
#define glActiveTexture(...) D3D9GL_TIMED(glActiveTexture, __VA_ARGS__)
#undef glAttachShader
#define glAttachShader(...) D3D9GL_TIMED(glAttachShader, __VA_ARGS__)
#undef glBindBuffer
#define glBindBuffer(...) D3D9GL_TIMED(glBindBuffer, __VA_ARGS__)
#undef glBindBufferBase
#define glBindBufferBase(...) D3D9GL_TIMED(glBindBufferBase, __VA_ARGS__)
#undef glBindFramebuffer
#define glBindFramebuffer(...) D3D9GL_TIMED(glBindFramebuffer, __VA_ARGS__)
#undef glBindRenderbuffer
#define glBindRenderbuffer(...) D3D9GL_TIMED(glBindRenderbuffer, __VA_ARGS__)
#undef glBindSampler
#define glBindSampler(...) D3D9GL_TIMED(glBindSampler, __VA_ARGS__)
#undef glBindTexture
#define glBindTexture(...) D3D9GL_TIMED(glBindTexture, __VA_ARGS__)
#undef glBindVertexArray
#define glBindVertexArray(...) D3D9GL_TIMED(glBindVertexArray, __VA_ARGS__)
#undef glBlendColor
#define glBlendColor(...) D3D9GL_TIMED(glBlendColor, __VA_ARGS__)
#undef glBlendEquationSeparate
#define glBlendEquationSeparate(...) D3D9GL_TIMED(glBlendEquationSeparate, __VA_ARGS__)
#undef glBlendFuncSeparate
#define glBlendFuncSeparate(...) D3D9GL_TIMED(glBlendFuncSeparate, __VA_ARGS__)
#undef glBlitFramebuffer
#define glBlitFramebuffer(...) D3D9GL_TIMED(glBlitFramebuffer, __VA_ARGS__)
#undef glBufferData
// The driver takes its copy of the caller's data before this returns, so the measured time grows
// with the size of the upload.
#define glBufferData(...) D3D9GL_TIMED(glBufferData, __VA_ARGS__)
#undef glBufferSubData
#define glBufferSubData(...) D3D9GL_TIMED(glBufferSubData, __VA_ARGS__)
#undef glClear
#define glClear(...) D3D9GL_TIMED(glClear, __VA_ARGS__)
#undef glClearColor
#define glClearColor(...) D3D9GL_TIMED(glClearColor, __VA_ARGS__)
#undef glClearDepth
#define glClearDepth(...) D3D9GL_TIMED(glClearDepth, __VA_ARGS__)
#undef glClearStencil
#define glClearStencil(...) D3D9GL_TIMED(glClearStencil, __VA_ARGS__)
#undef glClipControl
#define glClipControl(...) D3D9GL_TIMED(glClipControl, __VA_ARGS__)
#undef glColorMask
#define glColorMask(...) D3D9GL_TIMED(glColorMask, __VA_ARGS__)
#undef glCompileShader
#define glCompileShader(...) D3D9GL_TIMED(glCompileShader, __VA_ARGS__)
#undef glCompressedTexImage2D
#define glCompressedTexImage2D(...) D3D9GL_TIMED(glCompressedTexImage2D, __VA_ARGS__)
#undef glCreateProgram
// The new program's name passes back through the lambda and GlTimed, so an assignment from this
// call works as before. With no arguments, __VA_ARGS__ is empty and the call becomes
// epoxy_glCreateProgram().
#define glCreateProgram(...) D3D9GL_TIMED(glCreateProgram, __VA_ARGS__)
#undef glCreateShader
#define glCreateShader(...) D3D9GL_TIMED(glCreateShader, __VA_ARGS__)
#undef glCullFace
#define glCullFace(...) D3D9GL_TIMED(glCullFace, __VA_ARGS__)
#undef glDeleteBuffers
#define glDeleteBuffers(...) D3D9GL_TIMED(glDeleteBuffers, __VA_ARGS__)
#undef glDeleteFramebuffers
#define glDeleteFramebuffers(...) D3D9GL_TIMED(glDeleteFramebuffers, __VA_ARGS__)
#undef glDeleteProgram
#define glDeleteProgram(...) D3D9GL_TIMED(glDeleteProgram, __VA_ARGS__)
#undef glDeleteRenderbuffers
#define glDeleteRenderbuffers(...) D3D9GL_TIMED(glDeleteRenderbuffers, __VA_ARGS__)
#undef glDeleteSamplers
#define glDeleteSamplers(...) D3D9GL_TIMED(glDeleteSamplers, __VA_ARGS__)
#undef glDeleteShader
#define glDeleteShader(...) D3D9GL_TIMED(glDeleteShader, __VA_ARGS__)
#undef glDeleteTextures
#define glDeleteTextures(...) D3D9GL_TIMED(glDeleteTextures, __VA_ARGS__)
#undef glDeleteVertexArrays
#define glDeleteVertexArrays(...) D3D9GL_TIMED(glDeleteVertexArrays, __VA_ARGS__)
#undef glDepthFunc
#define glDepthFunc(...) D3D9GL_TIMED(glDepthFunc, __VA_ARGS__)
#undef glDepthMask
#define glDepthMask(...) D3D9GL_TIMED(glDepthMask, __VA_ARGS__)
#undef glDepthRange
#define glDepthRange(...) D3D9GL_TIMED(glDepthRange, __VA_ARGS__)
#undef glDisable
#define glDisable(...) D3D9GL_TIMED(glDisable, __VA_ARGS__)
#undef glDisableVertexAttribArray
#define glDisableVertexAttribArray(...) D3D9GL_TIMED(glDisableVertexAttribArray, __VA_ARGS__)
#undef glDrawArrays
// GL queues drawing and usually returns before the GPU has done it. What is counted for a draw is
// the processor time spent in the driver, not the time the GPU needs.
#define glDrawArrays(...) D3D9GL_TIMED(glDrawArrays, __VA_ARGS__)
#undef glDrawElements
#define glDrawElements(...) D3D9GL_TIMED(glDrawElements, __VA_ARGS__)
#undef glDrawElementsBaseVertex
#define glDrawElementsBaseVertex(...) D3D9GL_TIMED(glDrawElementsBaseVertex, __VA_ARGS__)
#undef glEnable
#define glEnable(...) D3D9GL_TIMED(glEnable, __VA_ARGS__)
#undef glEnableVertexAttribArray
#define glEnableVertexAttribArray(...) D3D9GL_TIMED(glEnableVertexAttribArray, __VA_ARGS__)
#undef glFramebufferRenderbuffer
#define glFramebufferRenderbuffer(...) D3D9GL_TIMED(glFramebufferRenderbuffer, __VA_ARGS__)
#undef glFramebufferTexture2D
#define glFramebufferTexture2D(...) D3D9GL_TIMED(glFramebufferTexture2D, __VA_ARGS__)
#undef glFrontFace
#define glFrontFace(...) D3D9GL_TIMED(glFrontFace, __VA_ARGS__)
#undef glGenBuffers
#define glGenBuffers(...) D3D9GL_TIMED(glGenBuffers, __VA_ARGS__)
#undef glGenFramebuffers
#define glGenFramebuffers(...) D3D9GL_TIMED(glGenFramebuffers, __VA_ARGS__)
#undef glGenRenderbuffers
#define glGenRenderbuffers(...) D3D9GL_TIMED(glGenRenderbuffers, __VA_ARGS__)
#undef glGenSamplers
#define glGenSamplers(...) D3D9GL_TIMED(glGenSamplers, __VA_ARGS__)
#undef glGenTextures
#define glGenTextures(...) D3D9GL_TIMED(glGenTextures, __VA_ARGS__)
#undef glGenVertexArrays
#define glGenVertexArrays(...) D3D9GL_TIMED(glGenVertexArrays, __VA_ARGS__)
#undef glGenerateMipmap
#define glGenerateMipmap(...) D3D9GL_TIMED(glGenerateMipmap, __VA_ARGS__)
#undef glGetProgramInfoLog
#define glGetProgramInfoLog(...) D3D9GL_TIMED(glGetProgramInfoLog, __VA_ARGS__)
#undef glGetProgramiv
// A driver may put off compiling and linking until a status is asked for, so the cost of
// glLinkProgram can show up under this query instead.
#define glGetProgramiv(...) D3D9GL_TIMED(glGetProgramiv, __VA_ARGS__)
#undef glGetShaderInfoLog
#define glGetShaderInfoLog(...) D3D9GL_TIMED(glGetShaderInfoLog, __VA_ARGS__)
#undef glGetShaderiv
#define glGetShaderiv(...) D3D9GL_TIMED(glGetShaderiv, __VA_ARGS__)
#undef glGetUniformBlockIndex
#define glGetUniformBlockIndex(...) D3D9GL_TIMED(glGetUniformBlockIndex, __VA_ARGS__)
#undef glGetUniformLocation
#define glGetUniformLocation(...) D3D9GL_TIMED(glGetUniformLocation, __VA_ARGS__)
#undef glLinkProgram
#define glLinkProgram(...) D3D9GL_TIMED(glLinkProgram, __VA_ARGS__)
#undef glPixelStorei
#define glPixelStorei(...) D3D9GL_TIMED(glPixelStorei, __VA_ARGS__)
#undef glPolygonMode
#define glPolygonMode(...) D3D9GL_TIMED(glPolygonMode, __VA_ARGS__)
#undef glProvokingVertex
#define glProvokingVertex(...) D3D9GL_TIMED(glProvokingVertex, __VA_ARGS__)
#undef glReadPixels
// Reading into client memory waits until the drawing before it has finished, so this call's share
// can include time spent waiting for the GPU.
#define glReadPixels(...) D3D9GL_TIMED(glReadPixels, __VA_ARGS__)
#undef glRenderbufferStorage
#define glRenderbufferStorage(...) D3D9GL_TIMED(glRenderbufferStorage, __VA_ARGS__)
#undef glSamplerParameterf
#define glSamplerParameterf(...) D3D9GL_TIMED(glSamplerParameterf, __VA_ARGS__)
#undef glSamplerParameterfv
#define glSamplerParameterfv(...) D3D9GL_TIMED(glSamplerParameterfv, __VA_ARGS__)
#undef glSamplerParameteri
#define glSamplerParameteri(...) D3D9GL_TIMED(glSamplerParameteri, __VA_ARGS__)
#undef glScissor
#define glScissor(...) D3D9GL_TIMED(glScissor, __VA_ARGS__)
#undef glShaderSource
#define glShaderSource(...) D3D9GL_TIMED(glShaderSource, __VA_ARGS__)
#undef glStencilFunc
#define glStencilFunc(...) D3D9GL_TIMED(glStencilFunc, __VA_ARGS__)
#undef glStencilMask
#define glStencilMask(...) D3D9GL_TIMED(glStencilMask, __VA_ARGS__)
#undef glStencilOp
#define glStencilOp(...) D3D9GL_TIMED(glStencilOp, __VA_ARGS__)
#undef glTexImage2D
#define glTexImage2D(...) D3D9GL_TIMED(glTexImage2D, __VA_ARGS__)
#undef glTexParameteri
#define glTexParameteri(...) D3D9GL_TIMED(glTexParameteri, __VA_ARGS__)
#undef glTexParameteriv
#define glTexParameteriv(...) D3D9GL_TIMED(glTexParameteriv, __VA_ARGS__)
#undef glTexSubImage2D
#define glTexSubImage2D(...) D3D9GL_TIMED(glTexSubImage2D, __VA_ARGS__)
#undef glUniform1f
#define glUniform1f(...) D3D9GL_TIMED(glUniform1f, __VA_ARGS__)
#undef glUniform1i
#define glUniform1i(...) D3D9GL_TIMED(glUniform1i, __VA_ARGS__)
#undef glUniform2f
#define glUniform2f(...) D3D9GL_TIMED(glUniform2f, __VA_ARGS__)
#undef glUniform4f
#define glUniform4f(...) D3D9GL_TIMED(glUniform4f, __VA_ARGS__)
#undef glUniform4fv
#define glUniform4fv(...) D3D9GL_TIMED(glUniform4fv, __VA_ARGS__)
#undef glUniformBlockBinding
#define glUniformBlockBinding(...) D3D9GL_TIMED(glUniformBlockBinding, __VA_ARGS__)
#undef glUniformMatrix3fv
#define glUniformMatrix3fv(...) D3D9GL_TIMED(glUniformMatrix3fv, __VA_ARGS__)
#undef glUniformMatrix4fv
#define glUniformMatrix4fv(...) D3D9GL_TIMED(glUniformMatrix4fv, __VA_ARGS__)
#undef glUseProgram
#define glUseProgram(...) D3D9GL_TIMED(glUseProgram, __VA_ARGS__)
#undef glVertexAttrib4f
#define glVertexAttrib4f(...) D3D9GL_TIMED(glVertexAttrib4f, __VA_ARGS__)
#undef glVertexAttribPointer
#define glVertexAttribPointer(...) D3D9GL_TIMED(glVertexAttribPointer, __VA_ARGS__)
#undef glViewport
#define glViewport(...) D3D9GL_TIMED(glViewport, __VA_ARGS__)
