// The developer's chooser: a column of levels, one of trucks and one of
// trailers (no entries: its index moves with the arrows only), START and
// EXIT, as text on black. START drives the chosen truck freely in the
// chosen level through the base game mode; EXIT (or a failed START) pops the
// menu, which lies alone on the stack in the start menu's stead, and so ends
// the program.
#pragma once

#include "menus/MenuMode.h"

class TESTMENU : public MenuMode
{
  public:
    enum Column : int32_t
    {
        kNoColumn = -1,
        kLevelColumn = 0,
        kTruckColumn = 1,
        kTrailerColumn = 2,
    };
    static constexpr int32_t kLevels = 20, kTrucks = 18, kKeyTrucks = 6, kTrailers = 10;

    int32_t startRequest = 0, exitRequest = 0;
    int32_t column = kLevelColumn; // the column the arrow keys move in
    int32_t level = 0, truck = 0, trailer = 0;

    TESTMENU(MANAGER *manager, int32_t id, uint32_t flags);
    ~TESTMENU() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t OnCommand(int32_t childId, int32_t code) override;
    int32_t Update(float dt) override;
    int32_t Render(float dt) override;
    int32_t Release() override;

    void Command(int32_t buttonId) override;

  protected:
    void DropRequests() override { startRequest = exitRequest = 0; }
    void DrawOver(float dt) override;

  private:
    void MakeEntries();
    // One step of the arrow keys in the active column (or between START and
    // EXIT without one).
    void Step(int32_t by);
    int32_t StartGame();
};
