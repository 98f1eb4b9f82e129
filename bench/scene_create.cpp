// A generated level (a 100 x 100 ground grid of 20,000 triangles, Level.dat
// and 16 plain models in its Objects folder): SCENE::Create followed by
// Destroy, without and with physics, against fread of the same files' bytes
// in the same run, and
// SCENE::Render against camera updates that draw the same worlds with the
// engine's own calls (the program checks that both sides make the same
// number of draw calls). Without arguments each runs five times, the cases
// interleaved at random (each case makes its own scene, so the order does
// not matter).
#include <benchmark/benchmark.h>

#include "bench/image_bench_ratio.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "bench/bench_engine.h"
#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/pvs/rppvs.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
constexpr int kSide = 100;
constexpr int kModels = 16;

struct Fixture
{
    std::string root;
    std::string level;
    std::vector<std::string> files; // every file the level reads
    MANAGER *manager = nullptr;
};

void Save(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

bool WriteGrid(VnStream *s, const void *)
{
    const int w = kSide + 1;
    std::vector<float> vertices;
    for (int z = 0; z < w; ++z)
        for (int x = 0; x < w; ++x)
            vertices.insert(vertices.end(), {float(x - kSide / 2), 0.0f, float(z - kSide / 2)});
    std::vector<LevelWorldTriangle> triangles;
    for (int z = 0; z < kSide; ++z)
        for (int x = 0; x < kSide; ++x)
        {
            const uint16_t v = uint16_t(z * w + x);
            triangles.push_back({{v, uint16_t(v + w), uint16_t(v + 1)}, 0});
            triangles.push_back({{uint16_t(v + 1), uint16_t(v + w), uint16_t(v + w + 1)}, 0});
        }
    const uint8_t colours[1][4] = {{90, 90, 90, 255}};
    LevelWorldSpec spec = {{kSide / 2.0f, 10, kSide / 2.0f}, {-kSide / 2.0f, 0, -kSide / 2.0f},
                           vertices.data(), int32_t(w * w), triangles.data(), int32_t(triangles.size()),
                           colours, 1, nullptr, 0, nullptr, 0, nullptr};
    return WriteLevelWorld(s, &spec) != 0;
}

// Little-endian chunks of a model.
struct Chunks
{
    std::vector<uint8_t> v;
    Chunks &U32(uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
        return *this;
    }
    Chunks &Bytes(const std::vector<uint8_t> &b)
    {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    Chunks &Chunk(uint32_t type, const std::vector<uint8_t> &body)
    {
        U32(type).U32(uint32_t(body.size())).U32(_vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD));
        return Bytes(body);
    }
    Chunks &Struct(std::initializer_list<uint32_t> words)
    {
        Chunks c;
        for (uint32_t w : words)
            c.U32(w);
        return Chunk(vnCHUNKSTRUCT, c.v);
    }
};

bool WriteFrames(VnStream *s, const void *)
{
    VnFrame *f = VnFrameCreate();
    VnFrameList list;
    _vnFrameListInitialize(&list, f);
    const bool ok = _vnFrameListStreamWrite(&list, s) != nullptr;
    _vnFrameListDeinitialize(&list);
    VnFrameDestroy(f);
    return ok;
}

bool WriteTriangle(VnStream *s, const void *)
{
    VpGeometry *g = VpGeometryCreate(3, 1, vpGEOMETRYPOSITIONS);
    VpMaterial *m = VpMaterialCreate();
    if (!g || !m)
        return false;
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    t->verts[0] = {0, 0, 0};
    t->verts[1] = {1, 0, 0};
    t->verts[2] = {0, 1, 0};
    g->triangles[0] = {{0, 1, 2}, 0};
    VpMaterialListAppendMaterial(&g->matList, m);
    VpMaterialDestroy(m);
    VpMorphTargetCalcBoundingSphere(t, &t->boundingSphere);
    VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
    VpGeometryUnlock(g);
    const bool ok = VpGeometryStreamWrite(g, s) != nullptr;
    VpGeometryDestroy(g);
    return ok;
}

// A model of one triangle on a root frame.
std::vector<uint8_t> ModelBytes()
{
    Chunks geometries;
    geometries.Struct({1}).Bytes(MemoryStreamBytes(WriteTriangle, nullptr));
    Chunks atomic;
    atomic.Struct({0, 0, 5, 0}).Chunk(vnCHUNKEXTENSION, {});
    Chunks body;
    body.Struct({1, 0, 0}).Bytes(MemoryStreamBytes(WriteFrames, nullptr)).Chunk(vpCHUNKGEOMETRYLIST, geometries.v);
    body.Chunk(vpCHUNKATOMIC, atomic.v).Chunk(vnCHUNKEXTENSION, {});
    return Chunks().Chunk(vpCHUNKCLUMP, body.v).v;
}

// The plug-ins the scene loads levels with.
bool AttachScenePlugins()
{
    return VpWorldPluginAttach() && VpPVSPluginAttach() && VpUserDataPluginAttach() &&
           VpCollisionPluginAttach();
}

Fixture &TheFixture()
{
    static Fixture fx;
    static bool ready = false;
    if (ready)
        return fx;
    ready = true;
    benchengine::StartRecordingEngine(1 << 16, AttachScenePlugins, true);
    char pattern[] = "/tmp/qvscenebenchXXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0)
        std::exit(1);
    fx.root = std::string(pattern) + "/";
    LogInit();
    fx.manager = new MANAGER();
    g_manager = fx.manager;
    fx.manager->screenWidth = 800;
    fx.manager->screenHeight = 600;
    std::snprintf(fx.manager->levelsFolder, kManagerFolder, "%sLevels", fx.root.c_str());
    std::snprintf(fx.manager->texturesFolder, kManagerFolder, "%sTextures", fx.root.c_str());
    fx.level = fx.root + "Levels/Town\\";
    const std::string dir = fx.root + "Levels/Town/";
    Save(dir + "world.bsp", MemoryStreamBytes(WriteGrid, nullptr));
    fx.files.push_back(dir + "world.bsp");
    const std::string dat = "[General]\nClip=500\n[Fog]\nOn=1\nFogDistance=80\n";
    Save(dir + "Level.dat", std::vector<uint8_t>(dat.begin(), dat.end()));
    fx.files.push_back(dir + "Level.dat");
    const std::vector<uint8_t> model = ModelBytes();
    for (int i = 0; i < kModels; ++i)
    {
        const std::string path = dir + "Objects/prop" + std::to_string(i) + ".dff";
        Save(path, model);
        fx.files.push_back(path);
    }
    return fx;
}

// With physics (arg 1) the landscape's triangle mesh is built as well.
void BM_SceneCreate(benchmark::State &state)
{
    Fixture &fx = TheFixture();
    const int32_t physics = int32_t(state.range(0));
    for (auto _ : state)
    {
        SCENE scene;
        if (!scene.Create(fx.level.c_str(), 1, physics, 0, 0, 0, nullptr, 1) || AllObjects().count != kModels)
        {
            state.SkipWithError("the level did not load");
            break;
        }
        benchmark::DoNotOptimize(scene.world);
    }
}
BENCHMARK(BM_SceneCreate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Baseline: reading the bytes of every file the level loads.
void BM_FreadLevelFiles(benchmark::State &state)
{
    Fixture &fx = TheFixture();
    std::vector<char> buffer(1 << 20);
    size_t total = 0;
    for (auto _ : state)
    {
        total = 0;
        for (const std::string &path : fx.files)
        {
            FILE *f = std::fopen(path.c_str(), "rb");
            if (!f)
                continue;
            size_t n;
            while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
                total += n;
            std::fclose(f);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}
BENCHMARK(BM_FreadLevelFiles)->Unit(benchmark::kMillisecond);

// A scene of the level for one render case, made when the case starts and
// destroyed when it ends, so that no case depends on another having run
// (destroying a scene destroys every object globally).
struct RenderedScene
{
    SCENE scene;
    bool ok = false;
    RenderedScene()
    {
        if (!scene.Create(TheFixture().level.c_str(), 1, 0, 0, 0, 0, nullptr, 1) || AllObjects().count != kModels)
            return;
        VnFrame *eye = VnCameraGetFrame(scene.camera);
        VnFrameGetMatrix(eye)->pos = {0, 5, -40};
        VnMatrixUpdate(VnFrameGetMatrix(eye));
        VnFrameUpdateObjects(eye);
        ok = true;
    }
};

// Draw calls and all device calls of one frame, counted on the recording
// device's call log.
struct FrameCalls
{
    size_t draws = 0, calls = 0;
};

template <typename Draw>
FrameCalls CountCalls(Draw draw)
{
    D3d9LogClear();
    D3d9LogEnable(1);
    draw();
    D3d9LogEnable(0);
    FrameCalls c;
    c.calls = D3d9LogCount();
    for (const char *name : {"DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP", "DrawIndexedPrimitiveUP"})
        c.draws += D3d9LogCountOf(name);
    D3d9LogClear();
    return c;
}

FrameCalls sceneCalls, worldCalls;

void DrawScene(SCENE &scene) { benchmark::DoNotOptimize(scene.Render(0.01f, 1)); }

// Baseline: the same camera cleared and updated on the level's two worlds
// (the backdrop, where the props sit, then the main world), each drawn
// with the engine's own calls: the same draws without the scene's work
// around them.
void DrawWorldsAlone(SCENE &scene)
{
    const VnRGBA colour = {0, 0, 0, 255};
    VnCameraClear(scene.camera, const_cast<VnRGBA *>(&colour), vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
    for (VpWorld *world : {scene.backdropWorld, scene.world})
    {
        if (!world)
            continue;
        VpWorldRemoveCamera(VnCameraGetWorld(scene.camera), scene.camera);
        VpWorldAddCamera(world, scene.camera);
        if (VnCameraBeginUpdate(scene.camera))
        {
            VpWorldRender(world);
            VnCameraEndUpdate(scene.camera);
        }
    }
    benchmark::ClobberMemory();
}

template <void (*Draw)(SCENE &)>
void RenderCase(benchmark::State &state, FrameCalls &counted)
{
    RenderedScene rendered;
    if (!rendered.ok)
    {
        state.SkipWithError("the level did not load");
        return;
    }
    // The scene's first frame sets the device up for the level (cull mode,
    // fog) on both sides; then one frame of the side warms it.
    DrawScene(rendered.scene);
    Draw(rendered.scene);
    counted = CountCalls([&] { Draw(rendered.scene); });
    if (counted.draws == 0)
    {
        state.SkipWithError("the frame drew nothing");
        return;
    }
    for (auto _ : state)
        Draw(rendered.scene);
    state.counters["draws"] = double(counted.draws);
    state.counters["device_calls"] = double(counted.calls);
}

void BM_SceneRender(benchmark::State &state) { RenderCase<DrawScene>(state, sceneCalls); }
BENCHMARK(BM_SceneRender)->Unit(benchmark::kMicrosecond);

void BM_WorldsRenderAlone(benchmark::State &state) { RenderCase<DrawWorldsAlone>(state, worldCalls); }
BENCHMARK(BM_WorldsRenderAlone)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // Scene time / baseline time (below 1: the scene is faster).
    const std::vector<imagebench::RatioPair> pairs = {{"BM_SceneCreate/0", "BM_FreadLevelFiles"},
                                                      {"BM_SceneCreate/1", "BM_FreadLevelFiles"},
                                                      {"BM_SceneRender", "BM_WorldsRenderAlone"}};
    const int result = imagebench::RunRepeatedWithRatios(argc, argv, pairs);
    if (sceneCalls.draws || worldCalls.draws)
    {
        std::printf("draw calls a frame: scene %zu, world alone %zu (device calls %zu and %zu)\n", sceneCalls.draws,
                    worldCalls.draws, sceneCalls.calls, worldCalls.calls);
        if (sceneCalls.draws != worldCalls.draws)
        {
            std::fprintf(stderr, "the two render sides drew different numbers of calls\n");
            return 1;
        }
    }
    std::filesystem::remove_all(TheFixture().root);
    return result;
}
