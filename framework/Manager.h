// The game manager. This holds its 2D half: the screen size, the game's
// folders, the twelve colour brushes, the text manager, the mouse cursor and
// the menu sounds, started on a camera by Activate and ended by Term2D. The
// start-up, the frame loop and the shut-down join it in the same class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/base/Type.h"
#include "platform/win/winapi.h"

struct VnCamera;
struct Vt2dBrush;
struct Sound;
struct Cursor;
class INPUT_MANAGER;
class TEXT_MANAGER;
class InteractionMode;
class InteractionModeList;

// The game-flow callback: (Update code, dt) -> 0 ends the game loop.
typedef int32_t (*ManagerExecuteCallback)(int32_t code, float dt);

constexpr int32_t kManagerBrushes = 12;
constexpr int32_t kManagerFolder = 260;

// Cursor-mode flags.
constexpr uint32_t kCursorWrap = 1;   // the mouse wraps at the screen edges
constexpr uint32_t kCursorHidden = 2; // the cursor is not drawn

class MANAGER : public Type
{
  public:
    int32_t active2D = 0;
    HWND window = nullptr; // the game window, where frames are shown
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    char startFolder[kManagerFolder] = {};
    char modelsFolder[kManagerFolder] = {};
    char texturesFolder[kManagerFolder] = {};
    char levelsFolder[kManagerFolder] = {};
    char soundsFolder[kManagerFolder] = {};
    char dataFolder[kManagerFolder] = {};
    char videoFolder[kManagerFolder] = {};
    char saveFolder[kManagerFolder] = {};
    Cursor *cursor0 = nullptr;
    Cursor *currentCursor = nullptr;
    uint32_t cursorMode = 0;
    INPUT_MANAGER *input = nullptr;
    TEXT_MANAGER *text = nullptr;
    Sound *clickOnSound = nullptr;
    Sound *clickOffSound = nullptr;
    Sound *overSound = nullptr;
    Vt2dBrush *brushes[kManagerBrushes] = {};
    InteractionModeList *modes = nullptr; // the mode stack; made on first use
    ManagerExecuteCallback executeCallback = nullptr;

    MANAGER() = default;
    ~MANAGER() override;
    MANAGER(const MANAGER &) = delete;
    MANAGER &operator=(const MANAGER &) = delete;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    // Starts the 2D resources on the camera (a running 2D set is ended
    // first). 1, or 0 after a log line when a piece cannot be made.
    int32_t Activate(VnCamera *camera);
    int32_t Term2D();
    int32_t LoadCursor(int32_t i);
    void FreeCursor(int32_t i);
    int32_t DrawCursor();
    void SetCursorMode(uint32_t flags) { cursorMode = flags; }
    void GetScreenSize(int32_t *width, int32_t *height) const;
    // The current manager's screen size; 0 x 0 without one.
    static void GetCurrentScreenSize(int32_t *width, int32_t *height);
    // The brush of a colour index 0..11, null for any other index.
    Vt2dBrush *GetBrush(int32_t colour) const;
    void SetExecuteCallback(ManagerExecuteCallback callback) { executeCallback = callback; }
    // The mode stack's Push, Switch and Pop with joystick repeat reset. 1 / 0.
    int32_t PushMode(InteractionMode *mode);
    int32_t SwitchMode(InteractionMode *mode);
    int32_t PopMode(int32_t reactivate);
    // Pops all but the bottom mode without reactivation, then collapses it.
    void CollapseModes();
    InteractionMode *GetTopMode() const;
    int32_t GetModeCount() const;
    // Takes a mode off the stack wherever it lies, without deactivating it
    // (its owner is about to delete it). 1 when it was there.
    int32_t ForgetMode(InteractionMode *mode);

    // The [Options] Mouse value written back for a mouse speed: speed x 50,
    // rounded, so that a value read and written again stays the same.
    static int32_t MouseSettingFromSpeed(float speed);
    // The DDS name the texture hook asks for first: the name lower-cased,
    // with a trailing ".png" or ".bmp" replaced by ".dds"; without either the
    // name as given. Cut to the output, which is always terminated.
    static void DdsTextureName(const char *name, char *out, size_t outSize);

    // Logs "ERROR::MANAGER:<message>" as an error; 0.
    int32_t Error(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

// The current manager, set by whoever creates it and cleared by its
// destructor.
extern MANAGER *g_manager;

// Seconds of the last frame, set by the frame loop (0.001 to 0.1).
extern float g_frameTime;
