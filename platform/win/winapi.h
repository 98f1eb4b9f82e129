// The Windows calls the engine and the game make, over POSIX and SDL2.
//
// Paths given to any of these functions may use '\' or '/' and any letter
// case: each component is looked up case-insensitively in its directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Handles -------------------------------------------------------------
struct WinWindowRec;              // defined by the window module
typedef WinWindowRec *HWND;       // the game window
typedef void *HANDLE;             // a directory search
#define WIN_INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// ---- Paths and files -----------------------------------------------------
constexpr int WIN_MAX_PATH = 260;

// Turns a Windows-style path into the POSIX path of an existing file or
// folder, matching each component case-insensitively. When the last component
// does not exist (a file about to be created) the folders before it are still
// resolved and the last name is kept as given. Returns 1, or 0 when a folder on
// the way is missing or the result does not fit outSize.
int WinResolvePath(const char *path, char *out, size_t outSize);

// fopen through WinResolvePath. Null when the path cannot be resolved or opened.
FILE *WinFopen(const char *path, const char *mode);
int WinFileExists(const char *path);   // 1 for an existing regular file
// 1 for an existing file that is not to be written: no write permission for
// its owner (the read-only attribute), or none for this process.
int WinFileIsReadOnly(const char *path);
int WinRemoveFile(const char *path);   // 1 on success
int WinRenameFile(const char *from, const char *to); // replaces `to`; 1 on success
// Makes `length` bytes the whole content of the file, so that at any instant,
// a kill of the process included, the file holds either its old content (or
// is still missing) or all of the new: written to "<file>.tmp" beside it,
// synced, renamed over the file, the folder synced. An existing file keeps
// its permissions. 1 on success; 0 leaves the old file as it was and no
// temporary file behind.
int WinReplaceFile(const char *path, const void *data, size_t length);
// The points of a replacement, in order; a test may stop the process at any
// of them (the hook runs after the step; none is set outside tests).
enum class WinReplaceStep
{
    Created,      // the temporary file exists, empty
    Written,      // it holds the new bytes
    Synced,       // they are on the disk
    Closed,
    Renamed,      // the file holds the new bytes
    FolderSynced, // the rename is on the disk
};
typedef void (*WinReplaceStepHook)(WinReplaceStep step);
void WinSetReplaceStepHook(WinReplaceStepHook hook);

constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

struct WIN32_FIND_DATA
{
    uint32_t dwFileAttributes;
    uint64_t nFileSize;
    char cFileName[WIN_MAX_PATH];
};

// Directory search with '*' and '?' wildcards in the last component, matched
// case-insensitively; results come sorted case-insensitively.
HANDLE FindFirstFile(const char *pattern, WIN32_FIND_DATA *data);
int FindNextFile(HANDLE search, WIN32_FIND_DATA *data);
int FindClose(HANDLE search);

// Current directory as a POSIX path; returns the length, or the size needed
// (including the terminator) when the buffer is too small, 0 on failure.
uint32_t GetCurrentDirectory(uint32_t size, char *buffer);
int SetCurrentDirectory(const char *path);
int CreateDirectory(const char *path, void *securityAttributes);

// ---- Profile (INI) files -------------------------------------------------
// Windows semantics: sections and keys case-insensitive, values trimmed and a
// pair of surrounding quotes stripped, results cut to the buffer (terminated),
// the default for a missing file, section or key. A null key lists the keys of
// the section, a null section lists the sections (each terminated, list ends
// with an extra terminator).
uint32_t GetPrivateProfileString(const char *section, const char *key, const char *defaultValue,
                                 char *out, uint32_t outSize, const char *file);
// Leading integer of the value (C locale, optional sign), the default when
// missing.
uint32_t GetPrivateProfileInt(const char *section, const char *key, int defaultValue,
                              const char *file);
// Writes or replaces a key, creating the file and the section when missing and
// keeping everything else. A null value deletes the key, a null key deletes
// the section. The file is written to a temporary file and renamed.
int WritePrivateProfileString(const char *section, const char *key, const char *value,
                              const char *file);

// ---- Time ----------------------------------------------------------------
int QueryPerformanceCounter(int64_t *count);
int QueryPerformanceFrequency(int64_t *frequency);
uint32_t timeGetTime();   // milliseconds
uint32_t GetTickCount();  // milliseconds
void Sleep(uint32_t milliseconds);

// ---- Random numbers --------------------------------------------------------
// The classic 15-bit linear-congruential sequence, so that `WinRand() % n`
// choices are the same everywhere.
constexpr int WIN_RAND_MAX = 0x7FFF;
void WinSrand(uint32_t seed);
int WinRand();

// ---- Message boxes --------------------------------------------------------
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr int IDOK = 1;
// SDL message box when a display exists, stderr otherwise.
int MessageBox(HWND window, const char *text, const char *caption, uint32_t type);

// ---- Registry ---------------------------------------------------------------
// Values live in $XDG_CONFIG_HOME/quorvane/registry.ini (or
// ~/.config/quorvane/registry.ini), one section per key path.
// Returns 1 and the terminated value, or 0 when it is missing or does not fit.
int WinRegistryGetString(const char *keyPath, const char *valueName, char *out, uint32_t outSize);
int WinRegistrySetString(const char *keyPath, const char *valueName, const char *value);

// ---- Environment and COM ------------------------------------------------------
uint32_t GetEnvironmentVariable(const char *name, char *buffer, uint32_t size);
int SetEnvironmentVariable(const char *name, const char *value);
int CoInitialize(void *reserved);
void CoUninitialize();
