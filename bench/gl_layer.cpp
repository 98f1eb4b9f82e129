// Frames per second of one scene through the Direct3D 9 layer on the OpenGL
// backend against the same work in raw GL calls, in the same run: 10,000
// small screen-space triangles drawn from user memory in 200 batches, with a
// state change before every batch. The ratio raw / layer is the layer's
// overhead. Runs headless with SDL_VIDEODRIVER=offscreen.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/win/window.h"

namespace
{

constexpr int kTriangles = 10000;
constexpr int kBatches = 200;
constexpr int kPerBatch = kTriangles / kBatches;
constexpr int kWidth = 800, kHeight = 600;

struct Vertex
{
    float x, y, z, rhw;
    uint32_t color;
};

// Small triangles spread over the screen, so that the work is the calls and
// not the filling.
std::vector<Vertex> sceneVertices()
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

LRESULT proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProc(w, m, wp, lp);
}

double g_layerFps = 0, g_rawFps = 0;

void BM_LayerFrame(benchmark::State &state)
{
    WNDCLASS wc = {};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "BenchWindow";
    RegisterClass(&wc);
    HWND window = CreateWindowEx(0, "BenchWindow", "bench", WS_POPUP, 0, 0, kWidth, kHeight,
                                 nullptr, nullptr, nullptr, nullptr);
    D3d9SetBackendFactory(D3d9GlBackendCreate);
    IDirect3D9 *d3d = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    IDirect3DDevice9 *device = nullptr;
    if (d3d)
    {
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = 1;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                          &device);
    }
    if (!device)
    {
        state.SkipWithError("no OpenGL device");
    }
    else
    {
        const std::vector<Vertex> v = sceneVertices();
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
        for (auto _ : state)
        {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            device->BeginScene();
            for (int b = 0; b < kBatches; ++b)
            {
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, b & 1);
                device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kPerBatch,
                                        &v[(size_t)b * kPerBatch * 3], sizeof(Vertex));
            }
            device->EndScene();
            glFinish();
        }
        state.counters["fps"] =
            benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
        device->Release();
    }
    if (d3d)
        d3d->Release();
    D3d9SetBackendFactory(nullptr);
    if (window)
        DestroyWindow(window);
    UnregisterClass("BenchWindow", nullptr);
}

GLuint compile(GLenum type, const char *text)
{
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// The same frame as plain GL: one program, one streaming buffer, the blend
// switch before each batch.
void BM_RawGlFrame(benchmark::State &state)
{
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window *window =
        SDL_CreateWindow("raw", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context)
    {
        state.SkipWithError("no OpenGL context");
        if (window)
            SDL_DestroyWindow(window);
        return;
    }
    SDL_GL_MakeCurrent(window, context);
    GLuint fbo, tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    const GLuint program = glCreateProgram();
    glAttachShader(
        program,
        compile(GL_VERTEX_SHADER,
                "#version 330 core\n"
                "layout(location = 0) in vec4 p; layout(location = 1) in vec4 c;\n"
                "out vec4 vc; void main() { vc = c;\n"
                "gl_Position = vec4(p.x / 400.0 - 1.0, 1.0 - p.y / 300.0, p.z, 1.0); }\n"));
    glAttachShader(program,
                   compile(GL_FRAGMENT_SHADER,
                           "#version 330 core\nin vec4 vc; out vec4 o; void main() { o = vc; }\n"));
    glLinkProgram(program);
    glUseProgram(program);
    GLuint vao, vbo;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kWidth, kHeight);
    const std::vector<Vertex> v = sceneVertices();
    const size_t batchBytes = (size_t)kPerBatch * 3 * sizeof(Vertex);
    for (auto _ : state)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int b = 0; b < kBatches; ++b)
        {
            if (b & 1)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            // Orphan and refill, so the CPU never waits for the GPU.
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)batchBytes, nullptr, GL_STREAM_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)batchBytes,
                            &v[(size_t)b * kPerBatch * 3]);
            glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                  (const void *)16);
            glDrawArrays(GL_TRIANGLES, 0, kPerBatch * 3);
        }
        glFinish();
    }
    state.counters["fps"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}

// Prints the overhead once both have run.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
        {
            auto it = r.counters.find("fps");
            if (it == r.counters.end() || r.error_occurred)
                continue;
            if (r.benchmark_name().find("Layer") != std::string::npos)
                g_layerFps = it->second.value;
            else if (r.benchmark_name().find("Raw") != std::string::npos)
                g_rawFps = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_RawGlFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_layerFps > 0 && g_rawFps > 0)
        printf("layer overhead: raw GL %.1f fps, layer %.1f fps, ratio %.2f\n", g_rawFps,
               g_layerFps, g_rawFps / g_layerFps);
    benchmark::Shutdown();
    return 0;
}
