// Skid marks: skidding wheels lay dark strips on the ground that fade over
// their last 5 s and go after 20 s. The "particles" are the strips' quads.
// Made with the particle kinds, stepped and drawn with them; every wheel of
// a vehicle made at detail 2 registers itself once. Reached through
// TheSkidMarks, null outside a level.
#pragma once

#include <cstdint>

#include "effects/Particle.h"
#include "vnsdk/src/plcore/bamatrix.h"

struct SkidWheel
{
    VnFrame *frame = nullptr;
    VnFrame *ownerFrame = nullptr; // the owner's key
    const int32_t *skidding = nullptr;
    const int32_t *surface = nullptr;
    const int32_t *material = nullptr;
    int32_t currentSurface = 0, previousSurface = 0;
    int32_t currentMaterial = 0, previousMaterial = 0;
    VnMatrix current = {}, previous = {};
    int32_t Armed = 0, Continuing = 0;
    VnV3d farPoints[2] = {};
    uint8_t farColour[4] = {};
    // Where the strip last ended (or is to start), and the surface there.
    VnV3d anchor = {0, 0, 0};
    int32_t anchorSurface = 0, anchorMaterial = 0;
};

struct SkidSegment
{
    uint8_t nearColour[4];
    uint8_t farColour[4];
    float life;
    VnV3d corners[4]; // near A, near B, far B, far A
};

class SkidMarks : public Particle
{
  public:
    explicit SkidMarks(SCENE *scene);
    ~SkidMarks() override;

    int32_t Update(float dt) override;
    int32_t Clear() override;
    int32_t Render() override;
    virtual int32_t AddWheel(VnFrame *wheelFrame, VnFrame *ownerFrame, int32_t *skidding,
                             int32_t *surface, int32_t *material);

    // Lays the wheel's segments for this frame; the wheel's new Continuing.
    int32_t StepWheel(SkidWheel *wheel);
    // The colour a surface leaves (alpha Alpha).
    void SurfaceColour(int32_t surface, int32_t material, uint8_t out[4]);
    // Drops an edge point onto the ground within 0.25 below it; false when
    // the ground is farther.
    bool DropToGround(VnV3d *point) const;
    // The two edge points of a strip's end at `centre` across direction d.
    bool EdgePoints(const VnV3d &centre, const VnV3d &d, VnV3d out[2]) const;
    void ForgetOwner(const void *key) override;

    PtrArray<SkidWheel *> wheels{6};
    PtrArray<SkidSegment *> segments{6};
    float HalfWidth = 0.28f;
    float MaxWidth = 0.658f;
    float MinStep = 0.25f;
    float FadeTime = 5.0f;
    float Life = 20.0f;
    uint8_t Alpha = 164;

  private:
    void AddSegment(SkidSegment *segment);
    void FreeSegments();
};

extern SkidMarks *TheSkidMarks;

// The particle set-up's companion entries.
void *SkidMarksCreate(SCENE *scene);
void SkidMarksUpdate(void *object, SCENE *scene, float dt);
void SkidMarksRender(void *object);
void SkidMarksDestroy(void *object);
// The vehicles' entry; 0 without skid marks.
int32_t SkidMarksAddWheel(VnFrame *wheelFrame, VnFrame *ownerFrame, int32_t *skidding,
                          int32_t *surface, int32_t *material);
