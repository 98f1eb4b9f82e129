// A model that loops along a spline of the level (a blimp, a boat, a
// train) at four control points a second from a random start, its
// positional sound playing while it is in view.
#pragma once

#include <cstdint>

#include "framework/Object.h"

struct VpSpline;
struct Sound;

constexpr float kSplinePointsPerSecond = 4.0f;

class SPLINEOBJECT : public OBJECT
{
  public:
    VpSpline *spline = nullptr;
    float position = 0.0f;
    float pointCount = 0.0f;
    float lastPosition[3] = {};
    Sound *sound = nullptr;

    explicit SPLINEOBJECT(SCENE *scene);
    ~SPLINEOBJECT() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    // The ".spl" path, the base of the model's path and the spline's file name. 1 / 0.
    int32_t CreatePhysical(const char *path, const char *base, const char *fileName);
    int32_t Destroy() override;
    int32_t Update(float dt) override;

  private:
    using OBJECT::CreatePhysical;
};

// Every "<objects folder>SplineObjects\*.spl". 1, or 0 when there is none.
int32_t CreateSplineObjects(SCENE *scene, const char *objectsFolder);
