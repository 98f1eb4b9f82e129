// The clip player: plays one story clip full screen with its sound, then
// chains on (back to the start menu, into the training course, the numbers
// racket or a delivery route, or the robbery). One object at a time, kept in
// the game flow's g_clipPlayer; whoever starts the next clip deletes it.
#pragma once

#include "framework/Hooks.h"
#include "framework/InteractionMode.h"

class BinkPlayer;
class LoadScreen;

constexpr int32_t kClipPathSize = 2048;

class CLIPPLAYER : public InteractionMode
{
  public:
    char clipFile[kClipPathSize] = {};
    int32_t unskippable = 0;
    int32_t chain = -1; // -1 start menu, 0 training, 1 numbers or a route, 3 the robbery
    int32_t done = 0;
    // Set once the clip has handed on to a mode pushed over it: activated
    // again, the player leaves instead of playing the clip once more.
    int32_t chained = 0;
    BinkPlayer *player = nullptr;
    LoadScreen *loadScreen = nullptr;

    CLIPPLAYER(MANAGER *manager, int32_t id, uint32_t flags);
    ~CLIPPLAYER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    // A path that does not fit is refused (logged); the open then fails.
    void SetClip(const char *file, int32_t unskippable, int32_t chain);

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnMouse(int32_t code, int32_t state, float x, float y) override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t Update(float dt) override;
    int32_t Render(float dt) override;

  private:
    void ClosePlayer();
    int32_t Chain(float dt);
    // The chained mode made and shown: switched in, or pushed over the clip.
    int32_t StartMode(GameModeKind kind, bool push);
};
