// Registry values, kept as one profile section per key path in the user's
// configuration folder (the install step writes the installation path).
#include "platform/win/winapi.h"
#include "platform/win/win_internal.h"

#include <cstdlib>
#include <cstring>

namespace
{

// The folder holding registry.ini; false when no base folder is known or the
// result would not fit.
bool RegistryFolder(char *out, size_t size)
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    int w = 0;
    // Relative values are ignored, as the base-directory rules require.
    if (xdg && xdg[0] == '/')
    {
        w = std::snprintf(out, size, "%s/quorvane", xdg);
    }
    else
    {
        const char *home = std::getenv("HOME");
        if (!home || !home[0])
            return false;
        w = std::snprintf(out, size, "%s/.config/quorvane", home);
    }
    return w > 0 && size_t(w) < size;
}

bool RegistryFile(char *out, size_t size, char *folder, size_t folderSize)
{
    if (!RegistryFolder(folder, folderSize))
        return false;
    const int w = std::snprintf(out, size, "%s/registry.ini", folder);
    return w > 0 && size_t(w) < size;
}

} // namespace

int WinRegistryGetString(const char *keyPath, const char *valueName, char *out, uint32_t outSize)
{
    if (!keyPath || !valueName || !out || outSize == 0)
        return 0;
    out[0] = '\0';
    char folder[WIN_POSIX_PATH_MAX];
    char file[WIN_POSIX_PATH_MAX];
    if (!RegistryFile(file, sizeof(file), folder, sizeof(folder)))
        return 0;
    size_t full = 0;
    if (!WinProfileLookup(keyPath, valueName, out, outSize, file, &full))
        return 0;
    // A cut value (a path) is no use to the caller.
    if (full >= outSize)
    {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int WinRegistrySetString(const char *keyPath, const char *valueName, const char *value)
{
    if (!keyPath || !valueName || !value)
        return 0;
    char folder[WIN_POSIX_PATH_MAX];
    char file[WIN_POSIX_PATH_MAX];
    if (!RegistryFile(file, sizeof(file), folder, sizeof(folder)) || !WinMakeDirectories(folder))
        return 0;
    return WritePrivateProfileString(keyPath, valueName, value, file);
}
