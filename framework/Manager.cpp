/*
 * Runs the game from start to end. Init finds the folders, starts the engine with its plug-ins,
 * then sound, input and the stack of interaction modes, and pushes the first mode; Execute then
 * runs one frame on the top mode: input, update, rendering. Kill takes it all down again, and
 * engineStage, settingsRead and active2D record how far the start came, so that the same call also
 * undoes a start that failed halfway. The 2D layer has its own life: Activate opens it on a camera
 * and Term2D closes it.
 */
#include "framework/Manager.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <new>

#include "framework/Application.h"
#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/Hooks.h"
#include "framework/InteractionMode.h"
#include "framework/LoadScreen.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/Sprite.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "vnsdk/driver/common/palquant.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9dxttex.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/lodatm/vplodatm.h"
#include "vnsdk/plugin/ltmap/vpltmap.h"
#include "vnsdk/plugin/logo/vplogo.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/plugin/morph/vpmorph.h"
#include "vnsdk/plugin/pvs/rppvs.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/plugin/random/vprandom.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/bmp/vtbmp.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/world/baworld.h"

MANAGER *g_manager = nullptr;
float g_frameTime = 1.0f / 30.0f;
// Holds 2 until StartSubsystems reads [Display] Detail, whose fallback is 1.
int32_t g_detailLevel = 2;

namespace
{
// The one manager is made by the game flow: its record makes none.
TypeInfo g_managerRecord("MANAGER", nullptr, Type::GetStaticType());

// The index is the number GetBrush takes, so the order matters to callers: the loading bar counts
// on 1 being black and 2 red. The last three are translucent.
const VnRGBA kBrushColours[kManagerBrushes] = {
    {255, 255, 255, 255}, {0, 0, 0, 255},     {255, 0, 0, 255},     {0, 255, 0, 255},
    {0, 0, 255, 255},     {255, 255, 0, 255}, {200, 200, 0, 255},   {128, 128, 128, 255},
    {64, 64, 64, 255},    {255, 255, 255, 200}, {0, 0, 0, 128},     {128, 128, 128, 128},
};

// Wraps one coordinate at the screen edges so the mouse can run on forever.
int32_t Wrap(int32_t v, int32_t size)
{
    // The mouse lands one pixel inside the opposite edge, so that the next frame does not wrap it
    // straight back: at a width of 800, 0 becomes 798 and 799 becomes 1.
    if (v <= 0)
        return size - 2;
    if (v >= size - 1)
        return 1;
    return v;
}
} // namespace

MANAGER::MANAGER() { g_camFunctions = nullptr; }

MANAGER::~MANAGER()
{
    Kill();
    window = nullptr;
    screenWidth = screenHeight = 0;
    driverList = nullptr;
    if (g_manager == this)
        g_manager = nullptr;
}

TypeInfo *MANAGER::GetType() const { return GetStaticType(); }
TypeInfo *MANAGER::GetStaticType() { return &g_managerRecord; }

int32_t MANAGER::Activate(VnCamera *camera)
{
    // Activating again, for instance on another camera, first closes the layer that is open.
    if (active2D)
        Term2D();
    Vt2dOpen(camera);
    // One unit of the 2D layer is one pixel of the chosen video mode.
    Vt2dDeviceSetMetric(0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight));
    for (int32_t i = 0; i < kManagerBrushes; ++i)
    {
        // The same colour on all four corners makes a flat brush. A brush that cannot be made
        // stays null and does not fail the activation, so users of GetBrush have to test for null.
        brushes[i] = Vt2dBrushCreate();
        if (brushes[i])
            Vt2dBrushSetRGBA(brushes[i], &kBrushColours[i], &kBrushColours[i], &kBrushColours[i],
                             &kBrushColours[i]);
    }
    // From here on Term2D can undo whatever has been made.
    active2D = 1;
    char fontPath[kManagerFolder + 16];
    const int n = std::snprintf(fontPath, sizeof fontPath, "%s\\Fonts\\", texturesFolder);
    if (n < 0 || static_cast<size_t>(n) >= sizeof fontPath || !Vt2dFontSetPath(fontPath))
    {
        Term2D();
        return 0;
    }
    text = new (std::nothrow) TEXT_MANAGER(nullptr);
    if (!text)
    {
        Error("Activate: Could not allocate memory for Text Manager");
        Term2D();
        return 0;
    }
    if (!LoadCursor(0))
    {
        Error("Activate: Could not Load Mouse Cursor %i", 0);
        Term2D();
        return 0;
    }
    currentCursor = cursor0;
    // The layer lies just in front of the camera, before any 3D geometry.
    Vt2dDeviceSetLayerDepth(0.25f);
    Log("2d Init");
    return 1;
}

int32_t MANAGER::Term2D()
{
    // Called when Activate fails, when it is repeated and from Kill; with the layer closed there
    // is nothing to do, and that counts as success.
    if (!active2D)
        return 1;
    Log("Term 2D");
    FreeCursor(0);
    for (Vt2dBrush *&b : brushes)
    {
        if (b)
            Vt2dBrushDestroy(b);
        b = nullptr;
    }
    if (text)
    {
        text->Destroy();
        delete text;
        text = nullptr;
    }
    // The toolkit closes last, after the cursor, the brushes and the text manager that were made
    // while it was open.
    Vt2dClose();
    active2D = 0;
    return 1;
}

int32_t MANAGER::LoadCursor(int32_t i)
{
    // Slot 0 is the only cursor there is.
    if (i != 0)
        return 0;
    // Loading again replaces the cursor and clears currentCursor if it pointed there, which is why
    // Activate sets currentCursor after the load.
    FreeCursor(0);
    cursor0 = new (std::nothrow) Cursor();
    if (!cursor0)
    {
        Error("LoadCursor: Could not allocate Memory");
        return 0;
    }
    char path[kManagerFolder + 32];
    const int n = std::snprintf(path, sizeof path, "%s\\Cursors\\cursor%i", texturesFolder, i);
    if (n >= 0 && static_cast<size_t>(n) < sizeof path)
        cursor0->sprite = CreateSprite(path);
    // Reached with a null sprite both when the path was cut and when the picture could not be
    // read. The empty Cursor stays in cursor0 until FreeCursor takes it.
    if (!cursor0->sprite)
    {
        Error("LoadCursor: Could not create Image %s", path);
        return 0;
    }
    cursor0->loaded = 1;
    return 1;
}

void MANAGER::FreeCursor(int32_t i)
{
    if (i != 0 || !cursor0)
        return;
    // currentCursor only borrows cursor0, so it is cleared before the delete; otherwise DrawCursor
    // would follow a dead pointer.
    if (currentCursor == cursor0)
        currentCursor = nullptr;
    delete cursor0;
    cursor0 = nullptr;
}

int32_t MANAGER::DrawCursor()
{
    if (!currentCursor || !currentCursor->sprite || !currentCursor->loaded)
        return 0;
    int32_t x = 0, y = 0;
    if (input)
        input->GetMousePosition(&x, &y);
    // Wrapping comes before the hidden test: a hidden cursor still has its position wrapped and
    // written back, so movement can go on past the screen's edge without a picture.
    if (cursorMode & kCursorWrap)
    {
        x = Wrap(x, screenWidth);
        y = Wrap(y, screenHeight);
        if (input)
            input->SetMousePosition(x, y);
    }
    if (cursorMode & kCursorHidden)
        return 1;
    DrawSpriteAt(currentCursor->sprite, x, y);
    return 1;
}

void MANAGER::GetScreenSize(int32_t *width, int32_t *height) const
{
    if (width)
        *width = screenWidth;
    if (height)
        *height = screenHeight;
}

void MANAGER::GetCurrentScreenSize(int32_t *width, int32_t *height)
{
    // Can be called without a manager, in which case both sizes read as 0.
    if (g_manager)
    {
        g_manager->GetScreenSize(width, height);
        return;
    }
    if (width)
        *width = 0;
    if (height)
        *height = 0;
}

Vt2dBrush *MANAGER::GetBrush(int32_t colour) const
{
    return colour >= 0 && colour < kManagerBrushes ? brushes[colour] : nullptr;
}

// The result is 0 in every case, so a failing method can log and leave with a single "return
// Error(...)".
int32_t MANAGER::Error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LogOwnedError("MANAGER", format, args);
    va_end(args);
    return 0;
}

namespace
{
InteractionModeList *StackOf(MANAGER *manager)
{
    // Made on first use, so a mode can be pushed before StartSubsystems has run, which then keeps
    // this list. If memory runs out the result is null and PushMode returns 0.
    if (!manager->modes)
        manager->modes = new (std::nothrow) InteractionModeList(manager);
    return manager->modes;
}
} // namespace

int32_t MANAGER::PushMode(InteractionMode *mode)
{
    if (input)
        input->SetJoystickRepeat(0);
    InteractionModeList *stack = StackOf(this);
    return stack ? stack->Push(mode) : 0;
}

int32_t MANAGER::SwitchMode(InteractionMode *mode)
{
    if (input)
        input->SetJoystickRepeat(0);
    // Unlike PushMode this makes no stack: without one there is no mode to replace and the result
    // is 0.
    return modes ? modes->Switch(mode) : 0;
}

int32_t MANAGER::PopMode(int32_t reactivate)
{
    Log("Poping");
    if (input)
        input->SetJoystickRepeat(0);
    return modes ? modes->Pop(reactivate) : 0;
}

void MANAGER::CollapseModes()
{
    Log("Collapsing");
    // Pops without reactivating the modes uncovered on the way, until one is left: a stack of four
    // takes three pops. The mode then on top, be it the last one or one that refused to leave, is
    // told through OnCollapse.
    while (GetModeCount() > 1)
        if (!PopMode(0))
            break; // a mode that refuses to leave ends the collapse where it is
    Log("Collapsing Count%i", GetModeCount());
    if (InteractionMode *top = GetTopMode())
        top->OnCollapse();
}

InteractionMode *MANAGER::GetTopMode() const { return modes ? modes->GetTop() : nullptr; }
int32_t MANAGER::GetModeCount() const { return modes ? modes->GetCount() : 0; }

int32_t MANAGER::ForgetMode(InteractionMode *mode)
{
    if (!modes || !mode)
        return 0;
    const int32_t at = modes->IndexOf(mode);
    if (at < 0)
        return 0;
    // The mode is taken out of the list directly, without going through PopMode.
    modes->DetachAt(at);
    return 1;
}

// The inverse of the scaling in StartSubsystems: a setting of 50 becomes the speed 1.0, which
// gives 50.001 here and is cut to 50.
int32_t MANAGER::MouseSettingFromSpeed(float speed)
{
    // The fraction is dropped; the small allowance keeps a value read back
    // from the file (value / 50 in f32) from losing one on the way out.
    const double setting = static_cast<double>(speed) * 50.0 + 1e-3;
    // Both limits come before the cast, because converting a double outside the range of int32_t
    // is undefined. NaN, infinity and negative speeds give 0.
    if (!std::isfinite(setting) || setting < 0.0)
        return 0;
    return setting >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(setting);
}

void MANAGER::DdsTextureName(const char *name, char *out, size_t outSize)
{
    if (!out || outSize == 0)
        return;
    std::snprintf(out, outSize, "%s", name ? name : "");
    const size_t length = std::strlen(out);
    // Too short to hold a four-character extension; the name stays as copied.
    if (length < 4)
        return;
    char *extension = out + length - 4;
    char lower[5] = {};
    for (int i = 0; i < 4; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(extension[i])));
    // Other extensions leave the name as it was, case included: "Wall.PNG" becomes "wall.dds", but
    // "Wall.tga" stays "Wall.tga".
    if (std::strcmp(lower, ".png") != 0 && std::strcmp(lower, ".bmp") != 0)
        return;
    for (char *c = out; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    // Old and new extension are both four characters long, so the terminator stays in place and
    // the name cannot outgrow its buffer.
    std::memcpy(extension, ".dds", 4);
}

// ---- Folders -------------------------------------------------------------------

namespace
{
// out = "<base><suffix>", refused when it does not fit.
bool JoinPath(char *out, size_t size, const char *base, const char *suffix)
{
    // No separator is added here; the suffixes bring their own.
    const int n = std::snprintf(out, size, "%s%s", base, suffix);
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool CurrentFolder(char *out, uint32_t size)
{
    // GetCurrentDirectory returns 0 on failure and the size it needs when the buffer is too small,
    // so only a value between the two means a complete path.
    const uint32_t n = GetCurrentDirectory(size, out);
    return n > 0 && n < size;
}
} // namespace

int32_t MANAGER::SetGamePaths()
{
    if (!CurrentFolder(startFolder, sizeof startFolder))
        return 0;
    // The start folder's path has to contain "System" or "Debug" in exactly this case, though
    // anywhere in it. This is tested before the current folder is changed, so there is nothing to
    // restore.
    if (!std::strstr(startFolder, "System") && !std::strstr(startFolder, "Debug"))
        return 0;
    char parent[kManagerFolder];
    // The folders are found by walking the current directory, so the order is fixed: up to the
    // parent, into Save, and from there to Data. Each step runs only if the one before it worked.
    bool ok = SetCurrentDirectory("..") && CurrentFolder(parent, sizeof parent) &&
              JoinPath(saveFolder, sizeof saveFolder, parent, "\\Save");
    if (ok && !SetCurrentDirectory(saveFolder))
    {
        // A Save folder that cannot be made leaves nowhere for profiles and
        // shots: the game does not start without it.
        if (!CreateDirectory(saveFolder, nullptr) || !SetCurrentDirectory(saveFolder))
        {
            Log("SetGamePaths: Could not create the Save folder %s", saveFolder);
            ok = false;
        }
    }
    // The path is relative to the Save folder entered just above, which makes Data its sibling.
    if (ok && (!SetCurrentDirectory("..\\Data") || !CurrentFolder(dataFolder, sizeof dataFolder)))
    {
        Log("SetGamePaths: Could not find the Data folder beside %s", parent);
        ok = false;
    }
    if (ok)
    {
        ok = JoinPath(modelsFolder, sizeof modelsFolder, dataFolder, "\\Models") &&
             JoinPath(soundsFolder, sizeof soundsFolder, dataFolder, "\\Sounds") &&
             JoinPath(texturesFolder, sizeof texturesFolder, dataFolder, "\\Textures") &&
             JoinPath(levelsFolder, sizeof levelsFolder, dataFolder, "\\Levels") &&
             JoinPath(videoFolder, sizeof videoFolder, dataFolder, "\\Video");
        if (!ok)
            Log("SetGamePaths: the Data folder's path is too long");
    }
    // The current directory belongs to the whole process, so it is put back whether or not the
    // folders were found.
    SetCurrentDirectory(startFolder);
    if (!ok)
        return 0;
    char tags[kManagerFolder + 16];
    std::snprintf(tags, sizeof tags, "%s\\Tags.txt", dataFolder);
    SetTagsFilePath(tags);
    return 1;
}

// ---- Drivers and modes ---------------------------------------------------------------

namespace
{
// The full-screen sizes the game knows, by record number.
struct KnownSize
{
    int32_t number, width, height;
};
// Number 0 is kept out of this table, as ModeRecord gives it to windowed modes. StartEngine asks
// for a record by these numbers, so changing one changes which mode is found.
const KnownSize kKnownSizes[] = {{1, 320, 200},  {2, 320, 240},  {3, 512, 384},   {4, 640, 480},  {5, 800, 600},
                                 {6, 1024, 768}, {7, 1152, 864}, {8, 1280, 1024}, {9, 1600, 1200}};

// The record for engine mode j of the selected sub-system, or null when the
// game does not use that mode.
ManagerVideoMode *ModeRecord(int32_t j)
{
    VnVideoMode info = {};
    if (!VnEngineGetVideoModeInfo(&info, j))
        return nullptr;
    Log("Mode W%i H%i D%i F%x", info.width, info.height, info.depth, info.flags);
    // A mode that is not exclusive gets number 0 at any depth. An exclusive one must be 16 bits
    // deep and of a known size: 800 x 600 x 16 gives 5, while 800 x 600 x 32 stays at -1 and is
    // dropped.
    int32_t number = -1;
    if (!(info.flags & vnVIDEOMODEEXCLUSIVE))
        number = 0;
    else if (info.depth == 16)
        for (const KnownSize &k : kKnownSizes)
            if (k.width == info.width && k.height == info.height)
                number = k.number;
    if (number < 0)
        return nullptr;
    ManagerVideoMode *mode = new (std::nothrow) ManagerVideoMode();
    if (!mode)
        return nullptr;
    mode->number = number;
    mode->engineMode = j;
    mode->width = info.width;
    mode->height = info.height;
    mode->depth = info.depth;
    mode->flags = static_cast<int32_t>(info.flags);
    if (number == 0)
        std::snprintf(mode->name, sizeof mode->name, "Windowed");
    else
        std::snprintf(mode->name, sizeof mode->name, "%ix%ix%i", info.width, info.height, info.depth);
    return mode;
}
} // namespace

// Builds one record per sub-system, each with the modes the game can use. The list belongs to the
// caller and is released with FreeDriverList; null means that there was no sub-system, that one
// could not be selected, or that memory ran out at the first.
ManagerDriver *MANAGER::DriverList()
{
    Log("** Building DriverList **");
    ManagerDriver *list = nullptr;
    const int32_t count = VnEngineGetNumSubSystems();
    for (int32_t i = 0; i < count; ++i)
    {
        ManagerDriver *driver = new (std::nothrow) ManagerDriver();
        // Out of memory ends the search but keeps the drivers found so far.
        if (!driver)
            break;
        VnSubSystemInfo info = {};
        if (VnEngineGetSubSystemInfo(&info, i))
            std::snprintf(driver->name, sizeof driver->name, "%.79s", info.name);
        Log("Found Driver: %s", driver->name);
        driver->subSystem = i;
        // New records go in at the head, for modes as well, so both lists run backwards.
        // SelectDriver takes the first match: of two engine modes with the same number, the one
        // with the higher index is used.
        driver->next = list;
        list = driver;
        // The mode queries answer for the selected sub-system, so it has to be selected before its
        // modes are counted. A refusal gives up the whole list, including the record just linked
        // in.
        if (!VnEngineSetSubSystem(i))
        {
            FreeDriverList(list);
            return nullptr;
        }
        const int32_t modes = VnEngineGetNumVideoModes();
        for (int32_t j = 0; j < modes; ++j)
            if (ManagerVideoMode *mode = ModeRecord(j))
            {
                mode->next = driver->modes;
                driver->modes = mode;
            }
    }
    Log("** DriverList Complete **");
    return list;
}

void MANAGER::FreeDriverList(ManagerDriver *list)
{
    while (list)
    {
        // The link is read before the record that holds it is deleted.
        ManagerDriver *next = list->next;
        while (ManagerVideoMode *mode = list->modes)
        {
            list->modes = mode->next;
            delete mode;
        }
        delete list;
        list = next;
    }
}

int32_t MANAGER::SelectDriver(const ManagerDriver *list, int32_t driverNumber, int32_t modeNumber)
{
    const ManagerDriver *driver = list;
    while (driver && driver->number != driverNumber)
        driver = driver->next;
    if (!driver)
        return 0;
    const ManagerVideoMode *mode = driver->modes;
    while (mode && mode->number != modeNumber)
        mode = mode->next;
    // Both records must be found before anything is copied; a failed search leaves the earlier
    // selection as it was.
    if (!mode)
        return 0;
    // Copies with their links cut, so the selection stays usable after the driver list has been
    // freed.
    selectedDriver = *driver;
    selectedDriver.modes = nullptr;
    selectedDriver.next = nullptr;
    selectedMode = *mode;
    selectedMode.next = nullptr;
    return 1;
}

int32_t MANAGER::SetGameVMode()
{
    // The sub-system comes first because engineMode is an index into that sub-system's modes.
    if (!VnEngineSetSubSystem(selectedDriver.subSystem))
        return Error("SetGameVMode: Could not set Render Type");
    if (!VnEngineSetVideoMode(selectedMode.engineMode))
        return Error("SetGameVMode: Could not set Video Mode");
    // From here the screen size is known; the 2D metric, the cursor's wrapping and the mouse's
    // starting point all use it.
    screenWidth = selectedMode.width;
    screenHeight = selectedMode.height;
    Log("Set Display Mode #%i %s %ix%i", selectedDriver.number, selectedDriver.name, screenWidth, screenHeight);
    return 1;
}

// ---- Start-up ------------------------------------------------------------------

namespace
{
int32_t IniInt(const char *section, const char *key, int32_t fallback)
{
    return static_cast<int32_t>(GetPrivateProfileInt(section, key, fallback, GetIniFilePath()));
}

// The engine's read callback is a plain function without a user pointer, so the static hook finds
// its manager here.
MANAGER *g_textureHookOwner = nullptr;

ModeCameraFunction g_modeCamera = SceneModeCamera;

// A plug-in attach with its failure line.
struct PluginSlot
{
    VnBool (*attach)();
    const char *failure;
};
} // namespace

// Null brings SceneModeCamera back, so there is a lookup function at all times.
void SetModeCameraFunction(ModeCameraFunction lookup) { g_modeCamera = lookup ? lookup : SceneModeCamera; }

VnCamera *ModeCamera(InteractionMode *mode) { return mode && g_modeCamera ? g_modeCamera(mode) : nullptr; }

int32_t MANAGER::StartEngine()
{
    if (!VnEngineInit(nullptr, 0, kManagerArenaSize))
        return Error("Init: Could not initialize VN Engine");
    // Raised after each stage that succeeded, so that StopEngine undoes exactly those stages when
    // a later step returns early.
    engineStage = kEngineInitialised;
    // The plug-ins in their fixed order: each registers its extensions with
    // the registries, which take them only before the engine opens.
    const PluginSlot plugins[] = {
        {VpWorldPluginAttach, "Init: Could not attach World Plugin"},
        {VpCollisionPluginAttach, "Init: Could not attach Collision Plugin"},
        {VpPVSPluginAttach, "Init: Could not attach PVS Plugin"},
        {VpLightMapPluginAttach, "Init: Could not attach LightMap Plugin"},
        {VpMorphPluginAttach, "Init: Could not attach Morph Plugin"},
        {VpDMorphPluginAttach, "Init: Could not attach DMorph Plugin"},
        {VpSkinPluginAttach, "Init: Could not attach Skin Plugin"},
        {VpMatFXPluginAttach, "Init: Could not attach Material FX Plugin"},
        {VpHAnimPluginAttach, "Init: Could not attach HAnim Plugin"},
        {VpSplinePluginAttach, "Init: Could not attach Spline Plugin"},
        {VpUserDataPluginAttach, "Init: Could not attach User Data Plugin"},
        {VpRandomPluginAttach, "Init: Could not attach Random Plugin"},
        {VpLODAtomicPluginAttach, "Init: Could not attach LOD Plugin"},
        {VpLogoPluginAttach, "Init: Could not attach Logo Plugin"},
    };
    // The first plug-in that fails ends the start; taking the engine down again is left to Kill.
    for (const PluginSlot &plugin : plugins)
        if (!plugin.attach())
            return Error("%s", plugin.failure);
    // The animation toolkit joins last; its result is not used.
    VtAnimInitialize();
    if (!VnEngineOpen(&window))
        return Error("Init: Could not open VN Engine");
    engineStage = kEngineOpened;
    // Drivers are listed and the mode is set between opening and starting the engine, so that the
    // engine starts in the chosen mode.
    driverList = DriverList();
    if (!driverList)
        return Error("Init: Could not create DriverList");
    // Mode 5 whatever [Display] Mode says: the game is made for 800 x 600.
    if (!SelectDriver(driverList, IniInt("Display", "Driver", 0), kManagerGameMode))
        return Error("Init: Could not select Menu Driver");
    // The game always runs in the full-screen mode; [Display] Windowed only
    // chose the window's style.
    g_shell.windowed = 0;
    Log("MANAGER::Init:Driver System Initialized");
    if (!SetGameVMode())
        return Error("Init: Could not set Menu Mode");
    if (!VnEngineStart())
        return Error("Init: Could not Start VN Engine");
    engineStage = kEngineStarted;
    arenaSize = static_cast<int32_t>(VnResourcesGetArenaSize());
    Log("ARENA %i", arenaSize);
    Log("Supports DXT %i", VnD3D9DeviceSupportsDXT() ? 1 : 0);
    Log("Max Texture Memory %i", VnEngineGetTextureMemorySize());
    Log("Max Texture Size %i", VnEngineGetMaxTextureSize());
    Log("MANAGER:Init: Created Engine");
    if (!VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite))
        return Error("Init: Could not register BMP format");
    if (!VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite))
        return Error("Init: Could not register PNG format");
    VnPalQuantSetColorBits(7);
    // The reader in place before the hook is kept for two uses: TextureReadHook falls back on it,
    // and Kill puts it back.
    savedTextureRead = VnTextureGetReadCallBack();
    g_textureHookOwner = this;
    VnTextureSetReadCallBack(TextureReadHook);
    return 1;
}

int32_t MANAGER::StartSubsystems()
{
    WinSrand(static_cast<uint32_t>(std::time(nullptr)));
    char particles[kManagerFolder + 16];
    std::snprintf(particles, sizeof particles, "%s\\particles\\", texturesFolder);
    // Missing camera functions are logged and the start goes on, unlike the input manager below,
    // without which it fails.
    g_camFunctions = new (std::nothrow) CamFunctions();
    if (g_camFunctions)
        g_camFunctions->LoadCameras(particles);
    else
        LogError("Init: Could not create the camera functions");

    // Read before the sound system is created, because Create is handed the value.
    musicOn = IniInt("Options", "MusicOn", 1);
    g_soundSystem = new (std::nothrow) Soundsystem();
    // The game runs on without sound. When only Create failed, the object stays, so a non-null
    // g_soundSystem does not mean that sound works.
    if (!g_soundSystem || !g_soundSystem->Create(window, soundsFolder, musicOn))
    {
        Log("**Sounds disabled-No Sound Card detected**");
        musicOn = 0;
    }
    if (g_soundSystem)
        g_soundSystem->SetSoundOff(IniInt("Options", "SoundOn", 1) == 0);
    songCount = 0;
    // LoadMenuSongs returns 0 only when music is off already, so missing song files do not switch
    // it off; songCount tells how many were found.
    if (musicOn)
        musicOn = LoadMenuSongs();
    SetDetail(IniInt("Display", "Detail", 1));

    input = new (std::nothrow) INPUT_MANAGER();
    if (!input)
        return Error("Activate: Could not allocate memory for Input Manager");
    // Connect and CreateDevices return 0 for success, the reverse of the manager's own methods.
    if (input->Connect(window) != 0)
        return Error("Activate: Could not connect to DInput");
    if (input->CreateDevices() != 0)
        return Error("Activate: Could not connect devices to DInput");
    input->SetMousePosition(screenWidth / 2, screenHeight / 2);
    // The setting is a number of fiftieths: 50 gives the speed 1.0 and 100 gives 2.0.
    // MouseSettingFromSpeed turns it back when Kill saves it.
    input->SetMouseSpeed(static_cast<float>(IniInt("Options", "Mouse", 50)) * 0.02f);
    cursorMode = 0;
    // Kill writes the detail, gamma and mouse settings only when this is set, so a start that
    // failed earlier leaves the settings file as it was.
    settingsRead = 1;

    // PushMode may already have made the list; replacing it would lose the modes on it.
    if (!modes)
        modes = new (std::nothrow) InteractionModeList(this);
    if (!modes)
        return Error("Activate: Could not allocate memory for Menu Stack");
    LoadMenuSounds();
    Log("MANAGER::Init: Menu Manager Activated");
    active2D = 0;
    return 1;
}

int32_t MANAGER::Init(HWND gameWindow, void *programInstance)
{
    Log("****MANAGER Starting Init****");
    if (!gameWindow)
        return Error("Init: Invalid Window Handle");
    window = gameWindow;
    instance = programInstance;
    // The folders come before everything else, since the fonts, sounds, particles and textures are
    // looked up through them.
    if (!SetGamePaths())
        return Error("Init: Could not set game paths");
    // The engine goes first, as the subsystems need the screen size it sets. The step that failed
    // has already logged its reason.
    if (!StartEngine() || !StartSubsystems())
        return 0;
    // An empty entry is a build without menus; a filled one that gives no
    // mode is a failed creation.
    const bool firstModeHooked = Hooks().createFirstMode != nullptr;
    // The mode is kept in g_splash before it is pushed, so Kill can delete it even when the push
    // fails.
    g_splash = HookCreateFirstMode(this, 0, kModeActive);
    if (!g_splash && firstModeHooked)
        return Error("Init: Interaction mode create failed; out of memory.");
    if (!g_splash)
        // Nothing to show yet: the loop finds an empty stack and ends.
        Log("MANAGER::Init: no first mode, nothing to run");
    else if (!PushMode(g_splash))
        return Error("Init: Interaction mode Activate failed");
    Log("MANAGER::Init: Menu Created");
    Log("****MANAGER Init Finished****");
    return 1;
}

VnTexture *MANAGER::TextureReadHook(const char *name, const char *maskName)
{
    char dds[1024];
    // A request for "brick.png" is tried as "brick.dds" first, and the mask plays no part in that.
    // If there is none, the saved reader gets the original name together with the mask.
    DdsTextureName(name, dds, sizeof dds);
    if (VnTexture *texture = VnD3D9DDSTextureRead(dds, nullptr))
        return texture;
    MANAGER *owner = g_textureHookOwner;
    // Null when no manager owns the hook, when no reader was saved, or when that reader finds
    // nothing; the line below is logged in these cases too.
    VnTexture *texture = owner && owner->savedTextureRead ? owner->savedTextureRead(name, maskName) : nullptr;
    Log("Loading Non DDS %s", name ? name : "");
    return texture;
}

// ---- Sounds and settings ---------------------------------------------------------

int32_t MANAGER::LoadMenuSongs()
{
    if (!musicOn)
        return 0;
    songCount = 0;
    for (int32_t i = 0; i < kManagerSongs; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "song%i.wav", static_cast<int>(i));
        // Slots already filled are kept, so a second call loads only what is missing, while the
        // count is taken afresh.
        if (!menuSongs[i] && g_soundSystem)
            menuSongs[i] = g_soundSystem->LoadSound(name, kSoundMusic, nullptr);
        if (menuSongs[i])
            ++songCount;
    }
    return 1;
}

int32_t MANAGER::PlayMenuSong(int32_t i)
{
    // Only switched-off music gives 0. A number out of range or an empty slot plays nothing,
    // leaves currentSong alone and still returns 1.
    if (!musicOn)
        return 0;
    if (i >= 0 && i < kManagerSongs && menuSongs[i] && g_soundSystem)
    {
        currentSong = static_cast<uint8_t>(i);
        g_soundSystem->Play(menuSongs[i], nullptr);
    }
    return 1;
}

int32_t MANAGER::LoadMenuSounds()
{
    if (!g_soundSystem)
        return 1;
    // Slots and file names are paired by position, so the two arrays have to change together.
    Sound **slots[] = {&clickOnSound, &clickOffSound, &overSound};
    const char *files[] = {"Click-On.wav", "Click-Off.wav", "Over.smx"};
    for (int i = 0; i < 3; ++i)
        if (!*slots[i])
            *slots[i] = g_soundSystem->LoadSound(files[i], kSoundMenu, nullptr);
    return 1;
}

void MANAGER::FreeMenuSounds()
{
    for (Sound **slot : {&clickOnSound, &clickOffSound, &overSound})
    {
        // The slot is cleared even without a sound system, so that LoadMenuSounds does not take it
        // for filled.
        if (*slot && g_soundSystem)
            g_soundSystem->DestroySound(*slot);
        *slot = nullptr;
    }
}

void MANAGER::SetDetail(int32_t level) { g_detailLevel = level; }

// Needs only the global level, so it can be called without a manager; the method of the same name
// passes on to it.
void SaveDetailSetting()
{
    char text[16];
    std::snprintf(text, sizeof text, "%i", static_cast<int>(g_detailLevel));
    WritePrivateProfileString("Display", "Detail", text, GetIniFilePath());
}

void MANAGER::SaveDetailSetting() const { ::SaveDetailSetting(); }

void MANAGER::SaveGamma() const
{
    char text[32];
    // Two significant digits, with the trailing zeros kept by "#": a gamma of 1 is written as
    // "1.0" and 0.5 as "0.50".
    std::snprintf(text, sizeof text, "%#.2g", static_cast<double>(gamma));
    WritePrivateProfileString("Options", "Gamma", text, GetIniFilePath());
}

// ---- The frame -------------------------------------------------------------------

int32_t MANAGER::Execute(float dt)
{
    // An empty stack gives 0, which means that there is nothing left to run.
    InteractionMode *top = GetTopMode();
    if (!top)
        return 0;
    // For a mode with kModeNoInput the devices are not even polled.
    if (!(top->flags & kModeNoInput) && input)
    {
        input->PollDevices(dt);
        INPUT_EVENT event;
        // PopEvent returns 0 for as long as it delivers an event. The whole queue goes to the mode
        // that was on top when the frame began.
        while (input->PopEvent(&event) == 0)
            top->DispatchInput(event.deviceType, event.code, event.state, event.value1, event.value2);
    }
    top = GetTopMode(); // an input handler may have changed the stack
    if (!top)
        return 0;
    const int32_t code = top->UpdateTree(dt);
    switch (code)
    {
    // The finished mode is popped and the one below reactivated. Pending input is cleared so that
    // it does not reach the next mode, and nothing is drawn in this frame.
    case kModeFinished:
        PopMode(1);
        if (input)
            input->ClearInput();
        return GetModeCount() > 0 ? 1 : 0;
    // As above, but down to the last mode, which hears of it through OnCollapse.
    case kModeCollapse:
        CollapseModes();
        if (input)
            input->ClearInput();
        return GetModeCount() > 0 ? 1 : 0;
    case kModeContinue:
        break;
    // Any other code goes to the callback, whose result becomes the frame's result and takes the
    // place of rendering. Without a callback the frame is drawn as usual.
    default:
        if (executeCallback)
            return executeCallback(code, dt);
        break;
    }
    // The top mode is asked for again, because the update may have changed the stack.
    if (!Render(GetTopMode(), dt))
        return Error("Execute: Could not Render");
    return 1;
}

int32_t MANAGER::Render(InteractionMode *mode, float dt)
{
    if (!mode || GetModeCount() == 0)
        return 1;
    // Runs before the camera is looked up and outside the raster context, so it also happens for a
    // mode without a camera.
    mode->PreRenderTree(dt);
    VnCamera *camera = ModeCamera(mode);
    if (camera && VnRasterPushContext(camera->frameBuffer))
    {
        mode->RenderTree(dt);
        VnRasterPopContext();
    }
    // Shown after the context is popped. A missing camera or a failed show is logged only, and the
    // frame still counts as rendered.
    if (!camera || !VnCameraShowRaster(camera, &window, 0))
        Error("Could not show raster");
    return 1;
}

// ---- Shut-down -------------------------------------------------------------------

void MANAGER::StopEngine()
{
    // The tests run from the latest stage to the earliest, so a started engine passes through all
    // three, while one that failed to open is only terminated. They rely on the stage values
    // rising in that order.
    if (engineStage >= kEngineStarted)
    {
        VnEngineSetFocus(1);
        VnEngineStop();
        Log("Engine Stopped");
    }
    if (engineStage >= kEngineOpened)
    {
        VnEngineClose();
        Log("Engine Closed");
    }
    if (engineStage >= kEngineInitialised)
    {
        VnEngineTerm();
        Log("Engine Term");
        Log("Killed All file systems");
    }
    // With the stage reset, a second call does nothing.
    engineStage = kEngineNone;
}

void MANAGER::Kill()
{
    // Set before any work is done, so the destructor does nothing here after an explicit Kill.
    if (killed)
        return;
    killed = 1;
    // The menu sounds, and the songs below, are released while the sound system that made them
    // still exists.
    FreeMenuSounds();
    if (settingsRead)
        SaveDetailSetting();
    for (Sound *&song : menuSongs)
    {
        if (song && g_soundSystem)
            g_soundSystem->DestroySound(song);
        song = nullptr;
    }
    Log("*******************************   manager kill");
    // Called after the manager's own sounds are gone, so that they do not show up among the
    // remaining ones.
    if (g_soundSystem)
        g_soundSystem->LogRemainingSounds();
    if (settingsRead)
        SaveGamma();
    // The game mode goes first: its scene still holds cameras that belong to
    // the camera functions.
    DeleteGameMode();
    delete g_camFunctions;
    g_camFunctions = nullptr;
    if (modes)
    {
        modes->RemoveAll(); // its nodes only: the modes belong to their creators
        delete modes;
        modes = nullptr;
    }
    // The first mode is the manager's own.
    delete g_splash;
    g_splash = nullptr;
    // The mouse speed lives in the input manager, so it has to be saved before that is
    // disconnected and deleted.
    if (input)
    {
        if (settingsRead)
        {
            char text[16];
            std::snprintf(text, sizeof text, "%i", static_cast<int>(MouseSettingFromSpeed(input->GetMouseSpeed())));
            WritePrivateProfileString("Options", "Mouse", text, GetIniFilePath());
        }
        input->Disconnect();
        input->Shutdown();
        delete input;
        input = nullptr;
    }
    // Whatever still draws in 2D goes before the engine does.
    Term2D();
    // Term2D returns early when the 2D layer is closed; this call catches a cursor that was loaded
    // without it.
    FreeCursor(0);
    delete g_soundSystem; // its destructor destroys it
    g_soundSystem = nullptr;
    FreeDriverList(driverList);
    driverList = nullptr;
    Log("Destroyed Driver List");
    // Another manager's hook is left in place. The engine's reader is restored only if the engine
    // was started, since the hook is installed after that stage, and this has to happen before
    // StopEngine.
    if (g_textureHookOwner == this)
    {
        if (engineStage >= kEngineStarted)
            VnTextureSetReadCallBack(savedTextureRead);
        g_textureHookOwner = nullptr;
    }
    StopEngine();
    // Cleared near the end, so that whatever is torn down above can still reach the manager.
    if (g_manager == this)
        g_manager = nullptr;
    Log("Manager Destroyed");
}
