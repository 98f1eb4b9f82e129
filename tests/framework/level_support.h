// A started engine (recording device, world, visibility and user-data
// plug-ins, counted engine heap) with a manager over a scratch installation
// in a temporary folder that is also the current directory; and writers of
// the level's files: worlds, models, texture dictionaries and Level.dat.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "tests/vnsdk/anim_test_support.h"
#include "tests/vnsdk/raster_test_engine.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/pvs/rppvs.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace leveltest
{
using worldtest::Bytes;
using worldtest::Chunk;

inline Bytes Struct(const std::vector<VnUInt32> &words)
{
    Chunk c;
    for (VnUInt32 w : words)
        c.u32(w);
    return Chunk().chunk(vnCHUNKSTRUCT, c.v).v;
}

inline void WriteFile(const std::string &path, const Bytes &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string &path, const std::string &text)
{
    WriteFile(path, Bytes(text.begin(), text.end()));
}

// A world of the given triangles (every one of material 0, of the colour).
inline Bytes MeshWorldBytes(const float boxMax[3], const float boxMin[3], const float *vertices, int32_t vertexCount,
                            const LevelWorldTriangle *triangles, int32_t triangleCount,
                            VnRGBA colour = {200, 200, 200, 255}, const Bytes &sectorExtension = {},
                            const Bytes &worldExtension = {}, const uint8_t (*prelit)[4] = nullptr)
{
    const uint8_t colours[1][4] = {{colour.red, colour.green, colour.blue, colour.alpha}};
    LevelWorldSpec spec = {};
    std::memcpy(spec.boxMax, boxMax, sizeof spec.boxMax);
    std::memcpy(spec.boxMin, boxMin, sizeof spec.boxMin);
    spec.vertices = vertices;
    spec.vertexCount = vertexCount;
    spec.triangles = triangles;
    spec.triangleCount = triangleCount;
    spec.materialColours = colours;
    spec.materialCount = 1;
    spec.sectorExtension = sectorExtension.empty() ? nullptr : sectorExtension.data();
    spec.sectorExtensionSize = static_cast<int32_t>(sectorExtension.size());
    spec.worldExtension = worldExtension.empty() ? nullptr : worldExtension.data();
    spec.worldExtensionSize = static_cast<int32_t>(worldExtension.size());
    spec.prelit = prelit;
    return worldtest::Written([&](VnStream *s) { return WriteLevelWorld(s, &spec) != 0; });
}

// A world of one quad (two triangles) spanning the box's floor, with one
// material of the colour.
inline Bytes WorldBytes(const float boxMax[3], const float boxMin[3], VnRGBA colour = {200, 200, 200, 255},
                        const Bytes &sectorExtension = {}, const Bytes &worldExtension = {})
{
    const float y = boxMin[1];
    const float vertices[] = {boxMin[0], y, boxMin[2], boxMax[0], y, boxMin[2],
                              boxMax[0], y, boxMax[2], boxMin[0], y, boxMax[2]};
    const LevelWorldTriangle triangles[] = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}};
    return MeshWorldBytes(boxMax, boxMin, vertices, 4, triangles, 2, colour, sectorExtension, worldExtension);
}

// A model of one box atomic of the given size on a root frame, its two
// materials of the colours; the frame carries the user-data strings.
struct ModelSpec
{
    float size[3] = {1, 1, 1};
    VnRGBA first = {255, 255, 255, 255};
    VnRGBA second = {255, 255, 255, 255};
    std::vector<std::string> userData;
    // The root frame carries a one-node animation hierarchy (node id 0);
    // the node-animation plug-in must be attached.
    bool hierarchy = false;
    // The box skinned to that node (with the hierarchy; the skin plug-in
    // must be attached).
    bool skinned = false;
};

inline Bytes ModelBytes(const ModelSpec &m)
{
    VnFrame *frame = VnFrameCreate();
    if (!m.userData.empty())
    {
        const VnInt32 a = VpUserDataAddArray(vpUSERDATAFRAME, frame, "name", vpUSERDATASTRING,
                                             static_cast<VnInt32>(m.userData.size()));
        for (size_t i = 0; i < m.userData.size(); ++i)
            VpUserDataArraySetString(VnFrameGetUserDataArray(frame, a), static_cast<VnInt32>(i),
                                     m.userData[i].c_str());
    }
    if (m.hierarchy)
    {
        const VnInt32 ids[1] = {0};
        VpHAnimFrameSetID(frame, 0);
        VpHAnimFrameSetHierarchy(frame, VpHAnimHierarchyCreate(1, nullptr, ids, 0, sizeof(VpHAnimInterpFrame)));
    }
    VnFrameList list;
    _vnFrameListInitialize(&list, frame);
    const Bytes frames =
        worldtest::Written([&](VnStream *s) { return _vnFrameListStreamWrite(&list, s) != nullptr; });
    _vnFrameListDeinitialize(&list);
    VnFrameDestroy(frame);

    VpMaterial *a = VpMaterialCreate();
    VpMaterial *b = VpMaterialCreate();
    VpMaterialSetColor(a, &m.first);
    VpMaterialSetColor(b, &m.second);
    VpGeometry *g = worldtest::MakeBox(vpGEOMETRYPOSITIONS, a, b);
    VpMaterialDestroy(a);
    VpMaterialDestroy(b);
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    for (VnInt32 i = 0; i < g->numVertices; ++i)
    {
        t->verts[i].x *= m.size[0];
        t->verts[i].y *= m.size[1];
        t->verts[i].z *= m.size[2];
    }
    VpMorphTargetCalcBoundingSphere(t, &t->boundingSphere);
    if (m.skinned)
        VpHAnimHierarchyDestroy(animtest::SkinFourWeights(g, 1)); // the file's hierarchy drives it
    const Bytes geometry = worldtest::WriteGeometry(g);
    VpGeometryDestroy(g);

    Chunk geometries;
    geometries.bytes(Struct({1})).bytes(geometry);
    Chunk atomic;
    atomic.bytes(Struct({0, 0, 5, 0})).chunk(vnCHUNKEXTENSION, {});
    Chunk body;
    body.bytes(Struct({1, 0, 0})).bytes(frames).chunk(vpCHUNKGEOMETRYLIST, geometries.v);
    body.chunk(vpCHUNKATOMIC, atomic.v).chunk(vnCHUNKEXTENSION, {});
    return Chunk().chunk(vpCHUNKCLUMP, body.v).v;
}

inline void WriteModel(const std::string &path, const ModelSpec &m = ModelSpec()) { WriteFile(path, ModelBytes(m)); }

class Level : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        static const VnMemoryFunctions table = {worldtest::CountMalloc, worldtest::CountFree,
                                                worldtest::CountRealloc, worldtest::CountCalloc};
        worldtest::FailAllocation(-1);
        WNDCLASS wc = {};
        wc.lpfnWndProc = rastertest::Proc;
        wc.lpszClassName = "QvLevelTest";
        RegisterClass(&wc);
        window = CreateWindow("QvLevelTest", "Level", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                              nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        Configure(config);
        D3d9RecordConfigure(config);
        if (OnOpenGl())
            D3d9SetBackendFactory(D3d9GlBackendCreate);
        _vnEngineSetDeviceBlock(nullptr);
        ASSERT_TRUE(VnEngineInit(&table, 0, 1 << 16));
        ASSERT_TRUE(VpWorldPluginAttach());
        ASSERT_TRUE(VpPVSPluginAttach());
        ASSERT_TRUE(VpUserDataPluginAttach());
        ASSERT_TRUE(VpCollisionPluginAttach());
        AttachPlugins();
        ASSERT_TRUE(VnEngineOpen(&window));
        started = VnEngineStart() != 0;
        if (!started && OnOpenGl())
            GTEST_SKIP() << "no OpenGL device here";
        ASSERT_TRUE(started);
        coretest::TakeError();

        char pattern[] = "/tmp/qvlevelXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(root.c_str()), 0);
        LogInit();
        ResetHooks();
        SetSceneDetailLevel(2);
        manager = new MANAGER();
        g_manager = manager;
        manager->screenWidth = 800;
        manager->screenHeight = 600;
        SetFolder(manager->levelsFolder, "Levels");
        SetFolder(manager->modelsFolder, "Models");
        SetFolder(manager->texturesFolder, "Textures");
        std::filesystem::create_directories(root + "Levels/Town");
        // The engine's free lists give their first blocks back once they
        // have been used and emptied; counts are taken after that.
        {
            SCENE warmUp;
            warmUp.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1);
        }
        liveAtStart = worldtest::Live();
    }
    void TearDown() override
    {
        DestroyAllObjects();
        delete manager;
        g_manager = nullptr;
        ResetHooks();
        SetSceneDetailLevel(2);
        if (started)
        {
            EXPECT_TRUE(VnEngineStop());
        }
        EXPECT_TRUE(VnEngineClose());
        EXPECT_TRUE(VnEngineTerm());
        D3d9SetBackendFactory(nullptr);
        D3d9RecordResetConfig();
        coretest::TakeError();
        if (IsWindow(window))
            DestroyWindow(window);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
        UnregisterClass("QvLevelTest", nullptr);
        if (oldDir[0])
        {
            EXPECT_EQ(chdir(oldDir), 0);
        }
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    virtual void Configure(D3d9RecordConfig &) {}
    // The engine on the OpenGL backend (headless llvmpipe) in place of the
    // recording device; the test skips where no OpenGL device starts.
    virtual bool OnOpenGl() const { return false; }
    // Further plug-ins a fixture starts the engine with.
    virtual void AttachPlugins() {}

    void SetFolder(char *out, const char *name) { std::snprintf(out, kManagerFolder, "%s%s", root.c_str(), name); }

    // The level folder as a mode passes it.
    std::string LevelFolder() const { return root + "Levels/Town\\"; }
    std::string LevelPath(const std::string &file) const { return root + "Levels/Town/" + file; }

    void WriteWorld(const std::string &file, const float boxMax[3], const float boxMin[3])
    {
        WriteFile(LevelPath(file), WorldBytes(boxMax, boxMin));
    }
    // world.bsp over (-50, 0, -50) .. (50, 20, 50).
    void WriteMainWorld()
    {
        const float boxMax[3] = {50, 20, 50}, boxMin[3] = {-50, 0, -50};
        WriteWorld("world.bsp", boxMax, boxMin);
    }

    std::string ReadLog() const
    {
        std::ifstream in(root + "Quorvane.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Logged(const std::string &line) const { return ReadLog().find(line) != std::string::npos; }

    D3d9RecordConfig config = D3d9RecordDefaultConfig();
    HWND window = nullptr;
    bool started = false;
    MANAGER *manager = nullptr;
    std::string root;
    char oldDir[1024] = {};
    long liveAtStart = 0;
};
} // namespace leveltest
