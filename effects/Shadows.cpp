/*
 * Draws two sorts of shadow for clumps. For a dynamic record (type 0) UpdateShadows photographs
 * the clump along the sun's direction, blurs the silhouette into the record's own raster, and
 * RenderShadows projects that raster onto the world's triangles. For a box record (type 1) four
 * corners are dropped to the ground and drawn as one quad. The shadow camera, blur camera and
 * temporary raster are shared by all dynamic records, so each record keeps its own copy of what
 * rendering needs. Create must succeed before shadows are added, and each update must come before
 * the render that uses it.
 */
#include "effects/Shadows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "effects/EffectDrawStates.h"
#include "effects/EffectLines.h"
#include "effects/EffectOwner.h"
#include "effects/EffectVectors.h"
#include "effects/Particle.h"
#include "framework/Manager.h"
#include "framework/OverlayQuad.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/driver/d3d9/d3d92drend.h"

using namespace effectvec;

// The one set the free functions at the end of the file work on; while it is null, adding,
// updating and rendering return 0.
Shadows *TheShadows = nullptr;
int32_t ShadowDetail = 0;

namespace
{
void *State(uintptr_t v) { return EffectState(v); }
constexpr uintptr_t kAddressClamp = 3;
// The world-triangle stream of a dynamic shadow.
constexpr int32_t kStreamVertices = 1500;
// Three below the capacity: at 1497 vertices one more triangle still fits, at 1500 the stream is
// flushed first.
constexpr int32_t kStreamRestart = 1497;
// Shadow triangles are raised this far along their normal, so that they do not fight in depth with
// the surface they copy.
constexpr float kLift = 0.005f;

// A missing switch counts as on, so a record without one is not hidden by it.
bool On(const int32_t *word) { return !word || *word != 0; }

// A null clump gives an empty list. SetLightingFlags matches its saved flags by position in this
// list, so the clump's atomics must not change between its two calls.
std::vector<VpAtomic *> AtomicsOf(VpClump *clump)
{
    std::vector<VpAtomic *> out;
    if (clump)
        VpClumpForAllAtomics(
            clump,
            [](VpAtomic *a, void *data) -> VpAtomic * {
                static_cast<std::vector<VpAtomic *> *>(data)->push_back(a);
                return a;
            },
            &out);
    return out;
}

// The clump's box in its own space from every atomic's vertices.
void ClumpBox(VpClump *clump, float box[6])
{
    // The result holds the maxima of x, y and z in box[0..2] and the minima in box[3..5].
    VnFrame *root = VpClumpGetFrame(clump);
    VnMatrix inverse;
    VnMatrixInvert(&inverse, VnFrameGetWorldMatrix(root));
    bool started = false;
    for (VpAtomic *a : AtomicsOf(clump))
    {
        VpGeometry *g = VpAtomicGetGeometry(a);
        VnFrame *f = VpAtomicGetFrame(a);
        if (!g || !f || g->numMorphTargets < 1 || g->numVertices < 1)
            continue;
        VnMatrix toModel;
        // Takes a vertex from the atomic's space to the world and from there into the clump's
        // space, so atomics on different frames share one box.
        VnMatrixMultiply(&toModel, VnFrameGetWorldMatrix(f), &inverse);
        const VnV3d *verts = VpGeometryGetMorphTarget(g, 0)->verts;
        for (VnInt32 i = 0; i < g->numVertices; ++i)
        {
            VnV3d p;
            VnV3dTransformPoint(&p, &verts[i], &toModel);
            const float v[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k)
            {
                // The first vertex sets all six values, so the caller's array needs no starting
                // contents.
                if (!started || v[k] > box[k])
                    box[k] = v[k];
                if (!started || v[k] < box[3 + k])
                    box[3 + k] = v[k];
            }
            started = true;
        }
    }
    // A clump without any vertices gets a box of zero size.
    if (!started)
        std::fill(box, box + 6, 0.0f);
}

// The working state carried through the collision walk: triangles gather in the vertex array and
// go out in batches.
struct TriangleStream
{
    Shadows *owner;
    VnIm3DVertex vertices[kStreamVertices];
    int32_t count;
    VnMatrix projection; // world -> (u, v, w)
    VnV3d at;            // the shadow camera's
    uint32_t colour;
    int32_t draws, triangles;
};

void Flush(TriangleStream *s)
{
    if (s->count <= 0)
        return;
    // The batch is dropped if the transform fails. The count is reset either way, so the next
    // triangle has room.
    if (VnIm3DTransform(s->vertices, VnUInt32(s->count), nullptr, vnIM3DTRANSFORMUV))
    {
        VnIm3DRenderPrimitive(vnPRIMTYPETRILIST);
        VnIm3DEnd();
    }
    ++s->draws;
    s->count = 0;
}

VpIntersection *TakeTriangle(VpIntersection *is, VpWorldSector *, VpCollisionTriangle *t, VnReal, void *data)
{
    TriangleStream *s = static_cast<TriangleStream *>(data);
    // Skips surfaces that face away from the light or lie nearly along it. With light straight
    // down, level ground gives -1 and is kept, while a vertical wall gives 0 and is skipped.
    if (Dot(t->normal, s->at) > -0.2f)
        return is;
    VnIm3DVertex v[3];
    bool front = false;
    float umin = 1e30f, umax = -1e30f, vmin = 1e30f, vmax = -1e30f;
    for (int k = 0; k < 3; ++k)
    {
        const VnV3d p = Add(*t->vertices[k], Scale(t->normal, kLift));
        VnV3d q;
        VnV3dTransformPoint(&q, &p, &s->projection);
        v[k].objVertex = p;
        v[k].objNormal = t->normal;
        v[k].color = s->colour;
        v[k].u = q.x;
        v[k].v = q.y;
        // One corner at or beyond -0.3 windows is enough; a triangle wholly farther behind the
        // shadow camera would otherwise catch a shadow on the sunward side.
        front = front || q.z >= -0.3f;
        umin = std::min(umin, q.x), umax = std::max(umax, q.x);
        vmin = std::min(vmin, q.y), vmax = std::max(vmax, q.y);
    }
    // Compares the triangle's bounding rectangle with the texture's 0 to 1 square. This is a
    // coarse test: a triangle whose rectangle overlaps is kept even if its own area misses.
    if (!front || umax < 0.0f || umin > 1.0f || vmax < 0.0f || vmin > 1.0f)
        return is;
    if (s->count > kStreamRestart)
        Flush(s);
    for (int k = 0; k < 3; ++k)
        s->vertices[s->count++] = v[k];
    ++s->triangles;
    return is;
}

void SetLightingFlags(ShadowRecord *r, bool clear)
{
    std::vector<VpAtomic *> atomics = AtomicsOf(r->Clump);
    // One slot per atomic, also for those without geometry, so that the positions still match on
    // restoring.
    if (clear)
        r->SavedFlags.assign(atomics.size(), 0);
    for (size_t i = 0; i < atomics.size(); ++i)
    {
        VpGeometry *g = VpAtomicGetGeometry(atomics[i]);
        if (!g)
            continue;
        if (clear)
        {
            // Two atomics may share one geometry; the second then saves 0, because the first has
            // already cleared the flags. Restoring with OR keeps the first one's value, where a
            // plain assignment would lose it.
            r->SavedFlags[i] = g->flags & (vpGEOMETRYLIGHT | vpGEOMETRYPRELIT);
            g->flags &= ~(vpGEOMETRYLIGHT | vpGEOMETRYPRELIT);
        }
        else if (i < r->SavedFlags.size())
            // Both flags back as they were, the pre-light one too.
            g->flags |= r->SavedFlags[i];
    }
}
} // namespace

Shadows::Shadows(SCENE *s) : scene(s) {}

// Each piece is stored in the caller's pointer as soon as it is made. After a failure the earlier
// pieces can thus still be found and released by FreeCamera.
bool Shadows::MakeCamera(VnCamera **camera, VnRaster **z, VnRaster **image, int32_t size, const char *what)
{
    *camera = VnCameraCreate();
    if (!*camera)
    {
        Log("Error creating %s camera", what);
        return false;
    }
    VnFrame *f = VnFrameCreate();
    if (!f)
    {
        Log("Error creating %s camera's frame", what);
        return false;
    }
    VnCameraSetFrame(*camera, f);
    // Parallel projection keeps the silhouette the same size at any depth, as sunlight does.
    VnCameraSetProjection(*camera, vnPARALLEL);
    *z = VnRasterCreate(size, size, 0, vnRASTERTYPEZBUFFER);
    if (!*z)
    {
        Log("Error creating ShadowCamera z raster");
        return false;
    }
    *image = VnRasterCreate(size, size, 0, vnRASTERTYPECAMERATEXTURE);
    if (!*image)
    {
        Log("Error creating shadow camera raster");
        return false;
    }
    (*camera)->zBuffer = *z;
    (*camera)->frameBuffer = *image;
    // Starting values only: for the shadow camera UpdateDynamic sets both planes again to suit
    // each clump.
    VnCameraSetNearClipPlane(*camera, 0.01f);
    VnCameraSetFarClipPlane(*camera, 10.0f);
    return true;
}

void Shadows::FreeCamera(VnCamera *&camera, VnRaster *&z, VnRaster *&image)
{
    if (camera)
    {
        Log("Destroying shadow camera");
        if (VpWorld *w = VnCameraGetWorld(camera))
            VpWorldRemoveCamera(w, camera);
        // The frame is fetched before it is detached, since afterwards the camera no longer leads
        // to it.
        VnFrame *f = VnCameraGetFrame(camera);
        VnCameraSetFrame(camera, nullptr);
        if (f)
            VnFrameDestroy(f);
        camera->frameBuffer = nullptr;
        camera->zBuffer = nullptr;
        VnCameraDestroy(camera);
    }
    for (VnRaster *r : {z, image})
        if (r)
            VnRasterDestroy(r);
    // The arguments are references, so the owner's members become null and a second call does
    // nothing. Create's failure path relies on this, as the destructor calls again.
    camera = nullptr;
    z = image = nullptr;
}

// On a 0 the object may be half built; CreateShadows then deletes it, and the destructor releases
// what was made.
int32_t Shadows::Create()
{
    Log("Initializing shadow ");
    if (!MakeCamera(&ShadowCamera, &ShadowZ, &ShadowImage, ShadowSize, "shadow"))
        return 0;
    if (!MakeCamera(&BlurCamera, &BlurZ, &BlurImage, BlurSize, "shadow blur"))
    {
        Log("Error occured creating shadowcam");
        FreeCamera(BlurCamera, BlurZ, BlurImage);
        Log("Shadow blur camera failed to initialize");
        return 0;
    }
    TempRaster = VnRasterCreate(BlurSize, BlurSize, 0, vnRASTERTYPECAMERATEXTURE);
    if (!TempRaster)
    {
        Log("Shadow temp raster could not be created");
        return 0;
    }
    if (!scene || !scene->world || !VpWorldAddCamera(scene->world, ShadowCamera))
    {
        Log("Error adding shadow camera to world");
        return 0;
    }
    // The blur camera only copies pictures; it draws no world.
    char saved[1024] = "", folder[kManagerFolder + 16];
    // The path is copied, not just pointed to, because setting a new one may overwrite the text.
    // It is put back after the read so that later image loads are not affected.
    const char *now = VnImageGetPath();
    std::snprintf(saved, sizeof saved, "%s", now ? now : "");
    if (g_manager)
    {
        std::snprintf(folder, sizeof folder, "%s\\particles\\", g_manager->texturesFolder);
        VnImageSetPath(folder);
    }
    texture = ReadOverlayTexture("shadowrect");
    VnImageSetPath(saved);
    if (!texture)
        Log("Square shadow texture not found ****");
    // Borrowed from the texture and released with it. A missing texture does not fail Create: box
    // shadows are then drawn without one.
    rectRaster = texture ? VnTextureGetRaster(texture) : nullptr;
    return 1;
}

Shadows::~Shadows()
{
    for (int32_t i = 0; i < ShadowList.count; ++i)
    {
        ShadowRecord *r = ShadowList.data[i];
        // A dynamic record's own raster goes with it; box records share the
        // texture's.
        if (r->Type == 0 && r->Raster)
            VnRasterDestroy(r->Raster);
        delete r;
    }
    ShadowList.RemoveAll();
    FreeCamera(ShadowCamera, ShadowZ, ShadowImage);
    FreeCamera(BlurCamera, BlurZ, BlurImage);
    if (TempRaster)
        VnRasterDestroy(TempRaster);
    TempRaster = nullptr;
    if (texture)
        VnTextureDestroy(texture);
    texture = nullptr;
    rectRaster = nullptr;
    // These arrays come from calloc in GrowBoxArrays, so they go back through free.
    std::free(BoxVertices);
    std::free(BoxIndices);
    BoxVertices = nullptr;
    BoxIndices = nullptr;
}

int32_t Shadows::AddDynamicShadow(VpClump *clump, const int32_t *shadowSwitch, float extent)
{
    Log("Creating dynamic shadow ");
    if (!clump)
    {
        Log("NULL clump in shadowdata");
        return 0;
    }
    std::vector<VpAtomic *> atomics = AtomicsOf(clump);
    if (atomics.empty())
    {
        Log("NULL clump in shadowdata");
        return 0;
    }
    ShadowRecord *r = new (std::nothrow) ShadowRecord();
    if (!r)
        return 0;
    r->Type = 0;
    r->Clump = clump;
    r->Extent = extent;
    r->Switch = shadowSwitch;
    if (shadowSwitch)
        Log("Visible detected");
    // Any geometry flag at all marks the record, and UpdateDynamic then takes the lighting flags
    // off while it draws the silhouette.
    for (VpAtomic *a : atomics)
        if (VpGeometry *g = VpAtomicGetGeometry(a); g && g->flags != 0)
            r->Unlit = 1;
    VpAtomic *first = atomics.front();
    // The sphere is read directly from the atomic below, so a stale one must be refreshed first.
    if (first->object.object.privateFlags & vpATOMICPRIVATEWORLDBOUNDDIRTY)
        VpAtomicUpdateBoundingSphere(first);
    // Only the first atomic's sphere frames the picture; parts of the clump far outside it can
    // fall beyond the window.
    r->Centre = first->boundingSphere.center;
    r->Radius = first->boundingSphere.radius;
    r->WorldCentre = VpAtomicGetWorldBoundingSphere(first)->center;
    // Each dynamic record needs a raster of its own, because its picture is kept from update to
    // render while other records use the shared ones. It is a camera texture so that it can be
    // both drawn into and sampled.
    r->Raster = VnRasterCreate(BlurSize, BlurSize, 0, vnRASTERTYPECAMERATEXTURE);
    if (!r->Raster)
    {
        Log("Error creating shadow camera raster");
        delete r;
        return 0;
    }
    if (ShadowList.Add(r) == 0)
    {
        VnRasterDestroy(r->Raster);
        delete r;
        return 0;
    }
    return 1;
}

int32_t Shadows::AddBoxShadow(VpClump *clump, const float box[2][3], const int32_t *shadowSwitch, float extent)
{
    if (!clump)
    {
        Log("NULL clump in shadowdata");
        return 0;
    }
    ShadowRecord *r = new (std::nothrow) ShadowRecord();
    if (!r)
        return 0;
    r->Type = 1;
    r->Clump = clump;
    r->Extent = extent;
    r->Switch = shadowSwitch;
    // Shared by all box records, which is why it is not destroyed with a record.
    r->Raster = rectRaster;
    // A given box must hold the maxima in its first row and the minima in its second, the layout
    // ClumpBox produces; the four sides below depend on it.
    if (box)
        for (int k = 0; k < 3; ++k)
        {
            r->Box[k] = box[0][k];
            r->Box[3 + k] = box[1][k];
        }
    else
        ClumpBox(clump, r->Box);
    // Along z the maximum is forward and the minimum back; along x the minimum is left and the
    // maximum right.
    r->Forward = r->Box[2];
    r->Back = r->Box[5];
    r->Left = r->Box[3];
    r->Right = r->Box[0];
    if (ShadowList.Add(r) == 0)
    {
        delete r;
        return 0;
    }
    return 1;
}

void Shadows::CopyThroughBlur(VnRaster *from, VnRaster *to, float offset)
{
    if (!BlurCamera || !from || !to)
        return;
    // The blur camera is pointed at the target for this one copy. Both ways out below put its own
    // raster back, so it does not keep a pointer to a record's raster that may be destroyed later.
    BlurCamera->frameBuffer = to;
    if (!VnCameraBeginUpdate(BlurCamera))
    {
        BlurCamera->frameBuffer = BlurImage;
        return;
    }
    // The quad must cover the whole target whatever the depth buffer holds, and the one/zero blend
    // replaces the old contents instead of mixing with them. Only the depth test is put back
    // afterwards; the caller resets the blend.
    VnRenderStateSet(vnRSZTESTENABLE, State(0));
    VnRenderStateSet(vnRSSRCBLEND, State(kBlendOne));
    VnRenderStateSet(vnRSDESTBLEND, State(kBlendZero));
    VnRenderStateSet(vnRSTEXTUREFILTER, State(2));
    VnRenderStateSet(vnRSTEXTURERASTER, from);
    // The offset is in texels of the target: 1.0 with a BlurSize of 64, say, shifts the source
    // coordinates by 1/64.
    const float size = float(BlurSize), o = offset / float(BlurSize);
    DrawOverlayQuad(0.0f, 0.0f, size, size, o, o, 1.0f + o, 1.0f + o, 0xFFFFFFFFu, 1.0f);
    VnRenderStateSet(vnRSZTESTENABLE, State(1));
    VnCameraEndUpdate(BlurCamera);
    BlurCamera->frameBuffer = BlurImage;
}

void Shadows::UpdateDynamic(ShadowRecord *r, const VnMatrix *sun, float d)
{
    if (!ShadowCamera || !r->Raster || !(r->Radius > 0.0f))
        return; // nothing to frame: its view window would be 0
    // From here to the matching call at the end there must be no early return, or the clump would
    // stay without its lighting flags in the normal scene.
    if (r->Unlit)
        SetLightingFlags(r, true);
    std::vector<VpAtomic *> atomics = AtomicsOf(r->Clump);
    // The clump may have moved since the last update, so the centre is read again; both the camera
    // and the later projection use it.
    if (!atomics.empty())
        r->WorldCentre = VpAtomicGetWorldBoundingSphere(atomics.front())->center;
    VnV3d right = sun ? sun->right : VnV3d{1, 0, 0};
    // Lowering y by 2 bends the light downwards, so a low sun does not stretch the shadow far
    // away. A level direction (1, 0, 0) becomes (1, -2, 0), about (0.45, -0.89, 0) once
    // normalised.
    VnV3d at = sun ? VnV3d{sun->at.x, sun->at.y - 2.0f, sun->at.z} : VnV3d{0.3f, -2.0f, 0.3f};
    if (!Normalise(at, &at))
        at = {0, -1, 0};
    if (at.y == -1.0f)
    {
        at.y = -0.999f;
        Normalise(at, &at);
    }
    VnV3d up;
    if (!Normalise(Cross(at, right), &up))
        up = {0, 0, 1};
    // Worked out again from the other two axes, since the sun's own right axis need not be square
    // to the bent direction.
    right = Cross(up, at);
    // This one length sets the window, the distance and the depth. With an extent of 1 and a
    // radius of 2 it is 3.6: the camera stands 3.6 before the centre and sees to 7.2, which puts
    // the clump in the middle.
    const float s = r->Extent * r->Radius * 1.8f;
    VnFrame *f = VnCameraGetFrame(ShadowCamera);
    VnMatrix *m = VnFrameGetMatrix(f);
    m->right = right;
    m->up = up;
    m->at = at;
    m->pos = Sub(r->WorldCentre, Scale(at, s));
    // The axes were written straight into the frame's matrix, so the matrix and the frame have to
    // be told before the camera uses them.
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(f);
    VnCameraSetFarClipPlane(ShadowCamera, 2.0f * s);
    VnCameraSetNearClipPlane(ShadowCamera, s * 0.001f);
    const VnV2d window = {s, s};
    VnCameraSetViewWindow(ShadowCamera, &window);

    VnRGBA clear = {255, 255, 255, 0};
    VnCameraClear(ShadowCamera, &clear, vnCAMERACLEARIMAGE | vnCAMERACLEARZ);
    if (!VnCameraBeginUpdate(ShadowCamera))
        Log("Shadowcam VnCameraBeginUpdate(ShadowCamera) didn't open");
    else
    {
        // The clump black whatever its colours (without lighting it would
        // draw them as they are, white on white), then all inverted: the
        // silhouette white on black.
        VnRenderStateSet(vnRSVERTEXALPHAENABLE, State(1));
        VnRenderStateSet(vnRSSRCBLEND, State(kBlendZero));
        VnRenderStateSet(vnRSDESTBLEND, State(kBlendZero));
        VpClumpRender(r->Clump);
        VnRenderStateSet(vnRSZTESTENABLE, State(0));
        VnRenderStateSet(vnRSVERTEXALPHAENABLE, State(1));
        VnRenderStateSet(vnRSTEXTURERASTER, nullptr);
        // With a white quad this blend gives one minus what is there: the white background turns
        // black and the black clump turns white.
        VnRenderStateSet(vnRSSRCBLEND, State(kBlendInvDestColour));
        VnRenderStateSet(vnRSDESTBLEND, State(kBlendZero));
        const float size = float(ShadowSize);
        DrawOverlayQuad(0.0f, 0.0f, size, size, 0, 0, 1, 1, 0xFFFFFFFFu, 1.0f);
        VnRenderStateSet(vnRSZTESTENABLE, State(1));
        VnRenderStateSet(vnRSVERTEXALPHAENABLE, State(0));
        // The usual alpha blend is set again so that later drawing does not inherit the inversion.
        VnRenderStateSet(vnRSSRCBLEND, State(kBlendSrcAlpha));
        VnRenderStateSet(vnRSDESTBLEND, State(kBlendInvSrcAlpha));
        if (!VnCameraEndUpdate(ShadowCamera))
            Log("Error occured ending ShadowCam update");
    }
    // The next record moves the shared shadow camera, so RenderDynamic projects with this saved
    // matrix and window.
    r->CameraMatrix = *m;
    r->ViewWindow = s;
    CopyThroughBlur(ShadowImage, r->Raster, 0.5f);
    // Extra softening is kept for near shadows: with a MaxDistance of 100, only those closer than
    // 23 get it. The others keep the single copy above.
    if (BlurPasses != 0 && d < MaxDistance * 0.23f)
        for (int32_t i = 0; i < BlurPasses; ++i)
        {
            // Goes out to the temporary raster and back, because a raster cannot be sampled while
            // it is being drawn into.
            CopyThroughBlur(r->Raster, TempRaster, 1.0f);
            CopyThroughBlur(TempRaster, r->Raster, 0.0f);
        }
    // The copies leave the one/zero blend behind, so the normal one is restored here.
    VnRenderStateSet(vnRSSRCBLEND, State(kBlendSrcAlpha));
    VnRenderStateSet(vnRSDESTBLEND, State(kBlendInvSrcAlpha));
    if (r->Unlit)
        SetLightingFlags(r, false);
}

void Shadows::UpdateBox(ShadowRecord *r)
{
    VnFrame *f = VpClumpGetFrame(r->Clump);
    const VnMatrix *m = VnFrameGetWorldMatrix(f);
    // Dropping y leaves only the heading, so a pitching or rolling clump keeps a level, full-size
    // quad. An axis that points straight up or down has no heading and falls back to a world axis.
    VnV3d at = {m->at.x, 0.0f, m->at.z}, right = {m->right.x, 0.0f, m->right.z};
    if (!Normalise(at, &at))
        at = {0, 0, 1};
    if (!Normalise(right, &right))
        right = {1, 0, 0};
    // The corner order matches the texture coordinates written in GrowBoxArrays, and must change
    // together with them.
    const float sides[4][2] = {{r->Left, r->Back}, {r->Left, r->Forward}, {r->Right, r->Forward}, {r->Right, r->Back}};
    for (int k = 0; k < 4; ++k)
    {
        VnV3d c = Add(m->pos, Add(Scale(right, sides[k][0]), Scale(at, sides[k][1])));
        // The cast starts one unit above the clump's origin, so ground slightly higher than the
        // origin is still found.
        c.y = m->pos.y + 1.0f;
        const VnV3d to = {c.x, c.y - Reach, c.z};
        // The nearest hit's fraction along the line; past its end: none.
        const float t = EffectLineNearest(scene ? scene->world : nullptr, c, to, 2.0f);
        if (t > 1.0f)
        {
            // One corner without ground hides the whole shadow, for instance at the edge of a drop
            // deeper than the cast.
            r->VisibleNow = 0;
            return;
        }
        // Turns the fraction back into a height: starting at y = 1 with a Reach of 10, say, t =
        // 0.1 gives ground at 0 and a corner at 0.05, just above it.
        c.y = c.y - Reach * t + 0.05f;
        r->Corners[k] = c;
    }
    // Counted only after all four corners have landed, so the total equals the number of visible
    // boxes.
    ++BoxQuads;
}

void Shadows::GrowBoxArrays()
{
    // The arrays only grow; when fewer boxes are visible the spare slots stay unused.
    if (BoxQuads <= BoxCapacity)
        return;
    VnIm3DVertex *v = static_cast<VnIm3DVertex *>(std::calloc(size_t(BoxQuads) * 4, sizeof(VnIm3DVertex)));
    if (!v)
    {
        Log("********************error could not allocate for verts");
        return;
    }
    // Both new arrays are obtained before the old ones are freed, so a failure leaves the old pair
    // and its capacity usable.
    VnUInt16 *idx = static_cast<VnUInt16 *>(std::calloc(size_t(BoxQuads) * 6, sizeof(VnUInt16)));
    if (!idx)
    {
        Log("********************error could not allocate for indices");
        std::free(v);
        return;
    }
    std::free(BoxVertices);
    std::free(BoxIndices);
    BoxVertices = v;
    BoxIndices = idx;
    BoxCapacity = BoxQuads;
    // Texture coordinates and indices depend only on the slot, so they are written once here;
    // RenderBoxes fills in the rest each time. Quad 1 gets the indices 4, 5, 6, 4, 6, 7.
    static const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    static const VnUInt16 order[6] = {0, 1, 2, 0, 2, 3};
    for (uint16_t q = 0; q < BoxCapacity; ++q)
    {
        for (int k = 0; k < 4; ++k)
        {
            BoxVertices[4 * q + k].u = uv[k][0];
            BoxVertices[4 * q + k].v = uv[k][1];
        }
        for (int k = 0; k < 6; ++k)
            BoxIndices[6 * q + k] = VnUInt16(4 * q + order[k]);
    }
}

int32_t Shadows::UpdateShadows(const VnMatrix *sunMatrix)
{
    BoxQuads = 0;
    VnFrame *camera = scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
    if (!camera)
        return 1;
    const VnMatrix *cm = VnFrameGetWorldMatrix(camera);
    // Measuring from 2 units behind the camera keeps clumps that are level with it or just behind,
    // whose shadows may still reach into view.
    const VnV3d ref = Sub(cm->pos, Scale(cm->at, 2.0f));
    for (int32_t i = 0; i < ShadowList.count; ++i)
    {
        ShadowRecord *r = ShadowList.data[i];
        r->VisibleNow = 0;
        if (!On(r->Switch) || !r->Clump || !VpClumpGetFrame(r->Clump))
            continue;
        const VnV3d pos = VnFrameGetWorldMatrix(VpClumpGetFrame(r->Clump))->pos;
        const float d = Length(Sub(pos, ref));
        // The dot product is negative when the clump lies ahead of the reference point. Both tests
        // are negated so that a NaN position is skipped as well.
        if (!(Dot(Sub(ref, pos), cm->at) < 0.0f) || !(d < MaxDistance))
            continue;
        r->Fade = FadeAt(d);
        r->VisibleNow = 1;
        if (r->Type == 0)
        {
            UpdateDynamic(r, sunMatrix, d);
            // UpdateDynamic took no picture for such a record, so it must not be rendered.
            if (!(r->Radius > 0.0f))
                r->VisibleNow = 0;
        }
        else
            UpdateBox(r);
    }
    // Called after the loop, when the number of visible boxes is final.
    GrowBoxArrays();
    return 1;
}

void Shadows::RenderDynamic(ShadowRecord *r)
{
    VpWorld *world = scene ? scene->world : nullptr;
    // The window is a divisor below, so it must be above 0.
    if (!world || !r->Raster || !(r->ViewWindow > 0.0f))
        return;
    VnRenderStateSet(vnRSTEXTURERASTER, r->Raster);
    const VnV3d at = r->CameraMatrix.at;
    const float h = r->Radius * 0.9f;
    VpIntersection is = {};
    is.type = vpINTERSECTBOX;
    VnV3d lo = Sub(r->WorldCentre, {h, h, h}), hi = Add(r->WorldCentre, {h, h, h});
    const VnV3d reach = Scale(at, Reach);
    // Stretches the search box along the light on one side per axis. With light straight down only
    // the lower y bound moves, by Reach, so the ground below is found without searching above. The
    // indexing relies on x, y and z lying next to each other.
    for (int k = 0; k < 3; ++k)
    {
        const float v = (&reach.x)[k];
        if (v < 0.0f)
            (&lo.x)[k] += v;
        else
            (&hi.x)[k] += v;
    }
    is.shape.box.inf = lo;
    is.shape.box.sup = hi;
    // Allocated on the heap, since it holds 1500 vertices; the parentheses start all counters at
    // 0.
    TriangleStream *s = new (std::nothrow) TriangleStream();
    if (!s)
        return;
    // World to the shadow camera's texture: u, v across its window, w
    // along its at-axis in windows.
    VnMatrix inverse;
    VnMatrixInvert(&inverse, &r->CameraMatrix);
    const float w = r->ViewWindow;
    VnMatrix scale;
    VnMatrixSetIdentity(&scale);
    // The window runs from -w to w: x = -w gives 0.5 + 0.5 = 1, the middle gives 0.5 and x = w
    // gives 0. Depth is divided by w alone, so the clump's centre, one window from the camera,
    // lies at 1.
    const VnV3d k = {-0.5f / w, -0.5f / w, 1.0f / w};
    VnMatrixScale(&scale, &k, vnCOMBINEREPLACE);
    const VnV3d half = {0.5f, 0.5f, 0.0f};
    VnMatrixTranslate(&scale, &half, vnCOMBINEPOSTCONCAT);
    VnMatrixMultiply(&s->projection, &inverse, &scale);
    s->at = at;
    // The vertex colour is multiplied with the raster, so the distance fade scales how much the
    // silhouette darkens.
    const uint32_t g = Grey(r->Fade);
    s->colour = ParticleColour(g, g, g, g);
    VpCollisionWorldForAllIntersections(world, &is, TakeTriangle, s);
    // Sends the last, partly filled batch, which the walk itself does not draw.
    Flush(s);
    drawsLast += s->draws;
    trianglesLast += s->triangles;
    delete s;
}

void Shadows::RenderBoxes()
{
    if (!BoxVertices || !BoxIndices)
        return;
    uint16_t q = 0;
    // The capacity limit matters when GrowBoxArrays could not allocate: the boxes beyond the old
    // size are left out.
    for (int32_t i = 0; i < ShadowList.count && q < BoxCapacity; ++i)
    {
        const ShadowRecord *r = ShadowList.data[i];
        if (r->Type != 1 || !r->VisibleNow)
            continue;
        for (int k = 0; k < 4; ++k)
        {
            VnIm3DVertex &v = BoxVertices[4 * q + k];
            v.objVertex = r->Corners[k];
            v.objNormal = {0, 1, 0};
            v.color = 0xC0000000u; // black, alpha 192
        }
        ++q;
    }
    if (q == 0)
        return;
    VnRenderStateSet(vnRSTEXTURERASTER, rectRaster);
    // Without the texture the coordinates are not asked for and the quads come out plain.
    if (VnIm3DTransform(BoxVertices, VnUInt32(4 * q), nullptr, rectRaster ? vnIM3DTRANSFORMUV : 0))
    {
        VnIm3DRenderIndexedPrimitive(vnPRIMTYPETRILIST, BoxIndices, VnUInt32(6 * q));
        VnIm3DEnd();
    }
    ++drawsLast;
    trianglesLast += 2 * q;
}

int32_t Shadows::RenderShadows()
{
    drawsLast = trianglesLast = 0;
    VnRenderStateSet(vnRSTEXTUREADDRESS, State(kAddressClamp));
    // The dynamic shadows darken what lies under them by their raster's
    // grey; the box shadows blend as the scene did.
    const EffectDrawStates darken(kBlendZero, kBlendInvSrcColour, true);
    bool anyBox = false;
    // The blend keeps one minus the raster's value of what is on screen: a texel of 0.25 leaves 75
    // per cent of the ground's brightness, and the black surround leaves it unchanged.
    for (int32_t i = 0; i < ShadowList.count; ++i)
    {
        ShadowRecord *r = ShadowList.data[i];
        anyBox = anyBox || r->Type != 0;
        if (r->Type == 0 && r->VisibleNow)
            RenderDynamic(r);
    }
    darken.RestoreBlend();
    if (anyBox)
        RenderBoxes();
    return 1;
}

void Shadows::ForgetOwner(const void *key)
{
    if (!key)
        return;
    int32_t kept = 0;
    for (int32_t i = 0; i < ShadowList.count; ++i)
    {
        ShadowRecord *r = ShadowList.data[i];
        // Matches the clump itself or an owner its frame belongs to. The frame is read here, so
        // this has to run before the owner's clump is destroyed.
        const bool doomed = static_cast<const void *>(r->Clump) == key ||
                            (r->Clump && FrameBelongsTo(VpClumpGetFrame(r->Clump), key));
        if (!doomed)
        {
            ShadowList.data[kept++] = r;
            continue;
        }
        // The same rule as in the destructor: only dynamic records own their raster.
        if (r->Type == 0 && r->Raster)
            VnRasterDestroy(r->Raster);
        delete r;
    }
    ShadowList.count = kept;
}

int32_t CreateShadows(SCENE *scene)
{
    // A new set replaces the old one together with all its records, so shadows must be added again
    // afterwards.
    delete TheShadows;
    TheShadows = new (std::nothrow) Shadows(scene);
    if (TheShadows && !TheShadows->Create())
    {
        delete TheShadows;
        TheShadows = nullptr;
        return 0;
    }
    return TheShadows ? 1 : 0;
}

int32_t AddDynamicShadow(VpClump *clump, const int32_t *shadowSwitch, float extent)
{
    return TheShadows ? TheShadows->AddDynamicShadow(clump, shadowSwitch, extent) : 0;
}

int32_t AddBoxShadow(VpClump *clump, const float box[2][3], const int32_t *shadowSwitch, float extent)
{
    return TheShadows ? TheShadows->AddBoxShadow(clump, box, shadowSwitch, extent) : 0;
}

int32_t UpdateShadows(const VnMatrix *sunMatrix) { return TheShadows ? TheShadows->UpdateShadows(sunMatrix) : 0; }

int32_t RenderShadows() { return TheShadows ? TheShadows->RenderShadows() : 0; }

int32_t DestroyShadows()
{
    delete TheShadows;
    TheShadows = nullptr;
    return 1;
}
