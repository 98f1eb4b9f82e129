// The test card's material-effects scene: a grid of spheres (two turned
// boxes for the bump maps), each drawn through the material-effects atomic
// pipeline with one effect, and a skinned figure with environment paint.
// Row by row from the top left:
//   0 environment sphere map over a base (environment with alpha)
//   1 environment cube map over a base (environment with alpha)
//   2 environment sphere map without alpha, coefficient 0.5 (one pass)
//   3 environment map alone, no base texture, over a dark prelit colour
//   4 bump map, lit from a point above, to the right and in front
//   5 bump map with environment map
//   6 texture transform (rotated and scaled coordinates)
//   7 texture transform with dual texture
//   8-13 dual texture with the blend pairs (9, 1), (1, 3), (5, 6), (9, 3),
//        (2, 2) and (1, 5)
//   14 lighting off and no prelit colours: black, whatever the effect
//   15 the skinned figure, curled by its bones, with environment paint
// Every texture is painted here. The objects are prelit white and unlit,
// so that each effect's single-pass and multi-pass forms give the same
// picture: with `--caps ps=0` (no pixel shaders) or `--caps stages=N`
// (fewer texture stages) the tiles agree within a few 1/255.
#include "tools/testcard_matfx.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/painted_image.h"
#include "tools/sample_box.h"
#include "tools/skin_figure.h"
#include "vnsdk/driver/d3d9/d3d9dxttex.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/matfx/d3d9/effectPipesD3D9.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// The camera looks along +z from kDistance in front of the tiles' plane;
// a view window of 0.5 x 0.375 then shows kDistance x 0.75 kDistance
// world units, so that each tile centre lands on its cell's centre.
constexpr float kDistance = 8.0f;
constexpr float kCellWidth = kDistance / kMatfxTileColumns;
constexpr float kCellHeight = 0.75f * kDistance / kMatfxTileRows;
constexpr float kRadius = 0.62f;
constexpr int kBones = 5;
constexpr float kBoneStep = 0.28f;

// The world position of tile `i`'s centre (the view's right is -x).
VnV3d TileCentre(int i)
{
    const int column = i % kMatfxTileColumns, row = i / kMatfxTileColumns;
    return {((kMatfxTileColumns - 1) * 0.5f - column) * kCellWidth,
            ((kMatfxTileRows - 1) * 0.5f - row) * kCellHeight, 0};
}

VnUInt32 Pack(int r, int g, int b, int a)
{
    return static_cast<VnUInt32>(a) << 24 | static_cast<VnUInt32>(r) << 16 |
           static_cast<VnUInt32>(g) << 8 | static_cast<VnUInt32>(b);
}

int Clamp255(float v)
{
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v + 0.5f);
}

// A `size` x `size` texture whose texel (x, y) is paint(x, y) as
// 0xAARRGGBB; `alpha` chooses a format that keeps the alpha. The raster is
// filled from an image, so that it knows whether its pixels carry alpha.
template <typename Paint> VnTexture *PaintedTexture(int size, bool alpha, Paint paint)
{
    VnImage *image = QvPaintedImage(
        size, size,
        [&](int x, int y)
        {
            const VnUInt32 c = paint(x, y);
            return VnRGBA{static_cast<VnUInt8>(c >> 16), static_cast<VnUInt8>(c >> 8),
                          static_cast<VnUInt8>(c), static_cast<VnUInt8>(c >> 24)};
        });
    if (!image)
        return nullptr;
    VnRaster *raster = VnRasterCreate(
        size, size, 0, vnRASTERTYPETEXTURE | (alpha ? vnRASTERFORMAT8888 : vnRASTERFORMAT888));
    const bool filled = raster && VnRasterSetFromImage(raster, image);
    VnImageDestroy(image);
    VnTexture *t = filled ? VnTextureCreate(raster) : nullptr;
    if (!t)
    {
        if (raster)
            VnRasterDestroy(raster);
        return nullptr;
    }
    VnTextureSetFilterMode(t, vnFILTERLINEAR);
    VnTextureSetAddressing(t, vnTEXTUREADDRESSWRAP);
    return t;
}

// A cube texture of six painted faces (+x, -x, +y, -y, +z, -z), with alpha.
VnTexture *PaintedCube(int size)
{
    VnRaster *raster = VnRasterCreate(
        size, size, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888 | vnRASTERDONTALLOCATE);
    if (!raster || !_vnD3D9RasterGiveManagedTexture(raster, true, 1, 0, D3DFMT_A8R8G8B8))
        return nullptr; // the call above destroys the raster when it fails
    raster->format =
        static_cast<VnUInt8>((raster->format & 0xF0) | ((vnRASTERFORMAT8888 >> 8) & 0x0F));
    raster->depth = 32;
    static const int faces[6][3] = {{230, 90, 60}, {60, 200, 90},  {250, 240, 200},
                                    {70, 60, 50},  {80, 120, 240}, {220, 200, 60}};
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    bool ok = true;
    for (int face = 0; face < 6 && ok; ++face)
    {
        ext->cube = static_cast<VnUInt8>(1 | face << 4);
        VnUInt8 *texels = VnRasterLock(raster, 0, vnRASTERLOCKWRITE);
        ok = texels != nullptr;
        for (int y = 0; ok && y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // A bright cross on each face, fading towards the edges.
                const bool cross =
                    std::abs(2 * x - size) < size / 6 || std::abs(2 * y - size) < size / 6;
                const float k = cross ? 1.0f : 0.55f;
                const VnUInt32 c = Pack(Clamp255(faces[face][0] * k), Clamp255(faces[face][1] * k),
                                        Clamp255(faces[face][2] * k), cross ? 255 : 170);
                std::memcpy(texels + y * VnRasterGetStride(raster) + x * 4, &c, 4);
            }
        if (texels)
            VnRasterUnlock(raster);
    }
    ext->cube = 1;
    ext->alpha = 1; // as a cube map file with alpha pixels says
    VnTexture *t = ok ? VnTextureCreate(raster) : nullptr;
    if (!t)
    {
        VnRasterDestroy(raster);
        return nullptr;
    }
    VnTextureSetFilterMode(t, vnFILTERLINEAR);
    return t;
}

// A sphere of `rings` x `segments` quads about the origin, prelit in one
// colour (or unlit without one), normals outwards, one texture set going
// twice round the equator from its seam at the back.
VpGeometry *MakeSphere(VpMaterial *material, const VnRGBA *prelit)
{
    constexpr int kRings = 14, kSegments = 20;
    constexpr int kVertices = (kRings + 1) * (kSegments + 1), kTriangles = 2 * kRings * kSegments;
    const VnUInt32 format = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYTEXTURED |
                            (prelit ? vpGEOMETRYPRELIT : 0) | vpGEOMETRYMODULATEMATERIALCOLOR;
    VpGeometry *g = VpGeometryCreate(kVertices, kTriangles, format);
    if (!g)
        return nullptr;
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    for (int r = 0; r <= kRings; ++r)
        for (int s = 0; s <= kSegments; ++s)
        {
            const float lat = 3.14159265f * (static_cast<float>(r) / kRings - 0.5f);
            const float lon = 3.14159265f + 6.28318531f * static_cast<float>(s) / kSegments;
            const VnV3d n = {std::cos(lat) * std::sin(lon), -std::sin(lat),
                             -std::cos(lat) * std::cos(lon)};
            const int v = r * (kSegments + 1) + s;
            t->verts[v] = {n.x * kRadius, n.y * kRadius, n.z * kRadius};
            t->normals[v] = n;
            g->texCoords[0][v] = {2.0f * s / kSegments, static_cast<float>(r) / kRings};
            if (prelit)
                g->preLitLum[v] = *prelit;
        }
    int tri = 0;
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s)
        {
            const auto a = static_cast<VnUInt16>(r * (kSegments + 1) + s);
            const auto b = static_cast<VnUInt16>(a + 1),
                       c = static_cast<VnUInt16>(a + kSegments + 1),
                       d = static_cast<VnUInt16>(a + kSegments + 2);
            g->triangles[tri++] = {{a, c, b}, 0};
            g->triangles[tri++] = {{b, c, d}, 0};
        }
    VpMaterialListAppendMaterial(&g->matList, material);
    return QvFinishGeometry(g);
}

// The sample box, smaller than the spheres, prelit in one colour
// on every face. Its faces are flat, so that the tangents the bump map
// finds per triangle are those the instancing averages per vertex.
VpGeometry *MakeBox(VpMaterial *material, VnRGBA prelit)
{
    const VnUInt32 format = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYTEXTURED |
                            vpGEOMETRYPRELIT | vpGEOMETRYMODULATEMATERIALCOLOR;
    VpGeometry *g = QvMakeUnitBox(format, material, material);
    if (!g)
        return nullptr;
    // Not instanced yet: colours and positions change before it is finished
    // again.
    for (VnInt32 v = 0; v < g->numVertices; ++v)
        g->preLitLum[v] = prelit;
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    for (VnInt32 v = 0; v < g->numVertices; ++v)
        t->verts[v] = {t->verts[v].x * 0.8f, t->verts[v].y * 0.8f, t->verts[v].z * 0.8f};
    return QvFinishGeometry(g);
}
} // namespace

struct SceneMatfx
{
    VpWorld *world = nullptr;
    bool cameraInWorld = false;
    VnFrame *cameraFrame = nullptr;
    VnFrame *bumpLight = nullptr;
    VpClump *clump = nullptr;
    VpHAnimHierarchy *hierarchy = nullptr;
    VtAnimAnimation *pose = nullptr;
    std::vector<VnTexture *> textures; // one reference each, given back at close
    VnMatrix baseTransform, dualTransform;
    // Textures by use.
    VnTexture *base = nullptr, *warm = nullptr, *envAlpha = nullptr, *envPlain = nullptr,
              *cube = nullptr, *bump = nullptr, *decal = nullptr;
};

namespace
{
VnTexture *Keep(SceneMatfx *s, VnTexture *t)
{
    if (t)
        s->textures.push_back(t);
    return t;
}

bool PaintTextures(SceneMatfx *s)
{
    // Base: a chequer of mid tones with a thin grid, so that every effect
    // still has room above it.
    s->base = Keep(s, PaintedTexture(64, false,
                                     [](int x, int y)
                                     {
                                         if (x % 16 == 0 || y % 16 == 0)
                                             return Pack(40, 40, 48, 255);
                                         return ((x / 16 + y / 16) & 1) ? Pack(150, 60, 50, 255)
                                                                        : Pack(90, 110, 150, 255);
                                     }));
    // Warm stripes, for the dual-texture bases.
    s->warm = Keep(s, PaintedTexture(64, false,
                                     [](int x, int y) {
                                         return ((x + y) / 8) % 2 ? Pack(220, 170, 90, 255)
                                                                  : Pack(120, 160, 110, 255);
                                     }));
    // A sky over a horizon with a sun: the sphere map of the environment.
    // Its alpha falls off below the horizon.
    const auto sky = [](int x, int y, bool alpha)
    {
        const float fy = y / 63.0f;
        const float dx = x - 20.0f, dy = y - 18.0f;
        const float sun = std::exp(-(dx * dx + dy * dy) / 40.0f);
        int r, g, b;
        if (fy < 0.55f)
        {
            r = Clamp255(90 + 120 * fy + 200 * sun);
            g = Clamp255(140 + 90 * fy + 180 * sun);
            b = Clamp255(230 - 30 * fy + 80 * sun);
        }
        else
        {
            r = Clamp255(110 - 60 * (fy - 0.55f));
            g = Clamp255(90 - 40 * (fy - 0.55f));
            b = Clamp255(60);
        }
        return Pack(r, g, b, alpha ? Clamp255(255 - 220 * (fy > 0.5f ? fy - 0.5f : 0) * 2) : 255);
    };
    s->envAlpha = Keep(s, PaintedTexture(64, true, [&](int x, int y) { return sky(x, y, true); }));
    s->envPlain =
        Keep(s, PaintedTexture(64, false, [&](int x, int y) { return sky(x, y, false); }));
    s->cube = Keep(s, PaintedCube(32));
    // Heights: raised round studs on a plate.
    s->bump = Keep(s, PaintedTexture(64, false,
                                     [](int x, int y)
                                     {
                                         const float dx = (x % 16) - 7.5f, dy = (y % 16) - 7.5f;
                                         const float d = std::sqrt(dx * dx + dy * dy);
                                         const int h = d < 5.5f ? 230 : d < 6.5f ? 120 : 30;
                                         return Pack(h, h, h, 255);
                                     }));
    // A decal: a ring whose alpha fades out from its centre line.
    s->decal =
        Keep(s, PaintedTexture(64, true,
                               [](int x, int y)
                               {
                                   const float dx = (x % 32) - 15.5f, dy = (y % 32) - 15.5f;
                                   const float d = std::fabs(std::sqrt(dx * dx + dy * dy) - 9.0f);
                                   const int a = Clamp255(255 - 50 * d);
                                   return Pack(250, Clamp255(60 + 6 * x), Clamp255(200 - 3 * y), a);
                               }));
    return s->base && s->warm && s->envAlpha && s->envPlain && s->cube && s->bump && s->decal;
}

struct TileSpec
{
    VpMatFXEffectType effect;
    VnTexture *SceneMatfx::*base; // null: no base texture
    VnTexture *SceneMatfx::*env;  // environment slot
    float envCoefficient;
    VnTexture *SceneMatfx::*dual; // dual slot
    VnInt32 src, dst;             // the dual pair
    bool unlit;                   // neither lights nor prelit colours
    VnRGBA prelit;
    bool box = false; // a turned box in place of the sphere
};

constexpr VnRGBA kWhite = {255, 255, 255, 255};

const TileSpec kTiles[15] = {
    {vpMATFXENV, &SceneMatfx::base, &SceneMatfx::envAlpha, 0.6f, nullptr, 0, 0, false, kWhite},
    {vpMATFXENV, &SceneMatfx::base, &SceneMatfx::cube, 0.8f, nullptr, 0, 0, false, kWhite},
    {vpMATFXENV, &SceneMatfx::base, &SceneMatfx::envPlain, 0.5f, nullptr, 0, 0, false, kWhite},
    {vpMATFXENV, nullptr, &SceneMatfx::envAlpha, 1.0f, nullptr, 0, 0, false, {30, 50, 110, 255}},
    {vpMATFXBUMP, &SceneMatfx::base, nullptr, 0, nullptr, 0, 0, false, kWhite, true},
    {vpMATFXBUMPENV, &SceneMatfx::base, &SceneMatfx::envAlpha, 0.5f, nullptr, 0, 0, false, kWhite,
     true},
    {vpMATFXUVTRANSFORM, &SceneMatfx::base, nullptr, 0, nullptr, 0, 0, false, kWhite},
    {vpMATFXUVTRANSFORMDUAL, &SceneMatfx::warm, nullptr, 0, &SceneMatfx::decal, 5, 6, false,
     kWhite},
    {vpMATFXDUALTEXTURE, &SceneMatfx::warm, nullptr, 0, &SceneMatfx::decal, 9, 1, false, kWhite},
    {vpMATFXDUALTEXTURE, &SceneMatfx::warm, nullptr, 0, &SceneMatfx::decal, 1, 3, false, kWhite},
    {vpMATFXDUALTEXTURE, &SceneMatfx::warm, nullptr, 0, &SceneMatfx::decal, 5, 6, false, kWhite},
    {vpMATFXDUALTEXTURE, &SceneMatfx::warm, nullptr, 0, &SceneMatfx::decal, 9, 3, false, kWhite},
    {vpMATFXDUALTEXTURE, &SceneMatfx::warm, nullptr, 0, &SceneMatfx::decal, 2, 2, false, kWhite},
    {vpMATFXDUALTEXTURE, &SceneMatfx::warm, nullptr, 0, &SceneMatfx::decal, 1, 5, false, kWhite},
    {vpMATFXENV, &SceneMatfx::base, &SceneMatfx::envAlpha, 1.0f, nullptr, 0, 0, true, kWhite},
};

// The effect record of a tile's material, filled from its spec.
bool SetEffect(SceneMatfx *s, VpMaterial *m, const TileSpec &spec)
{
    if (!VpMatFXMaterialSetEffects(m, spec.effect))
        return false;
    VpMatFXSlot *slot = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTENV);
    if (slot && spec.env)
        slot->env = {nullptr, VnTextureAddRef(s->*spec.env), spec.envCoefficient, 0};
    slot = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTDUAL);
    if (slot && spec.dual)
    {
        slot->dual.texture = VnTextureAddRef(s->*spec.dual);
        _vpMatFXDualSetBlendModes(m, spec.src, spec.dst);
    }
    slot = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTUVTRANSFORM);
    if (slot)
        slot->uv = {&s->baseTransform, &s->dualTransform};
    slot = _vpMatFXMaterialFindSlot(m, vpMATFXSLOTBUMP);
    if (slot)
    {
        // Kept negated, as the chunk reader keeps it; about two texels.
        slot->bump.coefficient = -2.0f;
        slot->bump.frame = s->bumpLight;
        if (!_vpMatFXBumpAttachTexture(m, s->bump))
            return false;
    }
    return true;
}

VpAtomic *AddAtomic(SceneMatfx *s, VpGeometry *g, VnV3d pos)
{
    VnFrame *f = g ? VnFrameCreate() : nullptr;
    VpAtomic *a = f ? VpAtomicCreate() : nullptr;
    if (!a)
    {
        if (f)
            VnFrameDestroy(f);
        if (g)
            VpGeometryDestroy(g);
        return nullptr;
    }
    f->modelling.pos = pos;
    f->modelling.flags = 0;
    VnFrameAddChild(VpClumpGetFrame(s->clump), f);
    VpAtomicSetFrame(a, f);
    VpAtomicSetGeometry(a, g, 0);
    VpGeometryDestroy(g);
    VpClumpAddAtomic(s->clump, a);
    return a;
}

bool AddTile(SceneMatfx *s, int i)
{
    const TileSpec &spec = kTiles[i];
    VpMaterial *m = VpMaterialCreate();
    if (!m)
        return false;
    VpMaterialSetColor(m, &kWhite);
    m->surfaceProps = {1, 0, 1};
    if (spec.base)
        VpMaterialSetTexture(m, s->*spec.base);
    VpGeometry *g = nullptr;
    if (SetEffect(s, m, spec))
        g = spec.box ? MakeBox(m, spec.prelit) : MakeSphere(m, spec.unlit ? nullptr : &spec.prelit);
    VpMaterialDestroy(m);
    VpAtomic *a = AddAtomic(s, g, TileCentre(i));
    if (a && spec.box)
    {
        // Turned to show three faces, each with its texture coordinates
        // running another way round.
        VnMatrix &f = VpAtomicGetFrame(a)->modelling;
        const VnV3d pos = f.pos, y = {0, 1, 0}, x = {1, 0, 0};
        VnMatrixRotate(&f, &y, 35.0f, vnCOMBINEREPLACE);
        VnMatrixRotate(&f, &x, -28.0f, vnCOMBINEPOSTCONCAT);
        f.pos = pos;
        f.flags = 0;
    }
    return a && _vpMatFXAtomicSetPipeline(a) && a->pipeline;
}

// The figure: a strip of nine rows on five bones, bent into an arc, with
// the base chequer under an environment map.
bool AddFigure(SceneMatfx *s, int i)
{
    // Curled about x, towards the camera at the top and the bottom, so that
    // its normals sweep the environment from the sky to the ground.
    s->pose = QvMakeChainAnimation(
        2, 1.0f, kBones, kBoneStep, [](int b, int) { return b ? 18.0f : -36.0f; }, VnV3d{1, 0, 0});
    s->hierarchy =
        VpHAnimHierarchyCreate(kBones, nullptr, nullptr, vpHANIMHIERARCHYLOCALSPACEMATRICES,
                               static_cast<VnInt32>(sizeof(VpHAnimInterpFrame)));
    VpMaterial *m = VpMaterialCreate();
    if (!s->pose || !s->hierarchy || !m)
    {
        if (m)
            VpMaterialDestroy(m);
        return false;
    }
    VpMaterialSetColor(m, &kWhite);
    m->surfaceProps = {1, 0, 1};
    VpMaterialSetTexture(m, s->base);
    const TileSpec paint = {
        vpMATFXENV, &SceneMatfx::base, &SceneMatfx::envAlpha, 0.6f, nullptr, 0, 0, false, kWhite};
    VpGeometry *g =
        SetEffect(s, m, paint)
            ? QvMakeSkinnedStrip(2 * kBones - 1, kBoneStep / 2, 0.55f,
                                 vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYTEXTURED |
                                     vpGEOMETRYPRELIT | vpGEOMETRYMODULATEMATERIALCOLOR,
                                 m, true)
            : nullptr;
    VpMaterialDestroy(m);
    VnV3d pos = TileCentre(i);
    pos.y -= 0.5f * kBoneStep * (kBones - 1);
    VpAtomic *a = AddAtomic(s, g, pos);
    if (!a)
        return false;
    // The skin pipeline with material effects (the plain one should the
    // plug-ins lack it).
    a->pipeline = _vpSkinGetPipeline(1) ? _vpSkinGetPipeline(1) : _vpSkinGetPipeline(0);
    VpSkinAtomicSetHAnimHierarchy(a, s->hierarchy);
    VtAnimInterpolatorSetCurrentAnim(s->hierarchy->interpolator, s->pose);
    VpHAnimHierarchyUpdateMatrices(s->hierarchy);
    return true;
}
} // namespace

bool MatfxSceneAttach()
{
    return VpWorldPluginAttach() && VtAnimInitialize() && VpHAnimPluginAttach() &&
           VpSkinPluginAttach() && VpMatFXPluginAttach();
}

SceneMatfx *OpenSceneMatfx(VnCamera *camera)
{
    auto *s = new SceneMatfx;
    const VnBBox box = {{20, 20, 20}, {-20, -20, -20}};
    s->world = VpWorldCreate(&box);
    s->cameraFrame = VnFrameCreate();
    s->bumpLight = VnFrameCreate();
    s->clump = VpClumpCreate();
    VnFrame *root = s->clump ? VnFrameCreate() : nullptr;
    if (!s->world || !s->cameraFrame || !s->bumpLight || !root || !PaintTextures(s))
    {
        if (root)
            VnFrameDestroy(root);
        CloseSceneMatfx(s, camera);
        return nullptr;
    }
    VpClumpSetFrame(s->clump, root);
    VnCameraSetFrame(camera, s->cameraFrame);
    const VnV2d window = {0.5f, 0.375f};
    VnCameraSetViewWindow(camera, &window);
    VnCameraSetNearClipPlane(camera, 0.1f);
    VnCameraSetFarClipPlane(camera, 50);
    s->cameraFrame->modelling.pos = {0, 0, -kDistance};
    s->cameraFrame->modelling.flags = 0;
    VnFrameUpdateObjects(s->cameraFrame);
    s->cameraInWorld = VpWorldAddCamera(s->world, camera) != nullptr;
    // The bump maps' light: a point above, to the right (-x) and in front.
    s->bumpLight->modelling.pos = {-6, 5, -6};
    s->bumpLight->modelling.flags = 0;
    VnFrameUpdateObjects(s->bumpLight);
    // Texture transforms: the base turned by 30 degrees and repeated twice
    // as often; the dual texture shifted by a quarter.
    const VnV3d z = {0, 0, 1};
    VnMatrixSetIdentity(&s->baseTransform);
    VnMatrixRotate(&s->baseTransform, &z, 30.0f, vnCOMBINEREPLACE);
    const VnV3d twice = {2, 2, 1};
    VnMatrixScale(&s->baseTransform, &twice, vnCOMBINEPOSTCONCAT);
    s->baseTransform.flags = 0;
    VnMatrixSetIdentity(&s->dualTransform);
    s->dualTransform.pos = {0.25f, 0.25f, 0};
    s->dualTransform.flags = 0;

    bool ok = true;
    for (int i = 0; i < 15 && ok; ++i)
        ok = AddTile(s, i);
    ok = ok && AddFigure(s, 15);
    VnFrameUpdateObjects(root);
    if (!ok)
    {
        std::fprintf(stderr, "qvtestcard: matfx scene: could not build every tile\n");
        CloseSceneMatfx(s, camera);
        return nullptr;
    }
    return s;
}

void DrawSceneMatfx(SceneMatfx *s, bool last)
{
    VpClumpRender(s->clump);
    if (!last)
        return;
    const VpMatFXD3D9Caps *caps = _vpMatFXD3D9GetCaps();
    std::printf("qvtestcard: matfx scene, pixel shaders %u, %u blend stages, multi-texture %u, "
                "multiply-add %u, "
                "modulate-2x %u\n",
                caps->pixelShaders, caps->maxBlendStages, caps->multiTexture, caps->multiplyAdd,
                caps->modulate2x);
}

void CloseSceneMatfx(SceneMatfx *s, VnCamera *camera)
{
    if (!s)
        return;
    if (s->clump)
        VpClumpDestroy(s->clump);
    if (s->hierarchy)
        VpHAnimHierarchyDestroy(s->hierarchy);
    if (s->pose)
        VtAnimAnimationDestroy(s->pose);
    for (VnTexture *t : s->textures)
        VnTextureDestroy(t);
    if (s->bumpLight)
        VnFrameDestroy(s->bumpLight);
    if (s->cameraInWorld)
        VpWorldRemoveCamera(s->world, camera);
    if (s->world)
        VpWorldDestroy(s->world);
    VnCameraSetFrame(camera, nullptr);
    if (s->cameraFrame)
        VnFrameDestroy(s->cameraFrame);
    delete s;
}
