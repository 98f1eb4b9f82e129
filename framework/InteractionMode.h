// Every screen of the game, menu or game mode, is an InteractionMode. The
// manager keeps them on a stack (InteractionModeList) whose top is the
// current screen; a mode may carry child modes (overlays, pause panels) that
// get input before it and update and render with it. Neither the stack nor
// the child lists own their modes: whoever created a mode deletes it.
#pragma once

#include <cstdint>

#include "framework/Button.h"
#include "framework/base/List.h"

class MANAGER;
class InteractionMode;
class SCENE;

// Mode flags.
constexpr uint32_t kModeActive = 2;  // gets handler calls, Update and Render
constexpr uint32_t kModeNoInput = 8; // the manager neither polls nor dispatches input

// Update results the manager acts on itself; any other goes to the game flow.
constexpr int32_t kModeFinished = 0; // pop and reactivate the mode below
constexpr int32_t kModeCollapse = 1; // pop down to the bottom mode
constexpr int32_t kModeContinue = 2; // render this frame
constexpr int32_t kModePassUp = 3;   // a parent's OnCommand result handed up as its own

constexpr int32_t kModeMenuFolder = 1024;
constexpr int32_t kModeName = 64;

class InteractionModeChild : public List
{
  public:
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();
    void AddChild(InteractionMode *mode);
};

class InteractionMode : public Type
{
  public:
    SCENE *scene = nullptr;
    InteractionModeChild children;
    uint32_t flags = 0;
    MANAGER *manager = nullptr;
    int32_t id = 0;
    char menuFolder[kModeMenuFolder] = {};
    ButtonList buttons;
    int32_t selectedButton = 0;
    char name[kModeName] = {};

    InteractionMode(MANAGER *manager, int32_t id, uint32_t flags);
    ~InteractionMode() override;
    InteractionMode(const InteractionMode &) = delete;
    InteractionMode &operator=(const InteractionMode &) = delete;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    virtual int32_t OnActivate() { return 1; }
    virtual int32_t OnDeactivate() { return 1; }
    virtual int32_t OnMouse(int32_t code, int32_t state, float x, float y);
    virtual int32_t OnKey(int32_t code, int32_t state);
    virtual int32_t OnJoystick(int32_t code, int32_t state, float value1, float value2);
    virtual int32_t OnOtherInput(int32_t code, int32_t state, float value1, float value2);
    virtual int32_t OnCommand(int32_t childId, int32_t code);
    virtual int32_t Update(float dt);
    virtual int32_t Render(float dt);
    virtual int32_t PreRender(float dt);
    virtual int32_t OnCollapse();
    virtual int32_t Release() { return 1; }

    bool IsActive() const { return (flags & kModeActive) != 0; }

    // Children first, in order; the first that consumes ends it with 1. Then,
    // when active, the handler of the device type's low byte (1 keyboard,
    // 2 mouse, 3 joystick, 4 other). 1 consumed / 0.
    int32_t DispatchInput(uint32_t deviceType, int32_t code, int32_t state, float value1, float value2);
    // Update of this mode (when active), then of its children; see the .cpp.
    int32_t UpdateTree(float dt);
    int32_t RenderTree(float dt);
    int32_t PreRenderTree(float dt);

    // menuFolder = "<Textures>\Menu\<name>\".
    void SetMenuFolder(const char *menuName);
    // Writes the scene camera's raster as "<Save>\screen<n>.bmp", n the first
    // number from the running counter whose file does not exist yet, and logs
    // the path (or the failure). Nothing without a camera raster.
    void ScreenShot();
    // The same to "<Save>\Evidence.bmp", overwritten each time.
    void SaveEvidenceShot();
    // Logs "ERROR::<mode name>:<message>" as an error; 0.
    int32_t ReportError(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The text manager's calls of the same names, when there is one.
    void DisplayText(int32_t x, int32_t y, const char *text, int32_t font, int32_t colour, int32_t flags,
                     int32_t outlineColour, float angle);
    void DisplayNumber(int32_t x, int32_t y, int32_t number, int32_t font, int32_t colour, int32_t flags,
                       int32_t outlineColour);

  private:
    // Drops queued input after a mode ended its frame early.
    void ClearPendingInput();
    // The shared walk of RenderTree and PreRenderTree.
    int32_t DrawTree(float dt, int32_t (InteractionMode::*own)(float), int32_t (InteractionMode::*tree)(float));
};

class InteractionModeList : public List
{
  public:
    MANAGER *manager = nullptr;

    explicit InteractionModeList(MANAGER *owner = nullptr) : manager(owner) {}
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Push(InteractionMode *mode);
    int32_t Switch(InteractionMode *mode);
    int32_t Pop(int32_t reactivate);
    InteractionMode *GetTop();
    InteractionMode *ModeAt(int32_t index);
};

// The number the next screenshot in the folder takes: the first from the
// program's counter on whose "screen<n>.bmp" is free.
int32_t NextScreenShotNumber(const char *saveFolder);
// Starts the counter again at 0 (tests).
void ResetScreenShotCounter();
struct VnRaster;
// Writes a raster as a BMP file and logs the path (or the failure). 1 / 0.
int32_t WriteRasterShot(VnRaster *raster, const char *path);
