// Message boxes: an SDL dialog when a display can show one, stderr otherwise
// (headless runs and tests must never wait for a click).
#include "platform/win/winapi.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

namespace
{

bool EnvIs(const char *name, const char *value)
{
    const char *v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

bool EnvSet(const char *name)
{
    const char *v = std::getenv(name);
    return v && v[0];
}

bool CanShowDialog()
{
    if (EnvIs("QV_NO_MESSAGEBOX", "1"))
        return false;
    if (EnvIs("SDL_VIDEODRIVER", "offscreen") || EnvIs("SDL_VIDEODRIVER", "dummy"))
        return false;
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

} // namespace

int MessageBox(HWND window, const char *text, const char *caption, uint32_t type)
{
    (void)window; // SDL dialogs are shown unowned; the game window may be full screen
    const char *body = text ? text : "";
    const char *title = caption ? caption : "";
    if (CanShowDialog())
    {
        const Uint32 flags =
            (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        if (SDL_ShowSimpleMessageBox(flags, title, body, nullptr) == 0)
            return IDOK;
    }
    std::fprintf(stderr, "%s: %s\n", title, body);
    return IDOK;
}
