// Directory search. The whole folder is read and sorted when the search
// starts, so that the order of matches (which numbers objects) is the same on
// every machine and does not change while the caller creates files.
#include "platform/win/winapi.h"
#include "platform/win/win_internal.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace
{

// Runs a wildcard search over a snapshot of one folder. FindFirstFile splits the pattern, collects
// and sorts the matching entries, and returns the heap record as the search handle. FindNextFile
// only steps an index through that record, so sizes and attributes are those seen at the start.
// FindClose frees the record, after which the handle must not be used.
struct WinFindEntry
{
    char name[WIN_MAX_PATH];
    uint32_t attributes;
    // Stays 0 for directories and for entries whose stat failed.
    uint64_t size;
};

struct WinFindRec
{
    WinFindEntry *entries;
    size_t count;
    // Index of the entry the next FindNextFile call returns; equal to count once the search is
    // exhausted.
    size_t next;
};

// Names equal but for case fall back to byte order, so "A.txt" precedes "a.txt". Without that
// tie-break their order would be left to qsort.
int CompareEntries(const void *a, const void *b)
{
    const char *na = static_cast<const WinFindEntry *>(a)->name;
    const char *nb = static_cast<const WinFindEntry *>(b)->name;
    const int c = WinAsciiCaseCompare(na, nb);
    return c != 0 ? c : std::strcmp(na, nb);
}

// Makes room for one more entry, with capacities of 16, 32, 64 and so on. On failure the old array
// remains in rec for the caller to free.
bool Grow(WinFindRec *rec, size_t *capacity)
{
    if (rec->count < *capacity)
        return true;
    const size_t newCap = *capacity ? *capacity * 2 : 16;
    void *p = std::realloc(rec->entries, newCap * sizeof(WinFindEntry));
    if (!p)
        return false;
    rec->entries = static_cast<WinFindEntry *>(p);
    *capacity = newCap;
    return true;
}

// Splits the pattern at its last separator: the folder (resolved) and the
// name pattern. False when the folder is missing or nothing is left to match.
bool SplitPattern(const char *pattern, char *dir, size_t dirSize, const char **namePattern)
{
    const char *slash = nullptr;
    for (const char *p = pattern; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            slash = p;
    }
    // Points into the caller's pattern, which must therefore outlive its use. A pattern ending in
    // a separator leaves nothing here and fails.
    const char *name = slash ? slash + 1 : pattern;
    if (!*name)
        return false;
    *namePattern = name;
    if (!slash)
    {
        std::strcpy(dir, ".");
        return true;
    }
    char folder[WIN_POSIX_PATH_MAX];
    const size_t len = size_t(slash - pattern);
    if (len + 2 > sizeof(folder))
        return false;
    std::memcpy(folder, pattern, len);
    folder[len] = '\0';
    // For a pattern such as "/x" the folder part is empty but means the root.
    if (len == 0)
        std::strcpy(folder, "/");
    if (!WinResolvePath(folder, dir, dirSize))
        return false;
    // WinResolvePath also accepts a last component that does not exist yet, so the folder itself
    // has to be checked.
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends the matches in readdir order, unsorted. No match is still success, and on failure the
// entries gathered so far stay in rec for the caller to free.
bool Collect(WinFindRec *rec, const char *dir, const char *namePattern)
{
    DIR *d = opendir(dir);
    if (!d)
        return false;
    size_t capacity = 0;
    bool ok = true;
    while (const dirent *e = readdir(d))
    {
        const char *n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        // A name that cannot be handed back whole is left out rather than cut.
        if (std::strlen(n) >= WIN_MAX_PATH || !WinWildcardMatch(namePattern, n))
            continue;
        if (!Grow(rec, &capacity))
        {
            ok = false;
            break;
        }
        // Taken only after Grow, since realloc may have moved the array.
        WinFindEntry *entry = &rec->entries[rec->count];
        std::strcpy(entry->name, n);
        // These defaults stand if stat fails, as for a dangling symbolic link, so the name is
        // still listed.
        entry->attributes = FILE_ATTRIBUTE_NORMAL;
        entry->size = 0;
        char full[WIN_POSIX_PATH_MAX];
        const int w = std::snprintf(full, sizeof(full), "%s/%s", dir, n);
        struct stat st;
        if (w > 0 && size_t(w) < sizeof(full) && stat(full, &st) == 0)
        {
            if (S_ISDIR(st.st_mode))
                entry->attributes = FILE_ATTRIBUTE_DIRECTORY;
            else
                entry->size = uint64_t(st.st_size);
        }
        ++rec->count;
    }
    closedir(d);
    return ok;
}

void Fill(const WinFindEntry &entry, WIN32_FIND_DATA *data)
{
    data->dwFileAttributes = entry.attributes;
    data->nFileSize = entry.size;
    // Copies the full destination array, so cFileName must not be larger than the entry's name
    // array.
    std::memcpy(data->cFileName, entry.name, sizeof(data->cFileName));
}

} // namespace

namespace
{
// Declared ahead because WinWildcardMatch calls it before its definition; both unnamed namespaces
// are the same one.
int MatchFrom(const char *pattern, const char *name);
}

int WinWildcardMatch(const char *pattern, const char *name)
{
    // "*.*" means every name, dotted or not.
    if (std::strcmp(pattern, "*.*") == 0)
        return 1;
    // A pattern that ends in a dot ("*.", "Block?.") also matches names
    // without an extension, the dot standing for the missing one.
    const size_t n = std::strlen(pattern);
    // "Block?." matches "Block1" by way of "Block?". A name with a dot skips this, so "*." does
    // not match "readme.txt". The length test keeps a lone "." from being trimmed to nothing.
    if (n > 1 && pattern[n - 1] == '.' && !std::strchr(name, '.'))
    {
        char trimmed[WIN_MAX_PATH];
        if (n - 1 < sizeof(trimmed))
        {
            std::memcpy(trimmed, pattern, n - 1);
            trimmed[n - 1] = '\0';
            if (MatchFrom(trimmed, name))
                return 1;
        }
    }
    return MatchFrom(pattern, name);
}

namespace
{
// Matches without recursion by remembering the latest star and the name position it resumes from.
// For "*ab" on "aab", the star first takes nothing and 'b' fails against the second 'a'; the star
// then takes one character and "ab" matches.
int MatchFrom(const char *pattern, const char *name)
{
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name)
    {
        // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where
        // the name has a '*' too.
        if (*pattern == '*')
        {
            star = pattern++;
            resume = name;
        }
        else if (*pattern == '?' || (*pattern && WinAsciiLower(*pattern) == WinAsciiLower(*name)))
        {
            ++pattern;
            ++name;
        }
        else if (star)
        {
            // Lets the star swallow one more character and retries what follows it. Earlier stars
            // need no second try, as the latest can absorb whatever they would.
            pattern = star + 1;
            name = ++resume;
        }
        else
        {
            return 0;
        }
    }
    // Stars left over match the empty rest of the name; anything else left means no match.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0' ? 1 : 0;
}
} // namespace

HANDLE FindFirstFile(const char *pattern, WIN32_FIND_DATA *data)
{
    if (!pattern || !data)
        return WIN_INVALID_HANDLE_VALUE;
    char dir[WIN_POSIX_PATH_MAX];
    const char *namePattern = nullptr;
    if (!SplitPattern(pattern, dir, sizeof(dir), &namePattern))
        return WIN_INVALID_HANDLE_VALUE;
    WinFindRec *rec = static_cast<WinFindRec *>(std::calloc(1, sizeof(WinFindRec)));
    if (!rec)
        return WIN_INVALID_HANDLE_VALUE;
    // A search without matches looks the same to the caller as a failed one: no handle, nothing to
    // close, and data untouched.
    if (!Collect(rec, dir, namePattern) || rec->count == 0)
    {
        std::free(rec->entries);
        std::free(rec);
        return WIN_INVALID_HANDLE_VALUE;
    }
    std::qsort(rec->entries, rec->count, sizeof(WinFindEntry), CompareEntries);
    Fill(rec->entries[0], data);
    rec->next = 1;
    return rec;
}

int FindNextFile(HANDLE search, WIN32_FIND_DATA *data)
{
    if (!search || search == WIN_INVALID_HANDLE_VALUE || !data)
        return 0;
    WinFindRec *rec = static_cast<WinFindRec *>(search);
    // Further calls after the last match keep returning 0 and leave data as it was.
    if (rec->next >= rec->count)
        return 0;
    Fill(rec->entries[rec->next++], data);
    return 1;
}

int FindClose(HANDLE search)
{
    if (!search || search == WIN_INVALID_HANDLE_VALUE)
        return 0;
    WinFindRec *rec = static_cast<WinFindRec *>(search);
    std::free(rec->entries);
    std::free(rec);
    return 1;
}
