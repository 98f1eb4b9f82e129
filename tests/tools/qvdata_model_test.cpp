// The generated clumps read back by the engine: the vehicles' atomics carry
// the part names the vehicles look up in their frames' user data, the sky
// box and the props load with their atomics.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "framework/CamFunctions.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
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
#include "vnsdk/src/babbox.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"

namespace
{
using qvdatatest::Sample;

// The vehicles' folders and the files the tractor and the trailer open there.
const std::string kTractorFolder = std::string(qvdata::kTractorFolder) + "/", kTrailerFolder = "Data/Models/Trailers/BoxTrailer/";
const std::string kTractor = kTractorFolder + "Car.dff", kTrailer = kTrailerFolder + "Trailer.dff";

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
    // Where each named part stands and what it covers, in the model's frame
    // (the parts' frames are the root's children and only move).
    struct Extent
    {
        VnV3d at;
        VnBBox box;
    };
    static std::map<std::string, Extent> Extents(VpClump *clump)
    {
        std::map<std::string, Extent> out;
        for (const auto &[name, atomic] : Atomics(clump))
        {
            const VnV3d at = VpAtomicGetFrame(atomic)->modelling.pos;
            VpGeometry *g = atomic->geometry;
            VnBBox box;
            VnBBoxCalculate(&box, VpGeometryGetMorphTarget(g, 0)->verts, VnUInt32(g->numVertices));
            box.inf = {box.inf.x + at.x, box.inf.y + at.y, box.inf.z + at.z};
            box.sup = {box.sup.x + at.x, box.sup.y + at.y, box.sup.z + at.z};
            out[name] = {at, box};
        }
        return out;
    }
    static VnBBox Union(const std::map<std::string, Extent> &parts, VnV3d shift = {0, 0, 0})
    {
        VnBBox u = parts.begin()->second.box;
        for (const auto &[name, part] : parts)
        {
            u.inf = {std::min(u.inf.x, part.box.inf.x), std::min(u.inf.y, part.box.inf.y),
                     std::min(u.inf.z, part.box.inf.z)};
            u.sup = {std::max(u.sup.x, part.box.sup.x), std::max(u.sup.y, part.box.sup.y),
                     std::max(u.sup.z, part.box.sup.z)};
        }
        u.inf = {u.inf.x + shift.x, u.inf.y + shift.y, u.inf.z + shift.z};
        u.sup = {u.sup.x + shift.x, u.sup.y + shift.y, u.sup.z + shift.z};
        return u;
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
        std::string file;
        std::vector<const char *> names;
    };
    const Case cases[] = {
        {kTractor,
         {"MainBody", "Exhaust", "WinF", "H_WinF", "X_WinF", "WinL", "WinR", "WinB", "Hitch", "TireLF", "TireRF",
          "TireLB", "TireRB", "TireLC", "TireRC", "Bumper", "H_Bumper", "X_Bumper", "GuardL", "H_GuardL", "X_GuardL",
          "GuardR", "H_Guard_R", "X_GuardR", "TankL", "H_TankL", "X_TankL", "TankR", "H_TankR", "X_TankR",
          "HeadLightL", "HeadLightR", "FogLight", "BrakeLightL", "BrakeLightR", "ReverseLight"}},
        {kTrailer,
         {"TMainBody", "TBrakeLightL", "TBrakeLightR", "TBogie", "THitch", "TTireLA", "TTireRA", "TTireLB", "TTireRB",
          "TTireLC", "TTireRC"}},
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
        for (const std::string &file : {kTractor, kTrailer})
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
                    // The paint: a plain paint picture the material's colour
                    // tints, so that the lighting coefficients decide its look
                    // and a wreck chars it (only traffic cars drop the map of
                    // textured paint), and mirroring.
                    ASSERT_NE(material->texture, nullptr) << file << (inLevel ? " in the level" : " from Textures");
                    EXPECT_STREQ(material->texture->name, qvdata::kPaintTextureName);
                    if (inLevel)
                    {
                        EXPECT_EQ(material->texture, VnTexDictionaryFindNamedTexture(level, qvdata::kPaintTextureName));
                    }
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

TEST_F(QvdataModels, TheStorefrontIsALitShopFront26By10WithGlassStandingOutOfItsFront)
{
    ASSERT_TRUE(VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite));
    VnTexDictionarySetCurrent(nullptr);
    VnImageSetPath(Sample().Path("Data/Textures/").c_str());
    VpClump *clump = Read(qvdata::kStorefrontModel);
    ASSERT_NE(clump, nullptr);
    const std::vector<VpAtomic *> atomics = qvdatatest::AtomicList(clump);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    int panes = 0;
    for (VpAtomic *a : atomics)
    {
        const VpGeometry *g = a->geometry;
        // Lit only: the materials' lighting decides its look, so a blast chars it.
        EXPECT_EQ(g->flags & vpGEOMETRYPRELIT, 0u);
        const VnV3d at = VpAtomicGetFrame(a)->modelling.pos;
        const VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
        for (int v = 0; v < g->numVertices; ++v)
        {
            const float p[3] = {at.x + t->verts[v].x, at.y + t->verts[v].y, at.z + t->verts[v].z};
            for (int k = 0; k < 3; ++k)
            {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
        const int material = g->triangles[0].matIndex;
        const VnTexture *texture = g->matList.materials[material]->texture;
        if (material == 1)
        {
            // A pane of glass in front of the wall, along the at-axis.
            ++panes;
            EXPECT_GT(at.z, 0.0f);
            ASSERT_NE(texture, nullptr);
            EXPECT_STREQ(texture->name, qvdata::SurfaceTextureName(qvdata::kGlass));
        }
        else if (material == 0)
        {
            ASSERT_NE(texture, nullptr);
            EXPECT_STREQ(texture->name, qvdata::SurfaceTextureName(qvdata::kBrick));
        }
    }
    EXPECT_GE(panes, 8);
    EXPECT_FLOAT_EQ(hi[0] - lo[0], 26.0f);
    EXPECT_FLOAT_EQ(hi[1] - lo[1], 10.0f);
    EXPECT_FLOAT_EQ(lo[1], 0.0f);
    // The tractor and the trailer are lit only too.
    for (const std::string &file : {kTractor, kTrailer})
    {
        VpClump *vehicle = Read(file);
        ASSERT_NE(vehicle, nullptr) << file;
        for (const auto &[name, atomic] : Atomics(vehicle))
            EXPECT_EQ(atomic->geometry->flags & vpGEOMETRYPRELIT, 0u) << file << " " << name;
        VpClumpDestroy(vehicle);
    }
    VpClumpDestroy(clump);
}

TEST_F(QvdataModels, SkyBoxAndPropsLoad)
{
    std::vector<std::string> files = {"Data/Models/Skybox/Day/SkyBox.dff"};
    for (const qvdata::LevelObject &o : qvdata::LevelObjects())
        files.push_back(qvdata::LevelPath(std::string("Objects/") + o.file + ".dff"));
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

TEST_F(QvdataModels, EveryGeneratedMaterialAnswersLight)
{
    // A lit material with zero surface properties draws black whatever the
    // lights: the driver did.
    std::vector<std::string> files = {kTractor, kTrailer, "Data/Models/Skybox/Day/SkyBox.dff",
                                      "Data/Models/Actors/Driver/actor.dff"};
    for (const qvdata::LevelObject &o : qvdata::LevelObjects())
        files.push_back(qvdata::LevelPath(std::string("Objects/") + o.file + ".dff"));
    for (const std::string &f : files)
    {
        VpClump *clump = Read(f);
        ASSERT_NE(clump, nullptr) << f;
        int materials = 0;
        VpClumpForAllAtomics(
            clump,
            [](VpAtomic *a, void *d) {
                const VpMaterialList &list = a->geometry->matList;
                for (VnInt32 m = 0; m < list.numMaterials; ++m)
                {
                    EXPECT_EQ(list.materials[m]->surfaceProps.ambient, 1.0f) << m;
                    EXPECT_EQ(list.materials[m]->surfaceProps.diffuse, 1.0f) << m;
                    ++*static_cast<int *>(d);
                }
                return a;
            },
            &materials);
        EXPECT_GT(materials, 0) << f;
        VpClumpDestroy(clump);
    }
}

// A value of a vehicle data file as its readers take it (16 characters,
// the leading decimal number); the test fails on a missing key.
float DatValue(const std::string &file, const char *section, const std::string &key)
{
    char text[16] = "";
    GetPrivateProfileString(section, key.c_str(), "", text, sizeof text, file.c_str());
    EXPECT_NE(text[0], '\0') << file << " [" << section << "] " << key;
    return std::strtof(text, nullptr);
}

TEST_F(QvdataModels, VehicleDataFilesHoldEveryKeyWithValuesThatFitTheModels)
{
    const std::string car = Sample().Path(kTractorFolder + "Car.dat");
    struct Keys
    {
        const char *section;
        std::vector<std::string> keys;
    };
    std::vector<Keys> keys = {
        {"Wheel", {"Wheel Angle Max", "Steer Speed", "Mass", "Soft", "SUSP_FR_SPRING", "SUSP_BK_SPRING", "SUSP_FR_Top",
                   "SUSP_FR_Rest", "SUSP_FR_Bottom", "SUSP_FR_Damp", "SUSP_FR_Soft", "SUSP_BK_Top", "SUSP_BK_Rest",
                   "SUSP_BK_Bottom", "SUSP_BK_Damp", "SUSP_BK_Soft", "TireQuality", "RadialAngle", "FrictionCutOff"}},
        {"Chassis", {"Mass", "Drag Force", "Brake Strength", "Piston Push", "Torque", "Max RPM", "Peak RPM",
                     "Idle Torque", "Final Drive", "Top Speed", "X", "Y", "Z", "DimsX", "DimsY", "DimsZ", "CoMX",
                     "CoMY", "CoMZ", "HitchZ", "HitchY"}},
        {"Roof", {"X", "Y", "Z", "DimsX", "DimsY", "DimsZ"}},
    };
    for (const char *gear : {"Reverse", "Neutral", "First", "Second", "Third", "Fourth", "Fifth", "Sixth", "High1",
                             "High2", "High3", "High4", "High5", "High6"})
        for (const char *table : {"Auto Gear ", "Gear Change ", "Engine Friction "})
            keys[1].keys.push_back(std::string(table) + gear);
    for (const Keys &k : keys)
        for (const std::string &key : k.keys)
            DatValue(car, k.section, key);
    EXPECT_GT(DatValue(car, "Chassis", "Mass"), 10.0f * DatValue(car, "Wheel", "Mass"));
    char engine[32] = "";
    GetPrivateProfileString("Sound", "EngineSoundName", "", engine, sizeof engine, car.c_str());
    EXPECT_TRUE(std::filesystem::exists(Sample().Path(std::string("Data/Sounds/Car/") + engine + "/engine.smx")))
        << engine;

    // The tractor: the chassis box runs over every axle, the roof box lies
    // in the body, and the centre of mass puts a quarter of the chassis on
    // each wheel by the suspension's load rule.
    VpClump *tractor = Read(kTractor);
    ASSERT_NE(tractor, nullptr);
    const std::map<std::string, Extent> cab = Extents(tractor);
    VpClumpDestroy(tractor);
    const VnBBox body = cab.at("MainBody").box;
    const float z = DatValue(car, "Chassis", "Z"), length = DatValue(car, "Chassis", "DimsZ");
    for (const char *tyre : {"TireLF", "TireLB", "TireLC"})
    {
        EXPECT_LE(z - 0.5f * length, cab.at(tyre).at.z) << tyre;
        EXPECT_GE(z + 0.5f * length, cab.at(tyre).at.z) << tyre;
    }
    EXPECT_LE(std::fabs(cab.at("Hitch").at.z - z), 0.5f * length);
    const float roofY = DatValue(car, "Roof", "Y"), roofZ = DatValue(car, "Roof", "Z");
    EXPECT_GE(roofY - 0.5f * DatValue(car, "Roof", "DimsY"), body.inf.y - 0.01f);
    EXPECT_LE(roofY + 0.5f * DatValue(car, "Roof", "DimsY"), body.sup.y + 0.01f);
    EXPECT_GE(roofZ - 0.5f * DatValue(car, "Roof", "DimsZ"), body.inf.z - 0.01f);
    EXPECT_LE(roofZ + 0.5f * DatValue(car, "Roof", "DimsZ"), body.sup.z + 0.01f);
    const float wheelBase = std::fabs(cab.at("TireLF").at.z - cab.at("TireLB").at.z);
    const float axleOffset = std::fabs(cab.at("TireLB").at.z) - 0.5f * wheelBase;
    EXPECT_NEAR(0.25f + (axleOffset + DatValue(car, "Chassis", "CoMZ")) / (0.5f * wheelBase), 0.25f, 0.02f);

    // The trailer: the chassis box as high as the body round its middle,
    // the hitch ahead of the axles and on the body, the legs reaching from
    // the floor to the road the tyres stand on.
    const std::string dat = Sample().Path(kTrailerFolder + "Trailer.dat");
    VpClump *trailer = Read(kTrailer);
    ASSERT_NE(trailer, nullptr);
    const std::map<std::string, Extent> box = Extents(trailer);
    VpClumpDestroy(trailer);
    const VnBBox main = box.at("TMainBody").box;
    EXPECT_NEAR(DatValue(dat, "Chassis", "DimsY"), main.sup.y - main.inf.y, 0.01f);
    EXPECT_NEAR(DatValue(dat, "Chassis", "Y"), 0.5f * (main.sup.y + main.inf.y), 0.01f);
    EXPECT_NEAR(DatValue(dat, "Chassis", "Z"), 0.5f * (main.sup.z + main.inf.z), 0.01f);
    EXPECT_NEAR(DatValue(dat, "Chassis", "X"), 0.5f * (main.sup.x + main.inf.x), 0.01f);
    const float hitch = DatValue(dat, "Hitch", "Z") + box.at("THitch").at.z;
    DatValue(dat, "Hitch", "Y");
    EXPECT_LT(hitch, main.sup.z);
    const Extent &tyre = box.at("TTireLA");
    for (const char *t : {"TTireLA", "TTireLB"})
        EXPECT_GT(hitch, box.at(t).at.z + 3.0f) << t;
    const float road = tyre.box.inf.y;
    // The legs reach from the origin, the middle of the trailer's height, to the road.
    EXPECT_NEAR(DatValue(dat, "Stand", "Y"), 0.0f - road, 0.01f);
    VnBBox all = Union(box);
    EXPECT_NEAR(all.sup.y + all.inf.y, 0.0f, 0.01f);
    EXPECT_NEAR(box.at("THitch").at.y - road, qvdata::kHitchHeight, 0.01f);
    for (const char *t : {"TTireLA", "TTireRA", "TTireLB", "TTireRB", "TTireLC", "TTireRC"})
        EXPECT_EQ(box.count(t), 1u) << t;
}

// Whether the segment from a to b passes through the box.
bool Crosses(VnV3d a, VnV3d b, const VnBBox &box)
{
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    const float lo[3] = {box.inf.x, box.inf.y, box.inf.z}, hi[3] = {box.sup.x, box.sup.y, box.sup.z};
    float t0 = 0.0f, t1 = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float d = pb[i] - pa[i];
        if (std::fabs(d) < 1e-6f)
        {
            if (pa[i] < lo[i] || pa[i] > hi[i])
                return false;
            continue;
        }
        float u = (lo[i] - pa[i]) / d, v = (hi[i] - pa[i]) / d;
        if (u > v)
            std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1)
            return false;
    }
    return true;
}

TEST_F(QvdataModels, DriveCamerasSeeOverTheRigTheyFollowAndTheTrailerCamerasClearTheHitchedTrailer)
{
    // The rig straight, the trailer's kingpin on the tractor's hitch, in the
    // tractor's frame as the cameras follow it.
    VpClump *tractor = Read(kTractor), *trailer = Read(kTrailer);
    ASSERT_NE(tractor, nullptr);
    ASSERT_NE(trailer, nullptr);
    const std::map<std::string, Extent> cab = Extents(tractor), box = Extents(trailer);
    VpClumpDestroy(tractor);
    VpClumpDestroy(trailer);
    const VnV3d hitch = cab.at("Hitch").at, kingpin = box.at("THitch").at;
    const VnBBox tractorBox = Union(cab);
    const VnBBox trailerBox =
        Union(box, {hitch.x - kingpin.x, hitch.y - kingpin.y, hitch.z - kingpin.z});

    // The generated camera.ini, read in a folder of its own: the game's
    // start leaves its files beside it, not in the shared tree.
    const std::filesystem::path start = Sample().tree.root + "_cameras";
    std::filesystem::remove_all(start);
    ASSERT_TRUE(std::filesystem::create_directories(start));
    std::filesystem::copy_file(Sample().Path("System/camera.ini"), start / "camera.ini");
    char oldDir[1024] = "";
    ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
    ASSERT_EQ(chdir(start.c_str()), 0);
    LogInit();
    CamFunctions cams;
    ASSERT_EQ(cams.LoadCameras(nullptr), 1);
    EXPECT_EQ(chdir(oldDir), 0);
    std::filesystem::remove_all(start);

    struct Group
    {
        const char *what;
        std::vector<int> cameras;
        bool hitched, ahead; // a trailer on; looking ahead (else back)
    };
    std::vector<Group> groups = {{"drive", {11, 13}, false, true},
                                 {"drive with trailer", {12, 14}, true, true},
                                 {"cab", {}, false, true},
                                 {"trailer", {}, true, true},
                                 {"reverse", {6, 8}, false, false},
                                 {"reverse with trailer", {7, 9}, true, false}};
    for (int n = 34; n <= 38; ++n)
        groups[2].cameras.push_back(n);
    for (int n = 39; n <= 49; ++n)
        groups[3].cameras.push_back(n);
    // The generated models' folders pick cameras of these groups.
    EXPECT_EQ(CamFunctions::GetCabCamera("Semi"), 11);
    EXPECT_EQ(CamFunctions::GetTrailerCamera("BoxTrailer"), 41);
    for (const Group &g : groups)
        for (int n : g.cameras)
        {
            const CameraRecord *r = cams.GetCamera(n);
            ASSERT_NE(r, nullptr) << n;
            EXPECT_EQ(r->CamType, 1) << n;
            EXPECT_EQ(r->OffsetWorld, 0) << n;
            const VnV3d eye = r->Offset, look = r->CameraLookTarget;
            const VnBBox &rear = g.hitched ? trailerBox : tractorBox;
            EXPECT_FALSE(Crosses(eye, look, tractorBox)) << g.what << " " << n;
            if (g.hitched)
            {
                EXPECT_FALSE(Crosses(eye, look, trailerBox)) << g.what << " " << n;
            }
            if (g.ahead)
            {
                // Behind the rig's end and above its roof, looking ahead.
                EXPECT_LT(eye.z, rear.inf.z - 5.0f) << g.what << " " << n;
                EXPECT_GT(eye.y, rear.sup.y) << g.what << " " << n;
                EXPECT_GT(look.z, tractorBox.sup.z) << g.what << " " << n;
            }
            else
                EXPECT_LT(look.z, rear.inf.z) << g.what << " " << n;
        }
    // The get-in scene's camera stands clear of the cab on the seat's side
    // and looks at the door's outside, where the driver walks up.
    const CameraRecord *door = cams.GetCamera(15), *seat = cams.GetCamera(5);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(seat, nullptr);
    EXPECT_EQ(door->CamType, 1);
    EXPECT_EQ(door->OffsetWorld, 0);
    ASSERT_LT(seat->Offset.x, 0.0f);
    EXPECT_LT(door->Offset.x, tractorBox.inf.x - 2.0f);
    EXPECT_LT(door->CameraLookTarget.x, tractorBox.inf.x);
    EXPECT_GT(door->CameraLookTarget.x, tractorBox.inf.x - 1.5f);
    EXPECT_TRUE(door->CameraLookTarget.z > tractorBox.inf.z && door->CameraLookTarget.z < tractorBox.sup.z);
    EXPECT_FALSE(Crosses(door->Offset, door->CameraLookTarget, tractorBox));
    // The scope's aim point lies far ahead along its aim (a negative x), as
    // high over the followed frame as its eye.
    const CameraRecord *scope = cams.GetCamera(4);
    ASSERT_NE(scope, nullptr);
    EXPECT_LT(scope->CameraLookTarget.x, -20.0f);
    EXPECT_FLOAT_EQ(scope->CameraLookTarget.y, scope->Offset.y);
    // The crosshair covers what a shot hits: the scope's view, from its eye
    // to its aim point, runs along the gun sight's ray, from the scope's
    // frame along its at-vector, near and far and whichever way the scope
    // is turned (a rig heading 30 degrees off +z).
    VnCamera *eye = VnCameraCreate();
    ASSERT_NE(eye, nullptr);
    VnCameraSetFrame(eye, VnFrameCreate());
    cams.GameCamera = eye;
    VnMatrix rig;
    VnMatrixSetIdentity(&rig);
    const VnV3d up = {0.0f, 1.0f, 0.0f}, place = {50.0f, 3.0f, -20.0f};
    VnMatrixRotate(&rig, &up, 30.0f, vnCOMBINEREPLACE);
    VnMatrixTranslate(&rig, &place, vnCOMBINEPOSTCONCAT);
    for (float yaw : {-45.0f, 0.0f, 20.0f, 45.0f})
        for (float pitch : {-10.0f, 0.0f, 25.0f})
        {
            cams.SetTargetFrame(&rig, 0.0f);
            cams.ScopeDelay = 0.0f;
            cams.ScopeYaw = yaw;
            cams.ScopePitch = pitch;
            ASSERT_EQ(cams.UpdateScopeCamera(0.0f), 1);
            ASSERT_EQ(cams.ComputeEyePoint(4, 1.0f), 1);
            const VnMatrix *ray = VnFrameGetMatrix(VnCameraGetFrame(eye));
            const VnV3d from = cams.EyePoint, to = cams.ScopeEye;
            VnV3d view = {to.x - from.x, to.y - from.y, to.z - from.z};
            const float length = std::sqrt(view.x * view.x + view.y * view.y + view.z * view.z);
            ASSERT_GT(length, 20.0f);
            view = {view.x / length, view.y / length, view.z / length};
            for (float reach : {10.0f, 80.0f, 150.0f})
            {
                const VnV3d w = {ray->pos.x + ray->at.x * reach - from.x, ray->pos.y + ray->at.y * reach - from.y,
                                 ray->pos.z + ray->at.z * reach - from.z};
                const float along = w.x * view.x + w.y * view.y + w.z * view.z;
                const VnV3d off = {w.x - view.x * along, w.y - view.y * along, w.z - view.z * along};
                EXPECT_LT(std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z), 0.05f)
                    << "yaw " << yaw << " pitch " << pitch << " at " << reach;
            }
        }
    cams.GameCamera = nullptr;
    VnFrame *eyeFrame = VnCameraGetFrame(eye);
    VnCameraSetFrame(eye, nullptr);
    VnFrameDestroy(eyeFrame);
    VnCameraDestroy(eye);
    // The driving school's cameras stand in its yard (x -40..40, z -20..580)
    // or circle what they follow; none is laid out on the tractor.
    for (int n : {20, 21, 22, 23, 24, 30, 31})
    {
        const CameraRecord *r = cams.GetCamera(n);
        ASSERT_NE(r, nullptr) << n;
        EXPECT_EQ(r->OffsetWorld, 1) << n;
        if (r->CamType == 2)
        {
            EXPECT_GT(r->Offset.z, 10.0f) << n;
            continue;
        }
        ASSERT_TRUE(r->CamType == 3 || r->CamType == 4) << n;
        EXPECT_GT(r->Offset.y, 3.0f) << n;
        EXPECT_TRUE(r->Offset.x > -40.0f && r->Offset.x < 40.0f && r->Offset.z > -20.0f && r->Offset.z < 580.0f) << n;
    }
}
} // namespace
