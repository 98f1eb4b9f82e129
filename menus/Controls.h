// The controls screen the options menu pushes: the key mapper's bindings of
// the eight driving actions, two keys each on the keyboard page and one
// joystick input each on the gamepad page, labelled every frame with the
// inputs' names. A click on a field arms it; the next key or joystick input
// is bound to its action. Leaving writes Key.dat, Mouse.dat and Joy.dat.
#pragma once

#include "menus/MenuMode.h"

struct Sprite;

class CONTROLS : public MenuMode
{
  public:
    int32_t page = 0;    // 0 keyboard, 1 gamepad
    int32_t waiting = 0; // a field is armed
    int32_t row = -1;    // the armed field: 0-7 first keys, 10-17 second keys
    int32_t leaveRequest = 0;
    Sprite *pages[2] = {}; // Menu\CONTROLS\Back0 and Back1

    CONTROLS(MANAGER *manager, int32_t id, uint32_t flags);
    ~CONTROLS() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnDeactivate() override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t OnJoystick(int32_t code, int32_t state, float value1, float value2) override;
    int32_t Update(float dt) override;
    int32_t Release() override;

    void Command(int32_t buttonId) override;

  protected:
    void DropRequests() override { leaveRequest = 0; }

  private:
    void MakeButtons();
    void ShowPage(int32_t which);
    // The bound inputs' names as the fields' labels.
    void RefreshLabels();
    void Arm(int32_t field);
};
