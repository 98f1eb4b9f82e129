// The mobile road blocker: a police car that stands at its start point
// beside the road until the player's truck comes near while it is in view,
// then slides, in one second and one update, 80% of the way to its target
// point across the road, and from then on is a loose body the truck can
// shove aside. Out of view it is parked on the ground with its body off.
// A mission makes it from a start point, a target point and a car model,
// reads `wasHit`, and ends it with Remove.
#pragma once

#include <cstdint>

#include "framework/Object.h"

// The truck starts the slide within this distance of the start point.
constexpr float kBlockerTrigger = 30.0f;
// The share of the way to the target the slide covers.
constexpr float kBlockerSlideShare = 0.8f;

class MOBILEBLOCKER : public OBJECT
{
  public:
    // Only its position is used.
    VnMatrix targetMatrix;
    int32_t sliding = 0;
    float slideTimer = 0.0f;
    float slideVector[3] = {};
    // Set by OnHit, never cleared.
    int32_t wasHit = 0;
    // The slide has run; it never runs again.
    int32_t slideDone = 0;

    explicit MOBILEBLOCKER(SCENE *owner);
    ~MOBILEBLOCKER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    using OBJECT::CreatePhysical;
    // pointFile and targetFile: model files whose root frames give the start
    // and the target; modelName: a model below the Models folder without
    // its extension ("\Trucks\Cop\Car"). 1 / 0 after its log line.
    int32_t CreatePhysical(const char *pointFile, const char *modelName, const char *targetFile);
    int32_t Update(float dt) override;
    int32_t PreRender(float dt) override;
    void OnHit(float amount, OBJECT *other) override;
    // Back to the start point; the slide is not armed again.
    void PostUpdate() override;
    // Out of play for good: out of the world, the body off and out of the space.
    void Remove();

    // A model name split into the cache's folder (the Models folder, its
    // folders and a separator) and the name; false when a component would
    // leave its folder or it does not fit.
    static bool SplitModelName(const char *modelsFolder, const char *modelName, char *folderOut, size_t folderSize,
                               char *nameOut, size_t nameSize);
    // Whether a part's first user-data string marks it as an optional part
    // the blocker hides.
    static bool IsHiddenPart(const char *firstString);

  private:
    void ParkOnGround();
    void BodyToStart();
    const float *StartPosition() const { return &spareMatrix.pos.x; }
};
