// Cameras.
#include "vnsdk/src/bacamera.h"

#include <cmath>
#include <cstring>

#include "vnsdk/driver/d3d9/d3d9links.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/bamodules.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
constexpr VnUInt32 kListHint = 0x40005;
constexpr VnUInt32 kCameraHint = 0x30005;

// Where the module's block lies in the engine instance. It has a meaning only while openCount is
// above zero, which FreeList checks before using it.
VnInt32 moduleOffset = 0;
VnInt32 openCount = 0;

VnFreeList *FreeList()
{
    return openCount ? VnEngineGetModuleData<VnCameraGlobals>(moduleOffset)->cameraFreeList : nullptr;
}

// Setters call this after a change so that the frame's next synchronisation runs _vnCameraSync and
// rebuilds the view data. A camera without a frame has nothing to mark.
void MarkFrame(VnCamera *camera)
{
    if (VnFrame *frame = VnCameraGetFrame(camera))
        VnFrameUpdateObjects(frame);
}

// Finds scale and shift so that scale * k + shift gives lo at the near plane and hi at the far
// plane, where k is 1/z in perspective and z in parallel projection. With near 1, far 2 and a
// device range of 0 to 1, k runs from 1 to 0.5, the scale is -1.9996 and the shift 1.9997, giving
// 0.0001 and 0.9999. It must run again whenever a clip plane or the projection changes.
void ComputeZScaleShift(VnCamera *c)
{
    const VnReal zNear = vnInstance->dOpenDevice.zBufferNear;
    const VnReal zFar = vnInstance->dOpenDevice.zBufferFar;
    const VnReal margin = (zFar - zNear) * 0.0001f;
    const VnReal lo = zNear + margin;
    const VnReal hi = zFar - margin;
    const bool perspective = c->projectionType != vnPARALLEL;
    const VnReal a = perspective ? 1.0f / c->farPlane : c->farPlane;
    const VnReal b = perspective ? 1.0f / c->nearPlane : c->nearPlane;
    const VnReal span = a - b;
    // Equal (or zero) clip distances would divide by zero: the depth mapping
    // then collapses onto the middle of the range instead of becoming NaN.
    c->zScale = std::isfinite(span) && span != 0.0f ? (hi - lo) / span : 0.0f;
    // A near plane of 0 makes b infinite in perspective, and infinity times the zero scale is NaN.
    // The check that follows replaces that with the middle of the range.
    c->zShift = ((hi + lo) - (b + a) * c->zScale) * 0.5f;
    if (!std::isfinite(c->zShift))
        c->zShift = (hi + lo) * 0.5f;
}

// A window side of 0 gives 0 instead of infinity, which would spread through the view matrix.
VnReal Reciprocal(VnReal v) { return v != 0.0f ? 1.0f / v : 0.0f; }

// Writes one output coordinate of the matrix. Points are multiplied as rows, so each output is a
// dot product with a column, and pos is the constant added to it. k must be 0, 1 or 2.
void SetColumn(VnMatrix *m, int k, const VnV3d &column, VnReal pos)
{
    VnReal *rows[4] = {&m->right.x, &m->up.x, &m->at.x, &m->pos.x};
    rows[0][k] = column.x;
    rows[1][k] = column.y;
    rows[2][k] = column.z;
    rows[3][k] = pos;
}

VnV3d Combine(const VnV3d &a, VnReal ka, const VnV3d &b, VnReal kb)
{
    return {a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb};
}

// Builds the world to view matrix from the camera's world matrix, whose axes are taken to be
// orthonormal. The visible window lands on 0 to 1 in x and y, after division by depth in
// perspective. With window 1, no offset and depth 2, a point 2 along right gives x 0, and one at
// -2 gives 2, which divided by 2 is 1.
void BuildViewMatrix(VnCamera *c, const VnMatrix *w)
{
    const VnReal rx = c->recipViewWindow.x, ry = c->recipViewWindow.y;
    const VnReal ox = c->viewOffset.x, oy = c->viewOffset.y;
    const bool perspective = c->projectionType != vnPARALLEL;
    const VnReal ax = -0.5f * rx;
    const VnReal ay = -0.5f * ry;
    // The offset slides the eye while the window at depth 1 stays put: its share here is cancelled
    // at that depth by the constant passed to SetColumn. The extra 0.5 in perspective scales with
    // depth and becomes the window centre after the division.
    const VnReal cx = perspective ? 0.5f - ox * ax : -ox * ax;
    const VnReal cy = perspective ? 0.5f + oy * ay : oy * ay;
    const VnV3d col0 = Combine(w->right, ax, w->at, cx);
    const VnV3d col1 = Combine(w->up, ay, w->at, cy);
    const VnV3d col2 = w->at;
    VnMatrix *v = &c->viewMatrix;
    std::memset(v, 0, sizeof *v);
    SetColumn(v, 0, col0, 0.5f - (VnV3dDotProduct(&w->pos, &col0) + cx));
    SetColumn(v, 1, col1, 0.5f - (VnV3dDotProduct(&w->pos, &col1) + cy));
    SetColumn(v, 2, col2, -VnV3dDotProduct(&w->pos, &w->at));
    VnMatrixOptimize(v, nullptr);
}

// The four unit corners in the order (+x, +y), (-x, +y), (-x, -y), (+x, -y).
const VnReal kSignX[4] = {1.0f, -1.0f, -1.0f, 1.0f};
const VnReal kSignY[4] = {1.0f, 1.0f, -1.0f, -1.0f};

void BuildCorners(VnCamera *c, const VnMatrix *w)
{
    const VnReal wx = c->viewWindow.x, wy = c->viewWindow.y;
    const VnReal ox = c->viewOffset.x, oy = c->viewOffset.y;
    VnV3d *corners = c->frustumCorners;
    if (c->projectionType != vnPARALLEL)
    {
        // The eye moves by the view offset and each ray is bent back by the same amount, so the
        // corners at depth 1 do not depend on the offset. This has to agree with BuildViewMatrix.
        const VnV3d shift = Combine(w->up, oy, w->right, -ox);
        VnV3d eye;
        VnV3dAdd(&eye, &w->pos, &shift);
        for (int i = 0; i < 4; ++i)
        {
            VnV3d unit = w->at;
            VnV3dIncrementScaled(&unit, &w->right, kSignX[i] * wx);
            VnV3dIncrementScaled(&unit, &w->up, kSignY[i] * wy);
            VnV3d d;
            VnV3dSub(&d, &unit, &shift);
            corners[i] = eye;
            VnV3dIncrementScaled(&corners[i], &d, c->nearPlane);
            corners[i + 4] = eye;
            VnV3dIncrementScaled(&corners[i + 4], &d, c->farPlane);
        }
        return;
    }
    // In parallel projection the corners are first laid out in camera space, with the offset
    // growing with the distance from depth 1, and then moved to world space together.
    for (int i = 0; i < 4; ++i)
    {
        const VnReal nearK = 1.0f - c->nearPlane, farK = 1.0f - c->farPlane;
        corners[i] = {kSignX[i] * wx - ox * nearK, kSignY[i] * wy + oy * nearK, c->nearPlane};
        corners[i + 4] = {kSignX[i] * wx - ox * farK, kSignY[i] * wy + oy * farK, c->farPlane};
    }
    VnV3dTransformPoints(corners, corners, 8, w);
}

void SetPlane(VnFrustumPlane *p, const VnV3d &normal, const VnV3d &through)
{
    p->plane.normal = normal;
    p->plane.distance = VnV3dDotProduct(&normal, &through);
    // The closest flags record the sign of each normal component: 1 for zero or above, 0 for
    // below. Since signbit is used, -0.0 counts as negative.
    p->closestX = std::signbit(normal.x) ? 0 : 1;
    p->closestY = std::signbit(normal.y) ? 0 : 1;
    p->closestZ = std::signbit(normal.z) ? 0 : 1;
    p->pad = 0;
}

// normalise((a - o) x (b - o))
VnV3d SideNormal(const VnV3d &a, const VnV3d &b, const VnV3d &o)
{
    VnV3d u, v, n;
    VnV3dSub(&u, &a, &o);
    VnV3dSub(&v, &b, &o);
    VnV3dCrossProduct(&n, &u, &v);
    _vnV3dNormalizeFast(&n, &n);
    return n;
}

// Takes the planes from the finished corners, in the order far, near, -x, +y, +x, -y. Swapping the
// arguments of a SideNormal call would turn that plane inside out. The side normals point outwards
// as long as right x up gives at; a mirrored frame would reverse them.
void BuildPlanes(VnCamera *c, const VnMatrix *w)
{
    const VnV3d *n = c->frustumCorners;  // near 0..3
    const VnV3d *f = c->frustumCorners + 4;
    VnFrustumPlane *p = c->frustumPlanes;
    SetPlane(&p[0], w->at, f[0]);
    VnV3d back;
    VnV3dNegate(&back, &w->at);
    SetPlane(&p[1], back, n[0]);
    const VnV3d s0 = SideNormal(n[1], f[2], f[1]);
    const VnV3d s1 = SideNormal(f[0], n[1], f[1]);
    SetPlane(&p[2], s0, n[1]);
    SetPlane(&p[3], s1, n[1]);
    if (c->projectionType != vnPARALLEL)
    {
        SetPlane(&p[4], SideNormal(n[3], f[0], f[3]), n[3]);
        SetPlane(&p[5], SideNormal(f[2], n[3], f[3]), n[3]);
        return;
    }
    // Opposite sides of a parallel frustum are parallel, so the last two normals are the first two
    // negated, placed through the opposite corner.
    VnV3d m0, m1;
    VnV3dNegate(&m0, &s0);
    VnV3dNegate(&m1, &s1);
    SetPlane(&p[4], m0, n[3]);
    SetPlane(&p[5], m1, n[3]);
}
} // namespace

// Plugins enlarge the camera through this registry. They have to be registered before the module
// opens, because the free list takes its block size from sizeOfStruct at that point, while
// VnCameraCreate clears the size that is current when it runs.
VnPluginRegistry cameraTKList = {sizeof(VnCamera), sizeof(VnCamera), 0, nullptr, nullptr};

VnInt32 _vnCameraModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(VnCameraGlobals)); }

void *_vnCameraModuleOpen(void *instance, VnInt32 offset, VnInt32)
{
    VnCameraGlobals *g = reinterpret_cast<VnCameraGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    g->cameraFreeList = VnFreeListCreateAndPreallocate(cameraTKList.sizeOfStruct, 4, 4, 1, nullptr, kListHint);
    if (!g->cameraFreeList)
        return nullptr;
    // Set only once the free list exists, so after a failed open FreeList does not hand out a null
    // block as if the module were running.
    moduleOffset = offset;
    ++openCount;
    return instance;
}

void *_vnCameraModuleClose(void *instance, VnInt32 offset, VnInt32)
{
    VnCameraGlobals *g = reinterpret_cast<VnCameraGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    if (g->cameraFreeList)
        VnFreeListDestroy(g->cameraFreeList);
    g->cameraFreeList = nullptr;
    if (openCount > 0)
        --openCount;
    return instance;
}

// Called for a camera whose frame has changed. The cast works because the object is the first
// member of VnCamera. Corners come before planes and box, which are both computed from them.
VnObjectHasFrame *_vnCameraSync(VnObjectHasFrame *object)
{
    VnCamera *camera = reinterpret_cast<VnCamera *>(object);
    const VnFrame *frame = VnCameraGetFrame(camera);
    if (!frame)
        return object;
    const VnMatrix *w = &frame->ltm;
    BuildViewMatrix(camera, w);
    BuildCorners(camera, w);
    BuildPlanes(camera, w);
    VnBBoxCalculate(&camera->frustumBoundBox, camera->frustumCorners, 8);
    return object;
}

// Makes the camera current and brings dirty frames up to date before the device call, so that the
// device finds a view matrix that matches the latest setters.
VnCamera *_vnCameraDefaultBeginUpdate(VnCamera *camera)
{
    vnInstance->curCamera = camera;
    _vnFrameSyncDirty();
    if (!VnEngineStandardCall(vnSTANDARDCAMERABEGINUPDATE, nullptr, camera, 0))
        return nullptr;
    return camera;
}

VnCamera *_vnCameraDefaultEndUpdate(VnCamera *camera)
{
    if (!VnEngineStandardCall(vnSTANDARDCAMERAENDUPDATE, nullptr, camera, 0))
        return nullptr;
    vnInstance->curCamera = nullptr;
    return camera;
}

VnCamera *VnCameraCreate()
{
    VnFreeList *list = FreeList();
    if (!list)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    VnCamera *c = static_cast<VnCamera *>(vnFreeListAlloc(list, kCameraHint));
    if (!c)
        return nullptr;
    // Blocks are reused, so everything is cleared, plugin data included. Fields not set below,
    // such as the rasters and the view offset, therefore start at zero.
    std::memset(static_cast<void *>(c), 0, static_cast<size_t>(cameraTKList.sizeOfStruct));
    c->object.object.type = vnCAMERATYPE;
    vnLLLinkInitialize(&c->object.lFrame);
    c->object.sync = _vnCameraSync;
    c->projectionType = vnPERSPECTIVE;
    c->beginUpdate = _vnCameraDefaultBeginUpdate;
    c->endUpdate = _vnCameraDefaultEndUpdate;
    VnMatrixSetIdentity(&c->viewMatrix);
    c->viewWindow = {1.0f, 1.0f};
    c->recipViewWindow = {1.0f, 1.0f};
    c->nearPlane = 0.05f;
    c->farPlane = 10.0f;
    c->fogPlane = 5.0f;
    // Needs the projection type and both clip planes, so it comes after them. The plugin
    // constructors run last and find a complete camera.
    ComputeZScaleShift(c);
    _vnPluginRegistryInitObject(&cameraTKList, c);
    return c;
}

// Plugin destructors run first, while the camera still has its frame. It is then detached, so that
// no synchronisation reaches the freed block. The frame and the rasters are not destroyed here. A
// null camera counts as success.
VnBool VnCameraDestroy(VnCamera *camera)
{
    if (!camera)
        return 1;
    _vnPluginRegistryDeInitObject(&cameraTKList, camera);
    _vnObjectHasFrameReleaseFrame(camera);
    if (vnInstance->curCamera == camera)
        vnInstance->curCamera = nullptr;
    vnFreeListFree(FreeList(), camera);
    return 1;
}

VnCamera *VnCameraBeginUpdate(VnCamera *camera) { return camera->beginUpdate(camera); }

VnCamera *VnCameraEndUpdate(VnCamera *camera) { return camera->endUpdate(camera); }

VnCamera *VnCameraClear(VnCamera *camera, void *colour, VnInt32 clearMode)
{
    return VnEngineStandardCall(vnSTANDARDCAMERACLEAR, camera, colour, clearMode) ? camera : nullptr;
}

VnCamera *VnCameraShowRaster(VnCamera *camera, void *device, VnUInt32 flags)
{
    // The raster's show ages the resource arena: once per shown frame.
    return VnRasterShowRaster(camera->frameBuffer, device, flags) ? camera : nullptr;
}

// Keeps the window and its reciprocal in step: 0.5 by 0.25 stores 2 by 4. Writing viewWindow
// directly would leave BuildViewMatrix with the old scale.
VnCamera *VnCameraSetViewWindow(VnCamera *camera, const VnV2d *window)
{
    camera->viewWindow = *window;
    camera->recipViewWindow = {Reciprocal(window->x), Reciprocal(window->y)};
    MarkFrame(camera);
    return camera;
}

VnCamera *VnCameraSetViewOffset(VnCamera *camera, const VnV2d *offset)
{
    camera->viewOffset = *offset;
    MarkFrame(camera);
    return camera;
}

VnCamera *VnCameraSetNearClipPlane(VnCamera *camera, VnReal nearClip)
{
    camera->nearPlane = nearClip;
    ComputeZScaleShift(camera);
    MarkFrame(camera);
    return camera;
}

VnCamera *VnCameraSetFarClipPlane(VnCamera *camera, VnReal farClip)
{
    camera->farPlane = farClip;
    ComputeZScaleShift(camera);
    MarkFrame(camera);
    return camera;
}

VnCamera *VnCameraSetProjection(VnCamera *camera, VnInt32 projection)
{
    // Any other value, vnNACAMERAPROJ included, is refused before the camera is touched.
    if (projection != vnPERSPECTIVE && projection != vnPARALLEL)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORARGRANGE, "Invalid projection type specified"));
        return nullptr;
    }
    camera->projectionType = projection;
    ComputeZScaleShift(camera);
    MarkFrame(camera);
    return camera;
}

// Compares the signed distance from each plane, positive on the outside, with the radius. For
// radius 2, a distance of 3 is outside at once, -1 marks a boundary and -5 stays inside. The test
// is conservative: a sphere just past an edge can still count as boundary. The planes are those of
// the last synchronisation.
VnInt32 VnCameraFrustumTestSphere(const VnCamera *camera, const VnSphere *sphere)
{
    VnInt32 result = vnFRUSTUMINSIDE;
    for (const VnFrustumPlane &p : camera->frustumPlanes)
    {
        const VnReal d = VnV3dDotProduct(&p.plane.normal, &sphere->center) - p.plane.distance;
        if (d > sphere->radius)
            return vnFRUSTUMOUTSIDE;
        if (d > -sphere->radius)
            result = vnFRUSTUMBOUNDARY;
    }
    return result;
}

VnInt32 VnCameraRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                               VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&cameraTKList, size, pluginID, constructCB, destructCB, copyCB);
}

VnInt32 VnCameraGetPluginOffset(VnUInt32 pluginID) { return _vnPluginRegistryGetPluginOffset(&cameraTKList, pluginID); }

VnInt32 VnCameraRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                     VnPluginDataChunkWriteCallBack writeCB,
                                     VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&cameraTKList, pluginID, readCB, writeCB, getSizeCB);
}

// ---- Views the device driver reads from the camera it is drawing ----------------

VnRaster *_vnD3D9CameraGetCurrentFrameRaster()
{
    const VnCamera *camera = _vnD3D9CameraGetCurrent();
    return camera ? camera->frameBuffer : nullptr;
}

// With no current camera it returns 0 and leaves both outputs as they were.
VnBool _vnD3D9CameraGetFogRange(VnReal *fogDistance, VnReal *farClip)
{
    const VnCamera *camera = _vnD3D9CameraGetCurrent();
    if (!camera)
        return 0;
    *fogDistance = camera->fogPlane;
    *farClip = camera->farPlane;
    return 1;
}
