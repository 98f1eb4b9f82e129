// The game manager: finds the game's folders, starts the engine with its
// plug-ins, chooses the display driver and the 800 x 600 mode, creates the
// sound system, the input manager and the mode stack, and pushes the first
// mode (Init); runs one frame of the mode stack (Execute, Render); and tears
// it all down again (Kill). It also holds the program-wide 2D resources (the
// twelve colour brushes, the text manager, the mouse cursor), started on a
// camera by Activate and ended by Term2D, and the menu sounds and songs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/base/Type.h"
#include "platform/win/winapi.h"

struct VnCamera;
struct VnTexture;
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
constexpr int32_t kManagerSongs = 3;
// The engine's resource arena.
constexpr uint32_t kManagerArenaSize = 8388608;
// The video-mode record the game always runs in: 800 x 600 at 16 bits.
constexpr int32_t kManagerGameMode = 5;

// One video mode of a display driver, as DriverList found it.
struct ManagerVideoMode
{
    int32_t number = 0;     // 0 windowed, 1..9 the full-screen sizes
    int32_t engineMode = 0; // the engine's mode index
    int32_t width = 0, height = 0, depth = 0, flags = 0;
    char name[64] = {};
    ManagerVideoMode *next = nullptr;
};

// One display driver (an engine sub-system) with its usable modes.
struct ManagerDriver
{
    char name[80] = {};
    int32_t number = 0; // every driver has number 0
    int32_t subSystem = 0;
    ManagerVideoMode *modes = nullptr;
    ManagerDriver *next = nullptr;
};

// Cursor-mode flags.
constexpr uint32_t kCursorWrap = 1;   // the mouse wraps at the screen edges
constexpr uint32_t kCursorHidden = 2; // the cursor is not drawn

class MANAGER : public Type
{
  public:
    int32_t active2D = 0;
    int32_t arenaSize = 0;
    ManagerDriver *driverList = nullptr;
    ManagerDriver selectedDriver;   // copied without its links
    ManagerVideoMode selectedMode;  // copied without its link
    float gamma = 1.0f;
    int32_t musicOn = 0;
    Sound *menuSongs[kManagerSongs] = {};
    uint8_t songCount = 0;
    uint8_t currentSong = 0;
    HWND window = nullptr; // the game window, where frames are shown
    void *instance = nullptr;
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

    MANAGER();
    ~MANAGER() override;
    MANAGER(const MANAGER &) = delete;
    MANAGER &operator=(const MANAGER &) = delete;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    // Start-up: folders, engine and plug-ins, driver and mode, image formats
    // and the texture hook, camera functions, sound, detail, input, the mode
    // stack and the first mode. 1, or 0 after its "ERROR::MANAGER:" line.
    int32_t Init(HWND window, void *instance);
    // One frame: input to the top mode, its update, the result code acted on,
    // the frame rendered. 0 ends the game loop.
    int32_t Execute(float dt);
    // Draws the mode's scene, then its HUD into its camera raster, and shows
    // it on the window. 1.
    int32_t Render(InteractionMode *mode, float dt);
    // Writes the settings back and tears everything down in reverse order.
    // Runs once; the destructor calls it.
    void Kill();

    // The folders from the current directory (a System or Debug folder): the
    // Save folder beside it (made when missing) and the Data tree. 1 / 0.
    int32_t SetGamePaths();
    // Selects the chosen driver and mode in the engine. 1 / 0.
    int32_t SetGameVMode();

    // The engine's drivers and their usable modes; null when there is none.
    static ManagerDriver *DriverList();
    static void FreeDriverList(ManagerDriver *list);
    // Copies the first driver with the number, and its first mode with the
    // number, into the selection. 1, or 0 when either is missing.
    int32_t SelectDriver(const ManagerDriver *list, int32_t driver, int32_t mode);

    int32_t LoadMenuSongs();
    int32_t PlayMenuSong(int32_t i);
    int32_t LoadMenuSounds();
    void FreeMenuSounds();
    static void SetDetail(int32_t level);
    void SaveDetailSetting() const;
    void SaveGamma() const;

    // The engine's texture read callback while the game runs: a ".dds" of
    // the same name first, else the reader it replaced.
    static VnTexture *TextureReadHook(const char *name, const char *maskName);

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

  private:
    // How far Init got with the engine (each step is undone by Kill).
    enum EngineStage : int32_t
    {
        kEngineNone,
        kEngineInitialised,
        kEngineOpened,
        kEngineStarted,
    };
    EngineStage engineStage = kEngineNone;
    int32_t settingsRead = 0; // Init read Detail and Mouse: Kill writes them back
    int32_t killed = 0;
    VnTexture *(*savedTextureRead)(const char *, const char *) = nullptr;

    int32_t StartEngine();
    int32_t StartSubsystems();
    void StopEngine();
};

// The detail level (0 to 2) the object and vehicle loaders consult.
extern int32_t g_detailLevel;
// Writes [Display] Detail = the detail level (the options menu's call; the
// manager's Kill does the same).
void SaveDetailSetting();
// The camera a mode is drawn into and shown: by default its scene's camera
// (SceneModeCamera); a tool whose mode draws without a scene sets its own,
// and null restores the default. A mode without a camera is not shown.
typedef VnCamera *(*ModeCameraFunction)(InteractionMode *mode);
void SetModeCameraFunction(ModeCameraFunction lookup);
VnCamera *ModeCamera(InteractionMode *mode);

// The current manager, set by whoever creates it and cleared by its
// destructor.
extern MANAGER *g_manager;

// Seconds of the last frame, set by the frame loop (0.001 to 0.1).
extern float g_frameTime;
