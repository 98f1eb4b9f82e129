// Coronas: the glows of lamps. Each is a screen-space sprite drawn
// additively at the projected place of an atomic, sized and faded by
// distance and by the angle the lamp is seen under, and hidden when the
// world or a model stands between it and the camera. The vehicles' head,
// brake, reverse, fog and beacon lights live in one list; the level's
// traffic lights and lamps in eight groups that a 40 s cycle switches.
// Made with the particle kinds, stepped by the modes once a frame, drawn
// last of the effects; reached through TheCoronas, null outside a level.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "vnsdk/src/plcore/bamatrix.h"

class SCENE;
struct VnFrame;
struct VnRaster;
struct VnTexture;
struct VpAtomic;
struct VpClump;
struct LampRecord;

struct Corona
{
    float Size = 1.0f;
    float Intensity = 0.0f;
    float Brightness = 1.0f;
    float Jitter = 0.0f;
    int32_t Fixed = 1; // the position was taken once, at creation
    VnV3d Position = {0, 0, 0};
    float RangeX = 0.0f, RangeZ = 0.0f;
    uint8_t Facing = 0; // 255 backwards, 1 forwards, 0 every way
    int32_t Visible = 0;
    int32_t InRange = 0;
    const int32_t *Switch = nullptr;
    const int32_t *Switch2 = nullptr;
    float Fade = 0.0f;
    uint8_t Colour[4] = {255, 255, 255, 255};
    // Followed (Fixed 0) or only compared with (Fixed 1) by the atomic test.
    VpAtomic *Atomic = nullptr;
    VnFrame *Key = nullptr;      // the frame of the atomic, by which vehicles remove it
    const void *Owner = nullptr; // the level object whose model it came from
    const void *Vehicle = nullptr; // the vehicle clump it came from (compared only)
    int32_t Counted = 0;         // counts in GroupCount
};

class Coronas
{
  public:
    explicit Coronas(SCENE *scene);
    ~Coronas();
    Coronas(const Coronas &) = delete;
    Coronas &operator=(const Coronas &) = delete;

    // A level corona of a tagged world atomic; `owner` is the object it
    // came with (its forgetting removes the corona).
    int32_t CreateWorldCoronas(VpAtomic *atomic, const int32_t *switch2, const char *name, const char *group,
                               const void *owner);
    // The coronas, lights and exhaust sources of a vehicle's lamp atomics.
    int32_t CoronaCreate(VpClump *clump, LampRecord *lamps);
    int32_t UpdateCoronas(float dt);
    // Removes and frees every corona of the list whose key is the frame.
    int32_t RemoveCoronas(const VnFrame *key, int32_t unused);
    int32_t Render();
    // Every corona hanging on the owner's frames or made with it.
    void ForgetOwner(const void *key);

    // The traffic-light groups on for a cycle time (T seconds left).
    static void CycleGroups(float T, float period, int32_t on[8]);
    // The intensity of a vehicle corona facing `facing` for f = its at-axis
    // dotted with the camera's.
    static float FacingIntensity(uint8_t facing, float f);

    SCENE *scene;
    float SizeScale = 100.0f;
    float NearFull = 4.0f;
    float WorldRange = 100.0f;
    float ObjectRange = 50.0f;
    float ObjectFalloff = 0.02f;
    VnMatrix CameraMatrix = {};
    VnMatrix ViewMatrix = {};
    PtrArray<Corona *> ObjectCoronas{6};
    PtrArray<Corona *> Groups[8] = {PtrArray<Corona *>(6), PtrArray<Corona *>(6), PtrArray<Corona *>(6),
                                    PtrArray<Corona *>(6), PtrArray<Corona *>(6), PtrArray<Corona *>(6),
                                    PtrArray<Corona *>(6), PtrArray<Corona *>(6)};
    int32_t GroupOn[8] = {};
    int32_t GroupCount = 0;
    float CycleTime = 40.0f, CyclePeriod = 40.0f;
    float TickTimer = 0.0f;
    int32_t Tick = 0;
    // reda, redb, yellowa, yellowb, greena, greenb.
    int32_t LampFlags[6] = {1, 0, 0, 0, 0, 1};
    VnTexture *texture = nullptr;
    VnRaster *raster = nullptr;
    // Coronas drawn by the last render (for the tests and the viewer).
    int32_t drawnLast = 0;

  private:
    bool WorldTest(const VnV3d &to, bool shorten) const;
    bool AtomicTest(const Corona *c, const VnV3d &to) const;
    void UpdateGroups(float dt);
    void UpdateObjects();
    void Draw(Corona *c);
    void FreeAll();
};

extern Coronas *TheCoronas;

// The particle set-up's companion entries.
void *CoronasCreate(SCENE *scene);
void CoronasRender(void *object);
void CoronasDestroy(void *object);
// The entry points; each does nothing (0) without coronas.
int32_t CreateWorldCoronas(VpAtomic *atomic, const int32_t *switch2, const char *name, const char *group,
                           const void *owner);
int32_t CoronaCreate(VpClump *clump, LampRecord *lamps);
int32_t UpdateCoronas(float dt);
int32_t RemoveCoronas(VnFrame *key);
// The group word of a tagged world atomic: the string after `entry` in its
// frame's user-data array; null without one.
const char *CoronaGroupWord(VpAtomic *atomic, const char *entry);
