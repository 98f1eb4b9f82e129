// Windows-style paths over a case-sensitive POSIX file system.
#include "platform/win/winapi.h"
#include "platform/win/win_internal.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

char WinAsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

int WinAsciiCaseCompare(const char *a, const char *b)
{
    for (;; ++a, ++b)
    {
        const unsigned char ca = static_cast<unsigned char>(WinAsciiLower(*a));
        const unsigned char cb = static_cast<unsigned char>(WinAsciiLower(*b));
        if (ca != cb || ca == 0)
            return int(ca) - int(cb);
    }
}

int WinAsciiCaseEqualN(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        if (WinAsciiLower(a[i]) != WinAsciiLower(b[i]))
            return 0;
    }
    return 1;
}

namespace
{

bool CopyBounded(char *out, size_t outSize, const char *text)
{
    const size_t n = std::strlen(text);
    if (!out || n >= outSize)
        return false;
    std::memcpy(out, text, n + 1);
    return true;
}

bool AppendComponent(char *path, size_t size, const char *name, size_t nameLen)
{
    size_t len = std::strlen(path);
    const bool needSep = len > 0 && path[len - 1] != '/';
    if (len + (needSep ? 1 : 0) + nameLen >= size)
        return false;
    if (needSep)
        path[len++] = '/';
    std::memcpy(path + len, name, nameLen);
    path[len + nameLen] = '\0';
    return true;
}

// Looks in `dir` for an entry whose name equals `name` ignoring case. Several
// candidates (names differing only in case) give the smallest byte-wise, so
// that the choice is stable.
bool FindCaseless(const char *dir, const char *name, size_t nameLen, char *found, size_t foundSize)
{
    DIR *d = opendir(dir[0] ? dir : ".");
    if (!d)
        return false;
    bool have = false;
    while (const dirent *e = readdir(d))
    {
        if (std::strlen(e->d_name) != nameLen || !WinAsciiCaseEqualN(e->d_name, name, nameLen))
            continue;
        if (nameLen >= foundSize)
            continue;
        if (!have || std::strcmp(e->d_name, found) < 0)
        {
            std::memcpy(found, e->d_name, nameLen + 1);
            have = true;
        }
    }
    closedir(d);
    return have;
}

// The next component of a path from `p` on ("." components skipped): its
// start and length, `p` moved past it; false at the end.
bool NextComponent(const char *&p, const char **start, size_t *len)
{
    for (;;)
    {
        while (*p == '/')
            ++p;
        if (!*p)
            return false;
        *start = p;
        while (*p && *p != '/')
            ++p;
        *len = size_t(p - *start);
        if (!(*len == 1 && (*start)[0] == '.'))
            return true;
    }
}

// The path's components joined by single slashes, as the walk of
// WinResolvePath joins them when every one exists as spelt.
bool JoinComponents(const char *rest, bool absolute, char *out, size_t size)
{
    std::strcpy(out, absolute ? "/" : "");
    const char *start;
    size_t len;
    for (const char *p = rest; NextComponent(p, &start, &len);)
        if (!AppendComponent(out, size, start, len))
            return false;
    return true;
}

bool IsDirectory(const char *path)
{
    struct stat st;
    return stat(path[0] ? path : ".", &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDriveLetter(const char *p)
{
    const char c = p[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && p[1] == ':';
}

// The path with forward slashes in `work`; `rest` where its components start
// and whether it is absolute ("C:\Game" names the root of the only file
// system there is). False when it does not fit.
bool SplitPath(const char *path, char (&work)[WIN_POSIX_PATH_MAX], const char **rest, bool *absolute)
{
    if (!CopyBounded(work, sizeof(work), path))
        return false;
    for (char *p = work; *p; ++p)
    {
        if (*p == '\\')
            *p = '/';
    }
    *rest = work;
    *absolute = work[0] == '/';
    if (IsDriveLetter(work) && (work[2] == '/' || work[2] == '\0'))
    {
        *rest = work + 2;
        *absolute = true;
    }
    return true;
}

// The path as spelt, its components joined; false when it does not fit or
// names nothing.
bool SpeltPath(const char *path, char (&out)[WIN_POSIX_PATH_MAX])
{
    char work[WIN_POSIX_PATH_MAX];
    const char *rest;
    bool absolute;
    return path && SplitPath(path, work, &rest, &absolute) && JoinComponents(rest, absolute, out, sizeof(out)) &&
           out[0];
}

// Whether SpeltPath would give the path back unchanged: forward slashes
// only, one between components, no "." component, no drive letter and no
// slash at the end. Such a path (nearly every one the engine opens) is used
// as it stands, without the two copies.
bool AlreadySpelt(const char *path)
{
    if (!path || !path[0] || IsDriveLetter(path))
        return false;
    size_t n = 0;
    for (const char *p = path; *p; ++p, ++n)
    {
        if (*p == '\\' || (*p == '/' && (p[1] == '/' || p[1] == '\0')))
            return false;
        // A component "." (at the start or after a slash).
        if (*p == '.' && (p == path || p[-1] == '/') && (p[1] == '/' || p[1] == '\0'))
            return false;
    }
    return n < WIN_POSIX_PATH_MAX;
}

} // namespace

int WinResolvePath(const char *path, char *out, size_t outSize)
{
    if (!path || !path[0] || !out || outSize == 0)
        return 0;
    char work[WIN_POSIX_PATH_MAX];
    const char *rest;
    bool absolute;
    if (!SplitPath(path, work, &rest, &absolute))
        return 0;

    char result[WIN_POSIX_PATH_MAX];
    // Most paths name what is there in the spelling they give: one stat of
    // the whole path settles them (the kernel then found every component as
    // spelt, which is what the walk below would find one stat at a time).
    if (JoinComponents(rest, absolute, result, sizeof(result)))
    {
        struct stat st;
        if (result[0] && stat(result, &st) == 0)
            return CopyBounded(out, outSize, result) ? 1 : 0;
    }
    std::strcpy(result, absolute ? "/" : "");
    const char *p = rest;
    const char *start;
    size_t len;
    while (NextComponent(p, &start, &len))
    {
        const char *after = p;
        while (*after == '/' || (after[0] == '.' && (after[1] == '/' || after[1] == '\0')))
        {
            ++after;
        }
        const bool last = *after == '\0';

        const size_t baseLen = std::strlen(result);
        if (!AppendComponent(result, sizeof(result), start, len))
            return 0;
        struct stat st;
        if (stat(result, &st) == 0)
            continue;
        result[baseLen] = '\0';
        char found[WIN_POSIX_PATH_MAX];
        const bool dotdot = len == 2 && start[0] == '.' && start[1] == '.';
        if (!dotdot && FindCaseless(result, start, len, found, sizeof(found)))
        {
            if (!AppendComponent(result, sizeof(result), found, std::strlen(found)))
                return 0;
            continue;
        }
        if (!last || !IsDirectory(result))
            return 0;
        // A name about to be created keeps the spelling it was given.
        if (!AppendComponent(result, sizeof(result), start, len))
            return 0;
    }
    if (!result[0])
        std::strcpy(result, ".");
    return CopyBounded(out, outSize, result) ? 1 : 0;
}

FILE *WinFopen(const char *path, const char *mode)
{
    if (!mode)
        return nullptr;
    // A file opened for reading as spelt is the one the resolution would
    // find (every component exists as spelt): the open itself is the check.
    char spelt[WIN_POSIX_PATH_MAX];
    if (mode[0] == 'r' && AlreadySpelt(path))
    {
        if (FILE *f = std::fopen(path, mode))
            return f;
    }
    else if (mode[0] == 'r' && SpeltPath(path, spelt))
        if (FILE *f = std::fopen(spelt, mode))
            return f;
    char resolved[WIN_POSIX_PATH_MAX];
    if (!WinResolvePath(path, resolved, sizeof(resolved)))
        return nullptr;
    return std::fopen(resolved, mode);
}

int WinFileExists(const char *path)
{
    char resolved[WIN_POSIX_PATH_MAX];
    if (!WinResolvePath(path, resolved, sizeof(resolved)))
        return 0;
    struct stat st;
    return stat(resolved, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int WinFileIsReadOnly(const char *path)
{
    char resolved[WIN_POSIX_PATH_MAX];
    if (!WinResolvePath(path, resolved, sizeof(resolved)))
        return 0;
    struct stat st;
    if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return (st.st_mode & S_IWUSR) == 0 || access(resolved, W_OK) != 0 ? 1 : 0;
}

int WinRemoveFile(const char *path)
{
    char resolved[WIN_POSIX_PATH_MAX];
    if (!WinResolvePath(path, resolved, sizeof(resolved)))
        return 0;
    struct stat st;
    if (lstat(resolved, &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return unlink(resolved) == 0 ? 1 : 0;
}

int WinRenameFile(const char *from, const char *to)
{
    char src[WIN_POSIX_PATH_MAX];
    char dst[WIN_POSIX_PATH_MAX];
    if (!WinResolvePath(from, src, sizeof(src)) || !WinResolvePath(to, dst, sizeof(dst)))
        return 0;
    return std::rename(src, dst) == 0 ? 1 : 0;
}

uint32_t GetCurrentDirectory(uint32_t size, char *buffer)
{
    char cwd[WIN_POSIX_PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd)))
        return 0;
    const size_t len = std::strlen(cwd);
    if (!buffer || size_t(size) < len + 1)
        return uint32_t(len + 1);
    std::memcpy(buffer, cwd, len + 1);
    return uint32_t(len);
}

int SetCurrentDirectory(const char *path)
{
    char resolved[WIN_POSIX_PATH_MAX];
    if (!WinResolvePath(path, resolved, sizeof(resolved)))
        return 0;
    return chdir(resolved) == 0 ? 1 : 0;
}

int CreateDirectory(const char *path, void *securityAttributes)
{
    (void)securityAttributes;
    char resolved[WIN_POSIX_PATH_MAX];
    if (!WinResolvePath(path, resolved, sizeof(resolved)))
        return 0;
    struct stat st;
    if (stat(resolved, &st) == 0)
        return 0;
    return mkdir(resolved, 0755) == 0 ? 1 : 0;
}

int WinMakeDirectories(const char *posixPath)
{
    char work[WIN_POSIX_PATH_MAX];
    if (!posixPath || !posixPath[0] || !CopyBounded(work, sizeof(work), posixPath))
        return 0;
    for (char *p = work + 1; *p; ++p)
    {
        if (*p != '/')
            continue;
        *p = '\0';
        if (mkdir(work, 0755) != 0 && errno != EEXIST)
            return 0;
        *p = '/';
    }
    if (mkdir(work, 0755) != 0 && errno != EEXIST)
        return 0;
    struct stat st;
    return stat(work, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
