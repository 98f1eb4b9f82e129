// The start menu: PLAY, OPTIONS, CREDITS and EXIT. It lies at the bottom of
// the mode stack and pushes the main menu, the options menu or the credits
// over itself; EXIT pops it, which ends the program. Each activation also
// makes a new driver's log book.
#pragma once

#include "menus/MenuMode.h"

struct Sprite;

class STARTMENU : public MenuMode
{
  public:
    int32_t playRequest = 0, optionsRequest = 0, creditsRequest = 0, exitRequest = 0;
    int32_t testMenuRequest = 0; // F11, with [Debug] TestMenu=1

    STARTMENU(MANAGER *manager, int32_t id, uint32_t flags);
    ~STARTMENU() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t OnCommand(int32_t childId, int32_t code) override;
    int32_t Update(float dt) override;
    int32_t Release() override;

    // The request of a button id (-1 and other ids: none).
    void Command(int32_t buttonId) override;

  protected:
    void DropRequests() override;

  private:
    void ClearRequests();
    // Pushes a menu made on first use into `slot`; the Update result.
    int32_t PushMenu(InteractionMode *&slot, InteractionMode *(*make)(MANAGER *), const char *failPrefix);
};
