// The generated clumps read back by the engine: the vehicles' atomics carry
// the part names the vehicles look up in their frames' user data, the sky
// box and the props load with their atomics.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/tools/qvdata_support.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"

namespace
{
using qvdatatest::Sample;

class QvdataModels : public worldtest::WorldEngine
{
  protected:
    void RegisterPlugins() override
    {
        ASSERT_TRUE(VpSkinPluginAttach());
        ASSERT_TRUE(VpMatFXPluginAttach());
        ASSERT_TRUE(VpHAnimPluginAttach());
        ASSERT_TRUE(VpUserDataPluginAttach());
        VtAnimInitialize();
    }
    void SetUp() override
    {
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        WorldEngine::SetUp();
    }
    VpClump *Read(const std::string &relative)
    {
        return worldtest::ReadChunk(qvdatatest::ReadFile(Sample().Path(relative)), vpCHUNKCLUMP,
                                    [](VnStream *s) { return VpClumpStreamRead(s); });
    }
    // Name (the first string of the frame's first user-data array, as the
    // vehicles read it) -> the atomic.
    static std::map<std::string, VpAtomic *> Atomics(VpClump *clump)
    {
        std::map<std::string, VpAtomic *> atomics;
        VpClumpForAllAtomics(
            clump,
            [](VpAtomic *a, void *d) {
                VnFrame *f = VpAtomicGetFrame(a);
                VpUserDataArray *array = f ? VnFrameGetUserDataArray(f, 0) : nullptr;
                const char *name = array ? VpUserDataArrayGetString(array, 0) : nullptr;
                if (name)
                    (*static_cast<std::map<std::string, VpAtomic *> *>(d))[name] = a;
                return a;
            },
            &atomics);
        return atomics;
    }
    // Name -> the atomic's triangle count.
    static std::map<std::string, int> Names(VpClump *clump)
    {
        std::map<std::string, int> names;
        for (const auto &[name, atomic] : Atomics(clump))
            names[name] = atomic->geometry->numTriangles;
        return names;
    }
};

TEST_F(QvdataModels, TractorAndTrailerCarryThePartNamesTheVehiclesLookUp)
{
    struct Case
    {
        const char *file;
        std::vector<const char *> names;
    };
    const Case cases[] = {
        {"Data/Models/Trucks/Semi/semi.dff",
         {"MainBody", "Hitch", "TireLF", "TireRF", "TireLB", "TireRB", "TireLC", "TireRC"}},
        {"Data/Models/Trailers/BoxTrailer/trailer.dff", {"TMainBody", "THitch", "TTireLA", "TTireRA", "TTireLB", "TTireRB"}},
    };
    for (const Case &c : cases)
    {
        VpClump *clump = Read(c.file);
        ASSERT_NE(clump, nullptr) << c.file;
        const std::map<std::string, int> names = Names(clump);
        EXPECT_EQ(names.size(), c.names.size()) << c.file;
        for (const char *n : c.names)
        {
            ASSERT_EQ(names.count(n), 1u) << c.file << " " << n;
            EXPECT_GT(names.at(n), 0) << n;
        }
        EXPECT_EQ(VpClumpGetNumAtomics(clump), c.names.size());
        VpClumpDestroy(clump);
    }
}

TEST_F(QvdataModels, VehiclePaintMirrorsTheSkyFromTheLevelsDictionaryOrTheTexturesFolder)
{
    ASSERT_TRUE(VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite));
    const std::string textures = Sample().Path("Data/Textures/");
    // In a level its dictionary is current; elsewhere the image path leads
    // to the Textures folder.
    for (const bool inLevel : {true, false})
    {
        const std::string txd = Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName + "/World.txd");
        VnTexDictionary *level = inLevel ? worldtest::ReadChunk(qvdatatest::ReadFile(txd), vnCHUNKTEXDICTIONARY,
                                                                [](VnStream *s) { return VnTexDictionaryStreamRead(s); })
                                         : nullptr;
        ASSERT_EQ(level != nullptr, inLevel);
        VnTexDictionarySetCurrent(level);
        VnImageSetPath(inLevel ? "" : textures.c_str());
        for (const char *file : {"Data/Models/Trucks/Semi/semi.dff", "Data/Models/Trailers/BoxTrailer/trailer.dff"})
        {
            VpClump *clump = Read(file);
            ASSERT_NE(clump, nullptr) << file;
            int shiny = 0;
            for (const auto &[name, atomic] : Atomics(clump))
            {
                const VpMaterialList &materials = atomic->geometry->matList;
                const bool body = name == "MainBody" || name == "TMainBody";
                // Only the body is painted: it draws through the effects pipeline.
                EXPECT_EQ(VpMatFXAtomicQueryEffects(atomic), body ? 1u : 0u) << file << " " << name;
                for (int m = 0; m < materials.numMaterials; ++m)
                {
                    const VpMaterial *material = materials.materials[m];
                    if (!body || m != 0)
                    {
                        EXPECT_EQ(VpMatFXMaterialGetEffects(material), vpMATFXNONE) << file << " " << name << " " << m;
                        continue;
                    }
                    // The paint: untextured (the game keeps effects on those) and mirroring.
                    EXPECT_EQ(material->texture, nullptr);
                    ASSERT_EQ(VpMatFXMaterialGetEffects(material), vpMATFXENV) << file;
                    const VpMatFXSlot *env = _vpMatFXMaterialFindSlot(material, vpMATFXSLOTENV);
                    ASSERT_NE(env, nullptr);
                    EXPECT_FLOAT_EQ(env->env.coefficient, qvdata::kPaintEnvCoefficient);
                    EXPECT_EQ(env->env.frame, nullptr);
                    ASSERT_NE(env->env.texture, nullptr) << file << (inLevel ? " in the level" : " from Textures");
                    EXPECT_STREQ(env->env.texture->name, qvdata::kEnvTextureName);
                    ASSERT_NE(env->env.texture->raster, nullptr);
                    EXPECT_EQ(VnRasterGetWidth(env->env.texture->raster), qvdata::kEnvTextureSize);
                    if (inLevel)
                    {
                        EXPECT_EQ(env->env.texture, VnTexDictionaryFindNamedTexture(level, qvdata::kEnvTextureName));
                    }
                    ++shiny;
                }
            }
            EXPECT_EQ(shiny, 1) << file;
            VpClumpDestroy(clump);
        }
        VnTexDictionarySetCurrent(nullptr);
        if (level)
            VnTexDictionaryDestroy(level);
    }
    VnImageSetPath("");
}

TEST_F(QvdataModels, SkyBoxAndPropsLoad)
{
    std::vector<std::string> files = {"Data/Models/Skybox/Day/SkyBox.dff"};
    for (const std::string &p : qvdata::PropNames())
        files.push_back(std::string("Data/Levels/") + qvdata::kLevelName + "/Props/" + p + ".dff");
    for (const std::string &f : files)
    {
        VpClump *clump = Read(f);
        ASSERT_NE(clump, nullptr) << f;
        EXPECT_EQ(VpClumpGetNumAtomics(clump), 1u) << f;
        // The sky box turns: a one-node hierarchy under its frame.
        if (f == files[0])
        {
            VpHAnimHierarchy *h = VpHAnimFrameGetHierarchy(VpClumpGetFrame(clump)->child);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->numNodes, 1);
        }
        VpClumpDestroy(clump);
    }
    VtAnimAnimation *sky =
        worldtest::ReadChunk(qvdatatest::ReadFile(Sample().Path("Data/Models/Skybox/Day/SkyBox.anm")),
                             vtCHUNKANIMANIMATION, [](VnStream *s) { return VtAnimAnimationStreamRead(s, 0x7FFFFFFF); });
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->numFrames, 5);
    VtAnimAnimationDestroy(sky);
}
TEST_F(QvdataModels, DriverActorIsSkinnedOverItsHierarchyAndItsAnimationsRead)
{
    const std::string folder = "Data/Models/Actors/Driver/";
    VpClump *clump = Read(folder + "actor.dff");
    ASSERT_NE(clump, nullptr);
    ASSERT_EQ(VpClumpGetNumAtomics(clump), 1u);
    VpAtomic *atomic = nullptr;
    VpClumpForAllAtomics(
        clump,
        [](VpAtomic *a, void *d) {
            *static_cast<VpAtomic **>(d) = a;
            return a;
        },
        &atomic);
    const VpSkin *skin = VpSkinGeometryGetSkin(atomic->geometry);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->numBones, 3u);
    EXPECT_EQ(skin->numUsedBones, 3u);
    // The hierarchy sits on the hips, the clump frame's child.
    VnFrame *hips = VpClumpGetFrame(clump)->child;
    ASSERT_NE(hips, nullptr);
    VpHAnimHierarchy *h = VpHAnimFrameGetHierarchy(hips);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->numNodes, 3);
    VpClumpDestroy(clump);
    for (const std::string &name : qvdata::ActorAnimations())
    {
        VtAnimAnimation *anim =
            worldtest::ReadChunk(qvdatatest::ReadFile(Sample().Path(folder + name + ".anm")), vtCHUNKANIMANIMATION,
                                 [](VnStream *s) { return VtAnimAnimationStreamRead(s, 0x7FFFFFFF); });
        ASSERT_NE(anim, nullptr) << name;
        EXPECT_EQ(anim->numFrames, 15) << name; // five keys of three bones
        EXPECT_GT(anim->duration, 0.5f) << name;
        VtAnimAnimationDestroy(anim);
    }
}
} // namespace
