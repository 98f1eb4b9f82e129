/*
 * Runs the main menu: a list of player profiles kept as files, a name box for a new one, and three
 * newspapers whose entries start jobs. The constructor loads the profiles, OnActivate loads the
 * pictures and fills an empty button list, and the destructor saves and deletes the profiles.
 * Command changes the lists at once, but starting a job or leaving is only noted as a request,
 * which Update carries out because its return value tells what becomes of the menu. The same list
 * buttons show profiles while newspaper is negative and job entries otherwise.
 */
#include "menus/MainMenu.h"

#include <strings.h>

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "framework/GameFlow.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/Sprite.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "menus/JobStart.h"
#include "menus/MenuCommon.h"
#include "menus/MenuServices.h"
#include "platform/win/winapi.h"

namespace
{
Type *CreateNothing() { return nullptr; }
TypeInfo g_mainMenuRecord("MAINMENU", CreateNothing, InteractionMode::GetStaticType());

// Keyboard scan codes; those above 128 are extended keys, such as the keypad's Enter, which is 28
// + 128 = 156.
constexpr int32_t kKeyEscape = 1, kKeyBackspace = 14, kKeyEnter = 28, kKeyPadEnter = 156, kKeyDelete = 211;
constexpr int32_t kKeyPrintScreen = 183;

// Where the name box is drawn, and the list column.
constexpr int32_t kNameBoxX = 272, kNameBoxY = 195;
constexpr int32_t kListX = 560, kListY = 110, kListStep = 34, kListWidth = 220, kListHeight = 30;
// The newspapers on the background, and where an open one's page lies.
struct PaperPlace
{
    int32_t x, y;
};
// Indexed by newspaper number, for the clickable area as well as for the open page, so the order
// has to match the numbers in newspaper.
constexpr PaperPlace kPaperPlaces[3] = {{70, 286}, {201, 212}, {339, 187}};
constexpr int32_t kPaperButtonWidth = 120, kPaperButtonHeight = 90;

// The profiles a load finds: every "*.prf" of the save folder, in name order.
template <typename Each> void EachProfileFile(const char *folder, Each each)
{
    char pattern[kManagerFolder + 16];
    std::snprintf(pattern, sizeof pattern, "%s\\*.prf", folder);
    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile(pattern, &found);
    if (search == WIN_INVALID_HANDLE_VALUE)
        return;
    do
    {
        // In a do loop, continue goes on to the condition, so a folder is passed over and the
        // search still advances.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        char path[kManagerFolder + WIN_MAX_PATH + 2];
        const int n = std::snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName);
        // snprintf returns the length the full path needs, so a path that would be cut short is
        // left out instead of naming some other file.
        if (n >= 0 && static_cast<size_t>(n) < sizeof path)
            each(path);
    } while (FindNextFile(search, &found));
    FindClose(search);
}
} // namespace

MAINMENU::MAINMENU(MANAGER *owner, int32_t modeId, uint32_t modeFlags)
    : MenuMode(owner, modeId, modeFlags, "MAINMENU", "Deactivate Main")
{
    centreX = kNameBoxX;
    centreY = kNameBoxY;
    nameEntry = 1;
    if (manager)
        EachProfileFile(manager->saveFolder, [this](const char *path) {
            PlayerProfile *p = LoadPlayerProfile(path);
            if (!p)
                return;
            // Two profiles of one name would share one file: the first keeps
            // it, the second is not listed and its file is left alone.
            if (NameTaken(p->name, nullptr))
            {
                Log("Player Profile %s bears the name of another; not listed", path);
                delete p;
                return;
            }
            profiles.push_back(p);
        });
    if (!profiles.empty())
    {
        nameEntry = 0;
        selectedProfile = 0;
    }
    else
        // The name entry needs a record for the name being typed.
        NewProfile();
}

MAINMENU::~MAINMENU()
{
    for (PlayerProfile *p : profiles)
    {
        SavePlayerProfile(p);
        // The current profile may be this one; it is cleared before the delete so that
        // CurrentProfile doesn't go on giving a deleted object.
        if (CurrentProfile() == p)
            SetCurrentProfile(nullptr);
        delete p;
    }
    profiles.clear();
    Release();
}

TypeInfo *MAINMENU::GetType() const { return GetStaticType(); }
TypeInfo *MAINMENU::GetStaticType() { return &g_mainMenuRecord; }

PlayerProfile *MAINMENU::Selected() const
{
    return selectedProfile >= 0 && selectedProfile < static_cast<int32_t>(profiles.size()) ? profiles[size_t(selectedProfile)]
                                                                                          : nullptr;
}

// Pass the profile being named as self, or its own name would count as taken; null compares with
// every profile. "Ace" and "ACE" count as the same name.
bool MAINMENU::NameTaken(const char *text, const PlayerProfile *self) const
{
    for (const PlayerProfile *p : profiles)
        // Paths resolve without regard to case, so neither do names.
        if (p != self && strncasecmp(p->name, text, kProfileNameBytes) == 0)
            return true;
    return false;
}

void MAINMENU::MakeButtons()
{
    if (buttons.GetCount() != 0 || !manager)
        return;
    Sound *on = manager->clickOnSound, *off = manager->clickOffSound, *over = manager->overSound;
    const TextButtonLook kListLook = {1, 0, 7, 5, -1};
    static const struct
    {
        const char *label;
        int32_t x;
    } kTools[3] = {{"NEW", 420}, {"DELETE", 520}, {"BACK", 660}};
    // The loop index is the button's id, so the table has to keep the order of kMainNew,
    // kMainDelete and kMainBack.
    for (int32_t i = 0; i < 3; ++i)
        AddTextButton(i, 1, kTools[i].x, 540, 100, 40, kTools[i].label, kListLook);
    for (int32_t i = 0; i < 3; ++i)
    {
        const PaperPlace &at = kPaperPlaces[i];
        Button *b = new Button(kMainFirstPaper + i, scene, 1, at.x, at.y, at.x, at.y, kPaperButtonWidth,
                               kPaperButtonHeight, "MAINMENU\\Pick", "MAINMENU\\Pick", nullptr, on, off, over, 0.0f,
                               0.0f);
        b->SetVisible(b->id, 1);
        buttons.AddOwned(b);
    }
    // Made with empty labels: RefreshList or OpenNewspaper writes the text and decides which ones
    // can be used.
    for (int32_t i = 0; i < kMainEntries; ++i)
        AddTextButton(kMainFirstEntry + i, 0, kListX, kListY + kListStep * i, kListWidth, kListHeight, "", kListLook);
}

void MAINMENU::NewProfile()
{
    nameEntry = 1;
    buttons.SetEnabled(kMainNew, 0);
    buttons.SetEnabled(kMainDelete, 0);
    if (PlayerProfile *p = CreatePlayerProfile())
    {
        profiles.push_back(p);
        selectedProfile = static_cast<int32_t>(profiles.size()) - 1;
    }
    cursor = 0;
    blinkTimer = 0.0f;
    note[0] = '\0';
}

void MAINMENU::DeleteSelected()
{
    PlayerProfile *p = Selected();
    if (!p)
        return;
    profiles.erase(profiles.begin() + selectedProfile);
    // An invalid name never becomes a path to remove; only the profile in memory goes.
    if (IsValidProfileName(p->name) && manager)
    {
        char path[kManagerFolder + 16];
        std::snprintf(path, sizeof path, "%s\\%s.prf", manager->saveFolder, p->name);
        if (WinRemoveFile(path))
            Log("Deleted Player Profile %s", path);
    }
    if (CurrentProfile() == p)
        SetCurrentProfile(nullptr);
    delete p;
    // The first profile takes over the selection; with none left, NewProfile adds a new one and
    // opens the name box, so there is a record to type into.
    selectedProfile = 0;
    if (profiles.empty())
        NewProfile();
    RefreshList();
}

void MAINMENU::RefreshList()
{
    // All entries are cleared first, since job labels of a newspaper or the name of a deleted
    // profile may still stand in them.
    for (int32_t i = 0; i < kMainEntries; ++i)
    {
        const int32_t id = kMainFirstEntry + i;
        if (TButton *b = static_cast<TButton *>(buttons.Find(id)))
            b->SetText("");
        buttons.SetEnabled(id, 0);
    }
    // Profiles past kMainListedProfiles get no button, yet they stay in the list and are saved
    // with the rest.
    for (int32_t i = 0; i < static_cast<int32_t>(profiles.size()) && i < kMainListedProfiles; ++i)
    {
        const int32_t id = kMainFirstEntry + i;
        if (TButton *b = static_cast<TButton *>(buttons.Find(id)))
            b->SetText(profiles[size_t(i)]->name);
        buttons.SetEnabled(id, 1);
    }
    for (int32_t id : {kMainNew, kMainDelete})
    {
        buttons.SetEnabled(id, 1);
        buttons.SetVisible(id, 1);
    }
}

void MAINMENU::OpenNewspaper(int32_t which)
{
    PlayerProfile *p = Selected();
    if (!p)
        return;
    SetCurrentProfile(p);
    newspaper = which;
    for (int32_t k = 0; k < kMainEntries; ++k)
    {
        const int32_t id = kMainFirstEntry + k;
        if (TButton *b = static_cast<TButton *>(buttons.Find(id)))
            b->SetText(JobEntryLabel(which, k));
        // An entry gets its label even when it isn't offered; the profile's offers only decide
        // whether its button is enabled.
        buttons.SetEnabled(id, JobEntryOffered(*p, which, k) ? 1 : 0);
    }
    for (int32_t id : {kMainNew, kMainDelete})
    {
        buttons.SetEnabled(id, 0);
        buttons.SetVisible(id, 0);
    }
}

void MAINMENU::Command(int32_t buttonId)
{
    if (buttonId == kMainNew)
        NewProfile();
    else if (buttonId == kMainDelete)
        DeleteSelected();
    else if (buttonId == kMainBack)
    {
        // With a newspaper open, Back goes back to the profile list.
        if (newspaper >= 0)
        {
            newspaper = -1;
            RefreshList();
        }
        else
            backRequest = 1;
    }
    else if (buttonId >= kMainFirstPaper && buttonId < kMainFirstEntry)
        OpenNewspaper(buttonId - kMainFirstPaper);
    else if (buttonId >= kMainFirstEntry && buttonId < kMainFirstEntry + kMainEntries)
    {
        // One button, two meanings: kMainFirstEntry + 3 selects profile 3 in the profile list, or
        // asks for entry 3 of the open newspaper.
        if (newspaper < 0)
            selectedProfile = buttonId - kMainFirstEntry;
        else
        {
            g_jobNumber = buttonId - kMainFirstEntry;
            startJobRequest = 1;
        }
    }
}

int32_t MAINMENU::OnActivate()
{
    BeginActivation("Activating Main Menu");
    scene = MenuScene();
    if (!scene)
        return ReportError("OnActivate: No Scene");
    LoadMenuSprite(this, background, "Back");
    LoadMenuSprite(this, nameBox, "NameBox");
    LoadMenuSprite(this, nameCell, "NameCell");
    LoadMenuSprite(this, nameCursor, "NameCursor");
    LoadMenuSprite(this, paper, "Paper");
    if (buttons.GetCount() == 0)
    {
        MakeButtons();
        if (newspaper >= 0)
            OpenNewspaper(newspaper);
        else
            RefreshList();
        // RefreshList enables both, and a NewProfile call in the constructor ran before the
        // buttons existed, so they are turned off here for the name entry.
        if (nameEntry)
        {
            buttons.SetEnabled(kMainNew, 0);
            buttons.SetEnabled(kMainDelete, 0);
        }
    }
    selectedButton = kMainFirstEntry;
    g_jobNumber = 0;
    return 1;
}

// Update and StartJob call this on the way out and the destructor calls it again, so each step has
// to bear being repeated. The profiles stay loaded.
int32_t MAINMENU::Release()
{
    startJobRequest = backRequest = 0;
    for (Sprite **s : {&background, &nameBox, &nameCell, &nameCursor, &paper})
        FreeSprite(*s);
    ReleaseMenuScene(this);
    return 1;
}

int32_t MAINMENU::OnCommand(int32_t, int32_t) { return MenuOnCommand(this); }

int32_t MAINMENU::OnMouse(int32_t code, int32_t state, float x, float y)
{
    // The buttons rest while a name is typed.
    return nameEntry ? 0 : MenuMode::OnMouse(code, state, x, y);
}

char MAINMENU::ScanCodeToChar(int32_t key)
{
    // Each row starts at the scan code of its first key and runs on without gaps: key 18 is in the
    // row from 16, at index 2, so it gives E. Slash (53) and backslash (43) fall between the rows
    // and give 0, which keeps them out of a typed name that becomes a file name.
    static const struct
    {
        int32_t first;
        const char *characters;
    } kRows[] = {{2, "1234567890-="}, {16, "QWERTYUIOP[]"}, {30, "ASDFGHJKL;'`"}, {44, "ZXCVBNM,."}, {57, " "}};
    for (const auto &row : kRows)
    {
        const int32_t n = static_cast<int32_t>(std::strlen(row.characters));
        if (key >= row.first && key < row.first + n)
            return row.characters[key - row.first];
    }
    return 0;
}

void MAINMENU::ConfirmName()
{
    PlayerProfile *p = Selected();
    if (!p)
        return;
    const bool typed = p->name[0] != '\0';
    const char *chosen = typed ? p->name : "Vezud";
    if (NameTaken(chosen, p))
    {
        // The name is the file: a second profile of it would overwrite the first.
        std::snprintf(note, sizeof note, "%s is taken", chosen);
        Log("Name %s is taken by another profile", chosen);
        return;
    }
    // The default is written only once it is known to be free, so a refusal leaves the box empty
    // and the name entry open.
    if (!typed)
        std::snprintf(p->name, sizeof p->name, "%s", chosen);
    note[0] = '\0';
    nameEntry = 0;
    cursor = static_cast<int32_t>(std::strlen(p->name));
    SavePlayerProfile(p);
    RefreshList();
    selectedButton = -1;
    newspaper = -1;
}

void MAINMENU::TypeKey(int32_t key)
{
    PlayerProfile *p = Selected();
    const char c = ScanCodeToChar(key);
    if (!p || !c)
        return;
    const int32_t length = static_cast<int32_t>(strnlen(p->name, kProfileNameLength));
    if (cursor > length)
        cursor = length;
    p->name[cursor] = c;
    // At the end the new letter replaced the terminator, so another is set: AB with the cursor at
    // 2 becomes ABC, ended at index 3.
    if (cursor == length)
        p->name[cursor + 1] = '\0';
    // In a full name the cursor stays on the last cell, so further keys replace the last letter.
    if (++cursor >= kProfileNameLength)
        cursor = kProfileNameLength - 1;
    note[0] = '\0';
}

int32_t MAINMENU::OnKey(int32_t code, int32_t state)
{
    if (!IsActive())
        return 0;
    PlayerProfile *p = Selected();
    if (code == kKeyEscape)
    {
        if (MenuActOnButton(this, kMainBack, state))
            Command(kMainBack);
    }
    else if (code == kKeyEnter || code == kKeyPadEnter)
    {
        if (!nameEntry)
        {
            if (MenuActOnButton(this, selectedButton, state))
                Command(selectedButton);
        }
        else if (state == 2)
            ConfirmName();
    }
    else if (code == kKeyPrintScreen)
    {
        if (state == 2)
            ScreenShot();
    }
    else if (!nameEntry || state != 2 || !p)
        return 0;
    else if (code == kKeyBackspace)
    {
        if (cursor > 0)
        {
            // The tail moves left with its terminator and the ranges overlap, hence memmove: ABC
            // with the cursor at 3 becomes AB, cursor 2.
            std::memmove(p->name + cursor - 1, p->name + cursor, kProfileNameBytes - size_t(cursor));
            p->name[kProfileNameBytes - 1] = '\0';
            --cursor;
        }
    }
    else if (code == kKeyDelete)
    {
        if (cursor < static_cast<int32_t>(strnlen(p->name, kProfileNameBytes)))
        {
            // The source starts one past the cursor, so one byte fewer is moved than for
            // Backspace, or the read would run past the array.
            std::memmove(p->name + cursor, p->name + cursor + 1, kProfileNameBytes - size_t(cursor) - 1);
            p->name[kProfileNameBytes - 1] = '\0';
        }
    }
    else
        TypeKey(code);
    return 0;
}

int32_t MAINMENU::Update(float dt)
{
    if (!IsActive())
        return kModeContinue;
    DeleteOwnedMode(g_splash);
    if (g_soundSystem)
        g_soundSystem->TickRepeatGuard(dt);
    if (newspaper >= 0)
        for (int32_t i = 0; i < 3; ++i)
            buttons.Highlight(kMainFirstPaper + i, i == newspaper ? 1 : 0);
    else
    {
        for (int32_t i = 0; i < kMainListedProfiles; ++i)
            buttons.Highlight(kMainFirstEntry + i, 0);
        buttons.Highlight(kMainFirstEntry + selectedProfile, 1);
    }
    if (startJobRequest)
    {
        if (PlayerProfile *p = Selected())
        {
            SetCurrentProfile(p);
            p->newspaper = newspaper;
            // Jobs count from 0 after the training entry: entry 3 is stored as job 2, training as
            // -1. This has to precede StartJob, which puts the stage into g_jobNumber.
            p->job = g_jobNumber - 1;
            // The next job after this one comes from the same newspaper.
            p->nextJobChain = newspaper;
        }
        const int32_t started = StartJob(dt);
        if (started >= 0)
            return started;
        Log("MAINMENU: entry %i of newspaper %i starts nothing", static_cast<int>(g_jobNumber),
            static_cast<int>(newspaper));
        // Without this the same entry would be tried and logged in every frame.
        startJobRequest = 0;
    }
    if (backRequest)
    {
        startJobRequest = backRequest = 0;
        Release();
        return kModeFinished;
    }
    return kModeContinue;
}

void MAINMENU::DrawOver(float dt)
{
    if (nameEntry)
        DrawNameBox(dt);
    if (newspaper >= 0 && newspaper < 3)
        DrawSpriteAt(paper, kPaperPlaces[newspaper].x, kPaperPlaces[newspaper].y);
}

void MAINMENU::DrawNameBox(float dt)
{
    const PlayerProfile *p = Selected();
    const int32_t x = centreX, y = centreY;
    DrawSpriteAt(nameBox, x, y);
    DisplayText(x + 128, y + 15, "CB Handle", 1, 0, 4, -1, 0.0f);
    DisplayText(x + 128, y + 150, "Press Enter To Browse", 1, 0, 4, -1, 0.0f);
    DisplayText(x + 128, y + 180, "Newspaper for a Job", 1, 0, 4, -1, 0.0f);
    if (note[0])
        DisplayText(x + 128, y + 125, note, 1, 2, 4, -1, 0.0f);
    // No profile gives length 0, so the cells are drawn without letters.
    const size_t length = p ? strnlen(p->name, kProfileNameLength) : 0;
    for (int32_t i = 0; i < kProfileNameLength; ++i)
    {
        if (i == cursor)
        {
            blinkTimer += dt;
            // A loop, so that a long frame still lands below one: from 0, a dt of 2.25 leaves 0.25
            // and the cursor shows, as it does for the first half of each second.
            while (blinkTimer >= 1.0f)
                blinkTimer -= 1.0f;
            if (blinkTimer < 0.5f)
                DrawSpriteAt(nameCursor, x + 16 * i + 60, y + 103);
        }
        else
            DrawSpriteAt(nameCell, x + 16 * i + 50, y + 103);
        if (static_cast<size_t>(i) < length)
        {
            const char one[2] = {p->name[i], '\0'};
            DisplayText(x + 16 * i + 58, y + 78, one, 1, 0, 4, -1, 0.0f);
        }
    }
}

