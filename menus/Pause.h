// The pause panel every game mode keeps as its child 0: Resume, Restart,
// Quit, Driver Log, Camera Config and the two volume sliders over the still
// world, and a second page with the four chase-camera presets. The mode
// shows it on its pause action and hears the choice through its OnCommand
// (0, code): 4 driver's log, 5 resume, 6 quit, 7 restart.
#pragma once

#include <initializer_list>

#include "menus/MenuPanel.h"

struct Sprite;

// Update results the mode acts on.
constexpr int32_t kPauseDriverLog = 4;
constexpr int32_t kPauseResume = 5;
constexpr int32_t kPauseQuit = 6;
constexpr int32_t kPauseRestart = 7;

class PAUSE : public MenuPanel
{
  public:
    int32_t restartRequest = 0, resumeRequest = 0, quitRequest = 0;
    int32_t cameraPage = 0; // the camera-settings request; also the page shown
    int32_t driverLogRequest = 0;
    Sprite *back = nullptr; // Menu\Pause\Back
    Sprite *rule = nullptr; // Menu\Pause\Rule.png, the slider track
    Sprite *bar = nullptr;  // Menu\Pause\Bar.png, the slider knob

    PAUSE(MANAGER *manager, int32_t id, uint32_t flags);
    ~PAUSE() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t OnMouse(int32_t code, int32_t state, float x, float y) override;
    int32_t OnKey(int32_t code, int32_t state) override;
    int32_t Update(float dt) override;
    int32_t Render(float dt) override;

    // on 0 hides (the entries go), else shows at (x, y), (0, 0) standing
    // for the middle of the screen. 1, or 0 when an image is missing (the
    // entries are made all the same, so the player can still resume).
    int32_t Show(int32_t on, SCENE *scene, int32_t x, int32_t y);
    void OnButton(int32_t id);

  private:
    void MakeEntries();
    void ShowEntries(std::initializer_list<int32_t> ids, int32_t on);
    // "Reset": the four presets back to the values camera.ini starts with.
    void ResetCameras();
    void DrawLabels();
    void FreeImages();
};
