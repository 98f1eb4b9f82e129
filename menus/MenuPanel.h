// What the panels a running mode shows over itself share (the pause panel
// and the driver's log book): their tag and menu folder, where and whether
// they are shown, and the input they leave alone (the joystick's and any
// other), with their activation, deactivation and collapse.
#pragma once

#include "framework/InteractionMode.h"

class MenuPanel : public InteractionMode
{
  public:
    int32_t originX = 0, originY = 0;
    int32_t shown = 0;

    MenuPanel(MANAGER *manager, int32_t id, uint32_t flags, const char *tag);

    int32_t OnActivate() override { return 1; }
    int32_t OnDeactivate() override;
    int32_t OnJoystick(int32_t, int32_t, float, float) override { return 0; }
    int32_t OnOtherInput(int32_t, int32_t, float, float) override { return 0; }
    // "Collapsing <tag>"; the panel stays active.
    int32_t OnCollapse() override;
};
