// A level prop that loops an animation on its model: a delta-morph
// animation (".dma", at the model's "AnimSpeed") when the level has one,
// else a hierarchy animation (".anm") at its own speed.
#pragma once

#include <cstdint>

#include "framework/Object.h"

struct VpHAnimHierarchy;
struct VtAnimAnimation;
struct VpDMorphAnimation;

class ANIMATEOBJECT : public OBJECT
{
  public:
    VpHAnimHierarchy *hierarchy = nullptr;
    VtAnimAnimation *animation = nullptr;
    VpDMorphAnimation *morphAnimation = nullptr;
    VtAnimAnimation *currentAnimation = nullptr;
    float animSpeed = 1.0f;

    explicit ANIMATEOBJECT(SCENE *scene);
    ~ANIMATEOBJECT() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    // The model's path and the base of its animation files. 1 / 0.
    int32_t CreatePositional(const char *path, const char *base);
    int32_t Update(float dt) override;

  private:
    using OBJECT::CreatePositional;
};

// Every "<objects folder>Animations\*.dff". 1.
int32_t CreateAnimateObjects(SCENE *scene, const char *objectsFolder);
