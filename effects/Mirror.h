// The rear-view mirrors of the cab views: a camera behind the followed
// vehicle renders the world into two small camera-texture rasters (the
// vehicle's left and right sides), and the scene's Render draws them as two
// framed screen quads that slide in from the screen's edges over half a
// second. The scene makes, renders, draws and destroys the one mirror
// through its hook entries, and only when it runs its extra effects.
#pragma once

#include <cstdint>

#include "vnsdk/src/plcore/bamatrix.h"

class SCENE;
struct VnCamera;
struct VnFrame;
struct VnRaster;
struct VnTexture;
struct VpClump;

class Mirror
{
  public:
    static constexpr int32_t kImageSize = 256;

    Mirror() = default;
    // Frees whatever InitMirror made, and nothing else.
    ~Mirror();
    Mirror(const Mirror &) = delete;
    Mirror &operator=(const Mirror &) = delete;

    // Reads the frame texture and makes the rasters, the frame and the
    // camera in the scene's world. 1, or 0 after a logged failure (the mirror
    // then neither renders nor draws).
    int32_t Init(SCENE *scene);
    // Slides the mirror by dt towards open or closed and, unless it is
    // closed, renders both images from behind the target.
    void Render(VpClump *target, float dt, int32_t open);
    // The two framed images over the scene camera's raster: 1, or 0 (nothing
    // drawn) while the mirror is not shown.
    int32_t Draw();

    SCENE *scene = nullptr;
    VnCamera *camera = nullptr;
    VnFrame *frame = nullptr;
    VnTexture *background = nullptr; // "mirror", the images' frames
    VnRaster *backgroundRaster = nullptr;
    VnRaster *images[2] = {}; // left, right
    VnRaster *zRaster = nullptr;
    VnV2d viewWindow = {0.6f, 0.45f};
    float farClip = 200.0f;
    float nearClip = 0.1f;
    float OpenTime = 0.0f;
    float OpenTimeMax = 0.5f;
    float Slide = 0.0f; // OpenTime / OpenTimeMax
    float Width = 0.125f; // of one image, as a fraction of the screen's width
    int32_t ready = 0;    // Init got through

  private:
    void RenderImage(VnRaster *image, const VnV3d &eye);
};

// The one mirror (null outside a level) and whether it is shown now.
extern Mirror *g_mirror;
extern int32_t MirrorVisible;

// Allocates the mirror, all cleared. 1.
int32_t CreateMirror();
// Sets it up for the scene: 1, or 0 when that failed (logged).
int32_t InitMirror(SCENE *scene);
// The mirror's render step (open 1 while the scene shows a cab view).
void RenderMirror(VpClump *target, float dt, int32_t open);
int32_t DrawMirror();
// Frees the mirror and clears the global. 1.
int32_t DestroyMirror();
