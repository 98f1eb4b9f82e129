// One of the five cars a car carrier can drop onto the road. While it rides
// on the carrier it is a stowed body with no place in the space and no model
// in the world (the carrier's own model shows it); Release gives it its body
// at the mount point at rest, a push off the back of the carrier and its
// model in the world, and from then on it is a loose prop whose frame follows
// its body. A police car that runs into a released car is wrecked by the
// police-damage contact callback the carrier registers.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "platform/physics/physkit.h"

class AUTOHAULER;
struct McdContact;
struct McdModelPair;

// The push a released car gets toward the back of the carrier.
constexpr float kHauledCarPush = 100.0f;
// What a police car's first hit by a released car costs its engine.
constexpr float kHauledCarPoliceDamage = 500.0f;

class HAULEDCAR : public OBJECT
{
  public:
    // The frame of the carrier's collision atomic for this car.
    VnFrame *MountFrame = nullptr;
    AUTOHAULER *Carrier = nullptr;

    explicit HAULEDCAR(SCENE *owner);
    ~HAULEDCAR() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    // Takes the clump's frame back while in the world with its body enabled;
    // the hauled car is on no step list, so it never runs there.
    int32_t Step(float dt) override;
    int32_t Update(float dt) override;
    void PostUpdate() override { Stow(1); }

    // Loads the model of `path` onto the mount point of the carrier (stowed:
    // no body in the space, the model out of the world). 1 / 0.
    virtual int32_t Create(const char *folder, const char *path, VnFrame *mountFrame, AUTOHAULER *carrier);
    // Back to the mount point as it stood at Create, hidden, out of the space.
    virtual void Stow(int32_t ignored);

    // Into the space at the mount point with its heading, at rest, pushed
    // toward the back of the carrier, the model in the world.
    void Release();

    // (hauled-car material, car material): a police car that touches a
    // released car is wrecked; the contact is always kept.
    static int PoliceDamageContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);

  private:
    int32_t Error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The body at the pure heading rotation of the matrix.
    void TurnBodyToHeading(const VnMatrix *m);
};
