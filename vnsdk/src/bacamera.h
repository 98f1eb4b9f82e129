// Cameras: frame-attached objects that own the view (view window, clip
// planes, projection, the frustum rebuilt at every synchronisation) and
// bracket rendering with begin and end update.
#pragma once

#include "vnsdk/src/babbox.h"
#include "vnsdk/src/baframe.h"

struct VnRaster;

constexpr VnUInt8 vnCAMERATYPE = 4;
constexpr VnUInt32 vnCHUNKCAMERASTRUCTSIZE = 32;

enum VnCameraProjection : VnInt32
{
    vnNACAMERAPROJ = 0,
    vnPERSPECTIVE = 1,
    vnPARALLEL = 2,
};

enum VnFrustumTestResult : VnInt32
{
    vnFRUSTUMOUTSIDE = 0,
    vnFRUSTUMBOUNDARY = 1,
    vnFRUSTUMINSIDE = 2,
};

struct VnCamera;
typedef VnCamera *(*VnCameraBeginUpdateFunc)(VnCamera *camera);
typedef VnCamera *(*VnCameraEndUpdateFunc)(VnCamera *camera);

struct VnPlane
{
    VnV3d normal;  // points out of the frustum
    VnReal distance;
};

struct VnFrustumPlane
{
    VnPlane plane;
    VnUInt8 closestX;
    VnUInt8 closestY;
    VnUInt8 closestZ;
    VnUInt8 pad;
};

struct VnSphere
{
    VnV3d center;
    VnReal radius;
};

struct VnCamera
{
    VnObjectHasFrame object;
    VnInt32 projectionType;
    VnCameraBeginUpdateFunc beginUpdate;
    VnCameraEndUpdateFunc endUpdate;
    VnMatrix viewMatrix;
    VnRaster *frameBuffer;
    VnRaster *zBuffer;
    VnV2d viewWindow;
    VnV2d recipViewWindow;
    VnV2d viewOffset;
    VnReal nearPlane;
    VnReal farPlane;
    VnReal fogPlane;
    VnReal zScale;
    VnReal zShift;
    VnFrustumPlane frustumPlanes[6];  // far, near, then the four sides
    VnBBox frustumBoundBox;
    VnV3d frustumCorners[8];          // four near corners, then four far
};

// The camera module's block in the engine instance.
struct VnCameraGlobals
{
    VnFreeList *cameraFreeList;
};

extern VnPluginRegistry cameraTKList;

inline VnFrame *VnCameraGetFrame(const VnCamera *camera) { return static_cast<VnFrame *>(camera->object.object.parent); }
inline void VnCameraSetFrame(VnCamera *camera, VnFrame *frame) { _vnObjectHasFrameSetFrame(camera, frame); }

VnCamera *VnCameraCreate();
VnBool VnCameraDestroy(VnCamera *camera);
VnCamera *VnCameraBeginUpdate(VnCamera *camera);
VnCamera *VnCameraEndUpdate(VnCamera *camera);
// Clear modes of VnCameraClear (the game clears image and Z buffer).
constexpr VnInt32 vnCAMERACLEARIMAGE = 0x1;
constexpr VnInt32 vnCAMERACLEARZ = 0x2;
constexpr VnInt32 vnCAMERACLEARSTENCIL = 0x4;
VnCamera *VnCameraClear(VnCamera *camera, void *colour, VnInt32 clearMode);
VnCamera *VnCameraShowRaster(VnCamera *camera, void *device, VnUInt32 flags);
VnCamera *VnCameraSetViewWindow(VnCamera *camera, const VnV2d *window);
VnCamera *VnCameraSetViewOffset(VnCamera *camera, const VnV2d *offset);
VnCamera *VnCameraSetNearClipPlane(VnCamera *camera, VnReal nearClip);
VnCamera *VnCameraSetFarClipPlane(VnCamera *camera, VnReal farClip);
VnCamera *VnCameraSetProjection(VnCamera *camera, VnInt32 projection);
VnInt32 VnCameraFrustumTestSphere(const VnCamera *camera, const VnSphere *sphere);

// The defaults behind the callbacks (standard functions 1 and 10).
VnCamera *_vnCameraDefaultBeginUpdate(VnCamera *camera);
VnCamera *_vnCameraDefaultEndUpdate(VnCamera *camera);
// The frame-attached sync callback: view matrix, corners, planes, box.
VnObjectHasFrame *_vnCameraSync(VnObjectHasFrame *object);

VnInt32 VnCameraRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                               VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VnCameraGetPluginOffset(VnUInt32 pluginID);
VnInt32 VnCameraRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                     VnPluginDataChunkWriteCallBack writeCB,
                                     VnPluginDataChunkGetSizeCallBack getSizeCB);

// The reader starts after the camera chunk header; the writer writes the
// whole camera chunk (0x05).
VnCamera *VnCameraStreamRead(VnStream *stream);
const VnCamera *VnCameraStreamWrite(const VnCamera *camera, VnStream *stream);
VnUInt32 VnCameraStreamGetSize(const VnCamera *camera);
