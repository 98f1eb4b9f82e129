// The wreck tests' scene: the particle kinds made with their textures, the
// material-effects plug-in, clumps of textured and plain materials, and a
// kind that keeps what reaches it.
#pragma once

#include <cstring>
#include <filesystem>
#include <vector>

#include "objects/vehicles/VehicleEffects.h"
#include "tests/game/effects/particle_support.h"
#include "tests/vnsdk/world_pipeline_support.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"

namespace wrecktest
{
// Keeps the points, frames and matrices it is given, and the frame (its
// own count of updates) each came in.
class Catcher : public Particle
{
  public:
    Catcher() : Particle(nullptr, nullptr) {}
    int32_t Emit13(const VnV3d *p) override
    {
        points.push_back(*p);
        pointUpdates.push_back(updates);
        return 1;
    }
    int32_t Emit18(VnFrame *f) override
    {
        frames.push_back(f);
        return 1;
    }
    int32_t Emit14(const VnMatrix *m) override
    {
        matrices.push_back(*m);
        return 1;
    }
    int32_t Update(float) override { return ++updates, 1; }
    std::vector<VnV3d> points;
    std::vector<int> pointUpdates;
    std::vector<VnFrame *> frames;
    std::vector<VnMatrix> matrices;
    int updates = 0;
};

// One material of a clump: textured or not, its effect type.
struct MaterialSpec
{
    bool textured;
    VpMatFXEffectType effect;
};

class Wrecks : public particletest::Particles
{
  protected:
    void AttachPlugins() override { ASSERT_TRUE(VpMatFXPluginAttach()); }
    void SetUp() override
    {
        particletest::Particles::SetUp();
        if (HasFatalFailure())
            return;
        // The kinds again, now with their pictures.
        VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite);
        std::filesystem::create_directories(root + "Textures/particles");
        VnImage *white = VnImageCreate(8, 8, 32);
        ASSERT_TRUE(white && VnImageAllocatePixels(white));
        std::memset(white->pixels, 255, size_t(white->stride) * 8);
        for (const char *name : {"burnout", "smoke", "shockwave", "metals", "radiator", "blank", "flame"})
            ASSERT_NE(VtPNGImageWrite(white, (root + "Textures/particles/" + name + ".png").c_str()), nullptr);
        VnImageDestroy(white);
        WinSrand(1);
        ASSERT_EQ(ParticleSetup(&scene), 1);
        texture = VnTextureCreate(VnRasterCreate(4, 4, 32, vnRASTERTYPETEXTURE));
        ASSERT_NE(texture, nullptr);
    }
    void TearDown() override
    {
        ParticleDestroyAll();
        // A test that filled the program's hooks leaves no companion or
        // vehicle entry behind for the next scene.
        ResetVehicleEffects();
        for (ParticleCompanion &c : ParticleCompanions)
            c = {};
        for (VpClump *c : clumps)
            VpClumpDestroy(c);
        if (texture)
            VnTextureDestroy(texture);
        particletest::Particles::TearDown();
    }
    // A clump of one atomic whose geometry has one triangle per material.
    VpClump *MakeClump(const std::vector<MaterialSpec> &specs, bool atomicEffects)
    {
        const VnInt32 n = VnInt32(specs.size());
        VpGeometry *g = VpGeometryCreate(3, n, vpGEOMETRYTEXTURED | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT |
                                                   vpGEOMETRYPOSITIONS);
        for (VnInt32 i = 0; i < n; ++i)
        {
            g->triangles[i] = {{0, 1, 2}, VnUInt16(i)};
            VpMaterial *m = VpMaterialCreate();
            if (specs[size_t(i)].textured)
                VpMaterialSetTexture(m, texture);
            m->surfaceProps = {1.0f, 1.0f, 1.0f};
            if (specs[size_t(i)].effect != vpMATFXNONE)
                VpMatFXMaterialSetEffects(m, specs[size_t(i)].effect);
            VpMaterialListAppendMaterial(&g->matList, m);
            VpMaterialDestroy(m);
        }
        VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
        t->verts[0] = {0, 0, 0};
        t->verts[1] = {1, 0, 0};
        t->verts[2] = {0, 1, 0};
        VpGeometryUnlock(g);
        VpAtomic *a = pipetest::AtomicInNewClump(g);
        VpClump *clump = VpAtomicGetClump(a);
        if (atomicEffects)
            *reinterpret_cast<VnUInt32 *>(reinterpret_cast<VnUInt8 *>(a) + _vpMatFXAtomicOffset()) = 1;
        clumps.push_back(clump);
        return clump;
    }
    VpClump *Keep(VpClump *clump)
    {
        clumps.push_back(clump);
        return clump;
    }
    // The clump's first atomic's material i.
    static VpMaterial *Material(VpClump *clump, int i)
    {
        VpAtomic *found = nullptr;
        VpClumpForAllAtomics(
            clump,
            [](VpAtomic *a, void *d) {
                *static_cast<VpAtomic **>(d) = a;
                return static_cast<VpAtomic *>(nullptr);
            },
            &found);
        return found ? VpGeometryGetMaterial(VpAtomicGetGeometry(found), i) : nullptr;
    }
    // Puts a catcher in place of kind `index`.
    Catcher *Catch(int index)
    {
        delete ParticleKinds.data[index];
        Catcher *k = new Catcher();
        ParticleKinds.data[index] = k;
        return k;
    }

    VnTexture *texture = nullptr;
    std::vector<VpClump *> clumps;
};
} // namespace wrecktest
