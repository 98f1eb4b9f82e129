// Stand-ins that record what a vehicle's contact callbacks tell an object
// and the mode.
#pragma once

#include <vector>

#include "framework/Object.h"
#include "objects/CurrentModeView.h"

class HitObject : public OBJECT
{
  public:
    explicit HitObject(SCENE *s, int32_t code) : OBJECT(s) { typeCode = code; }
    void OnHit(float amount, OBJECT *other) override
    {
        hits.push_back(amount);
        by = other;
    }
    std::vector<float> hits;
    OBJECT *by = nullptr;
};

class PenaltyView : public CurrentModeView
{
  public:
    void AddCollisionPenalty(OBJECT *object, const float *, int32_t) override { penalised.push_back(object); }
    std::vector<OBJECT *> penalised;
};
