#include "framework/Manager.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <new>

#include "framework/InteractionMode.h"
#include "framework/Sprite.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "input/InputManager.h"
#include "vnsdk/tool/2d/vt2d.h"

MANAGER *g_manager = nullptr;
float g_frameTime = 1.0f / 30.0f;

namespace
{
Type *CreateManager() { return nullptr; }
TypeInfo g_managerRecord("MANAGER", CreateManager, Type::GetStaticType());

const VnRGBA kBrushColours[kManagerBrushes] = {
    {255, 255, 255, 255}, {0, 0, 0, 255},     {255, 0, 0, 255},     {0, 255, 0, 255},
    {0, 0, 255, 255},     {255, 255, 0, 255}, {200, 200, 0, 255},   {128, 128, 128, 255},
    {64, 64, 64, 255},    {255, 255, 255, 200}, {0, 0, 0, 128},     {128, 128, 128, 128},
};

// Wraps one coordinate at the screen edges so the mouse can run on forever.
int32_t Wrap(int32_t v, int32_t size)
{
    if (v <= 0)
        return size - 2;
    if (v >= size - 1)
        return 1;
    return v;
}
} // namespace

MANAGER::~MANAGER()
{
    Term2D();
    FreeCursor(0);
    delete modes; // its nodes only: the modes belong to their creators
    modes = nullptr;
    if (g_manager == this)
        g_manager = nullptr;
}

TypeInfo *MANAGER::GetType() const { return GetStaticType(); }
TypeInfo *MANAGER::GetStaticType() { return &g_managerRecord; }

int32_t MANAGER::Activate(VnCamera *camera)
{
    if (active2D)
        Term2D();
    Vt2dOpen(camera);
    Vt2dDeviceSetMetric(0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight));
    for (int32_t i = 0; i < kManagerBrushes; ++i)
    {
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
    Vt2dClose();
    active2D = 0;
    return 1;
}

int32_t MANAGER::LoadCursor(int32_t i)
{
    if (i != 0)
        return 0;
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

int32_t MANAGER::Error(const char *format, ...)
{
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    LogError("ERROR::MANAGER:%s", message);
    return 0;
}

namespace
{
InteractionModeList *StackOf(MANAGER *manager)
{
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
    modes->DetachAt(at);
    return 1;
}

int32_t MANAGER::MouseSettingFromSpeed(float speed)
{
    return static_cast<int32_t>(std::lround(static_cast<double>(speed) * 50.0));
}

void MANAGER::DdsTextureName(const char *name, char *out, size_t outSize)
{
    if (!out || outSize == 0)
        return;
    std::snprintf(out, outSize, "%s", name ? name : "");
    const size_t length = std::strlen(out);
    if (length < 4)
        return;
    char *extension = out + length - 4;
    char lower[5] = {};
    for (int i = 0; i < 4; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(extension[i])));
    if (std::strcmp(lower, ".png") != 0 && std::strcmp(lower, ".bmp") != 0)
        return;
    for (char *c = out; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    std::memcpy(extension, ".dds", 4);
}
