// Vehicle shadows on the ground, of two kinds. A dynamic shadow renders the
// vehicle's silhouette from the sun into a small texture each frame and
// projects it onto the world triangles below; a box shadow lays the
// "shadowrect" texture on a rectangle under the vehicle, its corners
// dropped onto the ground. Made with the particles, updated after them
// along the sun frame, drawn before the other effects; reached through
// TheShadows, null outside a level.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/base/PtrArray.h"
#include "vnsdk/src/pipe/p2/baim3d.h"
#include "vnsdk/src/plcore/bamatrix.h"

class SCENE;
struct VnCamera;
struct VnFrame;
struct VnRaster;
struct VnTexture;
struct VpClump;

struct ShadowRecord
{
    int32_t Type = 0; // 0 dynamic, 1 box
    float Fade = 0.0f;
    int32_t VisibleNow = 0;
    int32_t Unlit = 0;
    const int32_t *Switch = nullptr;
    VnRaster *Raster = nullptr; // dynamic: its own; box: the shared shadowrect
    VnMatrix CameraMatrix = {};
    float ViewWindow = 0.0f;
    VnV3d Centre = {0, 0, 0}; // the bounding sphere's, in clump space
    float Radius = 0.0f;
    VnV3d WorldCentre = {0, 0, 0};
    VpClump *Clump = nullptr;
    float Extent = 1.0f;
    float Box[6] = {}; // sup x, y, z, inf x, y, z
    float Forward = 0, Back = 0, Left = 0, Right = 0;
    VnV3d Corners[4] = {}; // back-left, front-left, front-right, back-right
    // The geometries' lighting flags as they were before a shadow pass.
    std::vector<uint32_t> SavedFlags;
};

class Shadows
{
  public:
    explicit Shadows(SCENE *scene);
    ~Shadows();
    Shadows(const Shadows &) = delete;
    Shadows &operator=(const Shadows &) = delete;

    // 1 when the cameras and rasters could be made.
    int32_t Create();
    int32_t AddDynamicShadow(VpClump *clump, const int32_t *shadowSwitch, float extent);
    // box: upper corner then lower corner (null: from the clump's atomics).
    int32_t AddBoxShadow(VpClump *clump, const float box[2][3], const int32_t *shadowSwitch, float extent);
    int32_t UpdateShadows(const VnMatrix *sunMatrix);
    int32_t RenderShadows();
    void ForgetOwner(const void *key);

    // The grey a shadow of this fade is drawn with.
    uint8_t Grey(float fade) const { return uint8_t(float(ShadowAlpha) * fade); }
    // The fade of a shadow d from the reference point.
    float FadeAt(float d) const { return d < FadeStart ? 1.0f : 1.0f - (d - FadeStart) / FadeLength; }

    SCENE *scene;
    PtrArray<ShadowRecord *> ShadowList{6};
    VnCamera *ShadowCamera = nullptr;
    VnRaster *ShadowZ = nullptr, *ShadowImage = nullptr;
    VnCamera *BlurCamera = nullptr;
    VnRaster *BlurZ = nullptr, *BlurImage = nullptr;
    VnRaster *TempRaster = nullptr;
    int32_t ShadowSize = 256, BlurSize = 128;
    float MaxDistance = 100.0f, FadeStart = 80.0f, FadeLength = 19.999998f;
    int32_t BlurPasses = 1;
    float Reach = 20.0f;
    uint8_t ShadowAlpha = 128;
    int32_t DepthFade = 0;
    VnTexture *texture = nullptr;
    VnRaster *rectRaster = nullptr;
    VnIm3DVertex *BoxVertices = nullptr;
    VnUInt16 *BoxIndices = nullptr;
    uint16_t BoxCapacity = 0, BoxQuads = 0;
    // Triangle-list draws of the last render (dynamic, box), for the tests.
    int32_t drawsLast = 0, trianglesLast = 0;

  private:
    bool MakeCamera(VnCamera **camera, VnRaster **z, VnRaster **image, int32_t size, const char *what);
    void FreeCamera(VnCamera *&camera, VnRaster *&z, VnRaster *&image);
    void UpdateDynamic(ShadowRecord *r, const VnMatrix *sunMatrix, float d);
    void UpdateBox(ShadowRecord *r);
    void CopyThroughBlur(VnRaster *from, VnRaster *to, float offset);
    void RenderDynamic(ShadowRecord *r);
    void RenderBoxes();
    void GrowBoxArrays();
};

extern Shadows *TheShadows;
// The program-wide shadow detail: 0 none, 1 box shadows, 2 dynamic.
extern int32_t ShadowDetail;

int32_t CreateShadows(SCENE *scene);
int32_t AddDynamicShadow(VpClump *clump, const int32_t *shadowSwitch, float extent);
int32_t AddBoxShadow(VpClump *clump, const float box[2][3], const int32_t *shadowSwitch, float extent);
int32_t UpdateShadows(const VnMatrix *sunMatrix);
int32_t RenderShadows();
int32_t DestroyShadows();
