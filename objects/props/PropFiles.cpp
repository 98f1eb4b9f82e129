/*
 * Finds the files of a prop folder and derives names and paths from them. LoadPropFolder builds
 * the folder and the search pattern, ForEachPropFile walks the listing, and MakeOne joins each
 * name to the folder and passes it to the caller's maker. The name helpers write into buffers of
 * the caller and cut what doesn't fit, while PropPath reports failure instead.
 */
#include "objects/props/PropFiles.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/base/Log.h"
#include "framework/Object.h"
#include "platform/win/winapi.h"

namespace
{
constexpr size_t kPropPathSize = kObjectNameSize;
}

int32_t ForEachPropFile(const char *pattern, const char *loader, const char *what,
                        void (*each)(const char *fileName, void *data), void *data)
{
    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile(pattern, &found);
    if (search == WIN_INVALID_HANDLE_VALUE)
    {
        Log("%s:Could not find any %s at %s", loader, what, pattern);
        return 0;
    }
    // The body runs before FindNextFile because FindFirstFile has already filled in the first
    // match.
    do
    {
        // A refused name is passed over, but the search still returns 1.
        if (NameStaysInFolder(found.cFileName))
            each(found.cFileName, data);
    } while (FindNextFile(search, &found));
    FindClose(search);
    return 1;
}

namespace
{
struct FolderSearch
{
    SCENE *scene;
    const char *folder;
    PropMaker make;
};

void MakeOne(const char *fileName, void *data)
{
    const auto *s = static_cast<FolderSearch *>(data);
    char path[kPropPathSize];
    // A path that doesn't fit skips this file only; the search goes on with the next.
    if (PropPath(path, sizeof path, "%s%s", s->folder, fileName))
        s->make(s->scene, s->folder, fileName, path);
}
} // namespace

int32_t LoadPropFolder(SCENE *scene, const char *base, const char *inside, const char *ending, const char *loader,
                       const char *what, PropMaker make)
{
    char folder[kPropPathSize], pattern[kPropPathSize];
    if (!base || !PropPath(folder, sizeof folder, "%s%s", base, inside) ||
        !PropPath(pattern, sizeof pattern, "%s*%s", folder, ending))
        return 0;
    // The search can live on the stack because each callback runs before ForEachPropFile returns.
    FolderSearch search = {scene, folder, make};
    return ForEachPropFile(pattern, loader, what, MakeOne, &search);
}

int32_t PropPath(char *out, size_t size, const char *format, const char *a, const char *b)
{
    // The formats are the loaders' own constants, with two %s at most.
    const int n = std::snprintf(out, size, format, a, b);
    // snprintf returns the length it wanted without the terminator, so 8 characters fail in a
    // buffer of 8. The output is then emptied, leaving no cut-off path to be used.
    if (n < 0 || size_t(n) >= size)
    {
        Log("Path too long for %s", format);
        if (size)
            out[0] = 0;
        return 0;
    }
    return 1;
}

namespace
{
void CopyBounded(const char *from, size_t length, char *out, size_t size)
{
    if (!size)
        return;
    // Leaves room for the terminator. The early return for size 0 keeps size - 1 from wrapping
    // round.
    const size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(out, from, n);
    out[n] = 0;
}

size_t NameStart(const char *path)
{
    size_t start = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '\\' || path[i] == '/')
            start = i + 1;
    return start;
}

size_t StemLength(const char *path)
{
    const size_t start = NameStart(path);
    // The search starts at the file name, so a dot in a folder's name is not taken for the ending.
    const char *dot = std::strrchr(path + start, '.');
    return dot ? size_t(dot - path) : std::strlen(path);
}

void Lower(char *s)
{
    // The cast is needed because tolower is undefined for negative char values other than EOF.
    for (; *s; ++s)
        *s = char(std::tolower(static_cast<unsigned char>(*s)));
}
} // namespace

void PropModelName(const char *fileName, char *out, size_t size)
{
    CopyBounded(fileName, std::strcspn(fileName, "0123456789."), out, size);
    Lower(out);
}

void PropBase(const char *path, char *out, size_t size)
{
    CopyBounded(path, StemLength(path), out, size);
    const size_t start = NameStart(out);
    Lower(out + start);
}

void PropStem(const char *fileName, char *out, size_t size) { CopyBounded(fileName, StemLength(fileName), out, size); }
