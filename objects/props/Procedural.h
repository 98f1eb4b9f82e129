// An animated sign: it cycles a numbered set of textures on its first
// material at the frame rate of the model's "fps" (at least 2.0), and may
// play a hierarchy animation besides.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "framework/base/PtrArray.h"

struct VnTexture;
struct VpMaterial;
struct VpHAnimHierarchy;
struct VtAnimAnimation;

constexpr float kSignMinimumFps = 2.0f;

class PROCEDURAL : public OBJECT
{
  public:
    PtrArray<VnTexture *> textures;
    int32_t frameCount = 0;
    VpMaterial *material = nullptr;
    int32_t currentFrame = 0;
    float time = 0.0f;
    float fps = kSignMinimumFps;
    float duration = 0.0f;
    VpHAnimHierarchy *hierarchy = nullptr;
    VtAnimAnimation *animation = nullptr;

    explicit PROCEDURAL(SCENE *scene);
    ~PROCEDURAL() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    // Textures "<texture base><i>", the model, and its hierarchy animation. 1 / 0.
    int32_t CreatePhysical(const char *textureBase, const char *path, const char *animationPath);
    int32_t Update(float dt) override;
    // The texture cycle only. 1.
    int32_t Animate(float dt) override;
    // The rate and the cycle from the model's "fps" (at least 2.0).
    void SetRate(float framesPerSecond);
    // A replay's object record: the record's name is the model's path, its
    // folder the texture base, both below the level folder. With
    // `alreadyLoaded` 0 the sign is made anew (shown, its frames loaded);
    // either way the cycle starts again at the model's rate. 1 / 0.
    int32_t LoadRecord(const ObjectRecord *record, int32_t alreadyLoaded) override;

  private:
    using OBJECT::CreatePhysical;
    // The model added to the world, shown, its textures "<texture base><i>"
    // loaded and its first material taken. 1 / 0 (no model).
    int32_t LoadSign(const char *textureBase, const char *path);
    void FreeTextures();
};

// Every "<objects folder>AnimatedSign\*.dff". 1, or 0 when there is none.
int32_t CreateProceduralObjects(SCENE *scene, const char *objectsFolder);
