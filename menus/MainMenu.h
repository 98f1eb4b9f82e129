// The main menu behind PLAY: it owns every player profile of the Save
// folder, lists up to ten of them by name, lets the player make one and type
// its name, delete one and pick one, and opens the three job newspapers for
// the picked profile. Its destructor saves and frees every profile.
#pragma once

#include <vector>

#include "menus/MenuMode.h"

class PlayerProfile;
struct Sprite;

// Button ids.
constexpr int32_t kMainNew = 0, kMainDelete = 1, kMainBack = 2;
constexpr int32_t kMainFirstPaper = 3;     // 3, 4, 5: the three newspapers
constexpr int32_t kMainFirstEntry = 6;     // 6 .. 16: the list
constexpr int32_t kMainEntries = 11;
constexpr int32_t kMainListedProfiles = 10;

class MAINMENU : public MenuMode
{
  public:
    std::vector<PlayerProfile *> profiles; // owned, in the order of loading
    int32_t selectedProfile = 0;
    int32_t newspaper = -1; // -1 none open, else kNewspaperRoutes .. kNewspaperHauls
    int32_t nameEntry = 0;
    int32_t cursor = 0;
    float blinkTimer = 0.0f;
    int32_t startJobRequest = 0, backRequest = 0;
    // Why the last Enter in the name entry was refused; empty when it was not.
    char note[64] = {};
    Sprite *nameBox = nullptr, *nameCell = nullptr, *nameCursor = nullptr,
           *paper = nullptr;
    int32_t centreX = 0, centreY = 0; // where the name box is drawn

    // Loads every "<Save>\*.prf"; with none, the menu starts in the name
    // entry with a new record.
    MAINMENU(MANAGER *manager, int32_t id, uint32_t flags);
    ~MAINMENU() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnActivate() override;
    int32_t OnMouse(int32_t code, int32_t state, float x, float y) override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t OnCommand(int32_t childId, int32_t code) override;
    int32_t Update(float dt) override;
    int32_t Release() override;

    // The one entry through which mouse and keys act.
    void Command(int32_t buttonId) override;
    // The character a key types in the name ("1", "Q", " "), or 0.
    static char ScanCodeToChar(int32_t key);
    PlayerProfile *Selected() const;
    // Starts entry g_jobNumber of the open newspaper (menus/JobStart.cpp):
    // 3 when a clip or mode went on top, 0 on a failure (the menu is popped),
    // -1 when the entry starts nothing.
    int32_t StartJob(float dt);

  protected:
    void DropRequests() override { startJobRequest = backRequest = 0; }
    void DrawOver(float dt) override;

  private:
    void MakeButtons();
    void NewProfile();
    void DeleteSelected();
    void RefreshList();
    void OpenNewspaper(int32_t which);
    void ConfirmName();
    void TypeKey(int32_t key);
    bool NameTaken(const char *name, const PlayerProfile *self) const;
    void DrawNameBox(float dt);
};
