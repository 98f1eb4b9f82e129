// The credits: one full-screen picture with an exit button; any key, the
// exit button or Escape goes back to the start menu.
#pragma once

#include "menus/MenuMode.h"

struct Sprite;

class CREDITS : public MenuMode
{
  public:
    int32_t leaveRequest = 0;

    CREDITS(MANAGER *manager, int32_t id, uint32_t flags);
    ~CREDITS() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t Update(float dt) override;
    int32_t Release() override;
    void Command(int32_t buttonId) override;

  protected:
    void DropRequests() override { leaveRequest = 0; }
};
