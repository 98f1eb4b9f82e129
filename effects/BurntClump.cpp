/*
 * Changes the light and effects of a clump's textured materials, copying shared models first. Each
 * public function hands RunPass a step and a matching test; PassAtomic runs the test over an
 * atomic's materials, and only when something would change does it secure an unshared geometry and
 * run the step. A test must therefore be true whenever its step would alter a material, or that
 * change is silently left out.
 */
#include "effects/BurntClump.h"

#include <cstring>
#include <vector>

#include "framework/base/Log.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"

namespace
{
constexpr float kBurnt = 0.2f;

// A material of its own with the same texture, colour, lighting and effects.
VpMaterial *CopyMaterial(const VpMaterial *from)
{
    VpMaterial *to = VpMaterialCreate();
    if (!to)
        return nullptr;
    VpMaterialSetTexture(to, from->texture);
    to->color = from->color;
    to->surfaceProps = from->surfaceProps;
    _vnPluginRegistryCopyObject(&materialTKList, to, from);
    return to;
}

// Whether anything outside this geometry holds it or one of its materials.
bool Shared(const VpGeometry *g)
{
    // A second holder of the geometry settles it; otherwise the materials are checked, since two
    // geometries can still list the same one.
    if (g->refCount > 1)
        return true;
    const VpMaterialList &list = g->matList;
    for (VnInt32 i = 0; i < list.numMaterials; ++i)
    {
        // Counts the references that come from this geometry's own list. A material listed twice
        // with a count of 2 is unshared, while a count of 3 means somebody else holds it too.
        VnInt32 uses = 0;
        for (VnInt32 k = 0; k < list.numMaterials; ++k)
            uses += list.materials[k] == list.materials[i] ? 1 : 0;
        if (list.materials[i]->refCount > uses)
            return true;
    }
    return false;
}

// Delta-morph targets have no copy of their own: a copy would lose them.
bool HasDeltaMorphs(const VpGeometry *g)
{
    // The target count is asked for only once the plugin is known to be registered for geometries.
    return _vnPluginRegistryFindEntry(&geometryTKList, vpIDDMORPHPLUGIN) && VpDMorphGeometryGetNumDMorphTargets(g) > 0;
}

// A copy of the geometry whose materials are copies too (a material listed
// twice stays one material listed twice); null when it cannot be made.
VpGeometry *CopyGeometry(const VpGeometry *g)
{
    if ((g->flags & vpGEOMETRYNATIVE) || HasDeltaMorphs(g))
        return nullptr;
    // Replaces the flag bits for texture sets by the actual count, placed from bit 16 up: two sets
    // give 0x20000.
    const VnUInt32 format = (g->flags & ~vpGEOMETRYTEXCOORDSETSMASK) | (VnUInt32(g->numTexCoordSets) << 16);
    VpGeometry *c = VpGeometryCreate(g->numVertices, g->numTriangles, format);
    if (!c)
        return nullptr;
    // A new geometry already has its first morph target, so only the ones beyond it are added.
    bool ok = g->numMorphTargets <= 1 || VpGeometryAddMorphTargets(c, g->numMorphTargets - 1) >= 0;
    const size_t nv = size_t(g->numVertices);
    if (ok && nv)
    {
        if (g->preLitLum && c->preLitLum)
            std::memcpy(c->preLitLum, g->preLitLum, nv * sizeof(VnRGBA));
        for (VnInt32 i = 0; i < g->numTexCoordSets; ++i)
            if (g->texCoords[i] && c->texCoords[i])
                std::memcpy(c->texCoords[i], g->texCoords[i], nv * sizeof(VpTexCoords));
    }
    if (ok && g->numTriangles > 0 && g->triangles && c->triangles)
        std::memcpy(c->triangles, g->triangles, size_t(g->numTriangles) * sizeof(VpTriangle));
    for (VnInt32 i = 0; ok && i < g->numMorphTargets; ++i)
    {
        const VpMorphTarget &from = g->morphTarget[i];
        VpMorphTarget &to = c->morphTarget[i];
        to.boundingSphere = from.boundingSphere;
        if (from.verts && to.verts && nv)
            std::memcpy(to.verts, from.verts, nv * sizeof(VnV3d));
        if (from.normals && to.normals && nv)
            std::memcpy(to.normals, from.normals, nv * sizeof(VnV3d));
    }
    std::vector<VpMaterial *> copies;
    const VpMaterialList &list = g->matList;
    for (VnInt32 i = 0; ok && i < list.numMaterials; ++i)
    {
        VpMaterial *m = nullptr;
        // Entry k of copies always belongs to entry k of the source list, so an earlier twin is
        // found by index. A list of A, B, A becomes A', B', A' with both ends the same material.
        for (VnInt32 k = 0; k < i && !m; ++k)
            if (list.materials[k] == list.materials[i])
                m = copies[size_t(k)];
        const bool fresh = !m;
        if (fresh)
            m = CopyMaterial(list.materials[i]);
        copies.push_back(m);
        ok = m && VpMaterialListAppendMaterial(&c->matList, m) >= 0;
        // Drops only the creation reference. A repeated material brought none of its own this time
        // round, so destroying it again would take a reference that the list needs.
        if (m && fresh)
            VpMaterialDestroy(m); // the list holds it now
    }
    if (ok)
    {
        _vnPluginRegistryCopyObject(&geometryTKList, c, g);
        // The copy is created locked; a failed unlock counts as a failed copy, like any step
        // before it.
        ok = VpGeometryUnlock(c) != nullptr;
    }
    if (!ok)
    {
        // Also lets go of the copied materials that were already appended to the list.
        VpGeometryDestroy(c);
        return nullptr;
    }
    return c;
}

// The atomic's geometry, its own from now on; null when it has none.
VpGeometry *OwnGeometry(VpAtomic *atomic)
{
    VpGeometry *g = VpAtomicGetGeometry(atomic);
    if (!g || !Shared(g))
        return g;
    VpGeometry *copy = CopyGeometry(g);
    if (!copy)
    {
        Log("BurntClump: could not copy a shared model; its other clones change too");
        return g;
    }
    // The sphere may stay as it is because the copy has the same vertices.
    VpAtomicSetGeometry(atomic, copy, vpATOMICSAMEBOUNDINGSPHERE);
    VpGeometryDestroy(copy); // the atomic holds it now
    return copy;
}

using MaterialStep = void (*)(VpMaterial *material, bool effects);

struct Walk
{
    MaterialStep step;
    bool effects;
};

VpMaterial *StepMaterial(VpMaterial *material, void *data)
{
    const Walk *w = static_cast<const Walk *>(data);
    // Materials without a texture are left alone here and in ProbeMaterial, so test and step look
    // at the same set.
    if (material && VpMaterialGetTexture(material))
        w->step(material, w->effects);
    return material;
}

// Whether the step would change anything of the geometry.
struct Probe
{
    bool (*changes)(const VpMaterial *material, bool effects);
    bool effects;
    bool any;
};

VpMaterial *ProbeMaterial(VpMaterial *material, void *data)
{
    Probe *p = static_cast<Probe *>(data);
    if (material && VpMaterialGetTexture(material) && p->changes(material, p->effects))
        p->any = true;
    return material;
}

struct Pass
{
    MaterialStep step;
    bool (*changes)(const VpMaterial *material, bool effects);
};

// Every atomic with a geometry: the step on each textured material, on a
// geometry of the clump's own when the step changes one.
VpAtomic *PassAtomic(VpAtomic *atomic, void *data)
{
    const Pass *pass = static_cast<const Pass *>(data);
    VpGeometry *g = VpAtomicGetGeometry(atomic);
    if (!g)
        return atomic;
    // Effects are a property of the atomic, not of the material, and choose between the two
    // branches in each step and test.
    const bool effects = VpMatFXAtomicQueryEffects(atomic) != 0;
    Probe probe = {pass->changes, effects, false};
    VpGeometryForAllMaterials(g, ProbeMaterial, &probe);
    // Leaving here keeps the geometry shared. Running the same pass again on a clump that already
    // has the look makes no copies.
    if (!probe.any)
        return atomic;
    // The probe looked at the old geometry; the step must walk the one returned here, or it would
    // change the other clones.
    g = OwnGeometry(atomic);
    Walk walk = {pass->step, effects};
    VpGeometryForAllMaterials(g, StepMaterial, &walk);
    return atomic;
}

void RunPass(VpClump *clump, MaterialStep step, bool (*changes)(const VpMaterial *, bool))
{
    Pass pass = {step, changes};
    VpClumpForAllAtomics(clump, PassAtomic, &pass);
}

bool EnvironmentMapped(const VpMaterial *m)
{
    const VpMatFXEffectType t = VpMatFXMaterialGetEffects(m);
    return t == vpMATFXENV || t == vpMATFXBUMPENV;
}

void SetLight(VpMaterial *m, float ambient, float specular, float diffuse)
{
    m->surfaceProps.ambient = ambient;
    m->surfaceProps.specular = specular;
    m->surfaceProps.diffuse = diffuse;
}

bool LightIs(const VpMaterial *m, float ambient, float specular, float diffuse)
{
    const VpSurfaceProperties &s = m->surfaceProps;
    // Exact comparison works because SetLight stores the very same constants that the tests pass
    // in.
    return s.ambient == ambient && s.specular == specular && s.diffuse == diffuse;
}

// Without effects every textured material is dulled to 0.2; with effects
// only the environment-mapped ones lose the map and keep a fifth.
bool BlackenChanges(const VpMaterial *m, bool effects)
{
    return effects ? EnvironmentMapped(m) : !LightIs(m, kBurnt, kBurnt, kBurnt);
}

void Blacken(VpMaterial *m, bool effects)
{
    if (!effects)
    {
        SetLight(m, kBurnt, kBurnt, kBurnt);
        return;
    }
    if (!EnvironmentMapped(m))
        return;
    // Turning the map off also marks the material as done. Ambient 1.0 becomes 0.2, and a second
    // pass no longer finds an environment map and so does not reduce it to 0.04.
    VpMatFXMaterialSetEffects(m, vpMATFXNONE);
    VpSurfaceProperties &s = m->surfaceProps;
    Log("Blackening...anb=%f,diff=%f,spec=%f", double(s.ambient), double(s.diffuse), double(s.specular));
    SetLight(m, s.ambient * kBurnt, s.specular * kBurnt, s.diffuse * kBurnt);
}

bool RezzChanges(const VpMaterial *m, bool) { return !LightIs(m, 1.0f, 1.0f, 1.0f); }

void Rezz(VpMaterial *m, bool) { SetLight(m, 1.0f, 1.0f, 1.0f); }

bool DarkenChanges(const VpMaterial *m, bool effects)
{
    // Mirrors Darken: specular is 0 with effects and 0.2 without, and an effect still set is
    // reason enough for a change.
    return !LightIs(m, kBurnt, effects ? 0.0f : kBurnt, kBurnt) ||
           (effects && VpMatFXMaterialGetEffects(m) != vpMATFXNONE);
}

void Darken(VpMaterial *m, bool effects)
{
    if (!effects)
    {
        SetLight(m, kBurnt, kBurnt, kBurnt);
        return;
    }
    if (VpMatFXMaterialGetEffects(m) != vpMATFXNONE)
        VpMatFXMaterialSetEffects(m, vpMATFXNONE);
    // Fixed values rather than a multiplication, so repeating the step gives the same result.
    SetLight(m, kBurnt, 0.0f, kBurnt);
}
} // namespace

int32_t BlackenClump(VpClump *clump)
{
    if (clump)
        RunPass(clump, Blacken, BlackenChanges);
    return 1;
}

int32_t RezzClump(VpClump *clump)
{
    Log("rezz");
    if (clump)
        RunPass(clump, Rezz, RezzChanges);
    return 1;
}

int32_t DarkenClumpForGood(VpClump *clump)
{
    if (clump)
        RunPass(clump, Darken, DarkenChanges);
    return 1;
}
