// Frame time of one scene through the Direct3D 9 layer on the OpenGL backend
// against the same frame in raw GL calls: 10,000 small screen-space triangles
// drawn from user memory in 200 batches of 50 and in 2000 batches of 5, with
// a state change before every batch, into an 800x600 target on each side.
//
// Like with like: both sides live in the same process under the same
// allocator settings (heap trimming off, fixed mmap threshold, so neither
// side pays page faults that the other avoids), their frames are interleaved
// in rounds whose order alternates, each side draws the same pixels (checked
// by reading both targets back). Each repetition gives the median frame time
// of each side; the program prints layer / raw GL over the repetitions (the
// fastest and the median repetition, as every benchmark program does).
// Runs headless with SDL_VIDEODRIVER=offscreen.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/win/window.h"

namespace
{

constexpr int kTriangles = 10000;
constexpr int kWidth = 800, kHeight = 600;
constexpr int kRounds = 12;
constexpr int kFramesPerRound = 8;

struct Vertex
{
    float x, y, z, rhw;
    uint32_t color;
};

// Small triangles spread over the screen, so that the work is the calls and
// not the filling.
std::vector<Vertex> SceneVertices()
{
    std::vector<Vertex> v;
    v.reserve(kTriangles * 3);
    for (int i = 0; i < kTriangles; ++i)
    {
        const float x = (float)((i * 37) % (kWidth - 8)), y = (float)((i * 53) % (kHeight - 8));
        const uint32_t c = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
        v.push_back({x, y, 0.5f, 1.0f, c});
        v.push_back({x + 6, y, 0.5f, 1.0f, c});
        v.push_back({x, y + 6, 0.5f, 1.0f, c});
    }
    return v;
}

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// ---- Layer side --------------------------------------------------------------
struct LayerSide
{
    HWND window = nullptr;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *device = nullptr;
    SDL_Window *glWindow = nullptr;  // the layer's own context, restored before its frames
    SDL_GLContext glContext = nullptr;

    bool Open()
    {
        WNDCLASS wc = {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "BenchWindow";
        RegisterClass(&wc);
        window = CreateWindowEx(0, "BenchWindow", "bench", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                nullptr, nullptr);
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        d3d = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
        if (!d3d)
            return false;
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = 1;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
        if (!device)
            return false;
        glWindow = SDL_GL_GetCurrentWindow();
        glContext = SDL_GL_GetCurrentContext();
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        return true;
    }

    void MakeCurrent() { SDL_GL_MakeCurrent(glWindow, glContext); }

    void Frame(const std::vector<Vertex> &v, int batches)
    {
        const int perBatch = kTriangles / batches;
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        for (int b = 0; b < batches; ++b)
        {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, b & 1);
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, perBatch, &v[(size_t)b * perBatch * 3], sizeof(Vertex));
        }
        device->EndScene();
        glFinish();
    }

    // The back buffer as rows from the top, 0x00RRGGBB per pixel.
    std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> out;
        IDirect3DSurface9 *back = nullptr, *copy = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        D3DLOCKED_RECT r = {};
        if (back && copy && device->GetRenderTargetData(back, copy) == D3D_OK &&
            copy->LockRect(&r, nullptr, D3DLOCK_READONLY) == D3D_OK)
        {
            out.resize((size_t)kWidth * kHeight);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                {
                    uint32_t p;
                    std::memcpy(&p, static_cast<const uint8_t *>(r.pBits) + (size_t)y * r.Pitch + x * 4, 4);
                    out[(size_t)y * kWidth + x] = p & 0xFFFFFF;
                }
            copy->UnlockRect();
        }
        if (copy)
            copy->Release();
        if (back)
            back->Release();
        return out;
    }

    void Close()
    {
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
        D3d9SetBackendFactory(nullptr);
        if (window)
            DestroyWindow(window);
        UnregisterClass("BenchWindow", nullptr);
    }
};

// ---- Raw GL side ---------------------------------------------------------------
GLuint Compile(GLenum type, const char *text)
{
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// The same frame as plain GL: one program, one streaming buffer, the blend
// switch before each batch. The vertex shader puts screen positions where the
// layer does: pixel centres on integers (63/128 of a pixel, so centres on an
// edge fall on the same side), y down.
struct RawSide
{
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint fbo = 0, tex = 0, program = 0, vao = 0, vbo = 0;

    bool Open()
    {
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("raw", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context)
            return false;
        MakeCurrent();
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        program = glCreateProgram();
        glAttachShader(program,
                       Compile(GL_VERTEX_SHADER,
                               "#version 330 core\n"
                               "layout(location = 0) in vec4 p; layout(location = 1) in vec4 c;\n"
                               "out vec4 vc; void main() { vc = c;\n"
                               "gl_Position = vec4((p.x + 0.4921875) / 400.0 - 1.0, 1.0 - (p.y + 0.4921875) / 300.0,\n"
                               "                   p.z, 1.0); }\n"));
        glAttachShader(program, Compile(GL_FRAGMENT_SHADER,
                                        "#version 330 core\nin vec4 vc; out vec4 o; void main() { o = vc; }\n"));
        glLinkProgram(program);
        glUseProgram(program);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glViewport(0, 0, kWidth, kHeight);
        return true;
    }

    void MakeCurrent() { SDL_GL_MakeCurrent(window, context); }

    void Frame(const std::vector<Vertex> &v, int batches)
    {
        const int perBatch = kTriangles / batches;
        const size_t batchBytes = (size_t)perBatch * 3 * sizeof(Vertex);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int b = 0; b < batches; ++b)
        {
            if (b & 1)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            // Orphan and refill, so the CPU never waits for the GPU.
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)batchBytes, nullptr, GL_STREAM_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)batchBytes, &v[(size_t)b * perBatch * 3]);
            glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (const void *)16);
            glDrawArrays(GL_TRIANGLES, 0, perBatch * 3);
        }
        glFinish();
    }

    // Rows from the top, 0x00RRGGBB, as the layer's read-back gives them.
    std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> bottomUp((size_t)kWidth * kHeight);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<uint32_t> out(bottomUp.size());
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out[(size_t)y * kWidth + x] = bottomUp[(size_t)(kHeight - 1 - y) * kWidth + x] & 0xFFFFFF;
        return out;
    }

    void Close()
    {
        if (!context)
        {
            if (window)
                SDL_DestroyWindow(window);
            return;
        }
        MakeCurrent();
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
    }
};

template <typename Side>
void TimeFrames(Side &side, const std::vector<Vertex> &v, int batches, std::vector<double> &ms)
{
    side.MakeCurrent();
    side.Frame(v, batches);  // the first frame after a switch pays for the switch
    for (int f = 0; f < kFramesPerRound; ++f)
    {
        const auto t0 = std::chrono::steady_clock::now();
        side.Frame(v, batches);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
}

// Per batch count: each repetition's median frame time on each side, and
// the pixels that differed in the last one.
struct Outcome
{
    std::vector<double> rawMs, layerMs;
    long differing = -1;
};
std::map<int, Outcome> outcomes;

void BM_InterleavedFrames(benchmark::State &state)
{
    const int batches = (int)state.range(0);
    LayerSide layer;
    RawSide raw;
    if (!layer.Open())
        state.SkipWithError("no OpenGL device for the layer");
    else if (!raw.Open())
        state.SkipWithError("no OpenGL context for raw GL");
    else
    {
        const std::vector<Vertex> v = SceneVertices();
        std::vector<double> rawMs, layerMs;
        for (auto _ : state)
        {
            for (int round = 0; round < kRounds; ++round)
            {
                if (round & 1)
                {
                    TimeFrames(layer, v, batches, layerMs);
                    TimeFrames(raw, v, batches, rawMs);
                }
                else
                {
                    TimeFrames(raw, v, batches, rawMs);
                    TimeFrames(layer, v, batches, layerMs);
                }
            }
        }
        Outcome &outcome = outcomes[batches];
        outcome.rawMs.push_back(imagebench::Median(rawMs));
        outcome.layerMs.push_back(imagebench::Median(layerMs));
        raw.MakeCurrent();
        const std::vector<uint32_t> rawPixels = raw.Pixels();
        layer.MakeCurrent();
        const std::vector<uint32_t> layerPixels = layer.Pixels();
        if (rawPixels.size() == layerPixels.size())
        {
            outcome.differing = 0;
            for (size_t i = 0; i < rawPixels.size(); ++i)
                outcome.differing += rawPixels[i] != layerPixels[i];
        }
        state.counters["raw_ms"] = outcome.rawMs.back();
        state.counters["layer_ms"] = outcome.layerMs.back();
    }
    raw.Close();
    layer.Close();
}

} // namespace

BENCHMARK(BM_InterleavedFrames)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // The same allocator conditions for both sides: no trimming of the heap
    // top after a frame's frees and a fixed mmap threshold.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=3";
    if (argc == 1)
        args.push_back(repetitions);
    int n = (int)args.size();
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    for (const auto &[batches, outcome] : outcomes)
    {
        std::printf("%d batches of %d triangles: median frame per repetition, raw GL", batches, kTriangles / batches);
        for (double ms : outcome.rawMs)
            std::printf(" %.3f", ms);
        std::printf(" ms, layer");
        for (double ms : outcome.layerMs)
            std::printf(" %.3f", ms);
        std::printf(" ms (%d interleaved frames each a repetition)\n", kRounds * kFramesPerRound);
        char engine[64], baseline[64];
        std::snprintf(engine, sizeof engine, "layer/%d", batches);
        std::snprintf(baseline, sizeof baseline, "raw_gl/%d", batches);
        imagebench::PrintRatio(engine, baseline, outcome.layerMs, outcome.rawMs);
        std::printf("pixels differing between the two targets: %ld of %d\n", outcome.differing, kWidth * kHeight);
    }
    benchmark::Shutdown();
    return 0;
}
