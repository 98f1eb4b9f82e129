// Models written as clumps through the engine's clump writer: the level's
// props, the sky box, a tractor unit and a box trailer whose atomics' frames
// carry the part names the vehicles look up in their user data, and their
// paint mirrors the sky through an environment map.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/plugin/hanim/stdkey.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"

namespace qvdata
{
namespace
{
constexpr float kTau = 6.28318530718f;
constexpr VnUInt32 kModelFormat = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYPRELIT | vpGEOMETRYLIGHT |
                                  vpGEOMETRYTEXTURED | vpGEOMETRYMODULATEMATERIALCOLOR;

// The sky box is prelit only: the level's ambient light for models would
// wash it out.
constexpr VnUInt32 kSkyFormat = kModelFormat & ~vpGEOMETRYLIGHT;
// The tractor, the box trailer and the storefront are lit only, their paint
// textured: the lights and the materials' lighting decide their look (a
// wreck chars them).
constexpr VnUInt32 kPaintedFormat = kModelFormat & ~vpGEOMETRYPRELIT;

// Triangles in model space, with a material index each.
struct Mesh
{
    std::vector<VnV3d> p, n;
    std::vector<VpTexCoords> uv;
    std::vector<VnRGBA> c;
    std::vector<VpTriangle> t;

    VnUInt16 Add(VnV3d pos, VnV3d normal, float u, float v, VnRGBA colour)
    {
        p.push_back(pos), n.push_back(normal), uv.push_back({u, v}), c.push_back(colour);
        return static_cast<VnUInt16>(p.size() - 1);
    }
    // Corners counter-clockwise seen from outside (normal = (b - a) x (d - a)).
    void Quad(VnV3d a, VnV3d b, VnV3d cc, VnV3d d, VnV3d normal, VnUInt16 material, VnRGBA colour)
    {
        const VnUInt16 i = Add(a, normal, 0, 1, colour), j = Add(b, normal, 0, 0, colour),
                       k = Add(cc, normal, 1, 0, colour), l = Add(d, normal, 1, 1, colour);
        t.push_back({{i, j, k}, material});
        t.push_back({{i, k, l}, material});
    }
    void Box(VnV3d centre, VnV3d half, VnUInt16 material, VnRGBA colour = {255, 255, 255, 255})
    {
        const float x0 = centre.x - half.x, x1 = centre.x + half.x, y0 = centre.y - half.y, y1 = centre.y + half.y,
                    z0 = centre.z - half.z, z1 = centre.z + half.z;
        Quad({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {0, 0, -1}, material, colour);
        Quad({x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}, {0, 0, 1}, material, colour);
        Quad({x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}, {-1, 0, 0}, material, colour);
        Quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1, 0, 0}, material, colour);
        Quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {0, 1, 0}, material, colour);
        Quad({x0, y0, z1}, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {0, -1, 0}, material, colour);
    }
    // A wheel: a cylinder across x, `segments` sides.
    void Wheel(VnV3d centre, float radius, float halfWidth, int segments, VnUInt16 material)
    {
        const VnRGBA tyre = {40, 40, 40, 255}, hub = {180, 180, 180, 255};
        for (int s = 0; s < segments; ++s)
        {
            const float a0 = kTau * s / segments, a1 = kTau * (s + 1) / segments, am = 0.5f * (a0 + a1);
            auto at = [&](float a, float x) {
                return VnV3d{centre.x + x, centre.y + radius * std::cos(a), centre.z + radius * std::sin(a)};
            };
            const VnV3d n = {0, std::cos(am), std::sin(am)};
            Quad(at(a0, -halfWidth), at(a1, -halfWidth), at(a1, halfWidth), at(a0, halfWidth), n, material, tyre);
            for (int side = 0; side < 2; ++side)
            {
                const float x = side ? halfWidth : -halfWidth;
                const VnUInt16 c0 = Add({centre.x + x, centre.y, centre.z}, {side ? 1.0f : -1.0f, 0, 0}, 0.5f, 0.5f, hub);
                const VnUInt16 c1 = Add(at(a0, x), {side ? 1.0f : -1.0f, 0, 0}, 0, 0, hub);
                const VnUInt16 c2 = Add(at(a1, x), {side ? 1.0f : -1.0f, 0, 0}, 1, 0, hub);
                if (side)
                    t.push_back({{c0, c1, c2}, material});
                else
                    t.push_back({{c0, c2, c1}, material});
            }
        }
    }
    // A tyre across x whose tread (at x = 0) has the radius and whose sides
    // (at x = +-halfWidth) curve in, so that no vertex lies further than the
    // radius from the centre: its bounding sphere is its drawn size.
    void Tyre(float radius, float halfWidth, int segments, VnUInt16 material)
    {
        const VnRGBA tyre = {40, 40, 40, 255}, hub = {180, 180, 180, 255};
        const float side = std::sqrt(std::max(0.0f, radius * radius - halfWidth * halfWidth));
        auto at = [&](float a, float x, float r) { return VnV3d{x, r * std::cos(a), r * std::sin(a)}; };
        for (int s = 0; s < segments; ++s)
        {
            const float a0 = kTau * s / segments, a1 = kTau * (s + 1) / segments, am = 0.5f * (a0 + a1);
            const VnV3d n = {0, std::cos(am), std::sin(am)};
            Quad(at(a0, -halfWidth, side), at(a1, -halfWidth, side), at(a1, 0, radius), at(a0, 0, radius), n, material,
                 tyre);
            Quad(at(a0, 0, radius), at(a1, 0, radius), at(a1, halfWidth, side), at(a0, halfWidth, side), n, material,
                 tyre);
            for (int face = 0; face < 2; ++face)
            {
                const float x = face ? halfWidth : -halfWidth, nx = face ? 1.0f : -1.0f;
                const VnUInt16 c0 = Add({x, 0, 0}, {nx, 0, 0}, 0.5f, 0.5f, hub);
                const VnUInt16 c1 = Add(at(a0, x, side), {nx, 0, 0}, 0, 0, hub);
                const VnUInt16 c2 = Add(at(a1, x, side), {nx, 0, 0}, 1, 0, hub);
                if (face)
                    t.push_back({{c0, c1, c2}, material});
                else
                    t.push_back({{c0, c2, c1}, material});
            }
        }
    }
};

} // namespace

VpMaterial *LitMaterial(const VnRGBA &colour)
{
    VpMaterial *material = VpMaterialCreate();
    if (!material)
        return nullptr;
    material->color = colour;
    material->surfaceProps = {1.0f, 1.0f, 1.0f};
    return material;
}

VpGeometry *FinishGeometry(VpGeometry *g, const std::vector<VnRGBA> &paints)
{
    for (const VnRGBA &paint : paints)
    {
        VpMaterial *mat = LitMaterial(paint);
        if (!mat)
        {
            VpGeometryDestroy(g);
            return nullptr;
        }
        VpMaterialListAppendMaterial(&g->matList, mat);
        VpMaterialDestroy(mat);
    }
    VpMorphTarget *target = VpGeometryGetMorphTarget(g, 0);
    VnSphere sphere;
    VpMorphTargetCalcBoundingSphere(target, &sphere);
    target->boundingSphere = sphere;
    VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
    if (VpGeometryUnlock(g))
        return g;
    VpGeometryDestroy(g);
    return nullptr;
}

VpClump *ClumpWithFrame()
{
    VpClump *clump = VpClumpCreate();
    VnFrame *root = VnFrameCreate();
    if (clump && root)
        return VpClumpSetFrame(clump, root);
    if (clump)
        VpClumpDestroy(clump);
    if (root)
        VnFrameDestroy(root);
    return nullptr;
}

Bytes AnimationBytes(const VtAnimAnimation *anim)
{
    return StreamBytes(
        [](VnStream *s, const void *a) {
            return VtAnimAnimationStreamWrite(static_cast<const VtAnimAnimation *>(a), s) != nullptr;
        },
        anim);
}

// The name's parts between '|' are the array's strings ("corona lamp|cluster").
bool NameFrame(VnFrame *frame, const char *name)
{
    std::vector<std::string> strings(1);
    for (const char *c = name; *c; ++c)
        if (*c == '|')
            strings.emplace_back();
        else
            strings.back() += *c;
    const VnInt32 index = VpUserDataAddArray(vpUSERDATAFRAME, frame, "name", vpUSERDATASTRING, VnInt32(strings.size()));
    VpUserDataArray *array = index >= 0 ? VpUserDataGetArray(vpUSERDATAFRAME, frame, index) : nullptr;
    bool ok = array != nullptr;
    for (size_t i = 0; ok && i < strings.size(); ++i)
        ok = VpUserDataArraySetString(array, VnInt32(i), strings[i].c_str());
    return ok;
}

Bytes ClumpBytes(VpClump *clump)
{
    return StreamBytes(
        [](VnStream *s, const void *c) {
            return VpClumpStreamWrite(const_cast<VpClump *>(static_cast<const VpClump *>(c)), s) != nullptr;
        },
        clump);
}

namespace
{
// A geometry of the mesh with one material per colour of `paints`.
VpGeometry *MakeGeometry(const Mesh &m, const std::vector<VnRGBA> &paints, VnUInt32 format = kModelFormat)
{
    VpGeometry *g = VpGeometryCreate(static_cast<VnInt32>(m.p.size()), static_cast<VnInt32>(m.t.size()), format);
    if (!g)
        return nullptr;
    VpMorphTarget *target = VpGeometryGetMorphTarget(g, 0);
    std::memcpy(target->verts, m.p.data(), m.p.size() * sizeof(VnV3d));
    std::memcpy(target->normals, m.n.data(), m.n.size() * sizeof(VnV3d));
    std::memcpy(g->texCoords[0], m.uv.data(), m.uv.size() * sizeof(VpTexCoords));
    if (g->preLitLum)
        std::memcpy(g->preLitLum, m.c.data(), m.c.size() * sizeof(VnRGBA));
    std::memcpy(g->triangles, m.t.data(), m.t.size() * sizeof(VpTriangle));
    return FinishGeometry(g, paints);
}

// One part of a model: a named frame under the root with an atomic.
struct Part
{
    const char *name;
    VnV3d at;   // the frame's position in the root's space
    Mesh mesh;  // in the frame's space
    // The first of the three strings of its geometry's user data (null:
    // none, but the exhaust stack's "exhaust").
    const char *tag = nullptr;
};

// A vehicle's atomics after its body each carry three strings in their
// geometry's user data (the lamp scan ends at the first without): the
// part's name, "0", "0", unless a lamp's word is set already.
void TagVehicleParts(std::vector<Part> &parts)
{
    for (Part &p : parts)
        if (!p.tag && std::strcmp(p.name, "MainBody") && std::strcmp(p.name, "TMainBody") &&
            std::strcmp(p.name, "Exhaust"))
            p.tag = p.name;
}


// The geometry's user data of the parts that carry some: one array of
// strings.
bool TagGeometry(VpGeometry *g, const Part &part)
{
    const char *first = part.tag ? part.tag : !std::strcmp(part.name, "Exhaust") ? "exhaust" : nullptr;
    if (!first)
        return true;
    const std::vector<std::string> strings = {first, "0", "0"};
    const VnInt32 index = VpUserDataAddArray(vpUSERDATAGEOMETRY, g, "user", vpUSERDATASTRING, VnInt32(strings.size()));
    VpUserDataArray *array = index >= 0 ? VpUserDataGetArray(vpUSERDATAGEOMETRY, g, index) : nullptr;
    bool ok = array != nullptr;
    for (size_t i = 0; ok && i < strings.size(); ++i)
        ok = VpUserDataArraySetString(array, VnInt32(i), strings[i].c_str());
    return ok;
}

// Paint (material 0) that mirrors `env`: an environment-map effect in the
// material-effects plug-in's record, which its material chunk writes. The
// plug-in has no setters of the effect's fields; the record is filled here
// as its reader fills it.
bool Shine(VpGeometry *g, VnTexture *env)
{
    VpMaterial *paint = g->matList.numMaterials > 0 ? g->matList.materials[0] : nullptr;
    VpMatFXSlot *slot = paint && VpMatFXMaterialSetEffects(paint, vpMATFXENV)
                            ? _vpMatFXMaterialFindSlot(paint, vpMATFXSLOTENV)
                            : nullptr;
    if (!slot)
        return false;
    slot->env.frame = nullptr; // camera space
    slot->env.texture = VnTextureAddRef(env);
    slot->env.coefficient = kPaintEnvCoefficient;
    slot->env.fbAlpha = 0;
    return true;
}

// The atomic's effects flag, which the plug-in's atomic chunk writes: the
// reader sets it on atomics that draw through the effects pipeline.
bool EnableEffects(VpAtomic *atomic)
{
    const VnInt32 offset = _vpMatFXAtomicOffset();
    if (offset < 0)
        return false;
    *reinterpret_cast<VnUInt32 *>(reinterpret_cast<VnUInt8 *>(atomic) + offset) = 1;
    return true;
}

// Every atomic's material `index` takes the texture.
bool TextureMaterial(VpClump *clump, VnInt32 index, VnTexture *texture)
{
    struct Pass
    {
        VnInt32 index;
        VnTexture *texture;
    } pass = {index, texture};
    VpClumpForAllAtomics(
        clump,
        [](VpAtomic *a, void *d) {
            const Pass *p = static_cast<const Pass *>(d);
            VpGeometry *g = VpAtomicGetGeometry(a);
            if (g && p->index < g->matList.numMaterials)
                VpMaterialSetTexture(g->matList.materials[p->index], p->texture);
            return a;
        },
        &pass);
    return texture != nullptr;
}

bool UsesMaterial(const Mesh &m, VnUInt16 material)
{
    return std::any_of(m.t.begin(), m.t.end(), [&](const VpTriangle &t) { return t.matIndex == material; });
}

// A clump of the parts, written to `relative`.
// The first `animated` parts' frames are the nodes of a hierarchy (ids from
// 1 in the order of the parts), siblings under the root; the root keeps the
// hierarchy, or with one node the first part's frame does. With `env` the parts painted in material 0 mirror it.
// place: the root frame's matrix (null: at the origin).
// One part as an atomic on a named frame under the clump's root; false
// (the clump left as it was when nothing could be made) on failure.
bool AddPart(VpClump *clump, const Part &part, const std::vector<VnRGBA> &paints, VnTexture *env,
             VnUInt32 format = kModelFormat)
{
    VnFrame *f = VnFrameCreate();
    VpGeometry *g = f ? MakeGeometry(part.mesh, paints, format) : nullptr;
    VpAtomic *a = g ? VpAtomicCreate() : nullptr;
    if (!a)
    {
        if (g)
            VpGeometryDestroy(g);
        if (f)
            VnFrameDestroy(f);
        return false;
    }
    f->modelling.pos = part.at;
    VnFrameAddChild(VpClumpGetFrame(clump), f);
    bool ok = NameFrame(f, part.name);
    ok = TagGeometry(g, part) && ok;
    if (env && UsesMaterial(part.mesh, 0))
        ok = Shine(g, env) && EnableEffects(a) && ok;
    VpAtomicSetFrame(a, f);
    VpAtomicSetGeometry(a, g, 0);
    VpGeometryDestroy(g); // the atomic holds it
    VpClumpAddAtomic(clump, a);
    return ok;
}

bool WriteModel(Tree &tree, const std::string &relative, const std::vector<Part> &parts,
                const std::vector<VnRGBA> &paints, size_t animated = 0, VnTexture *env = nullptr,
                const VnMatrix *place = nullptr, VnUInt32 format = kModelFormat, const ModelFinish *finish = nullptr)
{
    VpClump *clump = ClumpWithFrame();
    if (!clump)
        return tree.Fail("no clump for " + relative);
    VnFrame *root = VpClumpGetFrame(clump);
    if (place)
    {
        root->modelling = *place;
        VnMatrixUpdate(&root->modelling);
    }
    bool ok = true;
    for (const Part &part : parts)
        if (!(ok = AddPart(clump, part, paints, env, format)))
            break;
    const size_t nodes = std::min(animated, parts.size());
    if (ok && nodes)
    {
        std::vector<VnInt32> flags(nodes, vpHANIMPUSHPARENTMATRIX | vpHANIMPOPPARENTMATRIX), ids;
        flags.back() = vpHANIMPOPPARENTMATRIX;
        for (size_t i = 0; i < nodes; ++i)
            ids.push_back(VnInt32(i + 1));
        VpHAnimHierarchy *h = VpHAnimHierarchyCreate(VnInt32(nodes), flags.data(), ids.data(), 0,
                                                     VnInt32(sizeof(VpHAnimInterpFrame)));
        // The root lists its children newest first: number the parts in the
        // order they were added. The engine attaches a hierarchy to the
        // frames below the one that holds it, so more than one node needs
        // it on the root.
        std::vector<VnFrame *> added;
        for (VnFrame *f = root->child; f; f = f->next)
            added.insert(added.begin(), f);
        for (size_t i = 0; i < nodes && i < added.size(); ++i)
            VpHAnimFrameSetID(added[i], VnInt32(i + 1));
        VnFrame *holder = nodes > 1 ? root : (added.empty() ? nullptr : added[0]);
        ok = h && holder && VpHAnimFrameSetHierarchy(holder, h);
        if (h && !ok)
            VpHAnimHierarchyDestroy(h);
    }
    if (ok && finish && *finish && !(*finish)(clump))
        ok = false;
    const Bytes bytes = ok ? ClumpBytes(clump) : Bytes();
    VpClumpDestroy(clump);
    if (bytes.empty())
        return tree.Fail("the clump writer failed on " + relative);
    return WriteBytes(tree, relative, bytes.data(), bytes.size());
}

Mesh BoxMesh(VnV3d centre, VnV3d half, VnUInt16 material, VnRGBA colour = {255, 255, 255, 255})
{
    Mesh m;
    m.Box(centre, half, material, colour);
    return m;
}

Mesh WheelMesh(float radius, float halfWidth)
{
    Mesh m;
    m.Wheel({0, 0, 0}, radius, halfWidth, 12, 1);
    return m;
}

// The exhaust stack behind the cab: its frame at the pipe's mouth, turned
// as the tractor, tagged in its geometry's user data for the exhaust setup.
// It must be the atomic right after the body in the clump's list, which
// holds the atomics in the reverse of the order they were added: the stack
// and then the body are added last.
void AddExhaustStack(std::vector<Part> &parts, VnV3d mouth)
{
    const auto body = std::find_if(parts.begin(), parts.end(), [](const Part &p) { return !std::strcmp(p.name, "MainBody"); });
    if (body == parts.end())
        return;
    const Part main = *body;
    parts.erase(body);
    parts.push_back({"Exhaust", mouth, BoxMesh({0, -0.9f, 0}, {0.08f, 0.9f, 0.08f}, 3)});
    parts.push_back(main);
}

// A damageable body part as its whole, dented ("H_") and broken ("X_")
// atomics on frames at one place: the dented one squashed and pushed in
// with a crease, the broken one torn into two dark stubs, so that each
// state reads differently from the others.
void AddBodyPart(std::vector<Part> &parts, const char *whole, const char *dented, const char *broken, VnV3d at,
                 VnV3d half, VnUInt16 material)
{
    parts.push_back({whole, at, BoxMesh({0, 0, 0}, half, material)});
    Mesh dent;
    dent.Box({0, -0.2f * half.y, -0.3f * half.z}, {half.x, 0.7f * half.y, 0.6f * half.z}, material);
    dent.Box({0.3f * half.x, 0.5f * half.y, -0.1f * half.z}, {0.5f * half.x, 0.2f * half.y, 0.8f * half.z}, 1);
    parts.push_back({dented, at, dent});
    Mesh stubs;
    stubs.Box({-0.7f * half.x, -0.5f * half.y, 0}, {0.25f * half.x, 0.4f * half.y, 0.5f * half.z}, 1);
    stubs.Box({0.6f * half.x, -0.6f * half.y, 0}, {0.2f * half.x, 0.3f * half.y, 0.4f * half.z}, 1);
    parts.push_back({broken, at, stubs});
}

// z forward, y up, x to the left. Laid out from the road under the front
// axle, then moved so that the origin lies in the middle of the bounds'
// height and midway between the front and the first rear axle
// (kTractorOrigin): placed at ground + half its height it stands on its
// wheels. The body is 2.2 wide; each wheel's drawn radius is 0.96 of its
// bounding sphere's.
std::vector<Part> TractorParts()
{
    const VnV3d o = {0.0f, kTractorOriginY, kTractorOriginZ};
    auto at = [&](float x, float y, float z) { return VnV3d{x - o.x, y - o.y, z - o.z}; };
    std::vector<Part> parts;
    Mesh body;
    const float h = 0.5f * kTractorWidth;
    body.Box({0, 1.25f, 2.05f}, {h, 0.35f, 3.85f}, 0); // chassis rails over both rear axles, bumper
    body.Box({0, 2.4f, 4.2f}, {h, 1.1f, 1.1f}, 0);    // cab
    body.Box({0, 1.9f, 5.6f}, {h - 0.05f, 0.5f, 0.3f}, 0); // bonnet front
    parts.push_back({"MainBody", at(0, 0, -3.6f), body});
    // The glass: whole, dented and broken windscreen, the side and back windows.
    parts.push_back({"WinF", at(0, 2.7f, 1.72f), BoxMesh({0, 0, 0}, {h - 0.1f, 0.5f, 0.02f}, 4)});
    parts.push_back({"H_WinF", at(0, 2.7f, 1.71f), BoxMesh({0, 0, 0}, {h - 0.12f, 0.48f, 0.02f}, 4)});
    parts.push_back({"X_WinF", at(0, 2.7f, 1.70f), BoxMesh({0, 0, 0}, {h - 0.14f, 0.46f, 0.02f}, 4)});
    parts.push_back({"WinL", at(h + 0.01f, 2.75f, 0.9f), BoxMesh({0, 0, 0}, {0.02f, 0.4f, 0.5f}, 4)});
    parts.push_back({"WinR", at(-h - 0.01f, 2.75f, 0.9f), BoxMesh({0, 0, 0}, {0.02f, 0.4f, 0.5f}, 4)});
    parts.push_back({"WinB", at(0, 2.8f, -0.51f), BoxMesh({0, 0, 0}, {h - 0.3f, 0.35f, 0.02f}, 4)});
    // The damageable bumper, front wheel guards and fuel tanks, hung under
    // the chassis rails inside the body's bounds.
    AddBodyPart(parts, "Bumper", "H_Bumper", "X_Bumper", at(0, 0.75f, 2.18f), {h - 0.05f, 0.15f, 0.12f}, 3);
    const float guardX = h - 0.2f, guardY = 0.9f;
    const VnV3d guard = {0.2f, 0.1f, kTractorWheelRadius + 0.12f};
    AddBodyPart(parts, "GuardL", "H_GuardL", "X_GuardL", at(guardX, guardY, 0.0f), guard, 3);
    AddBodyPart(parts, "GuardR", "H_Guard_R", "X_GuardR", at(-guardX, guardY, 0.0f), guard, 3);
    const VnV3d tank = {0.3f, 0.3f, 0.6f};
    AddBodyPart(parts, "TankL", "H_TankL", "X_TankL", at(h - 0.35f, 0.85f, -1.8f), tank, 3);
    AddBodyPart(parts, "TankR", "H_TankR", "X_TankR", at(-h + 0.35f, 0.85f, -1.8f), tank, 3);
    parts.push_back({"Hitch", at(0, kHitchHeight, -4.0f), BoxMesh({0, 0, 0}, {0.6f, 0.08f, 0.6f}, 3)});
    const char *const wheels[] = {"TireLF", "TireRF", "TireLB", "TireRB", "TireLC", "TireRC"};
    const float axleZ[3] = {0.0f, -3.6f, -4.9f};
    const float track = h - kTractorWheelHalfWidth - 0.09f;
    for (int i = 0; i < 6; ++i)
        parts.push_back({wheels[i], at(i % 2 ? -track : track, kTractorWheelRadius, axleZ[i / 2]),
                         WheelMesh(kTractorWheelRadius, kTractorWheelHalfWidth)});
    // The lamps, small boxes facing along the tractor: head and fog lights
    // in the bonnet's and the bumper's front, brake and reverse lights at
    // the back of the chassis rails, all within the body's bounds.
    const VnV3d lamp = {0.12f, 0.08f, 0.02f};
    parts.push_back({"HeadLightL", at(0.75f, 1.6f, 2.28f), BoxMesh({0, 0, 0}, lamp, 2), "headcorona"});
    parts.push_back({"HeadLightR", at(-0.75f, 1.6f, 2.28f), BoxMesh({0, 0, 0}, lamp, 2), "headcorona"});
    parts.push_back({"FogLight", at(0.45f, 0.75f, 2.28f), BoxMesh({0, 0, 0}, lamp, 2), "fogcorona"});
    parts.push_back({"BrakeLightL", at(0.9f, 1.25f, -5.38f), BoxMesh({0, 0, 0}, lamp, 2), "brakecorona"});
    parts.push_back({"BrakeLightR", at(-0.9f, 1.25f, -5.38f), BoxMesh({0, 0, 0}, lamp, 2), "brakecorona"});
    parts.push_back({"ReverseLight", at(0.0f, 1.25f, -5.38f), BoxMesh({0, 0, 0}, lamp, 2), "reversecorona"});
    AddExhaustStack(parts, at(0.9f, 3.4f, -0.7f));
    TagVehicleParts(parts);
    return parts;
}

// A trailer's parts, laid out from the road (z forward, the front toward the
// tractor), then moved down by `originY` so that the origin lies in the
// middle of the bounds' height: placed at ground + half its height it
// stands on its six wheels. "THitch" stands where the tractor's plate is
// (kHitchHeight above the road, kTrailerHitchZ ahead of the origin); the
// bodies' floors clear the plate.
struct TrailerLayout
{
    float originY;
    std::vector<Part> parts;
    void Add(const char *name, VnV3d at, Mesh mesh, const char *tag = nullptr)
    {
        parts.push_back({name, {at.x, at.y - originY, at.z}, mesh, tag});
    }
    // The two brake lights at the back of a body `back` behind the origin.
    void BrakeLights(float y, float back)
    {
        const VnV3d lamp = {0.12f, 0.08f, 0.02f};
        Add("TBrakeLightL", {1.0f, y, back + 0.02f}, BoxMesh({0, 0, 0}, lamp, 2), "brakecorona");
        Add("TBrakeLightR", {-1.0f, y, back + 0.02f}, BoxMesh({0, 0, 0}, lamp, 2), "brakecorona");
    }
    std::vector<Part> Tagged()
    {
        TagVehicleParts(parts);
        return parts;
    }
    // The bogie frame over the axles, the kingpin block and the six wheels.
    void RunningGear()
    {
        Add("TBogie", {0, 0, 0}, BoxMesh({0, 1.45f, -4.7f}, {1.0f, 0.35f, 1.8f}, 3));
        Add("THitch", {0, kHitchHeight, kTrailerHitchZ}, BoxMesh({0, 0, 0}, {0.1f, 0.1f, 0.1f}, 3));
        const char *const wheels[] = {"TTireLA", "TTireRA", "TTireLB", "TTireRB", "TTireLC", "TTireRC"};
        for (int i = 0; i < 6; ++i)
            Add(wheels[i], {i % 2 ? -1.05f : 1.05f, kTrailerWheelRadius, -3.4f - 1.3f * float(i / 2)},
                WheelMesh(kTrailerWheelRadius, 0.2f));
    }
};

// The box trailer: the box from 1.8 to 4.0 above the road.
std::vector<Part> TrailerParts()
{
    TrailerLayout t{kTrailerOriginY, {}};
    t.Add("TMainBody", {0, 0, 0}, BoxMesh({0, 2.9f, 0}, {1.3f, 1.1f, 6.5f}, 0));
    t.BrakeLights(2.0f, -6.5f);
    t.RunningGear();
    return t.Tagged();
}

// The beer trailer "Beer": the box with two rear doors on hinges at its
// back corners; the body and the doors are the nodes of its door
// hierarchy (the wheels are not: the trailer drives their frames).
constexpr size_t kBeerNodes = 3;
std::vector<Part> BeerParts()
{
    TrailerLayout t{kTrailerOriginY, {}};
    t.Add("TMainBody", {0, 0, 0}, BoxMesh({0, 2.9f, 0.05f}, {1.3f, 1.1f, 6.45f}, 0));
    t.Add("TDoorL", {1.3f, 2.9f, -6.45f}, BoxMesh({-0.65f, 0, -0.03f}, {0.65f, 1.05f, 0.03f}, 3));
    t.Add("TDoorR", {-1.3f, 2.9f, -6.45f}, BoxMesh({0.65f, 0, -0.03f}, {0.65f, 1.05f, 0.03f}, 3));
    t.RunningGear();
    return t.Tagged();
}
// The door hierarchy of the beer trailer: the body is its root node and
// the doors hang from it, so that the hierarchy reaches them (it walks the
// frames below its own) and the wheels, the trailer's own, stay out of it.
bool HangDoorsOnBody(VpClump *clump)
{
    VnFrame *root = VpClumpGetFrame(clump);
    std::vector<VnFrame *> frames; // in the order the parts were added
    for (VnFrame *f = root ? root->child : nullptr; f; f = f->next)
        frames.insert(frames.begin(), f);
    if (frames.size() < kBeerNodes)
        return false;
    VnFrame *body = frames[0];
    for (size_t i = 1; i < kBeerNodes; ++i)
        VnFrameAddChild(body, frames[i]);
    // The body, then the doors: siblings below it, the last closing it.
    const VnInt32 flags[kBeerNodes] = {0, vpHANIMPUSHPARENTMATRIX | vpHANIMPOPPARENTMATRIX, vpHANIMPOPPARENTMATRIX};
    const VnInt32 ids[kBeerNodes] = {1, 2, 3};
    for (size_t i = 0; i < kBeerNodes; ++i)
        VpHAnimFrameSetID(frames[i], ids[i]);
    VpHAnimHierarchy *h =
        VpHAnimHierarchyCreate(VnInt32(kBeerNodes), flags, ids, 0, VnInt32(sizeof(VpHAnimInterpFrame)));
    if (h && VpHAnimFrameSetHierarchy(body, h))
        return true;
    if (h)
        VpHAnimHierarchyDestroy(h);
    return false;
}
// "Trailer.anm" of the beer trailer: both doors swing open by 100 degrees
// about their hinges in 1 s; the body stands still.
bool WriteDoorAnimation(Tree &tree, const std::string &relative, const std::vector<Part> &parts)
{
    std::vector<NodeTurn> nodes;
    const float open[kBeerNodes] = {0.0f, -100.0f, 100.0f};
    for (size_t i = 0; i < kBeerNodes; ++i)
        nodes.push_back({{parts[i].at.x, parts[i].at.y, parts[i].at.z}, open[i]});
    return WriteTurnAnimation(tree, relative, nodes, 1, 1.0f);
}

// The flatbed "Flat2": a deck from 1.8 to 2.1 above the road with a
// concrete footing, a pipe and a cable drum on it (its cargo slots 1, 3
// and 4), the drum's top 3.5 above the road.
std::vector<Part> FlatParts()
{
    TrailerLayout t{kFlatOriginY, {}};
    t.Add("TMainBody", {0, 0, 0}, BoxMesh({0, 1.95f, 0}, {1.3f, 0.15f, 6.5f}, 3));
    t.RunningGear();
    t.Add("PFooting", {0, 2.5f, 3.5f}, BoxMesh({0, 0, 0}, {0.8f, 0.4f, 0.8f}, 2));
    t.Add("PPipe", {0.5f, 2.4f, -0.5f}, BoxMesh({0, 0, 0}, {0.3f, 0.3f, 2.8f}, 3));
    Mesh drum;
    drum.Wheel({0, 0, 0}, 0.7f, 0.6f, 12, 1);
    t.Add("PCable", {-0.5f, 2.8f, -4.6f}, drum);
    return t.Tagged();
}

// The tractor's data file in the layout of its profile-file reader: every
// key it reads, the engine and gearbox at the reader's own values for a
// tractor, the masses, the chassis and roof boxes and the centre of mass
// fitted to TractorParts (in its model frame). The centre of mass lies
// midway between the front and the first rear axle, so each wheel carries a
// quarter of the chassis; the hitch is where the "Hitch" frame stands.
std::string Decimal(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(v));
    return text;
}

std::string TractorDat(float topSpeed = 115.0f)
{
    std::string dat = "[Wheel]\nWheel Angle Max=30.0\nSteer Speed=1.0\nMass=10.0\nSoft=0.00001\n"
                      "SUSP_FR_SPRING=2.0\nSUSP_BK_SPRING=2.0\n"
                      "SUSP_FR_Top=0.6\nSUSP_FR_Rest=0.2\nSUSP_FR_Bottom=0.2\nSUSP_FR_Damp=0.9\nSUSP_FR_Soft=0.5\n"
                      "SUSP_BK_Top=0.6\nSUSP_BK_Rest=0.2\nSUSP_BK_Bottom=0.2\nSUSP_BK_Damp=0.9\nSUSP_BK_Soft=0.5\n"
                      "TireQuality=1.0\nRadialAngle=0.1\nFrictionCutOff=0.5\n\n"
                      "[Chassis]\nMass=250.0\nDrag Force=100.0\nBrake Strength=350.0\nPiston Push=20.0\n"
                      "Torque=380.0\nMax RPM=7500.0\nPeak RPM=3400.0\nIdle Torque=900.0\nFinal Drive=2.25\n"
                      "Top Speed=" + Decimal(topSpeed) + "\n";
    static const char *const kGears[] = {"Reverse", "Neutral", "First", "Second", "Third", "Fourth", "Fifth",
                                         "Sixth",   "High1",   "High2", "High3",  "High4",  "High5",  "High6"};
    static const char *const kRatio[] = {"-2.29", "0.0", "4.0", "3.4", "2.8", "2.2", "1.8",
                                         "1.6",   "1.4", "1.2", "1.1", "1.0", "0.9", "0.6"};
    static const char *const kChange[] = {"-30.0", "0.0",  "8.0",  "16.0", "24.0", "32.0", "38.0",
                                          "44.0",  "50.0", "56.0", "62.0", "68.0", "74.0", "80.0"};
    static const char *const kFriction[] = {"0.2", "1.0", "0.9", "0.6", "0.55", "0.5", "0.45",
                                            "0.4", "0.4", "0.4", "0.4", "0.4",  "0.35", "0.3"};
    for (const char *const *column : {kRatio, kChange, kFriction})
        for (size_t g = 0; g < sizeof kGears / sizeof kGears[0]; ++g)
            dat += std::string(column == kRatio ? "Auto Gear " : column == kChange ? "Gear Change " : "Engine Friction ") +
                   kGears[g] + "=" + column[g] + "\n";
    // The rails from the rear bumper to the front, the cab over the front
    // axle, the centre of mass 1.0 above the road midway between the axles
    // (all in the model frame, whose origin is kTractorOrigin).
    char shape[512];
    std::snprintf(shape, sizeof shape,
                  "X=0.0\nY=%.2f\nZ=%.2f\nDimsX=%.2f\nDimsY=0.7\nDimsZ=7.7\n"
                  "CoMX=0.0\nCoMY=%.2f\nCoMZ=%.2f\nHitchZ=0.0\nHitchY=0.0\n\n"
                  "[Roof]\nX=0.0\nY=%.2f\nZ=%.2f\nDimsX=%.2f\nDimsY=2.2\nDimsZ=2.2\n\n",
                  1.25f - kTractorOriginY, -1.55f - kTractorOriginZ, kTractorWidth, 1.0f - kTractorOriginY,
                  -1.8f - kTractorOriginZ, 2.4f - kTractorOriginY, 0.6f - kTractorOriginZ, kTractorWidth);
    dat += shape;
    return dat + "[Sound]\nEngineSoundName=" + EngineModels()[1] + "\n";
}

// A trailer's data file: no offset beyond the "THitch" frame, the chassis
// box as high as TMainBody (from `low` to `high` above the road) round its
// middle, the landing legs from the origin down to the road.
std::string TrailerDat(float originY, float low, float high)
{
    char dat[256];
    std::snprintf(dat, sizeof dat, "[Hitch]\nZ=0.0\nY=0.0\n\n[Chassis]\nDimsY=%.2f\nY=%.2f\nZ=0.0\nX=0.0\n\n[Stand]\nY=%.2f\n",
                  high - low, 0.5f * (low + high) - originY, originY);
    return dat;
}

// The sky box: a large cube seen from inside, blue above fading to haze at
// the horizon, in prelit colours.
std::vector<Part> SkyParts()
{
    Mesh m;
    const float r = 400.0f;
    const VnRGBA top = {90, 140, 220, 255}, haze = {200, 215, 230, 255};
    auto colourAt = [&](float y) { return y > 0 ? top : haze; };
    // Inward faces: the corners of each face of Box in reverse order.
    const VnV3d c[8] = {{-r, -r, -r}, {r, -r, -r}, {-r, r, -r}, {r, r, -r},
                        {-r, -r, r},  {r, -r, r},  {-r, r, r},  {r, r, r}};
    const int faces[6][4] = {{0, 1, 3, 2}, {5, 4, 6, 7}, {4, 0, 2, 6}, {1, 5, 7, 3}, {2, 3, 7, 6}, {4, 5, 1, 0}};
    for (const auto &f : faces)
    {
        VnUInt16 idx[4];
        for (int k = 0; k < 4; ++k)
            idx[k] = m.Add(c[f[k]], {0, 0, 0}, 0, 0, colourAt(c[f[k]].y));
        m.t.push_back({{idx[0], idx[1], idx[2]}, 0});
        m.t.push_back({{idx[0], idx[2], idx[3]}, 0});
    }
    return {{"Sky", {0, 0, 0}, m}};
}
// One slow turn of the sky about the vertical, in four quarter turns.
bool WriteSkyAnimation(Tree &tree, const std::string &relative)
{
    constexpr int32_t keys = 5;
    const float duration = 600.0f;
    VtAnimAnimation *anim = VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID, keys, 0, duration);
    if (!anim)
        return tree.Fail("the sky box animation could not be made");
    auto *frames = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
    for (int32_t k = 0; k < keys; ++k)
    {
        const float half = 0.5f * kTau * float(k) / float(keys - 1); // half the angle
        frames[k] = {k > 0 ? &frames[k - 1] : nullptr, duration * float(k) / float(keys - 1),
                     {0.0f, std::sin(half), 0.0f, std::cos(half)}, {0.0f, 0.0f, 0.0f}};
    }
    const Bytes anm = AnimationBytes(anim);
    VtAnimAnimationDestroy(anim);
    if (anm.empty())
        return tree.Fail("the sky box animation could not be written");
    return WriteBytes(tree, relative, anm.data(), anm.size());
}
} // namespace

const std::vector<LevelObject> &LevelObjects()
{
    // Benches and a bin on the sidewalks either side of street 1 (x =
    // kPitch), a barrier and two crates at the road's edges of street 2,
    // all beside the blocks and clear of the traffic lanes and crossings.
    const float street1 = kPitch, street2 = 2.0f * kPitch;
    const float sidewalk = kHalfStreet + 0.5f * kSidewalk, roadEdge = kHalfStreet - 1.5f;
    static const std::vector<LevelObject> objects = {
        {"bench0", "bench", street1 + sidewalk, 100.0f, -90.0f, kKerbHeight},
        {"bin0", "bin", street1 + sidewalk, 104.0f, 0.0f, kKerbHeight},
        {"bench1", "bench", street1 - sidewalk, 120.0f, 90.0f, kKerbHeight},
        {"barrier0", "barrier", street2 + roadEdge, 40.0f, 90.0f, 0.0f},
        {"crate0", "crate", street2 - roadEdge, 50.0f, 20.0f, 0.0f},
        {"crate1", "crate", street2 - roadEdge, 51.5f, 5.0f, 0.0f},
    };
    return objects;
}

const std::vector<LevelObject> &BlockerObjects()
{
    // One barrier in each of the folders the job modes load their blockers
    // from, on the sidewalk of street 2, clear of the roadway.
    const float street2 = 2.0f * kPitch, sidewalk = kHalfStreet + 0.5f * kSidewalk;
    static const std::vector<LevelObject> objects = {
        {"HQ/barrier0", "barrier", street2 + sidewalk, 130.0f, 90.0f, kKerbHeight},
        {"Blockers/barrier0", "barrier", street2 + sidewalk, 140.0f, 90.0f, kKerbHeight},
        {"Blockers2/barrier0", "barrier", street2 + sidewalk, 150.0f, 90.0f, kKerbHeight},
    };
    return objects;
}

namespace
{
const VnRGBA paint = {200, 30, 30, 255}, tyre = {30, 30, 30, 255}, glass = {90, 130, 160, 255},
             steel = {120, 120, 125, 255}, white = {235, 235, 235, 255}, wood = {140, 95, 55, 255},
             yellow = {230, 190, 30, 255};
const VnRGBA clearGlass = {glass.red, glass.green, glass.blue, 140};
const std::vector<VnRGBA> truckPaints = {paint, tyre, glass, steel, clearGlass};
} // namespace

bool WriteTractorVariant(Tree &tree, const std::string &folder, const std::vector<std::string> &without,
                         const std::vector<std::string> &extra)
{
    std::vector<ModelBox> boxes;
    for (const std::string &name : extra)
        boxes.push_back({name.c_str(), {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 3});
    return WriteTruck(tree, folder, without, boxes, nullptr, nullptr, 0.0f);
}

bool WriteTruck(Tree &tree, const std::string &folder, const std::vector<std::string> &without,
                const std::vector<ModelBox> &extra, VnTexture *env, bool (*finish)(VpClump *), float topSpeed)
{
    std::vector<Part> parts;
    for (const Part &p : TractorParts())
        if (std::find(without.begin(), without.end(), p.name) == without.end())
            parts.push_back(p);
    for (const ModelBox &b : extra)
        parts.push_back({b.name, {b.at[0], b.at[1], b.at[2]},
                         BoxMesh({0, 0, 0}, {b.half[0], b.half[1], b.half[2]}, b.paint)});
    TagVehicleParts(parts);
    const ModelFinish last = finish ? ModelFinish(finish) : ModelFinish();
    return WriteModel(tree, folder + "/Car.dff", parts, truckPaints, 0, env, nullptr, kModelFormat, &last) &&
           WriteText(tree, folder + "/Car.dat", topSpeed > 0.0f ? TractorDat(topSpeed) : TractorDat());
}

bool WriteTrailerVariant(Tree &tree, const std::string &folder, const std::vector<ModelBox> &before,
                         const std::vector<ModelBox> &after)
{
    TrailerLayout t{kTrailerOriginY, {}};
    auto add = [&](const std::vector<ModelBox> &boxes) {
        for (const ModelBox &b : boxes)
            t.Add(b.name, {b.at[0], b.at[1], b.at[2]}, BoxMesh({0, 0, 0}, {b.half[0], b.half[1], b.half[2]}, b.paint));
    };
    add(before);
    for (const Part &p : TrailerParts())
        t.parts.push_back(p);
    add(after);
    TagVehicleParts(t.parts);
    const std::vector<VnRGBA> trailerPaints = {white, tyre, glass, steel, yellow, wood};
    return WriteModel(tree, folder + "/Trailer.dff", t.parts, trailerPaints) &&
           WriteText(tree, folder + "/Trailer.dat", TrailerDat(kTrailerOriginY, 1.8f, 4.0f));
}

bool WriteSkyBox(Tree &tree, const std::string &name)
{
    return WriteModel(tree, "Data/Models/Skybox/" + name + "/SkyBox.dff", SkyParts(), {white}, 1, nullptr, nullptr,
                      kSkyFormat) &&
           WriteSkyAnimation(tree, "Data/Models/Skybox/" + name + "/SkyBox.anm");
}

namespace
{
// A shop front 26 wide and 10 high, its origin at the foot of the middle of
// its face and its at-axis out of the front: a brick wall with a row of
// shop windows and a row of upper windows, glass panes standing proud of
// the wall, and a door.
bool WriteStorefront(Tree &tree)
{
    const VnRGBA brickTint = {255, 255, 255, 255}, glassTint = {200, 220, 235, 255}, doorTint = {110, 70, 40, 255};
    std::vector<Part> parts = {{"Wall", {0, 5, -0.5f}, BoxMesh({0, 0, 0}, {13, 5, 0.5f}, 0)}};
    for (int i = 0; i < 6; ++i)
    {
        const float x = -11.0f + 4.4f * float(i);
        if (i != 3)
            parts.push_back({"Shop", {x, 2.0f, 0.05f}, BoxMesh({0, 0, 0}, {1.7f, 1.3f, 0.05f}, 1)});
        parts.push_back({"Upper", {x, 7.0f, 0.05f}, BoxMesh({0, 0, 0}, {1.4f, 1.1f, 0.05f}, 1)});
    }
    parts.push_back({"Door", {2.2f, 1.3f, 0.05f}, BoxMesh({0, 0, 0}, {0.8f, 1.3f, 0.05f}, 2)});
    // Only the names reach the file: the level's dictionary and the
    // Textures folder hold the pictures.
    const Picture dot = MakePicture(4, 4);
    VnTexture *brick = PictureTexture(dot, SurfaceTextureName(kBrick));
    VnTexture *pane = PictureTexture(dot, SurfaceTextureName(kGlass));
    const ModelFinish textured = [brick, pane](VpClump *clump) {
        return TextureMaterial(clump, 0, brick) && TextureMaterial(clump, 1, pane);
    };
    const bool ok = brick && pane &&
                    WriteModel(tree, kStorefrontModel, parts, {brickTint, glassTint, doorTint}, 0, nullptr, nullptr,
                               kPaintedFormat, &textured);
    for (VnTexture *t : {brick, pane})
        if (t)
            VnTextureDestroy(t);
    return ok || tree.Fail("the storefront could not be made");
}
} // namespace

bool WriteModels(Tree &tree)
{
    const std::vector<VnRGBA> trailerPaints = {white, tyre, glass, steel};
    // The paint's environment map, written by name: the loader finds it in
    // the level's dictionary or along the Textures image path.
    VnTexture *env = PictureTexture(PaintEnvironment(), kEnvTextureName);
    if (!env)
        return tree.Fail("the environment map could not be made");
    const ModelFinish doors = HangDoorsOnBody;
    // The tractor's and the box trailer's paint: a plain picture the
    // material's colour tints, found like the environment map.
    VnTexture *paintTexture = PictureTexture(PaintPaint(), kPaintTextureName);
    if (!paintTexture)
    {
        VnTextureDestroy(env);
        return tree.Fail("the paint texture could not be made");
    }
    const ModelFinish painted = [paintTexture](VpClump *clump) { return TextureMaterial(clump, 0, paintTexture); };
    // Under the names the tractor and the trailer open in their folders.
    const bool vehicles =
        WriteModel(tree, std::string(kTractorFolder) + "/Car.dff", TractorParts(), truckPaints, 0, env, nullptr,
                   kPaintedFormat, &painted) &&
        WriteText(tree, std::string(kTractorFolder) + "/Car.dat", TractorDat()) &&
        WriteModel(tree, std::string(kTrailerFolder) + "/Trailer.dff", TrailerParts(), trailerPaints, 0, env, nullptr,
                   kPaintedFormat, &painted) &&
        WriteText(tree, std::string(kTrailerFolder) + "/Trailer.dat", TrailerDat(kTrailerOriginY, 1.8f, 4.0f)) &&
        WriteModel(tree, std::string(kFlatFolder) + "/Trailer.dff", FlatParts(), trailerPaints, 0, env) &&
        WriteText(tree, std::string(kFlatFolder) + "/Trailer.dat", TrailerDat(kFlatOriginY, 1.8f, 2.1f)) &&
        WriteModel(tree, std::string(kBeerFolder) + "/Trailer.dff", BeerParts(), trailerPaints, 0, env, nullptr,
                   kModelFormat, &doors) &&
        WriteText(tree, std::string(kBeerFolder) + "/Trailer.dat", TrailerDat(kTrailerOriginY, 1.8f, 4.0f)) &&
        WriteDoorAnimation(tree, std::string(kBeerFolder) + "/Trailer.anm", BeerParts()) && WriteStorefront(tree);
    VnTextureDestroy(paintTexture);
    VnTextureDestroy(env);
    for (const char *sky : {"Day", "skybox6"})
        if (!vehicles || !WriteSkyBox(tree, sky))
            return false;
    // The guidance arrow, 0.6 long, pointing along +z: a shaft and a head.
    Mesh arrow;
    arrow.Box({0, 0, -0.1f}, {0.05f, 0.05f, 0.2f}, 0);
    arrow.Box({0, 0, 0.2f}, {0.12f, 0.05f, 0.1f}, 0);
    if (!WriteModel(tree, "Data/Models/Arrow.dff", {{"arrow", {0, 0, 0}, arrow}}, {yellow}))
        return false;
    // The level's plain objects, each placed by its root frame.
    Mesh bench;
    bench.Box({0, 0.45f, 0}, {0.9f, 0.05f, 0.25f}, 1);
    bench.Box({0, 0.75f, -0.22f}, {0.9f, 0.2f, 0.03f}, 1);
    for (float x : {-0.8f, 0.8f})
        bench.Box({x, 0.2f, 0}, {0.04f, 0.2f, 0.2f}, 0);
    Mesh bin;
    bin.Box({0, 0.45f, 0}, {0.25f, 0.45f, 0.25f}, 0);
    bin.Box({0, 0.92f, 0}, {0.28f, 0.03f, 0.28f}, 2);
    Mesh barrier;
    barrier.Box({0, 0.5f, 0}, {1.5f, 0.5f, 0.25f}, 2);
    Mesh crate;
    crate.Box({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 1);
    const std::vector<VnRGBA> propPaints = {steel, wood, yellow};
    const struct
    {
        const char *name;
        const Mesh *mesh;
    } models[] = {{"bench", &bench}, {"bin", &bin}, {"barrier", &barrier}, {"crate", &crate}};
    std::vector<LevelObject> placed = LevelObjects();
    placed.insert(placed.end(), BlockerObjects().begin(), BlockerObjects().end());
    for (const LevelObject &o : placed)
    {
        const Mesh *mesh = nullptr;
        for (const auto &m : models)
            if (std::strcmp(m.name, o.model) == 0)
                mesh = m.mesh;
        if (!mesh)
            return tree.Fail(std::string("no model ") + o.model);
        const float h = o.heading * kTau / 360.0f;
        VnMatrix place;
        VnMatrixSetIdentity(&place);
        place.right = {std::cos(h), 0.0f, -std::sin(h)};
        place.at = {std::sin(h), 0.0f, std::cos(h)};
        place.pos = {o.x, GroundHeight(o.x, o.z) + o.lift, o.z};
        if (!WriteModel(tree, LevelPath(std::string("Objects/") + o.file + ".dff"), {{o.model, {0, 0, 0}, *mesh}},
                        propPaints, false, nullptr, &place))
            return false;
    }
    return true;
}

VnMatrix PlacementMatrix(float x, float y, float z, float heading)
{
    const float h = heading * kTau / 360.0f;
    VnMatrix place;
    VnMatrixSetIdentity(&place);
    place.right = {std::cos(h), 0.0f, -std::sin(h)};
    place.at = {std::sin(h), 0.0f, std::cos(h)};
    place.pos = {x, y, z};
    return place;
}

bool WritePlacementClump(Tree &tree, const std::string &relative, const VnMatrix &place)
{
    VpClump *clump = ClumpWithFrame();
    VpGeometry *g = clump ? MakeGeometry(BoxMesh({0, 0.1f, 0}, {0.1f, 0.1f, 0.1f}, 0), {{200, 200, 200, 255}}) : nullptr;
    VpAtomic *a = g ? VpAtomicCreate() : nullptr;
    if (!a)
    {
        if (g)
            VpGeometryDestroy(g);
        if (clump)
            VpClumpDestroy(clump);
        return tree.Fail("no placement for " + relative);
    }
    VnFrame *root = VpClumpGetFrame(clump);
    root->modelling = place;
    VnMatrixUpdate(&root->modelling);
    VpAtomicSetFrame(a, root);
    VpAtomicSetGeometry(a, g, 0);
    VpGeometryDestroy(g);
    VpClumpAddAtomic(clump, a);
    const Bytes bytes = ClumpBytes(clump);
    VpClumpDestroy(clump);
    if (bytes.empty())
        return tree.Fail("the clump writer failed on " + relative);
    return WriteBytes(tree, relative, bytes.data(), bytes.size());
}

bool WriteTurnAnimation(Tree &tree, const std::string &relative, const std::vector<NodeTurn> &nodes, int32_t axis,
                        float duration)
{
    const int32_t n = int32_t(nodes.size());
    VtAnimAnimation *anim = n > 0 ? VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID, 2 * n, 0, duration) : nullptr;
    if (!anim)
        return tree.Fail("the animation " + relative + " could not be made");
    auto *frames = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
    // Each node's first key at 0, then each node's second at the end.
    for (int32_t k = 0; k < 2 * n; ++k)
    {
        const NodeTurn &node = nodes[size_t(k % n)];
        const float half = k < n ? 0.0f : 0.5f * node.degrees * kTau / 360.0f;
        VpHAnimQuat q = {0.0f, 0.0f, 0.0f, std::cos(half)};
        (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(half);
        frames[k] = {k < n ? nullptr : &frames[k - n], k < n ? 0.0f : duration, q,
                     {node.at[0], node.at[1], node.at[2]}};
    }
    const Bytes anm = AnimationBytes(anim);
    VtAnimAnimationDestroy(anim);
    if (anm.empty())
        return tree.Fail("the animation " + relative + " could not be written");
    return WriteBytes(tree, relative, anm.data(), anm.size());
}

bool AddBoxAtomic(VpClump *clump, const char *name, const float at[3], const float half[3], const VnRGBA &paint)
{
    return AddPart(clump, {name, {at[0], at[1], at[2]}, BoxMesh({0, 0, 0}, {half[0], half[1], half[2]}, 0)},
                   {paint}, nullptr);
}

bool WriteBoxModel(Tree &tree, const std::string &relative, const std::vector<ModelBox> &boxes,
                   const std::vector<VnRGBA> &paints, bool animated, const VnMatrix *place)
{
    return WriteBoxModel(tree, relative, boxes, paints, animated, place, ModelFinish());
}

bool WriteBoxModel(Tree &tree, const std::string &relative, const std::vector<ModelBox> &boxes,
                   const std::vector<VnRGBA> &paints, bool animated, const VnMatrix *place, const ModelFinish &finish)
{
    std::vector<Part> parts;
    for (const ModelBox &b : boxes)
        parts.push_back({b.name,
                         {b.at[0], b.at[1], b.at[2]},
                         BoxMesh({0, 0, 0}, {b.half[0], b.half[1], b.half[2]}, b.paint)});
    return WriteModel(tree, relative, parts, paints, animated ? parts.size() : 0, nullptr, place, kModelFormat,
                      &finish);
}

bool WriteBoxTyreModel(Tree &tree, const std::string &relative, const std::vector<ModelBox> &boxes,
                       const std::vector<ModelTyre> &tyres, const std::vector<VnRGBA> &paints, VnTexture *env)
{
    return WriteBoxTyreModel(tree, relative, boxes, tyres, paints, env, ModelFinish());
}

bool WriteBoxTyreModel(Tree &tree, const std::string &relative, const std::vector<ModelBox> &boxes,
                       const std::vector<ModelTyre> &tyres, const std::vector<VnRGBA> &paints, VnTexture *env,
                       const ModelFinish &finish)
{
    std::vector<Part> parts;
    for (const ModelTyre &w : tyres)
    {
        Mesh m;
        m.Tyre(w.radius, w.halfWidth, 16, w.paint);
        parts.push_back({w.name, {w.at[0], w.at[1], w.at[2]}, m});
    }
    for (const ModelBox &b : boxes)
        parts.push_back({b.name,
                         {b.at[0], b.at[1], b.at[2]},
                         BoxMesh({0, 0, 0}, {b.half[0], b.half[1], b.half[2]}, b.paint)});
    return WriteModel(tree, relative, parts, paints, 0, env, nullptr, kModelFormat, &finish);
}
} // namespace qvdata
